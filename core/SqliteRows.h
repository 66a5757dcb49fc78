#pragma once

#include <QString>

class LicenseRows;
struct sqlite3_stmt;

// The rows of S_license read straight from SQLite into LicenseRows: every value goes into
// its text once, without the driver's row of variants in between.

// The statement that reads the columns the rows hold, in the database's order.
QString SqliteRowsSelect(const LicenseRows &rows);
// Steps the prepared statement of SqliteRowsSelect to its end, appending each row; the
// result of the last step (SQLITE_DONE when every row was read).
int ReadSqliteRows(sqlite3_stmt *prepared, LicenseRows &rows);
