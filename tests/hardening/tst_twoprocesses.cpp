#include "TestEnv.h"
#include "WorkerProcess.h"
#include "RecordingProgress.h"
#include "core/Errors.h"
#include "core/HickeyInfo.h"
#include "core/Share.h"
#include "exchange/ImportEngine.h"

#include <QDate>
#include <QDir>

#include <QtTest>

// Two Mervanta processes on one data file (it is opened shared): this test's process and
// fault workers write at once.
class TestTwoProcesses : public QObject {
    Q_OBJECT
private slots:
    void everyProcessesWritesLand();
    void busyWriteWaitsAndLands();
    void writeBusyTooLongReportsTheDatabaseError();
    void importWriteBusyTooLongIsCountedAndLogged();

private:
    static int count(const TestEnv &env, const QString &pattern);
    static void insert(const QString &licenseNum);
};

int TestTwoProcesses::count(const TestEnv &env, const QString &pattern)
{
    return PeekValue(env.path(QStringLiteral("data.db")),
                     QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM LIKE ?"), {pattern})
        .toInt();
}

void TestTwoProcesses::insert(const QString &licenseNum)
{
    Share().ExecSql(Dm().adoqryLocalTemp(),
                    QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS) VALUES (?, ?, ?, 0)"),
                    {Share().NewId(), licenseNum, licenseNum});
}

void TestTwoProcesses::everyProcessesWritesLand()
{
    TestEnv env;
    env.openReady();
    WorkerProcess a({QStringLiteral("write"), env.dir(), QStringLiteral("A"), QStringLiteral("150")});
    WorkerProcess b({QStringLiteral("write"), env.dir(), QStringLiteral("B"), QStringLiteral("150")});
    QVERIFY2(a.waitForLine(QStringLiteral("opened")), qPrintable(a.transcript()));
    QVERIFY2(b.waitForLine(QStringLiteral("opened")), qPrintable(b.transcript()));
    // This process writes too while both workers write.
    for (int i = 1; i <= 100; ++i)
        insert(QStringLiteral("T-%1").arg(i));
    QVERIFY(a.finish());
    QVERIFY(b.finish());
    QVERIFY2(!a.crashed() && a.exitCode() == 0, qPrintable(a.transcript()));
    QVERIFY2(!b.crashed() && b.exitCode() == 0, qPrintable(b.transcript()));
    QCOMPARE(count(env, QStringLiteral("A-%")), 150);
    QCOMPARE(count(env, QStringLiteral("B-%")), 150);
    QCOMPARE(count(env, QStringLiteral("T-%")), 100);
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license")), 400);
    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
}

void TestTwoProcesses::busyWriteWaitsAndLands()
{
    TestEnv env;
    env.openReady();
    WorkerProcess holder({QStringLiteral("hold"), env.dir(), QStringLiteral("800")});
    QVERIFY2(holder.waitForLine(QStringLiteral("holding")), qPrintable(holder.transcript()));
    insert(QStringLiteral("WAITED-1")); // waits for the other writer instead of failing
    QVERIFY(holder.finish());
    QVERIFY2(holder.exitCode() == 0 && holder.lines().contains(QStringLiteral("released")),
             qPrintable(holder.transcript()));
    QCOMPARE(count(env, QStringLiteral("WAITED-1")), 1);
    QCOMPARE(count(env, QStringLiteral("HOLD-1")), 1);
    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
}

void TestTwoProcesses::writeBusyTooLongReportsTheDatabaseError()
{
    TestEnv env;
    env.openReady();
    WorkerProcess holder({QStringLiteral("hold"), env.dir(), QStringLiteral("120000")});
    QVERIFY2(holder.waitForLine(QStringLiteral("holding")), qPrintable(holder.transcript()));
    QString error;
    try {
        insert(QStringLiteral("REFUSED-1"));
    } catch (const DatabaseError &e) {
        error = e.text();
    }
    QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
    // The holder dies with its transaction open: its record is rolled back, the file sound.
    holder.kill();
    QCOMPARE(count(env, QStringLiteral("HOLD-1")), 0);
    QCOMPARE(count(env, QStringLiteral("REFUSED-1")), 0);
    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
    insert(QStringLiteral("REFUSED-1")); // the same write again, once the file is free
    QCOMPARE(count(env, QStringLiteral("REFUSED-1")), 1);
}

void TestTwoProcesses::importWriteBusyTooLongIsCountedAndLogged()
{
    TestEnv env;
    env.openReady();
    WorkerProcess holder({QStringLiteral("hold"), env.dir(), QStringLiteral("120000")});
    QVERIFY2(holder.waitForLine(QStringLiteral("holding")), qPrintable(holder.transcript()));
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 0; });
    engine.begin();
    THickeyInfo record;
    record.ID = Share().NewId();
    record.CORP_NAME = QStringLiteral("忙时企业");
    record.LICENSE_NUM = QStringLiteral("BUSY-1");
    engine.MergeImportRecord(record);
    holder.kill();

    QCOMPARE(engine.counters().failed, 1);
    QCOMPARE(engine.counters().imported, 0);
    QVERIFY2(progress.lines.last().startsWith(QStringLiteral("导入记录失败！")), qPrintable(progress.lines.join(QLatin1Char('|'))));
    QFile log(env.path(QStringLiteral("log/")) + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
              QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromLocal8Bit(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("导入记录失败！SQL：")) && logged.contains(QStringLiteral("BUSY-1")),
             qPrintable(logged));
    QCOMPARE(count(env, QStringLiteral("BUSY-1")), 0);
    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestTwoProcesses)
#include "tst_twoprocesses.moc"
