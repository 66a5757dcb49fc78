#include "exchange/ImportEngine.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SqliteHandle.h"
#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <array>

namespace {
const QString kCountSql = QStringLiteral("SELECT COUNT(*) FROM S_license WHERE LICENSE_NUM = ?");

const QString kInsertSql = QStringLiteral(
    "INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS, CORPORATION, PRINCIPAL, QUALITY_PRINCIPAL, "
    "WORKING_MODE, WORKING_SCOPE, STOREHOUSE_ADDRESS, LICENSE_NUM, MONITOR_ORG_NAME, LICENSE_DATE, "
    "LICENSE_START_DATE, LICENSE_END_DATE, STATUS, LAST_UPDATE_TIME, GSP_NUM, GSP_DATE, GSP_END_DATE, "
    "IS_LOGOUT, LOGOUT_DATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Only the rows that carry the incoming licence number are written over: a stored row of
// another licence that merely shares the enterprise name stays as it is.
const QString kOverwriteSql = QStringLiteral(
    "UPDATE S_license SET CORP_NAME = ?, REG_ADDRESS = ?, CORPORATION = ?, PRINCIPAL = ?, "
    "QUALITY_PRINCIPAL = ?, WORKING_MODE = ?, WORKING_SCOPE = ?, STOREHOUSE_ADDRESS = ?, "
    "LICENSE_NUM = ?, MONITOR_ORG_NAME = ?, LICENSE_DATE = ?, LICENSE_START_DATE = ?, "
    "LICENSE_END_DATE = ?, STATUS = ?, LAST_UPDATE_TIME = ?, GSP_NUM = ?, GSP_DATE = ?, "
    "GSP_END_DATE = ?, IS_LOGOUT = ?, LOGOUT_DATE = ? WHERE LICENSE_NUM = ?");

// One bound value of a statement: a text (a field never set is stored as empty text, not
// NULL) or a number.
struct BoundValue {
    const QString *text = nullptr;
    qint64 number = 0;
};

// The values of a statement in the order of its placeholders; the texts are the record's
// own and must outlive the statement's run.
struct BoundValues {
    std::array<BoundValue, 21> values;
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

// The program's time text for a record written now; the clock is read for every record,
// the text formed again only when the second has changed.
QString nowText()
{
    static qint64 second = -1;
    static QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        text = Share().NowText();
        second = now;
    }
    return text;
}

// The values of every column but ID, in the order of the statements above.
void columnValues(const THickeyInfo &record, const QString &now, BoundValues &values)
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

QString recordLabel(const THickeyInfo &record)
{
    return QStringLiteral("许可证号：") + record.LICENSE_NUM + QStringLiteral("   企业名称：") + record.CORP_NAME;
}

SqliteStatement &prepared(std::unique_ptr<SqliteStatement> &statement, const QString &sql)
{
    if (!statement)
        statement = std::make_unique<SqliteStatement>(SqliteHandle(Dm().adoConn()), sql);
    return *statement;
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

// A write the database refused because the disk (or the database's size limit) is full.
class DiskFullError : public DatabaseError {
public:
    explicit DiskFullError(const DatabaseError &error) : DatabaseError(error.text()) {}
};

// Runs a statement that returns no rows; raises with the database's text when it fails,
// as DiskFullError when the disk is full.
void run(SqliteStatement &statement, const BoundValues &values)
{
    bind(statement, values);
    if (sqlite3_step(statement.get()) != SQLITE_DONE) {
        const DatabaseError error = SqliteError(statement.db(), QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"));
        const bool full = (sqlite3_extended_errcode(statement.db()) & 0xFF) == SQLITE_FULL;
        finish(statement);
        if (full)
            throw DiskFullError(error);
        throw error;
    }
    finish(statement);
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
// During a run the log is copied back into the data file every few thousand pages instead
// of every thousand: each copy ends with a sync of the data file, and a run commits every
// record on its own. The log stays within 64 MB (4 KB pages) and is cut back to that size
// after a copy.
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

class ImportEngine::WalPolicy {
public:
    WalPolicy() : m_query(Dm().adoConn())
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

QString NullToEmpty(const QString &value)
{
    if (value.size() == 4 && value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
        // Only ASCII letters count: a dotless or other non-ASCII look-alike is a real value.
        for (const QChar c : value)
            if (c.unicode() > 0x7F)
                return value;
        return QString();
    }
    return value;
}

bool LicenseNumExists(const QString &licenseNum)
{
    return Share().SelectInteger(Dm().adoqryLocalTemp(), kCountSql,
                                 {licenseNum.isNull() ? QVariant(kEmpty) : QVariant(licenseNum)}) > 0;
}

ImportEngine::ImportEngine(Progress &progress, AskOverrideOrIgnoreFn ask)
    : m_progress(progress), m_ask(std::move(ask))
{
}

ImportEngine::~ImportEngine() = default;

void ImportEngine::begin()
{
    SystemInfo().OverrideAll = false;
    SystemInfo().IgnoreAll = false;
    m_counters = ImportCounters();
}

void ImportEngine::MergeImportRecord(const THickeyInfo &record)
{
    if (record.CORP_NAME.isEmpty() || record.LICENSE_NUM.isEmpty()) {
        ++m_counters.ignored;
        m_progress.appendLine(QStringLiteral("许可证号或企业名称为空，忽略此记录"));
        return;
    }
    if (!duplicate(record.LICENSE_NUM)) {
        insertRecord(record);
        return;
    }
    if (overwriteDecided(record)) {
        overwriteRecord(record);
    } else {
        ++m_counters.ignored;
        m_progress.appendLine(QStringLiteral("许可证号或企业名称有重复，忽略此记录。") + recordLabel(record));
    }
}

// The duplicate test of LicenseNumExists, on the run's prepared statement.
bool ImportEngine::duplicate(const QString &licenseNum)
{
    if (!m_walPolicy)
        m_walPolicy = std::make_unique<WalPolicy>();
    SqliteStatement &count = prepared(m_count, kCountSql);
    BoundValues values;
    values.text(licenseNum);
    bind(count, values);
    const int result = sqlite3_step(count.get());
    if (result != SQLITE_ROW) {
        const DatabaseError error = SqliteError(count.db(), QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"));
        finish(count);
        throw error;
    }
    const bool found = sqlite3_column_int64(count.get(), 0) > 0;
    finish(count);
    return found;
}

bool ImportEngine::overwriteDecided(const THickeyInfo &record)
{
    if (SystemInfo().OverrideAll)
        return true;
    if (SystemInfo().IgnoreAll)
        return false;
    return m_ask && m_ask(record) == 1;
}

void ImportEngine::insertRecord(const THickeyInfo &record)
{
    const QString now = nowText();
    BoundValues values;
    values.text(record.ID);
    columnValues(record, now, values);
    try {
        run(prepared(m_insert, kInsertSql), values);
    } catch (const DatabaseError &error) {
        reportFailure(QStringLiteral("导入记录失败！SQL："), kInsertSql, values.toVariants(),
                      QStringLiteral("导入记录失败！"), record);
        stopIfDiskFull(error);
        return;
    }
    ++m_counters.imported;
}

void ImportEngine::overwriteRecord(const THickeyInfo &record)
{
    const QString now = nowText();
    BoundValues values;
    columnValues(record, now, values);
    values.text(record.LICENSE_NUM);
    try {
        run(prepared(m_overwrite, kOverwriteSql), values);
    } catch (const DatabaseError &error) {
        reportFailure(QStringLiteral("覆盖记录失败！SQL："), kOverwriteSql, values.toVariants(),
                      QStringLiteral("覆盖记录失败！"), record);
        stopIfDiskFull(error);
        return;
    }
    ++m_counters.overwritten;
    ++m_counters.imported;
    m_progress.appendLine(QStringLiteral("许可证号或企业名称有重复，覆盖原记录。") + recordLabel(record));
}

void ImportEngine::reportFailure(const QString &logLabel, const QString &sql, const QVariantList &values,
                                 const QString &memoLabel, const THickeyInfo &record)
{
    ++m_counters.failed;
    try {
        Share().WriteLog(logLabel + statementWithValues(sql, values));
    } catch (const MervantaError &error) {
        // A log that cannot be written does not stop the run; the memo still tells.
        m_progress.appendLine(error.text());
    }
    m_progress.appendLine(memoLabel + recordLabel(record));
}

// On a full disk every further record would fail as well: the run ends at the first such
// failure with one message, the records merged before staying written and listed.
void ImportEngine::stopIfDiskFull(const DatabaseError &error)
{
    if (!dynamic_cast<const DiskFullError *>(&error))
        return;
    m_progress.appendLine(QStringLiteral("磁盘空间不足，导入中止"));
    throw ImportStopped(QStringLiteral("磁盘空间不足，导入已中止！\r\n此前导入的 %1 条记录已保存，"
                                       "请腾出磁盘空间后再导入其余的记录。\r\n\r\n")
                                .arg(m_counters.imported) +
                            error.text(),
                        QStringLiteral("失败"));
}

QString ImportSummary(Progress &progress, const ImportCounters &counters, int toImport)
{
    if (progress.aborted())
        progress.appendLine(QStringLiteral("用户中止"));
    const QString records = QStringLiteral(" 条");
    progress.appendLine(QString());
    progress.appendLine(QStringLiteral("导入完成！其中："));
    progress.appendLine(QStringLiteral("    待导入记录：") + QString::number(toImport) + records);
    progress.appendLine(QStringLiteral("    成功导入：") + QString::number(counters.imported) + records);
    progress.appendLine(QStringLiteral("    覆盖记录：") + QString::number(counters.overwritten) + records);
    progress.appendLine(QStringLiteral("    忽略记录：") + QString::number(counters.ignored) + records);
    progress.setPosition(progress.maximum());

    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：") + QString::number(toImport) + records + crlf +
           QStringLiteral("成功导入：") + QString::number(counters.imported) + records + crlf +
           QStringLiteral("覆盖记录：") + QString::number(counters.overwritten) + records + crlf +
           QStringLiteral("忽略记录：") + QString::number(counters.ignored) + records + crlf +
           QStringLiteral("导入失败：") + QString::number(counters.failed) + records;
}
