#include "Backend.h"
#include "BureauServer.h"
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/PostgresRegisterStore.h"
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
const QString kResendQuestion = QStringLiteral("确定重新发送该上报包吗？");
// The flags expected on both re-send questions: Yes and No, with the second button, No, as the
// default. Enter alone must therefore not send anything.
constexpr unsigned kNoIsDefault = mb::YesNo | mb::IconQuestion | mb::DefButton2;

// The warning that blocks a re-send, with the number of outdated records filled in. resendRules
// recognises this box by its opening words, so the two must be changed together.
QString outdatedText(int count)
{
    return QStringLiteral("该上报包中有 %1 条记录在生成后已修改或已再次上报，重新发送会用旧数据覆盖国家局的数据。"
                          "请用“传送到国家局”上报这些记录的当前内容。")
        .arg(count);
}

// Changes a record as an edit would: another name, STATUS back to 0 and a LAST_UPDATE_TIME of
// June, later than the May time insertPending writes. A failing QVERIFY returns only from this
// helper; the test is marked as failed, but its caller goes on.
void touch(const QString &id)
{
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("update S_license set CORP_NAME='改过的企业', STATUS=0, "
                                 "LAST_UPDATE_TIME='2024-06-01 09:00:00' where ID=?"));
    query.addBindValue(id);
    QVERIFY(query.exec());
}
} // namespace

// Each test gets a fresh environment, database, server and main window from init, and cleanup
// takes them down again. Members are destroyed in reverse order of declaration, so their sequence
// matters even where cleanup has not run.
class TestUploadHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resend_data();
    void resend();
    void resendRules_data();
    void resendRules();
    void enterPressesNoButton();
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
    // Opens the window on the history and presses "重新发送" for its newest run (or the run
    // with that id); the boxes are answered in turn.
    void resendNewest(const QList<int> &answers = {mb::IdYes}, qint64 runId = 0);
    // A send run through the command: its package answered as the bureau is told to.
    void sendRun(const QList<int> &answers, BureauServer::Answer answer = BureauServer::Answer::Accept);
    QStringList insertPending(int count);

    Backend::Register backend; // dropped after the environment closes its connection
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<BureauServer> server;
    std::unique_ptr<TfrmMain> main;
};

void TestUploadHistory::init()
{
    env = std::make_unique<TestEnv>();
    // Opening reports its failure as text, and an empty string means success. A QFAIL in init
    // keeps QtTest from running the test itself.
    if (const QString failure = backend.open(*env); !failure.isEmpty())
        QFAIL(qPrintable(failure));
    server = std::make_unique<BureauServer>();
    // Points the program's configured bureau address at the local server. This must be done before
    // a test sends anything.
    SystemInfo().SetIp(server->url());
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    SetUploadTimeouts(30);
    main = std::make_unique<TfrmMain>();
    // Drops boxes that may have come up while the main window was built, so that a test sees its
    // own alone.
    env->ui.clear();
}

void TestUploadHistory::cleanup()
{
    // The window goes first, while the server and the environment behind it still exist. Replacing
    // backend comes last, after the environment has been destroyed.
    main.reset();
    server.reset();
    env.reset();
    backend = Backend::Register();
}

