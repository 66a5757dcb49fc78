#include "core/RegisterCopy.h"

#include "core/Errors.h"
#include "core/LicenseText.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/RegisterSchema.h"
#include "core/SqlTransaction.h"
#include "core/SqliteHandle.h"
#include "core/SqliteSchema.h"
#include "core/SystemInfo.h"
#include "core/UnfinishedFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <sqlite3.h>

namespace {
int g_connectionCounter = 0;

using RegisterCopy::Counts;

struct Table {
    const char *name;
    qint64 Counts::*count;
    const char *title;  // as the operator reads it in the summary
    const char *serial; // the column the server numbers itself, if any
    bool replaced;      // what a new shared register holds of it gives way to the data file's
};

// The licences first, as the operator reads the counts; an upload record goes in after
// the run it names.
const Table kTables[] = {
    {"S_license", &Counts::licences, "许可证", nullptr, false},
    {"S_recycle", &Counts::recycled, "回收站", "RECYCLE_ID", false},
    {"S_upload_run", &Counts::uploadRuns, "上报批次", "RUN_ID", false},
    {"S_upload_record", &Counts::uploadRecords, "上报的记录", nullptr, false},
    {"S_zone", &Counts::regions, "地区", nullptr, true},
    {"S_config", &Counts::settings, "设置", nullptr, true},
};

QString nameOf(const Table &table)
{
    return QString::fromLatin1(table.name);
}

// The data file, read through a read-only connection of its own inside one read
// transaction, so the rows are one state of the register even while the program that has
// the file open writes to it. Its failures are the operator's refusals: the file is not
// this run's register, so nothing here may take it for damaged and end the program.
class SourceFile {
public:
    explicit SourceFile(const QString &file) : m_name(QStringLiteral("register-copy%1").arg(++g_connectionCounter))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!OpenDefensively(m_db))
            fail(m_db.lastError());
        if (!m_db.transaction())
            fail(m_db.lastError());
        const qint64 version = number(QStringLiteral("PRAGMA user_version"));
        if (!SqliteSchema::HasCurrentTables(int(version)))
            throw Refusal(Messages::CopySourceVersion(QDir::toNativeSeparators(file), version, RegisterSchemaVersion));
        // Another program's triggers or tables would be copied onto the server with the rows.
        if (const QString difference = RegisterSchema::Difference(SqliteHandle(m_db), int(version));
            !difference.isEmpty())
            throw Refusal(Messages::CopySourceNotRegister(QDir::toNativeSeparators(file), difference));
    }
    ~SourceFile()
    {
        m_rows.reset();
        if (m_db.isOpen()) {
            m_db.rollback();
            m_db.close();
        }
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    qint64 number(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql) || !query.next())
            fail(query.lastError());
        return query.value(0).toLongLong();
    }

    // Starts reading the table's rows; rowValues then gives them one by one.
    QStringList open(const Table &table)
    {
        m_rows = std::make_unique<QSqlQuery>(m_db);
        m_rows->setForwardOnly(true);
        // In the order they were written: the server numbers the upload records as they come.
        if (!m_rows->exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(nameOf(table))))
            fail(m_rows->lastError());
        QStringList columns;
        const QSqlRecord record = m_rows->record();
        for (int i = 0; i < record.count(); ++i)
            columns << record.fieldName(i);
        return columns;
    }
    // Every licence number of the register, in no order.
    QStringList licenceNumbers()
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT LICENSE_NUM FROM S_license")))
            fail(query.lastError());
        QStringList numbers;
        while (query.next())
            numbers << query.value(0).toString();
        if (query.lastError().isValid())
            fail(query.lastError());
        return numbers;
    }
    bool next(QVariantList *values)
    {
        if (!m_rows->next()) {
            if (m_rows->lastError().isValid())
                fail(m_rows->lastError());
            return false;
        }
        values->clear();
        const int columns = m_rows->record().count();
        for (int i = 0; i < columns; ++i)
            values->append(m_rows->value(i));
        return true;
    }

private:
    [[noreturn]] static void fail(const QSqlError &error)
    {
        throw Refusal(Messages::LocalFileUnreadable(error.text()), Messages::FailedCaption());
    }

    QString m_name;
    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_rows;
};

// The shared register keeps one row per licence number (LicenceKey): a data file with two
// rows of one number is refused, the numbers named, before anything is written.
void refuseDuplicateLicences(SourceFile &source, const QString &dataFile)
{
    QMap<QString, QStringList> byKey;
    for (const QString &number : source.licenceNumbers())
        if (const QString key = LicenseText::LicenceKey(number); !key.isEmpty())
            byKey[key] << number;
    constexpr int kShown = 10;
    QStringList named;
    int duplicates = 0;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        if (++duplicates <= kShown) {
            QStringList forms = it.value();
            forms.removeDuplicates();
            named << Messages::CopyDuplicateNumber(forms.join(QStringLiteral(" / ")), it.value().size());
        }
    }
    if (named.isEmpty())
        return;
    throw Refusal(
        Messages::CopyDuplicateNumbers(QDir::toNativeSeparators(dataFile), named.join(QStringLiteral("、")),
                                       duplicates > kShown ? Messages::CopyMoreNumbers(duplicates) : QString()),
        Messages::FailedCaption());
}

