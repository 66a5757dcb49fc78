/*
 * Runs worker processes against one SQLite data file while this process uses it too or stands
 * aside, and checks that nothing written is lost, doubled or torn. A test makes its own TestEnv,
 * starts WorkerProcess children with a mode word and the directory, and follows them by the lines
 * they print. Lines such as "opened" or "holding" are the synchronisation points: acting before
 * them could let the processes miss each other. Results are then read from the file itself through
 * PeekValue and IntegrityCheck, after the workers have ended or been killed.
 */
#include "BureauServer.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "WorkerProcess.h"
#include "core/Errors.h"
#include "core/HickeyInfo.h"
#include "core/QtUserInterface.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportEngine.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"

#include <QDate>
#include <QDir>
#include <QFileSystemModel>

#include <QtTest>

// Two Mervanta processes on one data file (it is opened shared): this test's process and
// fault workers write at once, also while this process shows a file dialog on the
// program folder.
class TestTwoProcesses : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs each private slot as a test of its own, and each one below builds a new
    // TestEnv, so no rows carry over from one to the next.
    void everyProcessesWritesLand();
    void overlappingImportsStoreEachLicenceOnce();
    void savesOfOneNumberStoreItOnce();
    void oneSendAtATimeOnOneDataFile();
    void busyWriteWaitsAndLands();
    void writeBusyTooLongReportsTheDatabaseError();
    void importWriteBusyTooLongIsCountedAndLogged();
    void fileDialogOnTheProgramFolderDuringAnImportLosesNothing();

private:
    static int count(const TestEnv &env, const QString &pattern);
    static void insert(const QString &licenseNum);
};

// Reads by the file's path and not through Dm(), so it also works after closeDatabase(). The
// pattern goes to LIKE: "A-%" counts the whole series of one writer, while a number without a
// wildcard, such as "WAITED-1", counts just that licence.
int TestTwoProcesses::count(const TestEnv &env, const QString &pattern)
{
    return PeekValue(env.path(QStringLiteral("data.db")),
                     QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM LIKE ?"), {pattern})
        .toInt();
}

// Writes one record over this process's own connection, with the number doubling as the enterprise
// name. A failed write comes out as a DatabaseError, which the busy tests rely on. STATUS starts
// at 0, so a later 1 shows that a send has marked the record. The ID is new at each call, so a
// number refused once can be inserted again.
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
    // The third argument is the prefix of the worker's numbers and the fourth how many it writes;
    // different prefixes let the counts below tell the writers apart.
    WorkerProcess a({QStringLiteral("write"), env.dir(), QStringLiteral("A"), QStringLiteral("150")});
    WorkerProcess b({QStringLiteral("write"), env.dir(), QStringLiteral("B"), QStringLiteral("150")});
    // Both workers must have the file open before the loop starts, or this process could be
    // through its 100 inserts before there is anyone to compete with.
    QVERIFY2(a.waitForLine(QStringLiteral("opened")), qPrintable(a.transcript()));
    QVERIFY2(b.waitForLine(QStringLiteral("opened")), qPrintable(b.transcript()));
    // This process writes too while both workers write.
    for (int i = 1; i <= 100; ++i)
        insert(QStringLiteral("T-%1").arg(i));
    // The exit codes mean something only once the workers have ended, so both are finished first.
    QVERIFY(a.finish());
    QVERIFY(b.finish());
    QVERIFY2(!a.crashed() && a.exitCode() == 0, qPrintable(a.transcript()));
    QVERIFY2(!b.crashed() && b.exitCode() == 0, qPrintable(b.transcript()));
    QCOMPARE(count(env, QStringLiteral("A-%")), 150);
    QCOMPARE(count(env, QStringLiteral("B-%")), 150);
    QCOMPARE(count(env, QStringLiteral("T-%")), 100);
    // 150 + 150 + 100 = 400: the total also shows that no record exists outside the three series.
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license")), 400);
    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
}