QStringList TestUploadHistory::insertPending(int count)
{
    QStringList ids;
    QSqlDatabase &db = Dm().adoConn();
    // One transaction around all inserts, which counts with the 20000 records of the office-size
    // test.
    db.transaction();
    // Names are numbered from 0, and the returned ids have the same order, so ids.at(n) is the
    // record the tests call n.
    for (int i = 0; i < count; ++i)
        ids << InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                              {LicenseColumn::LICENSE_NUM, QStringLiteral("京%1").arg(i)},
                              {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-05-01 10:00:00")}});
    db.commit();
    // The inserts bypass the main window, so its list has to be told to read the records.
    main->ReloadList();
    return ids;
}

QString TestUploadHistory::keepPackage()
{
    // The first No declines the sending, the second declines marking the records as uploaded.
    sendRun({mb::IdNo, mb::IdNo});
    const QStringList made = QDir(env->dir()).entryList({QStringLiteral("*.dat")}, QDir::Files);
    // An empty result means that there was not exactly one package in the directory. Callers check
    // for that, and the helper is of use only while no other package has been made.
    return made.size() == 1 ? env->path(made.first()) : QString();
}

void TestUploadHistory::resendNewest(const QList<int> &answers, qint64 runId)
{
    TfrmUploadHistory window;
    window.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    auto *runs = window.findChild<QTableWidget *>(QStringLiteral("tblRuns"));
    // On opening, the newest run must be selected without any action by the user. With runId left
    // at 0 the re-send relies on that.
    QCOMPARE(runs->currentRow(), 0);
    if (runId) {
        window.reload(runId);
        // Makes sure that reload has really selected the wanted run, by comparing the time shown
        // in its row with the stored one.
        QCOMPARE(runs->item(runs->currentRow(), 0)->text(), UploadHistory::FindRun(Dm().store(), runId)->runTime);
    }
    // Placed after the window has been opened, so that the texts compared later come from the
    // re-send alone.
    env->ui.clear();
    for (int answer : answers)
        env->ui.answer(answer);
    // Goes through a real click, so a disabled button would have no effect and the expected boxes
    // would be missing.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnResend")), Qt::LeftButton);
}

void TestUploadHistory::sendRun(const QList<int> &answers, BureauServer::Answer answer)
{
    // Set on every run, so an answer left from an earlier run does not carry over.
    server->setPostAnswer(answer);
    SendToBureauRun send(*main);
    send.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    for (int button : answers)
        env->ui.answer(button);
    RunCommand([&] { send.execute(); });
    // Each answer must have been used up by a box. Boxes beyond these would be answered by their
    // default button and are not noticed here.
    QCOMPARE(env->ui.pendingAnswers(), 0);
}

void TestUploadHistory::resend_data()
{
    // "server" stands for the local server's own address, set in init; any other text replaces the
    // configured address in the test.
    QTest::addColumn<QString>("serverAddress");
    QTest::addColumn<BureauServer::Answer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<UploadHistory::Outcome>("outcome");
    using A = BureauServer::Answer;
    using O = UploadHistory::Outcome;
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "accepted")
            << "server" << A::Accept << "上传成功！3 条自该包生成以来未修改的记录已标记为已上传。" << O::Accepted;
        Backend::newRow(backend, "refused")
            << "server" << A::Failed
            << "上传失败，请稍后重试！\r\n国家局服务器拒收了上报包，其应答为：HTTP/1.1 200 OK; UploadStatus: FAILED"
            << O::Refused;
        // No request arrives at the local server in this row, so the answer given has no
        // influence. The attempt is nevertheless expected in the history, as not sent.
        Backend::newRow(backend, "unreachable")
            << "http://127.0.0.1:9/data/uploadServlet?action=upload" << A::Accept << "无法连接到服务器！" << O::NotSent;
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
    // Kept from before the re-send, to be compared with what the server receives.
    const QByteArray bytes = file.readAll();
    file.close();
    // The database is new, so the only run so far has the id 1.
    const std::vector<UploadHistory::RunRecord> before = UploadHistory::Records(Dm().store(), 1);
    QCOMPARE(before.size(), std::size_t(3));
    for (const UploadHistory::RunRecord &record : before)
        QCOMPARE(record.stateText(), QStringLiteral("未修改"));
    if (serverAddress != QLatin1String("server"))
        SystemInfo().SetIp(serverAddress);
    // Set after keepPackage, because sendRun inside it sets the server to accept.
    server->setPostAnswer(answer);
    resendNewest();

    QCOMPARE(env->ui.texts(), (QStringList{kResendQuestion, message}));
    const bool accepted = outcome == UploadHistory::Outcome::Accepted;
    if (serverAddress == QLatin1String("server")) {
        QCOMPARE(server->count("POST"), 1);
        QCOMPARE(server->lastPost().problems, QStringList());
        QCOMPARE(server->lastPost().package, bytes); // the same package, byte for byte
    }
    // Only an accepted re-send may mark the records; after a refusal or a failed connection they
    // stay pending.
    for (const QString &id : ids)
        QCOMPARE(LicenseStatus(id), accepted ? 1 : 0);
    // The re-send is a run of its own, newest first, with the package's records.
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().store());
    // The unsent run that made the package and the re-send. Both stay, so the re-send does not
    // overwrite the first run's outcome.
    QCOMPARE(runs.size(), std::size_t(2));
    QCOMPARE(runs[0].outcome, outcome);
    QCOMPARE(runs[0].packagePath, package);
    QCOMPARE(runs[0].recordCount, 3);
    QCOMPARE(UploadHistory::SentRecords(Dm().store(), runs[0].runId).size(), std::size_t(3));
    QCOMPARE(runs[1].outcome, UploadHistory::Outcome::NotSent);
    // The list shows the marks.
    int shownUploaded = 0;
    // Adds 1 for each row whose status name is the uploaded one. The list must have been refreshed
    // by the re-send, since the test does not reload it.
    for (int row = 0; row < main->listRowCount(); ++row)
        shownUploaded += StatusName(main->listRow(row)) == QStringLiteral("已上传");
    QCOMPARE(shownUploaded, accepted ? 3 : 0);
}

