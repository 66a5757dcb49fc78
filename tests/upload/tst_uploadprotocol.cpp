/*
 * Tests the upload conversation against a local BureauServer: the HEAD check, the POST of a
 * package and the verdict drawn from the answer. A test usually chooses the server's answer,
 * builds a package with makePackage, runs an UploadProtocol with a RecordingProgress, and then
 * compares the result, lastFailure(), the lines shown to the user and the requests the server
 * recorded. Failures of the conversation come back as false with a Failure, while local faults
 * such as an unreadable package are thrown as MervantaError before anything is sent. Settings go
 * through SystemInfo(), so they must be in place before the call that reads them.
 */
#include "BureauServer.h"
#include "RecordingProgress.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "core/Errors.h"
#include "core/SystemInfo.h"
#include "upload/UploadDocument.h"
#include "upload/UploadPackage.h"
#include "upload/UploadProtocol.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>
#include <QtTest>

using Answer = BureauServer::Answer;
using Failure = UploadProtocol::Failure;
// Both types are used as columns of test data, and QFETCH needs them known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(BureauServer::Answer)
Q_DECLARE_METATYPE(UploadProtocol::Failure)

namespace {

// Short waits keep the silent-server cases quick; the program waits 30, 30 and 300 s.
constexpr NetworkTimeouts kTestTimeouts{1000, 1000, 2000};

// The resident memory of this process, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident size in pages, counted here as 4096 bytes each:
    // 2500 pages make 10240000 bytes. A missing field counts as 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

// Builds a record that depends on i alone, so a test can foretell its text: record(255) has an ID
// of 30 zeros and FF. The Chinese text exercises the GBK encoding, and the line break inside
// WORKING_SCOPE is one that an XML parser would reduce to a bare newline if it were written raw.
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

// Each row gets its own environment and its own server. Cookies are the exception: they outlive a
// protocol object, as cookiesLastTheProgramsRun shows.
class TestUploadProtocol : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void verifyCodeForKnownSizes_data();
    void verifyCodeForKnownSizes();
    void verifyCodeFollowsThePackageSize();
    void verifyAddendSetting();
    void timeoutSettings_data();
    void timeoutSettings();
    void unreadablePackageIsAnError();
    void acceptanceTest_data();
    void acceptanceTest();
    void statusLine_data();
    void statusLine();
    void everyByteKeepsTheAnswerAlive_data();
    void everyByteKeepsTheAnswerAlive();
    void cookiesLastTheProgramsRun();
    void bureauCertificateAuthority_data();
    void bureauCertificateAuthority();
    void checkNetwork_data();
    void checkNetwork();
    void upload_data();
    void upload();
    void uploadRequestAsTheBureauWantsIt();
    void redirectAfterThePost_data();
    void redirectAfterThePost();
    void cutPostArrivesOnce_data();
    void cutPostArrivesOnce();
    void endlessAnswerKeepsMemoryFlat();
    void programDirectoryGoesOutInGbk();
    void pathGbkCannotHoldIsRefused();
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
    // Points the program at the local server. The address is known only once the server has been
    // constructed, hence the order.
    SystemInfo().SetIp(server->url());
}

void TestUploadProtocol::cleanup()
{
    // Taken down in the reverse order of init, the server first and the environment after it.
    server.reset();
    env.reset();
}

// Writes the given number of records as data.xml and packs them. The package lands in the program
// directory in force at this moment, so a test that changes that directory must do so before
// calling this.
QString TestUploadProtocol::makePackage(int records)
{
    std::vector<LicenseRow> rows;
    for (int i = 0; i < records; ++i)
        rows.push_back(record(i));
    const QString dataXml = env->path(QStringLiteral("data.xml"));
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), rows);
    const QString package = ZipUploadPackage(dataXml);
    // QVERIFY cannot be used in a function that returns a value, so a failed packing stops the
    // whole test program instead of sending later checks after an empty path.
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
    // The size and the addend cancel out, so the code is made from a sum of exactly 0.
    QTest::newRow("sum zero") << 100 << -100 << QStringLiteral("cfcd208495d565ef66e7dff9f98764da");
    // The sum, 2147983647, is beyond the largest qint32, 2147483647. The expected code pins down
    // what then happens, since both sides must agree on it.
    QTest::newRow("overflow at the top") << 2147483647 << 500000 << QStringLiteral("a63fe842b04a5c310ab4d2b5d2ea2320");
    // 2147483000 + 1000 is 2147484000, only 353 past the largest qint32.
    QTest::newRow("overflow just past") << 2147483000 << 1000 << QStringLiteral("de868f2602e5a01e1c53b4df3ae2e590");
    // -5 + 3 leaves -2, so the sign has to find its way into the code as well.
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
        // One random byte repeated, so a.dat and b.dat have the same length but most likely
        // different content. Equal codes then show that only the length counts.
        file.write(QByteArray(size, char(QRandomGenerator::global()->generate())));
        return file.fileName();
    };
    const QString a = write(QStringLiteral("a.dat"), 1000);
    const QString b = write(QStringLiteral("b.dat"), 1000);
    const QString c = write(QStringLiteral("c.dat"), 1001);
    QCOMPARE(UploadProtocol::GetPackageSize(a), 1000);
    QCOMPARE(UploadProtocol::MakeVerifyCode(a), UploadProtocol::MakeVerifyCode(b));
    // A single byte more must already change the code.
    QVERIFY(UploadProtocol::MakeVerifyCode(a) != UploadProtocol::MakeVerifyCode(c));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(UploadProtocol::MakeVerifyCode(c)).hasMatch());
}

