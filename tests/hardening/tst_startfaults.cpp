/*
 * Runs the program's start in a worker process after laying out data files, a remembered data
 * directory and a fault, then compares all of them with what they were. The directory stored
 * through DataDirectoryStore decides the path taken: another directory leads to the carry-over,
 * the program's own leads straight to opening the database. Records are added before the fault is
 * set, and the directory is reopened with mode 0755 before the results are read. A start that
 * fails exits with 1 and a single box; one that reaches the register prints "opened" and exits
 * with 0.
 */
#include "TestEnv.h"
#include "WorkerProcess.h"
#include "core/DataDirectoryStore.h"
#include "core/Share.h"

#include <QtTest>
#include <sys/stat.h>

// Start-up on a full disk and in a program directory the program may not write: the
// carry-over of an earlier installation's data file fails with its message, and the start
// ends with both data files and the remembered directory as they were.
class TestStartFaults : public QObject {
    Q_OBJECT
private slots:
    void carryOverFails_data();
    void carryOverFails();
    void readOnlyDirectoryEndsTheStartWithTheDatabaseError();
    void dataFileThisUserMayNotWriteIsOnlyShown();

private:
    static void addLicence(const QString &databaseFile, const QString &licenseNum);
    static int licences(const QString &databaseFile, const QString &licenseNum);
};

namespace {
// The text ends in a comma because a reason follows it, so the test compares only the beginning.
const QString kCarryOverFailed = QStringLiteral("您以前安装过本程序，现在还原以前数据时出错，");
// A failed chmod marks the test as failed, but QVERIFY returns only from this helper and the test
// itself goes on.
void setMode(const QString &path, mode_t mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}
} // namespace

// The count afterwards must be exactly 1, so the number must not be in that file yet.
void TestStartFaults::addLicence(const QString &databaseFile, const QString &licenseNum)
{
    PeekValue(databaseFile, QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM, STATUS) VALUES (?, ?, 0)"),
              {Share().NewId(), licenseNum});
    QCOMPARE(licences(databaseFile, licenseNum), 1);
}

int TestStartFaults::licences(const QString &databaseFile, const QString &licenseNum)
{
    return PeekValue(databaseFile, QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM = ?"), {licenseNum})
        .toInt();
}

void TestStartFaults::carryOverFails_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("disk full") << true;
    QTest::newRow("program directory read-only") << false;
}

