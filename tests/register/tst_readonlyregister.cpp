/*
 * Fills a database while it can still be written, takes away its write permission, and then runs
 * the main window on it and compares the file's bytes before and after. One test covers the start
 * with no settings stored. The other is data-driven and triggers one writing command per row, with
 * scripted answers waiting in case a question or dialog appears. Boxes recorded by env.ui are
 * compared as whole lists, so an extra message fails a test just as a missing one does.
 */
#include "BureauServer.h"
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/Main.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// A data file marked read-only: the start says once that the register can only be viewed,
// the register is listed, and every command that would write refuses once with
// "没有写入权限。" before it asks or writes anything, the file staying as it was.
class TestReadOnlyRegister : public QObject {
    Q_OBJECT
private slots:
    void startSaysSoOnceAndLists();
    // Qt Test calls this first, then runs the slot of the same name without _data once per row.
    void writingCommandsRefuseOnce_data();
    void writingCommandsRefuseOnce();

private:
    // Three pending licences, the send pointed at the server; then the file is made read-only.
    static void prepare(TestEnv &env, const QString &serverUrl, bool settings);
    static QByteArray contents(const QString &file);
};

namespace {
const QString kReadOnly = QStringLiteral("数据文件是只读的，只能查看。");
// Compared as a whole, so the CRLF between the two sentences counts.
const QString kRefused = QStringLiteral("没有写入权限。\r\n数据文件是只读的，只能查看。");
} // namespace

QByteArray TestReadOnlyRegister::contents(const QString &file)
{
    // A file that cannot be opened gives an empty array, not a test failure.
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestReadOnlyRegister::prepare(TestEnv &env, const QString &serverUrl, bool settings)
{
    env.installEmptyDatabase();
    QVERIFY(env.open());
    if (settings) {
        SystemInfo().SetZoneCode(QStringLiteral("11010100"));
        SystemInfo().SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
        SystemInfo().SetIp(serverUrl);
    }
    for (int i = 1; i <= 3; ++i)
        InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京读%1").arg(i)},
                       {LicenseColumn::CORP_NAME, QStringLiteral("读者企业%1").arg(i)},
                       {LicenseColumn::STATUS, 0}});
    // Closed before the permissions change, because a connection already open for writing could
    // keep that access; the tests' own open() then meets the read-only file.
    env.closeDatabase();
    QVERIFY(QFile::setPermissions(env.path(QStringLiteral("data.db")),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Forgets boxes from the writable phase, so the tests count from the read-only open onwards.
    env.ui.clear();
}

void TestReadOnlyRegister::startSaysSoOnceAndLists()
{
    TestEnv env;
    // Nothing set yet: the start would store the default server address.
    prepare(env, QString(), false);
    const QByteArray before = contents(env.path(QStringLiteral("data.db")));
    QVERIFY(env.open());
    env.ui.onDialog([](QObject *) { return 0; }); // the options dialog the start opens
    {
        // The inner scope destroys the window before the checks, so anything written while closing
        // would also show in the byte comparison.
        TfrmMain main;
        main.show();
        QCOMPARE(main.listRowCount(), 3);
    }
    QVERIFY2(env.ui.texts() == QStringList{kReadOnly}, qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("提示"));
    QVERIFY(contents(env.path(QStringLiteral("data.db"))) == before);
}

void TestReadOnlyRegister::writingCommandsRefuseOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("a new licence") << QStringLiteral("actAdd");
    QTest::newRow("a licence changed and saved") << QStringLiteral("actModify");
    QTest::newRow("licences deleted") << QStringLiteral("actDelete");
    QTest::newRow("a Unc package imported") << QStringLiteral("actImportUnc");
    QTest::newRow("a workbook imported") << QStringLiteral("actImportExcel");
    QTest::newRow("the pending licences sent") << QStringLiteral("actSendToNelvor");
    QTest::newRow("the authority saved in the options") << QStringLiteral("actOption");
}

void TestReadOnlyRegister::writingCommandsRefuseOnce()
{
    QFETCH(QString, command);
    // Declared before env and the window, so it is destroyed after both and outlives anything that
    // might still send to it.
    BureauServer server;
    TestEnv env;
    prepare(env, server.url(), true);
    const QString file = env.path(QStringLiteral("data.db"));
    const QByteArray before = contents(file);
    QTemporaryDir packages;
    const QString package = packages.filePath(QStringLiteral("new.unc"));
    UncItem item;
    item.licenseNum = QStringLiteral("京新1");
    item.corpName = QStringLiteral("新企业");
    // 京新1 is not among the prepared 京读1 to 京读3, so an import that got through would add a licence.
    WriteZipArchive(package, {{QStringLiteral("data.xml"), UncDocumentBytes({item}, "GBK")}});

    QVERIFY(env.open());
    QCOMPARE(env.ui.texts(), QStringList{kReadOnly});
    TfrmMain main;
    main.show();
    QCOMPARE(main.listRowCount(), 3);
    // Gives commands that work on the selection or the current row something to act on, so they
    // cannot end early for lack of a row.
    main.grid()->selectAll();
    main.setCurrentListRow(0);
    env.ui.clear();
    // Answers Yes only if such a question comes up; the box would still be recorded and fail the
    // comparison with kRefused.
    env.ui.onBox([&](const ScriptedUi::Box &box) {
        if ((box.flags & mb::ButtonMask) == mb::YesNo)
            env.ui.answer(mb::IdYes);
    });
    env.ui.onDialog([&](QObject *dialog) {
        // The editor is changed and saved; the options get another authority and are saved.
        if (auto *save = dialog->findChild<QPushButton *>(QStringLiteral("btnSave"))) {
            dialog->findChild<QLineEdit *>(QStringLiteral("CORP_NAME"))->setText(QStringLiteral("改过的企业"));
            save->click();
        } else if (auto *authority = dialog->findChild<QLineEdit *>(QStringLiteral("edtMONITOR_ORG_NAME"))) {
            // Differs from the authority stored by prepare, so saving has a real change to write.
            authority->setText(QStringLiteral("另一个发证机关"));
            dialog->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        }
        return 0;
    });
    // The workbook row gets this .unc path too, since the refusal is expected before a file is
    // read.
    env.ui.answerFile(package);

    QAction *action = main.action(command);
    // Triggering a disabled action does nothing, so this separates a greyed-out command from one
    // that refuses.
    QVERIFY(action && action->isEnabled());
    action->trigger();
    QCOMPARE(env.ui.texts(), QStringList{kRefused});
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(server.count("POST") + server.count("HEAD"), 0);
    // The window stays usable and the register as it was.
    QVERIFY(action->isEnabled());
    // Drops the refusal, so a box found after the refresh must come from the refresh itself.
    env.ui.clear();
    main.action(QStringLiteral("actRefresh"))->trigger();
    QVERIFY2(env.ui.boxes().isEmpty(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QCOMPARE(main.listRowCount(), 3);
    QVERIFY(contents(file) == before);
}

QTEST_MAIN(TestReadOnlyRegister)
#include "tst_readonlyregister.moc"