void TestUploadProtocol::verifyAddendSetting()
{
    // The built-in value is read before the setting is touched, so that the fallbacks below can be
    // compared with it.
    const qint32 builtIn = UploadProtocol::VerifyAddend();
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("12345"));
    QCOMPARE(UploadProtocol::VerifyAddend(), 12345);
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("-7"));
    QCOMPARE(UploadProtocol::VerifyAddend(), -7);
    SystemInfo().SetConfig(QStringLiteral("VERIFY_ADDEND"), QStringLiteral("not a number"));
    // Text that is not a number, like an empty setting, falls back to the built-in addend instead
    // of counting as 0.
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
    // The server notes the mismatch in problems but still sends its accepting answer, so
    // UploadPackage returns true here and only the recorded request shows the wrong code.
    QVERIFY(protocol.UploadPackage(package));
    QCOMPARE(server->lastPost().problems, QStringList{QStringLiteral("wrong verification code")});
}

void TestUploadProtocol::timeoutSettings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("seconds"); // 0: the default
    QTest::newRow("missing") << QString() << 0;
    QTest::newRow("whole seconds") << QStringLiteral("45") << 45;
    QTest::newRow("spaces around") << QStringLiteral(" 600 ") << 600;
    QTest::newRow("not a number") << QStringLiteral("half a minute") << 0;
    QTest::newRow("fraction") << QStringLiteral("2.5") << 0;
    QTest::newRow("zero") << QStringLiteral("0") << 0;
    QTest::newRow("negative") << QStringLiteral("-5") << 0;
    // 3000000 seconds are 3000000000 milliseconds, more than an int holds, so the default must be
    // used instead of an overflowed value.
    QTest::newRow("beyond what milliseconds hold") << QStringLiteral("3000000") << 0;
}

// Sets one of the three time-outs at a time and checks all three, so a setting that reaches the
// wrong field is noticed. With "45" for the idle time-out the result must be 30000, 45000 and
// 300000 ms.
void TestUploadProtocol::timeoutSettings()
{
    QFETCH(QString, value);
    QFETCH(int, seconds);
    const QString names[] = {QStringLiteral("UPLOAD_CONNECT_TIMEOUT"), QStringLiteral("UPLOAD_IDLE_TIMEOUT"),
                             QStringLiteral("UPLOAD_ANSWER_TIMEOUT")};
    const int defaults[] = {30, 30, 300};
    for (int i = 0; i < 3; ++i) {
        // Clears what the previous pass set, or its value would still stand in a field now
        // expected to show the default.
        for (const QString &name : names)
            SystemInfo().SetConfig(name, QString());
        SystemInfo().SetConfig(names[i], value);
        const NetworkTimeouts timeouts = UploadTimeouts();
        const int read[] = {timeouts.connectMs, timeouts.idleMs, timeouts.answerMs};
        // The condition is (i == j && seconds): only the field under test can differ from its
        // default, and an expected 0 asks for the default there too.
        for (int j = 0; j < 3; ++j)
            QCOMPARE(read[j], 1000 * (i == j && seconds ? seconds : defaults[j]));
    }
}

// A package that cannot be read is thrown as an error rather than returned as false, and the
// server must not have heard of it.
void TestUploadProtocol::unreadablePackageIsAnError()
{
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY_THROWS_EXCEPTION(MervantaError, UploadProtocol::GetPackageSize(env->path(QStringLiteral("none.dat"))));
    QVERIFY_THROWS_EXCEPTION(MervantaError, protocol.UploadPackage(env->path(QStringLiteral("none.dat"))));
    QCOMPARE(server->requests().size(), 0);
}

