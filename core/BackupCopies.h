#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The folder of the register's automatic copies and what it holds: the copies' names
// ("data-<yyyymmddhhnnss>.db"), which of them are kept, and the operator's settings for
// them. The settings are the machine's own (UserSettings), not the register's, so that the
// copies are found also when the register cannot be read.
namespace BackupCopies {

struct Settings {
    QString folder;        // as the operator set it; empty: "backup/" in the data directory
    bool automatic = true; // whether the program makes the copies by itself
};
Settings Stored();
void Store(const Settings &settings);

// The folder of the copies as a full path with a trailing "/": the stored one (a relative
// folder counts from the data directory), else "backup/" in the data directory.
QString Folder();
QString DefaultFolder();

// The time the copies are named and kept by: the clock, or the one a test sets (an
// invalid time puts the clock back).
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);

// The name of a copy made at that time, and the time a copy's name tells (nothing for a
// name that is not a copy's).
QString FileName(const QDateTime &time);
std::optional<QDateTime> TimeOf(const QString &fileName);

struct Copy {
    QString path;
    QDateTime time;
    qint64 size = 0;
};
// The copies in the folder, the newest first; other files are not copies.
std::vector<Copy> List(const QString &folder);
// The number of licences a copy holds, read without a write; nothing when it cannot be read.
std::optional<qint64> Records(const QString &file);

// Of copies made at these times, those that go: all but the last 10 and the newest of
// each of the 30 days up to today.
std::vector<QDateTime> ToRemove(std::vector<QDateTime> times, const QDate &today);
// Removes those copies from the folder.
void Prune(const QString &folder, const QDate &today);

} // namespace BackupCopies
