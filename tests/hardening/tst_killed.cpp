#include "BureauServer.h"
#include "HostileServer.h"
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "WorkerProcess.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportEngine.h"

#include <QDir>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

// Mervanta killed (SIGKILL) in the middle of an Unc import, of a send and of an Excel
// export: the data file stays sound, the import loses at most its last open group of
// records, nothing is marked uploaded that the server did not accept, an export leaves the
// earlier file of its name as it was and nothing the next start does not remove, and the
// next run goes on from there.
class TestKilled : public QObject {
    Q_OBJECT
private slots:
    void killedDuringUncImport();
    void killedDuringSend();
    void killedWhileExportIsSaved_data();
    void killedWhileExportIsSaved();
};

namespace {
// Records of at least 5 ms each: the first group is committed after a group's time, and
// the kill comes after it.
constexpr int kFirstGroup = int(ImportEngine::kGroupMilliseconds / 5) + 1;
constexpr int kItems = kFirstGroup + 250;

UncItem item(int i)
{
    UncItem made;
    made.corpName = QStringLiteral("被杀企业%1").arg(i);
    made.licenseNum = QStringLiteral("京K%1").arg(i, 4, 10, QLatin1Char('0'));
    made.storehouses = {QStringLiteral("仓库%1甲").arg(i), QStringLiteral("仓库%1乙").arg(i)};
    return made;
}

int countWhere(const QString &file, const QString &condition, const QVariantList &values = {})
{
    return PeekValue(file, QStringLiteral("SELECT count(*) FROM S_license WHERE ") + condition, values).toInt();
}
} // namespace

void TestKilled::killedDuringUncImport()
{
    TestEnv env;
    env.openReady();
    const QString file = env.path(QStringLiteral("data.db"));
    QTemporaryDir packages;
    QList<UncItem> items;
    for (int i = 0; i < kItems; ++i)
        items << item(i);
    const QString package = packages.filePath(QStringLiteral("killed.unc"));
    WriteZipArchive(package, {{QStringLiteral("data.xml"), UncDocumentBytes(items, "GBK")}});

    // Killed at a random record; every record takes at least the worker's pause of 5 ms,
    // so the open group the kill loses holds at most a group's time / 5 + 1 of them.
    const int killAt = kFirstGroup + 10 + int(QRandomGenerator::global()->bounded(200));
    WorkerProcess worker({QStringLiteral("import-unc"), env.dir(), package, QStringLiteral("5")});
    QVERIFY2(worker.waitForLine(QStringLiteral("merged %1").arg(killAt)), qPrintable(worker.transcript()));
    worker.kill();
    QVERIFY(worker.crashed());
    const int done = worker.linesStartingWith(QStringLiteral("merged ")).last().toInt();

    // What is there is the records from the first on, each whole and once (the record after
    // the last one reported may have been committed just before the kill).
    QCOMPARE(IntegrityCheck(file), QStringLiteral("ok"));
    const int kept = countWhere(file, QStringLiteral("1"));
    QVERIFY2(kept >= 1 && kept <= done + 2, qPrintable(QStringLiteral("killed at %1, %2 kept").arg(done).arg(kept)));
    QVERIFY2(done + 1 - kept <= int(ImportEngine::kGroupMilliseconds / 5) + 1,
             qPrintable(QStringLiteral("killed at %1, %2 kept").arg(done).arg(kept)));
    for (int i = 0; i < kept; ++i) {
        const UncItem expected = item(i);
        QCOMPARE(
            countWhere(file,
                       QStringLiteral("LICENSE_NUM = ? AND CORP_NAME = ? AND STOREHOUSE_ADDRESS = ? AND STATUS = 0"),
                       {expected.licenseNum, expected.corpName, expected.storehouses.join(QStringLiteral("$$"))}),
            1);
    }

    // The same package again: what was merged is found as duplicates, the rest arrives.
    WorkerProcess again({QStringLiteral("import-unc"), env.dir(), package, QStringLiteral("0")});
    QVERIFY(again.finish());
    QVERIFY2(!again.crashed() && again.exitCode() == 0, qPrintable(again.transcript()));
    QCOMPARE(countWhere(file, QStringLiteral("1")), kItems);
    QCOMPARE(PeekValue(file, QStringLiteral("SELECT count(DISTINCT LICENSE_NUM) FROM S_license")).toInt(), kItems);
    QCOMPARE(IntegrityCheck(file), QStringLiteral("ok"));
}

