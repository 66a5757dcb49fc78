/*
 * Fills a register, lets a separate worker process copy it, and breaks that copy by a kill or a
 * file size limit. Afterwards the test inspects the data file and the target folder from outside.
 * The register is closed in this process before a worker starts, so the worker opens it as a
 * program of its own would.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "WorkerProcess.h"
#include "core/Dm.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

// A copy of the register killed half-way (kill -9) and one that finds the disk full: the
// register and the copies made before stay as they were, no file stands under the copy's
// name, and the full disk is told.
class TestBackupFaults : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs the private slots as tests; fillRegister() is kept out of them because it is
    // only a helper.
    void killedDuringCopy();
    void diskFullDuringCopy();

private:
    // A register of several megabytes, so that its copy takes many steps.
    static void fillRegister(TestEnv &env);
};

namespace {
constexpr int kLicences = 3000;

QByteArray contentOf(const QString &file)
{
    // The marker keeps a vanished file from comparing equal to an empty one.
    QFile bytes(file);
    return bytes.open(QIODevice::ReadOnly) ? bytes.readAll() : QByteArray("(missing)");
}

QStringList filesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover under a dotted temporary name also fails the
    // comparison.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
} // namespace

void TestBackupFaults::fillRegister(TestEnv &env)
{
    QSqlQuery begin(env.dm->adoConn());
    // One transaction around the inserts avoids a commit for each of the 3000 rows. Their scopes
    // alone come to about 4.4 MB of UTF-8 text.
    QVERIFY(begin.exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < kLicences; ++i)
        InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京B%1").arg(i)},
                       {LicenseColumn::WORKING_SCOPE, QStringLiteral("第二类医疗器械%1").arg(i).repeated(60)}});
    QVERIFY(begin.exec(QStringLiteral("COMMIT")));
    env.closeDatabase();
}

void TestBackupFaults::killedDuringCopy()
{
    TestEnv env;
    env.openReady();
    fillRegister(env);
    QTemporaryDir folder;
    const QString earlier = folder.filePath(QStringLiteral("data-20260101090000.db"));
    const QString target = folder.filePath(QStringLiteral("data-20260310120000.db"));
    {
        // A complete copy, made without pauses, serves as the earlier backup that the killed one
        // must not touch.
        WorkerProcess first({QStringLiteral("backup"), env.dir(), earlier, QStringLiteral("0")});
        QVERIFY(first.finish());
        QVERIFY2(first.exitCode() == 0, qPrintable(first.transcript()));
    }
    const QByteArray earlierBytes = contentOf(earlier);

    // The 300 ms pause between steps leaves time for the kill to land before the copy is complete.
    WorkerProcess worker({QStringLiteral("backup"), env.dir(), target, QStringLiteral("300")});
    // Killed after its first step, with the copy half written.
    QVERIFY2(worker.waitForLine(QStringLiteral("merged ")), qPrintable(worker.transcript()));
    worker.kill();
    QVERIFY(worker.crashed());
    // Guards the test itself: had the worker finished first, the checks below would prove nothing
    // about an interrupted copy.
    QVERIFY2(worker.linesStartingWith(QStringLiteral("backed up")).isEmpty(), "the copy ended before the kill");

    const QString dataFile = env.path(QStringLiteral("data.db"));
    QCOMPARE(IntegrityCheck(dataFile), QStringLiteral("ok"));
    QCOMPARE(PeekValue(dataFile, QStringLiteral("SELECT count(*) FROM S_license")).toInt(), kLicences);
    QCOMPARE(contentOf(earlier), earlierBytes);
    QVERIFY(!QFileInfo::exists(target));

    // The next start removes what the killed copy left.
    WorkerProcess start({QStringLiteral("start"), env.dir()});
    // This worker is told only the program folder, yet the leftover in the separate backup folder
    // must be gone afterwards.
    QVERIFY(start.finish());
    QVERIFY2(start.exitCode() == 0, qPrintable(start.transcript()));
    QCOMPARE(filesIn(folder.path()), QStringList{QFileInfo(earlier).fileName()});
}

void TestBackupFaults::diskFullDuringCopy()
{
    TestEnv env;
    env.openReady();
    fillRegister(env);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("data-20260310120000.db"));
    WorkerProcess::Limits limits;
    // 524288 bytes are far less than the register, so the copy must hit the limit. Reading the
    // larger data file is unaffected.
    limits.fileSizeLimit = 512 * 1024;
    WorkerProcess worker({QStringLiteral("backup"), env.dir(), target, QStringLiteral("0")}, limits);
    QVERIFY(worker.finish());
    // The failed write has to come back as an error the worker handles, not end it by a signal.
    QVERIFY2(!worker.crashed(), qPrintable(worker.transcript()));
    const QStringList boxes = worker.linesStartingWith(QStringLiteral("box "));
    // The prefix is cut off, so each entry reads "caption|text". Exactly one box is accepted,
    // naming both the failed backup and the lack of disk space.
    QVERIFY2(boxes.size() == 1 && boxes[0].startsWith(QStringLiteral("失败|备份失败，没有留下不完整的备份文件。")) &&
                 boxes[0].contains(QStringLiteral("磁盘空间不足")),
             qPrintable(worker.transcript()));
    // Here no later start is needed: the failing copy must clean up after itself.
    QCOMPARE(filesIn(folder.path()), QStringList());
    const QString dataFile = env.path(QStringLiteral("data.db"));
    QCOMPARE(IntegrityCheck(dataFile), QStringLiteral("ok"));
    QCOMPARE(PeekValue(dataFile, QStringLiteral("SELECT count(*) FROM S_license")).toInt(), kLicences);
}

QTEST_MAIN(TestBackupFaults)
#include "tst_backupfaults.moc"