// Acceptance hangs on the exact text "UploadStatus: OK" in the raw header lines. Case and the
// single space count, while the place does not: the text inside another header's value is enough.
void TestUploadProtocol::acceptanceTest_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the exact line") << QByteArray("Server: bureau\r\nUploadStatus: OK\r\n") << true;
    QTest::newRow("no space") << QByteArray("UploadStatus:OK\r\n") << false;
    QTest::newRow("two spaces") << QByteArray("UploadStatus:  OK\r\n") << false;
    QTest::newRow("name in lower case") << QByteArray("uploadstatus: OK\r\n") << false;
    QTest::newRow("value in lower case") << QByteArray("UploadStatus: ok\r\n") << false;
    // The value ends in OK, but the exact text does not occur, so this is a refusal. The next row
    // has it on a line of its own and is accepted, despite the FAILED before it.
    QTest::newRow("FAILED, OK on one line") << QByteArray("UploadStatus: FAILED, OK\r\n") << false;
    QTest::newRow("a FAILED line and an OK line") << QByteArray("UploadStatus: FAILED\r\nUploadStatus: OK\r\n") << true;
    QTest::newRow("inside another header's value") << QByteArray("X-Note: UploadStatus: OK\r\n") << true;
    QTest::newRow("FAILED") << QByteArray("UploadStatus: FAILED\r\n") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TestUploadProtocol::acceptanceTest()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, accepted);
    QCOMPARE(UploadProtocol::IsAccepted(lines), accepted);
    // The same lines as a server sends them, read as the program reads an answer.
    server->setPostAnswer(Answer::Lines);
    server->setAnswerLines(lines);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QCOMPARE(protocol.UploadPackage(makePackage(2)), accepted);
    // A complete answer without the acceptance text is Refused, which keeps the server's "no"
    // apart from a broken connection.
    QCOMPARE(protocol.lastFailure(), accepted ? Failure::None : Failure::Refused);
    QCOMPARE(server->count("POST"), 1);
}

void TestUploadProtocol::statusLine_data()
{
    QTest::addColumn<bool>("check"); // the HEAD check, or else the upload
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<Failure>("failure");
    const QByteArray ok = "UploadStatus: OK\r\n";
    // The helpers name the row and fill the first column, so the rows below begin with the status
    // line. The return type is spelled out because a plain auto would try to copy the QTestData
    // instead of referring to it.
    const auto upload = [](const char *name) -> QTestData & { return QTest::addRow("upload: %s", name) << false; };
    const auto check = [](const char *name) -> QTestData & { return QTest::addRow("check: %s", name) << true; };
    // Well formed, each code class with and without the acceptance header.
    upload("200 OK") << QByteArray("HTTP/1.1 200 OK") << ok << true << Failure::None;
    upload("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK") << ok << true << Failure::None;
    upload("empty reason phrase") << QByteArray("HTTP/1.1 200 ") << ok << true << Failure::None;
    upload("201 with a long reason") << QByteArray("HTTP/1.1 201 Created\tand stored") << ok << true << Failure::None;
    upload("299") << QByteArray("HTTP/1.1 299 x") << ok << true << Failure::None;
    upload("200 without the header") << QByteArray("HTTP/1.1 200 OK") << QByteArray() << false << Failure::Refused;
    // The status code outranks the header: outside the 2xx range an "UploadStatus: OK" does not
    // help.
    upload("500 with the header") << QByteArray("HTTP/1.1 500 Oops") << ok << false << Failure::HttpStatus;
    upload("403 with the header") << QByteArray("HTTP/1.1 403 Forbidden") << ok << false << Failure::HttpStatus;
    // The interim answer ends with its own blank line. The headers added by the test therefore
    // belong to the 200, which is the answer that counts.
    upload("100 Continue, then 200") << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK") << ok << true
                                     << Failure::None;
    // Ill formed: the library reads a 200 into each of these.
    upload("mangled version") << QByteArray("HTTP/r.1 OK") << ok << false << Failure::Malformed;
    upload("no space after the code") << QByteArray("HTTP/1.1 200cOK") << ok << false << Failure::Malformed;
    upload("no reason phrase nor its space") << QByteArray("HTTP/1.1 200") << ok << false << Failure::Malformed;
    upload("two spaces before the code") << QByteArray("HTTP/1.1  200 OK") << ok << false << Failure::Malformed;
    upload("HTTP/2") << QByteArray("HTTP/2 200 OK") << ok << false << Failure::Malformed;
    upload("control character in the reason") << QByteArray("HTTP/1.1 200 O\x01K") << ok << false << Failure::Malformed;
    // Ill formed, and refused by the library itself.
    upload("four digits") << QByteArray("HTTP/1.1 2000 OK") << ok << false << Failure::Network;
    // The length is given because the text contains NULs; without it the array would end at the
    // first one, right after 204.
    upload("NUL in the reason") << QByteArray("HTTP/1.1 204\0\rT\0THP/1.1 200 OK", 28) << ok << false
                                << Failure::Network;
    // The broken line is the interim one. The well-formed 200 behind it must not rescue the
    // answer, and the failure expected is Malformed rather than Network.
    upload("mangled interim answer") << QByteArray("HTTP/1.1 100cContinue\r\n\r\nHTTP/1.1 200 OK") << ok << false
                                     << Failure::Malformed;
    // The check's "200 OK" must be in a status line the program reads as one.
    check("200 OK") << QByteArray("HTTP/1.1 200 OK") << QByteArray() << true << Failure::None;
    // The text "200 OK" does occur here, so merely searching for it would pass. The malformed
    // version has to be noticed first.
    check("mangled version") << QByteArray("HTTP/r.1 200 OK") << QByteArray() << false << Failure::Malformed;
    check("no space after the code") << QByteArray("HTTP/1.1 200c200 OK") << QByteArray() << false
                                     << Failure::Malformed;
}

