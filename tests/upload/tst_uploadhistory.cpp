/*
 * Tests re-sending a kept package from the upload history, and how earlier runs are shown. Each
 * test starts from init(), which opens a database, a local BureauServer and a main window.
 * insertPending() adds records, keepPackage() makes a run whose package is not sent, and
 * resendNewest() opens the history window and sends that package again. The results are then read
 * from four places: the messages recorded by env->ui, the requests the server received, the stored
 * runs and the STATUS of the records.
 */
#include "Backend.h"
#include "BureauServer.h"
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/LicenseStorePostgres.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UploadHistory.h"
#include "register/HickeyInfo.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"
#include "upload/UploadHistoryForm.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

namespace {
// Changes the record by SQL, without the editor. The new LAST_UPDATE_TIME is later than the
// 2024-05-01 10:00:00 given by insertPending(), and STATUS stays 0, so the record counts as
// modified since the package was made.
void touch(const QString &id)
{
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("update S_license set CORP_NAME='改过的企业', STATUS=0, "
                                 "LAST_UPDATE_TIME='2024-06-01 09:00:00' where ID=?"));
    query.addBindValue(id);
    QVERIFY(query.exec());
}
} // namespace

class TestUploadHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resend_data();
    void resend();
    void resendWaitsForAnotherSend_data();
    void resendWaitsForAnotherSend();
    void officeSizePackageIsSentAgain();
    void packageGoneCannotBeResent();
    void editorShowsTheLastReport();
    void lastReportText_data();
    void lastReportText();

private:
    // A send run whose package stays on disk, unsent and unmarked (No, then No).
    QString keepPackage();
    // Opens the window on the history and presses "重新发送" for its newest run.
    void resendNewest();
    QStringList insertPending(int count);

    Backend::Register backend; // dropped after the environment closes its connection
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<BureauServer> server;
    std::unique_ptr<TfrmMain> main;
};

void TestUploadHistory::init()
{
    env = std::make_unique<TestEnv>();
    // open() returns the reason for a failure, and an empty string means success. QFAIL leaves
    // init() at once, with server and main still null.
    if (const QString failure = backend.open(*env); !failure.isEmpty())
        QFAIL(qPrintable(failure));
    server = std::make_unique<BureauServer>();
    // The address comes from the running server, so the server has to be created first.
    SystemInfo().SetIp(server->url());
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    SetUploadTimeouts(30);
    main = std::make_unique<TfrmMain>();
    // Drops whatever was recorded while the main window was being built, so a test sees only its
    // own messages.
    env->ui.clear();
}

// The order is fixed: the window goes while its environment still exists, and the environment
// before the backend. Resetting a null pointer does nothing, so this also copes with an init()
// that stopped early.
void TestUploadHistory::cleanup()
{
    main.reset();
    server.reset();
    env.reset();
    backend = Backend::Register();
}

// Names are numbered from 0, so insertPending(2) gives "待报企业0" and "待报企业1";
// packageGoneCannotBeResent() relies on the first of them. The returned IDs are in the order of
// insertion.
QStringList TestUploadHistory::insertPending(int count)
{
    QStringList ids;
    QSqlDatabase &db = Dm().adoConn();
    // A single transaction spares a commit for each record, which counts when
    // officeSizePackageIsSentAgain() adds 20000.
    db.transaction();
    for (int i = 0; i < count; ++i)
        ids << InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                              {LicenseColumn::LICENSE_NUM, QStringLiteral("京%1").arg(i)},
                              {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-05-01 10:00:00")}});
    db.commit();
    // The main window was built before these records existed, so its list has to be read again
    // after the commit.
    main->ReloadList();
    return ids;
}

// The answers are queued before the run starts, because execute() asks its questions while it
// runs. The path is returned only if exactly one .dat file is in the directory. With none or
// several the result is empty, which callers check, so call this once per test.
QString TestUploadHistory::keepPackage()
{
    SendToBureauRun send(*main);
    send.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    env->ui.answer(mb::IdNo);
    env->ui.answer(mb::IdNo);
    RunCommand([&] { send.execute(); });
    const QStringList made = QDir(env->dir()).entryList({QStringLiteral("*.dat")}, QDir::Files);
    return made.size() == 1 ? env->path(made.first()) : QString();
}

void TestUploadHistory::resendNewest()
{
    TfrmUploadHistory window;
    window.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    auto *runs = window.findChild<QTableWidget *>(QStringLiteral("tblRuns"));
    // The newest run is expected in the first row and already selected when the window opens; the
    // button acts on it without a further click.
    QCOMPARE(runs->currentRow(), 0);
    // Removes the messages from keepPackage(), so texts() afterwards holds only what the re-send
    // said.
    env->ui.clear();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnResend")), Qt::LeftButton);
}

// Every backend gets the same three cases. "server" stands for the address of the test's own
// server, while other text is used as the address itself. The accepted message says 2 because one
// of the three records is modified before the re-send.
void TestUploadHistory::resend_data()
{
    QTest::addColumn<QString>("serverAddress");
    QTest::addColumn<BureauServer::Answer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<UploadHistory::Outcome>("outcome");
    using A = BureauServer::Answer;
    using O = UploadHistory::Outcome;
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "accepted") << "server" << A::Accept
                                             << "上传成功！2 条自该包生成以来未修改的记录已标记为已上传。" << O::Accepted;
        Backend::newRow(backend, "refused") << "server" << A::Failed << "上传失败，请稍后重试！" << O::Refused;
        // The answer is a filler here, as the request does not go to the test's server.
        Backend::newRow(backend, "unreachable") << "http://127.0.0.1:9/data/uploadServlet?action=upload" << A::Accept
                                                << "无法连接到服务器！" << O::NotSent;
    }
}

