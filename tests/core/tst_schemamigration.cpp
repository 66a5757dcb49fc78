/*
 * Runs the program's own start-up on data files put in place beforehand and checks what is left on
 * disk. The tests that start it make a TestEnv, prepare data.db in its directory or in an old one,
 * and call env.open(), then look at the recorded message boxes, at the open register and at the
 * files beside it. Files are prepared with the sqlite3 program and read back through a separate
 * read-only connection, so those checks do not lean on the code under test. The order is fixed: a
 * file must be ready before open().
 */
#include "TestEnv.h"
#include "core/DataDirectoryStore.h"
#include "core/RegisterSchemaVersion.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The schema step at start: a version-1 file as today's schema makes it is migrated after a
// backup, a newer file is refused, a failed step leaves the file as it was.
class TestSchemaMigration : public QObject {
    Q_OBJECT
private slots:
    void versionOneFileIsMigrated();
    void newerFileIsRefused();
    void failedStepLeavesTheFileAsItWas();
    // Qt Test calls the slot with the _data suffix first, then runs the test of the same name once
    // for each row it added.
    void carryOverCopesWithEitherVersion_data();
    void carryOverCopesWithEitherVersion();
    void emptyRegisterIsAtTheCurrentVersion();
    void versionTwoFileHasTheCurrentTables_data();
    void versionTwoFileHasTheCurrentTables();

private:
    // A register of version 1 made by the sqlite3 program from resources/schema.sql and the
    // region list, with one licence and its settings.
    static void makeVersionOne(const QString &file);
    // A failed QVERIFY returns from run() alone: the test is marked as failed, but the caller goes
    // on with its next line.
    static void run(const QString &file, const QString &sql);
    // The first column of the statement's first row, read through a connection of its own.
    static QVariant peek(const QString &file, const QString &sql);
    // Gives bare file names, so callers pass them through env.path() before reading the file.
    static QStringList backups(const QString &dir);
};

void TestSchemaMigration::run(const QString &file, const QString &sql)
{
    QProcess sqlite;
    // With -bail sqlite3 stops at the first error and exits with a code other than 0, which the
    // check below relies on. The arguments go as a list without a shell, so the SQL needs no shell
    // quoting.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file, sql});
    QVERIFY(sqlite.waitForFinished());
    QVERIFY2(sqlite.exitCode() == 0, sqlite.readAllStandardError().constData());
}

void TestSchemaMigration::makeVersionOne(const QString &file)
{
    const QString resources = TestEnv::sourceDir() + QStringLiteral("/resources/");
    // .read is a command of the sqlite3 program, not SQL, so it could not go through QSqlQuery.
    // The quotes keep a path with spaces in one piece. The schema comes first because the inserts
    // below need its tables.
    run(file, QStringLiteral(".read '%1schema.sql'").arg(resources));
    run(file, QStringLiteral(".read '%1regions.sql'").arg(resources));
    run(file, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME) "
                             "VALUES ('A1', '旧企业', '京001', 0, '2024-01-01 10:00:00'); "
                             "INSERT INTO S_config VALUES ('ZONE_CODE', '11010100'), "
                             "('MONITOR_ORG_NAME', '北京市药品监督管理局');"));
}

QVariant TestSchemaMigration::peek(const QString &file, const QString &sql)
{
    // Stays invalid if the file cannot be opened, the statement fails or there is no row. Callers
    // use isValid() to tell that a table is absent.
    QVariant value;
    {
        // The block ends the life of the database and query objects before removeDatabase(), which
        // requires that nothing uses the connection any more. The name "peek" is then free for the
        // next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        // Read-only, so looking at a file can neither change it nor create a missing one.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

QStringList TestSchemaMigration::backups(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("data.db.*.bak")}, QDir::Files);
}

