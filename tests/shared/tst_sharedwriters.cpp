#include "BureauServer.h"
#include "LicenseFixture.h"
#include "OfficeRegister.h"
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "WorkerOutput.h"
#include "WorkerProcess.h"
#include "core/PostgresSchema.h"
#include "core/SharedRegister.h"
#include "core/SystemInfo.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

// Two operators writing to one shared register at once, each in a Mervanta of their own:
// imports of overlapping Unc packages, saves of the same licence number, and two sends to
// the bureau. Nothing is lost or doubled, and only one send runs at a time.
class TestSharedWriters : public QObject {
    Q_OBJECT
private slots:
    void overlappingImports_data();
    void overlappingImports();
    void sameNumberSaves_data();
    void sameNumberSaves();
    void twoSends_data();
    void twoSends();
    void twoCreateTheRegisterAtOnce();
};

namespace {
constexpr int kImportItems = 20000;
constexpr int kSendRecords = 20000;
constexpr int kLongWait = 600000; // a safety net for a hung worker, never a measure

QString importNumber(int i)
{
    return QStringLiteral("京械%1").arg(i, 6, 10, QLatin1Char('0'));
}

// A Unc package of `count` enterprises numbered from `first`, in rising or falling order.
QString writePackage(const QString &path, int first, int count, bool descending)
{
    QList<UncItem> items;
    items.reserve(count);
    for (int k = 0; k < count; ++k) {
        const int i = descending ? first + count - 1 - k : first + k;
        UncItem item;
        item.licenseNum = importNumber(i);
        item.corpName = QStringLiteral("共享企业%1").arg(i);
        item.storehouses = {QStringLiteral("仓库%1甲").arg(i), QStringLiteral("仓库%1乙").arg(i)};
        items << item;
    }
    WriteZipArchive(path, {{QStringLiteral("data.xml"), UncDocumentBytes(items, "GBK")}});
    return path;
}

} // namespace

void TestSharedWriters::overlappingImports_data()
{
    QTest::addColumn<bool>("secondDescending");
    QTest::addColumn<QString>("decision");
    // In opposite orders the two imports meet on every shared number at once.
    QTest::newRow("same order, duplicates ignored") << false << QStringLiteral("ignore");
    QTest::newRow("opposite order, duplicates overwritten") << true << QStringLiteral("overwrite");
}

void TestSharedWriters::overlappingImports()
{
    QFETCH(bool, secondDescending);
    QFETCH(QString, decision);
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    OfficeRegister office(pg);
    QTemporaryDir packages, first, second;
    // Half of each package is in the other one too.
    const int shared = kImportItems / 2;
    const QString a = writePackage(packages.filePath(QStringLiteral("a.unc")), 0, kImportItems, false);
    const QString b = writePackage(packages.filePath(QStringLiteral("b.unc")), shared, kImportItems, secondDescending);

    // Both imports wait at their first record until both have come that far.
    office.closeGate(OfficeGate::Key::Import);
    WorkerProcess one(
        {QStringLiteral("import-unc"), first.path(), a, decision, QStringLiteral("1"), QStringLiteral("1")});
    WorkerProcess two(
        {QStringLiteral("import-unc"), second.path(), b, decision, QStringLiteral("1"), QStringLiteral("1")});
    QVERIFY2(one.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(one.transcript()));
    QVERIFY2(two.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(two.transcript()));
    office.openGate(OfficeGate::Key::Import);
    QVERIFY2(one.finish(kLongWait), qPrintable(one.transcript()));
    QVERIFY2(two.finish(kLongWait), qPrintable(two.transcript()));
    QVERIFY2(EndedWell(one) && one.linesStartingWith(QStringLiteral("error")).isEmpty(), qPrintable(one.transcript()));
    QVERIFY2(EndedWell(two) && two.linesStartingWith(QStringLiteral("error")).isEmpty(), qPrintable(two.transcript()));
    const QList<ImportCounts> countsOne = CountsOf(one), countsTwo = CountsOf(two);
    QVERIFY2(countsOne.size() == 1, qPrintable(one.transcript()));
    QVERIFY2(countsTwo.size() == 1, qPrintable(two.transcript()));
    const ImportCounts &x = countsOne[0], &y = countsTwo[0];

    // Every licence number once, whichever import came first to it.
    QCOMPARE(office.licences(), kImportItems + shared);
    QCOMPARE(office.distinctLicenceNumbers(), kImportItems + shared);
    QCOMPARE(office.licences(importNumber(0)), 1);
    QCOMPARE(office.licences(importNumber(shared)), 1);
    QCOMPARE(office.licences(importNumber(kImportItems + shared - 1)), 1);
    QCOMPARE(x.failed + y.failed, 0);
    if (decision == QStringLiteral("ignore")) {
        QCOMPARE(x.imported + y.imported, kImportItems + shared);
        QCOMPARE(x.ignored + y.ignored, shared);
        QCOMPARE(x.overwritten + y.overwritten, 0);
    } else {
        QCOMPARE(x.imported + y.imported, 2 * kImportItems);
        QCOMPARE(x.overwritten + y.overwritten, shared);
        QCOMPARE(x.ignored + y.ignored, 0);
    }
    // Each record whole: the enterprise belongs to its number.
    QCOMPARE(office
                 .value(QStringLiteral("SELECT count(*) FROM S_license WHERE CORP_NAME <> "
                                       "'共享企业' || ltrim(substr(LICENSE_NUM, 3), '0') AND LICENSE_NUM <> ?"),
                        {importNumber(0)})
                 .toInt(),
             0);
}

