/*
 * Runs the send command against a local server and compares what the operator saw, what the server
 * received, and what the disk, the register and the upload history hold afterwards. A test inserts
 * pending records, queues answers for the message boxes and then starts the run; answers and
 * callbacks must be in place beforehand, because the run returns only when it is over. run() swaps
 * the progress window for a recording one, while two tests use the real window to read its memo or
 * press its button. In STATUS, 0 means pending and 1 uploaded.
 */
#include "BureauServer.h"
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UploadHistory.h"
#include "exchange/ImportProgress.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString kSendQuestionCaption = QStringLiteral("文件生成提示");
const QString kMarkQuestion = QStringLiteral("是否修改上传标记？");
const QString kMarkCaption = QStringLiteral("更新数据");

// The run's progress window: what it showed stays readable after the run destroyed it.
struct RunRecord {
    // Counts the windows made since init; it is not reset between two runs of one test.
    int created = 0;
    // True between construction and destruction of the window, so a window that outlives its run
    // is noticed.
    bool alive = false;
    QStringList lines;
    bool counterVisible = true;
    bool gaugeShownAtStart = true;
};
// Copies its final state into the record when destroyed, because the run owns the window and a
// test cannot ask it afterwards. The record is held by reference and must outlive the window.
class RunProgress : public RecordingProgress {
public:
    explicit RunProgress(RunRecord &record) : m_record(record) { m_record.alive = true; }
    ~RunProgress() override
    {
        m_record.lines = lines;
        m_record.counterVisible = counterVisible;
        m_record.alive = false;
    }

private:
    RunRecord &m_record;
};

// Names without their folder, sorted; with the same region code the order is that of the time in
// the name.
QStringList packages(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name);
}

} // namespace

class TestSendToBureau : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void regionMustBeSetFirst();
    void nothingPendingSaysSo();
    void answers_data();
    void answers();
    void enterAtTheMarksQuestionMarksNothing();
    void marksExactlyWhatWasSent();
    void saveFailureShowsTheReason();
    void invalidRegionCodeWritesNothing_data();
    void invalidRegionCodeWritesNothing();
    void markingFailureLeavesRecordsPending();
    void sendAgainAfterAnEdit();
    void officeRegisterIsAccepted();
    void memoLineIsOnScreenBeforeTheBox_data();
    void memoLineIsOnScreenBeforeTheBox();
    void programDirectoryGbkCannotHoldIsRefused();
    void abortButtonEndsAWaitingUpload();

private:
    void run();
    QStringList insertPending(int count);

    // Declared in order of dependence and released the other way round by cleanup().
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<BureauServer> server;
    std::unique_ptr<TfrmMain> main;
    RunRecord record;
    // Has to be set before run(), which looks at it when the progress window is made.
    bool abortWhileSending = false;
};

void TestSendToBureau::init()
{
    env = std::make_unique<TestEnv>();
    // Presets a region and a server address, which the lines below replace with this test's own;
    // they must therefore come after it.
    env->openReady();
    server = std::make_unique<BureauServer>();
    SystemInfo().SetIp(server->url());
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    // Set again for each test, since two of them raise the limit and the setting would carry over
    // to the next.
    SetUploadTimeouts(5);
    main = std::make_unique<TfrmMain>();
    record = {};
    abortWhileSending = false;
    // Comes last, so boxes shown while the window was built do not count as the run's.
    env->ui.clear();
}

// The window goes first because it works on the data module and the shared objects that env takes
// down.
void TestSendToBureau::cleanup()
{
    main.reset();
    server.reset();
    env.reset();
}

