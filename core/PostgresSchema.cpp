#include "core/PostgresSchema.h"

#include "core/Errors.h"
#include "core/PostgresSchemaSteps.h"
#include "core/ServerTimeouts.h"
#include "core/SharedRegister.h"
#include "core/SqlTransaction.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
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

// Waits for, and holds until the transaction ends, the register's schema lock.
void lockSchema(QSqlQuery &query)
{
    if (!query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)")
                        .arg(SharedRegister::LockClass)
                        .arg(SharedRegister::SchemaLock)))
        throw DatabaseError(query.lastError().text());
}

// Making or upgrading the register may take longer than a command's statement: it gets
// ten times the office's statement time-out, in its own transaction.
QString longerStatementTimeout()
{
    return QStringLiteral("SET LOCAL statement_timeout = %1")
        .arg(qint64(CurrentServerTimeouts().statementSeconds) * 10000);
}
} // namespace

namespace PostgresSchema {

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

void Upgrade(QSqlDatabase &db)
{
    SqlTransaction transaction(db, SqlTransaction::Begin::Durable);
    QSqlQuery query(db);
    PostgresSchemaSteps::ExecAll(query, {longerStatementTimeout()});
    lockSchema(query);
    // Another program may have brought it up to date while this one waited.
    const int from = StoredVersion(db);
    if (from >= RegisterSchemaVersion)
        return;
    PostgresSchemaSteps::RunAfter(query, from);
    PostgresSchemaSteps::ExecAll(
        query, {QStringLiteral("UPDATE S_schema_version SET VERSION = %1").arg(RegisterSchemaVersion)});
    query.finish();
    transaction.commit();
}

void Create(QSqlDatabase &db)
{
    SqlTransaction transaction(db, SqlTransaction::Begin::Durable);
    QSqlQuery query(db);
    PostgresSchemaSteps::ExecAll(query, {longerStatementTimeout()});
    lockSchema(query);
    // Another operator's program made it while this one waited. Read from the catalog's
    // table itself: a name looked up earlier in the session may still be remembered as
    // missing (SharedRegister::Exists) until the session next locks a table.
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE tablename = "
                                   "'s_schema_version' AND schemaname = ANY (current_schemas(false)))")) ||
        !query.next())
        throw DatabaseError(query.lastError().text());
    if (query.value(0).toBool())
        return;
    PostgresSchemaSteps::ExecAll(query, PostgresSchemaSteps::BaseStatements() << regionStatement());
    PostgresSchemaSteps::RunAfter(query, PostgresSchemaSteps::BaseVersion);
    PostgresSchemaSteps::ExecAll(
        query, {QStringLiteral("INSERT INTO S_schema_version (VERSION) VALUES (%1)").arg(RegisterSchemaVersion)});
    query.finish();
    transaction.commit();
}

} // namespace PostgresSchema
