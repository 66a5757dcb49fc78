#pragma once

#include "core/Errors.h"
#include "core/HickeyInfo.h"
#include "core/LicenseRow.h"
#include "core/LicenseRows.h"
#include "core/SentRecord.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlQuery;
namespace LicenseStorePostgres {
class ImportRun;
}
struct SentImportRecord;

// A register row named by its id and enterprise name.
struct LicenseHolder {
    QString id;
    QString corpName;
};

// What the register holds now for a row: its enterprise, licence number and
// LAST_UPDATE_TIME, each a null string where the column is NULL.
struct LicenseState {
    QString corpName;
    QString licenseNum;
    QString lastUpdateTime;
};

// LicenseStore is the one place that speaks SQL to S_license: every statement on the
// register's table is written here and nowhere else, so a second database driver needs
// only this unit to change. Its contract:
// - Values always travel as bound parameters; a text column never receives NULL (a
//   value never set is written as empty text), STATUS and IS_LOGOUT as numbers.
// - Writes go to every column but ID, LAST_UPDATE_TIME being the caller's time text.
// - Two rows are "the same licence" when the stored LICENSE_NUM equals the number as typed
//   or its half-width form (LicenseText::ToHalfWidth); the column's NOCASE collation makes
//   the comparison ignore ASCII letter case. The imports, the editor's check and the
//   overwrite by licence number all apply this one rule (SameLicence below).
// - A statement that fails throws DatabaseError with the database's text; nothing here
//   shows a message. The functions taking a QSqlQuery run on that statement object (one
//   of the data module's), the rest on the connection given.
class LicenseStore {
public:
    // The rule for "same licence": the condition on LICENSE_NUM and its two values.
    static QString SameLicenceCondition();
    static QVariantList SameLicenceValues(const QString &licenseNum);

    // The statements the data module runs on a data file before it takes it: the number of
    // rows, and a read of the columns that tell an S_license of ours.
    static QString CountStatement();
    static QString ShapeCheckStatement();

    // Every row of the table, appended to rows in the database's order: the columns the
    // rows hold (LicenseRows::columns), no others.
    static void ReadAll(QSqlDatabase &connection, LicenseRows &rows);
    // The stored rows with these IDs, every column, in the order of ids: nothing for an ID
    // the register does not hold. The values read as ReadAll's do. With lockRows, on a
    // server the rows stay locked against other writers until the caller's transaction ends
    // (the data file's write transaction already keeps every other writer out).
    static std::vector<std::optional<LicenseRow>> ReadByIds(QSqlDatabase &connection, const QStringList &ids,
                                                            bool lockRows = false);
    // Whether a row holds the same licence; the row with exceptId (when given) does not count.
    static bool SameLicenceExists(QSqlQuery &query, const QString &licenseNum,
                                  const std::optional<QString> &exceptId = std::nullopt);
    // The row with the id, or nothing; with lockRow locked as ReadByIds locks its rows.
    static std::optional<LicenseRow> FindById(QSqlQuery &query, const QString &id, bool lockRow = false);
    // The first row with this enterprise name, the row with exceptId (when given) not counting.
    static std::optional<LicenseRow> FindByCorpName(QSqlQuery &query, const QString &corpName,
                                                    const std::optional<QString> &exceptId);
    // Inserts the row, its ID included.
    static void Insert(QSqlQuery &query, const LicenseRow &row);
    // Writes every column but ID of the row with the id; no such row writes nothing.
    static void Update(QSqlQuery &query, const QString &id, const LicenseRow &row);
    // Deletes the row with the id.
    static void Delete(QSqlQuery &query, const QString &id);

    // The recycle bin's moves between S_license and the recycle table S_recycle (which
    // holds every S_license column besides its own RECYCLE_ID and DELETED_TIME). A row
    // moves whole: every column as stored, NULLs included. These open no transaction of
    // their own; the caller runs them inside one, so that a move is all or nothing.
    // Copies the rows with these IDs into S_recycle, stamped deletedTime, and deletes them
    // from the register. Returns how many rows were moved; an unknown ID moves nothing.
    static int MoveToRecycle(QSqlDatabase &db, const QStringList &ids, const QString &deletedTime);
    // The rows holding the same licence as licenseNum, the most recently written first;
    // none for a number that is empty or only spaces.
    static std::vector<LicenseHolder> SameLicenceHolders(QSqlDatabase &db, const QString &licenseNum);
    // The rows holding the same licence as licenseNum, whole, in the order of their IDs;
    // none for a number that is empty or only spaces. On a server the rows stay locked
    // against other writers until the caller's transaction ends (when it has one).
    static std::vector<LicenseRow> SameLicenceRows(QSqlDatabase &db, const QString &licenseNum);
    // Copies the recycle entry back into the register; should its ID be in the register
    // again, the row takes freshId instead. The entry stays in S_recycle. False when there
    // is no such entry.
    static bool RestoreFromRecycle(QSqlDatabase &db, qint64 recycleId, const QString &freshId);

    // The upload history's look at the register: for each id in turn, the row's state now,
    // or nothing when the register no longer holds it.
    static std::vector<std::optional<LicenseState>> CurrentStates(QSqlDatabase &db, const QStringList &ids);

    class ImportStatements;
};