// Adds count records through the fixture and returns their IDs in order of insertion. STATUS is
// not given, so the tests rely on a new record being pending. Names count from 0 and days from 1:
// the second record is 待报企业1 of 2024-05-02. The day is a fixed 0 followed by the number, so count
// has to stay below 10 to give a valid date.
QStringList TestSendToBureau::insertPending(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                              {LicenseColumn::LICENSE_NUM, QStringLiteral("京%1").arg(i)},
                              {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-05-0%1 10:00:00").arg(i + 1)}});
    // The records went straight into the database; the main window does not list them until it
    // reloads.
    main->ReloadList();
    return ids;
}

// Runs the command once with the recording progress window in place of the real one, and returns
// when the command has ended. The boxes are answered from the queue in env->ui, so a test fills
// that first and examines the record, the boxes and the database afterwards.
void TestSendToBureau::run()
{
    SendToBureauRun send(*main);
    send.newProgress = [this]() -> std::unique_ptr<Progress> {
        ++record.created;
        auto progress = std::make_unique<RunProgress>(record);
        if (abortWhileSending) {
            // The operator presses "中止" once the package is on its way.
            RecordingProgress *p = progress.get();
            // The callback is stored in the very object that p points to, so the pointer does not
            // outlive it. Waiting for the line that announces the upload keeps the abort from
            // hitting the earlier preparation of the data.
            p->onEvents = [p](int) {
                if (p->lines.contains(QStringLiteral("开始上传")))
                    p->abortRequested = true;
            };
        }
        return progress;
    };
    RunCommand([&] { send.execute(); });
    // The run must have destroyed its window by now. This also holds when it stopped before making
    // one, as alive starts out false.
    QVERIFY(!record.alive);
}

void TestSendToBureau::regionMustBeSetFirst()
{
    insertPending(1);
    // Replaces the code that init set, so the run starts without a region.
    SystemInfo().SetZoneCode(QString());
    // Even a region chosen in the dialog ends the command; the next start proceeds.
    env->ui.onDialog([](QObject *) {
        SystemInfo().SetZoneCode(QStringLiteral("11000000"));
        return 0;
    });
    run();
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("必须先设置地区！")});
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(env->ui.boxes().first().flags, mb::IconWarning);
    QCOMPARE(env->ui.dialogsShown(), 1);
    QCOMPARE(record.created, 0);
    QCOMPARE(packages(env->dir()), QStringList());

    env->ui.clear();
    // The first answer declines sending, the second declines marking, so this run gets as far as
    // the package and stops there.
    env->ui.answer(mb::IdNo);
    env->ui.answer(mb::IdNo);
    run();
    // One in total: the first run ended before a window was made.
    QCOMPARE(record.created, 1);
    QCOMPARE(packages(env->dir()).size(), 1);
}

void TestSendToBureau::nothingPendingSaysSo()
{
    // Neither an uploaded record nor one with STATUS 2 is pending; the run has to select on 0, not
    // on everything other than 1.
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("已报")}, {LicenseColumn::STATUS, 1}});
    const QString other =
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("状态2")}, {LicenseColumn::STATUS, 2}});
    main->ReloadList();
    run();
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("没有需要上传的记录！")});
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("提示"));
    QCOMPARE(record.created, 0);
    // Looks for the intermediate data.xml as well as for packages, so a run that stopped halfway
    // would show.
    QCOMPARE(QDir(env->dir()).entryList({QStringLiteral("*.dat"), QStringLiteral("data.xml")}), QStringList());
    QCOMPARE(LicenseStatus(other), 2);
    QCOMPARE(server->requests().size(), 0);
}