void TestStartFaults::carryOverFails()
{
    QFETCH(bool, diskFull);
    TestEnv env;
    env.installEmptyDatabase();
    const QString newFile = env.path(QStringLiteral("data.db"));
    // NEW-1 and OLD-1 mark the two registers, so a later count tells which one a file holds,
    // whatever its name.
    addLicence(newFile, QStringLiteral("NEW-1"));
    QTemporaryDir old;
    const QString oldDir = old.path() + QLatin1Char('/');
    const QString oldFile = oldDir + QStringLiteral("data.db");
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldFile));
    addLicence(oldFile, QStringLiteral("OLD-1"));
    QString error;
    // Remembering the old directory is what makes the start attempt a carry-over.
    QVERIFY2(DataDirectoryStore::write(oldDir, &error), qPrintable(error));

    WorkerProcess::Limits limits;
    if (diskFull) {
        // Taking the limit from the file itself keeps it too small whatever the size: a file of 96
        // KB gives a limit of 32 KB.
        limits.fileSizeLimit = QFileInfo(oldFile).size() / 3; // the copy cannot be written whole
    } else {
        limits.unprivileged = true;
        // Under root the worker runs as another user and needs rights to the files made here.
        // Otherwise it is the same user and has them already.
        if (WorkerProcess::runningAsRoot()) {
            WorkerProcess::openToOthers(env.dir());
            WorkerProcess::openToOthers(oldDir);
            // Moving the old file away needs write permission on its directory, so without this
            // the failure could come from the wrong side.
            setMode(oldDir, 0777); // only the new program directory is closed
            setMode(oldFile, 0666);
        }
        // Set after openToOthers, so that the closed mode is the one that stands.
        setMode(env.dir(), 0555);
    }
    WorkerProcess worker({QStringLiteral("start"), env.dir()}, limits);
    QVERIFY(worker.finish());
    setMode(env.dir(), 0755);
    QVERIFY2(!worker.crashed() && worker.exitCode() == 1, qPrintable(worker.transcript()));
    const QStringList boxes = worker.linesStartingWith(QStringLiteral("box "));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith(QStringLiteral("失败|") + kCarryOverFailed), qPrintable(boxes[0]));

    // The old directory must stay remembered, or the next start would not try the carry-over
    // again.
    QCOMPARE(DataDirectoryStore::read(), oldDir);
    QVERIFY(!QFileInfo::exists(newFile + QStringLiteral(".carry-over")));
    // Catches partial copies and .bak files alike. The -wal and -shm files do not match, as no dot
    // follows data.db in their names.
    QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("data.db.*")}, QDir::Files), QStringList());
    QCOMPARE(IntegrityCheck(newFile), QStringLiteral("ok"));
    QCOMPARE(licences(newFile, QStringLiteral("NEW-1")), 1);
    QCOMPARE(licences(newFile, QStringLiteral("OLD-1")), 0);
    QCOMPARE(IntegrityCheck(oldFile), QStringLiteral("ok"));
    QCOMPARE(licences(oldFile, QStringLiteral("OLD-1")), 1);

    // With the disk writable again the next start carries the file over.
    WorkerProcess again({QStringLiteral("start"), env.dir()});
    QVERIFY(again.finish());
    QVERIFY2(again.exitCode() == 0 && again.lines().contains(QStringLiteral("opened")), qPrintable(again.transcript()));
    QCOMPARE(licences(newFile, QStringLiteral("OLD-1")), 1);
    // The carry-over moves the register: after it succeeds the old file is gone.
    QVERIFY(!QFileInfo::exists(oldFile));
    // The register it replaced, with its record, is kept beside it.
    const QStringList kept = QDir(env.dir()).entryList({QStringLiteral("data.db.*.bak")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(licences(env.path(kept.first()), QStringLiteral("NEW-1")), 1);
}

void TestStartFaults::readOnlyDirectoryEndsTheStartWithTheDatabaseError()
{
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    addLicence(file, QStringLiteral("NEW-1"));
    QString error;
    // The remembered directory is the program's own, so no carry-over takes place and the error
    // has to come from opening the database.
    QVERIFY2(DataDirectoryStore::write(env.dir(), &error), qPrintable(error));
    WorkerProcess::openToOthers(env.dir());
    setMode(env.dir(), 0555);
    // The -1 stands for fileSizeLimit and true for unprivileged, so the directory's mode is the
    // only hindrance.
    WorkerProcess worker({QStringLiteral("start"), env.dir()}, {-1, true});
    QVERIFY(worker.finish());
    setMode(env.dir(), 0755);
    QVERIFY2(!worker.crashed(), qPrintable(worker.transcript()));
    const QStringList boxes = worker.linesStartingWith(QStringLiteral("box "));
    // Only "box " is cut off here, so 错误| makes up 3 of the characters and at least 2 of message
    // text must follow.
    QVERIFY2(worker.exitCode() == 1 && boxes.size() == 1 && boxes[0].startsWith(QStringLiteral("错误|")) &&
                 boxes[0].size() > 4,
             qPrintable(worker.transcript()));
    QCOMPARE(IntegrityCheck(file), QStringLiteral("ok"));
    QCOMPARE(licences(file, QStringLiteral("NEW-1")), 1);
}

void TestStartFaults::dataFileThisUserMayNotWriteIsOnlyShown()
{
    // Without root the worker would own the data file, and mode 0644 would let it write.
    if (!WorkerProcess::runningAsRoot())
        QSKIP("the data file must belong to another user");
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    addLicence(file, QStringLiteral("NEW-1"));
    QString error;
    QVERIFY2(DataDirectoryStore::write(env.dir(), &error), qPrintable(error));
    // The directory is the operator's; the data file another user's, which the operator may read.
    WorkerProcess::openToOthers(env.dir());
    // Files beside the database can still be created, so the data file's own mode is all that
    // stops writing.
    setMode(env.dir(), 0777);
    setMode(env.path(QStringLiteral("settings")), 0777);
    setMode(file, 0644);
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    WorkerProcess worker({QStringLiteral("start"), env.dir()}, {-1, true});
    QVERIFY(worker.finish());
    setMode(env.dir(), 0755);
    QVERIFY2(!worker.crashed() && worker.exitCode() == 0 && worker.lines().contains(QStringLiteral("opened")),
             qPrintable(worker.transcript()));
    // Comparing the whole list requires this notice word for word and rules out a second box.
    QCOMPARE(worker.linesStartingWith(QStringLiteral("box ")),
             QStringList{QStringLiteral("提示|数据文件是只读的，只能查看。")});
    QFile after(file);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // Comparing bytes also catches a write that leaves the records alone, such as a change in the
    // file's header.
    QVERIFY(after.readAll() == before);
    QCOMPARE(licences(file, QStringLiteral("NEW-1")), 1);
}

QTEST_GUILESS_MAIN(TestStartFaults)
#include "tst_startfaults.moc"
