#include "core/LicenseStore.h"

#include "core/Dm.h"
#include "core/LicenseStorePostgres.h"
#include "core/LicenseText.h"
#include "core/Share.h"
#include "core/SqlTransaction.h"
#include "core/SqliteHandle.h"

#include <QCoreApplication>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>

#include <sqlite3.h>

#include <array>
#include <string>

namespace {
// The columns a write gives a value, in the order of the statements' placeholders.
constexpr std::array<LicenseColumn, 20> kWrittenColumns = {
    LicenseColumn::CORP_NAME,        LicenseColumn::REG_ADDRESS,        LicenseColumn::CORPORATION,
    LicenseColumn::PRINCIPAL,        LicenseColumn::QUALITY_PRINCIPAL,  LicenseColumn::WORKING_MODE,
    LicenseColumn::WORKING_SCOPE,    LicenseColumn::STOREHOUSE_ADDRESS, LicenseColumn::LICENSE_NUM,
    LicenseColumn::MONITOR_ORG_NAME, LicenseColumn::LICENSE_DATE,       LicenseColumn::LICENSE_START_DATE,
    LicenseColumn::LICENSE_END_DATE, LicenseColumn::STATUS,             LicenseColumn::LAST_UPDATE_TIME,
    LicenseColumn::GSP_NUM,          LicenseColumn::GSP_DATE,           LicenseColumn::GSP_END_DATE,
    LicenseColumn::IS_LOGOUT,        LicenseColumn::LOGOUT_DATE};

bool isNumberColumn(LicenseColumn column)
{
    return column == LicenseColumn::STATUS || column == LicenseColumn::IS_LOGOUT;
}

// The statements below name the written columns in this order.
const QString &insertStatement()
{
    static const QString sql = QStringLiteral(
        "INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS, CORPORATION, PRINCIPAL, QUALITY_PRINCIPAL, "
        "WORKING_MODE, WORKING_SCOPE, STOREHOUSE_ADDRESS, LICENSE_NUM, MONITOR_ORG_NAME, LICENSE_DATE, "
        "LICENSE_START_DATE, LICENSE_END_DATE, STATUS, LAST_UPDATE_TIME, GSP_NUM, GSP_DATE, GSP_END_DATE, "
        "IS_LOGOUT, LOGOUT_DATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

// Every written column set; the condition names the rows written over.
QString updateSql(const QString &condition)
{
    return QStringLiteral(
               "UPDATE S_license SET CORP_NAME = ?, REG_ADDRESS = ?, CORPORATION = ?, PRINCIPAL = ?, "
               "QUALITY_PRINCIPAL = ?, WORKING_MODE = ?, WORKING_SCOPE = ?, STOREHOUSE_ADDRESS = ?, "
               "LICENSE_NUM = ?, MONITOR_ORG_NAME = ?, LICENSE_DATE = ?, LICENSE_START_DATE = ?, "
               "LICENSE_END_DATE = ?, STATUS = ?, LAST_UPDATE_TIME = ?, GSP_NUM = ?, GSP_DATE = ?, "
               "GSP_END_DATE = ?, IS_LOGOUT = ?, LOGOUT_DATE = ? WHERE ") +
           condition;
}

const QString &updateByIdStatement()
{
    static const QString sql = updateSql(QStringLiteral("ID = ?"));
    return sql;
}

// Only the rows of the same licence are written over: a stored row of another licence
// that merely shares the enterprise name stays as it is.
const QString &overwriteStatement()
{
    static const QString sql = updateSql(LicenseStore::SameLicenceCondition());
    return sql;
}

const QString &countSameLicenceStatement()
{
    static const QString sql = QStringLiteral("SELECT COUNT(*) FROM S_license WHERE ") +
                               LicenseStore::SameLicenceCondition();
    return sql;
}

// A text column always receives text, never NULL.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariantList writtenValues(const LicenseRow &row)
{
    QVariantList values;
    for (const LicenseColumn column : kWrittenColumns) {
        if (isNumberColumn(column))
            values << QVariant(row.value(column).toLongLong());
        else
            values << text(row.value(column));
    }
    return values;
}

// Each column's field in the query's result, -1 for a column the result lacks.
void fieldIndexes(const QSqlQuery &query, int (&fields)[std::size_t(LicenseColumn::Count)])
{
    const QSqlRecord record = query.record();
    for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c)
        fields[c] = record.indexOf(LicenseColumnName(LicenseColumn(c)));
}

// The current result row: each column's text, NULL as a null string.
void readRow(const QSqlQuery &query, const int (&fields)[std::size_t(LicenseColumn::Count)], LicenseRow &row)
{
    for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c) {
        QString &value = row.values[c];
        value = QString();
        if (fields[c] < 0)
            continue;
        const QVariant field = query.value(fields[c]);
        if (!field.isNull())
            value = field.toString();
    }
}

std::optional<LicenseRow> firstRow(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    std::optional<LicenseRow> found;
    if (Share().OpenQuery(query, sql, values) && query.next()) {
        int fields[std::size_t(LicenseColumn::Count)];
        fieldIndexes(query, fields);
        readRow(query, fields, found.emplace());
    }
    query.finish();
    return found;
}

// Appends a column's value as the list keeps it to the text: text as stored, integers and
// reals as the Qt driver's values print. Returns false, appending nothing, for NULL.
bool appendColumnText(sqlite3_stmt *statement, int column, QStringDecoder &utf8, std::u16string &text)
{
    const auto append = [&text](const QString &value) { text.append(reinterpret_cast<const char16_t *>(value.utf16()), std::size_t(value.size())); };
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        append(QString::number(sqlite3_column_int64(statement, column)));
        return true;
    case SQLITE_FLOAT:
        append(QLocale::c().toString(sqlite3_column_double(statement, column), 'g', QLocale::FloatingPointShortest));
        return true;
    case SQLITE_BLOB:
        append(QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                 sqlite3_column_bytes(statement, column)));
        return true;
    default: {
        // Stored as UTF-8: decoded straight behind the text, an empty text staying empty
        // (not NULL).
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        if (size <= 0)
            return true;
        const std::size_t begin = text.size();
        text.resize(begin + std::size_t(utf8.requiredSpace(size)));
        QChar *out = reinterpret_cast<QChar *>(text.data() + begin);
        const QChar *end = utf8.appendToBuffer(out, QByteArrayView(bytes, size));
        text.resize(begin + std::size_t(end - out));
        return true;
    }
    }
}