void TestSendToBureau::answers_data()
{
    QTest::addColumn<bool>("sendNow");
    QTest::addColumn<bool>("markWithoutSending");
    QTest::addColumn<QString>(
        "serverAddress"); // "server", "aborted" (the server, abort pressed), or an address where nothing answers
    QTest::addColumn<BureauServer::Answer>("answer");
    // The start of the result box's text. It stays empty in the rows that do not send, where the
    // second box is the question about marks.
    QTest::addColumn<QString>("message");
    // Expected state of the records, and in the sending rows also whether the result box reports
    // success or a warning.
    QTest::addColumn<bool>("marked");
    // What the upload history writes down for the run: its outcome and part of its detail.
    QTest::addColumn<UploadHistory::Outcome>("outcome");
    // An empty text matches any detail, so those rows check the outcome alone.
    QTest::addColumn<QString>("detail");
    using A = BureauServer::Answer;
    using O = UploadHistory::Outcome;
    QTest::newRow("send, accepted") << true << false << "server" << A::Accept << "上传成功！" << true << O::Accepted
                                    << "";
    // The warning says whether the bureau refused the package (its answer) or the transfer failed.
    QTest::newRow("send, refused")
        << true << false << "server" << A::Failed
        << "上传失败，请稍后重试！\r\n国家局服务器拒收了上报包，其应答为：HTTP/1.1 200 OK; UploadStatus: FAILED"
        << false << O::Refused << "UploadStatus: FAILED";
    QTest::newRow("send, server error") << true << false << "server" << A::ServerError
                                        << "上传失败，请稍后重试！\r\n国家局服务器拒收了上报包，其应答为：HTTP/1.1 500"
                                        << false << O::Refused << "500";
    QTest::newRow("send, connection cut")
        << true << false << "server" << A::CutBeforeAnswer << "上传失败，请稍后重试！\r\n网络连接失败：" << false
        << O::NotSent << "网络错误";
    // The HEAD request is refused here too, so the run gives up at its connection check and
    // reports no connection rather than a refusal.
    QTest::newRow("send, check answered 405") << true << false << "server" << A::NotAllowed << "无法连接到服务器！"
                                              << false << O::NotSent << "无法连接到服务器";
    QTest::newRow("send, unreachable") << true << false << "http://127.0.0.1:9/data/uploadServlet?action=upload"
                                       << A::Accept << "无法连接到服务器！" << false << O::NotSent
                                       << "无法连接到服务器";
    // The answer takes a while, so that the abort comes while the upload runs.
    QTest::newRow("send, aborted while sending")
        << true << false << "aborted" << A::Trickle << "上传失败，请稍后重试！\r\n操作员中止了上传。" << false
        << O::NotSent << "中止";
    QTest::newRow("keep, do not mark") << false << false << "server" << A::Accept << QString() << false << O::NotSent
                                       << "不上报";
    QTest::newRow("keep, mark") << false << true << "server" << A::Accept << QString() << true
                                << O::MarkedWithoutSending << "";
}

