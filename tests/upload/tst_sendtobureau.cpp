#include "BureauServer.h"
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString kSendQuestionCaption = QStringLiteral("文件生成提示");
const QString kMarkQuestion = QStringLiteral("是否修改上传标记？");
const QString kMarkCaption = QStringLiteral("更新数据");

// The run's progress window: what it showed stays readable after the run destroyed it.
struct RunRecord {
    int created = 0;
    bool alive = false;
    QStringList lines;
    bool counterVisible = true;
    bool gaugeShownAtStart = true;
};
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

int status(const QString &id)
{
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("select STATUS from S_license where ID=?"));
    query.addBindValue(id);
    query.exec();
    return query.next() ? query.value(0).toInt() : -1;
}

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
    void marksExactlyWhatWasSent();
    void saveFailureShowsTheReason();
    void packingFailureStops();
    void markingFailureLeavesRecordsPending();
    void sendAgainAfterAnEdit();

private:
    void run();
    QStringList insertPending(int count);

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<BureauServer> server;
    std::unique_ptr<TfrmMain> main;
    RunRecord record;
    bool abortWhileSending = false;
};

void TestSendToBureau::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
    server = std::make_unique<BureauServer>();
    SystemInfo().SetIp(server->url());
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    main = std::make_unique<TfrmMain>();
    record = {};
    abortWhileSending = false;
    env->ui.clear();
}

void TestSendToBureau::cleanup()
{
    main.reset();
    server.reset();
    env.reset();
}

QStringList TestSendToBureau::insertPending(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                              {LicenseColumn::LICENSE_NUM, QStringLiteral("京%1").arg(i)},
                              {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-05-0%1 10:00:00").arg(i + 1)}});
    main->ReloadList();
    return ids;
}

void TestSendToBureau::run()
{
    SendToBureauRun send(*main);
    send.newProgress = [this]() -> std::unique_ptr<Progress> {
        ++record.created;
        auto progress = std::make_unique<RunProgress>(record);
        if (abortWhileSending) {
            // The operator presses "中止" once the package is on its way.
            RecordingProgress *p = progress.get();
            p->onEvents = [p](int) {
                if (p->lines.contains(QStringLiteral("开始上传")))
                    p->abortRequested = true;
            };
        }
        return progress;
    };
    send.timeouts = {1000, 1000};
    RunCommand([&] { send.execute(); });
    QVERIFY(!record.alive);
}

void TestSendToBureau::regionMustBeSetFirst()
{
    insertPending(1);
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
    env->ui.answer(mb::IdNo);
    env->ui.answer(mb::IdNo);
    run();
    QCOMPARE(record.created, 1);
    QCOMPARE(packages(env->dir()).size(), 1);
}

void TestSendToBureau::nothingPendingSaysSo()
{
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("已报")}, {LicenseColumn::STATUS, 1}});
    const QString other = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("状态2")}, {LicenseColumn::STATUS, 2}});
    main->ReloadList();
    run();
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("没有需要上传的记录！")});
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("提示"));
    QCOMPARE(record.created, 0);
    QCOMPARE(QDir(env->dir()).entryList({QStringLiteral("*.dat"), QStringLiteral("data.xml")}), QStringList());
    QCOMPARE(status(other), 2);
    QCOMPARE(server->requests().size(), 0);
}

