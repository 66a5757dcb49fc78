#include "BureauServer.h"
#include "CrashableServer.h"
#include "LicenseFixture.h"
#include "OfficeRegister.h"
#include "PostgresTestDatabase.h"
#include "StallingProxy.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "WorkerOutput.h"
#include "WorkerProcess.h"
#include "core/MessageFlags.h"
#include "core/PostgresRegisterStore.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "core/SystemInfo.h"
#include "register/Main.h"
#include "upload/PackageResend.h"
#include "upload/SendToBureau.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The shared register when things go wrong: an operator's connection ended by the server
// in the middle of an import, and an operator whose role may read but not write.
class TestSharedFaults : public QObject {
    Q_OBJECT
private slots:
    void connectionEndedMidImport_data();
    void connectionEndedMidImport();
    void summaryIsOnTheServersDisk();
    void serverCrashMidImportKeepsTheCount();
    void readOnlyRoleBrowsesAndSearches();
    void readOnlyRoleWritesNothing_data();
    void readOnlyRoleWritesNothing();
    void networkStallsMidImport_data();
    void networkStallsMidImport();
    void sendersConnectionEndedWhilePosting();
    void resendersConnectionEndedWhilePosting();
    void sendLeaseLeftBehind_data();
    void sendLeaseLeftBehind();
};

namespace {
constexpr int kItems = 20000;
constexpr int kStopAt = 7000;
constexpr int kLongWait = 600000; // a safety net for a hung worker, never a measure

QString number(int i)
{
    return QStringLiteral("京断%1").arg(i, 6, 10, QLatin1Char('0'));
}

// A package of `count` licences; with `besideOnly`, only licences whose records an import
// run sends through the connections it opens beside the program's own.
QString writePackage(const QString &path, int count, const QString &prefix = QStringLiteral("京断"),
                     bool besideOnly = false)
{
    QList<UncItem> items;
    items.reserve(count);
    for (int i = 0; items.size() < count; ++i) {
        UncItem item;
        item.licenseNum = prefix + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        item.corpName = QStringLiteral("断线企业%1").arg(i);
        if (besideOnly && PostgresRegisterStore::ImportRun::ConnectionFor(
                              item.licenseNum, PostgresRegisterStore::ImportRun::kConnections) == 0)
            continue;
        items << item;
    }
    WriteZipArchive(path, {{QStringLiteral("data.xml"), UncDocumentBytes(items, "GBK")}});
    return path;
}

// Every line of the worker between two markers: the first line starting with `from` and
// the next one starting with `to` after it.
QStringList linesBetween(const WorkerProcess &worker, const QString &from, const QString &to)
{
    const QStringList lines = worker.lines();
    QStringList between;
    bool inside = false;
    for (const QString &line : lines) {
        if (!inside) {
            inside = line.startsWith(from);
            continue;
        }
        if (line.startsWith(to))
            break;
        between << line;
    }
    return between;
}

// The number of records an ended import's box says were saved; -1 when it says none.
int savedCountTold(const QString &box)
{
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("此前导入的 (\\d+) 条记录已保存")).match(box);
    return said.hasMatch() ? said.captured(1).toInt() : -1;
}

// The register's licences as one text, to see that nothing changed.
QString registerDigest(OfficeRegister &office)
{
    return office
        .value(QStringLiteral("SELECT coalesce(md5(string_agg(ID || '|' || coalesce(LICENSE_NUM, '') || '|' || "
                              "coalesce(CORP_NAME, '') || '|' || coalesce(STATUS, -1) || '|' || "
                              "coalesce(LAST_UPDATE_TIME, ''), ',' ORDER BY ID)), '') FROM S_license"))
        .toString();
}