void TestUploadHistory::resend()
{
    QFETCH(QString, serverAddress);
    QFETCH(BureauServer::Answer, answer);
    QFETCH(QString, message);
    QFETCH(UploadHistory::Outcome, outcome);
    const QStringList ids = insertPending(3);
    const QString package = keepPackage();
    QVERIFY(!package.isEmpty());
    QFile file(package);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read before the re-send, so the posted package can be compared with the file as it was first
    // made.
    const QByteArray bytes = file.readAll();
    file.close();
    // One record changes after the package was made: the package does not hold its new state.
    touch(ids.at(1));
    const std::vector<UploadHistory::RunRecord> before = UploadHistory::Records(Dm().adoConn(), 1);
    QCOMPARE(before.size(), std::size_t(3));
    for (const UploadHistory::RunRecord &record : before)
        QCOMPARE(record.stateText(), record.sent.id == ids.at(1) ? QStringLiteral("已修改") : QStringLiteral("未修改"));
    // Changed only now, after keepPackage(), so that just the re-send meets the unreachable
    // address.
    if (serverAddress != QLatin1String("server"))
        SystemInfo().SetIp(serverAddress);
    server->setPostAnswer(answer);
    resendNewest();

    QCOMPARE(env->ui.texts(), QStringList{message});
    const bool accepted = outcome == UploadHistory::Outcome::Accepted;
    // In the unreachable case there is no post to inspect; the statuses and runs below are checked
    // in all cases.
    if (serverAddress == QLatin1String("server")) {
        QCOMPARE(server->count("POST"), 1);
        QCOMPARE(server->lastPost().problems, QStringList());
        QCOMPARE(server->lastPost().package, bytes); // the same package, byte for byte
    }
    // Accepted gives 1, 0, 1 for the three records: the middle one was modified after packaging,
    // so its new state still has to be reported. After a refusal or a failed connection all three
    // stay 0.
    QCOMPARE(LicenseStatus(ids.at(0)), accepted ? 1 : 0);
    QCOMPARE(LicenseStatus(ids.at(1)), 0);
    QCOMPARE(LicenseStatus(ids.at(2)), accepted ? 1 : 0);
    // The re-send is a run of its own, newest first, with the package's records.
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().adoConn());
    // The run made by keepPackage() is the other one. It stays NotSent at index 1, whatever
    // becomes of the re-send.
    QCOMPARE(runs.size(), std::size_t(2));
    QCOMPARE(runs[0].outcome, outcome);
    QCOMPARE(runs[0].packagePath, package);
    // Counts what the package holds, the modified record included, and not the two that may be
    // marked.
    QCOMPARE(runs[0].recordCount, 3);
    QCOMPARE(UploadHistory::SentRecords(Dm().adoConn(), runs[0].runId).size(), std::size_t(3));
    QCOMPARE(runs[1].outcome, UploadHistory::Outcome::NotSent);
    // The list shows the marks.
    int shownUploaded = 0;
    for (int row = 0; row < main->listRowCount(); ++row)
        shownUploaded += StatusName(main->listRow(row)) == QStringLiteral("已上传");
    QCOMPARE(shownUploaded, accepted ? 2 : 0);
}

// Runs on postgres only, as the lock belongs to LicenseStorePostgres. The column exists because Qt
// Test requires one before a row can be added.
void TestUploadHistory::resendWaitsForAnotherSend_data()
{
    QTest::addColumn<bool>("unused");
    Backend::newRow(QStringLiteral("postgres"), "another operator sends") << true;
}

// One send for the office at a time: while another operator's send holds the office's
// lock, a re-send posts nothing and writes nothing down.
void TestUploadHistory::resendWaitsForAnotherSend()
{
    insertPending(2);
    QVERIFY(!keepPackage().isEmpty());
    // A second connection plays the other operator. The lock lives in the inner block, so it is
    // held during the whole re-send and released before the connection is closed.
    QSqlDatabase other = backend.database()->connect(QStringLiteral("other-operator"));
    {
        const LicenseStorePostgres::SendingLock sending(other);
        QVERIFY(sending.held());
        resendNewest();
    }
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("另一位操作员正在上报，请稍后再试。")});
    QCOMPARE(server->count("POST"), 0);
    // Only the run from keepPackage(), so the turned-away re-send has left no record.
    QCOMPARE(UploadHistory::Runs(Dm().adoConn()).size(), std::size_t(1));
    other.close();
}