// The columns' names joined by ", ", for a statement's column list.
QString columnList(const std::vector<LicenseColumn> &columns)
{
    QStringList names;
    for (LicenseColumn column : columns)
        names << LicenseColumnName(column);
    return names.join(QStringLiteral(", "));
}

QString unableToFetch()
{
    return QCoreApplication::translate("QSQLiteResult", "Unable to fetch row");
}
} // namespace

QString LicenseStore::SameLicenceCondition()
{
    return QStringLiteral("LICENSE_NUM IN (?, ?)");
}

QVariantList LicenseStore::SameLicenceValues(const QString &licenseNum)
{
    return {text(licenseNum), text(LicenseText::ToHalfWidth(licenseNum))};
}

QString LicenseStore::CountStatement()
{
    return QStringLiteral("SELECT count(*) FROM S_license");
}

QString LicenseStore::ShapeCheckStatement()
{
    return QStringLiteral("SELECT ID, STATUS, LAST_UPDATE_TIME FROM S_license LIMIT 1");
}

void LicenseStore::ReadAll(QSqlDatabase &connection, LicenseRows &rows)
{
    const std::vector<LicenseColumn> &columns = rows.columns();
    const QString select = QStringLiteral("select ") + columnList(columns) + QStringLiteral(" from S_license");
    if (LicenseStorePostgres::On(connection))
        return LicenseStorePostgres::ReadAll(connection, rows, select);
    {
        QSqlQuery count(connection);
        if (!count.exec(CountStatement()))
            throw DatabaseError(count.lastError().text());
        if (count.next())
            rows.reserve(rows.size() + std::size_t(qMax(0LL, count.value(0).toLongLong())));
    }
    // Read straight from the connection's SQLite handle: every value goes into its text
    // once, without the driver's row of variants in between. The order is the caller's
    // to make: the database's sorter would carry every column of the whole register
    // through a temporary file. Only the columns the rows hold are read.
    sqlite3 *db = SqliteHandle(connection);
    const SqliteStatement statement(db, select);
    sqlite3_stmt *prepared = statement.get();
    // Each row's values are decoded one after another into one text and go into the rows
    // from there, so no value is allocated on its own.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    std::u16string text;
    std::size_t ends[LicenseRows::Columns];
    bool present[LicenseRows::Columns];
    std::array<QStringView, LicenseRows::Columns> values;
    const int fields = int(columns.size());
    int result;
    while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
        text.clear();
        for (int f = 0; f < fields; ++f) {
            present[f] = appendColumnText(prepared, f, utf8, text);
            ends[f] = text.size();
        }
        for (std::size_t f = 0, begin = 0; f < std::size_t(fields); begin = ends[f++])
            values[f] = present[f] ? QStringView(text.data() + begin, qsizetype(ends[f] - begin)) : QStringView();
        rows.append(values.data());
    }
    if (result != SQLITE_DONE)
        throw SqliteError(db, unableToFetch());
}

