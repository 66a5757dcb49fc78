#include "core/SharedRegister.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/ServerTimeouts.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <libpq-fe.h>
#include <memory>

namespace {
// Numbers the connections of TestConnection, so a test never takes over a connection name used by
// an earlier one.
int g_testCounter = 0;

QString serverVersion(QSqlDatabase &db)
{
    // A failed query gives an empty string, and the test result then simply shows no version
    // number.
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
        *reason = errorText ? QString::fromUtf8(errorText.get()).trimmed() : Messages::OutOfMemory();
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
        return Messages::ConnectionTextUnreadable(reason);
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        if (qstrcmp(option->keyword, "password") == 0)
            return Messages::PasswordInConnectionText();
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
        {"connect_timeout", connectSeconds},    {"keepalives", 1},
        {"keepalives_idle", kKeepalivesIdle},   {"keepalives_interval", kKeepalivesInterval},
        {"keepalives_count", kKeepalivesCount}, {"tcp_user_timeout", kTcpUserTimeoutMs},
    };
    for (const auto &[keyword, value] : limits)
        if (!given.contains(QLatin1String(keyword)))
            pairs << QStringLiteral("%1=%2").arg(QLatin1String(keyword)).arg(value);
    return pairs.join(QLatin1Char(' '));
}

bool Open(const QString &connectionText, const QString &connectionName, QString *errorText)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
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
        *errorText = Messages::SemicolonInConnectionText();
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
            *resultText =
                Exists(db) ? Messages::ConnectedToRegister(version) : Messages::ConnectedWithoutRegister(version);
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
    // to_regclass gives null for an unknown table instead of an error, and finds tables through
    // the search path. The names are in lower case because PostgreSQL folds the unquoted S_license
    // of the CREATE statements to s_license. All three tables must be there; a query that fails
    // also gives false.
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT to_regclass('s_license') IS NOT NULL AND to_regclass('s_config') IS NOT "
                                     "NULL AND to_regclass('s_zone') IS NOT NULL")) &&
           query.next() && query.value(0).toBool();
}

pg_conn *Handle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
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
    return QStringLiteral("%1|%2|%3")
        .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
}

// The mark is random and made once, on the first call, so it stays the same for the whole run and
// differs between running programs.
const QString &ProgramOrigin()
{
    static const QString origin = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return origin;
}

} // namespace SharedRegister
