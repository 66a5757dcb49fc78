#include "core/SqliteRegisterStore.h"

#include "core/LicenseFields.h"
#include "core/LicenseKeys.h"
#include "core/LicenseText.h"
#include "core/Messages.h"
#include "core/RegisterBackup.h"
#include "core/RegisterStatements.h"
#include "core/SqliteHandle.h"
#include "core/SqliteRows.h"
#include "core/SqliteSchema.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLockFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>

#include <sqlite3.h>

#include <array>
#include <string>
#include <utility>

using namespace RegisterStatements;

namespace {
QString unableToFetch()
{
    return QCoreApplication::translate("QSQLiteResult", "Unable to fetch row");
}
} // namespace

SqliteRegisterStore::SqliteRegisterStore(QSqlDatabase &connection, QString dataFile, QString dataDirectory)
    : RegisterStore(connection), m_dataFile(std::move(dataFile)), m_dataDirectory(std::move(dataDirectory))
{
}

// The duplicate rule on the data file: the column's NOCASE collation makes the comparison
// ignore ASCII letter case; the number is compared as typed and in its half-width form.
QString SqliteRegisterStore::SameLicenceCondition()
{
    return QStringLiteral("LICENSE_NUM IN (?, ?)");
}

QVariantList SqliteRegisterStore::SameLicenceValues(const QString &licenseNum)
{
    return {TextValue(licenseNum), TextValue(LicenseText::ToHalfWidth(licenseNum))};
}

QString SqliteRegisterStore::corpNameCondition() const
{
    return QStringLiteral("CORP_NAME = ?");
}

QString SqliteRegisterStore::rowLockClause() const
{
    return QString(); // the write transaction keeps every other writer out
}

QString SqliteRegisterStore::fixedValue(LicenseColumn) const
{
    return QString(); // LAST_UPDATE_TIME is the caller's time text
}

QString SqliteRegisterStore::markUploadedStatement() const
{
    return QStringLiteral("update S_license set Status=1 where Status=0 and ID=? and LAST_UPDATE_TIME IS ?");
}

bool SqliteRegisterStore::streamsReads() const
{
    return true;
}

SqlTransaction SqliteRegisterStore::beginWrite()
{
    return SqlTransaction(connection(), SqlTransaction::Begin::Immediate);
}

void SqliteRegisterStore::LockLicence(QSqlQuery &, const QString &)
{
    // The write transaction holds the data file's write lock already.
}

qint64 SqliteRegisterStore::InsertUploadRun(const QString &insert, const QVariantList &values)
{
    SqlStatement statement(connection(), insert);
    return statement.exec(values).lastInsertId().toLongLong();
}

QString SqliteRegisterStore::UploadRecordOrder() const
{
    return QStringLiteral("rowid");
}

bool SqliteRegisterStore::MaySend()
{
    return true;
}

namespace {
// Every Mervanta on one data file sends from its data directory: a lock file there, held
// by the process for the send (one left by a process that is gone is taken).
class SendLockFile final : public SendLock {
public:
    explicit SendLockFile(const QString &path) : m_file(path)
    {
        m_file.setStaleLockTime(0); // a live sender's lock is never taken for its age
        // A folder where no lock can be made leaves the send as it always was.
        m_held = m_file.tryLock(0) || m_file.error() != QLockFile::LockFailedError;
    }
    bool held() const override { return m_held; }
    bool renew() override { return m_held; }

private:
    QLockFile m_file;
    bool m_held = false;
};
} // namespace

std::unique_ptr<SendLock> SqliteRegisterStore::takeSendLock()
{
    return std::make_unique<SendLockFile>(m_dataDirectory + QStringLiteral("send.lock"));
}

// Another process on the data file sends no notice of its changes.
QString SqliteRegisterStore::ChangeChannel() const
{
    return QString();
}

QString SqliteRegisterStore::OwnChangeMark() const
{
    return QString();
}

QString SqliteRegisterStore::ChangeFingerprint()
{
    return QString();
}

bool SqliteRegisterStore::ConnectionEnded() const
{
    return false;
}