namespace
{
// The end of a select whose rows a server keeps locked for the transaction.
QString rowLock(bool lock, bool server)
{
    return lock && server ? QStringLiteral(" FOR UPDATE") : QString();
}
} // namespace

std::vector<std::optional<LicenseRow>> LicenseStore::ReadByIds(QSqlDatabase &connection, const QStringList &ids,
                                                               bool lockRows)
{
    // A few hundred IDs to a statement.
    constexpr qsizetype PerStatement = 500;
    std::vector<std::optional<LicenseRow>> rows(std::size_t(ids.size()));
    QHash<QString, std::size_t> placeOf; // the table's key: an ID is stored once
    for (qsizetype begin = 0; begin < ids.size(); begin += PerStatement) {
        const qsizetype count = qMin(PerStatement, ids.size() - begin);
        QStringList marks(count, QStringLiteral("?"));
        SqlStatement select(connection, QStringLiteral("SELECT * FROM S_license WHERE ID IN (") +
                                            marks.join(QLatin1Char(',')) + QLatin1Char(')') +
                                            rowLock(lockRows, LicenseStorePostgres::On(connection)));
        placeOf.clear();
        QVariantList values;
        for (qsizetype i = begin; i < begin + count; ++i) {
            placeOf.insert(ids[i], std::size_t(i));
            values << ids[i];
        }
        QSqlQuery &query = select.exec(values);
        int fields[std::size_t(LicenseColumn::Count)];
        fieldIndexes(query, fields);
        while (select.next()) {
            LicenseRow row;
            readRow(query, fields, row);
            const auto at = placeOf.constFind(row.value(LicenseColumn::ID));
            if (at != placeOf.cend())
                rows[at.value()] = std::move(row);
        }
    }
    return rows;
}

bool LicenseStore::SameLicenceExists(QSqlQuery &query, const QString &licenseNum,
                                     const std::optional<QString> &exceptId)
{
    QString sql = LicenseStorePostgres::On(query)
                      ? QStringLiteral("SELECT COUNT(*) FROM S_license WHERE ") + LicenseStorePostgres::SameLicenceCondition()
                      : countSameLicenceStatement();
    QVariantList values = SameLicenceValues(licenseNum);
    if (exceptId) {
        sql += QStringLiteral(" AND ID <> ?");
        values << *exceptId;
    }
    return Share().SelectInteger(query, sql, values) > 0;
}

