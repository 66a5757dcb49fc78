/*
 * Checks where the program's file dialogs open and what they remember. openDialog() queues the
 * operator's answer in env->ui, calls Share as the program does, and returns the starting place
 * that env->ui recorded. A test therefore sees the effect of one choice in the result of the next
 * call. The remembered folders live in the settings store of the current TestEnv, which is made
 * anew for each test.
 */
#include "TestEnv.h"
#include "core/FileDialogFolders.h"
#include "core/Share.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

// Each kind of file dialog opens where the operator last chose a file in one of its kind,
// also after a restart; at first, and once that folder is gone, in the documents folder.
class TestFileDialogFolders : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after every test function and every data row, so
    // no row sees a folder remembered by another.
    void init();
    void cleanup();

    void eachKindOpensWhereItWasLeft_data();
    void eachKindOpensWhereItWasLeft();
    void aFolderThatIsGoneGivesTheDocumentsFolder();
    void cancellingRemembersNothing();
    void saveDialogOffersTheSuggestedName();

private:
    // Shows a dialog of the kind as the program does; the operator chooses `chosen`.
    QString openDialog(const QString &kind, const QString &chosen);
    QString documents() const;
    QString folder(const QString &name);

    std::unique_ptr<TestEnv> env;
};

void TestFileDialogFolders::init()
{
    env = std::make_unique<TestEnv>();
}

void TestFileDialogFolders::cleanup()
{
    env.reset();
}

QString TestFileDialogFolders::documents() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder where the documents folder does not exist, as on a bare build
    // machine.
    return QFileInfo(path).isDir() ? path : QDir::homePath();
}

QString TestFileDialogFolders::folder(const QString &name)
{
    const QString path = env->path(name);
    // The folder has to exist on disk, because a remembered folder that is gone is passed over for
    // the documents folder.
    QDir().mkpath(path);
    return path;
}

QString TestFileDialogFolders::openDialog(const QString &kind, const QString &chosen)
{
    // The answer is queued first, since the dialog call returns only after it has been answered.
    // An empty string stands for cancelling.
    env->ui.answerFile(chosen);
    if (kind == QStringLiteral("导出Excel") || kind == QStringLiteral("保存为 PDF"))
        Share().SaveFileName(kind, QStringLiteral("所有文件 (*)"));
    else
        Share().OpenFileName(kind, QStringLiteral("所有文件 (*)"));
    return env->ui.fileDialogStarts.last();
}

void TestFileDialogFolders::eachKindOpensWhereItWasLeft_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("other");
    // The rows form a ring: each kind's `other` is the kind of the next row, so every kind is
    // tested in both parts.
    QTest::newRow("Unc import") << QStringLiteral("导入Unc") << QStringLiteral("导入Excel");
    QTest::newRow("Excel import") << QStringLiteral("导入Excel") << QStringLiteral("导出Excel");
    QTest::newRow("export") << QStringLiteral("导出Excel") << QStringLiteral("保存为 PDF");
    QTest::newRow("PDF") << QStringLiteral("保存为 PDF") << QStringLiteral("导入Unc");
}

void TestFileDialogFolders::eachKindOpensWhereItWasLeft()
{
    QFETCH(QString, kind);
    QFETCH(QString, other);
    // The first time: the documents folder, not the program's.
    QCOMPARE(openDialog(kind, folder(QStringLiteral("first")) + QStringLiteral("/a.file")), documents());
    // The result lags one choice behind: this call starts in "first", chosen before, and leaves
    // "second" for the next.
    QCOMPARE(openDialog(kind, folder(QStringLiteral("second")) + QStringLiteral("/b.file")),
             env->path(QStringLiteral("first")));
    QCOMPARE(openDialog(kind, QString()), env->path(QStringLiteral("second")));
    // Another kind keeps its own folder.
    QCOMPARE(openDialog(other, QString()), documents());
    // It is in the settings file, for the next start.
    QFile store(env->path(QStringLiteral("settings/Mervanta/Mervanta.conf")));
    QVERIFY(store.open(QIODevice::ReadOnly));
    const QByteArray written = store.readAll();
    QVERIFY(written.contains("[FileDialogs]"));
    // Finding the path in the file itself shows that it would outlast the process, which a value
    // held in memory would not.
    QVERIFY(written.contains(env->path(QStringLiteral("second")).toUtf8()));
}

void TestFileDialogFolders::aFolderThatIsGoneGivesTheDocumentsFolder()
{
    const QString gone = folder(QStringLiteral("gone"));
    openDialog(QStringLiteral("导入Unc"), gone + QStringLiteral("/x.unc"));
    // The folder is removed after it was remembered, so the stored value is still there but leads
    // nowhere.
    QVERIFY(QDir(gone).removeRecursively());
    QCOMPARE(openDialog(QStringLiteral("导入Unc"), QString()), documents());
}

void TestFileDialogFolders::cancellingRemembersNothing()
{
    openDialog(QStringLiteral("导入Excel"), folder(QStringLiteral("kept")) + QStringLiteral("/x.xls"));
    // If cancelling stored its empty answer, the next dialog would start in the documents folder
    // instead of "kept".
    openDialog(QStringLiteral("导入Excel"), QString());
    QCOMPARE(openDialog(QStringLiteral("导入Excel"), QString()), env->path(QStringLiteral("kept")));
}

void TestFileDialogFolders::saveDialogOffersTheSuggestedName()
{
    const QString kept = folder(QStringLiteral("out"));
    openDialog(QStringLiteral("导出Excel"), kept + QStringLiteral("/old.xlsx"));
    env->ui.answerFile(QString());
    QString type;
    Share().SaveFileName(QStringLiteral("导出Excel"), QStringLiteral("A (*.a);;B (*.b)"), QStringLiteral("新.b"),
                         &type);
    // The starting place is the remembered folder joined with the suggested name, not the name
    // chosen last time.
    QCOMPARE(env->ui.fileDialogStarts.last(), kept + QStringLiteral("/新.b"));
    // No type asked for: the first is preselected.
    QCOMPARE(env->ui.fileDialogPreselected.last(), QStringLiteral("A (*.a)"));
    // A type passed in selects its own filter, even though it is not the first in the list.
    type = QStringLiteral("B (*.b)");
    Share().SaveFileName(QStringLiteral("导出Excel"), QStringLiteral("A (*.a);;B (*.b)"), QStringLiteral("新.b"),
                         &type);
    QCOMPARE(env->ui.fileDialogPreselected.last(), QStringLiteral("B (*.b)"));
}

// The dialogs are answered by env->ui without windows, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestFileDialogFolders)
#include "tst_filedialogfolders.moc"