void TestSendToBureau::answers()
{
    QFETCH(bool, sendNow);
    QFETCH(bool, markWithoutSending);
    QFETCH(QString, serverAddress);
    QFETCH(BureauServer::Answer, answer);
    QFETCH(QString, message);
    QFETCH(bool, marked);
    QFETCH(UploadHistory::Outcome, outcome);
    QFETCH(QString, detail);
    // The aborted case keeps the local server's address from init; only a real address replaces
    // it.
    if (serverAddress == QLatin1String("aborted"))
        abortWhileSending = true;
    else if (serverAddress != QLatin1String("server"))
        SystemInfo().SetIp(serverAddress);
    server->setPostAnswer(answer);
    if (answer == BureauServer::Answer::NotAllowed)
        server->setHeadAnswer(answer);
    // The number appears again below: in the memo line, in the history's record count and in the
    // size of its list.
    const QStringList ids = insertPending(3);
    // Answers are used up in the order the boxes appear. Sending asks one question; declining
    // brings a second one about the marks, which needs its own answer.
    env->ui.answer(sendNow ? mb::IdYes : mb::IdNo);
    if (!sendNow)
        env->ui.answer(markWithoutSending ? mb::IdYes : mb::IdNo);
    run();

    // One package, named after the region and the moment, shown in the memo and the question.
    const QStringList made = packages(env->dir());
    QCOMPARE(made.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^11000000_\\d{14}\\.dat$")).match(made.first()).hasMatch());
    const QString package = env->path(made.first());
    // The XML is an intermediate step on the way to the package and must be gone after the run.
    QVERIFY(!QFile::exists(env->path(QStringLiteral("data.xml"))));
    QCOMPARE(record.created, 1);
    QVERIFY(!record.counterVisible);
    // Only the first two lines are the same in all rows; what follows depends on the answer.
    QCOMPARE(record.lines.mid(0, 2),
             (QStringList{QStringLiteral("正在整理数据，请稍候..."),
                          QStringLiteral("整理数据完成，共有3条记录在文件%1中。").arg(package)}));

    const QList<ScriptedUi::Box> boxes = env->ui.boxes();
    QCOMPARE(boxes.first().text, QStringLiteral("已生成上报文件%1，是否立即上报？").arg(package));
    QCOMPARE(boxes.first().caption, kSendQuestionCaption);
    QCOMPARE(boxes.first().flags, mb::YesNo);
    if (sendNow) {
        QCOMPARE(boxes.size(), 2);
        // Compares the beginning only, since the text after 网络连接失败 comes from the network layer
        // and is not fixed by the row.
        QVERIFY2(boxes.at(1).text.startsWith(message), qPrintable(boxes.at(1).text));
        QCOMPARE(boxes.at(1).flags, marked ? mb::IconInformation : mb::IconWarning);
        QCOMPARE(boxes.at(1).caption, marked ? QStringLiteral("提示") : QStringLiteral("失败"));
    } else {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).text, kMarkQuestion);
        QCOMPARE(boxes.at(1).caption, kMarkCaption);
        QCOMPARE(boxes.at(1).flags, mb::YesNo | mb::DefButton2); // Enter marks nothing
        // Not even the connection check may have gone out when the operator declined.
        QCOMPARE(server->requests().size(), 0);
    }
    for (const QString &id : ids)
        QCOMPARE(LicenseStatus(id), marked ? 1 : 0);
    // The reloaded list shows the marks; the command is enabled again.
    for (int row = 0; row < main->listRowCount(); ++row)
        QCOMPARE(StatusName(main->listRow(row)), marked ? QStringLiteral("已上传") : QStringLiteral("待上传"));
    QVERIFY(main->action(QStringLiteral("actSendToNelvor"))->isEnabled());
    // The package stays on disk whatever the outcome, so it can still be used after a failure.
    QVERIFY(QFile::exists(package));
    if (abortWhileSending)
        QVERIFY(record.lines.contains(QStringLiteral("上传数据出错")));

    // The run is written down with its package, its records as they went out and its outcome.
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().store());
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].packagePath, package);
    QCOMPARE(runs[0].packageName(), made.first());
    QCOMPARE(runs[0].recordCount, 3);
    QCOMPARE(runs[0].outcome, outcome);
    QVERIFY2(runs[0].detail.contains(detail), qPrintable(runs[0].detail));
    QCOMPARE(QDateTime::fromString(runs[0].runTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(), true);
    const std::vector<SentRecord> sent = UploadHistory::SentRecords(Dm().store(), runs[0].runId);
    QCOMPARE(sent.size(), std::size_t(3));
    // Checks membership, not position, so the order in which the history returns the records does
    // not matter. The first eight characters of 2024-05-01 10:00:00 are 2024-05-, common to all
    // three.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(ids.contains(sent[std::size_t(i)].id));
        QCOMPARE(sent[std::size_t(i)].lastUpdateTime.left(8), QStringLiteral("2024-05-"));
    }
}

// The records were not sent: a hurried Enter at "是否修改上传标记？" leaves them pending.
void TestSendToBureau::enterAtTheMarksQuestionMarksNothing()
{
    const QStringList ids = insertPending(3);
    env->ui.answer(mb::IdNo); // not now; the next box is answered by its default button
    run();
    QCOMPARE(env->ui.texts().last(), kMarkQuestion);
    // Shows that the single queued answer went to the first question, so the second was indeed
    // settled by its default button.
    QCOMPARE(env->ui.pendingAnswers(), 0);
    for (const QString &id : ids)
        QCOMPARE(LicenseStatus(id), 0);
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().store());
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].outcome, UploadHistory::Outcome::NotSent);
}

