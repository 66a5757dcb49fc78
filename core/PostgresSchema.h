#pragma once

#include "core/RegisterSchemaVersion.h"

class QSqlDatabase;

// The schema of the register on the office's PostgreSQL server: the same three tables
// with the same columns as the data file, the region list, the recycle table, the upload
// history, the send lease, the change trigger (SharedRegister::NotificationChannel) and
// the schema version (RegisterSchemaVersion for a register this program makes) in
// S_schema_version. The steps are in core/PostgresSchemaSteps.cpp. Making and upgrading
// run in one transaction each, under the schema's advisory lock (SharedRegister::LockClass,
// SchemaLock), with ten times the office's statement time-out.
namespace PostgresSchema {

// The oldest version the program works on (a register without a version, or of an older
// one, is not taken as the program's); the first whose change notices carry the mark of
// the program that made the change (the setting SharedRegister::OriginSetting of its
// session); the first whose schema itself keeps licence numbers single (a unique index
// over SharedRegister::LicenceKeyFunction of the number); and the first that keeps the
// one-send-at-a-time lock as a lease in a table (SendLease). The server's steps are those
// after OldestVersion.
inline constexpr int OldestVersion = 2;
inline constexpr int OriginNoticeVersion = 3;
inline constexpr int UniqueLicenceVersion = 4;
inline constexpr int SendLeaseVersion = 5;

// The schema version the register holds (0 when there is none); DatabaseError when it
// cannot be read.
int StoredVersion(QSqlDatabase &db);

// Creates the register at RegisterSchemaVersion: the tables, the region list, the change
// trigger and the schema version in one transaction; on failure nothing is left and
// DatabaseError is thrown. Two programs creating it at once: the second waits for the
// first and finds the register made.
void Create(QSqlDatabase &db);

// Brings a register of an older version the program works on to RegisterSchemaVersion in
// one transaction, one numbered step after another (one program at a time; one that finds
// it done does nothing); DatabaseError when the role may not, Refusal naming them when rows
// already hold the same licence number (nothing is changed then).
void Upgrade(QSqlDatabase &db);

} // namespace PostgresSchema