std::optional<LicenseRow> LicenseStore::FindById(QSqlQuery &query, const QString &id, bool lockRow)
{
    return firstRow(query,
                    QStringLiteral("SELECT * FROM S_license WHERE ID = ?") +
                        rowLock(lockRow, LicenseStorePostgres::On(query)),
                    {id});
}

std::optional<LicenseRow> LicenseStore::FindByCorpName(QSqlQuery &query, const QString &corpName,
                                                       const std::optional<QString> &exceptId)
{
    QString sql = QStringLiteral("SELECT * FROM S_license WHERE ") +
                  (LicenseStorePostgres::On(query) ? LicenseStorePostgres::CorpNameCondition() : QStringLiteral("CORP_NAME = ?"));
    QVariantList values{corpName};
    if (exceptId) {
        sql += QStringLiteral(" AND ID <> ?");
        values << *exceptId;
    }
    return firstRow(query, sql, values);
}

void LicenseStore::Insert(QSqlQuery &query, const LicenseRow &row)
{
    if (LicenseStorePostgres::On(query)) {
        QVariantList values = writtenValues(row);
        values.removeAt(LicenseStorePostgres::LastUpdateTimeValue()); // the server's clock
        return Share().ExecSql(query, LicenseStorePostgres::InsertStatement(),
                               QVariantList{row.value(LicenseColumn::ID)} + values);
    }
    Share().ExecSql(query, insertStatement(), QVariantList{row.value(LicenseColumn::ID)} + writtenValues(row));
}

void LicenseStore::Update(QSqlQuery &query, const QString &id, const LicenseRow &row)
{
    if (LicenseStorePostgres::On(query)) {
        QVariantList values = writtenValues(row);
        values.removeAt(LicenseStorePostgres::LastUpdateTimeValue()); // the server's clock
        return Share().ExecSql(query, LicenseStorePostgres::UpdateByIdStatement(), values << id);
    }
    Share().ExecSql(query, updateByIdStatement(), writtenValues(row) << id);
}

void LicenseStore::Delete(QSqlQuery &query, const QString &id)
{
    Share().ExecSql(query, QStringLiteral("DELETE FROM S_license WHERE ID = ?"), {id});
}

// ---------------------------------------------------------------------------------------
// The import run's statements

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

const QString kEmpty = QStringLiteral("");

// The record's values of every written column, in the order of kWrittenColumns.
void recordValues(const THickeyInfo &record, const QString &now, BoundValues &values)
{
    values.text(record.CORP_NAME);
    values.text(record.REG_ADDRESS);
    values.text(record.CORPORATION);
    values.text(record.PRINCIPAL);
    values.text(record.QUALITY_PRINCIPAL);
    values.text(kEmpty); // WORKING_MODE
    values.text(record.WORKING_SCOPE);
    values.text(record.STOREHOUSE_ADDRESS);
    values.text(record.LICENSE_NUM);
    values.text(record.MONITOR_ORG_NAME);
    values.text(record.LICENSE_DATE);
    values.text(record.LICENSE_START_DATE);
    values.text(record.LICENSE_END_DATE);
    values.number(0); // STATUS: not yet sent to the bureau
    values.text(now);
    values.text(kEmpty); // GSP_NUM
    values.text(kEmpty); // GSP_DATE
    values.text(kEmpty); // GSP_END_DATE
    values.number(record.IS_LOGOUT);
    values.text(record.LOGOUT_DATE);
}

// Binds the values straight from their texts, as UTF-16, without copies.
void bind(SqliteStatement &statement, const BoundValues &values)
{
    for (int i = 0; i < values.size; ++i) {
        const BoundValue &value = values.values[std::size_t(i)];
        if (value.text)
            sqlite3_bind_text16(statement.get(), i + 1,
                                value.text->isNull() ? static_cast<const void *>(u"") : value.text->utf16(),
                                int(value.text->size() * 2), SQLITE_STATIC);
        else
            sqlite3_bind_int64(statement.get(), i + 1, value.number);
    }
}

