#include "LicenseFixture.h"
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "core/DatabaseLocation.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "settings/DatabaseChoice.h"
#include "settings/DatabaseChoiceDialog.h"
#include "settings/DatabaseChoiceRules.h"
#include "settings/Option.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

Q_DECLARE_METATYPE(DatabaseLocation)

namespace {
// The controls of the group "数据库" inside a dialog.
struct Group {
    explicit Group(QObject *dialog)
        : local(find<QRadioButton>(dialog, "rbLocalFile")), shared(find<QRadioButton>(dialog, "rbSharedServer")),
          connection(find<QLineEdit>(dialog, "edtConnection")), test(find<QPushButton>(dialog, "btnTestConnection")),
          copy(find<QPushButton>(dialog, "btnCopyRegister")), result(find<QLabel>(dialog, "lblTestResult")),
          effect(find<QLabel>(dialog, "lblEffect"))
    {
    }
    template <class Control> static Control *find(QObject *dialog, const char *name)
    {
        auto *control = dialog->findChild<Control *>(QString::fromLatin1(name));
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    void chooseShared(const QString &text)
    {
        shared->click();
        connection->setText(text);
    }

    QRadioButton *local, *shared;
    QLineEdit *connection;
    QPushButton *test, *copy;
    QLabel *result, *effect;
};

// Every file of the settings store, read as text.
QString settingsFiles(const QString &folder)
{
    QString all;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}
} // namespace

// The group "数据库": what it refuses, what it keeps for the next start, its connection
// test, and the options dialog that holds it.
class TestDatabaseChoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusal_data();
    void refusal();
    void saveKeepsTheChoiceForTheNextStart();
    void passwordIsNeitherKeptNorTried();
    void testConnection_data();
    void testConnection();
    void environmentOverrideIsSaid();
    void optionsDialogKeepsTheChoiceWithTheSettings();
    void choiceThatCannotBeKeptStopsTheOptionsSave();
    void copyCommandMakesTheRegisterAndCopiesOnce();

private:
    int runChoiceDialog(const std::function<void(QObject *dialog, Group &group)> &action);

    std::unique_ptr<TestEnv> m_env;
    QString m_server;
};

void TestDatabaseChoice::initTestCase()
{
    m_server = qEnvironmentVariable("MERVANTA_TEST_POSTGRES");
    if (m_server.isEmpty())
        QFAIL("MERVANTA_TEST_POSTGRES is not set: run the suite through ./test.sh, which starts the server");
}

void TestDatabaseChoice::init()
{
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    m_env = std::make_unique<TestEnv>();
}

void TestDatabaseChoice::cleanup()
{
    m_env.reset();
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
}

int TestDatabaseChoice::runChoiceDialog(const std::function<void(QObject *dialog, Group &group)> &action)
{
    m_env->ui.onDialog([&action](QObject *dialog) {
        Group group(dialog);
        action(dialog, group);
        return static_cast<QDialog *>(dialog)->result();
    });
    return Share().ShowOptions<TfrmDatabaseChoice>();
}