void TestUploadProtocol::statusLine()
{
    QFETCH(bool, check);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, headers);
    QFETCH(bool, passed);
    QFETCH(Failure, failure);
    // An empty body and a closed connection complete the answer at once, so the outcome depends on
    // the status line and headers under test and not on a time-out.
    const QByteArray answer = statusLine + "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
    server->setRawAnswer({answer});
    (check ? server->setHeadAnswer(Answer::Raw) : server->setPostAnswer(Answer::Raw));
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    // The package is built only in the upload rows, as the conditional evaluates just one of its
    // branches.
    QCOMPARE(check ? protocol.CheckNetwork() : protocol.UploadPackage(makePackage(2)), passed);
    QCOMPARE(protocol.lastFailure(), failure);
    if (!check)
        QCOMPARE(progress.lines.last(), passed ? QStringLiteral("上传完成") : QStringLiteral("上传数据出错"));
}

void TestUploadProtocol::everyByteKeepsTheAnswerAlive_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("trickled"); // a byte a second
    QTest::addColumn<QByteArray>("after");
    const QByteArray end = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // Joined together, the first two pieces read "HTTP/1.1 200 OK". The line end comes only with
    // the last piece, so the status line stays incomplete the whole time.
    QTest::newRow("in the status line") << QByteArray("HTTP/1.1 2") << QByteArray("00 OK")
                                        << "\r\nUploadStatus: OK" + end;
    QTest::newRow("in a header line") << QByteArray("HTTP/1.1 200 OK\r\nUploadStatus: OK\r\nX-Slow: ")
                                      << QByteArray("abcde") << end;
}

void TestUploadProtocol::everyByteKeepsTheAnswerAlive()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, trickled);
    QFETCH(QByteArray, after);
    // A byte a second, never a whole line within the idle limit of 3 s; the answer limit is
    // far away.
    SystemInfo().SetConfig(QStringLiteral("UPLOAD_IDLE_TIMEOUT"), QStringLiteral("3"));
    SystemInfo().SetConfig(QStringLiteral("UPLOAD_ANSWER_TIMEOUT"), QStringLiteral("120"));
    // Five single bytes between two larger pieces make seven pieces, sent about a second apart.
    // The answer takes some six seconds, twice the idle limit, though no single pause comes near
    // it.
    QList<QByteArray> pieces{before};
    for (const char byte : trickled)
        pieces << QByteArray(1, byte);
    pieces << after;
    server->setRawAnswer(pieces, 1000);
    server->setPostAnswer(Answer::Raw);
    RecordingProgress progress;
    // UploadTimeouts() picks up the two settings made above, which the fixed kTestTimeouts would
    // ignore.
    UploadProtocol protocol(progress, UploadTimeouts());
    QVERIFY(protocol.UploadPackage(makePackage(2)));
    QCOMPARE(protocol.lastFailure(), Failure::None);
}

// Two protocol objects in a row stand for two sends in one run of the program. The cookies must be
// kept outside the objects for the second to carry them.
void TestUploadProtocol::cookiesLastTheProgramsRun()
{
    const QString package = makePackage(2);
    {
        RecordingProgress progress;
        UploadProtocol firstSend(progress, kTestTimeouts);
        QVERIFY(firstSend.CheckNetwork());
        QVERIFY(firstSend.UploadPackage(package));
    }
    // The next send, with a protocol of its own, still carries the cookie the server set
    // on the first send's check.
    RecordingProgress progress;
    UploadProtocol nextSend(progress, kTestTimeouts);
    QVERIFY(nextSend.CheckNetwork());
    QVERIFY(nextSend.UploadPackage(package));
    const QList<BureauServer::Request> &requests = server->requests();
    // Two sends of a HEAD and a POST each. The loop below starts at the second request, since the
    // cookie is set only by the answer to the first.
    QCOMPARE(requests.size(), 4);
    for (qsizetype i = 1; i < requests.size(); ++i)
        QCOMPARE(requests.at(i).header("Cookie"), server->sessionCookie());
    // Forgotten, they go with no later request.
    HttpClient::ForgetCookies();
    UploadProtocol afterwards(progress, kTestTimeouts);
    QVERIFY(afterwards.CheckNetwork());
    QCOMPARE(server->requests().last().header("Cookie"), QByteArray());
}

