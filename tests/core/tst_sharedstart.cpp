// What the start does when the register is to be on a server: an unreachable server offers
// to try again, to choose another database or to quit; a database without a register is
// asked about once.
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "core/DatabaseLocation.h"
#include "core/MessageFlags.h"
#include "core/Program.h"
#include "core/SharedRegister.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
// Stores the location that StartDataModule reads later. A failed store ends the run through
// qFatal, because the checks after it would be run against another database than the test means.
void keep(const DatabaseLocation &location)
{
    QString error;
    if (!DatabaseLocationStore::store(location, &error))
        qFatal("%s", qPrintable(error));
}

bool hasRegister(PostgresTestDatabase &pg)
{
    // to_regclass gives NULL for an unknown table name instead of an error, so a database without
    // the register yields false here rather than a failed query.
    return pg.value(QStringLiteral("SELECT to_regclass('s_license') IS NOT NULL")).toBool();
}

const QString kCreateQuestion = QStringLiteral("该数据库中还没有许可证登记簿，是否现在创建？");
} // namespace

// The tests store a location, queue the answers to the dialogs and boxes they expect, and only
// then call StartDataModule, which returns once those have been answered.
class TestSharedStart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void unreachableServerEndsOnQuit();
    void unreachableServerIsTriedAgain();
    void unreachableServerLeadsToTheDatabaseChoice();
    void passwordInsideTheDbnameIsRefused();
    void missingRegisterIsAskedOnceAndCreated();
    void declinedRegisterLeadsToTheDatabaseChoice_data();
    void declinedRegisterLeadsToTheDatabaseChoice();

private:
    // The unreachable-server dialog's text, checked, then the named button pressed.
    ScriptedUi::DialogAction answerUnreachable(const QString &button, const std::function<void()> &before = {});
    // The database choice dialog: the data file chosen and saved.
    static int chooseDataFile(QObject *dialog);

    std::unique_ptr<TestEnv> m_env;
    // Filled by the handlers that answerUnreachable makes, one entry for each dialog, so its size
    // tells how many connection attempts ended in that dialog.
    QStringList m_unreachableTexts;
};

void TestSharedStart::init()
{
    // The variable wins over the stored location, as the retry test relies on. A value left in the
    // environment would make the tests ignore what keep() stores.
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    m_env = std::make_unique<TestEnv>();
    m_env->installEmptyDatabase();
    m_env->dm = std::make_unique<TfrmDm>();
    m_unreachableTexts.clear();
}

void TestSharedStart::cleanup()
{
    m_env.reset();
}

ScriptedUi::DialogAction TestSharedStart::answerUnreachable(const QString &button, const std::function<void()> &before)
{
    // The button and the callback are captured by value because the handler runs after this
    // function has returned. What the callback itself captures by reference must live until
    // StartDataModule is done.
    return [this, button, before](QObject *dialog) {
        if (dialog->objectName() != QStringLiteral("frmServerUnreachable"))
            qFatal("not the unreachable-server dialog: %s", qPrintable(dialog->objectName()));
        m_unreachableTexts << dialog->findChild<QLabel *>(QStringLiteral("lblServerText"))->text();
        // Runs before the button is pressed, so that whatever it changes is already in place when
        // the program tries again.
        if (before)
            before();
        return ScriptedUi::pressButton(button)(dialog);
    };
}

int TestSharedStart::chooseDataFile(QObject *dialog)
{
    dialog->findChild<QRadioButton *>(QStringLiteral("rbLocalFile"))->click();
    return ScriptedUi::pressButton(QStringLiteral("BitBtn1"))(dialog);
}

void TestSharedStart::unreachableServerEndsOnQuit()
{
    keep(DatabaseLocation::sharedServer(PostgresTestDatabase::closedPortText()));
    m_env->ui.onDialog(answerUnreachable(QStringLiteral("btnQuit")));
    QVERIFY(!StartDataModule(*m_env->dm));
    // One entry shows that quitting ended the start without a second attempt.
    QCOMPARE(m_unreachableTexts.size(), 1);
    // The server's own words follow the program's.
    QVERIFY(m_unreachableTexts.first().startsWith(QStringLiteral("无法连接数据库服务器：")));
    QVERIFY2(m_unreachableTexts.first().contains(QStringLiteral("127.0.0.1")), qPrintable(m_unreachableTexts.first()));
    QVERIFY(m_env->ui.boxes().isEmpty());
    QVERIFY(!m_env->dm->adoConn().isOpen());
}

void TestSharedStart::unreachableServerIsTriedAgain()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    keep(DatabaseLocation::sharedServer(PostgresTestDatabase::closedPortText()));
    // Retried twice; before the second retry the server "comes up" (the variable names it).
    m_env->ui.onDialog(answerUnreachable(QStringLiteral("btnRetry")));
    // The first attempt fails and its dialog is answered with a retry. The second fails too, and
    // this handler sets the variable before it presses the button. The third attempt then
    // succeeds, which needs the location to be read anew for each attempt, and two texts are
    // recorded.
    m_env->ui.onDialog(answerUnreachable(QStringLiteral("btnRetry"), [&] {
        qputenv(DatabaseLocationStore::EnvironmentVariable, pg.connectionText().toUtf8());
    }));
    QVERIFY(StartDataModule(*m_env->dm));
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    QCOMPARE(m_unreachableTexts.size(), 2);
    QVERIFY(m_env->dm->shared());
    QVERIFY(m_env->dm->adoConn().isOpen());
    QVERIFY(m_env->ui.boxes().isEmpty()); // the register was there: nothing asked
}