// The statements of one import run, prepared once on the connection's SQLite handle and
// run record after record: the same-licence test, the insert and the overwrite by licence
// number. The writes go in groups: the first write after a commit opens a transaction
// (taking the write lock, waiting for it as any write does), commit() ends it, and a group
// still open when the statements go is committed then. While they exist the write-ahead
// log is copied into the data file less often; the settings come back when they go.
// On a PostgreSQL server each record is a transaction of its own instead (several
// operators write at once): the same-licence test takes the number's lock, the record's
// write commits, and no group is ever open.
class LicenseStore::ImportStatements {
public:
    explicit ImportStatements(QSqlDatabase &connection);
    ~ImportStatements();
    ImportStatements(const ImportStatements &) = delete;
    ImportStatements &operator=(const ImportStatements &) = delete;

    // On the data file the test opens the group first (taking the write lock), so that it
    // and the writes after it in the group are one step for every other process.
    bool sameLicenceExists(const QString &licenseNum);
    // Both throw LicenseWriteError, also when the group cannot be opened. The record's
    // STATUS is written as 0 (pending), WORKING_MODE and the GSP columns as empty text.
    void insert(const THickeyInfo &record, const QString &now);
    // Writes over every row holding the same licence as the record; true when one did.
    // Should none hold it any more (another process removed it meanwhile), the record is
    // inserted instead and false returned.
    bool overwrite(const THickeyInfo &record, const QString &now);
    // The overwrite the operator decided on for the rows of the licence as they were asked
    // about (LicenseStore::SameLicenceRows, read before the question): the rows are read
    // again under the write lock (on a server under the number's lock, locked), and only
    // when they are still those rows as they were is the record written over them (when
    // none is left, it is inserted).
    enum class Overwrite { Overwritten, Inserted, Changed };
    Overwrite overwriteAsAsked(const THickeyInfo &record, const QString &now, const std::vector<LicenseRow> &asked);
    // On a server: returns once every record the run committed is on the server's disk
    // (LicenseStorePostgres::ImportRun::makeDurable). Nothing to do on the data file.
    void makeDurable();
    // sameLicenceExists, then insert when it found none: false, writing nothing, when a row
    // holds the record's licence. On a server the two go to it together, under the number's
    // lock, as one transaction.
    bool insertIfNew(const THickeyInfo &record, const QString &now);

    // On a server new records go to it without waiting for it: sendIfNew() sends a record's
    // insertIfNew (a transaction of its own, under the number's lock), and receive() reads
    // what became of the oldest records sent and not yet received (all when more are
    // asked), in the order sent. Nothing else may run on the connection while any is
    // unreceived. On the data file (pipelines() false) the records are merged one at a time
    // by insertIfNew.
    bool pipelines() const { return bool(m_postgres); }
    void sendIfNew(const THickeyInfo &record);
    std::size_t sentCount() const;
    std::vector<SentImportRecord> receive(std::size_t oldest);
    // How many connections the sent records go through (1 on the data file).
    std::size_t connections() const;

    // Whether a group is open: written and not yet committed. A failed write may have made
    // the database roll the whole group back; then it is no longer open.
    bool groupOpen() const;
    // Whether each write is committed with the record (on a server).
    bool commitsEachRecord() const { return bool(m_postgres); }
    // Commits the open group, if any. On failure the group is rolled back and
    // LicenseWriteError (statement "COMMIT") is thrown.
    void commit();

private:
    bool countSameLicence(const QString &licenseNum);

    class Prepared;
    class WalPolicy;
    std::unique_ptr<Prepared> m_prepared;
    // Declared last: the settings come back before the statements are finalized.
    std::unique_ptr<WalPolicy> m_walPolicy;
    std::unique_ptr<LicenseStorePostgres::ImportRun> m_postgres;
    QSqlDatabase *m_connection;
};

// A write of an import run the database refused: the statement with its values written
// out, as the log shows it, and whether the disk (or the database's size limit) is full.
class LicenseWriteError : public DatabaseError {
public:
    LicenseWriteError(const DatabaseError &error, QString statement, bool diskFull)
        : DatabaseError(error), m_statement(std::move(statement)), m_diskFull(diskFull)
    {
    }
    const QString &statement() const { return m_statement; }
    bool diskFull() const { return m_diskFull; }

private:
    QString m_statement;
    bool m_diskFull;
};

// What became of a record sent by ImportStatements::sendIfNew: written, found (a row holds
// its licence, nothing written), or refused with the database's error.
struct SentImportRecord {
    bool written = false;
    std::optional<LicenseWriteError> refused;
};

// The records waiting to be reported (STATUS 0), read one at a time in the order the
// database returns them, none kept: a register of any size goes through in the memory of
// one record. A database error throws DatabaseError.
class PendingRecords {
public:
    PendingRecords();
    ~PendingRecords();
    PendingRecords(const PendingRecords &) = delete;
    PendingRecords &operator=(const PendingRecords &) = delete;

    bool empty() const { return !m_hasRow; }
    // Fills row with the next record; false after the last.
    bool next(LicenseRow &row);

private:
    std::unique_ptr<QSqlQuery> m_query;
    int m_fields[std::size_t(LicenseColumn::Count)] = {};
    bool m_hasRow = false;
};


// Marks as uploaded, in one transaction, exactly the records that were sent and have not
// been written since: same ID and same LAST_UPDATE_TIME. Returns how many were marked;
// a database error rolls everything back and reaches the caller.
int MarkRecordsUploaded(const std::vector<SentRecord> &sent);
