#pragma once

#include <QString>

struct sqlite3;

// The register's schema as this program makes it, and how a data file's schema differs
// from it. A data file is the program's register only when its tables (with their
// columns), indexes, triggers and views are exactly those the program made for the file's
// version: a trigger or a view of another program's would run on the program's own
// statements, an extra or missing column or index would change what they do.
namespace RegisterSchema {

// What the schema of the open database differs in from the program's schema of that
// version (1 up to RegisterSchemaVersion), in the operator's words ("含有本程序
// 没有的触发器 t_ip"); empty text when it is the program's. The database is only read. A
// failure to read the schema is told as a difference of the object it concerns.
QString Difference(sqlite3 *db, int version);

} // namespace RegisterSchema
