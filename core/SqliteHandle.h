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

// Gives a handle SQLite's defensive settings: the schema cannot be written around SQLite
// (SQLITE_DBCONFIG_DEFENSIVE) and the functions a file's schema may call are the harmless
// ones only (trusted_schema off). Every connection the program opens on a data file has them.
void UseDefensiveSettings(sqlite3 *db);

// Opens a connection of the Qt driver and gives its handle the defensive settings. False
// when it did not open; the connection's lastError then says why.
bool OpenDefensively(QSqlDatabase &connection);

// A statement prepared on the handle, finalized with the object. Preparing raises
// SqliteError with the driver's "Unable to execute statement"; with a result code to set
// instead, it raises nothing (a file that may be damaged is read so: a DatabaseError of a
// damaged file ends the program).
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    SqliteStatement(sqlite3 *db, const QString &sql, int *resultCode);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3 *db() const { return m_db; }
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};