// Back to the start with no values bound, ready for the next record.
void finish(SqliteStatement &statement)
{
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
}

QString sqlLiteral(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toString();
    QString quoted = value.toString();
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The statement with its bound values written out, as the log shows a failed statement.
QString statementWithValues(const QString &sql, const QVariantList &values)
{
    // The statements of the merge carry no quoted text, so every "?" is a placeholder.
    QString result;
    result.reserve(sql.size() + 32 * values.size());
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?') && next < values.size())
            result += sqlLiteral(values.at(next++));
        else
            result += c;
    }
    return result;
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

// Opens a group when none is open: the write lock is taken now (waiting for another
// writer as long as the connection's busy timeout), so no read of the group can later
// stand in the way of its writes.
void openGroup(sqlite3 *db, const QString &sql, const BoundValues &values)
{
    if (!sqlite3_get_autocommit(db))
        return;
    if (!execute(db, "BEGIN IMMEDIATE")) {
        const DatabaseError error = SqliteError(db, unableToFetch());
        throw LicenseWriteError(error, statementWithValues(sql, values.toVariants()), isDiskFull(db));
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
        throw LicenseWriteError(error, statementWithValues(sql, values.toVariants()), false);
    }
    openGroup(db, sql, values);
    SqliteStatement &statement = *prepared;
    bind(statement, values);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        const DatabaseError error = SqliteError(statement.db(), unableToFetch());
        const bool full = isDiskFull(statement.db());
        finish(statement);
        throw LicenseWriteError(error, statementWithValues(sql, values.toVariants()), full);
    }
    finish(statement);
}

// During a run the log is copied back into the data file every few thousand pages instead
// of every thousand: each copy ends with a sync of the data file, and a run commits a group
// every quarter of a second. The log stays within 64 MB (4 KB pages) and is cut back to
// that size after a copy.
constexpr int kRunCheckpointPages = 16000;
constexpr qint64 kRunJournalLimit = 64 * 1024 * 1024;

qint64 pragmaValue(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement) || !query.next())
        throw DatabaseError(query.lastError().text());
    const qint64 value = query.value(0).toLongLong();
    query.finish();
    return value;
}
} // namespace

class LicenseStore::ImportStatements::Prepared {
public:
    explicit Prepared(sqlite3 *db) : db(db) {}

    sqlite3 *db;
    std::unique_ptr<SqliteStatement> count, insert, overwrite;
};

class LicenseStore::ImportStatements::WalPolicy {
public:
    explicit WalPolicy(QSqlDatabase &connection) : m_query(connection)
    {
        m_checkpointPages = pragmaValue(m_query, QStringLiteral("PRAGMA wal_autocheckpoint"));
        m_journalLimit = pragmaValue(m_query, QStringLiteral("PRAGMA journal_size_limit"));
        pragmaValue(m_query, QStringLiteral("PRAGMA journal_size_limit=%1").arg(kRunJournalLimit));
        pragmaValue(m_query, QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kRunCheckpointPages));
    }
    ~WalPolicy()
    {
        // The settings come back and what the run left in the log is copied without waiting
        // for readers; a failure here loses nothing, the log keeps the records.
        m_query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(m_checkpointPages));
        m_query.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(m_journalLimit));
        m_query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        m_query.finish();
    }
    WalPolicy(const WalPolicy &) = delete;
    WalPolicy &operator=(const WalPolicy &) = delete;

private:
    QSqlQuery m_query;
    qint64 m_checkpointPages = 1000;
    qint64 m_journalLimit = -1;
};