// Three processes import the same 20,000 licences at once, two in the package's order and
// one from its end: every number is stored once, whoever stored it.
void TestTwoProcesses::overlappingImportsStoreEachLicenceOnce()
{
    TestEnv env;
    env.openReady();
    // openReady() has prepared the data file; this process then lets go of it, so that the three
    // importers compete among themselves alone.
    env.closeDatabase();
    QTemporaryDir packages;
    QList<UncItem> items;
    for (int i = 0; i < 20000; ++i) {
        UncItem item;
        // Padded to six digits, so item 7 is 京K000007; the index makes each number unique within
        // the package.
        item.licenseNum = QStringLiteral("京K%1").arg(i, 6, 10, QLatin1Char('0'));
        item.corpName = QStringLiteral("重叠企业%1").arg(i);
        items << item;
    }
    const QString forward = packages.filePath(QStringLiteral("forward.unc"));
    WriteZipArchive(forward, {{QStringLiteral("data.xml"), UncDocumentBytes(items)}});
    // The second package starts at 京K019999 and meets the forward importers on the way, while the
    // two forward ones compete for the same number from the first item on.
    std::reverse(items.begin(), items.end());
    const QString backward = packages.filePath(QStringLiteral("backward.unc"));
    WriteZipArchive(backward, {{QStringLiteral("data.xml"), UncDocumentBytes(items)}});

    // Held by pointer, so a worker stays at its address while the vector grows.
    std::vector<std::unique_ptr<WorkerProcess>> importers;
    for (const QString &package : {forward, backward, forward})
        importers.push_back(std::make_unique<WorkerProcess>(
            QStringList{QStringLiteral("import-unc"), env.dir(), package, QStringLiteral("0")}));
    int imported = 0;
    for (const auto &importer : importers) {
        // Events run while one is awaited, so that the others' output is read meanwhile
        // (a worker whose output is not read stops writing, holding its write lock).
        importer->waitUntil([] { return false; }, 240000);
        // The predicate above is never true, so no output line cuts the wait short; what is left
        // for finish() is brief, hence its small limit.
        QVERIFY(importer->finish(1000));
        QVERIFY2(!importer->crashed() && importer->exitCode() == 0, qPrintable(importer->transcript()));
        const QStringList summary = importer->linesStartingWith(QStringLiteral("line     成功导入："));
        QCOMPARE(summary.size(), 1);
        // The first field up to a space is taken as the number, which requires the lines to come
        // back without the prefix asked for. Text that is no number would add 0 and make the sum
        // below fall short.
        imported += summary[0].section(QLatin1Char(' '), 0, 0).toInt();
    }
    const QString data = env.path(QStringLiteral("data.db"));
    // Both counts are needed: one licence lost and another stored twice would still give 20000
    // rows, but 19999 distinct numbers.
    QCOMPARE(PeekValue(data, QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 20000);
    QCOMPARE(PeekValue(data, QStringLiteral("SELECT count(DISTINCT LICENSE_NUM) FROM S_license")).toInt(), 20000);
    // What the summaries counted as imported is what was stored.
    QCOMPARE(imported, 20000);
    QCOMPARE(IntegrityCheck(data), QStringLiteral("ok"));
}

// Two operators' editors on one data file save the same new numbers at once: each number
// is stored once, the other save refused with "许可证号已经存在！".
void TestTwoProcesses::savesOfOneNumberStoreItOnce()
{
    TestEnv env;
    env.openReady();
    env.closeDatabase();
    // Both workers get the same prefix and the same count, so they try to save the same 2000
    // numbers.
    WorkerProcess a({QStringLiteral("save"), env.dir(), QStringLiteral("S"), QStringLiteral("2000")});
    WorkerProcess b({QStringLiteral("save"), env.dir(), QStringLiteral("S"), QStringLiteral("2000")});
    a.waitUntil([] { return false; }, 120000);
    b.waitUntil([] { return false; }, 120000);
    QVERIFY(a.finish(1000));
    QVERIFY(b.finish(1000));
    QVERIFY2(!a.crashed() && a.exitCode() == 0, qPrintable(a.transcript()));
    QVERIFY2(!b.crashed() && b.exitCode() == 0, qPrintable(b.transcript()));
    const QString data = env.path(QStringLiteral("data.db"));
    QCOMPARE(PeekValue(data, QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 2000);
    QCOMPARE(PeekValue(data, QStringLiteral("SELECT count(DISTINCT LICENSE_NUM) FROM S_license")).toInt(), 2000);
    // 4000 attempts are made for 2000 numbers. How the saves fall between the two workers depends
    // on timing, so only the sums are fixed: 2000 saved and 2000 refused.
    QCOMPARE(a.linesStartingWith(QStringLiteral("saved ")).size() +
                 b.linesStartingWith(QStringLiteral("saved ")).size(),
             2000);
    QCOMPARE(a.linesStartingWith(QStringLiteral("refused ")).size() +
                 b.linesStartingWith(QStringLiteral("refused ")).size(),
             2000);
}

// Another Mervanta on the same data file sends while the bureau is slow to answer: this
// process's send is told "另一位操作员正在上报，请稍后再试。" and makes and posts nothing; the
// bureau receives one package.
void TestTwoProcesses::oneSendAtATimeOnOneDataFile()
{
    TestEnv env;
    env.openReady();
    BureauServer server;
    // The slow answer keeps the first send unfinished long enough for the second one to be tried
    // in the middle of it.
    server.setPostAnswer(BureauServer::Answer::TrickleLong);
    // Address and region are set before the sender starts, since it is handed nothing but the
    // directory.
    SystemInfo().SetIp(server.url());
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    for (int i = 1; i <= 3; ++i)
        insert(QStringLiteral("SEND-%1").arg(i));
    WorkerProcess sender({QStringLiteral("send"), env.dir()});
    // One POST received means that the worker is past its start and waiting for the bureau's
    // answer. The server lives in this process, so the predicate can ask it directly.
    QVERIFY2(sender.waitUntil([&] { return server.count("POST") == 1; }, 60000), qPrintable(sender.transcript()));

    // Empties the record of message boxes, so that the list compared below holds just what the
    // second send says.
    env.ui.clear();
    TfrmMain main;
    SendToBureauRun second(main);
    second.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    RunCommand([&] { second.execute(); });
    QCOMPARE(env.ui.texts(), QStringList{QStringLiteral("另一位操作员正在上报，请稍后再试。")});

    // The server's slow answer is given by this process, so its events have to go on running until
    // the sender is done.
    sender.waitUntil([] { return false; }, 120000);
    QVERIFY(sender.finish(1000));
    QVERIFY2(sender.lines().contains(QStringLiteral("box 提示|上传成功！")), qPrintable(sender.transcript()));
    // Counted again after both sends: the refused one has added no POST and, as the next check
    // shows, left no second .dat file.
    QCOMPARE(server.count("POST"), 1);
    QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("*.dat")}, QDir::Files).size(), 1);
    QCOMPARE(count(env, QStringLiteral("SEND-%")), 3);
    // insert() stored the three records with STATUS 0, so the 1 comes from the send that went
    // through.
    QCOMPARE(PeekValue(env.path(QStringLiteral("data.db")),
                       QStringLiteral("SELECT count(*) FROM S_license WHERE STATUS = 1"))
                 .toInt(),
             3);
}