void TestUploadHistory::resendRules_data()
{
    // The records are made (count), then the steps run: send runs ("keep": not sent, not
    // marked; "keep, mark": not sent, marked; "refused"; "accepted") and changes of record
    // n ("touch n", "delete n"). Then the first run's package (or the last's) is sent
    // again from the history, the boxes answered in turn (by their default buttons once
    // the answers run out); with touchAtQuestion >= 0 that record changes while the
    // question is open. "%accepted" in a box stands for the time the package was accepted.
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("steps"); // separated by ";"
    QTest::addColumn<bool>("resendFirst");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("touchAtQuestion");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<int>("uploadedAfter"); // records with STATUS 1 afterwards
    // A template: the number of records newly marked is filled in by each row.
    const QString sent0 = QStringLiteral("上传成功！%1 条自该包生成以来未修改的记录已标记为已上传。");
    const QString acceptedQuestion = QStringLiteral("该上报包已于 %accepted 上报成功，是否再次发送？");
    const QList<int> yes{mb::IdYes};
    for (const QString &backend : Backend::Names()) {
        const auto row = [&](const char *name) -> QTestData & { return Backend::newRow(backend, name); };
        // One of three records was edited after the package was made. That is enough to hold back
        // the whole package, so nothing is posted and none is marked.
        row("changed record") << 3 << "keep;touch 1" << true << yes << -1 << QStringList{outdatedText(1)} << false << 0;
        row("deleted record") << 3 << "keep;delete 2" << true << yes << -1 << QStringList{outdatedText(1)} << false
                              << 0;
        // The second package carried all three records and was accepted, so the first is outdated
        // for all three, and the warning counts 3.
        row("sent by a later package") << 3 << "keep;accepted" << true << yes << -1 << QStringList{outdatedText(3)}
                                       << false << 3;
        // Record 1 was both edited and sent again, yet it is counted once: the warning says 3, not
        // 4.
        row("refused, edited, sent again")
            << 3 << "refused;touch 1;accepted" << true << yes << -1 << QStringList{outdatedText(3)} << false << 3;
        // Here the later run sent nothing, but marking its records as uploaded counts as a later
        // report as well.
        row("marked by a later run") << 3 << "keep;keep, mark" << true << yes << -1 << QStringList{outdatedText(3)}
                                     << false << 3;
        // The newest package is the one sent again. That an older package with the same record was
        // accepted does not stand in its way, as it holds the record's current content; the edit
        // had set STATUS to 0, and the re-send marks it again.
        row("an earlier package sent the records") << 1 << "accepted;touch 0;keep" << false << yes << -1
                                                   << QStringList{kResendQuestion, sent0.arg(1)} << true << 1;
        // No answers are queued, so the box is answered by its default button, No. The three
        // records keep the mark of the first sending.
        row("accepted package, Enter") << 3 << "accepted" << true << QList<int>{} << -1 << QStringList{acceptedQuestion}
                                       << false << 3;
        // The package is posted, but its records are marked already: the message counts 0 newly
        // marked while three have STATUS 1.
        row("accepted package, Yes") << 3 << "accepted" << true << yes << -1
                                     << QStringList{acceptedQuestion, sent0.arg(0)} << true << 3;
        row("failed package, Enter") << 3 << "refused" << true << QList<int>{} << -1 << QStringList{kResendQuestion}
                                     << false << 0;
        row("failed package, Yes") << 3 << "refused" << true << yes << -1 << QStringList{kResendQuestion, sent0.arg(3)}
                                   << true << 3;
        // The question appears because nothing was outdated at first. Record 1 then changes before
        // the Yes takes effect, so the check has to be repeated after the answer, and it finds 1.
        row("changed while the question is open")
            << 3 << "refused" << true << yes << 1 << QStringList{kResendQuestion, outdatedText(1)} << false << 0;
    }
}

