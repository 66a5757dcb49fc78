// The register on a PostgreSQL server: opening it by a libpq connection text (over the
// Unix socket and over TLS), testing a connection, making the register in an empty
// database and starting on it, the change notification, and the start's answers for an
// unreachable server, a database without a register and one of a newer program.
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "core/DatabaseLocation.h"
#include "core/Dm.h"
#include "core/PostgresRegisterStore.h"
#include "core/PostgresSchema.h"
#include "core/RecycleBin.h"
#include "core/RegisterStore.h"
#include "core/ServerTimeouts.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "core/SqlTransaction.h"
#include "core/SystemInfo.h"
#include "settings/RegionList.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <libpq-fe.h>

// Runs the program's start and its database calls against a real PostgreSQL database that each
// test makes for itself through pg, and checks the effects from a second session or in the
// server's catalogues. Registers of older versions are made backwards: a current one is created,
// the parts that later versions added are dropped, and the stored version is set back. The program
// is then started on the database, either with TestEnv::openReadyOn or, where the outcome itself
// is examined, by setting the environment variable and calling DataModuleCreate. The variable, the
// named Qt connections and the server time-outs are shared by the whole process, so tests clear
// them after use.
class TestSharedRegister : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data before the slot of the same name, then runs that one
    // once for every row. The QFETCH names and types must match the columns added there.
    void opensByConnectionText_data();
    void opensByConnectionText();
    void testConnectionTellsWhatItFound();
    void createsTheRegisterAndStartsOnIt();
    void startTellsUnreachableAndMissingRegister();
    void refusesARegisterOfANewerProgram();
    void upgradesARegisterOfTheVersionBefore_data();
    void upgradesARegisterOfTheVersionBefore();
    void schemaKeepsLicenceNumbersSingle_data();
    void schemaKeepsLicenceNumbersSingle();
    void upgradeToSingleNumbers_data();
    void upgradeToSingleNumbers();
    void upgradesEveryOlderVersion_data();
    void upgradesEveryOlderVersion();
    void writesAreOnTheServersDiskWhenCommitted_data();
    void writesAreOnTheServersDiskWhenCommitted();
    void notifiesEveryChangeOfTheRegister();
    void reconnectsAfterTheConnectionIsLost();
    void connectionCarriesTheNetworkLimits_data();
    void connectionCarriesTheNetworkLimits();
    void sessionTakesTheOfficesTimeouts();
};

void TestSharedRegister::opensByConnectionText_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<bool>("encrypted");
    // The unix socket row leaves sslMode empty, because the test reads it only when tcp is true.
    QTest::newRow("unix socket") << false << QString() << false;
    QTest::newRow("tcp sslmode=require") << true << QStringLiteral("require") << true;
    QTest::newRow("tcp sslmode=disable") << true << QStringLiteral("disable") << false;
}

void TestSharedRegister::opensByConnectionText()
{
    QFETCH(bool, tcp);
    QFETCH(QString, sslMode);
    QFETCH(bool, encrypted);
    MERVANTA_POSTGRES_DATABASE(pg);
    const QString text = tcp ? pg.tcpConnectionText(sslMode) : pg.connectionText();
    QString error;
    QVERIFY2(SharedRegister::Open(text, QStringLiteral("open-test"), &error), qPrintable(error));
    {
        // The false keeps Qt from opening the connection by itself, so what is examined is the
        // connection that Open made. The inner block ends the life of db and query before the name
        // is removed.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("open-test"), false);
        QSqlQuery query(db);
        // The server is asked whether this very session is encrypted, so the check does not rest
        // on what the client asked for. The coalesce turns a missing pg_stat_ssl row into false.
        QVERIFY(
            query.exec(QStringLiteral("SELECT current_database(), coalesce((SELECT ssl FROM pg_stat_ssl WHERE pid = "
                                      "pg_backend_pid()), false)")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), pg.name());
        QCOMPARE(query.value(1).toBool(), encrypted);
        query.finish();
        // The connections an import opens beside this one are made alike.
        {
            // The import needs a register of the current version:
            // upgradesARegisterOfTheVersionBefore shows that one left at version 2 gets a single
            // connection.
            QVERIFY(pg.createRegister());
            PostgresRegisterStore store(db);
            // The import object must stay alive while pg_stat_activity is read, since the sessions
            // counted below belong to it. It goes at the end of this block, before db is closed.
            const std::unique_ptr<RegisterImport> import = store.importRun();
            QCOMPARE(import->connections(), PostgresRegisterStore::ImportRun::kConnections);
            QVERIFY(query.exec(
                QStringLiteral("SELECT count(*), count(*) FILTER (WHERE s.ssl) FROM pg_stat_activity a "
                               "JOIN pg_stat_ssl s ON s.pid = a.pid WHERE a.datname = current_database() AND "
                               "a.application_name = '%1'")
                    .arg(QLatin1String(PostgresRegisterStore::ImportRun::kApplicationName))));
            QVERIFY(query.next());
            // The store's own connection counts as one of kConnections but does not carry the
            // import's application name, hence one fewer here.
            QCOMPARE(query.value(0).toInt(), int(PostgresRegisterStore::ImportRun::kConnections) - 1);
            // With TLS, every extra session must be encrypted, so both counts agree. Without it,
            // not a single one may be.
            QCOMPARE(query.value(1).toInt(), encrypted ? query.value(0).toInt() : 0);
            query.finish();
        }
        db.close();
    }
    // Qt warns and leaves queries unusable when a connection is removed while QSqlDatabase or
    // QSqlQuery objects still refer to it, so this stands outside the block that held them.
    QSqlDatabase::removeDatabase(QStringLiteral("open-test"));
}

