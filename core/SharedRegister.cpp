#include "core/SharedRegister.h"

#include "core/Errors.h"
#include "core/SqlTransaction.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {
int g_testCounter = 0;

// The licence table and the recycle table share the register's columns.
const QString kLicenseColumns = QStringLiteral(
    "CORP_NAME VARCHAR(255), REG_ADDRESS VARCHAR(255), CORPORATION VARCHAR(32), PRINCIPAL VARCHAR(32), "
    "QUALITY_PRINCIPAL VARCHAR(32), WORKING_MODE VARCHAR(32), LICENSE_NUM VARCHAR(128), "
    "MONITOR_ORG_NAME VARCHAR(128), LICENSE_DATE VARCHAR(32), STOREHOUSE_ADDRESS TEXT, "
    "LICENSE_START_DATE VARCHAR(32), LICENSE_END_DATE VARCHAR(32), "
    "STATUS INTEGER CHECK (STATUS IS NULL OR STATUS BETWEEN 0 AND 65535), WORKING_SCOPE TEXT, "
    "LAST_UPDATE_TIME VARCHAR(19), GSP_NUM VARCHAR(128), GSP_DATE VARCHAR(50), GSP_END_DATE VARCHAR(50), "
    "IS_LOGOUT INTEGER, LOGOUT_DATE VARCHAR(50)");

// The region list as one statement, from the rows the data file is built with.
QString regionStatement()
{
    QFile file(QStringLiteral(":/regions/regions.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw MervantaError(QStringLiteral("the region list is missing from the program"));
    const QString prefix = QStringLiteral("INSERT INTO S_zone (ZONE_CODE, ZONE_NAME) VALUES ");
    QStringList rows;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(prefix) && line.endsWith(QLatin1Char(';')))
            rows << line.mid(prefix.size(), line.size() - prefix.size() - 1);
    return prefix + rows.join(QStringLiteral(",\n"));
}

QString serverVersion(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SHOW server_version")) && query.next())
        return query.value(0).toString();
    return QString();
}
} // namespace

namespace SharedRegister {

bool Open(const QString &connectionText, const QString &connectionName, QString *errorText)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName) ? QSqlDatabase::database(connectionName, false)
                                                             : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"),
                                                                                         connectionName);
    if (!db.isValid()) {
        *errorText = db.lastError().text();
        return false;
    }
    db.close();
    // The driver quotes the database name as one dbname value, which libpq does not read as
    // a connection text; its connect options go to libpq as they are, each ";" made a
    // space. So the whole text travels as the options: service files, TLS and every other
    // keyword work as the operator wrote them. A ";" could only be mangled on the way.
    if (connectionText.contains(QLatin1Char(';'))) {
        *errorText = QStringLiteral("连接文本中不能含有分号（;）。");
        return false;
    }
    db.setDatabaseName(QString());
    db.setConnectOptions(connectionText);
    if (db.open()) {
        QSqlQuery settings(db);
        // Times and texts as the program writes them, whatever the server's defaults.
        if (settings.exec(QStringLiteral("SET client_encoding = 'UTF8'")))
            return true;
        *errorText = settings.lastError().text();
        db.close();
        return false;
    }
    *errorText = db.lastError().databaseText().trimmed();
    if (errorText->isEmpty())
        *errorText = db.lastError().text();
    db.close();
    return false;
}

bool TestConnection(const QString &connectionText, QString *resultText)
{
    const QString name = QStringLiteral("connection-test%1").arg(++g_testCounter);
    bool opened = false;
    {
        QString error;
        opened = Open(connectionText, name, &error);
        if (opened) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            const QString version = serverVersion(db);
            *resultText = QStringLiteral("连接成功：PostgreSQL %1，").arg(version) +
                          (Exists(db) ? QStringLiteral("该数据库中已有许可证登记簿。")
                                      : QStringLiteral("该数据库中还没有许可证登记簿（首次启动时可以创建）。"));
            db.close();
        } else {
            *resultText = error;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}

bool Exists(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT to_regclass('s_license') IS NOT NULL AND to_regclass('s_config') IS NOT "
                                     "NULL AND to_regclass('s_zone') IS NOT NULL")) &&
           query.next() && query.value(0).toBool();
}

