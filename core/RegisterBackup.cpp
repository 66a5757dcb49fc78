/*
 * Copies a SQLite database page by page into another file, or back over an open one, and turns
 * each failure into a Refusal carrying a text for the operator. The copying calls narrow down to
 * one path: the automatic ones go through AutomaticCopy to CopyIntoFolder, then CopyDatabase,
 * which has WriteCheckedCopy fill and check an unfinished file before it gets its final name.
 * ReplaceDatabase goes the other way and stands apart, with a single step and no waiting. Handles
 * are owned by scope, so a file is closed before it is renamed or removed.
 */
#include "core/RegisterBackup.h"

#include "core/BackupCopies.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "core/SqliteHandle.h"
#include "core/SystemInfo.h"
#include "core/UnfinishedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <sqlite3.h>

namespace {
// Pages copied in one step: about a megabyte, a few milliseconds of work, after which the
// source is let go and the window's events run.
constexpr int kPagesPerStep = 256;
// How often a step finds the source busy before the copy gives up, 20 ms apart.
constexpr int kBusyTries = 500;

using Handle = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;

// Why the handle's last operation failed, in the operator's words.
QString reasonOf(sqlite3 *db, int code)
{
    // SQLite often reports a full disk as a plain write error, so the system's error number is
    // asked too. For example, SQLITE_IOERR_WRITE is 778, and 778 & 0xff gives 10 (SQLITE_IOERR),
    // not SQLITE_FULL; only ENOSPC then tells that the disk is full.
    const int error = db ? sqlite3_system_errno(db) : 0;
    bool full = (code & 0xff) == SQLITE_FULL || error == ENOSPC || error == EFBIG;
#ifdef EDQUOT
    full = full || error == EDQUOT;
#endif
    if (full)
        return Messages::BackupDiskFull();
    // Without a handle there is no message to read, and the general text for the code stands in.
    const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    return text.isEmpty() ? QString::fromUtf8(sqlite3_errstr(code)) : text;
}

[[noreturn]] void fail(const QString &reason)
{
    throw Refusal(Messages::BackupFailed(reason), Messages::FailedCaption());
}

// Runs a statement that answers in one text (or none); false when it failed.
bool answer(sqlite3 *db, const char *sql, QString *text)
{
    int code = SQLITE_OK;
    const SqliteStatement statement(db, QString::fromLatin1(sql), &code);
    if (code != SQLITE_OK)
        return false;
    // Only the first row is read. A statement that gives no row still succeeds and leaves text as
    // the caller set it.
    code = sqlite3_step(statement.get());
    if (code == SQLITE_ROW && text)
        *text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
    return code == SQLITE_ROW || code == SQLITE_DONE;
}

// SQLite would take a journal or log left beside a new file of the same name for that file's own,
// so the companions go with it. A file that does not exist is no failure here.
void removeWithCompanions(const QString &file)
{
    for (const QString &suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
}

// Copies the main database of source over that of target, returning only when every page is over
// and throwing otherwise. Another connection writing to the source between steps makes SQLite
// start the copy again, so the position can fall back.
void copyPages(sqlite3 *source, sqlite3 *target, Progress &progress)
{
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup)
        fail(reasonOf(target, sqlite3_errcode(target)));
    int code = SQLITE_OK;
    for (int busy = 0;;) {
        code = sqlite3_backup_step(backup, kPagesPerStep);
        const int total = sqlite3_backup_pagecount(backup);
        progress.setMaximum(total);
        // Both figures are set by the step, hence read after it: with 1000 pages, the first step
        // leaves 744 and the position is 256.
        progress.setPosition(total - sqlite3_backup_remaining(backup));
        if (code == SQLITE_DONE)
            break;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            // The count is not reset by a good step: it covers the whole copy, so the waits add up
            // to 500 × 20 ms = 10 seconds at most, and the 501st busy answer ends it.
            if (++busy > kBusyTries)
                break;
            sqlite3_sleep(20);
        } else if (code != SQLITE_OK) {
            break;
        }
        progress.processEvents();
    }
    // Finishing comes before the throw, since it releases the backup object and rolls back what an
    // incomplete copy wrote to the target.
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE)
        fail(reasonOf(target, code));
}
} // namespace