void TestSharedRegister::testConnectionTellsWhatItFound()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QString result;
    QVERIFY(SharedRegister::TestConnection(pg.connectionText(), &result));
    // The text includes the server's major version, so this passes only on a PostgreSQL 15 server.
    QVERIFY2(result.startsWith(QStringLiteral("连接成功：PostgreSQL 15")), qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("还没有许可证登记簿")), qPrintable(result));
    // The same connection text is tested before and after the register is made, so the changed
    // answer comes from the database's content alone.
    QVERIFY(pg.createRegister());
    QVERIFY(SharedRegister::TestConnection(pg.connectionText(), &result));
    QVERIFY2(result.contains(QStringLiteral("已有许可证登记簿")), qPrintable(result));

    // In a libpq keyword text a later value replaces an earlier one, so the appended dbname wins
    // over the one already there. The answer must name the database that was asked for.
    QVERIFY(
        !SharedRegister::TestConnection(pg.connectionText() + QStringLiteral(" dbname=mervanta_no_such_db"), &result));
    QVERIFY2(result.contains(QStringLiteral("mervanta_no_such_db")), qPrintable(result));
}

void TestSharedRegister::createsTheRegisterAndStartsOnIt()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    // The database is still empty here, as createRegister is not called, so the start has to make
    // the tables and fill them.
    env.openReadyOn(pg.connectionText());
    QVERIFY(env.dm->shared());
    // A start on the server must not leave a local data file beside it.
    QVERIFY(!QFile::exists(SystemInfo().DataFileName()));
    QCOMPARE(PostgresSchema::StoredVersion(env.dm->adoConn()), RegisterSchemaVersion);
    // The region list as the data file has it, and the settings kept in the database.
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_zone")).toInt(), 3348);
    QCOMPARE(pg.value(QStringLiteral("SELECT ZONE_NAME FROM S_zone WHERE ZONE_CODE = '11010100'")).toString(),
             QStringLiteral("东城区"));
    // The zone code is read once through the program and once straight from S_config, which proves
    // that the setting is stored on the server and not in some local place.
    QCOMPARE(SystemInfo().GetZoneCode(), QStringLiteral("11010100"));
    QCOMPARE(pg.value(QStringLiteral("SELECT CVALUE FROM S_config WHERE CNAME = 'ZONE_CODE'")).toString(),
             QStringLiteral("11010100"));
    // The options dialog's lists read as from the data file.
    QSqlQuery zones(env.dm->adoConn());
    const QStringList provinces = RegionList::Provinces(zones);
    QCOMPARE(provinces.size(), 31);
    QCOMPARE(provinces.first(), RegionList::ItemText(QStringLiteral("北京市"), QStringLiteral("11000000")));
    QCOMPARE(RegionList::Districts(zones, QStringLiteral("11010000")).first(),
             RegionList::ItemText(QStringLiteral("东城区"), QStringLiteral("11010100")));
    // The tables have the columns of the data file's.
    QSqlQuery query(env.dm->adoConn());
    QVERIFY(query.exec(RegisterStore::ShapeCheckStatement()));
    // The names are in lower case because PostgreSQL folds unquoted names, so S_license is stored
    // as s_license. to_regclass gives NULL for an unknown table instead of an error, which lets
    // the check name the table that is absent.
    for (const QString &table : {QStringLiteral("s_license"), QStringLiteral("s_recycle"),
                                 QStringLiteral("s_upload_run"), QStringLiteral("s_upload_record")})
        QVERIFY2(pg.value(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(table)).toBool(),
                 qPrintable(table));

    // A second start finds the register and takes it as it is.
    env.closeDatabase();
    // A new TfrmDm carries nothing over from the first start, so the zone code read below must
    // come from the database.
    env.dm = std::make_unique<TfrmDm>();
    const StartOutcome again = env.dm->DataModuleCreate();
    QVERIFY(bool(again));
    QCOMPARE(SystemInfo().GetZoneCode(), QStringLiteral("11010100"));
}