void fillEditor(QObject *editor, const QString &licenseNum)
{
    editor->findChild<QLineEdit *>(QStringLiteral("LICENSE_NUM"))->setText(licenseNum);
    editor->findChild<QLineEdit *>(QStringLiteral("CORP_NAME"))->setText(QStringLiteral("只读企业"));
    editor->findChild<QLineEdit *>(QStringLiteral("REG_ADDRESS"))->setText(QStringLiteral("东城区1号"));
    editor->findChild<QLineEdit *>(QStringLiteral("PRINCIPAL"))->setText(QStringLiteral("李四"));
    editor->findChild<QLineEdit *>(QStringLiteral("QUALITY_PRINCIPAL"))->setText(QStringLiteral("王五"));
    editor->findChild<QPlainTextEdit *>(QStringLiteral("WORKING_SCOPE"))->setPlainText(QStringLiteral("Ⅱ类"));
}

// A register of three pending licences, set up by the superuser with the send pointed at
// the test's server; the operator then starts as the read-only role.
struct ReadOnlyOffice {
    PostgresTestDatabase pg;
    BureauServer server;
    QString readerText;
    bool prepare()
    {
        if (!pg.ready())
            return false;
        TestEnv admin;
        admin.openReadyOn(pg.connectionText());
        for (int i = 1; i <= 3; ++i)
            InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京读%1").arg(i)},
                           {LicenseColumn::CORP_NAME, QStringLiteral("读者企业%1").arg(i)},
                           {LicenseColumn::REG_ADDRESS, QStringLiteral("西城区2号")},
                           {LicenseColumn::PRINCIPAL, QStringLiteral("赵六")},
                           {LicenseColumn::QUALITY_PRINCIPAL, QStringLiteral("钱七")},
                           {LicenseColumn::WORKING_SCOPE, QStringLiteral("Ⅱ类")},
                           {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("北京市药品监督管理局")},
                           {LicenseColumn::LICENSE_DATE, QStringLiteral("2024-01-02")},
                           {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2024-01-02")},
                           {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2029-01-01")}});
        SystemInfo().SetIp(server.url());
        SetUploadTimeouts(30);
        readerText = pg.readOnlyRole();
        return true;
    }
};
} // namespace

void TestSharedFaults::connectionEndedMidImport_data()
{
    QTest::addColumn<bool>("besides");
    QTest::newRow("the program's connection ended") << false;
    QTest::newRow("one of the import's other connections ended") << true;
}

void TestSharedFaults::connectionEndedMidImport()
{
    QFETCH(bool, besides);
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    OfficeRegister office(pg);
    QTemporaryDir packages, program;
    const QString package = writePackage(packages.filePath(QStringLiteral("cut.unc")), kItems);

    // The import waits at record kStopAt; its connection is ended from here meanwhile. The
    // worker then runs the same import again as the operator's next command.
    office.closeGate(OfficeGate::Key::Import);
    office.closeGate(OfficeGate::Key::NextRun);
    WorkerProcess worker({QStringLiteral("import-unc"), program.path(), package, QStringLiteral("ignore"),
                          QString::number(kStopAt), QStringLiteral("2")});
    QVERIFY2(worker.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(worker.transcript()));
    const int backend = besides ? office.importConnectionBeside() : BackendOf(worker);
    QVERIFY2(backend > 0, qPrintable(worker.transcript()));
    // Records sent before the gate may still be committing until the session has ended;
    // none is sent after it. The position counts from 0: records 0 to kStopAt are merged.
    // The import's other connections are left alone: the run finds the loss on its own.
    QVERIFY(office.terminate(backend));
    int committed = office.licences();
    QVERIFY2(committed > 0 && committed <= kStopAt + 1, qPrintable(QString::number(committed)));
    office.openGate(OfficeGate::Key::Import);

    // The first run stops with its message, and what it had committed stays.
    QVERIFY2(worker.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(worker.transcript()));
    const QStringList firstRun = linesBetween(worker, QStringLiteral("gate"), QStringLiteral("done"));
    QStringList boxes;
    for (const QString &line : firstRun)
        if (line.startsWith(QStringLiteral("box ")))
            boxes << line.mid(4);
    QVERIFY2(boxes.size() == 1 && CountsOf(worker).isEmpty(), qPrintable(worker.transcript()));
    QVERIFY2(boxes[0].section(QLatin1Char('|'), 1).startsWith(QStringLiteral("与数据库服务器的连接已中断")),
             qPrintable(boxes[0]));
    // What the message counts as saved is what the register holds: the records committed
    // before the loss, and those that went on through the import's other connections
    // until the loss was found.
    const int saved = savedCountTold(boxes[0]);
    // The list is read again after the message's count: on the program's connection ended
    // that fails, and says so on a line of its own in the same message.
    QCOMPARE(boxes[0].contains(QStringLiteral("记录列表未能刷新：")), !besides);
    QVERIFY2(saved >= committed, qPrintable(boxes[0]));
    QCOMPARE(office.licences(), saved);
    QCOMPARE(office.distinctLicenceNumbers(), saved);
    committed = saved;

    // The next command reconnects and completes the register.
    office.openGate(OfficeGate::Key::NextRun);
    QVERIFY2(worker.finish(kLongWait), qPrintable(worker.transcript()));
    QVERIFY2(EndedWell(worker), qPrintable(worker.transcript()));
    const QList<ImportCounts> counts = CountsOf(worker);
    QVERIFY2(counts.size() == 1, qPrintable(worker.transcript()));
    QCOMPARE(counts[0].imported, kItems - committed);
    QCOMPARE(counts[0].ignored, committed);
    QCOMPARE(counts[0].failed, 0);
    QCOMPARE(office.licences(), kItems);
    QCOMPARE(office.distinctLicenceNumbers(), kItems);
    QCOMPARE(office.licences(number(0)), 1);
    QCOMPARE(office.licences(number(kStopAt)), 1);
    QCOMPARE(office.licences(number(kItems - 1)), 1);
}

namespace {
// The register on a cluster the test may crash, with the program's environment on it.
struct CrashableOffice {
    CrashableServer server;
    TestEnv env;
    bool open()
    {
        if (!server.ready())
            return false;
        env.openReadyOn(server.connectionText());
        env.closeDatabase(); // the workers are the operators
        return true;
    }
    // The licences the register holds, read on a connection of the test's own.
    int licences()
    {
        const QString name = QStringLiteral("crash-count");
        int count = -1;
        {
            QString error;
            if (SharedRegister::Open(server.connectionText(), name, &error)) {
                QSqlQuery query(QSqlDatabase::database(name, false));
                if (query.exec(QStringLiteral("SELECT count(*) FROM S_license")) && query.next())
                    count = query.value(0).toInt();
            }
            QSqlDatabase::database(name, false).close();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }
};
} // namespace

// The summary of a run is shown once what it counts is on the server's disk: the server
// crashing right after it (no checkpoint, what was only in memory gone) loses none of it.
void TestSharedFaults::summaryIsOnTheServersDisk()
{
    CrashableOffice office;
    QVERIFY2(office.open(), qPrintable(office.server.error()));
    QTemporaryDir packages, program;
    const QString package = writePackage(packages.filePath(QStringLiteral("all.unc")), kItems);
    WorkerProcess worker({QStringLiteral("import-unc"), program.path(), package, QStringLiteral("ignore"),
                          QStringLiteral("0"), QStringLiteral("1")});
    QVERIFY2(worker.waitForLine(QStringLiteral("counts "), kLongWait), qPrintable(worker.transcript()));
    QVERIFY(office.server.crash());
    QVERIFY2(worker.finish(kLongWait), qPrintable(worker.transcript()));
    const QList<ImportCounts> counts = CountsOf(worker);
    QVERIFY2(counts.size() == 1 && counts[0].imported == kItems, qPrintable(worker.transcript()));
    QVERIFY(office.server.start());
    QCOMPARE(office.licences(), kItems);
}

// The server stops at once in the middle of an import: the message tells how many records
// the server had confirmed, and that the list could not be read again, in one box.
void TestSharedFaults::serverCrashMidImportKeepsTheCount()
{
    CrashableOffice office;
    QVERIFY2(office.open(), qPrintable(office.server.error()));
    QTemporaryDir packages, program;
    const QString package = writePackage(packages.filePath(QStringLiteral("cut.unc")), kItems);
    // The gate is the server's too: the worker waits at it until the crash ends its wait.
    const QString gate = QStringLiteral("crash-gate");
    {
        QString error;
        QVERIFY2(SharedRegister::Open(office.server.connectionText(), gate, &error), qPrintable(error));
        QSqlQuery hold(QSqlDatabase::database(gate, false));
        QVERIFY(hold.exec(QStringLiteral("SELECT pg_advisory_lock(%1, %2)")
                              .arg(OfficeGate::kClass)
                              .arg(int(OfficeGate::Key::Import))));
    }
    WorkerProcess worker({QStringLiteral("import-unc"), program.path(), package, QStringLiteral("ignore"),
                          QString::number(kStopAt), QStringLiteral("1")});
    QVERIFY2(worker.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(worker.transcript()));
    QVERIFY(office.server.crash());
    QSqlDatabase::database(gate, false).close();
    QSqlDatabase::removeDatabase(gate);
    QVERIFY2(worker.finish(kLongWait), qPrintable(worker.transcript()));
    const QStringList boxes = BoxesOf(worker);
    QVERIFY2(boxes.size() == 1, qPrintable(worker.transcript()));
    QVERIFY2(
        boxes[0].section(QLatin1Char('|'), 1).startsWith(QStringLiteral("与数据库服务器的连接已中断，导入已中止！")),
        qPrintable(boxes[0]));
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("此前导入的 (\\d+) 条记录已保存")).match(boxes[0]);
    QVERIFY2(said.hasMatch() && said.captured(1).toInt() > 0 && said.captured(1).toInt() <= kStopAt + 1,
             qPrintable(boxes[0]));
    QVERIFY2(boxes[0].contains(QStringLiteral("记录列表未能刷新：")), qPrintable(boxes[0]));
}

void TestSharedFaults::readOnlyRoleBrowsesAndSearches()
{
    ReadOnlyOffice office;
    QVERIFY2(office.prepare(), qPrintable(office.pg.error()));
    TestEnv env;
    qputenv("MERVANTA_DATABASE", office.readerText.toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("MERVANTA_DATABASE"); });
    QVERIFY2(env.open(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    TfrmMain main;
    main.show();
    QCOMPARE(main.listRowCount(), 3);
    main.findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME"))->setText(QStringLiteral("企业2"));
    main.action(QStringLiteral("actFind"))->trigger();
    QCOMPARE(main.listRowCount(), 1);
    QCOMPARE(main.listRow(0).value(LicenseColumn::LICENSE_NUM), QStringLiteral("京读2"));
    main.action(QStringLiteral("actViewAll"))->trigger();
    main.action(QStringLiteral("actRefresh"))->trigger();
    QCOMPARE(main.listRowCount(), 3);
    QVERIFY2(env.ui.boxes().isEmpty(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
}

void TestSharedFaults::readOnlyRoleWritesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("a new licence saved") << QStringLiteral("actAdd");
    QTest::newRow("a licence changed") << QStringLiteral("actModify");
    QTest::newRow("licences deleted") << QStringLiteral("actDelete");
    QTest::newRow("a Unc package imported") << QStringLiteral("actImportUnc");
    QTest::newRow("the pending licences sent") << QStringLiteral("actSendToNelvor");
}

void TestSharedFaults::readOnlyRoleWritesNothing()
{
    QFETCH(QString, command);
    ReadOnlyOffice office;
    QVERIFY2(office.prepare(), qPrintable(office.pg.error()));
    OfficeRegister watch(office.pg);
    const QString before = registerDigest(watch);
    QTemporaryDir packages;
    const QString package = writePackage(packages.filePath(QStringLiteral("new.unc")), 3, QStringLiteral("京新"));

    TestEnv env;
    qputenv("MERVANTA_DATABASE", office.readerText.toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("MERVANTA_DATABASE"); });
    QVERIFY2(env.open(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    TfrmMain main;
    main.show();
    QCOMPARE(main.listRowCount(), 3);
    main.grid()->selectAll();
    main.setCurrentListRow(0);
    env.ui.onBox([&](const ScriptedUi::Box &box) {
        // Whatever a command asks on the way is answered "yes".
        if ((box.flags & mb::ButtonMask) == mb::YesNo)
            env.ui.answer(mb::IdYes);
    });
    env.ui.onDialog([&](QObject *dialog) {
        // The licence editor is filled in and saved; another dialog is closed.
        if (auto *save = dialog->findChild<QPushButton *>(QStringLiteral("btnSave"))) {
            fillEditor(dialog, QStringLiteral("京读新1"));
            save->click();
        }
        return 0;
    });
    env.ui.answerFile(package);

    QAction *action = main.action(command);
    QVERIFY(action && action->isEnabled());
    action->trigger();
    // Said first, the server's own words may follow.
    const QStringList texts = env.ui.texts();
    QVERIFY2(std::any_of(texts.begin(), texts.end(),
                         [](const QString &text) { return text.startsWith(QStringLiteral("没有写入权限。")); }),
             qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(registerDigest(watch), before);
    QCOMPARE(office.server.count("POST"), 0);
    // The window stays usable: the command can be given again, and the connection reads the
    // list anew (no transaction left broken by the refused write).
    QVERIFY(action->isEnabled());
    env.ui.clear();
    main.action(QStringLiteral("actRefresh"))->trigger();
    QVERIFY2(env.ui.boxes().isEmpty(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QCOMPARE(main.listRowCount(), 3);
}

void TestSharedFaults::networkStallsMidImport_data()
{
    QTest::addColumn<bool>("abort");
    QTest::addColumn<bool>("besideOnly");
    QTest::addColumn<QString>("told");
    QTest::newRow("the answers overdue") << false << false << QStringLiteral("等待数据库服务器的应答超过");
    QTest::newRow("中止 pressed while the answers wait") << true << false << QStringLiteral("已按“中止”停止等待");
    // The program's own connection waits for nothing when the network stalls: it is given
    // up with the others, or the list read after the run would wait on it for good.
    QTest::newRow("overdue, only the other connections waiting")
        << false << true << QStringLiteral("等待数据库服务器的应答超过");
    QTest::newRow("中止, only the other connections waiting") << true << true << QStringLiteral("已按“中止”停止等待");
}

// The network between the operator and the server stops carrying anything in the middle of
// an import, without closing the connections: the run ends once the answers are overdue,
// or at once when the operator presses 中止, telling what was saved; its next command
// connects anew and completes the register.
void TestSharedFaults::networkStallsMidImport()
{
    QFETCH(bool, abort);
    QFETCH(bool, besideOnly);
    QFETCH(QString, told);
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    // Where the operator aborts, limits far beyond the test's patience: only 中止 ends the run.
    for (const char *setting : {"DB_STATEMENT_TIMEOUT", "DB_LOCK_TIMEOUT"})
        SystemInfo().SetConfig(QLatin1String(setting), abort ? QStringLiteral("100000") : QStringLiteral("1"));
    OfficeRegister office(pg);
    StallingProxy network(PostgresTestDatabase::tcpPort());
    constexpr int items = 2000, stopAt = 700;
    QTemporaryDir packages, program;
    const QString package =
        writePackage(packages.filePath(QStringLiteral("stall.unc")), items, QStringLiteral("京断"), besideOnly);
    qputenv(
        "MERVANTA_DATABASE",
        (pg.tcpConnectionText(QStringLiteral("disable")) + QStringLiteral(" port=%1").arg(network.port())).toUtf8());
    qputenv("MERVANTA_GATE_DATABASE", pg.connectionText().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("MERVANTA_GATE_DATABASE"); });

    office.closeGate(OfficeGate::Key::Import);
    office.closeGate(OfficeGate::Key::NextRun);
    WorkerProcess worker({QStringLiteral("import-unc"), program.path(), package, QStringLiteral("ignore"),
                          QString::number(stopAt), QStringLiteral("2"), abort ? QStringLiteral("abort") : QString()});
    QVERIFY2(worker.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(worker.transcript()));
    network.setStalled(true);
    office.openGate(OfficeGate::Key::Import);
    QVERIFY2(worker.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(worker.transcript()));
    const QStringList boxes = BoxesOf(worker);
    QVERIFY2(boxes.size() == 1 && CountsOf(worker).isEmpty(), qPrintable(worker.transcript()));
    QVERIFY2(boxes[0].contains(told), qPrintable(boxes[0]));
    // The records whose answers never came may have been saved as well (also later: the
    // network still carries what was on its way once it moves again).
    const int saved = savedCountTold(boxes[0]);
    QVERIFY2(saved > 0 && saved <= office.licences(), qPrintable(boxes[0]));
    network.setStalled(false);

    office.openGate(OfficeGate::Key::NextRun);
    QVERIFY2(worker.waitForLine(QStringLiteral("counts"), kLongWait), qPrintable(worker.transcript()));
    QVERIFY2(worker.finish() && EndedWell(worker), qPrintable(worker.transcript()));
    const QList<ImportCounts> counts = CountsOf(worker);
    QCOMPARE(counts[0].imported + counts[0].ignored, items);
    QVERIFY(counts[0].ignored >= saved);
    QCOMPARE(counts[0].failed, 0);
    QCOMPARE(office.distinctLicenceNumbers(), items);
    QCOMPARE(office.licences(), items);
}

namespace {
// A register of pending licences, the send pointed at the test's server.
struct SendingOffice {
    PostgresTestDatabase pg;
    TestEnv env;
    std::unique_ptr<OfficeRegister> office;
    BureauServer server;
    bool prepare(int pending)
    {
        if (!pg.ready())
            return false;
        env.openReadyOn(pg.connectionText());
        office = std::make_unique<OfficeRegister>(pg);
        SystemInfo().SetIp(server.url());
        SetUploadTimeouts(300);
        return office->exec(
            QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, WORKING_SCOPE, STATUS, "
                           "LAST_UPDATE_TIME, IS_LOGOUT) "
                           "SELECT 'SEND-' || i, '上报企业' || i, '京报' || i, '第二类医疗器械', 0, "
                           "to_char(now(), 'YYYY-MM-DD HH24:MI:SS'), 0 FROM generate_series(1, ?) AS i"),
            {pending});
    }
};
} // namespace

// The sender's connection is ended by the server while its package is on the way: the
// office's send lock stays with it, so a second operator sends nothing; the first one's
// accepted package is written down and its records marked on a new connection.
void TestSharedFaults::sendersConnectionEndedWhilePosting()
{
    SendingOffice sending;
    QVERIFY2(sending.prepare(3), qPrintable(sending.pg.error()));
    OfficeRegister &office = *sending.office;
    const BureauServer &server = sending.server;

    office.closeGate(OfficeGate::Key::Send);
    QTemporaryDir first, second;
    WorkerProcess one({QStringLiteral("send"), first.path(), QStringLiteral("upload")});
    QVERIFY2(one.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(one.transcript()));
    QVERIFY(office.terminate(BackendOf(one)));
    {
        WorkerProcess two({QStringLiteral("send"), second.path(), QStringLiteral("none")});
        QVERIFY2(two.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(two.transcript()));
        QVERIFY2(two.finish() && EndedWell(two), qPrintable(two.transcript()));
        QCOMPARE(BoxesOf(two), QStringList{QStringLiteral("提示|另一位操作员正在上报，请稍后再试。")});
        QCOMPARE(QDir(second.path()).entryList({QStringLiteral("*.dat"), QStringLiteral("*.xml")}, QDir::Files),
                 QStringList());
    }
    office.openGate(OfficeGate::Key::Send);
    QVERIFY2(one.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(one.transcript()));
    QVERIFY2(one.finish() && EndedWell(one), qPrintable(one.transcript()));
    // The question, then the success: no failure to write the run down.
    QCOMPARE(BoxesOf(one).size(), 2);
    QVERIFY2(hasBox(one, QStringLiteral("上传成功！")), qPrintable(one.transcript()));
    QCOMPARE(server.count("POST"), 1);
    QCOMPARE(office
                 .value(QStringLiteral("SELECT string_agg(OUTCOME::text || ':' || RECORD_COUNT, ',') FROM "
                                       "S_upload_run"))
                 .toString(),
             QStringLiteral("1:3"));
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_license WHERE STATUS = 0")).toInt(), 0);
    // The send's lease ended with it: the next send runs.
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_send_lease")).toInt(), 0);
}

// The upload history's re-send of a refused package: its connection ends while it posts
// and the bureau accepts the package. The re-send is written down and the records marked
// on a connection opened anew, and the operator is told it was accepted.
void TestSharedFaults::resendersConnectionEndedWhilePosting()
{
    SendingOffice sending;
    QVERIFY2(sending.prepare(3), qPrintable(sending.pg.error()));
    OfficeRegister &office = *sending.office;
    BureauServer &server = sending.server;
    server.setPostAnswer(BureauServer::Answer::Failed);
    sending.env.ui.answer(mb::IdYes);
    {
        TfrmMain main;
        SendToBureauRun refused(main);
        RunCommand([&] { refused.execute(); });
    }
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_license WHERE STATUS = 0")).toInt(), 3);
    const qint64 runId = office.value(QStringLiteral("SELECT max(RUN_ID) FROM S_upload_run")).toLongLong();
    server.setPostAnswer(BureauServer::Answer::Accept);

    office.closeGate(OfficeGate::Key::Send);
    QTemporaryDir program;
    WorkerProcess resender({QStringLiteral("resend"), program.path(), QString::number(runId)});
    QVERIFY2(resender.waitForLine(QStringLiteral("gate"), kLongWait), qPrintable(resender.transcript()));
    QVERIFY(office.terminate(BackendOf(resender)));
    office.openGate(OfficeGate::Key::Send);
    QVERIFY2(resender.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(resender.transcript()));
    QVERIFY2(resender.finish() && EndedWell(resender), qPrintable(resender.transcript()));
    QVERIFY2(resender.lines().contains(QStringLiteral("outcome %1 3").arg(int(ResendOutcome::Accepted))),
             qPrintable(resender.transcript()));
    QCOMPARE(server.count("POST"), 2);
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_license WHERE STATUS = 0")).toInt(), 0);
}

void TestSharedFaults::sendLeaseLeftBehind_data()
{
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<bool>("sends");
    QTest::newRow("renewed a minute ago: still held") << 1 << false;
    QTest::newRow("renewed eleven minutes ago: expired") << 11 << true;
}

// A send whose program is gone for good leaves its lease, which holds until it expires.
void TestSharedFaults::sendLeaseLeftBehind()
{
    QFETCH(int, minutesAgo);
    QFETCH(bool, sends);
    SendingOffice sending;
    QVERIFY2(sending.prepare(2), qPrintable(sending.pg.error()));
    OfficeRegister &office = *sending.office;
    const BureauServer &server = sending.server;
    QVERIFY(office.exec(QStringLiteral("INSERT INTO S_send_lease VALUES (1, 'someone', 'gone/1', now() - "
                                       "make_interval(mins => ?::integer), now() - make_interval(mins => ?::integer))"),
                        {minutesAgo + 5, minutesAgo}));
    QTemporaryDir program;
    WorkerProcess worker({QStringLiteral("send"), program.path(), QStringLiteral("none")});
    QVERIFY2(worker.waitForLine(QStringLiteral("done"), kLongWait), qPrintable(worker.transcript()));
    QVERIFY2(worker.finish() && EndedWell(worker), qPrintable(worker.transcript()));
    QCOMPARE(hasBox(worker, QStringLiteral("另一位操作员正在上报，请稍后再试。")), !sends);
    QVERIFY2(hasBox(worker, QStringLiteral("上传成功！")) == sends, qPrintable(worker.transcript()));
    QCOMPARE(server.count("POST"), sends ? 1 : 0);
    QCOMPARE(office.value(QStringLiteral("SELECT count(*) FROM S_send_lease")).toInt(), sends ? 0 : 1);
}

QTEST_MAIN(TestSharedFaults)
#include "tst_sharedfaults.moc"