void TestSendToBureau::answers_data()
{
    QTest::addColumn<bool>("sendNow");
    QTest::addColumn<bool>("markWithoutSending");
    QTest::addColumn<QString>("serverAddress"); // "server", "aborted" (the server, abort pressed), or an address where nothing answers
    QTest::addColumn<BureauServer::Answer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("marked");
    using A = BureauServer::Answer;
    QTest::newRow("send, accepted") << true << false << "server" << A::Accept << "上传成功！" << true;
    QTest::newRow("send, refused") << true << false << "server" << A::Failed << "上传失败，请稍后重试！" << false;
    QTest::newRow("send, check answered 405") << true << false << "server" << A::NotAllowed << "无法连接到服务器！" << false;
    QTest::newRow("send, unreachable") << true << false << "http://127.0.0.1:9/data/uploadServlet?action=upload"
                                       << A::Accept << "无法连接到服务器！" << false;
    QTest::newRow("send, aborted while sending") << true << false << "aborted" << A::Accept << "上传失败，请稍后重试！" << false;
    QTest::newRow("keep, do not mark") << false << false << "server" << A::Accept << QString() << false;
    QTest::newRow("keep, mark") << false << true << "server" << A::Accept << QString() << true;
}

void TestSendToBureau::answers()
{
    QFETCH(bool, sendNow);
    QFETCH(bool, markWithoutSending);
    QFETCH(QString, serverAddress);
    QFETCH(BureauServer::Answer, answer);
    QFETCH(QString, message);
    QFETCH(bool, marked);
    if (serverAddress == QLatin1String("aborted"))
        abortWhileSending = true;
    else if (serverAddress != QLatin1String("server"))
        SystemInfo().SetIp(serverAddress);
    server->setPostAnswer(answer);
    if (answer == BureauServer::Answer::NotAllowed)
        server->setHeadAnswer(answer);
    const QStringList ids = insertPending(3);
    env->ui.answer(sendNow ? mb::IdYes : mb::IdNo);
    if (!sendNow)
        env->ui.answer(markWithoutSending ? mb::IdYes : mb::IdNo);
    run();

    // One package, named after the region and the moment, shown in the memo and the question.
    const QStringList made = packages(env->dir());
    QCOMPARE(made.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^11000000_\\d{14}\\.dat$")).match(made.first()).hasMatch());
    const QString package = env->path(made.first());
    QVERIFY(!QFile::exists(env->path(QStringLiteral("data.xml"))));
    QCOMPARE(record.created, 1);
    QVERIFY(!record.counterVisible);
    QCOMPARE(record.lines.mid(0, 2), (QStringList{QStringLiteral("正在整理数据，请稍候..."),
                                                  QStringLiteral("整理数据完成，共有3条记录在文件%1中。").arg(package)}));

    const QList<ScriptedUi::Box> boxes = env->ui.boxes();
    QCOMPARE(boxes.first().text, QStringLiteral("已生成上报文件%1，是否立即上报？").arg(package));
    QCOMPARE(boxes.first().caption, kSendQuestionCaption);
    QCOMPARE(boxes.first().flags, mb::YesNo);
    if (sendNow) {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).text, message);
        QCOMPARE(boxes.at(1).flags, marked ? mb::IconInformation : mb::IconWarning);
        QCOMPARE(boxes.at(1).caption, marked ? QStringLiteral("提示") : QStringLiteral("失败"));
    } else {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).text, kMarkQuestion);
        QCOMPARE(boxes.at(1).caption, kMarkCaption);
        QCOMPARE(boxes.at(1).flags, mb::YesNo);
        QCOMPARE(server->requests().size(), 0);
    }
    for (const QString &id : ids)
        QCOMPARE(status(id), marked ? 1 : 0);
    // The reloaded list shows the marks; the command is enabled again.
    for (int row = 0; row < main->listRowCount(); ++row)
        QCOMPARE(StatusName(main->listRow(row)), marked ? QStringLiteral("已上传") : QStringLiteral("待上传"));
    QVERIFY(main->actSendToNelvor->isEnabled());
    QVERIFY(QFile::exists(package));
    if (abortWhileSending)
        QVERIFY(record.lines.contains(QStringLiteral("上传数据出错")));
}