// A statement the server does not take prepared (LOCK), run as it is.
void runDirectly(QSqlDatabase &target, const QString &sql)
{
    QSqlQuery query(target);
    if (!query.exec(sql))
        throw DatabaseError(query.lastError().text());
}

qint64 targetNumber(QSqlDatabase &target, const QString &sql)
{
    SqlStatement select(target, sql);
    select.exec();
    return select.next() ? select.number(0) : 0;
}

QString insertStatement(const Table &table, const QStringList &columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(nameOf(table), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// The order the server gives a table's rows in for the data file: as they were written.
QString serverOrder(const Table &table)
{
    if (table.serial)
        return QStringLiteral(" ORDER BY %1").arg(QString::fromLatin1(table.serial));
    if (nameOf(table) == QLatin1String("S_upload_record"))
        return QStringLiteral(" ORDER BY RECORD_SEQ");
    return QString();
}

[[noreturn]] void refuseFile(const QString &reason)
{
    throw Refusal(Messages::BackupFailed(reason), Messages::FailedCaption());
}

// A new data file with the register's tables of this program's version and no rows, open
// on a connection of its own, closed and removed with the object.
class TargetFile {
public:
    explicit TargetFile(const QString &file) : m_name(QStringLiteral("register-export%1").arg(++g_connectionCounter))
    {
        QFile::remove(file);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        if (!OpenDefensively(m_db))
            refuseFile(m_db.lastError().text());
        QFile schema(QStringLiteral(":/schema/schema.sql"));
        if (!schema.open(QIODevice::ReadOnly))
            throw MervantaError(QStringLiteral("the register's schema is missing from the program"));
        QString script = QString::fromUtf8(schema.readAll());
        for (const QString &statement : SqliteSchema::UpgradeStatements(1))
            script += QLatin1Char('\n') + statement + QLatin1Char(';');
        if (sqlite3_exec(handle(), script.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            refuseFile(QString::fromUtf8(sqlite3_errmsg(handle())));
    }
    ~TargetFile()
    {
        if (m_db.isOpen())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    TargetFile(const TargetFile &) = delete;
    TargetFile &operator=(const TargetFile &) = delete;

    QSqlDatabase &db() { return m_db; }
    sqlite3 *handle() const { return SqliteHandle(m_db); }
    // The columns of a table of the file, in their order.
    QStringList columns(const Table &table)
    {
        QStringList names;
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(nameOf(table))))
            refuseFile(query.lastError().text());
        while (query.next())
            names << query.value(1).toString();
        return names;
    }
    // A statement of the file; a failure is the file's (a full disk), not the register's.
    void run(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            refuseFile(query.lastError().text());
    }
    qint64 number(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql) || !query.next())
            refuseFile(query.lastError().text());
        return query.value(0).toLongLong();
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The server's register read as one state, the transaction ended with the object.
struct ServerSnapshot {
    explicit ServerSnapshot(QSqlDatabase &server) : db(server)
    {
        runDirectly(db, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    }
    ~ServerSnapshot()
    {
        QSqlQuery end(db);
        end.exec(QStringLiteral("ROLLBACK"));
    }
    ServerSnapshot(const ServerSnapshot &) = delete;
    ServerSnapshot &operator=(const ServerSnapshot &) = delete;
    QSqlDatabase &db;
};
} // namespace

namespace RegisterCopy {

std::optional<Counts> Copy(const QString &dataFile, QSqlDatabase &target, Progress &progress)
{
    progress.setTitle(Messages::CopyingTitle());
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    SourceFile source(dataFile);
    refuseDuplicateLicences(source, dataFile);
    Counts read;
    qint64 total = 0;
    for (const Table &table : kTables) {
        read.*table.count = source.number(QStringLiteral("SELECT count(*) FROM %1").arg(nameOf(table)));
        total += read.*table.count;
    }
    progress.setMaximum(total);
    progress.setPosition(0);

    SqlTransaction transaction(target, SqlTransaction::Begin::Durable);
    // No other operator writes to the shared register while it is filled.
    QStringList names;
    for (const Table &table : kTables)
        names << nameOf(table);
    runDirectly(target, QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(names.join(QStringLiteral(", "))));
    const qint64 licences = targetNumber(target, QStringLiteral("SELECT count(*) FROM S_license"));
    const qint64 recycled = targetNumber(target, QStringLiteral("SELECT count(*) FROM S_recycle"));
    const qint64 runs = targetNumber(target, QStringLiteral("SELECT count(*) FROM S_upload_run"));
    if (licences > 0 || recycled > 0 || runs > 0)
        throw Refusal(Messages::CopyTargetNotEmpty(licences, recycled, runs), Messages::FailedCaption());

    qint64 position = 0;
    for (const Table &table : kTables) {
        progress.appendLine(Messages::CopyTableLine(QString::fromUtf8(table.title), read.*table.count));
        if (table.replaced)
            SqlStatement(target, QStringLiteral("DELETE FROM %1").arg(nameOf(table))).exec();
        const QStringList columns = source.open(table);
        SqlStatement insert(target, insertStatement(table, columns));
        QVariantList values;
        while (source.next(&values)) {
            insert.exec(values);
            progress.setPosition(++position);
            progress.setCounterText(Messages::CopyCounter(position, total));
            progress.processEvents();
            if (progress.aborted())
                return std::nullopt;
        }
        // The server numbers the next row after the copied ones.
        if (table.serial)
            SqlStatement(target, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), max(%2)) FROM %1")
                                     .arg(nameOf(table).toLower(), QString::fromLatin1(table.serial).toLower()))
                .exec();
    }

    Counts found;
    for (const Table &table : kTables)
        found.*table.count = targetNumber(target, QStringLiteral("SELECT count(*) FROM %1").arg(nameOf(table)));
    if (found != read)
        throw MervantaError(Messages::CopyCountsDiffer(SummaryText(found), SummaryText(read)));
    transaction.commit();
    progress.appendLine(SummaryText(found));
    return found;
}

Counts Export(QSqlDatabase &server, const QString &target, Progress &progress)
{
    progress.setTitle(Messages::ExportingTitleToFile());
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    UnfinishedFile file(target, SystemInfo().AppDir());
    Counts read;
    Counts found;
    {
        TargetFile copy(file.path());
        const ServerSnapshot snapshot(server);
        qint64 total = 0;
        for (const Table &table : kTables) {
            read.*table.count = targetNumber(server, QStringLiteral("SELECT count(*) FROM %1").arg(nameOf(table)));
            total += read.*table.count;
        }
        progress.setMaximum(total);
        progress.setPosition(0);
        copy.run(QStringLiteral("BEGIN"));
        qint64 position = 0;
        for (const Table &table : kTables) {
            progress.appendLine(Messages::CopyTableLine(QString::fromUtf8(table.title), read.*table.count));
            copy.run(QStringLiteral("DELETE FROM %1").arg(nameOf(table)));
            const QStringList columns = copy.columns(table);
            QSqlQuery rows(server);
            rows.setForwardOnly(true);
            if (!rows.exec(QStringLiteral("SELECT %1 FROM %2%3")
                               .arg(columns.join(QStringLiteral(", ")), nameOf(table), serverOrder(table))))
                throw DatabaseError(rows.lastError().text());
            QSqlQuery insert(copy.db());
            if (!insert.prepare(insertStatement(table, columns)))
                refuseFile(insert.lastError().text());
            while (rows.next()) {
                for (int i = 0; i < columns.size(); ++i)
                    insert.bindValue(i, rows.value(i));
                if (!insert.exec())
                    refuseFile(insert.lastError().text());
                progress.setPosition(++position);
                progress.setCounterText(Messages::CopyCounter(position, total));
                progress.processEvents();
                if (progress.aborted())
                    throw Refusal(Messages::ExportAborted(), Messages::NoticeCaption());
            }
            if (rows.lastError().isValid())
                throw DatabaseError(rows.lastError().text());
        }
        for (const Table &table : kTables)
            found.*table.count = copy.number(QStringLiteral("SELECT count(*) FROM %1").arg(nameOf(table)));
        if (found != read)
            throw MervantaError(Messages::CopyCountsDiffer(SummaryText(found), SummaryText(read)));
        copy.run(QStringLiteral("COMMIT"));
        QSqlQuery check(copy.db());
        if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")) || !check.next())
            refuseFile(check.lastError().text());
        if (const QString problems = check.value(0).toString(); problems != QLatin1String("ok"))
            refuseFile(Messages::BackupNotSound(problems));
    }
    QString error;
    if (!file.finish(&error))
        refuseFile(error);
    progress.appendLine(SummaryText(found));
    return found;
}

QString SummaryText(const Counts &counts)
{
    QStringList parts;
    for (const Table &table : kTables)
        parts << Messages::CopyTableCount(QString::fromUtf8(table.title), counts.*table.count);
    return parts.join(QStringLiteral("，"));
}

} // namespace RegisterCopy