void SqliteRegisterStore::CreateSchema()
{
    throw DatabaseError(QStringLiteral("the data file is made by the build, not by the program"));
}

void SqliteRegisterStore::UpgradeSchema()
{
    const SqliteSchema::Outcome schema = SqliteSchema::Upgrade(connection(), m_dataFile, QDateTime::currentDateTime());
    if (schema.kind == SqliteSchema::Outcome::TooNew || schema.kind == SqliteSchema::Outcome::Failed)
        throw Refusal(SqliteSchema::RefusalText(schema), Messages::ErrorCaption());
}

void SqliteRegisterStore::KeepRowsReadAtStart(LicenseRows rows)
{
    m_rowsReadAtStart = std::move(rows);
    m_unchangedSince = changeCounts();
}

std::pair<qint64, qint64> SqliteRegisterStore::changeCounts()
{
    // data_version moves with every commit of another connection, the total with this one's.
    QSqlQuery version(connection());
    if (!version.exec(QStringLiteral("PRAGMA data_version")) || !version.next())
        throw DatabaseError(version.lastError().text());
    return {version.value(0).toLongLong(), sqlite3_total_changes64(SqliteHandle(connection()))};
}

qint64 SqliteRegisterStore::Backup(const QString &target, Progress &progress)
{
    return RegisterBackup::CopyDatabase(SqliteHandle(connection()), target, progress).records;
}

void SqliteRegisterStore::ReadAll(LicenseRows &rows)
{
    // The rows read while the data file was checked at start serve the first read of the
    // same columns, as long as nothing has been written to the file since.
    if (std::optional<LicenseRows> early = std::exchange(m_rowsReadAtStart, std::nullopt);
        early && rows.size() == 0 && early->columns() == rows.columns() && changeCounts() == m_unchangedSince) {
        rows = std::move(*early);
        return;
    }
    {
        QSqlQuery count(connection());
        if (!count.exec(CountStatement()))
            throw DatabaseError(count.lastError().text());
        if (count.next())
            rows.reserve(rows.size() + std::size_t(qMax(0LL, count.value(0).toLongLong())));
    }
    // Read straight from the connection's SQLite handle. The order is the caller's to make:
    // the database's sorter would carry every column of the whole register through a
    // temporary file. Only the columns the rows hold are read.
    sqlite3 *db = SqliteHandle(connection());
    const SqliteStatement statement(db, SqliteRowsSelect(rows));
    if (ReadSqliteRows(statement.get(), rows) != SQLITE_DONE)
        throw SqliteError(db, unableToFetch());
}

// ---------------------------------------------------------------------------------------
// The import run: the writes in groups

namespace {
// One bound value of a statement: a text (a field never set is stored as empty text, not
// NULL) or a number.
struct BoundValue {
    const QString *text = nullptr;
    qint64 number = 0;
};

// The values of a statement in the order of its placeholders; the texts are the record's
// own and must outlive the statement's run.
struct BoundValues {
    std::array<BoundValue, 22> values;
    int size = 0;
    void text(const QString &value) { values[std::size_t(size++)] = {&value, 0}; }
    void number(qint64 value) { values[std::size_t(size++)] = {nullptr, value}; }

