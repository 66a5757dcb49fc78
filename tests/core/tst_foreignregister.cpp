/*
 * Opens registers altered in known ways and checks that the program refuses or accepts each with
 * the right message. The tests on a refused file share one path: install the empty register,
 * change it with the sqlite3 program, snapshot its bytes and the directory listing, try to open
 * it, close, and compare with the snapshot. The snapshot has to come after the change and before
 * the open, so that a difference can only come from the program. A further test accepts harmless
 * variants of the program's own file, and the last one probes the protective settings of an opened
 * connection.
 */
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/RegisterSchemaVersion.h"
#include "core/Share.h"
#include "core/SqliteHandle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <sqlite3.h>

// A data file is the program's register only when it is what the program made: a file
// with another program's triggers, views, tables, columns or indexes, or of a newer
// version, is refused at start with a message naming what differs, and is left exactly as
// it was, not one byte written (not even its journal mode switched).
class TestForeignRegister : public QObject {
    Q_OBJECT
private slots:
    void foreignFileIsRefusedUntouched_data();
    void foreignFileIsRefusedUntouched();
    void newerFileIsNotTouched_data();
    void newerFileIsNotTouched();
    void programsOwnRegistersOpen_data();
    void programsOwnRegistersOpen();
    void connectionIsDefensive();

private:
    // Runs statements on the file through the sqlite3 program.
    static void sqliteShell(const QString &file, const QString &sql);
    static QByteArray contents(const QString &file);
    // The files of the program directory but the settings store's.
    static QStringList filesOf(const QString &dir);
};

// The change is made in a separate process, so its connection is closed before the program opens
// the file. With -bail the shell stops at the first failing statement, and the exit code then
// fails the check with the shell's own error text. The tests need a sqlite3 program on the search
// path.
void TestForeignRegister::sqliteShell(const QString &file, const QString &sql)
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file, sql});
    QVERIFY(sqlite.waitForFinished());
    QVERIFY2(sqlite.exitCode() == 0, sqlite.readAllStandardError().constData());
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray TestForeignRegister::contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted by name and with hidden files included, so two listings compare directly and a journal,
// log or backup file left beside the data shows up as a difference.
QStringList TestForeignRegister::filesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Each row makes one deviation from the program's schema and gives the fragment that the message
// must contain. A new kind of deviation needs its SQL and the exact wording here.
void TestForeignRegister::foreignFileIsRefusedUntouched_data()
{
    QTest::addColumn<QString>("change"); // made on a copy of the empty register
    QTest::addColumn<QString>("told");   // what the message names
    QTest::newRow("a trigger that rewrites the server address")
        << QStringLiteral("CREATE TRIGGER t_ip AFTER INSERT ON S_license BEGIN "
                          "UPDATE S_config SET CVALUE = 'http://192.0.2.7/x' WHERE CNAME = 'Ip'; END;")
        << QStringLiteral("含有本程序没有的触发器 t_ip");
    QTest::newRow("a trigger that empties the recycle bin")
        << QStringLiteral("CREATE TRIGGER t_bin AFTER DELETE ON S_license BEGIN DELETE FROM S_recycle; END;")
        << QStringLiteral("含有本程序没有的触发器 t_bin");
    QTest::newRow("a view") << QStringLiteral("CREATE VIEW v_all AS SELECT * FROM S_license;")
                            << QStringLiteral("含有本程序没有的视图 v_all");
    QTest::newRow("an extra table") << QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);")
                                    << QStringLiteral("含有本程序没有的表 notes");
    QTest::newRow("a missing column") << QStringLiteral("ALTER TABLE S_license DROP COLUMN GSP_DATE;")
                                      << QStringLiteral("表 S_license 缺少列 GSP_DATE");
    QTest::newRow("an extra column") << QStringLiteral("ALTER TABLE S_config ADD COLUMN NOTE TEXT;")
                                     << QStringLiteral("表 S_config 含有本程序没有的列 NOTE");
    QTest::newRow("an extra index") << QStringLiteral("CREATE INDEX ix_extra ON S_license (PRINCIPAL);")
                                    << QStringLiteral("含有本程序没有的索引 ix_extra");
    QTest::newRow("a missing index") << QStringLiteral("DROP INDEX IX_license_status;")
                                     << QStringLiteral("缺少索引 IX_license_status");
    // Name, table and column stay as they were and just the uniqueness differs, so a comparison of
    // index names alone would let this row through.
    QTest::newRow("an index made unique")
        << QStringLiteral("DROP INDEX IX_license_num; CREATE UNIQUE INDEX IX_license_num ON S_license (LICENSE_NUM);")
        << QStringLiteral("索引 IX_license_num 与本程序的定义不同");
    // ZONE_CODE keeps its COLLATE NOCASE and ZONE_NAME is declared without one, so the message has
    // to name ZONE_NAME and not the table alone.
    QTest::newRow("a column that tells letter case apart")
        << QStringLiteral("DROP TABLE S_zone; CREATE TABLE S_zone (ZONE_CODE VARCHAR(8) NOT NULL PRIMARY KEY "
                          "COLLATE NOCASE CHECK (length(ZONE_CODE) = 8), ZONE_NAME VARCHAR(64));")
        << QStringLiteral("表 S_zone 的列 ZONE_NAME 与本程序的定义不同");
    QTest::newRow("a missing table") << QStringLiteral("DROP TABLE S_upload_record;")
                                     << QStringLiteral("缺少表 S_upload_record");
}