void TestSharedRegister::startTellsUnreachableAndMissingRegister()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    // The appended port replaces the one in the text, which sends libpq to a port where no server
    // is expected.
    qputenv(DatabaseLocationStore::EnvironmentVariable, (pg.connectionText() + QStringLiteral(" port=1")).toUtf8());
    env.dm = std::make_unique<TfrmDm>();
    StartOutcome outcome = env.dm->DataModuleCreate();
    QVERIFY(!outcome);
    // A start can fail in two ways: with a refusal, or with a state in shared that the caller can
    // act on. An unreachable server is the second kind, so refusal must be empty.
    QVERIFY(!outcome.refusal);
    QCOMPARE(outcome.shared, StartOutcome::Shared::Unreachable);
    QVERIFY2(!outcome.serverText.isEmpty(), "libpq's text is handed on");

    // Tried again with the server there: the empty database holds no register yet.
    qputenv(DatabaseLocationStore::EnvironmentVariable, pg.connectionText().toUtf8());
    // The same TfrmDm is used again, so a failed DataModuleCreate must leave it in a state from
    // which it can be called once more.
    outcome = env.dm->DataModuleCreate();
    QCOMPARE(outcome.shared, StartOutcome::Shared::NoRegister);
    QVERIFY(!outcome.refusal);
    // The start only reports NoRegister. Making the tables is a separate call on the same object,
    // which then works on the shared register.
    outcome = env.dm->CreateSharedRegister();
    QVERIFY(bool(outcome));
    QVERIFY(env.dm->shared());
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
}

void TestSharedRegister::refusesARegisterOfANewerProgram()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // The 99 stands for any version above RegisterSchemaVersion, and the refusal has to repeat the
    // number it found.
    QVERIFY(pg.exec(QStringLiteral("UPDATE S_schema_version SET VERSION = 99")));
    TestEnv env;
    qputenv(DatabaseLocationStore::EnvironmentVariable, pg.connectionText().toUtf8());
    env.dm = std::make_unique<TfrmDm>();
    const StartOutcome outcome = env.dm->DataModuleCreate();
    // The variable is cleared before the checks, because a failing QVERIFY returns from the
    // function at once and would leave it set for the tests that follow.
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    QVERIFY(outcome.refusal);
    QVERIFY2(outcome.refusal->text.contains(QStringLiteral("版本为 99")), qPrintable(outcome.refusal->text));
}

void TestSharedRegister::upgradesARegisterOfTheVersionBefore_data()
{
    QTest::addColumn<bool>("owner");
    QTest::newRow("started by the register's owner") << true;
    QTest::newRow("started by a read-only role") << false;
}