    QVariantList toVariants() const
    {
        QVariantList list;
        for (int i = 0; i < size; ++i) {
            const BoundValue &value = values[std::size_t(i)];
            if (!value.text)
                list << QVariant(value.number);
            else
                list << (value.text->isNull() ? QVariant(QStringLiteral("")) : QVariant(*value.text));
        }
        return list;
    }
};

// The record's values of every written column, in the order of the written columns.
void recordValues(const THickeyInfo &record, const QString &now, BoundValues &values)
{
    for (const LicenseColumn column : WrittenColumns()) {
        if (column == LicenseColumn::LAST_UPDATE_TIME)
            values.text(now);
        else if (column == LicenseColumn::STATUS)
            values.number(0); // not yet sent to the bureau
        else if (column == LicenseColumn::IS_LOGOUT)
            values.number(record.IS_LOGOUT);
        else
            values.text(*WrittenField(record, column));
    }
}

// Binds the values: the texts as UTF-8, the data file's encoding, made side by side in
// one buffer that lasts until the statement's next binding (so SQLite translates none of
// them); a text the encoder refuses (a lone surrogate) goes as UTF-16, for SQLite to
// store as it always has.
void bind(SqliteStatement &statement, const BoundValues &values)
{
    static QByteArray utf8;
    qsizetype space = 0;
    for (int i = 0; i < values.size; ++i)
        if (const QString *text = values.values[std::size_t(i)].text)
            space += text->size() * 3;
    if (utf8.size() < space)
        utf8.resize(space);
    char *out = utf8.data();
    for (int i = 0; i < values.size; ++i) {
        const BoundValue &value = values.values[std::size_t(i)];
        if (!value.text) {
            sqlite3_bind_int64(statement.get(), i + 1, value.number);
            continue;
        }
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        char *const begin = out;
        out = encoder.appendToBuffer(out, *value.text);
        if (encoder.hasError())
            sqlite3_bind_text16(statement.get(), i + 1, value.text->utf16(), int(value.text->size() * 2),
                                SQLITE_STATIC);
        else
            sqlite3_bind_text(statement.get(), i + 1, begin, int(out - begin), SQLITE_STATIC);
    }
}

// Back to the start with no values bound, ready for the next record.
void finish(SqliteStatement &statement)
{
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
}

bool isDiskFull(sqlite3 *db)
{
    return (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_FULL;
}

// Runs a statement without values on the handle; false when the database refuses it.
bool execute(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The one number a statement reads; 0 for NULL.
qint64 SqliteCount(sqlite3 *db, const QString &sql)
{
    const SqliteStatement statement(db, sql);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        throw SqliteError(db, unableToFetch());
    return sqlite3_column_int64(statement.get(), 0);
}

// Opens a group when none is open: the write lock is taken now (waiting for another
// writer as long as the connection's busy timeout), so no read of the group can later
// stand in the way of its writes.
void openGroup(sqlite3 *db, const QString &sql, const BoundValues &values)
{
    if (!sqlite3_get_autocommit(db))
        return;
    if (!execute(db, "BEGIN IMMEDIATE")) {
        const DatabaseError error = SqliteError(db, unableToFetch());
        throw LicenseWriteError(error, StatementWithValues(sql, values.toVariants()), isDiskFull(db));
    }
}

// Runs a write, prepared at its first run, in the open group (opened when there is none);
// raises LicenseWriteError when any of it fails.
void run(std::unique_ptr<SqliteStatement> &prepared, sqlite3 *db, const QString &sql, const BoundValues &values)
{
    try {
        if (!prepared)
            prepared = std::make_unique<SqliteStatement>(db, sql);
    } catch (const DatabaseError &error) {
        throw LicenseWriteError(error, StatementWithValues(sql, values.toVariants()), false);
    }
    openGroup(db, sql, values);
    SqliteStatement &statement = *prepared;
    bind(statement, values);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        const DatabaseError error = SqliteError(statement.db(), unableToFetch());
        const bool full = isDiskFull(statement.db());
        finish(statement);
        throw LicenseWriteError(error, StatementWithValues(sql, values.toVariants()), full);
    }
    finish(statement);
}

// During a run the log is copied back into the data file every few thousand pages instead
// of every thousand: each copy ends with a sync of the data file, and a run commits a group
// every quarter of a second. The log stays within 64 MB (4 KB pages) and is cut back to
// that size after a copy.
constexpr int kRunCheckpointPages = 65536;
constexpr qint64 kRunJournalLimit = 64 * 1024 * 1024;
// The new rows' keys go into the indexes at random places (the ids are random, so are the
// names): the run's page cache holds up to 256 MB, the indexes of a register of millions,
// instead of the default 2 MB, which would read most of their pages again for every
// record. The pages are taken only as the run reads them.
constexpr qint64 kRunCacheKilobytes = 256 * 1024;

qint64 pragmaValue(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement) || !query.next())
        throw DatabaseError(query.lastError().text());
    const qint64 value = query.value(0).toLongLong();
    query.finish();
    return value;
}
// The settings of the write-ahead log and the page cache for a run, given back when it ends.
class WalPolicy {
public:
    explicit WalPolicy(QSqlDatabase &connection) : m_query(connection)
    {
        m_checkpointPages = pragmaValue(m_query, QStringLiteral("PRAGMA wal_autocheckpoint"));
        m_journalLimit = pragmaValue(m_query, QStringLiteral("PRAGMA journal_size_limit"));
        m_cacheSize = pragmaValue(m_query, QStringLiteral("PRAGMA cache_size"));
        pragmaValue(m_query, QStringLiteral("PRAGMA journal_size_limit=%1").arg(kRunJournalLimit));
        pragmaValue(m_query, QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kRunCheckpointPages));
        if (!m_query.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kRunCacheKilobytes)))
            throw DatabaseError(m_query.lastError().text());
    }
    ~WalPolicy()
    {
        // The settings come back and what the run left in the log is copied without waiting
        // for readers; a failure here loses nothing, the log keeps the records.
        m_query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(m_checkpointPages));
        m_query.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(m_journalLimit));
        m_query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        m_query.exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_cacheSize));
        m_query.finish();
    }
    WalPolicy(const WalPolicy &) = delete;
    WalPolicy &operator=(const WalPolicy &) = delete;