void TestUploadProtocol::bureauCertificateAuthority_data()
{
    // The setting: "ca" the server's authority, "relative" the same copied into the data
    // directory and named relative to it, "other" another authority, "missing" no file.
    QTest::addColumn<QString>("caSetting");
    QTest::addColumn<bool>("passed");
    QTest::newRow("the bureau's authority") << QStringLiteral("ca") << true;
    QTest::newRow("the bureau's authority, relative") << QStringLiteral("relative") << true;
    // The test authority is unknown to the system, so without the setting the connection must
    // fail.
    QTest::newRow("no setting: the system's authorities") << QString() << false;
    QTest::newRow("another authority") << QStringLiteral("other") << false;
    QTest::newRow("no such file") << QStringLiteral("missing") << false;
}

// Runs the check and the upload over TLS. The certificate has to be vouched for by the file named
// in UPLOAD_CA_FILE, or the conversation must end before any POST arrives.
void TestUploadProtocol::bureauCertificateAuthority()
{
    QFETCH(QString, caSetting);
    QFETCH(bool, passed);
    TestCertificates bureau;
    // A second, unrelated authority: a valid file that did not sign this server's certificate.
    TestCertificates other;
    QString error;
    QVERIFY2(bureau.make(&error) && other.make(&error), qPrintable(error));
    // This server replaces the plain one from init for this test, and SetIp must follow to send
    // the program there.
    BureauServer tls(bureau.serverConfiguration());
    SystemInfo().SetIp(tls.url());
    QVERIFY(tls.url().startsWith(QStringLiteral("https://127.0.0.1:")));
    QString setting;
    if (caSetting == QStringLiteral("ca")) {
        setting = bureau.caFile();
    } else if (caSetting == QStringLiteral("other")) {
        setting = other.caFile();
    } else if (caSetting == QStringLiteral("relative")) {
        // Only the bare file name goes into the setting, so it is found only if relative names are
        // resolved against the data directory.
        QVERIFY(QFile::copy(bureau.caFile(), env->path(QStringLiteral("bureau-ca.pem"))));
        setting = QStringLiteral("bureau-ca.pem");
    } else if (caSetting == QStringLiteral("missing")) {
        setting = env->path(QStringLiteral("none.pem"));
    }
    SystemInfo().SetConfig(QStringLiteral("UPLOAD_CA_FILE"), setting);
    const QString package = makePackage(2);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    if (caSetting == QStringLiteral("missing")) {
        // Told as what it is, naming the file; nothing is sent.
        try {
            protocol.CheckNetwork();
            // QFAIL returns from the test, so this line is reached only if CheckNetwork did not
            // throw.
            QFAIL("a missing authority file should be an error");
        } catch (const MervantaError &error) {
            QVERIFY2(error.text().contains(setting) && error.text().contains(QStringLiteral("UPLOAD_CA_FILE")),
                     qPrintable(error.text()));
        }
        QVERIFY_THROWS_EXCEPTION(MervantaError, protocol.UploadPackage(package));
        QCOMPARE(tls.requests().size(), 0);
        return;
    }
    QCOMPARE(protocol.CheckNetwork(), passed);
    QCOMPARE(protocol.UploadPackage(package), passed);
    // lastFailure() speaks of the most recent request, here the upload. A rejected certificate
    // counts as Network, like other broken connections.
    QCOMPARE(protocol.lastFailure(), passed ? Failure::None : Failure::Network);
    QCOMPARE(tls.count("POST"), passed ? 1 : 0);
    if (passed)
        QCOMPARE(tls.lastPost().problems, QStringList());
}