int StoredVersion(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT to_regclass('s_schema_version') IS NOT NULL")) || !query.next() ||
        !query.value(0).toBool())
        return 0;
    if (!query.exec(QStringLiteral("SELECT max(VERSION) FROM S_schema_version")))
        throw DatabaseError(query.lastError().text());
    return query.next() ? query.value(0).toInt() : 0;
}

static QString changeNoticeFunction()
{
    // Every statement that changes the register tells the listening operators, with the
    // mark of the program that made the change when it set one for its session.
    return QStringLiteral("CREATE OR REPLACE FUNCTION mervanta_register_changed() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$ BEGIN PERFORM pg_notify('%1', coalesce(current_setting('%2', true), '')); RETURN NULL; "
                          "END $$")
        .arg(QLatin1String(NotificationChannel), QLatin1String(OriginSetting));
}

// The number as LicenseText::LicenceKey folds it: the full-width digits, brackets and A to D
// half-width, ASCII and ideographic spaces dropped, ASCII letters upper case.
static QString licenceKeyFunction()
{
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1(number text) RETURNS text LANGUAGE sql IMMUTABLE STRICT "
                          "PARALLEL SAFE AS $$ SELECT upper(translate(number, "
                          "'０１２３４５６７８９（）ＡＢＣＤ 　', '0123456789()ABCD') COLLATE \"C\") $$")
        .arg(QLatin1String(LicenceKeyFunction));
}

// One row per licence: a number that folds to nothing is no licence number.
static QString uniqueLicenceIndex()
{
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UX_license_key ON S_license (%1(LICENSE_NUM)) WHERE "
                          "%1(LICENSE_NUM) <> ''")
        .arg(QLatin1String(LicenceKeyFunction));
}

// Waits for, and holds until the transaction ends, the register's schema lock.
static void lockSchema(QSqlQuery &query)
{
    if (!query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)").arg(LockClass).arg(SchemaLock)))
        throw DatabaseError(query.lastError().text());
}

QStringList CreateStatements()
{
    return {
        QStringLiteral("CREATE TABLE S_license (ID VARCHAR(64) NOT NULL PRIMARY KEY, %1)").arg(kLicenseColumns),
        // The "same licence" rule compares licence numbers without regard to ASCII letter
        // case (as the data file's NOCASE does): upper() under the C collation folds
        // ASCII letters only.
        QStringLiteral("CREATE INDEX IX_license_num ON S_license (upper(LICENSE_NUM COLLATE \"C\"))"),
        QStringLiteral("CREATE INDEX IX_license_corp_name ON S_license (upper(CORP_NAME COLLATE \"C\"))"),
        licenceKeyFunction(),
        uniqueLicenceIndex(),
        QStringLiteral("CREATE INDEX IX_license_status ON S_license (STATUS)"),
        QStringLiteral("CREATE TABLE S_config (CNAME VARCHAR(64) NOT NULL PRIMARY KEY, CVALUE VARCHAR(1024))"),
        QStringLiteral("CREATE TABLE S_zone (ZONE_CODE VARCHAR(8) NOT NULL PRIMARY KEY "
                       "CHECK (length(ZONE_CODE) = 8), ZONE_NAME VARCHAR(64))"),
        QStringLiteral("CREATE TABLE S_recycle (RECYCLE_ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "DELETED_TIME VARCHAR(19) NOT NULL, ID VARCHAR(64) NOT NULL, %1)")
            .arg(kLicenseColumns),
        QStringLiteral("CREATE INDEX IX_recycle_deleted_time ON S_recycle (DELETED_TIME)"),
        QStringLiteral("CREATE TABLE S_upload_run (RUN_ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "PACKAGE_PATH TEXT NOT NULL, PACKAGE_NAME VARCHAR(255) NOT NULL, "
                       "RUN_TIME VARCHAR(19) NOT NULL, RECORD_COUNT INTEGER NOT NULL, "
                       "OUTCOME INTEGER NOT NULL CHECK (OUTCOME BETWEEN 1 AND 4), DETAIL TEXT)"),
        QStringLiteral("CREATE TABLE S_upload_record (RUN_ID BIGINT NOT NULL REFERENCES S_upload_run (RUN_ID), "
                       "ID VARCHAR(64) NOT NULL, LAST_UPDATE_TIME VARCHAR(19), "
                       "RECORD_SEQ BIGINT GENERATED ALWAYS AS IDENTITY)"),
        QStringLiteral("CREATE INDEX IX_upload_record_run ON S_upload_record (RUN_ID)"),
        QStringLiteral("CREATE INDEX IX_upload_record_id ON S_upload_record (ID)"),
        changeNoticeFunction(),
        QStringLiteral("CREATE TRIGGER S_license_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON S_license "
                       "FOR EACH STATEMENT EXECUTE FUNCTION mervanta_register_changed()"),
        QStringLiteral("CREATE TABLE S_schema_version (VERSION INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO S_schema_version (VERSION) VALUES (%1)").arg(SchemaVersion),
    };
}