private:
    QSqlQuery m_query;
    qint64 m_checkpointPages = 1000;
    qint64 m_journalLimit = -1;
    qint64 m_cacheSize = -2000;
};

} // namespace

namespace {
class SqliteImport final : public RegisterImport {
public:
    SqliteImport(SqliteRegisterStore &store, const QString &insertSql, const QString &overwriteSql)
        : RegisterImport(store), m_db(SqliteHandle(store.connection())), m_walPolicy(store.connection()),
          m_insertSql(insertSql), m_overwriteSql(overwriteSql),
          m_countSql(QStringLiteral("SELECT COUNT(*) FROM S_license WHERE ") +
                     SqliteRegisterStore::SameLicenceCondition())
    {
    }
    ~SqliteImport() override
    {
        // What the run merged stays written, however it ends; a commit refused here leaves
        // the group rolled back, as a killed process would.
        try {
            commit();
        } catch (const DatabaseError &) {
        }
    }

    bool sameLicenceExists(const QString &licenseNum) override;
    void insert(const THickeyInfo &record, const QString &now) override;
    bool overwrite(const THickeyInfo &record, const QString &now) override;
    void makeDurable() override {}
    bool insertIfNew(const THickeyInfo &record, const QString &now) override;
    bool pipelines() const override { return false; }
    void sendIfNew(const THickeyInfo &) override { Q_ASSERT(false); }
    std::size_t sentCount() const override { return 0; }
    std::vector<SentImportRecord> receive(std::size_t) override { return {}; }
    std::size_t connections() const override { return 1; }
    bool groupOpen() const override { return !sqlite3_get_autocommit(m_db); }
    bool commitsEachRecord() const override { return false; }
    void commit() override;
    void expectRecords(qint64 records) override { m_expected = records; }

protected:
    void lockForOverwrite(const QString &) override
    {
        BoundValues none;
        beginGroup(m_overwriteSql, none);
    }

private:
    void beginGroup(const QString &sql, const BoundValues &values);
    bool sameLicenceStored(const QString &licenseNum);
    bool countSameLicence(const QString &licenseNum);

