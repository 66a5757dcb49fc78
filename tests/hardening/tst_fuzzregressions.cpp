/*
 * Turns each seed and each corpus file into a test row and feeds its bytes to the target's run
 * function. A violated property reaches the failure handler, which throws; replay() catches that
 * and fails only the row at hand.
 */
#include "FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Replays every fuzz target on its seeds and on the inputs committed under
// fuzz/corpus/<target>/ (among them every input a fuzzer once found failing).
class TestFuzzRegressions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCorpusFolderNamesATarget();
    void replay_data();
    void replay();
};

namespace {
struct PropertyFailed {
    QString message;
};
// Must not return: the exception leaves the target at the point of failure and carries the message
// to replay().
[[noreturn]] void throwPropertyFailed(const QString &message)
{
    throw PropertyFailed{message};
}
QDir corpusDir()
{
    return QDir(QStringLiteral(MERVANTA_FUZZ_CORPUS));
}
} // namespace

void TestFuzzRegressions::initTestCase()
{
    // Qt Test calls initTestCase before the other tests, so the handler is in place for the first
    // row.
    SetFuzzFailureHandler(throwPropertyFailed);
}

void TestFuzzRegressions::everyCorpusFolderNamesATarget()
{
    // replay_data() goes by target names, so inputs in a folder that matches none would silently
    // never run.
    for (const QString &folder : corpusDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY2(FindFuzzTarget(folder), qPrintable(folder));
}

void TestFuzzRegressions::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("input");
    for (const FuzzTarget &target : FuzzTargets()) {
        const QString name = QString::fromLatin1(target.name);
        const QList<QByteArray> seeds = target.seeds();
        for (qsizetype i = 0; i < seeds.size(); ++i)
            QTest::addRow("%s/seed %d", target.name, int(i)) << name << seeds[i];
        const QDir folder(corpusDir().filePath(name));
        // A target without a folder gives an empty list and keeps just its seed rows.
        for (const QString &file : folder.entryList(QDir::Files, QDir::Name)) {
            QFile input(folder.filePath(file));
            QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(input.fileName()));
            QTest::addRow("%s/%s", target.name, qPrintable(file)) << name << input.readAll();
        }
    }
}

void TestFuzzRegressions::replay()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, input);
    const FuzzTarget *entry = FindFuzzTarget(target);
    QVERIFY(entry);
    try {
        entry->run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    } catch (const PropertyFailed &failure) {
        QFAIL(qPrintable(failure.message));
    }
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
