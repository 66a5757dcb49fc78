#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// The schema's version (PRAGMA user_version) and the steps that bring an older data file
// up to it. Version 1 is the register, its settings and the regions; version 2 adds the
// recycle table and the upload history.
namespace SchemaMigration {

constexpr int CurrentVersion = 2;

struct Outcome {
    enum Kind { UpToDate, Migrated, TooNew, Failed } kind = UpToDate;
    int fileVersion = 0;
    QString backup; // the copy kept before migrating, when one was made
    QString error;  // the database's text, for Failed
};

// Brings the open data file up to CurrentVersion. Before the first step a copy is kept
// as "<dataFile>.<yyyymmddhhnnss>.bak", made through SQLite; the steps then run in one
// transaction, so a failure leaves the file as it was. A file newer than the program is
// left untouched (TooNew).
Outcome Migrate(QSqlDatabase &db, const QString &dataFile, const QDateTime &now);

// The statements that bring a file of that version up to toVersion, the setting of
// user_version last. The build runs them on the empty register made from schema.sql
// (version 1), so a new register and a migrated one have the same tables.
QStringList StepStatements(int fileVersion, int toVersion = CurrentVersion);

// The operator's message for an outcome that ends the start (TooNew, Failed).
QString RefusalText(const Outcome &outcome);

} // namespace SchemaMigration