void TestDatabaseChoice::refusal_data()
{
    QTest::addColumn<DatabaseLocation>("location");
    QTest::addColumn<QString>("refusal"); // a part of the refusal; empty when the choice can be kept
    const QString pgpass = QStringLiteral("~/.pgpass");
    QTest::newRow("data file") << DatabaseLocation::localFile() << QString();
    QTest::newRow("service") << DatabaseLocation::sharedServer(QStringLiteral("service=mervanta")) << QString();
    QTest::newRow("host, database, user, TLS")
        << DatabaseLocation::sharedServer(QStringLiteral("host=db.office dbname=mervanta user=ops sslmode=require"))
        << QString();
    QTest::newRow("password file named") << DatabaseLocation::sharedServer(
                                                QStringLiteral("host=h passfile=/etc/pgpass"))
                                         << QString();
    QTest::newRow("address form") << DatabaseLocation::sharedServer(
                                         QStringLiteral("postgresql://ops@db.office/mervanta"))
                                  << QString();
    QTest::newRow("empty text") << DatabaseLocation::sharedServer(QStringLiteral("  ")) << QStringLiteral("请输入");
    QTest::newRow("password") << DatabaseLocation::sharedServer(QStringLiteral("host=h password=geheim")) << pgpass;
    QTest::newRow("quoted password with blanks")
        << DatabaseLocation::sharedServer(QStringLiteral("host=h  password = 'a b' user=u")) << pgpass;
    QTest::newRow("password in the address")
        << DatabaseLocation::sharedServer(QStringLiteral("postgresql://ops:geheim@db.office/mervanta")) << pgpass;
    QTest::newRow("password as address parameter")
        << DatabaseLocation::sharedServer(QStringLiteral("postgres://db.office/mervanta?password=geheim")) << pgpass;
    // libpq reads a dbname that is an address or key=value pairs as a connection text.
    QTest::newRow("password in an address as dbname")
        << DatabaseLocation::sharedServer(QStringLiteral("dbname=postgresql://ops:secret@127.0.0.1:21000/mervanta"))
        << pgpass;
    QTest::newRow("password in pairs as dbname")
        << DatabaseLocation::sharedServer(QStringLiteral("host=h dbname='user=ops password=secret'")) << pgpass;
    QTest::newRow("address as dbname, no password")
        << DatabaseLocation::sharedServer(QStringLiteral("dbname=postgresql://ops@127.0.0.1/mervanta")) << QString();
    QTest::newRow("unreadable text") << DatabaseLocation::sharedServer(QStringLiteral("host='db.office"))
                                     << QStringLiteral("无法识别该连接文本：");
    QTest::newRow("unknown keyword") << DatabaseLocation::sharedServer(QStringLiteral("hots=db.office"))
                                     << QStringLiteral("hots");
}

void TestDatabaseChoice::refusal()
{
    QFETCH(DatabaseLocation, location);
    QFETCH(QString, refusal);
    const QString found = DatabaseChoiceRules::Refusal(location);
    if (refusal.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(refusal), qPrintable(found));
}

