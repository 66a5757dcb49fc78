#include "BureauServer.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Errors.h"
#include "core/SystemInfo.h"
#include "upload/UploadDocument.h"
#include "upload/UploadPackage.h"
#include "upload/UploadProtocol.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

using Answer = BureauServer::Answer;
using Failure = UploadProtocol::Failure;
Q_DECLARE_METATYPE(BureauServer::Answer)
Q_DECLARE_METATYPE(UploadProtocol::Failure)
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Short waits keep the silent-server cases quick; the program waits up to 30 s.
constexpr NetworkTimeouts kTestTimeouts{1000, 1000};

LicenseRow record(int i)
{
    LicenseRow row;
    row.value(LicenseColumn::ID) = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
    row.value(LicenseColumn::CORP_NAME) = QStringLiteral("北京第%1医疗器械有限公司").arg(i);
    row.value(LicenseColumn::WORKING_SCOPE) = QStringLiteral("二类：6815注射穿刺器械\r\n三类：6821医用电子仪器设备");
    row.value(LicenseColumn::IS_LOGOUT) = QStringLiteral("0");
    return row;
}

} // namespace

class TestUploadProtocol : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void verifyCodeForKnownSizes_data();
    void verifyCodeForKnownSizes();
    void verifyCodeFollowsThePackageSize();
    void verifyAddendSetting();
    void unreadablePackageIsAnError();
    void acceptanceTest_data();
    void acceptanceTest();
    void checkNetwork_data();
    void checkNetwork();
    void upload_data();
    void upload();
    void uploadRequestAsTheBureauWantsIt();
    void abortWhileSending();
    void abortEndsAWaitingRequestAtOnce();
    void abortPressedEarlierCutsLaterRequests();

private:
    QString makePackage(int records);
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<BureauServer> server;
};

void TestUploadProtocol::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
    server = std::make_unique<BureauServer>();
    SystemInfo().SetIp(server->url());
}

void TestUploadProtocol::cleanup()
{
    server.reset();
    env.reset();
}

QString TestUploadProtocol::makePackage(int records)
{
    std::vector<LicenseRow> rows;
    for (int i = 0; i < records; ++i)
        rows.push_back(record(i));
    const QString dataXml = env->path(QStringLiteral("data.xml"));
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), rows);
    const QString package = ZipUploadPackage(dataXml);
    if (package.isEmpty())
        qFatal("packing failed");
    return package;
}

void TestUploadProtocol::verifyCodeForKnownSizes_data()
{
    QTest::addColumn<qint32>("size");
    QTest::addColumn<qint32>("addend");
    QTest::addColumn<QString>("code");
    QTest::newRow("empty") << 0 << 500000 << QStringLiteral("c9077732a294f90a75acea3ce5f2a4e8");
    QTest::newRow("one byte") << 1 << 500000 << QStringLiteral("cf874aad79e14b401a4c86954a596fa5");
    QTest::newRow("two bytes") << 2 << 500000 << QStringLiteral("e8647dce263d505d7b0d605a5d6c2d1b");
    QTest::newRow("sum zero") << 100 << -100 << QStringLiteral("cfcd208495d565ef66e7dff9f98764da");
    QTest::newRow("overflow at the top") << 2147483647 << 500000 << QStringLiteral("a63fe842b04a5c310ab4d2b5d2ea2320");
    QTest::newRow("overflow just past") << 2147483000 << 1000 << QStringLiteral("de868f2602e5a01e1c53b4df3ae2e590");
    QTest::newRow("negative sum") << -5 << 3 << QStringLiteral("5d7b9adcbe1c629ec722529dd12e5129");
}

void TestUploadProtocol::verifyCodeForKnownSizes()
{
    QFETCH(qint32, size);
    QFETCH(qint32, addend);
    QFETCH(QString, code);
    QCOMPARE(UploadProtocol::VerifyCodeFor(size, addend), code);
}

void TestUploadProtocol::verifyCodeFollowsThePackageSize()
{
    const auto write = [this](const QString &name, qsizetype size) {
        QFile file(env->path(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, char(QRandomGenerator::global()->generate())));
        return file.fileName();
    };
    const QString a = write(QStringLiteral("a.dat"), 1000);
    const QString b = write(QStringLiteral("b.dat"), 1000);
    const QString c = write(QStringLiteral("c.dat"), 1001);
    QCOMPARE(UploadProtocol::GetPackageSize(a), 1000);
    QCOMPARE(UploadProtocol::MakeVerifyCode(a), UploadProtocol::MakeVerifyCode(b));
    QVERIFY(UploadProtocol::MakeVerifyCode(a) != UploadProtocol::MakeVerifyCode(c));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(UploadProtocol::MakeVerifyCode(c)).hasMatch());
}

