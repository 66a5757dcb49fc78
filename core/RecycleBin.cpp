#include "core/RecycleBin.h"

#include "core/RegisterStore.h"
#include "core/SqlTransaction.h"

#include <QSqlQuery>

namespace RecycleBin {

int MoveToRecycleBin(RegisterStore &store, const QStringList &ids, const QString &deletedTime)
{
    SqlTransaction transaction = store.beginWrite();
    const int moved = store.MoveToRecycle(ids, deletedTime);
    transaction.commit();
    return moved;
}

MoveOutcome MoveUnchangedToRecycleBin(RegisterStore &store, const std::vector<LicenseRow> &asSeen,
                                      const std::vector<LicenseColumn> &compared, const QString &deletedTime)
{
    SqlTransaction transaction = store.beginWrite();
    QStringList ids;
    for (const LicenseRow &row : asSeen)
        ids << row.value(LicenseColumn::ID);
    MoveOutcome outcome;
    outcome.changed = ChangedRows(asSeen, store.ReadByIds(ids, true), compared);
    if (!outcome.changed.empty())
        return outcome;
    outcome.moved = store.MoveToRecycle(ids, deletedTime);
    transaction.commit();
    return outcome;
}

std::vector<Entry> Entries(RegisterStore &store)
{
    QSqlDatabase &db = store.connection();
    std::vector<Entry> entries;
    SqlStatement select(db, QStringLiteral("SELECT RECYCLE_ID, DELETED_TIME, %1 FROM S_recycle "
                                           "ORDER BY DELETED_TIME DESC, RECYCLE_ID DESC")
                                .arg(LicenseColumnList()));
    select.exec();
    while (select.next()) {
        Entry entry;
        entry.recycleId = select.number(0);
        entry.deletedTime = select.text(1);
        for (int c = 0; c < int(LicenseColumn::Count); ++c)
            entry.row.values[std::size_t(c)] = select.text(2 + c);
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {
// The entry's licence number; a null text when there is no such entry.
QString entryLicenceNumber(RegisterStore &store, qint64 recycleId)
{
    QSqlDatabase &db = store.connection();
    SqlStatement select(db, QStringLiteral("SELECT LICENSE_NUM FROM S_recycle WHERE RECYCLE_ID = ?"));
    select.exec({recycleId});
    return select.next() ? select.text(0) : QString();
}
} // namespace

std::vector<Clash> Clashes(RegisterStore &store, qint64 recycleId)
{
    const QString number = entryLicenceNumber(store, recycleId);
    if (number.isNull())
        return {};
    return store.SameLicenceHolders(number);
}

namespace {
// The entry's licence number is locked for the transaction, as a save and an import lock
// it (the store's lock; on the data file the write transaction already is one): none of
// them runs between the restore's reading of the rows that hold the same licence and its
// write, and those that come after see the restored row.
void lockEntryLicence(RegisterStore &store, qint64 recycleId)
{
    const QString number = entryLicenceNumber(store, recycleId);
    if (number.isNull())
        return;
    QSqlQuery query(store.connection());
    store.LockLicence(query, number);
}

QStringList idsOf(const std::vector<LicenseRow> &rows)
{
    QStringList ids;
    for (const LicenseRow &row : rows)
        ids << row.value(LicenseColumn::ID);
    return ids;
}
} // namespace

RestoreOutcome RestoreEntry(RegisterStore &store, qint64 recycleId, Restore mode, const QString &now,
                            const QString &freshId, const std::optional<std::vector<LicenseRow>> &confirmedClashes)
{
    QSqlDatabase &db = store.connection();
    // One write transaction: the rows holding the number are read under the write lock
    // (and on a server under the number's lock), so no save, import or restore of that
    // number comes between the reading and the write.
    SqlTransaction transaction = store.beginWrite();
    RestoreOutcome outcome;
    {
        lockEntryLicence(store, recycleId);
        outcome.clashes = Clashes(store, recycleId);
        if (!outcome.clashes.empty()) {
            // Whole and locked: the rows the operator is asked about, or agreed to overwrite.
            outcome.clashRows = store.SameLicenceRows(entryLicenceNumber(store, recycleId));
            const QStringList ids = idsOf(outcome.clashRows);
            if (mode == Restore::IfFree)
                return outcome;
            if (confirmedClashes && !SameRows(*confirmedClashes, outcome.clashRows)) {
                outcome.changedSinceAsked = idsOf(*confirmedClashes) == ids;
                return outcome;
            }
            store.MoveToRecycle(ids, now);
        }
        if (!store.RestoreFromRecycle(recycleId, freshId)) {
            outcome.clashes.clear();
            return outcome;
        }
        SqlStatement remove(db, QStringLiteral("DELETE FROM S_recycle WHERE RECYCLE_ID = ?"));
        remove.exec({recycleId});
    }
    transaction.commit();
    outcome.restored = true;
    return outcome;
}

int Purge(RegisterStore &store, const std::vector<qint64> &recycleIds)
{
    QSqlDatabase &db = store.connection();
    SqlTransaction transaction = store.beginWrite();
    int purged = 0;
    {
        SqlStatement remove(db, QStringLiteral("DELETE FROM S_recycle WHERE RECYCLE_ID = ?"));
        for (qint64 id : recycleIds) {
            remove.exec({id});
            purged += remove.rowsAffected();
        }
    }
    transaction.commit();
    return purged;
}

} // namespace RecycleBin