    sqlite3 *m_db;
    std::unique_ptr<SqliteStatement> m_count, m_insert, m_overwrite;
    // The stored licences, when reading them costs less than the run's count queries.
    LicenseKeys m_keys;
    qint64 m_expected = 0;
    bool m_keysDecided = false;
    // Declared after the statements: the settings come back before they are finalized.
    WalPolicy m_walPolicy;
    QString m_insertSql, m_overwriteSql, m_countSql;
};

void SqliteImport::commit()
{
    if (sqlite3_get_autocommit(m_db))
        return;
    if (execute(m_db, "COMMIT"))
        return;
    const DatabaseError error = SqliteError(m_db, unableToFetch());
    const bool full = isDiskFull(m_db);
    if (!sqlite3_get_autocommit(m_db))
        execute(m_db, "ROLLBACK");
    throw LicenseWriteError(error, QStringLiteral("COMMIT"), full);
}

// Opens a group when none is open, and then makes sure the stored licences the run keeps
// are still the register's: another process may have written between two groups.
void SqliteImport::beginGroup(const QString &sql, const BoundValues &values)
{
    if (!sqlite3_get_autocommit(m_db))
        return;
    openGroup(m_db, sql, values);
    // A failure here is one of the duplicate test: it ends the run.
    if (!m_keysDecided) {
        m_keysDecided = true;
        // Reading a stored number costs about a tenth of a count query: worth it when the
        // register holds fewer than ten times the records to come.
        if (SqliteCount(m_db, QStringLiteral("SELECT max(rowid) FROM S_license")) <= 10 * m_expected)
            m_keys.read(m_db);
    } else {
        m_keys.checkUnchanged(m_db);
    }
}

bool SqliteImport::sameLicenceExists(const QString &licenseNum)
{
    // The test is made inside the group, under the write lock: no other process can store
    // the number between it and the write that follows it.
    BoundValues none;
    beginGroup(m_countSql, none);
    return sameLicenceStored(licenseNum);
}

bool SqliteImport::sameLicenceStored(const QString &licenseNum)
{
    return m_keys.mayBeStored(licenseNum) && countSameLicence(licenseNum);
}

bool SqliteImport::countSameLicence(const QString &licenseNum)
{
    if (!m_count)
        m_count = std::make_unique<SqliteStatement>(m_db, m_countSql);
    SqliteStatement &count = *m_count;
    const QString halfWidth = LicenseText::ToHalfWidth(licenseNum);
    BoundValues values;
    values.text(licenseNum);
    values.text(halfWidth);
    bind(count, values);
    const int result = sqlite3_step(count.get());
    if (result != SQLITE_ROW) {
        const DatabaseError error = SqliteError(count.db(), unableToFetch());
        finish(count);
        throw error;
    }
    const bool found = sqlite3_column_int64(count.get(), 0) > 0;
    finish(count);
    return found;
}

void SqliteImport::insert(const THickeyInfo &record, const QString &now)
{
    BoundValues values;
    values.text(record.ID);
    recordValues(record, now, values);
    beginGroup(m_insertSql, values);
    run(m_insert, m_db, m_insertSql, values);
    m_keys.stored(record.LICENSE_NUM);
}

bool SqliteImport::insertIfNew(const THickeyInfo &record, const QString &now)
{
    BoundValues values;
    values.text(record.ID);
    recordValues(record, now, values);
    // The write lock first, so that the test and the insert are one step for every other
    // process; a lock not had in time is the insert's failure, logged with its values.
    beginGroup(m_insertSql, values);
    if (sameLicenceStored(record.LICENSE_NUM))
        return false;
    run(m_insert, m_db, m_insertSql, values);
    m_keys.stored(record.LICENSE_NUM);
    return true;
}

bool SqliteImport::overwrite(const THickeyInfo &record, const QString &now)
{
    const QString halfWidth = LicenseText::ToHalfWidth(record.LICENSE_NUM);
    BoundValues values;
    recordValues(record, now, values);
    values.text(record.LICENSE_NUM);
    values.text(halfWidth);
    beginGroup(m_overwriteSql, values);
    run(m_overwrite, m_db, m_overwriteSql, values);
    if (sqlite3_changes(m_db) > 0) {
        m_keys.stored(record.LICENSE_NUM);
        return true;
    }
    // Another process removed the licence while the operator decided: the record is
    // written as a new one, in the same group.
    BoundValues inserted;
    inserted.text(record.ID);
    recordValues(record, now, inserted);
    run(m_insert, m_db, m_insertSql, inserted);
    m_keys.stored(record.LICENSE_NUM);
    return false;
}
} // namespace

std::unique_ptr<RegisterImport> SqliteRegisterStore::importRun()
{
    // Only the rows of the same licence are written over: a stored row of another licence
    // that merely shares the enterprise name stays as it is.
    return std::make_unique<SqliteImport>(*this, insertStatement(), updateStatement(SameLicenceCondition()));
}
