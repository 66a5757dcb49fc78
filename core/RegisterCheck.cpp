/*
 * Decides whether a data file can be used as the register, and reads licence rows from one that is
 * not open, in both cases through a read-only handle. CheckRegister goes from the pages to the
 * version to the schema and stops at the first finding, as each stage means something only if the
 * one before it passed. SQLite's own errors are sorted into damaged or unreadable by failed, and
 * reason turns the finding into text.
 */
#include "core/RegisterCheck.h"

#include "core/DatabaseFailure.h"
#include "core/Messages.h"
#include "core/RegisterSchema.h"
#include "core/RegisterSchemaVersion.h"
#include "core/SqliteHandle.h"
#include "core/SqliteRows.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <sqlite3.h>

namespace {
using Handle = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;

// Expects the absolute path, as the companions' names are made by adding to it.
bool journalBeside(const QString &path)
{
    return QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo::exists(path + QStringLiteral("-journal"));
}

// The file opened read-only. Without a -wal or -journal beside it the file holds the whole
// database, and it is opened as immutable: SQLite then makes no -shm or -wal for it.
Handle openReadOnly(const QString &file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    const bool journalBeside = ::journalBeside(path);
    // Full encoding keeps a '?', '#' or '%' in a file name from being read as part of the URI's
    // syntax.
    QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // Immutable makes SQLite skip locking and ignore any log or journal, so with one beside the
    // file the changes it holds would be missed.
    if (!journalBeside)
        uri += QStringLiteral("?immutable=1");
    sqlite3 *db = nullptr;
    sqlite3_open_v2(uri.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    Handle handle(db, sqlite3_close_v2);
    if (db)
        UseDefensiveSettings(db);
    // The handle is returned even when the open failed, so that callers can read the error from
    // it; they test both for null and for its error code.
    return handle;
}

// Runs a statement that answers in rows of one text column; false when it failed.
bool readTexts(sqlite3 *db, const char *sql, QStringList *texts)
{
    int code = SQLITE_OK;
    const SqliteStatement statement(db, QString::fromLatin1(sql), &code);
    if (code != SQLITE_OK)
        return false;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW)
        *texts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
    // Rows read before a failure stay in texts, so the list counts only when this is true.
    return code == SQLITE_DONE;
}

// Reads the handle's latest error, so it must be called before anything else is run on that
// handle.
RegisterCheck failed(sqlite3 *db)
{
    RegisterCheck inspection;
    inspection.sqliteCode = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    inspection.databaseText = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    inspection.kind = IsDataFileDamage(inspection.sqliteCode) ? RegisterCheck::Damaged : RegisterCheck::Unreadable;
    return inspection;
}
} // namespace

RegisterCheck CheckRegister(const QString &file)
{
    const Handle db = openReadOnly(file);
    QStringList problems;
    if (!db || sqlite3_errcode(db.get()) != SQLITE_OK || !readTexts(db.get(), "PRAGMA quick_check(1)", &problems))
        return failed(db.get());
    RegisterCheck inspection;
    if (problems != QStringList{QStringLiteral("ok")}) {
        inspection.kind = RegisterCheck::Damaged;
        inspection.sqliteCode = SQLITE_CORRUPT;
        inspection.databaseText = problems.join(QLatin1Char('\n'));
        return inspection;
    }
    QStringList version;
    if (!readTexts(db.get(), "PRAGMA user_version", &version))
        return failed(db.get());
    inspection.version = version.value(0).toInt();
    // Tested before the schema, which would differ from what this program knows and make a newer
    // register look foreign.
    if (inspection.version > RegisterSchemaVersion) {
        inspection.kind = RegisterCheck::TooNew;
        return inspection;
    }
    inspection.difference = RegisterSchema::Difference(db.get(), inspection.version);
    if (!inspection.difference.isEmpty())
        inspection.kind = RegisterCheck::Foreign;
    // Kind is still the default Sound unless a difference was found.
    return inspection;
}

QString RegisterCheck::reason() const
{
    switch (kind) {
    case Sound: return QString();
    case Unreadable: return Messages::RegisterUnreadableReason(databaseText);
    case Damaged: return Messages::RegisterDamagedReason(databaseText);
    case TooNew: return Messages::RegisterTooNewReason(version, RegisterSchemaVersion);
    case Foreign: return difference;
    }
    return QString();
}

std::optional<LicenseRows> ReadRowsOfUnopenedFile(const QString &file, LicenseRows rows)
{
    // openReadOnly would accept a file with a journal; here it is turned away first.
    if (journalBeside(QFileInfo(file).absoluteFilePath()))
        return std::nullopt;
    const Handle db = openReadOnly(file);
    if (!db || sqlite3_errcode(db.get()) != SQLITE_OK)
        return std::nullopt;
    int code = SQLITE_OK;
    const SqliteStatement statement(db.get(), SqliteRowsSelect(rows), &code);
    // Only SQLITE_DONE proves that the last row was reached; a partial read gives nothing, while
    // an empty table gives rows with none in them.
    if (code != SQLITE_OK || ReadSqliteRows(statement.get(), rows) != SQLITE_DONE)
        return std::nullopt;
    rows.shrinkToFit();
    return rows;
}
