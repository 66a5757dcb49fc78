/*
 * Gives code that calls the SQLite C API directly the raw handle behind a Qt connection, with
 * errors reported as the same DatabaseError. SqliteStatement owns one prepared statement, made in
 * its constructor and released in its destructor.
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
    // The type name is checked before the cast, so the handle of another driver is not taken for a
    // sqlite3 pointer. A closed connection leaves the QVariant invalid and ends in the exception
    // below.
    sqlite3 *db = qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData())
                                                              : nullptr;
    if (!db)
        throw DatabaseError(SQLITE_CANTOPEN, QStringLiteral("the connection to the data file is not open"));
    return db;
}

DatabaseError SqliteError(sqlite3 *db, const QString &driverText)
{
    // SQLite keeps only the latest error of a connection, so this must run before another call on
    // db replaces it.
    const int code = sqlite3_extended_errcode(db);
    return DatabaseError(code, QSqlError(driverText, QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                                         QString::number(code))
                                   .text());
}

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr) != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the statement is finalized
        // here. After a failed prepare it is null, which finalize accepts without touching the
        // error that SqliteError reads next.
        sqlite3_finalize(m_statement);
        throw SqliteError(db, QCoreApplication::translate("QSQLiteResult", "Unable to execute statement"));
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}