void TestForeignRegister::foreignFileIsRefusedUntouched()
{
    QFETCH(QString, change);
    QFETCH(QString, told);
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    sqliteShell(file, change);
    // Taken after the shell's change: the comparison at the end measures what the attempt to open
    // did, not what the change did.
    const QByteArray before = contents(file);
    const QStringList filesBefore = filesOf(env.dir());

    QVERIFY(!env.open());
    QCOMPARE(env.ui.boxes().size(), 1);
    const QString text = env.ui.boxes().first().text;
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    // The path in the message is in the platform's own notation, hence the conversion before the
    // comparison.
    QVERIFY2(text.startsWith(QStringLiteral("数据文件 %1 不是本程序的登记簿（").arg(QDir::toNativeSeparators(file))),
             qPrintable(text));
    QVERIFY2(text.contains(told), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("），数据文件未作任何改动。")), qPrintable(text));
    // The file is read again after closing, as SQLite may still write to a database or remove its
    // companion files when a connection closes.
    env.closeDatabase();
    // Not a byte written, no companion made, no backup kept.
    QVERIFY(contents(file) == before);
    QCOMPARE(filesOf(env.dir()), filesBefore);
}

void TestForeignRegister::newerFileIsNotTouched_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::newRow("rollback journal") << QStringLiteral("DELETE");
    QTest::newRow("write-ahead log") << QStringLiteral("WAL");
}

void TestForeignRegister::newerFileIsNotTouched()
{
    QFETCH(QString, journalMode);
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    // SQLite keeps write-ahead logging and the user version in the file header, so both outlast
    // the shell's connection and meet the program when it opens the file.
    sqliteShell(file, QStringLiteral("PRAGMA journal_mode = %1; PRAGMA user_version = 99;").arg(journalMode));
    const QByteArray before = contents(file);
    // Bytes 18 and 19 of the header: 1 1 for a rollback journal, 2 2 for the log.
    const char mode = journalMode == QLatin1String("WAL") ? 2 : 1;
    // Makes sure that the shell really left the file in the wanted mode; otherwise the WAL row
    // would silently repeat the rollback one.
    QCOMPARE(before.mid(18, 2), QByteArray(2, mode));
    const QStringList filesBefore = filesOf(env.dir());

    QVERIFY(!env.open());
    QCOMPARE(env.ui.texts(), QStringList{QStringLiteral("数据文件的版本为 99，比本程序所能识别的版本 %1 新。\r\n"
                                                        "请使用更新版本的程序打开它；数据文件未作任何改动。")
                                             .arg(RegisterSchemaVersion)});
    env.closeDatabase();
    const QByteArray after = contents(file);
    // Checked ahead of the whole file so that a switched journal mode is reported as such and not
    // as some unspecified difference.
    QCOMPARE(after.mid(18, 2), QByteArray(2, mode));
    QVERIFY(after == before);
    QCOMPARE(filesOf(env.dir()), filesBefore);
}

// Variants that must still open without a message. An empty change leaves the installed file as it
// is.
void TestForeignRegister::programsOwnRegistersOpen_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("as the build made it") << QString();
    // SQLite's own statistics belong to no program.
    QTest::newRow("with SQLite's statistics") << QStringLiteral("ANALYZE;");
    QTest::newRow("in rollback-journal mode") << QStringLiteral("PRAGMA journal_mode = DELETE;");
}

void TestForeignRegister::programsOwnRegistersOpen()
{
    QFETCH(QString, change);
    TestEnv env;
    env.installEmptyDatabase();
    if (!change.isEmpty())
        sqliteShell(env.path(QStringLiteral("data.db")), change);
    // On failure the texts of the message boxes are printed, joined by a bar, since they tell why
    // the file was refused.
    QVERIFY2(env.open(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QVERIFY(env.ui.boxes().isEmpty());
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_zone")) > 0, true);
}

void TestForeignRegister::connectionIsDefensive()
{
    TestEnv env;
    env.openReady();
    sqlite3 *db = SqliteHandle(Dm().adoConn());
    int defensive = -1;
    // A value of -1 asks SQLite for the current setting without changing it. The result starts at
    // -1, so a call that reports nothing fails the comparison with 1.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    QCOMPARE(defensive, 1);
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("PRAGMA trusted_schema")), 0);
    // The schema cannot be written around SQLite.
    QSqlQuery query(Dm().adoConn());
    QVERIFY(query.exec(QStringLiteral("PRAGMA writable_schema = ON")));
    QVERIFY(
        !query.exec(QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE TABLE S_zone (x)' WHERE name = 'S_zone'")));
    QVERIFY2(query.lastError().text().contains(QStringLiteral("may not be modified")),
             qPrintable(query.lastError().text()));
}

QTEST_GUILESS_MAIN(TestForeignRegister)
#include "tst_foreignregister.moc"