void TestDatabaseChoice::saveKeepsTheChoiceForTheNextStart()
{
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::localFile());
    int result = runChoiceDialog([&](QObject *dialog, Group &group) {
        QVERIFY(group.local->isChecked());
        QVERIFY(!group.connection->isEnabled());
        QVERIFY(!group.test->isEnabled());
        QVERIFY(!group.copy->isEnabled());
        QCOMPARE(group.effect->text(), QStringLiteral("更改在下次启动本程序时生效。"));
        group.chooseShared(QStringLiteral(" service=mervanta "));
        QVERIFY(group.connection->isEnabled() && group.test->isEnabled() && group.copy->isEnabled());
        Group::find<QPushButton>(dialog, "BitBtn1")->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::sharedServer(QStringLiteral("service=mervanta")));
    QCOMPARE(m_env->ui.texts(), QStringList{QStringLiteral("数据库的选择已保存，下次启动本程序时生效。")});

    // Opened again, it shows what is kept; back to the data file.
    m_env->ui.clear();
    result = runChoiceDialog([&](QObject *dialog, Group &group) {
        QVERIFY(group.shared->isChecked());
        QCOMPARE(group.connection->text(), QStringLiteral("service=mervanta"));
        group.local->click();
        Group::find<QPushButton>(dialog, "BitBtn1")->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(DatabaseLocationStore::stored().kind, DatabaseLocation::Kind::LocalFile);

    // Saving what is kept tells nothing; closing keeps nothing.
    m_env->ui.clear();
    runChoiceDialog([](QObject *dialog, Group &) { Group::find<QPushButton>(dialog, "BitBtn1")->click(); });
    QVERIFY(m_env->ui.boxes().isEmpty());
    runChoiceDialog([](QObject *dialog, Group &group) {
        group.chooseShared(QStringLiteral("service=other"));
        Group::find<QPushButton>(dialog, "BitBtn2")->click();
    });
    QCOMPARE(DatabaseLocationStore::stored().kind, DatabaseLocation::Kind::LocalFile);
}

void TestDatabaseChoice::passwordIsNeitherKeptNorTried()
{
    const QString text = m_server + QStringLiteral(" password=geheim");
    const int result = runChoiceDialog([&](QObject *dialog, Group &group) {
        group.chooseShared(text);
        group.test->click();
        // Refused before any connection is tried: the line says why instead of a server's answer.
        QVERIFY2(group.result->text().contains(QStringLiteral("~/.pgpass")), qPrintable(group.result->text()));
        QVERIFY(!group.result->text().contains(QStringLiteral("连接成功")));
        Group::find<QPushButton>(dialog, "BitBtn1")->click();
        QVERIFY(static_cast<QWidget *>(dialog)->isVisible()); // the dialog stays open
        Group::find<QPushButton>(dialog, "BitBtn2")->click();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(m_env->ui.boxes().size(), 1);
    QCOMPARE(m_env->ui.boxes().first().caption, QStringLiteral("失败"));
    QVERIFY(m_env->ui.boxes().first().text.contains(QStringLiteral("pg_service.conf")));
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::localFile());
    QVERIFY(!settingsFiles(m_env->path(QStringLiteral("settings"))).contains(QStringLiteral("geheim")));
}

void TestDatabaseChoice::testConnection_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("the suite's server") << true;
    QTest::newRow("a port where nothing listens") << false;
}

void TestDatabaseChoice::testConnection()
{
    QFETCH(bool, reachable);
    const QString text = reachable ? m_server : PostgresTestDatabase::closedPortText();
    runChoiceDialog([&](QObject *dialog, Group &group) {
        group.chooseShared(text);
        group.test->click();
        const QString line = group.result->text();
        if (reachable) {
            QVERIFY2(line.startsWith(QStringLiteral("连接成功")), qPrintable(line));
        } else {
            QVERIFY2(line.startsWith(QStringLiteral("连接失败：")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("127.0.0.1")), qPrintable(line)); // libpq's own text
        }
        Group::find<QPushButton>(dialog, "BitBtn2")->click();
    });
    // A test keeps nothing.
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::localFile());
    QVERIFY(m_env->ui.boxes().isEmpty());
}

void TestDatabaseChoice::environmentOverrideIsSaid()
{
    qputenv(DatabaseLocationStore::EnvironmentVariable, m_server.toUtf8());
    runChoiceDialog([&](QObject *dialog, Group &group) {
        QVERIFY2(group.effect->text().contains(QStringLiteral("MERVANTA_DATABASE")), qPrintable(group.effect->text()));
        // The variable's text is not shown as the choice: the group shows what is kept.
        QVERIFY(group.local->isChecked());
        QCOMPARE(group.connection->text(), QString());
        group.chooseShared(QStringLiteral("service=mervanta"));
        Group::find<QPushButton>(dialog, "BitBtn1")->click();
    });
    QCOMPARE(m_env->ui.boxes().size(), 1);
    QVERIFY(m_env->ui.boxes().first().text.contains(QStringLiteral("MERVANTA_DATABASE")));
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::sharedServer(QStringLiteral("service=mervanta")));
}