void TestKilled::killedDuringSend()
{
    TestEnv env;
    env.openReady();
    const QString file = env.path(QStringLiteral("data.db"));
    HostileServer server(HostileServer::Fault::Stall);
    SystemInfo().SetIp(server.url());
    SetUploadTimeouts(3);
    for (int i = 0; i < 5; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                       {LicenseColumn::LICENSE_NUM, QStringLiteral("京S%1").arg(i)}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("已报企业")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("京S9")},
                   {LicenseColumn::STATUS, 1}});

    WorkerProcess worker({QStringLiteral("send"), env.dir()});
    // Killed while the server holds the upload it received without answering.
    QVERIFY2(worker.waitUntil([&] { return server.posts() > 0; }), qPrintable(worker.transcript()));
    worker.kill();
    QVERIFY(worker.crashed());

    QCOMPARE(IntegrityCheck(file), QStringLiteral("ok"));
    QCOMPARE(countWhere(file, QStringLiteral("STATUS = 0")), 5);
    QCOMPARE(countWhere(file, QStringLiteral("STATUS = 1")), 1);
    QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("*.dat")}, QDir::Files).size(), 1);
}

void TestKilled::killedWhileExportIsSaved_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("xls") << QStringLiteral("xls");
    QTest::newRow("xlsx") << QStringLiteral("xlsx");
}

void TestKilled::killedWhileExportIsSaved()
{
    QFETCH(QString, format);
    TestEnv env;
    env.openReady();
    QTemporaryDir folder; // the operator's folder, away from the data directory
    const QString name = QStringLiteral("许可证清单.") + format;
    const QString target = folder.filePath(name);
    const QByteArray earlier("an earlier export");
    const auto writeEarlier = [&] {
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size();
    };
    const auto content = [&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    // Every file in the folder but the target, hidden ones too.
    const auto others = [&] {
        QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(name);
        return names;
    };
    QVERIFY(writeEarlier());

    // An .xls is saved after its last row, an .xlsx written while the rows come (from the
    // middle row on it is being saved); the kill comes as soon as a file appears beside the
    // target. A save that ends before the poll sees its file is tried again.
    const QString savingFrom =
        format == QStringLiteral("xls") ? QStringLiteral("merged 65535") : QStringLiteral("merged 32768");
    QStringList left;
    for (int attempt = 0; attempt < 10 && left.isEmpty(); ++attempt) {
        WorkerProcess worker({QStringLiteral("export"), env.dir(), target, QStringLiteral("65535"), format});
        QVERIFY2(worker.waitForLine(savingFrom, 120000), qPrintable(worker.transcript()));
        QDeadlineTimer deadline(30000);
        const auto saving = [&] {
            return others().isEmpty() && !deadline.hasExpired() &&
                   worker.linesStartingWith(QStringLiteral("exported")).isEmpty();
        };
        while (saving()) {
            QCoreApplication::processEvents();
            QThread::usleep(100);
            worker.waitUntil([] { return true; }, 0); // takes the lines the worker wrote
        }
        worker.kill();
        left = others();
        if (left.isEmpty()) {
            QCOMPARE(content().left(4), QByteArray::fromHex(format == QStringLiteral("xls") ? "d0cf11e0" : "504b0304"));
            QVERIFY(writeEarlier());
        }
    }
    QVERIFY2(!left.isEmpty(), "no kill came while the workbook was saved");
    QCOMPARE(content(), earlier);

    // The next start removes what the killed export left; the earlier file stays.
    WorkerProcess start({QStringLiteral("start"), env.dir()});
    QVERIFY(start.finish());
    QVERIFY2(!start.crashed() && start.exitCode() == 0, qPrintable(start.transcript()));
    QCOMPARE(others(), QStringList());
    QCOMPARE(content(), earlier);
    QCOMPARE(QDir(env.path(QStringLiteral("unfinished"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestKilled)
#include "tst_killed.moc"
