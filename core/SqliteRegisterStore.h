#pragma once

#include "core/LicenseRows.h"
#include "core/RegisterStore.h"

#include <optional>
#include <utility>

// The register in the SQLite data file. Text columns are COLLATE NOCASE, so the same
// licence is LICENSE_NUM IN (typed, half-width); a write transaction takes the file's
// write lock at its start, which keeps every other writer out, so no licence has a lock of
// its own. The send lock is a lock file beside the data file.
class SqliteRegisterStore final : public RegisterStore {
public:
    // The open connection on the data file, the file's path (for the copy kept before an
    // upgrade) and the data directory (where the send lock lives).
    SqliteRegisterStore(QSqlDatabase &connection, QString dataFile, QString dataDirectory);

    // The rule for "same licence": the condition on LICENSE_NUM and its two values.
    static QString SameLicenceCondition();
    static QVariantList SameLicenceValues(const QString &licenseNum);

    SqlTransaction beginWrite() override;
    void ReadAll(LicenseRows &rows) override;
    // Rows read from the file at start, before this connection was opened, for the first
    // ReadAll of the same columns; given up at the first write to the file after this call.
    void KeepRowsReadAtStart(LicenseRows rows);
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

protected:
    QString sameLicenceCondition() const override { return SameLicenceCondition(); }
    QVariantList sameLicenceValues(const QString &licenseNum) const override { return SameLicenceValues(licenseNum); }
    QString corpNameCondition() const override;
    QString rowLockClause() const override;
    QString fixedValue(LicenseColumn column) const override;
    QString markUploadedStatement() const override;
    bool streamsReads() const override;

private:
    // PRAGMA data_version and this connection's total of changed rows.
    std::pair<qint64, qint64> changeCounts();

    QString m_dataFile;
    QString m_dataDirectory;
    std::optional<LicenseRows> m_rowsReadAtStart;
    std::pair<qint64, qint64> m_unchangedSince;
};