namespace RegisterBackup {

qint64 WriteCheckedCopy(sqlite3 *source, const QString &file, Progress &progress)
{
    removeWithCompanions(file);
    // Declared outside the block that holds the handle, so on a throw the handle closes first and
    // the file is removed after it; an open file cannot be removed on Windows.
    struct RemovedUnlessWhole {
        QString file;
        bool whole = false;
        ~RemovedUnlessWhole()
        {
            if (!whole)
                removeWithCompanions(file);
        }
    } written{file};
    QString problems;
    qint64 records = 0;
    {
        sqlite3 *opened = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // A failed open usually still yields a handle, which must be closed and which holds the
        // reason; it is null only when memory ran out.
        const Handle copy(opened, sqlite3_close);
        if (!copy || sqlite3_errcode(copy.get()) != SQLITE_OK)
            fail(reasonOf(copy.get(), copy ? sqlite3_errcode(copy.get()) : SQLITE_NOMEM));
        UseDefensiveSettings(copy.get());
        copyPages(source, copy.get(), progress);
        // The copy is one file, without a log beside it, whatever the register's journal.
        if (!answer(copy.get(), "PRAGMA journal_mode=DELETE", nullptr) ||
            !answer(copy.get(), "PRAGMA quick_check(1)", &problems))
            fail(reasonOf(copy.get(), sqlite3_errcode(copy.get())));
        // An unanswered check leaves problems empty, which is refused as well: only the word "ok"
        // passes.
        if (problems != QLatin1String("ok"))
            fail(Messages::BackupNotSound(problems));
        QString count;
        // The count is for information only. Where it cannot be read, records stays 0 and the copy
        // still counts as whole.
        if (answer(copy.get(), "SELECT count(*) FROM S_license", &count))
            records = count.toLongLong();
    }
    written.whole = true;
    return records;
}

Copied CopyDatabase(sqlite3 *source, const QString &target, Progress &progress)
{
    UnfinishedFile file(target, SystemInfo().AppDir());
    Copied copied{target, WriteCheckedCopy(source, file.path(), progress)};
    QString error;
    // The copy's handle was closed when WriteCheckedCopy returned, so nothing here holds the file
    // open while it takes its final name.
    if (!file.finish(&error))
        fail(error);
    return copied;
}

Copied CopyFile(const QString &source, const QString &target, Progress &progress)
{
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(source.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const Handle db(opened, sqlite3_close);
    if (!db || sqlite3_errcode(db.get()) != SQLITE_OK)
        fail(reasonOf(db.get(), db ? sqlite3_errcode(db.get()) : SQLITE_NOMEM));
    UseDefensiveSettings(db.get());
    return CopyDatabase(db.get(), target, progress);
}

void ReplaceDatabase(sqlite3 *target, const QString &sourceFile)
{
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(sourceFile.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const Handle source(opened, sqlite3_close);
    const auto refuse = [](sqlite3 *db, int code) {
        throw Refusal(Messages::RestoreFailed(reasonOf(db, code)), Messages::FailedCaption());
    };
    if (!source || sqlite3_errcode(source.get()) != SQLITE_OK)
        refuse(source.get(), source ? sqlite3_errcode(source.get()) : SQLITE_NOMEM);
    UseDefensiveSettings(source.get());
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source.get(), "main");
    if (!backup)
        refuse(target, sqlite3_errcode(target));
    // With -1 all pages go in one step. A busy database is not waited for here as in copyPages:
    // any code but SQLITE_DONE is refused, after the finish has rolled the target back.
    const int code = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE)
        refuse(target, code);
}

Copied CopyIntoFolder(sqlite3 *source, Progress &progress)
{
    const QString folder = BackupCopies::Folder();
    if (!QDir().mkpath(folder))
        fail(Messages::BackupFolderNotMade(QDir::toNativeSeparators(folder)));
    const QDateTime now = BackupCopies::Now();
    // A copy never takes the name of another (one being restored, one made the same second).
    QDateTime named = now;
    // If the name for 10:15:30 is taken, 10:15:31 is tried, and so on until one is free.
    while (QFileInfo::exists(folder + BackupCopies::FileName(named)))
        named = named.addSecs(1);
    Copied copied = CopyDatabase(source, folder + BackupCopies::FileName(named), progress);
    // Reached only after a whole copy, so a failed one never costs an older copy. The day passed
    // is the real one, not that of a name moved on past midnight.
    BackupCopies::Prune(folder, now.date());
    return copied;
}

std::optional<Copied> AutomaticCopy(sqlite3 *source, bool dayStart)
{
    if (!BackupCopies::Stored().automatic)
        return std::nullopt;
    if (dayStart) {
        const std::vector<BackupCopies::Copy> copies = BackupCopies::List(BackupCopies::Folder());
        // Only the first copy listed is compared with today.
        if (!copies.empty() && copies.front().time.date() == BackupCopies::Now().date())
            return std::nullopt;
    }
    try {
        QuietProgress progress;
        return CopyIntoFolder(source, progress);
    } catch (const MervantaError &error) {
        const QString text = Messages::AutomaticCopyFailed(error.text());
        Share().ShowStatus(text);
        // A log that cannot be written must not stop the caller either; the status bar has already
        // told of the failure.
        try {
            Share().WriteLog(text);
        } catch (const MervantaError &) {
        }
    }
    return std::nullopt;
}

std::optional<Copied> AutomaticCopyOfFile(const QString &dataFile)
{
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(dataFile.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
    const Handle db(opened, sqlite3_close);
    if (!db)
        return std::nullopt;
    UseDefensiveSettings(db.get());
    return AutomaticCopy(db.get());
}

namespace {
void copyRegister(bool dayStart)
{
    try {
        TfrmDm &dm = Dm();
        if (dm.shared() || !dm.adoConn().isOpen())
            return;
        AutomaticCopy(SqliteHandle(dm.adoConn()), dayStart);
    } catch (const MervantaError &) {
        // No register open: nothing to copy.
    }
}
} // namespace

void CopyRegisterBeforeChange()
{
    copyRegister(false);
}

void CopyRegisterAtDayStart()
{
    copyRegister(true);
}

void QuietProgress::processEvents()
{
    // Qt holds the excluded input back rather than dropping it: clicks and keys arrive at the next
    // ordinary event run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace RegisterBackup
