#pragma once

#include "core/RegisterSchemaVersion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// The data file's schema: its version (PRAGMA user_version, RegisterSchemaVersion for a
// register this program makes) and the steps (core/SqliteSchemaSteps.cpp) that bring an
// older data file up to it. The program never creates a data file: the build makes the
// empty register from resources/schema.sql (version 1) and UpgradeStatements, so a new
// register and an upgraded one have the same tables.
namespace SqliteSchema {

struct Outcome {
    enum Kind { UpToDate, Migrated, TooNew, Failed } kind = UpToDate;
    int fileVersion = 0;
    QString backup; // the copy kept before migrating, when one was made
    QString error;  // the database's text, for Failed
};

// Brings the open data file up to RegisterSchemaVersion. Before a step that changes the
// file's tables a copy is kept as "<dataFile>.<yyyymmddhhnnss>.bak", made through SQLite;
// the steps then run in one transaction, so a failure leaves the file as it was. A file
// whose steps change nothing but its version only has its version set. A file newer than
// the program is left untouched (TooNew). Database failures are told in the outcome.
Outcome Upgrade(QSqlDatabase &db, const QString &dataFile, const QDateTime &now);

// The statements that bring a file of that version up to toVersion, the setting of
// user_version last.
QStringList UpgradeStatements(int fileVersion, int toVersion = RegisterSchemaVersion);

// Whether a file of that version already has the tables of RegisterSchemaVersion: it is not
// newer than the program, and the steps after its version change nothing but the version.
// Such a file is used as it is where it cannot be upgraded (a read-only file, the source of
// a copy).
bool HasCurrentTables(int fileVersion);

// The operator's message for an outcome that ends the start (TooNew, Failed).
QString RefusalText(const Outcome &outcome);

} // namespace SqliteSchema