void TestTwoProcesses::busyWriteWaitsAndLands()
{
    TestEnv env;
    env.openReady();
    // The holder keeps its write transaction open for 800 ms, short enough for a waiting writer to
    // outlast.
    WorkerProcess holder({QStringLiteral("hold"), env.dir(), QStringLiteral("800")});
    QVERIFY2(holder.waitForLine(QStringLiteral("holding")), qPrintable(holder.transcript()));
    insert(QStringLiteral("WAITED-1")); // waits for the other writer instead of failing
    QVERIFY(holder.finish());
    // "released" shows that the holder ended its transaction by itself, so HOLD-1 is expected in
    // the file beside WAITED-1.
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
    // Two minutes instead of 800 ms: the write below must give up while the lock is still held.
    WorkerProcess holder({QStringLiteral("hold"), env.dir(), QStringLiteral("120000")});
    QVERIFY2(holder.waitForLine(QStringLiteral("holding")), qPrintable(holder.transcript()));
    // Stays empty if insert() throws nothing, and the check for "locked", from SQLite's "database
    // is locked", then fails.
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
    // The refused insert is not kept for later: its record is still absent after the lock has
    // gone.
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
    // The merge comes after begin(), and with the lock held, so its write runs into the busy file.
    engine.begin();
    THickeyInfo record;
    record.ID = Share().NewId();
    record.CORP_NAME = QStringLiteral("忙时企业");
    record.LICENSE_NUM = QStringLiteral("BUSY-1");
    // Unlike insert() above, the busy database does not surface here as an exception: the engine
    // takes it in, counts the record as failed and goes on.
    engine.MergeImportRecord(record);
    // The lock is dropped before the checks, which read the data file themselves.
    holder.kill();

    QCOMPARE(engine.counters().failed, 1);
    QCOMPARE(engine.counters().imported, 0);
    QVERIFY2(progress.lines.last().startsWith(QStringLiteral("导入记录失败！")),
             qPrintable(progress.lines.join(QLatin1Char('|'))));
    // The log is named after the day, as in yyyyMMdd.log, and read back in the local 8-bit
    // encoding.
    QFile log(env.path(QStringLiteral("log/")) + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
              QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromLocal8Bit(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("导入记录失败！SQL：")) && logged.contains(QStringLiteral("BUSY-1")),
             qPrintable(logged));
    QCOMPARE(count(env, QStringLiteral("BUSY-1")), 0);
    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
}