LicenseStore::ImportStatements::ImportStatements(QSqlDatabase &connection) : m_connection(&connection)
{
    if (LicenseStorePostgres::On(connection)) {
        m_postgres = std::make_unique<LicenseStorePostgres::ImportRun>(connection);
        return;
    }
    m_prepared = std::make_unique<Prepared>(SqliteHandle(connection));
    m_walPolicy = std::make_unique<WalPolicy>(connection);
}

LicenseStore::ImportStatements::~ImportStatements()
{
    // What the run merged stays written, however it ends; a commit refused here leaves the
    // group rolled back, as a killed process would.
    try {
        commit();
    } catch (const DatabaseError &) {
    }
}

bool LicenseStore::ImportStatements::groupOpen() const
{
    if (m_postgres)
        return false;
    return !sqlite3_get_autocommit(m_prepared->db);
}

void LicenseStore::ImportStatements::commit()
{
    if (m_postgres)
        return m_postgres->commit();
    sqlite3 *db = m_prepared->db;
    if (sqlite3_get_autocommit(db))
        return;
    if (execute(db, "COMMIT"))
        return;
    const DatabaseError error = SqliteError(db, unableToFetch());
    const bool full = isDiskFull(db);
    if (!sqlite3_get_autocommit(db))
        execute(db, "ROLLBACK");
    throw LicenseWriteError(error, QStringLiteral("COMMIT"), full);
}

bool LicenseStore::ImportStatements::sameLicenceExists(const QString &licenseNum)
{
    if (m_postgres)
        return m_postgres->sameLicenceExists(licenseNum);
    // The test is made inside the group, under the write lock: no other process can store
    // the number between it and the write that follows it.
    BoundValues none;
    openGroup(m_prepared->db, countSameLicenceStatement(), none);
    return countSameLicence(licenseNum);
}

