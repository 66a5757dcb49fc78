#pragma once

#include "core/LicenseRow.h"
#include "core/RegisterStore.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The recycle table S_recycle: licences deleted from the register, each row whole with
// the time it was deleted, until the operator restores it or deletes it for good.
// The statements that read or write S_license are the register store's; this unit runs them
// inside its transactions. Every function runs its statements in one transaction and
// throws DatabaseError when the database refuses one; nothing is changed then.
namespace RecycleBin {

// Moves the S_license rows with these IDs into the recycle table, stamped deletedTime
// ("yyyy-mm-dd hh:nn:ss"). Returns how many rows were moved.
int MoveToRecycleBin(RegisterStore &store, const QStringList &ids, const QString &deletedTime);

// Moves the rows as the operator saw them (with their IDs), if none was written since:
// compared on the columns. Should any of them be, nothing is moved and the outcome holds
// them as stored now. A row no longer in the register is left out (deleted already).
struct MoveOutcome {
    int moved = 0;
    std::vector<LicenseRow> changed;
};
MoveOutcome MoveUnchangedToRecycleBin(RegisterStore &store, const std::vector<LicenseRow> &asSeen,
                                      const std::vector<LicenseColumn> &compared, const QString &deletedTime);

struct Entry {
    qint64 recycleId = 0;
    QString deletedTime;
    LicenseRow row; // the licence as it was deleted
};
// Every deleted licence, the most recently deleted first.
std::vector<Entry> Entries(RegisterStore &store);

// A register row holding the licence number of a deleted licence.
using Clash = LicenseHolder;
// The register rows that hold the same licence as the entry now (the store's "same
// licence" rule); none for a blank number or no such entry.
std::vector<Clash> Clashes(RegisterStore &store, qint64 recycleId);

// What restoring does with the register rows that hold the same licence number: restore
// only when none does, or move them out first.
enum class Restore { IfFree, Overwrite };
struct RestoreOutcome {
    bool restored = false;
    // When not restored: the rows holding the number now (none when there is no entry),
    // and the same rows whole, in the order of their IDs.
    std::vector<Clash> clashes;
    std::vector<LicenseRow> clashRows;
    // Whether the rows are those asked about (confirmedClashes), some of them written since.
    bool changedSinceAsked = false;
};
// Puts the entry back into the register, testing for rows of its licence number and writing
// in one write transaction, so that no path leaves two rows with one number. IfFree
// restores nothing while a row holds the number; Overwrite first moves those rows into
// the recycle table (stamped now), so they can be had back in turn — when
// confirmedClashes is given, only if they are still exactly those rows with the values
// they had (the ones the operator agreed to overwrite, as clashRows read them); otherwise
// nothing is restored and the outcome names the rows found, to be asked about again.
// Should its ID be in the register again, the restored row takes freshId.
RestoreOutcome RestoreEntry(RegisterStore &store, qint64 recycleId, Restore mode, const QString &now,
                            const QString &freshId,
                            const std::optional<std::vector<LicenseRow>> &confirmedClashes = std::nullopt);

// Deletes the entries for good. Returns how many were deleted.
int Purge(RegisterStore &store, const std::vector<qint64> &recycleIds);

} // namespace RecycleBin
