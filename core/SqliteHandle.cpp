/*
 * Reaches the raw SQLite handle beneath a Qt connection, so statements can be prepared on it
 * without the driver. OpenDefensively must open the connection before asking for the handle,
 * because SqliteHandle throws on a closed one. Both SqliteStatement constructors share prepare and
 * differ in whether a failure is thrown or returned as a code.
 */
#include "core/SqliteHandle.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

sqlite3 *SqliteHandle(const QSqlDatabase &connection)
{
    const QVariant handle = connection.isOpen() && connection.driver() ? connection.driver()->handle() : QVariant();
    // A closed connection leaves the variant invalid, so its type name cannot match and nothing is
    // dereferenced.
    sqlite3 *db =
        qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
    if (!db)
        throw DatabaseError(SQLITE_CANTOPEN, QStringLiteral("the connection to the data file is not open"));
    return db;
}

DatabaseError SqliteError(sqlite3 *db, const QString &driverText)
{
    // Code and message belong to the handle's latest call, so build the error before using the
    // handle again.
    const int code = sqlite3_extended_errcode(db);
    return DatabaseError(code, QSqlError(driverText, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                                         QString::number(code))
                                   .text());
}

void UseDefensiveSettings(sqlite3 *db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

bool OpenDefensively(QSqlDatabase &connection)
{
    if (!connection.open())
        return false;
    UseDefensiveSettings(SqliteHandle(connection));
    return true;
}

namespace {
int prepare(sqlite3 *db, const QString &sql, sqlite3_stmt **statement)
{
    const QByteArray text = sql.toUtf8();
    const int code = sqlite3_prepare_v2(db, text.constData(), int(text.size()), statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    return code;
}
} // namespace

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql, int *resultCode) : m_db(db)
{
    *resultCode = prepare(db, sql, &m_statement);
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    if (prepare(db, sql, &m_statement) != SQLITE_OK)
        throw SqliteError(db, QCoreApplication::translate("QSQLiteResult", "Unable to execute statement"));
}

SqliteStatement::~SqliteStatement()
{
    // After a failed prepare reported by code the statement is null, which sqlite3_finalize
    // accepts as a no-op.
    sqlite3_finalize(m_statement);
}
