#pragma once

#include "core/Progress.h"

#include <QString>
#include <optional>

struct sqlite3;

// Copies of a data file made with SQLite's online backup API, never by copying the file:
// the pages go over in steps, the source being locked only for the length of a step, and
// the progress's events run between steps, so the window keeps answering and the program
// may go on writing to the register meanwhile. A copy is written under a temporary name,
// checked (PRAGMA quick_check) and only then renamed to its name: a copy's name never
// stands for a part of a copy, and a failed copy leaves nothing behind.
namespace RegisterBackup {

// What a copy holds.
struct Copied {
    QString file;
    qint64 records = 0;
};

// Copies the database open on source into target (an earlier file there is replaced only
// by a whole copy). Throws Refusal with the operator's text when the copy fails; the disk
// being full is said so.
Copied CopyDatabase(sqlite3 *source, const QString &target, Progress &progress);
// The same for a data file that is not open, read through a read-only handle of its own.
Copied CopyFile(const QString &source, const QString &target, Progress &progress);
// Writes the copy into a file that is not the target's yet (a temporary one, which the
// caller renames or removes); throws as CopyDatabase.
qint64 WriteCheckedCopy(sqlite3 *source, const QString &file, Progress &progress);

// Replaces the database open on target by the sourceFile's, all or nothing: the pages go
// over in one step, under the target's write lock, so a failure leaves the target as it
// was. Throws Refusal (Messages::RestoreFailed) when it fails.
void ReplaceDatabase(sqlite3 *target, const QString &sourceFile);

// A copy into the copies' folder (BackupCopies::Folder) named after now, then the folder
// pruned. Throws Refusal as CopyDatabase.
Copied CopyIntoFolder(sqlite3 *source, Progress &progress);

// The automatic copies: when the operator has them on, a copy into the folder before the
// register changes (an import, a carry-over, a schema upgrade) and, with dayStart, only when
// the folder holds none of today yet. The copy's failure does not stop what follows: it is
// told in the status bar and the log. The copy made, if any.
std::optional<Copied> AutomaticCopy(sqlite3 *source, bool dayStart = false);
std::optional<Copied> AutomaticCopyOfFile(const QString &dataFile);
// The automatic copy of the run's register before it changes; nothing on a shared register,
// whose backups are the server's.
void CopyRegisterBeforeChange();
// The first start of a day: the copy of the register as it was opened.
void CopyRegisterAtDayStart();

// The progress of a copy that has no window of its own: between steps the window's events
// run, except the operator's input, so no other command starts in the middle of it.
class QuietProgress : public Progress {
public:
    void setTitle(const QString &) override {}
    void setCounterText(const QString &) override {}
    void setCounterVisible(bool) override {}
    void setGaugeVisible(bool) override {}
    void setMaximum(qint64 maximum) override { m_maximum = maximum; }
    void setPosition(qint64 position) override { m_position = position; }
    qint64 maximum() const override { return m_maximum; }
    qint64 position() const override { return m_position; }
    void appendLine(const QString &) override {}
    void processEvents() override;
    bool aborted() const override { return false; }

private:
    qint64 m_maximum = 0;
    qint64 m_position = 0;
};

} // namespace RegisterBackup