// A connection text given for the run whose dbname is itself a connection text with a
// password: libpq would log in with it; the program refuses it before connecting.
void TestSharedStart::passwordInsideTheDbnameIsRefused()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // The quotes make the whole inner connection text, spaces included, the value of the one
    // dbname key.
    qputenv(DatabaseLocationStore::EnvironmentVariable,
            (QStringLiteral("dbname='") + pg.connectionText() + QStringLiteral(" password=secret'")).toUtf8());
    m_env->ui.onDialog(answerUnreachable(QStringLiteral("btnQuit")));
    // The result is kept so that the variable can be cleared before the first check: a failing
    // QVERIFY leaves the function at once and would skip the clearing.
    const bool started = StartDataModule(*m_env->dm);
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    QVERIFY(!started);
    QCOMPARE(m_unreachableTexts.size(), 1);
    // The hint at the password file tells this refusal apart from an ordinary failure to connect.
    QVERIFY2(m_unreachableTexts.first().contains(QStringLiteral("~/.pgpass")), qPrintable(m_unreachableTexts.first()));
    QVERIFY(!m_env->dm->adoConn().isOpen());
}

void TestSharedStart::unreachableServerLeadsToTheDatabaseChoice()
{
    keep(DatabaseLocation::sharedServer(PostgresTestDatabase::closedPortText()));
    m_env->ui.onDialog(answerUnreachable(QStringLiteral("btnDatabaseChoice")));
    m_env->ui.onDialog([](QObject *dialog) {
        if (dialog->objectName() != QStringLiteral("frmDatabaseChoice"))
            qFatal("not the database choice: %s", qPrintable(dialog->objectName()));
        return chooseDataFile(dialog);
    });
    QVERIFY(StartDataModule(*m_env->dm));
    QVERIFY(!m_env->dm->shared());
    // The server's location stored at the top of the test must have been replaced by the choice,
    // not merely passed over for this run.
    QCOMPARE(DatabaseLocationStore::stored(), DatabaseLocation::localFile());
    QCOMPARE(m_env->ui.texts(), QStringList{QStringLiteral("数据库的选择已保存，下次启动本程序时生效。")});
}

void TestSharedStart::missingRegisterIsAskedOnceAndCreated()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    keep(DatabaseLocation::sharedServer(pg.connectionText()));
    m_env->ui.answer(mb::IdYes);
    QVERIFY(StartDataModule(*m_env->dm));
    QCOMPARE(m_env->ui.texts(), QStringList{kCreateQuestion});
    QCOMPARE(m_env->ui.boxes().first().flags, mb::YesNo | mb::IconQuestion);
    // Asked through the test's own access to the server, so it does not depend on what the data
    // module reports about itself.
    QVERIFY(hasRegister(pg));
    QVERIFY(m_env->dm->shared());
    // The next start asks nothing.
    m_env->ui.clear();
    // A new data module stands for the next start of the program. The stored location and the
    // register made above stay as they are.
    m_env->dm = std::make_unique<TfrmDm>();
    QVERIFY(StartDataModule(*m_env->dm));
    QVERIFY(m_env->ui.boxes().isEmpty());
}

void TestSharedStart::declinedRegisterLeadsToTheDatabaseChoice_data()
{
    // The flag is also the result expected of StartDataModule: with a data file chosen the start
    // succeeds, otherwise it fails.
    QTest::addColumn<bool>("dataFileChosen");
    QTest::newRow("choice closed: the start ends") << false;
    QTest::newRow("data file chosen: the start goes on with it") << true;
}

void TestSharedStart::declinedRegisterLeadsToTheDatabaseChoice()
{
    QFETCH(bool, dataFileChosen);
    MERVANTA_POSTGRES_DATABASE(pg);
    keep(DatabaseLocation::sharedServer(pg.connectionText()));
    m_env->ui.answer(mb::IdNo);
    m_env->ui.onDialog([&](QObject *dialog) {
        return dataFileChosen ? chooseDataFile(dialog) : ScriptedUi::pressButton(QStringLiteral("BitBtn2"))(dialog);
    });
    QCOMPARE(StartDataModule(*m_env->dm), dataFileChosen);
    // Counted rather than compared with the whole list, because saving the choice of the data file
    // brings a message of its own.
    QCOMPARE(m_env->ui.texts().count(kCreateQuestion), 1);
    QCOMPARE(m_env->ui.dialogsShown(), 1);
    QVERIFY(!hasRegister(pg)); // nothing made on the server
    if (dataFileChosen) {
        QVERIFY(m_env->dm->adoConn().isOpen());
        QVERIFY(!m_env->dm->shared());
    }
}

QTEST_MAIN(TestSharedStart)
#include "tst_sharedstart.moc"