void TestSharedWriters::sameNumberSaves_data()
{
    QTest::addColumn<int>("editMode");
    QTest::newRow("two new licences with one number") << 0;
    QTest::newRow("two licences changed to one number") << 1;
}

void TestSharedWriters::sameNumberSaves()
{
    QFETCH(int, editMode);
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    OfficeRegister office(pg);
    const QString number = QStringLiteral("京同2026001");
    QStringList ids{QString(), QString()};
    const QStringList before{QStringLiteral("京原1"), QStringLiteral("京原2")};
    if (editMode == 1) {
        for (int i = 0; i < 2; ++i)
            ids[i] = InsertLicense({{LicenseColumn::LICENSE_NUM, before[i]},
                                    {LicenseColumn::CORP_NAME, QStringLiteral("原企业%1").arg(i)},
                                    {LicenseColumn::REG_ADDRESS, QStringLiteral("西城区2号")},
                                    {LicenseColumn::PRINCIPAL, QStringLiteral("赵六")},
                                    {LicenseColumn::QUALITY_PRINCIPAL, QStringLiteral("钱七")},
                                    {LicenseColumn::WORKING_SCOPE, QStringLiteral("Ⅱ类")},
                                    {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("北京市药品监督管理局")},
                                    {LicenseColumn::LICENSE_DATE, QStringLiteral("2024-01-02")},
                                    {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2024-01-02")},
                                    {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2029-01-01")}});
    }
    const QString mode = editMode == 1 ? QStringLiteral("modify") : QStringLiteral("add");

    // Both editors are filled in and wait at the gate; the test then holds every write to
    // the licence table, opens the gate, and lets the writes go once both saves are under
    // way and waiting (or one has ended): without a lock on the number both would have
    // found it free.
    office.closeGate(OfficeGate::Key::Save);
    QTemporaryDir first, second;
    WorkerProcess one({QStringLiteral("save"), first.path(), mode, ids[0], number});
    WorkerProcess two({QStringLiteral("save"), second.path(), mode, ids[1], number});
    QVERIFY2(one.waitForLine(QStringLiteral("gate")), qPrintable(one.transcript()));
    QVERIFY2(two.waitForLine(QStringLiteral("gate")), qPrintable(two.transcript()));
    QVERIFY(office.holdLicenceWrites());
    office.openGate(OfficeGate::Key::Save);
    one.waitUntil([&] {
        return office.waitingSessions() >= 2 || one.lines().contains(QStringLiteral("done")) ||
               two.lines().contains(QStringLiteral("done"));
    });
    QVERIFY(office.releaseLicenceWrites());
    QVERIFY2(one.finish(), qPrintable(one.transcript()));
    QVERIFY2(two.finish(), qPrintable(two.transcript()));
    QVERIFY2(EndedWell(one) && one.lines().contains(QStringLiteral("done")), qPrintable(one.transcript()));
    QVERIFY2(EndedWell(two) && two.lines().contains(QStringLiteral("done")), qPrintable(two.transcript()));

    QCOMPARE(office.licences(number), 1);
    // One save went through without a word; the other was told the number is taken.
    const QString taken = QStringLiteral("许可证号已经存在！");
    const bool oneRefused = hasBox(one, taken);
    const bool twoRefused = hasBox(two, taken);
    QVERIFY2(oneRefused != twoRefused, qPrintable(one.transcript() + QStringLiteral("\n===\n") + two.transcript()));
    const WorkerProcess &saved = oneRefused ? two : one;
    QVERIFY2(BoxesOf(saved).isEmpty(), qPrintable(saved.transcript()));
    QCOMPARE(BoxesOf(oneRefused ? one : two).size(), 1);
    if (editMode == 0) {
        QCOMPARE(office.licences(), 1);
    } else {
        // The refused licence keeps its number.
        QCOMPARE(office.licences(), 2);
        const int refused = oneRefused ? 0 : 1;
        QCOMPARE(
            office.value(QStringLiteral("SELECT LICENSE_NUM FROM S_license WHERE ID = ?"), {ids[refused]}).toString(),
            before[refused]);
        QCOMPARE(office.value(QStringLiteral("SELECT LICENSE_NUM FROM S_license WHERE ID = ?"), {ids[1 - refused]})
                     .toString(),
                 number);
    }
}

void TestSharedWriters::twoSends_data()
{
    QTest::addColumn<QString>("heldAt");
    QTest::newRow("the first at its question, its package made") << QStringLiteral("question");
    QTest::newRow("the first while its upload runs") << QStringLiteral("upload");
}

void TestSharedWriters::twoSends()
{
    QFETCH(QString, heldAt);
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    OfficeRegister office(pg);
    BureauServer server;
    SystemInfo().SetIp(server.url());
    SetUploadTimeouts(300);
    QVERIFY(office.exec(
        QStringLiteral(
            "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, WORKING_SCOPE, STATUS, LAST_UPDATE_TIME, IS_LOGOUT) "
            "SELECT 'SEND-' || i, '上报企业' || i, '京报' || i, '第二类医疗器械', 0, "
            "to_char(now(), 'YYYY-MM-DD HH24:MI:SS'), 0 FROM generate_series(1, ?) AS i"),
        {kSendRecords}));

    // The first operator's send waits at the gate; the second operator sends meanwhile.
    office.closeGate(OfficeGate::Key::Send);
    QTemporaryDir first, second;
    WorkerProcess one({QStringLiteral("send"), first.path(), heldAt});
    QVERIFY2(one.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(one.transcript()));
    {
        WorkerProcess two({QStringLiteral("send"), second.path(), QStringLiteral("none")});
        QVERIFY2(two.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(two.transcript()));
        QVERIFY2(two.finish(), qPrintable(two.transcript()));
        QVERIFY2(EndedWell(two), qPrintable(two.transcript()));
        QVERIFY2(hasBox(two, QStringLiteral("另一位操作员正在上报，请稍后再试。")), qPrintable(two.transcript()));
        QCOMPARE(BoxesOf(two).size(), 1);
        // No package, no document.
        QCOMPARE(QDir(second.path()).entryList({QStringLiteral("*.dat"), QStringLiteral("*.xml")}, QDir::Files),
                 QStringList());
    }
    office.openGate(OfficeGate::Key::Send);
    QVERIFY2(one.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(one.transcript()));
    QVERIFY2(one.finish(), qPrintable(one.transcript()));
    QVERIFY2(EndedWell(one) && hasBox(one, QStringLiteral("上传成功！")), qPrintable(one.transcript()));
    QCOMPARE(server.count("POST"), 1);
    QVERIFY2(server.lastPost().problems.isEmpty(), qPrintable(server.lastPost().problems.join(QLatin1Char('\n'))));
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_license WHERE STATUS = 0")).toInt(), 0);

    // Once the first send has ended, the next one may run: it finds nothing left to send.
    WorkerProcess again({QStringLiteral("send"), second.path(), QStringLiteral("none")});
    QVERIFY2(again.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(again.transcript()));
    QVERIFY2(again.finish() && EndedWell(again), qPrintable(again.transcript()));
    QCOMPARE(BoxesOf(again), QStringList{QStringLiteral("提示|没有需要上传的记录！")});
    QCOMPARE(server.count("POST"), 1);
}

// Two operators start on an empty database and both answer 是 to creating the register at
// the same moment: one creates it, the other finds it made, and both go on working on it.
void TestSharedWriters::twoCreateTheRegisterAtOnce()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    OfficeRegister office(pg);
    qputenv("MERVANTA_DATABASE", pg.connectionText().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("MERVANTA_DATABASE"); });
    QTemporaryDir first, second;
    office.closeGate(OfficeGate::Key::Create);
    WorkerProcess one({QStringLiteral("create"), first.path()});
    WorkerProcess two({QStringLiteral("create"), second.path()});
    QVERIFY2(one.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(one.transcript()));
    QVERIFY2(two.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(two.transcript()));
    office.openGate(OfficeGate::Key::Create);
    QVERIFY2(one.finish(kLongWait), qPrintable(one.transcript()));
    QVERIFY2(two.finish(kLongWait), qPrintable(two.transcript()));
    for (const WorkerProcess *worker : {&one, &two})
        QVERIFY2(EndedWell(*worker) && worker->linesStartingWith(QStringLiteral("opened")).size() == 1,
                 qPrintable(worker->transcript()));
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_schema_version")).toInt(), 1);
    QCOMPARE(office.value(QStringLiteral("SELECT max(VERSION) FROM S_schema_version")).toInt(), RegisterSchemaVersion);
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_zone")).toInt(), 3348);
}

QTEST_MAIN(TestSharedWriters)
#include "tst_sharedwriters.moc"