void TestUploadProtocol::verifyAddendSetting()
{
    const qint32 builtIn = UploadProtocol::VerifyAddend();
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("12345"));
    QCOMPARE(UploadProtocol::VerifyAddend(), 12345);
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("-7"));
    QCOMPARE(UploadProtocol::VerifyAddend(), -7);
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("not a number"));
    QCOMPARE(UploadProtocol::VerifyAddend(), builtIn);
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QString());
    QCOMPARE(UploadProtocol::VerifyAddend(), builtIn);

    // The server that shares the addend accepts the package; one that does not, refuses it.
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("12345"));
    const QString package = makePackage(2);
    server->setVerifyAddend(12345);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(protocol.UploadPackage(package));
    QCOMPARE(server->lastPost().problems, QStringList());
    server->setVerifyAddend(12346);
    QVERIFY(protocol.UploadPackage(package));
    QCOMPARE(server->lastPost().problems, QStringList{QStringLiteral("wrong verification code")});
}

void TestUploadProtocol::unreadablePackageIsAnError()
{
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY_THROWS_EXCEPTION(MervantaError, UploadProtocol::GetPackageSize(env->path(QStringLiteral("none.dat"))));
    QVERIFY_THROWS_EXCEPTION(MervantaError, protocol.UploadPackage(env->path(QStringLiteral("none.dat"))));
    QCOMPARE(server->requests().size(), 0);
}

void TestUploadProtocol::acceptanceTest_data()
{
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the line") << Headers{{"Server", "x"}, {"UploadStatus", "OK"}} << true;
    QTest::newRow("inside another value") << Headers{{"X-Note", "UploadStatus: OK"}} << true;
    QTest::newRow("repeated lines joined by Qt") << Headers{{"UploadStatus", "FAILED, OK"}} << true;
    QTest::newRow("FAILED") << Headers{{"UploadStatus", "FAILED"}} << false;
    QTest::newRow("letter case differs") << Headers{{"uploadstatus", "OK"}} << false;
    QTest::newRow("value case differs") << Headers{{"UploadStatus", "ok"}} << false;
    QTest::newRow("none") << Headers{} << false;
}

void TestUploadProtocol::acceptanceTest()
{
    QFETCH(Headers, headers);
    QFETCH(bool, accepted);
    QCOMPARE(UploadProtocol::IsAccepted(headers), accepted);
}

void TestUploadProtocol::checkNetwork_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Failure>("failure");
    const QString checking = QStringLiteral("检查网络，请稍候...");
    const QStringList failed{checking, QStringLiteral("无法连接到服务器！")};
    QTest::newRow("200 OK") << Answer::Accept << true << QStringList{checking, QStringLiteral("网络正常")} << Failure::None;
    QTest::newRow("204 No Content") << Answer::NoContent << false << QStringList{checking} << Failure::Refused;
    QTest::newRow("405") << Answer::NotAllowed << false << failed << Failure::HttpStatus;
    QTest::newRow("500") << Answer::ServerError << false << failed << Failure::HttpStatus;
    QTest::newRow("redirect") << Answer::Redirect << true << QStringList{checking, QStringLiteral("网络正常")} << Failure::None;
    QTest::newRow("redirect loop") << Answer::RedirectLoop << false << failed << Failure::Network;
    QTest::newRow("silence") << Answer::Silence << false << failed << Failure::TimedOut;
    QTest::newRow("cut") << Answer::Cut << false << failed << Failure::Network;
    QTest::newRow("huge headers") << Answer::HugeHeaders << true << QStringList{checking, QStringLiteral("网络正常")} << Failure::None;
}

void TestUploadProtocol::checkNetwork()
{
    QFETCH(Answer, answer);
    QFETCH(bool, passed);
    QFETCH(QStringList, lines);
    QFETCH(Failure, failure);
    server->setHeadAnswer(answer);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QCOMPARE(protocol.CheckNetwork(), passed);
    QCOMPARE(progress.title, QStringLiteral("检查网络，请稍候..."));
    QCOMPARE(progress.lines, lines);
    QCOMPARE(protocol.lastFailure(), failure);
    QVERIFY(server->count("HEAD") >= 1);
    QCOMPARE(server->requests().first().header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    QCOMPARE(server->requests().first().header("Accept"), QByteArray("application/x-zip-compressed, */*"));
}

void TestUploadProtocol::upload_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("accepted") << Answer::Accept << true << Failure::None;
    QTest::newRow("accepted among repeated lines") << Answer::AcceptRepeated << true << Failure::None;
    QTest::newRow("no UploadStatus") << Answer::Refuse << false << Failure::Refused;
    QTest::newRow("UploadStatus: FAILED") << Answer::Failed << false << Failure::Refused;
    QTest::newRow("500 with UploadStatus: OK") << Answer::ServerError << false << Failure::HttpStatus;
    QTest::newRow("405") << Answer::NotAllowed << false << Failure::HttpStatus;
    QTest::newRow("redirect") << Answer::Redirect << true << Failure::None;
    QTest::newRow("redirect loop") << Answer::RedirectLoop << false << Failure::Network;
    QTest::newRow("silence") << Answer::Silence << false << Failure::TimedOut;
    QTest::newRow("cut") << Answer::Cut << false << Failure::Network;
    QTest::newRow("trickle") << Answer::Trickle << true << Failure::None;
    QTest::newRow("trickle beyond the time-out") << Answer::TrickleLong << false << Failure::TimedOut;
    QTest::newRow("huge headers") << Answer::HugeHeaders << true << Failure::None;
}