bool LicenseStore::ImportStatements::countSameLicence(const QString &licenseNum)
{
    if (!m_prepared->count)
        m_prepared->count = std::make_unique<SqliteStatement>(m_prepared->db, countSameLicenceStatement());
    SqliteStatement &count = *m_prepared->count;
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

void LicenseStore::ImportStatements::insert(const THickeyInfo &record, const QString &now)
{
    if (m_postgres)
        return m_postgres->insert(record); // LAST_UPDATE_TIME from the server's clock
    BoundValues values;
    values.text(record.ID);
    recordValues(record, now, values);
    run(m_prepared->insert, m_prepared->db, insertStatement(), values);
}

bool LicenseStore::ImportStatements::insertIfNew(const THickeyInfo &record, const QString &now)
{
    if (m_postgres)
        return m_postgres->insertIfNew(record); // LAST_UPDATE_TIME from the server's clock
    BoundValues values;
    values.text(record.ID);
    recordValues(record, now, values);
    // The write lock first, so that the test and the insert are one step for every other
    // process; a lock not had in time is the insert's failure, logged with its values.
    openGroup(m_prepared->db, insertStatement(), values);
    if (countSameLicence(record.LICENSE_NUM))
        return false;
    run(m_prepared->insert, m_prepared->db, insertStatement(), values);
    return true;
}

void LicenseStore::ImportStatements::sendIfNew(const THickeyInfo &record)
{
    Q_ASSERT(m_postgres);
    m_postgres->send(record);
}

std::size_t LicenseStore::ImportStatements::sentCount() const
{
    return m_postgres ? m_postgres->sentCount() : 0;
}

std::size_t LicenseStore::ImportStatements::connections() const
{
    return m_postgres ? m_postgres->connections() : 1;
}

std::vector<SentImportRecord> LicenseStore::ImportStatements::receive(std::size_t oldest)
{
    if (!m_postgres)
        return {};
    return m_postgres->receive(oldest);
}

LicenseStore::ImportStatements::Overwrite
LicenseStore::ImportStatements::overwriteAsAsked(const THickeyInfo &record, const QString &now,
                                                 const std::vector<LicenseRow> &asked)
{
    try {
        if (m_postgres) {
            m_postgres->lock(record.LICENSE_NUM);
        } else {
            BoundValues none;
            openGroup(m_prepared->db, overwriteStatement(), none);
        }
        // None left: the record is new now, and inserted without asking.
        const std::vector<LicenseRow> now = SameLicenceRows(*m_connection, record.LICENSE_NUM);
        if (!now.empty() && !SameRows(now, asked)) {
            commit(); // nothing written
            return Overwrite::Changed;
        }
    } catch (const LicenseWriteError &) {
        throw;
    } catch (const DatabaseError &error) {
        commit();
        throw LicenseWriteError(error, QStringLiteral("SELECT * FROM S_license"), false);
    }
    return overwrite(record, now) ? Overwrite::Overwritten : Overwrite::Inserted;
}

void LicenseStore::ImportStatements::makeDurable()
{
    if (m_postgres)
        m_postgres->makeDurable();
}

bool LicenseStore::ImportStatements::overwrite(const THickeyInfo &record, const QString &now)
{
    if (m_postgres)
        return m_postgres->overwrite(record); // LAST_UPDATE_TIME from the server's clock
    const QString halfWidth = LicenseText::ToHalfWidth(record.LICENSE_NUM);
    BoundValues values;
    recordValues(record, now, values);
    values.text(record.LICENSE_NUM);
    values.text(halfWidth);
    run(m_prepared->overwrite, m_prepared->db, overwriteStatement(), values);
    if (sqlite3_changes(m_prepared->db) > 0)
        return true;
    // Another process removed the licence while the operator decided: the record is
    // written as a new one, in the same group.
    BoundValues inserted;
    inserted.text(record.ID);
    recordValues(record, now, inserted);
    run(m_prepared->insert, m_prepared->db, insertStatement(), inserted);
    return false;
}

// ---------------------------------------------------------------------------------------
// The upload's reads and marks

PendingRecords::PendingRecords() : m_query(std::make_unique<QSqlQuery>(Dm().adoConn()))
{
    // Forward only: the driver keeps no copy of the rows already read. The server's driver
    // streams such a result only while no other statement runs on the connection, and the
    // send reads its settings meanwhile: there the result is fetched whole.
    m_query->setForwardOnly(!LicenseStorePostgres::On(*m_query));
    if (!m_query->exec(QStringLiteral("select * from S_license where Status=0")))
        throw DatabaseError(m_query->lastError().text());
    fieldIndexes(*m_query, m_fields);
    m_hasRow = m_query->next();
    if (!m_hasRow && m_query->lastError().isValid())
        throw DatabaseError(m_query->lastError().text());
}

PendingRecords::~PendingRecords()
{
    m_query->finish();
}

bool PendingRecords::next(LicenseRow &row)
{
    if (!m_hasRow)
        return false;
    readRow(*m_query, m_fields, row);
    m_hasRow = m_query->next();
    if (!m_hasRow) {
        if (m_query->lastError().isValid())
            throw DatabaseError(m_query->lastError().text());
        m_query->finish(); // the read ends with the last record
    }
    return true;
}

int MarkRecordsUploaded(const std::vector<SentRecord> &sent)
{
    QSqlDatabase &db = Dm().adoConn();
    SqlTransaction transaction(db);
    int marked = 0;
    {
        SqlStatement update(db, LicenseStorePostgres::On(db)
                                    ? LicenseStorePostgres::MarkUploadedStatement()
                                    : QStringLiteral("update S_license set Status=1 where Status=0 and ID=? and "
                                                     "LAST_UPDATE_TIME IS ?"));
        for (const SentRecord &record : sent)
            marked += update
                          .exec({record.id, record.lastUpdateTime.isNull() ? QVariant()
                                                                            : QVariant(record.lastUpdateTime)})
                          .numRowsAffected();
    }
    transaction.commit();
    return marked;
}

// ---------------------------------------------------------------------------------------
// The recycle bin's moves

namespace {
void moveRow(SqlStatement &copy, SqlStatement &remove, const QString &id, const QString &deletedTime, int &moved)
{
    copy.exec({deletedTime, id});
    if (copy.rowsAffected() == 0)
        return;
    remove.exec({id});
    moved += remove.rowsAffected();
}
} // namespace

int LicenseStore::MoveToRecycle(QSqlDatabase &db, const QStringList &ids, const QString &deletedTime)
{
    SqlStatement copy(db, QStringLiteral("INSERT INTO S_recycle (DELETED_TIME, %1) SELECT ?, %1 FROM S_license "
                                         "WHERE ID = ?").arg(LicenseColumnList()));
    SqlStatement remove(db, QStringLiteral("DELETE FROM S_license WHERE ID = ?"));
    int moved = 0;
    for (const QString &id : ids)
        moveRow(copy, remove, id, deletedTime, moved);
    return moved;
}

std::vector<LicenseHolder> LicenseStore::SameLicenceHolders(QSqlDatabase &db, const QString &licenseNum)
{
    std::vector<LicenseHolder> holders;
    if (LicenseText::ToHalfWidth(licenseNum).isEmpty())
        return holders;
    SqlStatement select(db, QStringLiteral("SELECT ID, CORP_NAME FROM S_license WHERE %1 "
                                           "ORDER BY LAST_UPDATE_TIME DESC")
                                .arg(LicenseStorePostgres::On(db) ? LicenseStorePostgres::SameLicenceCondition()
                                                                  : SameLicenceCondition()));
    select.exec(SameLicenceValues(licenseNum));
    while (select.next())
        holders.push_back({select.text(0), select.text(1)});
    return holders;
}

std::vector<LicenseRow> LicenseStore::SameLicenceRows(QSqlDatabase &db, const QString &licenseNum)
{
    std::vector<LicenseRow> rows;
    if (LicenseText::ToHalfWidth(licenseNum).isEmpty())
        return rows;
    const bool server = LicenseStorePostgres::On(db);
    SqlStatement select(db, QStringLiteral("SELECT * FROM S_license WHERE %1 ORDER BY ID%2")
                                .arg(server ? LicenseStorePostgres::SameLicenceCondition() : SameLicenceCondition(),
                                     rowLock(true, server)));
    QSqlQuery &query = select.exec(SameLicenceValues(licenseNum));
    int fields[std::size_t(LicenseColumn::Count)];
    fieldIndexes(query, fields);
    while (select.next())
        readRow(query, fields, rows.emplace_back());
    return rows;
}

bool LicenseStore::RestoreFromRecycle(QSqlDatabase &db, qint64 recycleId, const QString &freshId)
{
    const QString columns = LicenseColumnList();
    QString selected = columns;
    selected.replace(0, 2, QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM S_license l WHERE l.ID = r.ID) "
                                          "THEN ? ELSE r.ID END"));
    SqlStatement insert(db, QStringLiteral("INSERT INTO S_license (%1) SELECT %2 FROM S_recycle r "
                                           "WHERE r.RECYCLE_ID = ?").arg(columns, selected));
    insert.exec({freshId, recycleId});
    return insert.rowsAffected() > 0;
}

// ---------------------------------------------------------------------------------------
// The upload history's reads

std::vector<std::optional<LicenseState>> LicenseStore::CurrentStates(QSqlDatabase &db, const QStringList &ids)
{
    std::vector<std::optional<LicenseState>> states;
    states.reserve(std::size_t(ids.size()));
    SqlStatement select(db, QStringLiteral("SELECT CORP_NAME, LICENSE_NUM, LAST_UPDATE_TIME FROM S_license WHERE ID = ?"));
    for (const QString &id : ids) {
        select.exec({id});
        if (select.next())
            states.emplace_back(LicenseState{select.text(0), select.text(1), select.text(2)});
        else
            states.emplace_back();
    }
    return states;
}