void TestUploadProtocol::checkNetwork_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Failure>("failure");
    const QString checking = QStringLiteral("检查网络，请稍候...");
    const QStringList failed{checking, QStringLiteral("无法连接到服务器！")};
    QTest::newRow("200 OK") << Answer::Accept << true << QStringList{checking, QStringLiteral("网络正常")}
                            << Failure::None;
    // A 204 is a success code but not the "200 OK" the check looks for. It ends as Refused, and
    // the user sees neither the good line nor the line about a failed connection.
    QTest::newRow("204 No Content") << Answer::NoContent << false << QStringList{checking} << Failure::Refused;
    QTest::newRow("405") << Answer::NotAllowed << false << failed << Failure::HttpStatus;
    QTest::newRow("500") << Answer::ServerError << false << failed << Failure::HttpStatus;
    // The redirect is followed, and the answer at the new address decides.
    QTest::newRow("redirect") << Answer::Redirect << true << QStringList{checking, QStringLiteral("网络正常")}
                              << Failure::None;
    // Endless redirects must be given up in the end; they count as Network and not as a time-out.
    QTest::newRow("redirect loop") << Answer::RedirectLoop << false << failed << Failure::Network;
    QTest::newRow("silence") << Answer::Silence << false << failed << Failure::TimedOut;
    QTest::newRow("cut") << Answer::Cut << false << failed << Failure::Network;
    QTest::newRow("huge headers") << Answer::HugeHeaders << true << QStringList{checking, QStringLiteral("网络正常")}
                                  << Failure::None;
    // Large headers pass, as the row above shows, but there is a limit. It keeps a server that
    // sends headers without end from holding the program.
    QTest::newRow("endless headers") << Answer::EndlessHeaders << false << failed << Failure::HeadersTooLarge;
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
    // At least one and not exactly one, because a followed redirect asks again.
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
    // The header says OK, yet the 500 decides: the failure is HttpStatus and not None.
    QTest::newRow("500 with UploadStatus: OK") << Answer::ServerError << false << Failure::HttpStatus;
    QTest::newRow("405") << Answer::NotAllowed << false << Failure::HttpStatus;
    QTest::newRow("redirect") << Answer::Redirect << true << Failure::None;
    QTest::newRow("redirect loop") << Answer::RedirectLoop << false << Failure::Network;
    QTest::newRow("silence") << Answer::Silence << false << Failure::TimedOut;
    QTest::newRow("cut") << Answer::Cut << false << Failure::Network;
    QTest::newRow("cut before the answer") << Answer::CutBeforeAnswer << false << Failure::Network;
    QTest::newRow("trickle") << Answer::Trickle << true << Failure::None;
    // Unlike the shorter trickle above, this answer goes on past the limit, so bytes that still
    // arrive do not postpone the end for good.
    QTest::newRow("trickle beyond the time-out") << Answer::TrickleLong << false << Failure::TimedOut;
    QTest::newRow("huge headers") << Answer::HugeHeaders << true << Failure::None;
    QTest::newRow("endless headers") << Answer::EndlessHeaders << false << Failure::HeadersTooLarge;
}

void TestUploadProtocol::upload()
{
    QFETCH(Answer, answer);
    QFETCH(bool, accepted);
    QFETCH(Failure, failure);
    // The cut is meant to fall while the body is still on its way, and 3000 records make the body
    // large enough for that. The other answers manage with a small package.
    const QString package = makePackage(answer == Answer::Cut ? 3000 : 3);
    server->setPostAnswer(answer);
    RecordingProgress progress;
    // Starts out hidden so that the check further down proves UploadPackage itself shows the
    // gauge.
    progress.gaugeVisible = false;
    UploadProtocol protocol(progress, kTestTimeouts);
    QCOMPARE(protocol.UploadPackage(package), accepted);
    QCOMPARE(protocol.lastFailure(), failure);
    QCOMPARE(progress.title, QStringLiteral("正在上传，请稍候..."));
    QVERIFY(progress.gaugeVisible);
    QCOMPARE(progress.lines.last(), accepted ? QStringLiteral("上传完成") : QStringLiteral("上传数据出错"));
    // The two closing lines exclude each other, and exactly one of them must appear, once.
    QCOMPARE(progress.lines.count(QStringLiteral("上传数据出错")) + progress.lines.count(QStringLiteral("上传完成")),
             1);
    // With Cut the body does not arrive whole, so there is no complete request to examine.
    if (answer != Answer::Cut)
        QCOMPARE(server->lastPost().problems, QStringList());
    // The redirect rows are left out because the POST is rightly repeated at the new address;
    // otherwise a second POST would be an unwanted resend.
    if (answer != Answer::Redirect && answer != Answer::RedirectLoop)
        QCOMPARE(server->count("POST"), 1);
    // The package stays on disk whatever the outcome, so it can be sent again.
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
    // The full path goes out twice: as the content of the first part and as the file name of the
    // fourth, which the check here reads.
    QCOMPARE(QString::fromLocal8Bit(post.parts.at(3).filename), package);
    QFile file(package);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(post.package, file.readAll());
    // The records count from 0, so number 2 is the last of the three; finding it shows that the
    // document arrived up to its end.
    QVERIFY(post.document.contains(QStringLiteral("<CORP_NAME>北京第2医疗器械有限公司</CORP_NAME>")));
    // The cookie the server set on the check comes back with the upload.
    QVERIFY2(post.header("Cookie").startsWith("BUREAUSESSION="), post.header("Cookie").constData());
    // Gauge and memo as the transfer went.
    QCOMPARE(progress.lines,
             (QStringList{QStringLiteral("检查网络，请稍候..."), QStringLiteral("网络正常"), QStringLiteral("开始上传"),
                          QStringLiteral("正在将数据上传到国家局，请稍候..."), QStringLiteral("上传完成")}));
    QVERIFY(progress.max > 0);
}

