#pragma once

#include "core/HickeyInfo.h"
#include "core/LicenseRows.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>

class QSqlDatabase;
class QSqlDriver;
class QSqlQuery;
struct SentImportRecord;

// The statements of LicenseStore where the register is on a PostgreSQL server. What the
// data file's NOCASE collation does there (licence numbers and enterprise names equal
// without regard to ASCII letter case) is upper() under the C collation, which folds ASCII
// letters only; LAST_UPDATE_TIME is the server's clock, in the program's time text.
namespace LicenseStorePostgres {

bool On(const QSqlDriver *driver);
bool On(const QSqlDatabase &db);
bool On(const QSqlQuery &query);

// The server's time now, as the program's time text "yyyy-mm-dd hh:nn:ss".
inline constexpr const char *ServerTimeExpression = "to_char(now(), 'YYYY-MM-DD HH24:MI:SS')";

QString SameLicenceCondition();
QString CorpNameCondition();
QString InsertStatement();   // the values as LicenseStore's, LAST_UPDATE_TIME left out
QString UpdateByIdStatement();
// LAST_UPDATE_TIME's place among the written values, which the two statements above leave out.
int LastUpdateTimeValue();
// Marks a sent record: its ID and LAST_UPDATE_TIME (NULL matching NULL).
QString MarkUploadedStatement();

// Waits for, and takes until the transaction ends, the lock of a licence number: the same
// number in any letter case or width takes the same lock. Runs in the caller's transaction.
void LockLicence(QSqlQuery &query, const QString &licenseNum);

// Every row of the register, read through libpq straight into the rows: the select names
// the columns the rows hold, in their order.
void ReadAll(QSqlDatabase &connection, LicenseRows &rows, const QString &select);

// One import run's statements, prepared once; each record is a transaction of its own that
// takes the number's lock before the same-licence test. The new records' transactions go
// to the server one after another without waiting for it (libpq's pipeline): send(), then
// receive() once for all sent, so that a run waits for the server once per batch of records.
// They go through up to kConnections connections at once (the program's and more the run
// opens beside it), so that the server works on several records at a time.
class ImportRun {
public:
    static constexpr std::size_t kConnections = 4;
    // The application name of the connections the run opens, as the server's activity
    // view shows them.
    static constexpr const char *kApplicationName = "mervanta import";

    explicit ImportRun(QSqlDatabase &connection);
    ~ImportRun();
    ImportRun(const ImportRun &) = delete;
    ImportRun &operator=(const ImportRun &) = delete;

    bool sameLicenceExists(const QString &licenseNum);
    void insert(const THickeyInfo &record);
    // The lock, the test and the insert in one transaction and one round trip; false when a
    // row holds the record's licence (nothing written).
    bool insertIfNew(const THickeyInfo &record);
    // insertIfNew without waiting: the record's transaction is sent, its outcome comes with
    // receive(). Nothing else may run on the connection until then.
    void send(const THickeyInfo &record);
    std::size_t sentCount() const;
    // What became of the oldest records sent (all when more are asked), in the order sent.
    // Once the connection is lost, that record and every later one are refused with the loss.
    std::vector<SentImportRecord> receive(std::size_t oldest);
    // Writes over every row holding the record's licence; should none hold it any more,
    // the record is inserted instead (false), in the same transaction.
    bool overwrite(const THickeyInfo &record);
    // Opens the record's transaction with the number's lock (when none is open), for a test
    // the caller makes before overwrite() writes in it.
    void lock(const QString &licenseNum);
    // Ends the record's transaction when one is open (a record found and left alone).
    void commit();
    // Returns once everything the run committed is on the server's disk: one more
    // transaction, writing a message to the log and committed with synchronous_commit on,
    // which waits for the log up to it,
    // through the first of the run's connections that is still there. A LicenseWriteError
    // (statement "COMMIT") when none is.
    void makeDurable();
    // How many connections the new records go through.
    std::size_t connections() const;
    // Which of the run's connections a new record of the licence goes through (0 is the
    // program's own): the same licence in any letter case or width always the same one.
    static std::size_t ConnectionFor(const QString &licenseNum, std::size_t connections);

private:
    struct Pipe;
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

// Whether this session's role may do what a send writes: mark the sent records and record
// the send in the upload history (true on the data file).
bool MaySend(QSqlDatabase &db);

// Only one send to the bureau at a time for the office, on a register older than the send
// lease: a lock of the session, taken without waiting; false when another operator holds it.
bool TryLockSending(QSqlDatabase &db);
void UnlockSending(QSqlDatabase &db);

// The send lock for as long as the object lives, on a server: the register's send lease
// (SendLease), renewed every SendLease::kRenewSeconds while events run, or the session's
// lock on an older register. On the data file (one PC, which the data file's own lock
// keeps to one program) there is nothing to take.
class SendingLock {
public:
    explicit SendingLock(QSqlDatabase &db);
    ~SendingLock();
    SendingLock(const SendingLock &) = delete;
    SendingLock &operator=(const SendingLock &) = delete;
    bool held() const { return m_held; }
    // Renews the lease now: false when it has been lost (expired and taken by another
    // send). A connection found lost is opened again first.
    bool renew();

private:
    enum class Kind { None, File, Session, Lease };
    QSqlDatabase &m_db;
    Kind m_kind = Kind::None;
    bool m_held = true;
    QString m_mark;
    std::unique_ptr<QObject> m_renewal;
    std::unique_ptr<QLockFile> m_file;
};

} // namespace LicenseStorePostgres