void TestUploadHistory::officeSizePackageIsSentAgain()
{
    constexpr int kRecords = 20000;
    const QStringList ids = insertPending(kRecords);
    const QString package = keepPackage();
    QVERIFY(!package.isEmpty());
    // Allows more time for the large package; init() sets 30 again before the next test.
    SetUploadTimeouts(120);
    resendNewest();
    QCOMPARE(env->ui.texts(),
             QStringList{QStringLiteral("上传成功！%1 条自该包生成以来未修改的记录已标记为已上传。").arg(kRecords)});
    QCOMPARE(server->lastPost().problems, QStringList());
    // Counts opening tags in the document the server received, one per record, to show that
    // nothing was cut off on the way.
    QCOMPARE(server->lastPost().document.count(QStringLiteral("<corp>")), kRecords);
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license where STATUS=1")),
             kRecords);
}

void TestUploadHistory::packageGoneCannotBeResent()
{
    insertPending(2);
    const QString package = keepPackage();
    // Removed before the window opens, so the window has to notice it while loading.
    QVERIFY(QFile::remove(package));
    TfrmUploadHistory window;
    window.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    const QString gone = QStringLiteral("上报文件 %1 已不在磁盘上，无法重新发送。").arg(QDir::toNativeSeparators(package));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblPackage"))->text(), gone);
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("btnResend"))->isEnabled());
    // Should the file go while the window is open, the button says so too.
    env->ui.clear();
    // The handler is called directly, since a click on the disabled button would not reach it.
    window.btnResendClick();
    QCOMPARE(env->ui.texts(), QStringList{gone});
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(UploadHistory::Runs(Dm().adoConn()).size(), std::size_t(1));
    // The records of the run still list, a deleted one as such.
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("delete from S_license where CORP_NAME = '待报企业0'"));
    // The record was deleted by SQL behind the window's back, so the table shows it only after a
    // reload.
    window.reload();
    auto *records = window.findChild<QTableWidget *>(QStringLiteral("tblRecords"));
    QCOMPARE(records->rowCount(), 2);
    QStringList states{records->item(0, 3)->text(), records->item(1, 3)->text()};
    // Sorted so that the check does not depend on the order of the rows; "已删除" sorts before "未修改"
    // by code point.
    states.sort();
    QCOMPARE(states, (QStringList{QStringLiteral("已删除"), QStringLiteral("未修改")}));
}

void TestUploadHistory::editorShowsTheLastReport()
{
    const QStringList ids = insertPending(1);
    TfrmHickeyInfo before;
    // The mode and the record are set before show(), as the window needs to know which record to
    // display.
    before.EditMode = 1;
    before.RecordId = ids.first();
    before.show();
    QCOMPARE(before.findChild<QLabel *>(QStringLiteral("lblLastReport"))->text(), QStringLiteral("最近上报：无"));

    SendToBureauRun send(*main);
    send.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    // One Yes leads to a finished upload here, unlike the two No answers in keepPackage().
    env->ui.answer(mb::IdYes);
    RunCommand([&] { send.execute(); });
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().adoConn());
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].outcome, UploadHistory::Outcome::Accepted);

    // A fresh editor is opened after the run, so the label comes from the stored history. Its time
    // is the first 16 characters, up to the minute.
    TfrmHickeyInfo editor;
    editor.EditMode = 1;
    editor.RecordId = ids.first();
    editor.show();
    QCOMPARE(editor.findChild<QLabel *>(QStringLiteral("lblLastReport"))->text(),
             QStringLiteral("最近上报：%1，包 %2").arg(runs[0].runTime.left(16), runs[0].packageName()));
}

void TestUploadHistory::lastReportText_data()
{
    QTest::addColumn<QString>("runTime");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    // The seconds are cut and not rounded, so 10:31:59 gives 10:31, and the directory is dropped
    // from the path.
    QTest::newRow("time to the minute, file name only")
        << "2026-12-20 10:31:59" << "/home/a/33010000_20261220103100.dat"
        << "最近上报：2026-12-20 10:31，包 33010000_20261220103100.dat";
    // A time without the usual form is shown whole instead of being shortened or left out.
    QTest::newRow("time as stored when unreadable") << "20261220" << "x.dat" << "最近上报：20261220，包 x.dat";
}

void TestUploadHistory::lastReportText()
{
    QFETCH(QString, runTime);
    QFETCH(QString, path);
    QFETCH(QString, text);
    // Filled by hand with the two fields the text is made from, so no stored run is needed.
    UploadHistory::Run run;
    run.runTime = runTime;
    run.packagePath = path;
    QCOMPARE(UploadHistory::LastReportText(run), text);
}

// The tests create real widgets, which need a full application object.
QTEST_MAIN(TestUploadHistory)
#include "tst_uploadhistory.moc"