void TestUploadProtocol::abortWhileSending()
{
    const QString package = makePackage(3000);
    // A silent server cannot finish the upload before the abort is noticed, so Aborted is the only
    // outcome that passes.
    server->setPostAnswer(Answer::Silence);
    RecordingProgress progress;
    progress.abortAfterPasses = 1; // the first progress notification of the transfer
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(!protocol.UploadPackage(package));
    QCOMPARE(protocol.lastFailure(), Failure::Aborted);
    QCOMPARE(progress.lines.last(), QStringLiteral("上传数据出错"));
    QVERIFY(QFile::exists(package));
}

void TestUploadProtocol::redirectAfterThePost_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("then"); // the method the moved address is asked with
    // For 301 and 302 many clients switch to GET. Here the POST must be kept, or the package would
    // not reach the new address.
    QTest::newRow("301") << 301 << QByteArray("POST");
    QTest::newRow("302") << 302 << QByteArray("POST");
    QTest::newRow("307") << 307 << QByteArray("POST");
    QTest::newRow("308") << 308 << QByteArray("POST");
    // A 303 asks for the result to be fetched elsewhere. The package has already been delivered
    // and must not be sent twice.
    QTest::newRow("303 See Other: its answer fetched with a GET") << 303 << QByteArray("GET");
}

void TestUploadProtocol::redirectAfterThePost()
{
    QFETCH(int, status);
    QFETCH(QByteArray, then);
    const QString package = makePackage(300);
    server->setPostAnswer(Answer::Redirect);
    server->setRedirectStatus(status);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(protocol.UploadPackage(package));
    QCOMPARE(protocol.lastFailure(), Failure::None);
    QStringList methods;
    for (const BureauServer::Request &request : server->requests())
        methods << QString::fromLatin1(request.method + ' ' + request.target);
    // Exactly two requests in this order: the POST to the usual path, then the expected method at
    // the moved address.
    QCOMPARE(methods, (QStringList{QStringLiteral("POST ") + BureauServer::uploadPath(),
                                   QString::fromLatin1(then + " /data/moved?action=upload")}));
    // A POST carried to the moved endpoint is the whole upload, as the first one was; a
    // GET carries nothing of it.
    QFile file(package);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const BureauServer::Request &request : server->requests()) {
        if (request.method == "GET") {
            // The follow-up GET must shed the body and the headers describing it, while the
            // program's own User-Agent stays.
            QCOMPARE(request.body, QByteArray());
            QCOMPARE(request.header("Content-Type"), QByteArray());
            QCOMPARE(request.header("Content-Length"), QByteArray());
            QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
            continue;
        }
        QCOMPARE(request.problems, QStringList());
        QCOMPARE(request.package, bytes);
    }
}

void TestUploadProtocol::cutPostArrivesOnce_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("cut while the body arrives") << Answer::Cut;
    QTest::newRow("cut once the request is in") << Answer::CutBeforeAnswer;
}

// Sending a package twice could register it twice, so a broken connection must be reported and not
// quietly retried.
void TestUploadProtocol::cutPostArrivesOnce()
{
    QFETCH(Answer, answer);
    // The check leaves its connection open, as servers do: the upload must not be sent
    // over it, nor again on its own when its connection breaks.
    server->setKeepAlive(true);
    server->setPostAnswer(answer);
    const QString package = makePackage(3000);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    // The check comes first on purpose: it leaves behind the open connection that the upload must
    // not reuse.
    QVERIFY(protocol.CheckNetwork());
    QVERIFY(!protocol.UploadPackage(package));
    QCOMPARE(protocol.lastFailure(), Failure::Network);
    QTest::qWait(200); // a resend would come within milliseconds
    QCOMPARE(server->count("POST"), 1);
    QCOMPARE(progress.lines.last(), QStringLiteral("上传数据出错"));
}

