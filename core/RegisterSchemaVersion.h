#pragma once

// The version of the register's schema, one numbering whatever the back end: the data
// file keeps it as PRAGMA user_version, the server's register in S_schema_version. Each
// back end has one table of numbered steps (core/SqliteSchemaSteps.cpp,
// core/PostgresSchemaSteps.cpp), each ending at this version; a number that changes
// nothing on a back end is an empty step there.
//   1  the register, its settings and the regions
//   2  the recycle table and the upload history
//   3  the server's change notices carry the mark of the program that made the change
//   4  the server's schema keeps licence numbers single
//   5  the server keeps the one-send-at-a-time lock as a lease in the register
// A new column is an entry in the field catalogue and one new step on each back end,
// numbered RegisterSchemaVersion + 1, which this constant then becomes.
inline constexpr int RegisterSchemaVersion = 5;