// A package goes to the bureau again only when it cannot set a record back there, and
// only on a deliberate Yes.
void TestUploadHistory::resendRules()
{
    QFETCH(int, count);
    QFETCH(QString, steps);
    QFETCH(bool, resendFirst);
    QFETCH(QList<int>, answers);
    QFETCH(int, touchAtQuestion);
    QFETCH(QStringList, boxes);
    QFETCH(bool, posted);
    QFETCH(int, uploadedAfter);
    const QStringList ids = insertPending(count);
    using A = BureauServer::Answer;
    const QStringList stepList = steps.split(QLatin1Char(';'));
    // Replays the history. Only the first argument of mid differs between the last two kinds:
    // "touch " has 6 characters and "delete " has 7, and the record's number follows.
    for (const QString &step : stepList) {
        if (step == QLatin1String("keep"))
            sendRun({mb::IdNo, mb::IdNo});
        else if (step == QLatin1String("keep, mark"))
            sendRun({mb::IdNo, mb::IdYes});
        else if (step == QLatin1String("refused"))
            sendRun({mb::IdYes}, A::Failed);
        else if (step == QLatin1String("accepted"))
            sendRun({mb::IdYes}, A::Accept);
        else if (step.startsWith(QLatin1String("touch ")))
            touch(ids.at(step.mid(6).toInt()));
        else if (step.startsWith(QLatin1String("delete ")))
            QVERIFY(
                QSqlQuery(Dm().adoConn())
                    .exec(QStringLiteral("delete from S_license where ID = '%1'").arg(ids.at(step.mid(7).toInt()))));
    }
    const std::vector<UploadHistory::Run> runsBefore = UploadHistory::Runs(Dm().store());
    // Each step that is not a touch or a delete must have written one run: "keep;keep, mark" gives
    // 2, "refused;touch 1;accepted" gives 2 as well.
    QCOMPARE(runsBefore.size(), std::size_t(std::count_if(stepList.begin(), stepList.end(), [](const QString &step) {
                 return !step.startsWith(QLatin1String("touch ")) && !step.startsWith(QLatin1String("delete "));
             })));
    // Runs are listed newest first, so the first run is at the back.
    const UploadHistory::Run resent = resendFirst ? runsBefore.back() : runsBefore.front();
    if (touchAtQuestion >= 0)
        env->ui.onBox([&](const ScriptedUi::Box &box) {
            if (box.text == kResendQuestion)
                touch(ids.at(touchAtQuestion));
        });
    // The server would accept now, even where an earlier step was refused, so a missing post is
    // due to the program's own rule.
    server->setPostAnswer(A::Accept);
    const int postsBefore = server->count("POST");
    resendNewest(answers, resent.runId);

    QStringList expected;
    // The time is known only after the steps have run, so the placeholder is filled in here, on a
    // copy of each text.
    for (const QString &box : std::as_const(boxes))
        expected << QString(box).replace(QStringLiteral("%accepted"), resent.runTime);
    QCOMPARE(env->ui.texts(), expected);
    // The kind of box is told by its opening words: a warning for outdated records, information
    // for success. What remains are the two questions, which must have No as the default.
    for (const ScriptedUi::Box &box : env->ui.boxes())
        QCOMPARE(box.flags, box.text.startsWith(QStringLiteral("该上报包中有")) ? mb::IconWarning
                            : box.text.startsWith(QStringLiteral("上传成功"))   ? mb::IconInformation
                                                                                : kNoIsDefault);
    QCOMPARE(server->count("POST") - postsBefore, posted ? 1 : 0);
    const std::vector<UploadHistory::Run> runsAfter = UploadHistory::Runs(Dm().store());
    // A re-send that was held back or declined leaves no trace in the history.
    QCOMPARE(runsAfter.size(), runsBefore.size() + (posted ? 1 : 0));
    if (posted) {
        QCOMPARE(runsAfter.front().outcome, UploadHistory::Outcome::Accepted);
        QCOMPARE(runsAfter.front().packagePath, resent.packagePath);
    }
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license where STATUS=1")),
             uploadedAfter);
}

