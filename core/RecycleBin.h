#pragma once

#include "core/LicenseRow.h"
#include "core/LicenseStore.h"

#include <QString>
#include <QStringList>
#include <vector>

class QSqlDatabase;

// The recycle table S_recycle: licences deleted from the register, each row whole with
// the time it was deleted, until the operator restores it or deletes it for good.
// The statements that read or write S_license are LicenseStore's; this unit runs them
// inside its transactions. Every function runs its statements in one transaction and
// throws DatabaseError when the database refuses one; nothing is changed then.
namespace RecycleBin {

// The statements that make the table, for the schema step that brings it.
QStringList CreateStatements();

// Moves the S_license rows with these IDs into the recycle table, stamped deletedTime
// ("yyyy-mm-dd hh:nn:ss"). Returns how many rows were moved.
int MoveToRecycleBin(QSqlDatabase &db, const QStringList &ids, const QString &deletedTime);

struct Entry {
    qint64 recycleId = 0;
    QString deletedTime;
    LicenseRow row; // the licence as it was deleted
};
// Every deleted licence, the most recently deleted first.
std::vector<Entry> Entries(QSqlDatabase &db);

// A register row holding the licence number of a deleted licence.
using Clash = LicenseHolder;
// The register rows that hold the same licence as the entry now (the store's "same
// licence" rule); none for a blank number or no such entry.
std::vector<Clash> Clashes(QSqlDatabase &db, qint64 recycleId);

// What restoring does with the register rows that hold the same licence number.
enum class Restore { KeepBoth, Overwrite };
// Puts the entry back into the register. Overwrite first moves the rows holding the same
// licence (as Clashes gives them) into the recycle table (stamped now), so they can be
// had back in turn.
// Should its ID be in the register again, the restored row takes freshId. False when
// there is no such entry.
bool RestoreEntry(QSqlDatabase &db, qint64 recycleId, Restore mode, const QString &now, const QString &freshId);

// Deletes the entries for good. Returns how many were deleted.
int Purge(QSqlDatabase &db, const std::vector<qint64> &recycleIds);

} // namespace RecycleBin