void TestUploadProtocol::endlessAnswerKeepsMemoryFlat()
{
    constexpr qint64 kAllowedGrowth = 64 * 1024 * 1024;
    server->setPostAnswer(Answer::EndlessBody);
    const QString package = makePackage(3);
    RecordingProgress progress;
    // The body flows without a pause, so the idle limit does not apply and the answer limit of 4 s
    // ends the request. That leaves time for plenty of data to arrive.
    UploadProtocol protocol(progress, NetworkTimeouts{2000, 2000, 4000});
    // Measured after the package is built, so that the memory used for packing does not count as
    // growth.
    const qint64 before = residentBytes();
    QVERIFY(!protocol.UploadPackage(package));
    const qint64 growth = residentBytes() - before;
    QCOMPARE(protocol.lastFailure(), Failure::TimedOut);
    QCOMPARE(progress.lines.last(), QStringLiteral("上传数据出错"));
    // Far more came than memory grew: the body was dropped as it arrived.
    QVERIFY2(server->endlessBytes() > 4 * kAllowedGrowth,
             qPrintable(QStringLiteral("only %1 bytes sent").arg(server->endlessBytes())));
    QVERIFY2(growth < kAllowedGrowth, qPrintable(QStringLiteral("grew by %1 bytes").arg(growth)));
}

void TestUploadProtocol::programDirectoryGoesOutInGbk()
{
    const QString programDir = env->path(QStringLiteral("药监局上报程序/"));
    QVERIFY(QDir().mkpath(programDir));
    // Must come before makePackage, which otherwise would put the package into the old directory
    // and leave the path without Chinese characters.
    SystemInfo().setAppDir(programDir);
    const QString package = makePackage(3);
    QVERIFY(package.startsWith(programDir));
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    QVERIFY(protocol.UploadPackage(package));
    const BureauServer::Request post = server->lastPost();
    QCOMPARE(post.problems, QStringList());
    const QByteArray dataFile = post.parts.at(0).body;
    // The path contains Chinese characters, so its UTF-8 and GBK forms differ and a mix-up would
    // show.
    QVERIFY(dataFile != package.toUtf8());
    QStringDecoder gbk("GBK");
    QCOMPARE(gbk.decode(dataFile), package);
    // Asked after decoding, because the decoder reports bad bytes only once it has met them.
    QVERIFY(!gbk.hasError());
    QVERIFY(dataFile.contains("\xd2\xa9\xbc\xe0\xbe\xd6")); // 药监局 in GBK
    QCOMPARE(post.parts.at(3).filename, dataFile);
}

void TestUploadProtocol::pathGbkCannotHoldIsRefused()
{
    // The first two characters exist in GBK, but U+2F00 and the emoji do not, so the path as a
    // whole cannot be encoded.
    const QString programDir = env->path(QStringLiteral("上报\u2F00😀/"));
    QVERIFY(QDir().mkpath(programDir));
    SystemInfo().setAppDir(programDir);
    const QString package = makePackage(1);
    RecordingProgress progress;
    UploadProtocol protocol(progress, kTestTimeouts);
    try {
        // The path must be refused with an error naming it, before any request goes out. Question
        // marks in place of the characters would give the server a path that does not exist.
        protocol.UploadPackage(package);
        QFAIL("the path should have been refused");
    } catch (const MervantaError &error) {
        QVERIFY2(error.text().contains(package), qPrintable(error.text()));
    }
    QCOMPARE(server->requests().size(), 0);
}

void TestUploadProtocol::abortEndsAWaitingRequestAtOnce()
{
    // Far longer waits than the test runs: only the abort can end these requests.
    const NetworkTimeouts patient{600000, 600000, 600000};
    server->setHeadAnswer(Answer::Silence);
    server->setPostAnswer(Answer::Silence);
    const QString package = makePackage(3);
    for (const bool check : {true, false}) {
        RecordingProgress progress;
        UploadProtocol protocol(progress, patient);
        // The timer can fire only if events are processed while the request waits, and the flag
        // must then be noticed without any data arriving. The lambda refers to this pass's
        // progress, so the request must still be waiting when it runs; the silent server sees to
        // that.
        QTimer::singleShot(200, this, [&progress] { progress.abortRequested = true; });
        QVERIFY(!(check ? protocol.CheckNetwork() : protocol.UploadPackage(package)));
        QCOMPARE(protocol.lastFailure(), Failure::Aborted);
    }
}

// The abort stays in force: it was set before the first request, and neither the check nor the
// upload that follows may clear it or run in spite of it.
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

// Supplies main() with an application object, which the timers and network events of these tests
// need. The moc file is included below because the test class is defined in this source file.
QTEST_MAIN(TestUploadProtocol)
#include "tst_uploadprotocol.moc"