// The licence numbers that more than one row holds (in the form of LicenceKey), as the
// operator reads them: each stored form and the number of rows; at most `shown` of them.
static QStringList duplicateLicences(QSqlQuery &query, int shown)
{
    if (!query.exec(QStringLiteral("SELECT string_agg(DISTINCT LICENSE_NUM, ' / '), count(*) FROM S_license "
                                   "WHERE %1(LICENSE_NUM) <> '' GROUP BY %1(LICENSE_NUM) HAVING count(*) > 1 "
                                   "ORDER BY 1 LIMIT %2")
                        .arg(QLatin1String(LicenceKeyFunction))
                        .arg(shown + 1)))
        throw DatabaseError(query.lastError().text());
    QStringList numbers;
    while (query.next())
        numbers << QStringLiteral("%1（%2 条）").arg(query.value(0).toString()).arg(query.value(1).toInt());
    return numbers;
}

void Upgrade(QSqlDatabase &db)
{
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    lockSchema(query);
    // Another program may have brought it up to date while this one waited.
    const int version = StoredVersion(db);
    if (version >= SchemaVersion)
        return;
    QStringList statements{changeNoticeFunction()};
    if (version < UniqueLicenceVersion) {
        statements << licenceKeyFunction();
        for (const QString &statement : statements)
            if (!query.exec(statement))
                throw DatabaseError(query.lastError().text());
        statements.clear();
        constexpr int kShown = 10;
        QStringList numbers = duplicateLicences(query, kShown);
        if (!numbers.isEmpty()) {
            const bool more = numbers.size() > kShown;
            numbers = numbers.mid(0, kShown);
            throw Refusal(QStringLiteral("登记簿中有许可证号相同的记录：%1%2。\r\n"
                                         "登记簿未能升级到本程序的版本（许可证号不能重复）；请先删除或改正重复的记录，"
                                         "下次启动时将再次升级。在此之前登记簿照常使用。")
                              .arg(numbers.join(QStringLiteral("、")), more ? QStringLiteral("等") : QString()),
                          QStringLiteral("提示"));
        }
        statements << uniqueLicenceIndex();
    }
    statements << QStringLiteral("UPDATE S_schema_version SET VERSION = %1").arg(SchemaVersion);
    for (const QString &statement : statements)
        if (!query.exec(statement))
            throw DatabaseError(query.lastError().text());
    query.finish();
    transaction.commit();
}

const QString &ProgramOrigin()
{
    static const QString origin = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return origin;
}

void Create(QSqlDatabase &db)
{
    SqlTransaction transaction(db);
    QSqlQuery query(db);
    lockSchema(query);
    // Another operator's program made it while this one waited. Read from the catalog's
    // table itself: a name looked up earlier in the session may still be remembered as
    // missing (Exists) until the session next locks a table.
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE tablename = "
                                   "'s_schema_version' AND schemaname = ANY (current_schemas(false)))")) ||
        !query.next())
        throw DatabaseError(query.lastError().text());
    if (query.value(0).toBool())
        return;
    const QStringList statements = CreateStatements() << regionStatement();
    for (const QString &statement : statements)
        if (!query.exec(statement))
            throw DatabaseError(query.lastError().text());
    query.finish();
    transaction.commit();
}

} // namespace SharedRegister