// A register whose change notices do not yet carry their program's mark: the owner's start
// brings it to this version, and imports then use several connections; a role that may
// not change it works on it as it is, its imports through one connection.
void TestSharedRegister::upgradesARegisterOfTheVersionBefore()
{
    QFETCH(bool, owner);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // CREATE OR REPLACE keeps the triggers bound to the function, so they go on firing and now
    // send an empty payload. Dropping the function would mean making the triggers again.
    QVERIFY(pg.exec(QStringLiteral("CREATE OR REPLACE FUNCTION mervanta_register_changed() RETURNS trigger LANGUAGE "
                                   "plpgsql AS $$ BEGIN PERFORM pg_notify('%1', ''); RETURN NULL; END $$")
                        .arg(QLatin1String(SharedRegister::NotificationChannel))));
    QVERIFY(pg.exec(QStringLiteral("DROP TABLE S_send_lease")));
    // UX_license_key and its function are left in place, so the owner's upgrade from 2 must also
    // get through when it finds them there already.
    QVERIFY(pg.exec(QStringLiteral("UPDATE S_schema_version SET VERSION = 2")));
    // The two rows differ only in the role that connects. The checks below go through pg, whose
    // rights stay the same in both.
    const QString text = owner ? pg.connectionText() : pg.readOnlyRole();
    TestEnv env;
    qputenv(DatabaseLocationStore::EnvironmentVariable, text.toUtf8());
    env.dm = std::make_unique<TfrmDm>();
    const StartOutcome outcome = env.dm->DataModuleCreate();
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    QVERIFY2(!outcome.refusal, qPrintable(outcome.refusal ? outcome.refusal->text : QString()));
    // For the read-only role the stored version must still be 2: the start neither fails on the
    // upgrade nor records one that did not happen.
    QCOMPARE(pg.value(QStringLiteral("SELECT max(VERSION) FROM S_schema_version")).toInt(),
             owner ? RegisterSchemaVersion : 2);
    QCOMPARE(env.dm->store().importRun()->connections(),
             owner ? PostgresRegisterStore::ImportRun::kConnections : std::size_t(1));
    // The send lock is the register's lease once upgraded, the session's lock before.
    QCOMPARE(pg.value(QStringLiteral("SELECT to_regclass('s_send_lease') IS NOT NULL")).toBool(), owner);

    // The upgraded register's notices carry the mark of the session that changed it.
    if (owner) {
        QSqlDatabase listener = pg.connect(QStringLiteral("listener"));
        // PostgreSQL delivers a notice only to sessions that are already listening when the change
        // commits, so the subscription and the spy come before the insert.
        QVERIFY(listener.driver()->subscribeToNotification(QLatin1String(SharedRegister::NotificationChannel)));
        QSignalSpy spy(listener.driver(), &QSqlDriver::notification);
        // The true makes the setting last for the current transaction only. The DO block puts
        // set_config and the insert into one transaction, so the trigger still sees the mark; as
        // two separate statements under autocommit it would be gone by the insert.
        QVERIFY(pg.exec(QStringLiteral("DO $$ BEGIN PERFORM set_config('%1', 'a-copy', true); "
                                       "INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('A', 'N1'); END $$")
                            .arg(QLatin1String(SharedRegister::OriginSetting))));
        QTRY_COMPARE(spy.count(), 1);
        // The signal's arguments are the channel, the source and the payload, so index 2 is the
        // mark.
        QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("a-copy"));
    }
}

// Whoever writes to the register (psql, another program), one licence number is one row:
// the same licence as the program's rule sees it (ASCII letter case, the half-width form).
void TestSharedRegister::schemaKeepsLicenceNumbersSingle_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the same") << QStringLiteral("京A(1)-7") << true;
    QTest::newRow("other letter case") << QStringLiteral("京a(1)-7") << true;
    QTest::newRow("full-width digits, brackets and letter") << QStringLiteral("京Ａ（１）-７") << true;
    // This row holds an ordinary space after the first character and a full-width one at the end;
    // both must be ignored for the number to equal the first row's.
    QTest::newRow("spaces") << QStringLiteral("京 A(1)-7　") << true;
    QTest::newRow("another number") << QStringLiteral("京A(1)-8") << false;
}

void TestSharedRegister::schemaKeepsLicenceNumbersSingle()
{
    QFETCH(QString, second);
    QFETCH(bool, refused);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('A', '京A(1)-7')")));
    QString error;
    // exec returns true on success, so the negation gives "refused" and can be compared with the
    // column directly.
    QCOMPARE(!pg.exec(QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('B', '%1')").arg(second), &error),
             refused);
    // 23505 is PostgreSQL's code for a unique violation. Accepting the code or the index name
    // keeps the check independent of the server's message language, and rules out a refusal for
    // some other reason.
    if (refused)
        QVERIFY2(error.contains(QStringLiteral("23505")) || error.contains(QStringLiteral("ux_license_key")),
                 qPrintable(error));
    // Rows without a number are no licence of the same number.
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('C', ''), ('D', ''), ('E', NULL), "
                                   "('F', NULL)")));
}