void TestUploadProtocol::upload()
{
    QFETCH(Answer, answer);
    QFETCH(bool, accepted);
    QFETCH(Failure, failure);
    const QString package = makePackage(answer == Answer::Cut ? 3000 : 3);
    server->setPostAnswer(answer);
    RecordingProgress progress;
    progress.gaugeVisible = false;
    UploadProtocol protocol(progress, kTestTimeouts);
    QCOMPARE(protocol.UploadPackage(package), accepted);
    QCOMPARE(protocol.lastFailure(), failure);
    QCOMPARE(progress.title, QStringLiteral("正在上传，请稍候..."));
    QVERIFY(progress.gaugeVisible);
    QCOMPARE(progress.lines.last(), accepted ? QStringLiteral("上传完成") : QStringLiteral("上传数据出错"));
    QCOMPARE(progress.lines.count(QStringLiteral("上传数据出错")) + progress.lines.count(QStringLiteral("上传完成")), 1);
    if (answer != Answer::Cut)
        QCOMPARE(server->lastPost().problems, QStringList());
    QVERIFY(QFile::exists(package));
}

void TestUploadProtocol::uploadRequestAsTheBureauWantsIt()
{
    const QString package = makePackage(3);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(protocol.CheckNetwork());
    QVERIFY(protocol.UploadPackage(package));
    const BureauServer::Request post = server->lastPost();
    QCOMPARE(post.problems, QStringList());
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(QString::fromLocal8Bit(post.parts.at(0).body), package);
    QCOMPARE(QString::fromLocal8Bit(post.parts.at(3).filename), package);
    QFile file(package);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(post.package, file.readAll());
    QVERIFY(post.document.contains(QStringLiteral("<CORP_NAME>北京第2医疗器械有限公司</CORP_NAME>")));
    // The cookie the server set on the check comes back with the upload.
    QVERIFY2(post.header("Cookie").startsWith("BUREAUSESSION="), post.header("Cookie").constData());
    // Gauge and memo as the transfer went.
    QCOMPARE(progress.lines, (QStringList{QStringLiteral("检查网络，请稍候..."), QStringLiteral("网络正常"),
                                          QStringLiteral("开始上传"), QStringLiteral("正在将数据上传到国家局，请稍候..."),
                                          QStringLiteral("上传完成")}));
    QVERIFY(progress.max > 0);
}

void TestUploadProtocol::abortWhileSending()
{
    const QString package = makePackage(3000);
    server->setPostAnswer(Answer::Silence);
    RecordingProgress progress;
    progress.abortAfterPasses = 1; // the first progress notification of the transfer
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(!protocol.UploadPackage(package));
    QCOMPARE(protocol.lastFailure(), Failure::Aborted);
    QCOMPARE(progress.lines.last(), QStringLiteral("上传数据出错"));
    QVERIFY(QFile::exists(package));
}

void TestUploadProtocol::abortEndsAWaitingRequestAtOnce()
{
    // Far longer waits than the test runs: only the abort can end these requests.
    const NetworkTimeouts patient{600000, 600000};
    server->setHeadAnswer(Answer::Silence);
    server->setPostAnswer(Answer::Silence);
    const QString package = makePackage(3);
    for (const bool check : {true, false}) {
        RecordingProgress progress;
        UploadProtocol protocol(progress, patient);
        QTimer::singleShot(200, this, [&progress] { progress.abortRequested = true; });
        QVERIFY(!(check ? protocol.CheckNetwork() : protocol.UploadPackage(package)));
        QCOMPARE(protocol.lastFailure(), Failure::Aborted);
    }
}

void TestUploadProtocol::abortPressedEarlierCutsLaterRequests()
{
    RecordingProgress progress;
    progress.abortRequested = true;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(!protocol.CheckNetwork());
    QCOMPARE(protocol.lastFailure(), Failure::Aborted);
    QCOMPARE(progress.lines.last(), QStringLiteral("无法连接到服务器！"));
    QVERIFY(!protocol.UploadPackage(makePackage(1)));
    QCOMPARE(protocol.lastFailure(), Failure::Aborted);
}

QTEST_MAIN(TestUploadProtocol)
#include "tst_uploadprotocol.moc"