void TestSchemaMigration::versionOneFileIsMigrated()
{
    TestEnv env;
    const QString file = env.path(QStringLiteral("data.db"));
    // The file has to be there before open(), which does the migration.
    makeVersionOne(file);
    QVERIFY(env.open());
    QVERIFY(env.ui.boxes().isEmpty());
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("PRAGMA user_version")), RegisterSchemaVersion);
    QCOMPARE(
        Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license WHERE ID = 'A1'")),
        1);
    QCOMPARE(SystemInfo().GetZoneCode(), QStringLiteral("11010100"));
    // A count of 0 proves two things: the table exists, since selecting from a missing one throws
    // DatabaseError, and the step put nothing in it.
    for (const char *table : {"S_recycle", "S_upload_run", "S_upload_record"})
        QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(),
                                       QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))),
                 0);

    // The backup is the version-1 file, complete, named after the moment.
    const QStringList kept = backups(env.dir());
    QCOMPARE(kept.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^data\\.db\\.\\d{14}\\.bak$")).match(kept.first()).hasMatch());
    const QString backup = env.path(kept.first());
    QCOMPARE(peek(backup, QStringLiteral("PRAGMA user_version")).toInt(), 1);
    QCOMPARE(peek(backup, QStringLiteral("SELECT CORP_NAME FROM S_license")).toString(), QStringLiteral("旧企业"));
    QCOMPARE(peek(backup, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // The copy lacks the new table, so it was taken before the step wrote anything.
    QVERIFY(!peek(backup, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'S_recycle'")).isValid());

    // A second start has nothing to migrate and keeps no second copy.
    QVERIFY(env.open());
    QCOMPARE(backups(env.dir()).size(), 1);
}

void TestSchemaMigration::newerFileIsRefused()
{
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    run(file, QStringLiteral("PRAGMA user_version = %1").arg(RegisterSchemaVersion + 1));
    QVERIFY(!env.open());
    QCOMPARE(env.ui.boxes().size(), 1);
    const QString text = env.ui.boxes().first().text;
    // The message must name both versions. If the current one were 5, it would hold "版本为 6" for
    // the file and "版本 5" for the program; the extra character keeps one check from matching the
    // other's text.
    QVERIFY2(text.contains(QStringLiteral("版本为 %1").arg(RegisterSchemaVersion + 1)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("版本 %1").arg(RegisterSchemaVersion)), qPrintable(text));
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    env.closeDatabase();
    QCOMPARE(peek(file, QStringLiteral("PRAGMA user_version")).toInt(), RegisterSchemaVersion + 1);
    // The refusal comes before any copy is made.
    QVERIFY(backups(env.dir()).isEmpty());
}

void TestSchemaMigration::failedStepLeavesTheFileAsItWas()
{
    TestEnv env;
    const QString file = env.path(QStringLiteral("data.db"));
    makeVersionOne(file);
    // Another connection holds the file's write lock for longer than the step waits, so
    // the step's first table cannot be written.
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(file);
    QVERIFY(holder.open());
    // BEGIN IMMEDIATE takes the write lock at once but still lets others read, so the version can
    // be read and the backup made before the step fails.
    QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    // The result is only stored here. A QVERIFY on this line would return on failure with the lock
    // still held and the connection still registered.
    const bool opened = env.open();
    QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
    holder.close();
    // Assigning an empty object drops the last reference to the connection, as the inner block
    // does in peek().
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QVERIFY(!opened);
    QCOMPARE(env.ui.boxes().size(), 1);
    const QString text = env.ui.boxes().first().text;
    QVERIFY2(text.contains(QStringLiteral("从版本 1 升级到版本 %1 失败").arg(RegisterSchemaVersion)), qPrintable(text));
    const QStringList kept = backups(env.dir());
    QCOMPARE(kept.size(), 1);
    // The user is told the name of the copy that was kept.
    QVERIFY(text.contains(kept.first()));
    env.closeDatabase();
    // Nothing of the step stays: same version, no recycle table, the licence there.
    QCOMPARE(peek(file, QStringLiteral("PRAGMA user_version")).toInt(), 1);
    QVERIFY(!peek(file, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'S_recycle'")).isValid());
    QCOMPARE(peek(file, QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 1);
    QCOMPARE(peek(env.path(kept.first()), QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 1);
}

void TestSchemaMigration::carryOverCopesWithEitherVersion_data()
{
    QTest::addColumn<bool>("versionOne");
    QTest::newRow("old file of version 1") << true;
    QTest::newRow("old file of the current version") << false;
}

void TestSchemaMigration::carryOverCopesWithEitherVersion()
{
    QFETCH(bool, versionOne);
    TestEnv env;
    QTemporaryDir old;
    const QString oldFile = old.path() + QStringLiteral("/data.db");
    if (versionOne) {
        makeVersionOne(oldFile);
    } else {
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldFile));
        // QFile::copy() also copies the permissions, so write access is set explicitly before
        // sqlite3 changes the file.
        QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner);
        // B1 exists only in the recycle table, so its arrival shows that this table is carried
        // over too. A version-1 file has no such table.
        run(oldFile, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, STATUS) VALUES ('A1', '旧企业', 0); "
                                    "INSERT INTO S_recycle (DELETED_TIME, ID, CORP_NAME) VALUES "
                                    "('2024-02-02 10:00:00', 'B1', '删掉的企业');"));
    }
    env.installEmptyDatabase();
    // The stored directory points to the old place and must be written before open(), which
    // fetches data.db from there.
    QVERIFY(DataDirectoryStore::write(old.path() + QLatin1Char('/'), nullptr));
    QVERIFY(env.open());
    QVERIFY2(env.ui.boxes().isEmpty(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    // The old file is moved rather than copied: it is gone once the start has succeeded.
    QVERIFY(!QFile::exists(oldFile));
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("PRAGMA user_version")), RegisterSchemaVersion);
    QCOMPARE(
        Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license WHERE ID = 'A1'")),
        1);
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_recycle")),
             versionOne ? 0 : 1);
    // Only the carried-over version-1 file needed a step, and so a copy.
    QCOMPARE(backups(env.dir()).size(), versionOne ? 1 : 0);
}

void TestSchemaMigration::emptyRegisterIsAtTheCurrentVersion()
{
    // The build runs the same steps on the empty register: a new register starts without one.
    QCOMPARE(peek(TestEnv::emptyDatabase(), QStringLiteral("PRAGMA user_version")).toInt(), RegisterSchemaVersion);
    TestEnv env;
    env.installEmptyDatabase();
    QVERIFY(env.open());
    QVERIFY(backups(env.dir()).isEmpty());
    // Its tables are those a migrated file gets.
    TestEnv migrated;
    makeVersionOne(migrated.path(QStringLiteral("data.db")));
    QVERIFY(migrated.open());
    // Compares the stored CREATE statements as text, so even a difference in spacing counts.
    // Sorting by name makes the order of creation irrelevant.
    const QString tables =
        QStringLiteral("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master "
                       "WHERE name LIKE 'S_recycle%' OR name LIKE 'S_upload%' OR name LIKE 'IX_recycle%' "
                       "OR name LIKE 'IX_upload%' ORDER BY name)");
    migrated.closeDatabase();
    QCOMPARE(peek(migrated.path(QStringLiteral("data.db")), tables).toString(),
             peek(TestEnv::emptyDatabase(), tables).toString());
}

void TestSchemaMigration::versionTwoFileHasTheCurrentTables_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable: it takes the current version") << false;
    QTest::newRow("read-only: it is viewed as it is") << true;
}

// The steps after version 2 changed the server's register only: a data file of version 2
// takes the current version without a step or a copy, and a read-only one opens as it is.
void TestSchemaMigration::versionTwoFileHasTheCurrentTables()
{
    QFETCH(bool, readOnly);
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    // Today's empty register with its number set back to 2 stands for a version-2 file, since the
    // tables are the same.
    run(file, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, STATUS) VALUES ('A1', '旧企业', 0); "
                             "PRAGMA user_version = 2;"));
    // Write access goes last, because run() above still has to change the file.
    if (readOnly)
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(env.open());
    QCOMPARE(env.ui.texts(), readOnly ? QStringList{QStringLiteral("数据文件是只读的，只能查看。")} : QStringList{});
    QCOMPARE(
        Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license WHERE ID = 'A1'")),
        1);
    env.closeDatabase();
    // The new number is written only where the file can be written; a read-only file keeps its 2.
    QCOMPARE(peek(file, QStringLiteral("PRAGMA user_version")).toInt(), readOnly ? 2 : RegisterSchemaVersion);
    QVERIFY(backups(env.dir()).isEmpty());
}

// The class is defined in this .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestSchemaMigration)
#include "tst_schemamigration.moc"
