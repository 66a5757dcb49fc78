#pragma once

#include "core/Errors.h"
#include "core/HickeyInfo.h"
#include "core/LicenseRow.h"
#include "core/LicenseRows.h"
#include "core/SentRecord.h"
#include "core/SqlTransaction.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

class Progress;
class QSqlQuery;
class RegisterImport;
class PendingRecords;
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

// The one send to the bureau at a time, held for as long as the object lives.
class SendLock {
public:
    virtual ~SendLock() = default;
    virtual bool held() const = 0;
    // Renews the lock now: false when it has been lost (expired and taken by another
    // send). A connection found lost is opened again first.
    virtual bool renew() = 0;
};

// The register as the program uses it: S_license, the recycle table, the upload history
// and the send lock, on the connection the store was made with. Every statement on the
// register's table is written in the store and nowhere else; the two back ends (the data
// file, the office's PostgreSQL server) are its two implementations, chosen once where the
// data module opens the register. Its contract:
// - Values always travel as bound parameters; a text column never receives NULL (a
//   value never set is written as empty text), STATUS and IS_LOGOUT as numbers.
// - Writes go to every column but ID, LAST_UPDATE_TIME being the caller's time text (the
//   server's clock on a server).
// - Two rows are "the same licence" when the stored LICENSE_NUM equals the number as typed
//   or its half-width form (LicenseText::ToHalfWidth), ASCII letter case ignored. The
//   imports, the editor's check and the overwrite by licence number all apply this one
//   rule, which each implementation words once (sameLicenceCondition).
// - A statement that fails throws DatabaseError with the database's text; nothing here
//   shows a message. The functions taking a QSqlQuery run on that statement object (one
//   of the data module's), the rest on the store's connection.
class RegisterStore {
public:
    explicit RegisterStore(QSqlDatabase &connection) : m_connection(connection) {}
    virtual ~RegisterStore();
    RegisterStore(const RegisterStore &) = delete;
    RegisterStore &operator=(const RegisterStore &) = delete;

    QSqlDatabase &connection() const { return m_connection; }

    // One write transaction on the store's connection, rolled back unless committed: on the
    // data file it takes the write lock at its start, on a server its commit returns once
    // the server has it on its disk.
    virtual SqlTransaction beginWrite() = 0;

    // The statements the data module runs on a register before it takes it: the number of
    // rows, and a read of the columns that tell an S_license of ours.
    static QString CountStatement();
    static QString ShapeCheckStatement();

    // Every row of the table, appended to rows in the database's order: the columns the
    // rows hold (LicenseRows::columns), no others.
    virtual void ReadAll(LicenseRows &rows) = 0;
    // The stored rows with these IDs, every column, in the order of ids: nothing for an ID
    // the register does not hold. With lockRows, on a server the rows stay locked against
    // other writers until the caller's transaction ends (the data file's write transaction
    // already keeps every other writer out).
    std::vector<std::optional<LicenseRow>> ReadByIds(const QStringList &ids, bool lockRows = false);
    // Whether a row holds the same licence; the row with exceptId (when given) does not count.
    bool SameLicenceExists(QSqlQuery &query, const QString &licenseNum,
                           const std::optional<QString> &exceptId = std::nullopt);
    // The row with the id, or nothing; with lockRow locked as ReadByIds locks its rows.
    std::optional<LicenseRow> FindById(QSqlQuery &query, const QString &id, bool lockRow = false);
    // The first row with this enterprise name, the row with exceptId (when given) not counting.
    std::optional<LicenseRow> FindByCorpName(QSqlQuery &query, const QString &corpName,
                                             const std::optional<QString> &exceptId);
    // Inserts the row, its ID included.
    void Insert(QSqlQuery &query, const LicenseRow &row);
    // Writes every column but ID of the row with the id; no such row writes nothing.
    void Update(QSqlQuery &query, const QString &id, const LicenseRow &row);
    // Deletes the row with the id.
    void Delete(QSqlQuery &query, const QString &id);

    // Waits for, and takes until the caller's transaction ends, the lock of a licence
    // number: the same licence in any letter case or width takes the same lock. Nothing to
    // take on the data file, whose write transaction keeps every other writer out.
    virtual void LockLicence(QSqlQuery &query, const QString &licenseNum) = 0;
    // The rows holding the same licence as licenseNum, the most recently written first;
    // none for a number that is empty or only spaces.
    std::vector<LicenseHolder> SameLicenceHolders(const QString &licenseNum);
    // The rows holding the same licence as licenseNum, whole, in the order of their IDs;
    // none for a number that is empty or only spaces. On a server the rows stay locked
    // against other writers until the caller's transaction ends (when it has one).
    std::vector<LicenseRow> SameLicenceRows(const QString &licenseNum);

