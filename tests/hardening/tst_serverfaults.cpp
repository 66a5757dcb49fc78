#include "BureauServer.h"
#include "HostileServer.h"
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"

#include <QDir>
#include <QTimer>
#include <QtTest>

// A bureau server that stalls, trickles, cuts the connection, floods the headers or
// redirects for ever: the send ends on its own with the failure message, and every record
// stays pending, its package kept.
class TestServerFaults : public QObject {
    Q_OBJECT
private slots:
    void sendEndsAndRecordsStayPending_data();
    void sendEndsAndRecordsStayPending();
};

void TestServerFaults::sendEndsAndRecordsStayPending_data()
{
    QTest::addColumn<HostileServer::Fault>("fault");
    QTest::newRow("stalling") << HostileServer::Fault::Stall;
    QTest::newRow("headers trickling a byte a second") << HostileServer::Fault::TrickleHeaders;
    QTest::newRow("body trickling a byte a second") << HostileServer::Fault::TrickleBody;
    QTest::newRow("cut after the headers") << HostileServer::Fault::CutAfterHeaders;
    QTest::newRow("30 MB header block") << HostileServer::Fault::HugeHeaders;
    QTest::newRow("redirect loop") << HostileServer::Fault::RedirectLoop;
}

void TestServerFaults::sendEndsAndRecordsStayPending()
{
    QFETCH(HostileServer::Fault, fault);
    TestEnv env;
    env.openReady();
    HostileServer server(fault);
    SystemInfo().SetIp(server.url());
    TfrmMain main;
    for (int i = 0; i < 3; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                       {LicenseColumn::LICENSE_NUM, QStringLiteral("京%1").arg(i)}});
    main.ReloadList();

    SendToBureauRun send(main);
    RecordingProgress *progress = nullptr;
    QStringList lines;
    struct Kept : RecordingProgress {
        QStringList *out;
        explicit Kept(QStringList *o) : out(o) {}
        ~Kept() override { *out = lines; }
    };
    send.newProgress = [&]() -> std::unique_ptr<Progress> {
        auto made = std::make_unique<Kept>(&lines);
        progress = made.get();
        return made;
    };
    SetUploadTimeouts(2);
    env.ui.answer(mb::IdYes); // send the package now

    // Not a measure of speed: a send that never ends would hang the suite. The watchdog
    // presses the abort button, which fails the test.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [&] {
        hung = true;
        if (progress)
            progress->abortRequested = true;
    });
    watchdog.start(60000);
    RunCommand([&] { send.execute(); });
    watchdog.stop();

    QVERIFY2(!hung, qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(server.posts() > 0, true);
    QVERIFY2(lines.contains(QStringLiteral("上传数据出错")), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY2(env.ui.texts().last().startsWith(QStringLiteral("上传失败，请稍后重试！\r\n")),
             qPrintable(env.ui.texts().last()));
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license where STATUS=0")),
             3);
    QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("*.dat")}, QDir::Files).size(), 1);
}

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