void TestUploadHistory::enterPressesNoButton()
{
    insertPending(2);
    QVERIFY(!keepPackage().isEmpty());
    TfrmUploadHistory window;
    window.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    for (const QPushButton *button : window.findChildren<QPushButton *>()) {
        // In a dialog, a push button with autoDefault can become the default button and be pressed
        // by Enter, so both properties have to be off.
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    env->ui.clear();
    env->ui.answer(mb::IdYes); // were a question to come, it would be answered Yes
    // Keys go to the widget that has the focus, as a user's would, or to the window when none has
    // it.
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    // Return and the Enter of the number pad are separate keys in Qt, and a dialog reacts to both.
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Enter);
    QVERIFY(env->ui.boxes().isEmpty());
    QCOMPARE(server->count("POST"), 0);
    QVERIFY(window.isVisible());
    // Looked at again because showing a dialog or moving the focus can make a button the default.
    for (const QPushButton *button : window.findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
}

void TestUploadHistory::resendWaitsForAnotherSend_data()
{
    // The test reads no data, but QtTest needs a column before rows can be added. The rows choose
    // the backend, here PostgreSQL alone, as the test opens a second connection to its database.
    QTest::addColumn<bool>("unused");
    Backend::newRow(QStringLiteral("postgres"), "another operator sends") << true;
}

// One send for the office at a time: while another operator's send holds the office's
// lock, a re-send posts nothing and writes nothing down.
void TestUploadHistory::resendWaitsForAnotherSend()
{
    insertPending(2);
    QVERIFY(!keepPackage().isEmpty());
    // A connection of its own plays the other operator, separate from the one the program uses.
    QSqlDatabase other = backend.database()->connect(QStringLiteral("other-operator"));
    {
        PostgresRegisterStore store(other);
        const std::unique_ptr<SendLock> sending = store.takeSendLock();
        QVERIFY(sending->held());
        resendNewest();
    }
    QCOMPARE(env->ui.texts(), (QStringList{kResendQuestion, QStringLiteral("另一位操作员正在上报，请稍后再试。")}));
    QCOMPARE(server->count("POST"), 0);
    // The run made by keepPackage is still the only one.
    QCOMPARE(UploadHistory::Runs(Dm().store()).size(), std::size_t(1));
    other.close();
}

void TestUploadHistory::officeSizePackageIsSentAgain()
{
    constexpr int kRecords = 20000;
    const QStringList ids = insertPending(kRecords);
    const QString package = keepPackage();
    QVERIFY(!package.isEmpty());
    // Raised for the large package; init sets the value back to 30 for the next test.
    SetUploadTimeouts(120);
    resendNewest();
    QCOMPARE(env->ui.texts(),
             (QStringList{kResendQuestion,
                          QStringLiteral("上传成功！%1 条自该包生成以来未修改的记录已标记为已上传。").arg(kRecords)}));
    QCOMPARE(server->lastPost().problems, QStringList());
    // Counted in the document the server received, so all records have to arrive, not just be
    // marked.
    QCOMPARE(server->lastPost().document.count(QStringLiteral("<corp>")), kRecords);
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license where STATUS=1")),
             kRecords);
}