    // The statements of one import run (RegisterImport).
    virtual std::unique_ptr<RegisterImport> importRun() = 0;

    // The recycle bin's moves between S_license and the recycle table S_recycle (which
    // holds every S_license column besides its own RECYCLE_ID and DELETED_TIME). A row
    // moves whole: every column as stored, NULLs included. These open no transaction of
    // their own; the caller runs them inside one, so that a move is all or nothing.
    // Copies the rows with these IDs into S_recycle, stamped deletedTime, and deletes them
    // from the register. Returns how many rows were moved; an unknown ID moves nothing.
    int MoveToRecycle(const QStringList &ids, const QString &deletedTime);
    // Copies the recycle entry back into the register; should its ID be in the register
    // again, the row takes freshId instead. The entry stays in S_recycle. False when there
    // is no such entry.
    bool RestoreFromRecycle(qint64 recycleId, const QString &freshId);

    // The upload history's look at the register: for each id in turn, the row's state now,
    // or nothing when the register no longer holds it.
    std::vector<std::optional<LicenseState>> CurrentStates(const QStringList &ids);
    // Writes an upload run's row (the statement names its columns; values in their order)
    // and returns the new RUN_ID.
    virtual qint64 InsertUploadRun(const QString &insert, const QVariantList &values) = 0;
    // The order the upload history's records of a run were written in, for ORDER BY.
    virtual QString UploadRecordOrder() const = 0;

    // The records waiting to be reported (STATUS 0), read one at a time.
    std::unique_ptr<PendingRecords> pendingRecords();
    // Marks as uploaded, in one transaction, exactly the records that were sent and have
    // not been written since: same ID and same LAST_UPDATE_TIME. Returns how many were
    // marked; a database error rolls everything back and reaches the caller.
    int MarkUploaded(const std::vector<SentRecord> &sent);

    // Whether this session may do what a send writes: mark the sent records and record the
    // send in the upload history.
    virtual bool MaySend() = 0;
    // Only one send to the bureau at a time for the office: the lock, taken without
    // waiting (held() false when another send holds it).
    virtual std::unique_ptr<SendLock> takeSendLock() = 0;

    // Other operators' changes, where the register tells of them: the channel of its change
    // notices (empty where it sends none), the mark a notice of the program's own change
    // carries, a cheap token of the licences as they are now (it differs after another
    // operator has added, changed, deleted or marked one; empty where there is none), and
    // whether the connection has ended (as last found; nothing is sent).
    virtual QString ChangeChannel() const = 0;
    virtual QString OwnChangeMark() const = 0;
    virtual QString ChangeFingerprint() = 0;
    virtual bool ConnectionEnded() const = 0;

    // A copy of the register in a new data file at target, which the operator keeps or
    // carries away: on the data file its online backup (RegisterBackup), on a server the
    // export of the register into a data file (the server's own backups are pg_dump's).
    // Returns the licences the copy holds; throws Refusal when it fails, leaving nothing at
    // target but what was there.
    virtual qint64 Backup(const QString &target, Progress &progress) = 0;

    // The schema's entry points: builds the register's tables where there are none (on a
    // server; the data file is built by the build), and brings an older schema up to the
    // program's.
    virtual void CreateSchema() = 0;
    virtual void UpgradeSchema() = 0;

protected:
    // The condition on LICENSE_NUM of the same-licence rule with its two "?" placeholders,
    // bound to SameLicenceValues().
    virtual QString sameLicenceCondition() const = 0;
    virtual QVariantList sameLicenceValues(const QString &licenseNum) const = 0;
    // The condition for CORP_NAME equal to one "?" (letter case ignored as the register does).
    virtual QString corpNameCondition() const = 0;
    // What ends a select whose rows stay locked for the transaction (empty where the write
    // transaction already keeps others out).
    virtual QString rowLockClause() const = 0;
    // The SQL a written column is given instead of a bound value (the server's clock for
    // LAST_UPDATE_TIME); empty for a bound value.
    virtual QString fixedValue(LicenseColumn column) const = 0;
    // The statement of a mark of a sent record: its ID and LAST_UPDATE_TIME (NULL matching NULL).
    virtual QString markUploadedStatement() const = 0;
    // Whether a long read may stream its rows while other statements run on the connection.
    virtual bool streamsReads() const = 0;

    // The insert of a row (ID, then the written columns) and the update of every written
    // column of the rows the condition names, built from the field catalogue.
    QString insertStatement() const;
    QString updateStatement(const QString &condition) const;

private:
    QVariantList boundValues(const LicenseRow &row) const;