void TestSharedRegister::upgradeToSingleNumbers_data()
{
    QTest::addColumn<bool>("duplicates");
    QTest::newRow("every number once") << false;
    QTest::newRow("a number held twice") << true;
}

// A register of the version before: upgraded in place when every number is held once; with
// a number held twice the register stays as it is, and the start goes on with a notice
// naming the number.
void TestSharedRegister::upgradeToSingleNumbers()
{
    QFETCH(bool, duplicates);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // The index is dropped first, since PostgreSQL refuses to drop a function while an index is
    // built on it.
    QVERIFY(pg.exec(QStringLiteral("DROP INDEX UX_license_key; DROP FUNCTION %1(text); "
                                   "UPDATE S_schema_version SET VERSION = 3")
                        .arg(QLatin1String(SharedRegister::LicenceKeyFunction))));
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('A', '京X-1'), ('B', '京Y-2')")));
    // These rows write the number of row A with other letter case and character widths. They can
    // go in only because the index was dropped above.
    if (duplicates)
        QVERIFY(
            pg.exec(QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('C', '京ｘ-1'), ('D', '京x-１')")));
    TestEnv env;
    qputenv(DatabaseLocationStore::EnvironmentVariable, pg.connectionText().toUtf8());
    env.dm = std::make_unique<TfrmDm>();
    const StartOutcome outcome = env.dm->DataModuleCreate();
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    // The start must succeed in both rows: numbers held twice hold back the upgrade, not the work.
    QVERIFY2(bool(outcome), qPrintable(outcome.refusal ? outcome.refusal->text : outcome.serverText));
    // With duplicates the version must remain 3, so that it agrees with the index still being
    // absent.
    QCOMPARE(pg.value(QStringLiteral("SELECT max(VERSION) FROM S_schema_version")).toInt(),
             duplicates ? 3 : RegisterSchemaVersion);
    QCOMPARE(pg.value(QStringLiteral("SELECT to_regclass('ux_license_key') IS NOT NULL")).toBool(), !duplicates);
    QCOMPARE(!env.dm->startNotices().empty(), duplicates);
    if (duplicates) {
        // The number held once must not appear, or the operator would be sent looking for a
        // conflict that does not exist.
        const QString text = env.dm->startNotices().front().text;
        QVERIFY2(text.contains(QStringLiteral("京X-1")) && text.contains(QStringLiteral("（2 条）")) &&
                     !text.contains(QStringLiteral("京Y-2")),
                 qPrintable(text));
    }
}

void TestSharedRegister::upgradesEveryOlderVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("undo");
    // Each piece takes away what one version step added. The rows combine them: 4 lacks only the
    // lease table, 3 also lacks the licence index and its function, and 2 lacks the mark in the
    // notices as well. A new schema version needs its own piece here, added to every older row.
    const QString withoutLease = QStringLiteral("DROP TABLE S_send_lease;");
    const QString withoutSingleNumbers = QStringLiteral("DROP INDEX UX_license_key; DROP FUNCTION %1(text);")
                                             .arg(QLatin1String(SharedRegister::LicenceKeyFunction));
    const QString withoutOrigin =
        QStringLiteral("CREATE OR REPLACE FUNCTION mervanta_register_changed() RETURNS trigger "
                       "LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_notify('%1', ''); RETURN NULL; "
                       "END $$;")
            .arg(QLatin1String(SharedRegister::NotificationChannel));
    QTest::newRow("2") << 2 << withoutLease + withoutSingleNumbers + withoutOrigin;
    QTest::newRow("3") << 3 << withoutLease + withoutSingleNumbers;
    QTest::newRow("4") << 4 << withoutLease;
}

// A register of each older version the program works on, as that version made it, is
// brought by the owner's start to the common version with every step after its own.
void TestSharedRegister::upgradesEveryOlderVersion()
{
    QFETCH(int, version);
    QFETCH(QString, undo);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // The version is filled into the UPDATE text alone, before it is joined to undo.
    QVERIFY(pg.exec(undo + QStringLiteral(" UPDATE S_schema_version SET VERSION = %1").arg(version)));
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    QVERIFY(env.dm->startNotices().empty());
    QCOMPARE(pg.value(QStringLiteral("SELECT max(VERSION) FROM S_schema_version")).toInt(), RegisterSchemaVersion);
    // The function body that sends the mark reads it with current_setting, while the version 2
    // body sends a fixed empty text. Looking at the stored source therefore tells which of the two
    // is installed.
    QVERIFY(pg.value(QStringLiteral("SELECT prosrc LIKE '%current_setting%' FROM pg_proc WHERE proname = "
                                    "'mervanta_register_changed'"))
                .toBool());
    QVERIFY(pg.value(QStringLiteral("SELECT to_regclass('ux_license_key') IS NOT NULL")).toBool());
    QVERIFY(pg.value(QStringLiteral("SELECT to_regclass('s_send_lease') IS NOT NULL")).toBool());
}

void TestSharedRegister::writesAreOnTheServersDiskWhenCommitted_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("a save") << QStringLiteral("save");
    QTest::newRow("a delete") << QStringLiteral("delete");
    QTest::newRow("a restore") << QStringLiteral("restore");
    QTest::newRow("the send's marking") << QStringLiteral("mark");
}

