#pragma once

#include "core/HickeyInfo.h"
#include "core/RegisterStore.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

struct SentImportRecord;

// The register on the office's PostgreSQL server. What the data file's NOCASE collation
// does there (licence numbers and enterprise names equal without regard to ASCII letter
// case) is upper() under the C collation, which folds ASCII letters only; LAST_UPDATE_TIME
// is the server's clock, in the program's time text. Several operators write at once: a
// licence number has a lock of its own (an advisory lock of the transaction), taken before
// the same-licence test.
class PostgresRegisterStore final : public RegisterStore {
public:
    // The open QPSQL connection; reconnect opens it again when found lost (nothing when
    // not given), before the send lock is renewed or ended.
    explicit PostgresRegisterStore(QSqlDatabase &connection, std::function<void()> reconnect = {});

    // The server's time now, as the program's time text "yyyy-mm-dd hh:nn:ss".
    static constexpr const char *ServerTimeExpression = "to_char(now(), 'YYYY-MM-DD HH24:MI:SS')";

    // The rule for "same licence" on the server, in its two words that must agree: the
    // condition on LICENSE_NUM with the placeholders of the number as typed and in its
    // half-width form (bound to SameLicenceValues), and the key of the number's lock with
    // the placeholder of LicenceLockValue. Both fold the half-width number's ASCII letters.
    static QString SameLicenceCondition(const QString &typed, const QString &halfWidth);
    static QVariantList SameLicenceValues(const QString &licenseNum);
    static QString LicenceLockKey(const QString &placeholder);
    static QString LicenceLockValue(const QString &licenseNum);

    SqlTransaction beginWrite() override;
    void ReadAll(LicenseRows &rows) override;
    void LockLicence(QSqlQuery &query, const QString &licenseNum) override;
    std::unique_ptr<RegisterImport> importRun() override;
    qint64 InsertUploadRun(const QString &insert, const QVariantList &values) override;
    QString UploadRecordOrder() const override;
    bool MaySend() override;
    std::unique_ptr<SendLock> takeSendLock() override;
    QString ChangeChannel() const override;
    QString OwnChangeMark() const override;
    QString ChangeFingerprint() override;
    bool ConnectionEnded() const override;
    void CreateSchema() override;
    void UpgradeSchema() override;
    qint64 Backup(const QString &target, Progress &progress) override;

    // One import run's statements, prepared once; each record is a transaction of its own
    // that takes the number's lock before the same-licence test. The new records'
    // transactions go to the server one after another without waiting for it (libpq's
    // pipeline): send(), then receive() once for all sent, so that a run waits for the
    // server once per batch of records. They go through up to kConnections connections at
    // once (the program's and more the run opens beside it), so that the server works on
    // several records at a time.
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

protected:
    QString sameLicenceCondition() const override;
    QVariantList sameLicenceValues(const QString &licenseNum) const override { return SameLicenceValues(licenseNum); }
    QString corpNameCondition() const override;
    QString rowLockClause() const override;
    QString fixedValue(LicenseColumn column) const override;
    QString markUploadedStatement() const override;
    bool streamsReads() const override;

private:
    std::function<void()> m_reconnect;
};
