#pragma once

#include "core/Errors.h"

#include <QString>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// The SQLite handle under an open connection of the Qt driver, for the few places that
// read or write many rows and go around the driver's row of variants. Raises
// DatabaseError when the connection is not an open SQLite one.
sqlite3 *SqliteHandle(const QSqlDatabase &connection);

// The handle's last failure as a DatabaseError, its text worded as the Qt driver words it
// (the database's text, then the driver's).
DatabaseError SqliteError(sqlite3 *db, const QString &driverText);

// A statement prepared on the handle, finalized with the object. Preparing raises
// SqliteError with the driver's "Unable to execute statement".
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3 *db() const { return m_db; }
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};