// Whatever the server's or the session's synchronous_commit, the program's writes that tell
// the operator they are saved commit with it on: the commit returns once the server has the
// transaction on its disk.
void TestSharedRegister::writesAreOnTheServersDiskWhenCommitted()
{
    QFETCH(QString, write);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // A setting made with ALTER DATABASE reaches only sessions opened later. The program connects
    // after this line and so starts with the value off; an "on" seen later must have been set by
    // the program.
    QVERIFY(pg.exec(QStringLiteral("ALTER DATABASE %1 SET synchronous_commit = off").arg(pg.name())));
    // The trigger runs inside the writing transaction and records the synchronous_commit value in
    // force there. The insert of row A fires it too, from the test's own session, so the table is
    // emptied last.
    QVERIFY(pg.exec(
        QStringLiteral("CREATE TABLE commit_modes (MODE TEXT); "
                       "CREATE FUNCTION note_commit_mode() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "INSERT INTO commit_modes VALUES (current_setting('synchronous_commit')); RETURN NULL; END $$; "
                       "CREATE TRIGGER commit_mode AFTER INSERT OR UPDATE OR DELETE ON S_license FOR EACH STATEMENT "
                       "EXECUTE FUNCTION note_commit_mode(); "
                       "INSERT INTO S_license (ID, LICENSE_NUM, STATUS, LAST_UPDATE_TIME) VALUES ('A', 'N-1', 0, "
                       "'2026-01-01 00:00:00'); "
                       "DELETE FROM commit_modes")));
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    RegisterStore &store = env.dm->store();
    const LicenseRow seen = *store.FindById(env.dm->adoqryTmp(), QStringLiteral("A"));
    if (write == QLatin1String("save")) {
        // The trigger notes the mode at the UPDATE, before the commit, so the setting has to be in
        // force by the time the write runs.
        SqlTransaction transaction = store.beginWrite();
        LicenseRow row = seen;
        row.value(LicenseColumn::CORP_NAME) = QStringLiteral("改");
        store.Update(env.dm->adoqryTmp(), QStringLiteral("A"), row);
        transaction.commit();
    } else if (write == QLatin1String("delete") || write == QLatin1String("restore")) {
        QCOMPARE(RecycleBin::MoveUnchangedToRecycleBin(store, {seen}, {}, Share().NowText()).moved, 1);
        if (write == QLatin1String("restore")) {
            // The delete's entry is cleared, so the result below speaks for the restore alone.
            QVERIFY(pg.exec(QStringLiteral("DELETE FROM commit_modes")));
            QVERIFY(RecycleBin::RestoreEntry(store, RecycleBin::Entries(store).front().recycleId,
                                             RecycleBin::Restore::IfFree, Share().NowText(), Share().NewId())
                        .restored);
        }
    } else {
        // The time is the LAST_UPDATE_TIME that row A was inserted with, and the 1 confirms that
        // this row was marked.
        QCOMPARE(Dm().store().MarkUploaded({{QStringLiteral("A"), QStringLiteral("2026-01-01 00:00:00")}}), 1);
    }
    // DISTINCT folds equal modes into one, so several writes with it on still give "on". One write
    // with it off would give "off,on", and no recorded write gives NULL, read as an empty text;
    // both fail.
    QCOMPARE(pg.value(QStringLiteral("SELECT string_agg(DISTINCT MODE, ',') FROM commit_modes")).toString(),
             QStringLiteral("on"));
}