void TestDatabaseChoice::optionsDialogKeepsTheChoiceWithTheSettings()
{
    m_env->openReady();
    m_env->ui.answer(mb::IdYes); // the question for an address other than the default
    m_env->ui.onDialog([&](QObject *dialog) {
        auto *options = static_cast<QDialog *>(dialog);
        auto *group = dialog->findChild<DatabaseChoiceGroup *>(QStringLiteral("GroupBox4"));
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("BitBtn1"));
        if (!group || !save)
            return -1;
        // Below the office's settings and above the buttons, inside the dialog.
        const QRect inside(QPoint(0, 0), options->size());
        if (!inside.contains(group->geometry()) || group->geometry().bottom() >= save->y())
            return -2;
        Group controls(dialog);
        controls.chooseShared(m_server);
        dialog->findChild<QLineEdit *>(QStringLiteral("edtMONITOR_ORG_NAME"))->setText(QStringLiteral("新的发证机关"));
        save->click();
        return options->result();
    });
    QCOMPARE(Share().ShowOptions<TfrmOption>(), int(QDialog::Accepted));
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::sharedServer(m_server));
    QCOMPARE(SystemInfo().GetMonitorOrgName(), QStringLiteral("新的发证机关"));
    QVERIFY(m_env->ui.texts().contains(QStringLiteral("数据库的选择已保存，下次启动本程序时生效。")));
}

void TestDatabaseChoice::choiceThatCannotBeKeptStopsTheOptionsSave()
{
    m_env->openReady();
    const QString authority = SystemInfo().GetMonitorOrgName();
    m_env->ui.onDialog([&](QObject *dialog) {
        Group controls(dialog);
        controls.chooseShared(QStringLiteral("host=db.office password=geheim"));
        dialog->findChild<QLineEdit *>(QStringLiteral("edtMONITOR_ORG_NAME"))->setText(QStringLiteral("新的发证机关"));
        dialog->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        return static_cast<QDialog *>(dialog)->isVisible() ? 1 : 0;
    });
    QCOMPARE(Share().ShowOptions<TfrmOption>(), 1); // still open after the refused save
    QCOMPARE(m_env->ui.boxes().size(), 1);
    QVERIFY(m_env->ui.boxes().first().text.contains(QStringLiteral("~/.pgpass")));
    // Nothing written: neither the settings nor the choice.
    QCOMPARE(SystemInfo().GetMonitorOrgName(), authority);
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::localFile());
}

void TestDatabaseChoice::copyCommandMakesTheRegisterAndCopiesOnce()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    m_env->openReady();
    for (const char *number : {"京001", "京002", "京003"})
        InsertLicense({{LicenseColumn::LICENSE_NUM, QString::fromUtf8(number)}});
    m_env->ui.clear();
    m_env->ui.answer(mb::IdYes); // copy?
    m_env->ui.answer(mb::IdOk);  // copied
    m_env->ui.answer(mb::IdYes); // copy again?
    QString firstResult;
    runChoiceDialog([&](QObject *dialog, Group &group) {
        group.chooseShared(pg.connectionText());
        group.copy->click();
        firstResult = group.result->text();
        group.copy->click(); // the register now holds licences
        Group::find<QPushButton>(dialog, "BitBtn2")->click();
    });
    // The empty database got the register, then the data file's rows.
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 3);
    QCOMPARE(pg.value(QStringLiteral("SELECT CVALUE FROM S_config WHERE CNAME = 'ZONE_CODE'")).toString(),
             QStringLiteral("11010100"));
    QVERIFY2(firstResult.startsWith(QStringLiteral("已复制：许可证 3 条")), qPrintable(firstResult));
    const QStringList texts = m_env->ui.texts();
    QCOMPARE(texts.size(), 4);
    QVERIFY(texts.at(0).contains(QStringLiteral("本机数据文件不会改变")));
    QCOMPARE(texts.at(1), firstResult);
    QVERIFY2(texts.at(3).contains(QStringLiteral("只能复制到空的登记簿")), qPrintable(texts.at(3)));
    QCOMPARE(m_env->ui.boxes().at(3).caption, QStringLiteral("失败"));
    // Copying keeps no choice: the data file is still where the register lives.
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::localFile());
}

QTEST_MAIN(TestDatabaseChoice)
#include "tst_databasechoice.moc"