    QSqlDatabase &m_connection;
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

// What became of a record sent by RegisterImport::sendIfNew: written, found (a row holds
// its licence, nothing written), or refused with the database's error.
struct SentImportRecord {
    bool written = false;
    std::optional<LicenseWriteError> refused;
};

// The statements of one import run, prepared once and run record after record: the
// same-licence test, the insert and the overwrite by licence number. On the data file the
// writes go in groups: the first write after a commit opens a transaction (taking the
// write lock, waiting for it as any write does), commit() ends it, and a group still open
// when the statements go is committed then. On a PostgreSQL server each record is a
// transaction of its own instead (several operators write at once): the same-licence test
// takes the number's lock, the record's write commits, and no group is ever open.
class RegisterImport {
public:
    explicit RegisterImport(RegisterStore &store) : m_store(store) {}
    virtual ~RegisterImport() = default;
    RegisterImport(const RegisterImport &) = delete;
    RegisterImport &operator=(const RegisterImport &) = delete;

    // On the data file the test opens the group first (taking the write lock), so that it
    // and the writes after it in the group are one step for every other process.
    virtual bool sameLicenceExists(const QString &licenseNum) = 0;
    // Both throw LicenseWriteError, also when the group cannot be opened. The record's
    // STATUS is written as 0 (pending), WORKING_MODE and the GSP columns as empty text.
    virtual void insert(const THickeyInfo &record, const QString &now) = 0;
    // Writes over every row holding the same licence as the record; true when one did.
    // Should none hold it any more (another process removed it meanwhile), the record is
    // inserted instead and false returned.
    virtual bool overwrite(const THickeyInfo &record, const QString &now) = 0;
    // The overwrite the operator decided on for the rows of the licence as they were asked
    // about (RegisterStore::SameLicenceRows, read before the question): the rows are read
    // again under the write lock (on a server under the number's lock, locked), and only
    // when they are still those rows as they were is the record written over them (when
    // none is left, it is inserted).
    enum class Overwrite { Overwritten, Inserted, Changed };
    Overwrite overwriteAsAsked(const THickeyInfo &record, const QString &now, const std::vector<LicenseRow> &asked);
    // On a server: returns once every record the run committed is on the server's disk.
    // Nothing to do on the data file.
    virtual void makeDurable() = 0;
    // sameLicenceExists, then insert when it found none: false, writing nothing, when a row
    // holds the record's licence. On a server the two go to it together, under the number's
    // lock, as one transaction.
    virtual bool insertIfNew(const THickeyInfo &record, const QString &now) = 0;

    // On a server new records go to it without waiting for it: sendIfNew() sends a record's
    // insertIfNew (a transaction of its own, under the number's lock), and receive() reads
    // what became of the oldest records sent and not yet received (all when more are
    // asked), in the order sent. Nothing else may run on the connection while any is
    // unreceived. On the data file (pipelines() false) the records are merged one at a time
    // by insertIfNew.
    virtual bool pipelines() const = 0;
    virtual void sendIfNew(const THickeyInfo &record) = 0;
    virtual std::size_t sentCount() const = 0;
    virtual std::vector<SentImportRecord> receive(std::size_t oldest) = 0;
    // How many connections the sent records go through (1 on the data file).
    virtual std::size_t connections() const = 0;

    // Whether a group is open: written and not yet committed. A failed write may have made
    // the database roll the whole group back; then it is no longer open.
    virtual bool groupOpen() const = 0;
    // Whether each write is committed with the record (on a server).
    virtual bool commitsEachRecord() const = 0;
    // Commits the open group, if any. On failure the group is rolled back and
    // LicenseWriteError (statement "COMMIT") is thrown.
    virtual void commit() = 0;
    // About how many records the run will merge, told before its first, so the statements
    // can be sized to the run; nothing is sized where it is not told.
    virtual void expectRecords(qint64) {}

protected:
    // Takes what keeps other writers of the licence out until the write: the write lock
    // (opening the group), or the number's lock. Throws LicenseWriteError.
    virtual void lockForOverwrite(const QString &licenseNum) = 0;

private:
    RegisterStore &m_store;
};

// The records waiting to be reported (STATUS 0), read one at a time in the order the
// database returns them, none kept: a register of any size goes through in the memory of
// one record. A database error throws DatabaseError.
class PendingRecords {
public:
    // With streams false the result is fetched whole (a driver that streams a result only
    // while no other statement runs on the connection).
    PendingRecords(QSqlDatabase &connection, bool streams);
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