void TestSendToBureau::marksExactlyWhatWasSent()
{
    const QStringList ids = insertPending(3);
    const QString elsewhere = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("状态2")}, {LicenseColumn::STATUS, 2}});
    QString latecomer;
    // While the question is open the operator edits one record and adds another.
    env->ui.onBox([&](const ScriptedUi::Box &box) {
        if (box.caption != kSendQuestionCaption)
            return;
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
    for (const QString &id : ids)
        QVERIFY(document.contains(QStringLiteral("<ID>B_") + id + QStringLiteral("</ID>")));
    QVERIFY(!document.contains(QStringLiteral("新来的企业")));
    QVERIFY(!document.contains(elsewhere));
    QCOMPARE(status(ids.at(0)), 1);
    QCOMPARE(status(ids.at(1)), 0); // changed after it was read: its new state was never sent
    QCOMPARE(status(ids.at(2)), 1);
    QCOMPARE(status(latecomer), 0);
    QCOMPARE(status(elsewhere), 2);
}

void TestSendToBureau::saveFailureShowsTheReason()
{
    const QStringList ids = insertPending(2);
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("data.xml/blocked"))));
    run();
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().flags, mb::IconError);
    QVERIFY(env->ui.boxes().first().text.contains(env->path(QStringLiteral("data.xml"))));
    QCOMPARE(packages(env->dir()), QStringList());
    QCOMPARE(status(ids.at(0)), 0);
    QVERIFY(main->actSendToNelvor->isEnabled());
}

void TestSendToBureau::packingFailureStops()
{
    const QStringList ids = insertPending(2);
    // A region code that points the package into a folder that does not exist.
    SystemInfo().SetZoneCode(QStringLiteral("missing/11000000"));
    run();
    QCOMPARE(env->ui.boxes().size(), 1); // no question
    QCOMPARE(env->ui.boxes().first().flags, mb::IconError);
    QVERIFY2(env->ui.boxes().first().text.startsWith(QStringLiteral("生成上报文件失败：")),
             qPrintable(env->ui.boxes().first().text));
    QVERIFY(QFile::exists(env->path(QStringLiteral("data.xml"))));
    QCOMPARE(status(ids.at(0)), 0);
    QCOMPARE(server->requests().size(), 0);
    QVERIFY(main->actSendToNelvor->isEnabled());
}

void TestSendToBureau::markingFailureLeavesRecordsPending()
{
    const QStringList ids = insertPending(2);
    QSqlQuery query(Dm().adoConn());
    QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse_second BEFORE UPDATE OF STATUS ON S_license "
                                      "WHEN OLD.CORP_NAME = '待报企业1' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    env->ui.answer(mb::IdYes);
    run();
    QCOMPARE(env->ui.boxes().size(), 2);
    QCOMPARE(env->ui.boxes().at(1).flags, mb::IconError);
    QVERIFY(env->ui.boxes().at(1).text.contains(QStringLiteral("disk is full")));
    QVERIFY(!env->ui.texts().contains(QStringLiteral("上传成功！")));
    // One transaction: the first record, marked before the failure, is pending again.
    QCOMPARE(status(ids.at(0)), 0);
    QCOMPARE(status(ids.at(1)), 0);
}

void TestSendToBureau::sendAgainAfterAnEdit()
{
    const QStringList ids = insertPending(2);
    env->ui.answer(mb::IdYes);
    run();
    QCOMPARE(status(ids.at(0)), 1);
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("update S_license set STATUS=0, LAST_UPDATE_TIME='2025-01-01 00:00:00' where ID=?"));
    query.addBindValue(ids.at(0));
    QVERIFY(query.exec());
    main->ReloadList();

    env->ui.clear();
    env->ui.answer(mb::IdYes);
    run();
    QCOMPARE(env->ui.texts().last(), QStringLiteral("上传成功！"));
    const QString document = server->lastPost().document;
    QVERIFY(document.contains(ids.at(0)));
    QVERIFY(!document.contains(ids.at(1)));
    QCOMPARE(packages(env->dir()).size(), 2);
    QCOMPARE(status(ids.at(0)), 1);
}

QTEST_MAIN(TestSendToBureau)
#include "tst_sendtobureau.moc"