void TestUploadHistory::packageGoneCannotBeResent()
{
    insertPending(2);
    const QString package = keepPackage();
    // Also fails when keepPackage returned an empty path, since there is then nothing to remove.
    QVERIFY(QFile::remove(package));
    TfrmUploadHistory window;
    window.newProgress = [] { return std::make_unique<RecordingProgress>(); };
    const QString gone =
        QStringLiteral("上报文件 %1 已不在磁盘上，无法重新发送。").arg(QDir::toNativeSeparators(package));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblPackage"))->text(), gone);
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("btnResend"))->isEnabled());
    // Should the file go while the window is open, the button says so too.
    env->ui.clear();
    // Called directly, because a click on the disabled button would not reach the handler. The
    // handler has to check for the file itself.
    window.btnResendClick();
    QCOMPARE(env->ui.texts(), QStringList{gone});
    // Counts requests of any kind, not just posts: the server is not contacted at all.
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(UploadHistory::Runs(Dm().store()).size(), std::size_t(1));
    // The records of the run still list, a deleted one as such.
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("delete from S_license where CORP_NAME = '待报企业0'"));
    window.reload();
    auto *records = window.findChild<QTableWidget *>(QStringLiteral("tblRecords"));
    QCOMPARE(records->rowCount(), 2);
    QStringList states{records->item(0, 3)->text(), records->item(1, 3)->text()};
    // The order of the records in the table is not assumed. Sorted by code unit, 已 (U+5DF2) comes
    // before 未 (U+672A).
    states.sort();
    QCOMPARE(states, (QStringList{QStringLiteral("已删除"), QStringLiteral("未修改")}));
}

void TestUploadHistory::editorShowsTheLastReport()
{
    const QStringList ids = insertPending(1);
    TfrmHickeyInfo before;
    // The mode and the record are set before show, and the label is read after it.
    before.EditMode = 1;
    before.RecordId = ids.first();
    before.show();
    QCOMPARE(before.findChild<QLabel *>(QStringLiteral("lblLastReport"))->text(), QStringLiteral("最近上报：无"));

    sendRun({mb::IdYes});
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().store());
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].outcome, UploadHistory::Outcome::Accepted);

    // A new editor is opened for the same record, so the label is read afresh after the sending.
    TfrmHickeyInfo editor;
    editor.EditMode = 1;
    editor.RecordId = ids.first();
    editor.show();
    // The first 16 characters of a time such as "2026-12-20 10:31:59" are "2026-12-20 10:31",
    // which leaves out the seconds.
    QCOMPARE(editor.findChild<QLabel *>(QStringLiteral("lblLastReport"))->text(),
             QStringLiteral("最近上报：%1，包 %2").arg(runs[0].runTime.left(16), runs[0].packageName()));
}

void TestUploadHistory::lastReportText_data()
{
    QTest::addColumn<QString>("runTime");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    // The seconds are cut off, not rounded: 10:31:59 stays 10:31. The directory is dropped from
    // the path.
    QTest::newRow("time to the minute, file name only") << "2026-12-20 10:31:59"
                                                        << "/home/a/33010000_20261220103100.dat"
                                                        << "最近上报：2026-12-20 10:31，包 33010000_20261220103100.dat";
    QTest::newRow("time as stored when unreadable") << "20261220"
                                                    << "x.dat"
                                                    << "最近上报：20261220，包 x.dat";
}

void TestUploadHistory::lastReportText()
{
    QFETCH(QString, runTime);
    QFETCH(QString, path);
    QFETCH(QString, text);
    // Only the two fields that the text is made from are set; the run does not come from the
    // database.
    UploadHistory::Run run;
    run.runTime = runTime;
    run.packagePath = path;
    QCOMPARE(UploadHistory::LastReportText(run), text);
}

// Starts a full QApplication, which the windows and the simulated mouse and key events need.
QTEST_MAIN(TestUploadHistory)
#include "tst_uploadhistory.moc"