void TestSendToBureau::marksExactlyWhatWasSent()
{
    const QStringList ids = insertPending(3);
    // A record outside the pending ones, to show that marking leaves a foreign status alone.
    const QString elsewhere =
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("状态2")}, {LicenseColumn::STATUS, 2}});
    QString latecomer;
    // While the question is open the operator edits one record and adds another.
    env->ui.onBox([&](const ScriptedUi::Box &box) {
        // The callback runs for the result box too; without this check the edit would be repeated
        // and a second latecomer inserted.
        if (box.caption != kSendQuestionCaption)
            return;
        // By now the package has been written, so neither change can reach the document that is
        // sent. The edit leaves STATUS at 0 and alters the time, so a run that looked at the
        // status alone when marking would wrongly mark this record.
        QSqlQuery query(Dm().adoConn());
        query.prepare(QStringLiteral("update S_license set CORP_NAME=?, STATUS=0, LAST_UPDATE_TIME=? where ID=?"));
        query.addBindValue(QStringLiteral("改过的企业"));
        query.addBindValue(QStringLiteral("2024-06-01 09:00:00"));
        query.addBindValue(ids.at(1));
        QVERIFY(query.exec());
        latecomer = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("新来的企业")}});
    });
    env->ui.answer(mb::IdYes);
    run();
    QCOMPARE(env->ui.texts().last(), QStringLiteral("上传成功！"));
    QCOMPARE(server->lastPost().problems, QStringList());
    const QString document = server->lastPost().document;
    // The document carries the ID with B_ in front. The edited record is expected as well, since
    // it was sent in its earlier state.
    for (const QString &id : ids)
        QVERIFY(document.contains(QStringLiteral("<ID>B_") + id + QStringLiteral("</ID>")));
    QVERIFY(!document.contains(QStringLiteral("新来的企业")));
    QVERIFY(!document.contains(elsewhere));
    QCOMPARE(LicenseStatus(ids.at(0)), 1);
    QCOMPARE(LicenseStatus(ids.at(1)), 0); // changed after it was read: its new state was never sent
    QCOMPARE(LicenseStatus(ids.at(2)), 1);
    QCOMPARE(LicenseStatus(latecomer), 0);
    QCOMPARE(LicenseStatus(elsewhere), 2);
}

void TestSendToBureau::saveFailureShowsTheReason()
{
    const QStringList ids = insertPending(2);
    // Makes data.xml a folder with a folder inside, so no file can be written under that name, nor
    // can the obstacle be removed as an ordinary file.
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("data.xml/blocked"))));
    run();
    // A single box: the question about sending must not follow a failed save, which is why no
    // answer is queued.
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().flags, mb::IconError);
    QVERIFY(env->ui.boxes().first().text.contains(env->path(QStringLiteral("data.xml"))));
    QCOMPARE(packages(env->dir()), QStringList());
    QCOMPARE(LicenseStatus(ids.at(0)), 0);
    QVERIFY(main->action(QStringLiteral("actSendToNelvor"))->isEnabled());
}

void TestSendToBureau::invalidRegionCodeWritesNothing_data()
{
    // Valid is a code of exactly eight ASCII digits. The code becomes part of the package's file
    // name, so a separator in it would lead out of the program directory.
    QTest::addColumn<QString>("code");
    // Ends in a valid code, so a check that looks at the end alone would let it through.
    QTest::newRow("a folder before the code") << QStringLiteral("missing/11000000");
    QTest::newRow("climbing out") << QStringLiteral("../..");
    QTest::newRow("seven digits") << QStringLiteral("1100000");
    QTest::newRow("nine digits") << QStringLiteral("110000000");
    // Eight characters that all count as digits in Unicode, seven of them full-width; length and a
    // general digit test are not enough to reject it.
    QTest::newRow("full-width digits") << QStringLiteral("１１０００００0");
    QTest::newRow("a letter") << QStringLiteral("1100000a");
}

void TestSendToBureau::invalidRegionCodeWritesNothing()
{
    QFETCH(QString, code);
    const QStringList ids = insertPending(2);
    SystemInfo().SetZoneCode(code);
    run();
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("地区代码无效，请在参数设置中重新选择地区！")});
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(env->ui.boxes().first().flags, mb::IconWarning);
    // The code is checked before the progress window appears, so a refusal leaves no window, no
    // file and no request.
    QCOMPARE(record.created, 0);
    QCOMPARE(QDir(env->dir()).entryList({QStringLiteral("*.dat"), QStringLiteral("data.xml")}), QStringList());
    QCOMPARE(LicenseStatus(ids.at(0)), 0);
    QCOMPARE(server->requests().size(), 0);
    QVERIFY(main->action(QStringLiteral("actSendToNelvor"))->isEnabled());
}

