#include "core/SharedRegister.h"

#include "core/Errors.h"
#include "core/SendLease.h"
#include "core/ServerTimeouts.h"
#include "core/SqlTransaction.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <libpq-fe.h>
#include <memory>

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

namespace {
struct OptionsFree {
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};

struct ErrorFree {
    void operator()(char *text) const { PQfreemem(text); }
};

// A value as a key=value connection text holds it: in single quotes, its quotes and
// backslashes escaped.
QString quotedValue(const char *value)
{
    QString text = QString::fromUtf8(value);
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Whether libpq would read the value of dbname as a connection text of its own (an
// address or key=value pairs), as it does when it connects.
bool expandsAsConnectionText(const QString &dbname)
{
    return dbname.contains(QLatin1Char('=')) || dbname.startsWith(QLatin1String("postgresql://")) ||
           dbname.startsWith(QLatin1String("postgres://"));
}

using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

// libpq's own reading of a connection text, in both its forms (key=value pairs and
// postgresql:// addresses): only what the text sets. None when libpq cannot read it, with
// its reason.
Options parsedOptions(const QString &connectionText, QString *reason)
{
    char *error = nullptr;
    Options options(PQconninfoParse(connectionText.toUtf8().constData(), &error));
    const std::unique_ptr<char, ErrorFree> errorText(error);
    if (!options)
        *reason = errorText ? QString::fromUtf8(errorText.get()).trimmed() : QStringLiteral("内存不足");
    return options;
}
} // namespace

namespace SharedRegister {

QString TextRefusal(const QString &connectionText, int depth)
{
    // As libpq reads the text, so that a password is found wherever libpq would take it,
    // also inside a dbname that libpq expands as a connection text of its own.
    QString reason;
    const Options options = parsedOptions(connectionText, &reason);
    if (!options)
        return QStringLiteral("无法识别该连接文本：") + reason;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        if (qstrcmp(option->keyword, "password") == 0)
            return QStringLiteral("连接文本中不能写密码。请把密码写入 ~/.pgpass，"
                                  "或把连接写成 pg_service.conf 中的服务（service=…）。");
        const QString value = QString::fromUtf8(option->val);
        if (qstrcmp(option->keyword, "dbname") == 0 && depth < 2 && expandsAsConnectionText(value))
            if (const QString refusal = TextRefusal(value, depth + 1); !refusal.isEmpty())
                return refusal;
    }
    return QString();
}

QString WithNetworkLimits(const QString &connectionText, int connectSeconds)
{
    QString reason;
    const Options options = parsedOptions(connectionText, &reason);
    if (!options)
        return connectionText; // libpq tells what it cannot read as the connection opens
    // The text as key=value pairs (an address written as postgresql://… included), each of
    // its keywords as the operator wrote it, then the limits it does not set itself.
    QStringList pairs;
    QStringList given;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        given << QString::fromLatin1(option->keyword);
        pairs << QString::fromLatin1(option->keyword) + QLatin1Char('=') + quotedValue(option->val);
    }
    const std::pair<const char *, int> limits[] = {
        {"connect_timeout", connectSeconds},
        {"keepalives", 1},
        {"keepalives_idle", kKeepalivesIdle},
        {"keepalives_interval", kKeepalivesInterval},
        {"keepalives_count", kKeepalivesCount},
        {"tcp_user_timeout", kTcpUserTimeoutMs},
    };
    for (const auto &[keyword, value] : limits)
        if (!given.contains(QLatin1String(keyword)))
            pairs << QStringLiteral("%1=%2").arg(QLatin1String(keyword)).arg(value);
    return pairs.join(QLatin1Char(' '));
}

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
    // A password in the text (the setting's or MERVANTA_DATABASE's) is never used.
    if (const QString refusal = TextRefusal(connectionText); !refusal.isEmpty()) {
        *errorText = refusal;
        return false;
    }
    const ServerTimeouts &timeouts = CurrentServerTimeouts();
    db.setDatabaseName(QString());
    db.setConnectOptions(WithNetworkLimits(connectionText, timeouts.connectSeconds));
    if (db.open()) {
        QSqlQuery settings(db);
        // Times and texts as the program writes them, whatever the server's defaults; no
        // statement and no lock waits longer than the program waits for it.
        bool set = true;
        for (const QString &statement : {QStringLiteral("SET client_encoding = 'UTF8'"),
                                         timeouts.statementTimeoutStatement(), timeouts.lockTimeoutStatement()})
            set = set && settings.exec(statement);
        if (set)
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

pg_conn *Handle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

bool Ended(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return true;
    PGconn *connection = Handle(db);
    return connection && PQstatus(connection) != CONNECTION_OK;
}

QString Fingerprint(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*), coalesce(max(LAST_UPDATE_TIME), ''), "
                                   "count(*) FILTER (WHERE STATUS = 0) FROM S_license")) ||
        !query.next())
        throw DatabaseError(query.lastError().text());
    return QStringLiteral("%1|%2|%3").arg(query.value(0).toString(), query.value(1).toString(),
                                          query.value(2).toString());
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

// Making or upgrading the register may take longer than a command's statement: it gets
// ten times the office's statement time-out, in its own transaction.
static QString longerStatementTimeout()
{
    return QStringLiteral("SET LOCAL statement_timeout = %1")
        .arg(qint64(CurrentServerTimeouts().statementSeconds) * 10000);
}

QStringList CreateStatements()
{
    return QStringList{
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
    } + SendLease::CreateStatements();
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

namespace {
void execAll(QSqlQuery &query, const QStringList &statements)
{
    for (const QString &statement : statements)
        if (!query.exec(statement))
            throw DatabaseError(query.lastError().text());
}

// Version 3: the change notices carry the mark of the program that made the change.
void upgradeTo3ChangeNoticeOrigin(QSqlQuery &query)
{
    execAll(query, {changeNoticeFunction()});
}

// Version 4: the schema itself keeps licence numbers single, a unique index over the
// number as the same-licence rule folds it; refused, naming them, while rows share one.
void upgradeTo4UniqueLicence(QSqlQuery &query)
{
    execAll(query, {licenceKeyFunction()});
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
    execAll(query, {uniqueLicenceIndex()});
}

// Version 5: the one-send-at-a-time lock is a lease in the register, which outlives the
// connection of the send that holds it.
void upgradeTo5SendLease(QSqlQuery &query)
{
    execAll(query, SendLease::CreateStatements());
}
} // namespace

void Upgrade(QSqlDatabase &db)
{
    SqlTransaction transaction(db, SqlTransaction::Begin::Durable);
    QSqlQuery query(db);
    execAll(query, {longerStatementTimeout()});
    lockSchema(query);
    // Another program may have brought it up to date while this one waited.
    const int from = StoredVersion(db);
    if (from >= SchemaVersion)
        return;
    if (from < OriginNoticeVersion)
        upgradeTo3ChangeNoticeOrigin(query);
    if (from < UniqueLicenceVersion)
        upgradeTo4UniqueLicence(query);
    if (from < SendLeaseVersion)
        upgradeTo5SendLease(query);
    execAll(query, {QStringLiteral("UPDATE S_schema_version SET VERSION = %1").arg(SchemaVersion)});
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
    SqlTransaction transaction(db, SqlTransaction::Begin::Durable);
    QSqlQuery query(db);
    execAll(query, {longerStatementTimeout()});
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