void TestSharedRegister::notifiesEveryChangeOfTheRegister()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    QSqlDatabase listener = pg.connect(QStringLiteral("listener"));
    QVERIFY(listener.driver()->subscribeToNotification(QLatin1String(SharedRegister::NotificationChannel)));
    QSignalSpy spy(listener.driver(), &QSqlDriver::notification);
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('A', 'N1'), ('B', 'N2')")));
    // PostgreSQL also folds notices with the same channel and payload within one transaction into
    // one. QTRY_COMPARE runs the event loop while waiting, which the driver needs to read the
    // notice from its socket.
    QTRY_COMPARE(spy.count(), 1); // one statement, one notification
    QCOMPARE(spy.at(0).at(0).toString(), QLatin1String(SharedRegister::NotificationChannel));
    // OtherSource means that another session sent the notice, here the one behind pg and not the
    // listener.
    QCOMPARE(spy.at(0).at(1).value<QSqlDriver::NotificationSource>(), QSqlDriver::OtherSource);
    QVERIFY(pg.exec(QStringLiteral("DELETE FROM S_license WHERE ID = 'A'")));
    QTRY_COMPARE(spy.count(), 2);
    // A statement trigger fires even when no row matches, so this update would give a notice if
    // S_config had such a trigger.
    QVERIFY(pg.exec(QStringLiteral("UPDATE S_config SET CVALUE = 'x' WHERE CNAME = 'none'")));
    // That something does not arrive cannot be polled for, so the event loop runs for a fixed time
    // before the count is compared again.
    QTest::qWait(200);
    QCOMPARE(spy.count(), 2); // the settings are no change of the register
}

void TestSharedRegister::reconnectsAfterTheConnectionIsLost()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    QSqlDatabase &db = env.dm->adoConn();
    QVERIFY(db.driver()->subscribeToNotification(QLatin1String(SharedRegister::NotificationChannel)));
    // The server ends every session on this database but the one asking, the program's among them.
    // The client learns of it only when it next uses the connection.
    QVERIFY(pg.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND "
                                   "pid <> pg_backend_pid()")
                        .arg(pg.name())));
    // The command that meets the lost connection stops with its message...
    QVERIFY_THROWS_EXCEPTION(MervantaError, SystemInfo().GetConfig(QStringLiteral("ZONE_CODE")));
    // ...and the next one finds the connection opened again, listening as before.
    QString error;
    QVERIFY2(env.dm->reconnectIfLost(&error), qPrintable(error));
    QCOMPARE(SystemInfo().GetZoneCode(), QStringLiteral("11010100"));
    // LISTEN belongs to the server session and is lost with it, so the reconnect has to subscribe
    // again. Otherwise the program would work on but miss the changes made by others.
    QCOMPARE(db.driver()->subscribedToNotifications(), QStringList{QLatin1String(SharedRegister::NotificationChannel)});
}

void TestSharedRegister::connectionCarriesTheNetworkLimits_data()
{
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("address");
    QTest::addColumn<QString>("connectTimeout");
    QTest::addColumn<QString>("keepalivesIdle");
    // The two time-outs are in seconds. Where the connection text gives a value it must win, and
    // where it is silent the program fills in 10; the last row mixes both, with 4 from the address
    // and 10 for the idle time.
    QTest::newRow("none set: the program's") << QString() << false << QStringLiteral("10") << QStringLiteral("10");
    QTest::newRow("set by the text: kept") << QStringLiteral(" connect_timeout=3 keepalives_idle=7") << false
                                           << QStringLiteral("3") << QStringLiteral("7");
    QTest::newRow("an address with its own connect time-out")
        << QString() << true << QStringLiteral("4") << QStringLiteral("10");
}