// On POSIX systems, closing any descriptor of a file drops the locks the process holds on it,
// SQLite's among them. A dialog that opens data.db to find its type could therefore let two
// writers in at once, which is why browsing, writing and a foreign import are mixed here.
void TestTwoProcesses::fileDialogOnTheProgramFolderDuringAnImportLosesNothing()
{
    TestEnv env;
    env.openReady();
    QTemporaryDir packages;
    QList<UncItem> items;
    for (int i = 0; i < 2000; ++i) {
        UncItem item;
        item.licenseNum = QStringLiteral("导-%1").arg(i);
        item.corpName = QStringLiteral("导入企业%1").arg(i);
        items << item;
    }
    const QString package = packages.filePath(QStringLiteral("import.unc"));
    WriteZipArchive(package, {{QStringLiteral("data.xml"), UncDocumentBytes(items)}});

    // The operator of this process browses the program folder, every file shown, while
    // another Mervanta imports into the same data file and this one writes too.
    const auto dialog =
        NewFileDialog(nullptr, QStringLiteral("导入Unc"), QStringLiteral("所有文件 (*)"), QFileDialog::AcceptOpen);
    // Qt's own dialog keeps its file model as a child object; without that model there would be
    // nothing to browse, so the test stops here.
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);
    dialog->setDirectory(env.dir());
    dialog->show();
    // Asking for the decoration and the type makes the model look at each file of the folder,
    // data.db included. The model fills in the background, so early calls may find few rows or
    // none.
    const auto browse = [&] {
        const QModelIndex folder = model->index(env.dir().chopped(1));
        for (int row = 0; row < model->rowCount(folder); ++row) {
            model->data(model->index(row, 0, folder), Qt::DecorationRole);
            model->type(model->index(row, 0, folder));
        }
    };
    int written = 0;
    // Serves as a waiting predicate that is never fulfilled: the wait goes on while the worker
    // lives, and each poll browses once and adds at most one record.
    const auto writeAndBrowse = [&](int upTo) {
        browse();
        // The counter runs on across both phases, so the numbers go from T-1 to T-300 without a
        // gap or a repeat.
        if (written < upTo)
            insert(QStringLiteral("T-%1").arg(++written));
        return false;
    };

    WorkerProcess importer({QStringLiteral("import-unc"), env.dir(), package, QStringLiteral("1")});
    QVERIFY2(importer.waitForLine(QStringLiteral("opened")), qPrintable(importer.transcript()));
    importer.waitUntil([&] { return writeAndBrowse(150); }, 120000);
    QVERIFY(importer.finish());
    QVERIFY2(!importer.crashed() && importer.exitCode() == 0, qPrintable(importer.transcript()));
    // The importer is gone; another one writes while this process goes on writing.
    WorkerProcess writer({QStringLiteral("write"), env.dir(), QStringLiteral("B"), QStringLiteral("150")});
    // The limit rises to 300, so this process still has records to write beside the second worker
    // even if it reached 150 during the import.
    writer.waitUntil([&] { return writeAndBrowse(300); }, 120000);
    QVERIFY(writer.finish());
    QVERIFY2(!writer.crashed() && writer.exitCode() == 0, qPrintable(writer.transcript()));
    // How often the predicate ran depends on the workers' speed. The rest is written here, so that
    // exactly 300 records can be expected.
    while (written < 300)
        writeAndBrowse(300);
    dialog->close();
    // Closed first, so that the checks see what reached the file and not the state of an open
    // connection.
    env.closeDatabase();

    QCOMPARE(IntegrityCheck(env.path(QStringLiteral("data.db"))), QStringLiteral("ok"));
    QCOMPARE(count(env, QStringLiteral("导-%")), 2000);
    QCOMPARE(count(env, QStringLiteral("B-%")), 150);
    QCOMPARE(count(env, QStringLiteral("T-%")), 300);
}

// Creates a QApplication, which the file dialog and the main form need as widgets.
QTEST_MAIN(TestTwoProcesses)
#include "tst_twoprocesses.moc"