void TestSendToBureau::markingFailureLeavesRecordsPending()
{
    const QStringList ids = insertPending(2);
    QSqlQuery query(Dm().adoConn());
    // Lets the first record be marked and refuses the second, whose name ends in 1 because
    // insertPending counts from 0. The trigger watches STATUS alone, so the run reads and sends
    // both records undisturbed.
    QVERIFY(
        query.exec(QStringLiteral("CREATE TRIGGER refuse_second BEFORE UPDATE OF STATUS ON S_license "
                                  "WHEN OLD.CORP_NAME = '待报企业1' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    env->ui.answer(mb::IdYes);
    run();
    // The question about sending, then the error in place of the success message, although the
    // server accepted the package.
    QCOMPARE(env->ui.boxes().size(), 2);
    QCOMPARE(env->ui.boxes().at(1).flags, mb::IconError);
    QVERIFY(env->ui.boxes().at(1).text.startsWith(QStringLiteral("标记上传状态失败：")));
    QVERIFY(env->ui.boxes().at(1).text.contains(QStringLiteral("disk is full")));
    QVERIFY(!env->ui.texts().contains(QStringLiteral("上传成功！")));
    // One transaction: the first record, marked before the failure, is pending again.
    QCOMPARE(LicenseStatus(ids.at(0)), 0);
    QCOMPARE(LicenseStatus(ids.at(1)), 0);
}

void TestSendToBureau::sendAgainAfterAnEdit()
{
    const QStringList ids = insertPending(2);
    env->ui.answer(mb::IdYes);
    run();
    QCOMPARE(LicenseStatus(ids.at(0)), 1);
    QSqlQuery query(Dm().adoConn());
    // Puts one of the two uploaded records back to pending, as an edit would; the other stays
    // marked and must not be sent again.
    query.prepare(QStringLiteral("update S_license set STATUS=0, LAST_UPDATE_TIME='2025-01-01 00:00:00' where ID=?"));
    query.addBindValue(ids.at(0));
    QVERIFY(query.exec());
    main->ReloadList();

    // Clears the first run's boxes so that the texts below belong to the second.
    env->ui.clear();
    env->ui.answer(mb::IdYes);
    run();
    QCOMPARE(env->ui.texts().last(), QStringLiteral("上传成功！"));
    const QString document = server->lastPost().document;
    QVERIFY(document.contains(ids.at(0)));
    QVERIFY(!document.contains(ids.at(1)));
    // The second run adds a package and leaves the first one in place.
    QCOMPARE(packages(env->dir()).size(), 2);
    QCOMPARE(LicenseStatus(ids.at(0)), 1);
}

void TestSendToBureau::officeRegisterIsAccepted()
{
    // Large enough to show whether writing, sending, marking and listing still work at the size of
    // a whole office's register.
    constexpr int kRecords = 20000;
    QSqlDatabase &db = Dm().adoConn();
    // Outside a transaction each insert would be committed on its own, which is slow for so many
    // rows.
    QVERIFY(db.transaction());
    // The licence number is padded to five digits, so i = 7 gives 00007. Scopes contain a line
    // break and storehouses two addresses joined by $$, so the document has more than plain
    // one-line values to carry.
    for (int i = 0; i < kRecords; ++i)
        InsertLicense(
            {{LicenseColumn::CORP_NAME, QStringLiteral("北京市第%1医疗器械经营有限公司").arg(i)},
             {LicenseColumn::LICENSE_NUM, QStringLiteral("京药管械经营许2006第%1号").arg(i, 5, 10, QLatin1Char('0'))},
             {LicenseColumn::REG_ADDRESS, QStringLiteral("北京市朝阳区建国路%1号院%2号楼").arg(i % 900).arg(i % 17)},
             {LicenseColumn::CORPORATION, QStringLiteral("张三")},
             {LicenseColumn::PRINCIPAL, QStringLiteral("李四")},
             {LicenseColumn::QUALITY_PRINCIPAL, QStringLiteral("王五")},
             {LicenseColumn::WORKING_SCOPE, QStringLiteral("二类：6815注射穿刺器械，6866医用高分子材料及制品\r\n"
                                                           "三类：6821医用电子仪器设备，6822医用光学器具")},
             {LicenseColumn::STOREHOUSE_ADDRESS,
              QStringLiteral("北京市通州区%1号库$$北京市大兴区%2号库").arg(i).arg(i + 1)},
             {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("北京市药品监督管理局")},
             {LicenseColumn::LICENSE_DATE, QStringLiteral("2006-03-01")},
             {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2006-03-01")},
             {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2011-02-28")}});
    QVERIFY(db.commit());
    main->ReloadList();
    // The bureau's own check of a package this size takes a while under a sanitizer.
    SetUploadTimeouts(120);
    env->ui.answer(mb::IdYes);
    run();

    QCOMPARE(env->ui.texts().last(), QStringLiteral("上传成功！"));
    // The whole register has to travel in one upload, not in portions.
    QCOMPARE(server->count("POST"), 1);
    const BureauServer::Request post = server->lastPost();
    QCOMPARE(post.problems, QStringList());
    QCOMPARE(post.document.count(QStringLiteral("<corp>")), kRecords);
    // The last record, i = 19999; a document cut short would lack it.
    QVERIFY(post.document.contains(QStringLiteral("<CORP_NAME>北京市第19999医疗器械经营有限公司</CORP_NAME>")));
    QFile package(env->path(packages(env->dir()).value(0)));
    QVERIFY(package.open(QIODevice::ReadOnly));
    // The server must have received byte for byte what lies on disk.
    QCOMPARE(post.package, package.readAll());
    QVERIFY(record.lines.contains(QStringLiteral("正在将数据上传到国家局，请稍候...")));
    QCOMPARE(record.lines.last(), QStringLiteral("上传完成"));
    // Marks are counted in the database first and then read row by row from the reloaded list,
    // since either could be right without the other.
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license where STATUS=1")),
             kRecords);
    QCOMPARE(main->listRowCount(), kRecords);
    for (int row = 0; row < main->listRowCount(); ++row)
        QCOMPARE(StatusName(main->listRow(row)), QStringLiteral("已上传"));
    const std::vector<UploadHistory::Run> runs = UploadHistory::Runs(Dm().store());
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].recordCount, kRecords);
    QCOMPARE(UploadHistory::SentRecords(Dm().store(), runs[0].runId).size(), std::size_t(kRecords));
}

void TestSendToBureau::memoLineIsOnScreenBeforeTheBox_data()
{
    // The two texts differ in purpose: box is what the message says, memoLine what the progress
    // window must already show at that moment.
    QTest::addColumn<QString>("serverAddress"); // "server" or an address where nothing answers
    QTest::addColumn<BureauServer::Answer>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("memoLine");
    using A = BureauServer::Answer;
    QTest::newRow("accepted") << "server" << A::Accept << "上传成功！"
                              << "上传完成";
    QTest::newRow("refused")
        << "server" << A::Failed
        << "上传失败，请稍后重试！\r\n国家局服务器拒收了上报包，其应答为：HTTP/1.1 200 OK; UploadStatus: FAILED"
        << "上传数据出错";
    QTest::newRow("unreachable") << "http://127.0.0.1:9/data/uploadServlet?action=upload" << A::Accept
                                 << "无法连接到服务器！"
                                 << "无法连接到服务器！";
}

void TestSendToBureau::memoLineIsOnScreenBeforeTheBox()
{
    QFETCH(QString, serverAddress);
    QFETCH(BureauServer::Answer, answer);
    QFETCH(QString, box);
    QFETCH(QString, memoLine);
    if (serverAddress != QLatin1String("server"))
        SystemInfo().SetIp(serverAddress);
    server->setPostAnswer(answer);
    insertPending(3);
    // The real progress window: what its memo shows as each box comes up.
    QMap<QString, QString> shownLast;
    env->ui.onBox([&](const ScriptedUi::Box &shown) {
        // The run's window is found as a child of the main window, and it must still exist while a
        // box is open.
        const auto *window = main->findChild<TfrmImportProgress *>();
        QVERIFY(window);
        shownLast[shown.text] = window->Memo1->toPlainText().split(QLatin1Char('\n')).last();
    });
    env->ui.answer(mb::IdYes);
    // newProgress is left alone here, so the run makes its real window.
    RunCommand([&] { SendToBureauRun(*main).execute(); });
    const QStringList texts = env->ui.texts();
    QCOMPARE(texts.size(), 2);
    // The first box is the question about sending; the line naming the finished package must be
    // visible before it.
    QVERIFY(shownLast.value(texts.first()).startsWith(QStringLiteral("整理数据完成，共有3条记录在文件")));
    QCOMPARE(texts.last(), box);
    QCOMPARE(shownLast.value(box), memoLine);
    // The window is gone once the run has returned, which is why the memo is read inside the
    // callback.
    QVERIFY(!main->findChild<TfrmImportProgress *>());
}

void TestSendToBureau::programDirectoryGbkCannotHoldIsRefused()
{
    const QStringList ids = insertPending(2);
    // The emoji lies outside what GBK can encode. The trailing slash is needed because file names
    // are appended directly to the program directory.
    const QString programDir = env->path(QStringLiteral("上报😀/"));
    QVERIFY(QDir().mkpath(programDir));
    // Changed after the database was opened, so the register stays in the first folder while the
    // package goes to this one.
    SystemInfo().setAppDir(programDir);
    env->ui.answer(mb::IdYes);
    run();
    const QStringList made = packages(programDir);
    QCOMPARE(made.size(), 1);
    QCOMPARE(env->ui.boxes().size(), 2);
    QCOMPARE(env->ui.boxes().at(1).flags, mb::IconWarning);
    // The warning has to name the package with its full path, so the operator knows which file
    // could not be sent.
    QVERIFY2(env->ui.boxes().at(1).text.contains(programDir + made.first()), qPrintable(env->ui.boxes().at(1).text));
    // Refused before any request goes out, so the connection check does not run either.
    QCOMPARE(server->requests().size(), 0);
    QCOMPARE(LicenseStatus(ids.at(0)), 0);
    QCOMPARE(LicenseStatus(ids.at(1)), 0);
}

void TestSendToBureau::abortButtonEndsAWaitingUpload()
{
    const QStringList ids = insertPending(3);
    server->setPostAnswer(BureauServer::Answer::Silence);
    SetUploadTimeouts(600); // only the button can end this wait
    // The operator presses "中止" on the real progress window while the bureau keeps silent.
    QTimer press;
    // The run blocks this function, so the button has to be pressed from a timer that fires while
    // the run processes events; it looks again every 100 ms.
    press.setInterval(100);
    connect(&press, &QTimer::timeout, this, [&] {
        auto *window = main->findChild<TfrmImportProgress *>();
        // Waits until the server has counted the POST. A click before that would test an abort
        // during preparation, not during the wait for an answer.
        if (window && server->count("POST") > 0) {
            // Stopped before the click, so that events handled during the click cannot trigger a
            // second one.
            press.stop();
            window->BitBtn1->click();
        }
    });
    press.start();
    QStringList memo;
    // Overwritten at each box, so the copy left at the end shows the memo as it was at the result
    // message.
    env->ui.onBox([&](const ScriptedUi::Box &) {
        if (const auto *window = main->findChild<TfrmImportProgress *>())
            memo = window->Memo1->toPlainText().split(QLatin1Char('\n'));
    });
    env->ui.answer(mb::IdYes);
    RunCommand([&] { SendToBureauRun(*main).execute(); });
    QVERIFY(env->ui.texts().last().startsWith(QStringLiteral("上传失败，请稍后重试！\r\n")));
    QCOMPARE(memo.last(), QStringLiteral("上传数据出错"));
    // The aborted upload must not be tried a second time.
    QCOMPARE(server->count("POST"), 1);
    QCOMPARE(LicenseStatus(ids.at(0)), 0);
    QCOMPARE(packages(env->dir()).size(), 1);
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it
// for the test slots to be found.
QTEST_MAIN(TestSendToBureau)
#include "tst_sendtobureau.moc"