void TestSharedRegister::connectionCarriesTheNetworkLimits()
{
    QFETCH(QString, added);
    QFETCH(bool, address);
    QFETCH(QString, connectTimeout);
    QFETCH(QString, keepalivesIdle);
    MERVANTA_POSTGRES_DATABASE(pg);
    // The address form cannot take keyword pairs appended with spaces, so it is written out whole.
    // The program's limits must reach the connection in this form as well.
    const QString text = address
                             ? QStringLiteral("postgresql://mervanta@127.0.0.1:%1/%2?sslmode=disable&connect_timeout=4")
                                   .arg(PostgresTestDatabase::tcpPort())
                                   .arg(pg.name())
                             : pg.tcpConnectionText(QStringLiteral("disable")) + added;
    QString error;
    QVERIFY2(SharedRegister::Open(text, QStringLiteral("limits-test"), &error), qPrintable(error));
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("limits-test"), false);
    QMap<QString, QString> used;
    // PQconninfo gives the options the live connection really uses, whatever text they came from.
    // The array ends with a null keyword, unset options have a null val, and a null result is
    // covered by the loop's first condition.
    PQconninfoOption *options = PQconninfo(SharedRegister::Handle(db));
    for (const PQconninfoOption *option = options; option && option->keyword; ++option)
        if (option->val)
            used.insert(QString::fromLatin1(option->keyword), QString::fromUtf8(option->val));
    // The values were copied into QString objects above, so the array can be released before they
    // are compared.
    PQconninfoFree(options);
    QCOMPARE(used.value(QStringLiteral("dbname")), pg.name());
    QCOMPARE(used.value(QStringLiteral("connect_timeout")), connectTimeout);
    QCOMPARE(used.value(QStringLiteral("keepalives")), QStringLiteral("1"));
    QCOMPARE(used.value(QStringLiteral("keepalives_idle")), keepalivesIdle);
    QCOMPARE(used.value(QStringLiteral("keepalives_interval")), QStringLiteral("5"));
    QCOMPARE(used.value(QStringLiteral("keepalives_count")), QStringLiteral("3"));
    // This one is in milliseconds: 25000 equals the default 10 s idle time plus 3 probes 5 s
    // apart. It stays the same in the row where the idle time is 7.
    QCOMPARE(used.value(QStringLiteral("tcp_user_timeout")), QStringLiteral("25000"));
    db.close();
    QSqlDatabase::removeDatabase(QStringLiteral("limits-test"));
}

// The office's settings in the register give every session of the program its statement and
// lock time-outs; a statement the server stops at its limit is told as such.
void TestSharedRegister::sessionTakesTheOfficesTimeouts()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    // The values are written before the start, because the program takes them from S_config while
    // it opens the register.
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES ('DB_STATEMENT_TIMEOUT', '1'), "
                                   "('DB_LOCK_TIMEOUT', '2'), ('DB_CONNECT_TIMEOUT', '7')")));
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    // The time-outs are held for the whole process. The guard puts the defaults back even when a
    // check below fails and returns early, so later tests do not run with a one-second limit.
    const auto restore = qScopeGuard([] { UseServerTimeouts(ServerTimeouts()); });
    QSqlQuery query(env.dm->adoConn());
    // PostgreSQL shows such a setting in the largest unit that fits, so one second reads as 1s and
    // not as 1000.
    QVERIFY(query.exec(QStringLiteral("SELECT current_setting('statement_timeout'), current_setting('lock_timeout')")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("1s"));
    QCOMPARE(query.value(1).toString(), QStringLiteral("2s"));
    // The connect time-out is no setting of the server session, so it is read from the program's
    // own state.
    QCOMPARE(CurrentServerTimeouts().connectSeconds, 7);
    // Sleeping for 3 s exceeds the 1 s limit, so the server must cancel the statement and exec
    // must fail.
    QVERIFY(!query.exec(QStringLiteral("SELECT pg_sleep(3)")));
    // DatabaseError gets nothing but the driver's message, so the code 57014, PostgreSQL's
    // query_canceled, has to be found in that text. It selects the message shown to the operator.
    const DatabaseError error(query.lastError().text());
    QCOMPARE(error.sqlState(), QStringLiteral("57014"));
    QVERIFY2(error.text().startsWith(QStringLiteral("数据库服务器未能在限定时间内完成本次操作")),
             qPrintable(error.text()));
}

// The guiless main still creates a QCoreApplication, whose event loop the notification tests need.
// The moc output is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSharedRegister)
#include "tst_sharedregister.moc"
