/*
 * Names, lists, counts and thins out dated copies of the register, and keeps the operator's choice
 * of folder. A copy's time lives in its file name alone: FileName writes it, TimeOf reads it back,
 * and List, ToRemove and Prune work from that rather than from the file system's dates. Prune
 * takes its times from List, lets ToRemove choose, and turns the chosen times back into names.
 */
#include "core/BackupCopies.h"

#include "core/SqliteHandle.h"
#include "core/SystemInfo.h"
#include "core/UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <set>
#include <sqlite3.h>

namespace {
constexpr int kKeptLast = 10;
constexpr int kKeptDays = 30;
const QString kFolderKey = QStringLiteral("backup/folder");
const QString kAutomaticKey = QStringLiteral("backup/automatic");
const QString kTimeFormat = QStringLiteral("yyyyMMddHHmmss");

std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> current;
    return current;
}

QString withSlash(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

namespace BackupCopies {

Settings Stored()
{
    const std::unique_ptr<QSettings> settings = OpenUserSettings();
    Settings stored;
    stored.folder = settings->value(kFolderKey).toString();
    // A missing key counts as switched on.
    stored.automatic = settings->value(kAutomaticKey, true).toBool();
    return stored;
}

void Store(const Settings &settings)
{
    const std::unique_ptr<QSettings> stored = OpenUserSettings();
    stored->setValue(kFolderKey, settings.folder.trimmed());
    stored->setValue(kAutomaticKey, settings.automatic);
    stored->sync();
}

QString DefaultFolder()
{
    return SystemInfo().AppDir() + QStringLiteral("backup/");
}

QString Folder()
{
    const QString folder = Stored().folder.trimmed();
    if (folder.isEmpty())
        return DefaultFolder();
    // An absolute folder passes through absoluteFilePath unchanged. With the data directory
    // "/srv/app/", "../copies" becomes "/srv/copies"; cleanPath drops a trailing slash, so
    // withSlash comes last.
    return withSlash(QDir::cleanPath(QDir(SystemInfo().AppDir()).absoluteFilePath(folder)));
}

QDateTime Now()
{
    return testClock() ? testClock()() : QDateTime::currentDateTime();
}

// An empty function makes Now read the system clock again.
void SetClock(std::function<QDateTime()> clockNow)
{
    testClock() = std::move(clockNow);
}

QString FileName(const QDateTime &time)
{
    return QStringLiteral("data-") + time.toString(kTimeFormat) + QStringLiteral(".db");
}

// Fourteen digits are not enough: "data-20241301000000.db" fits the pattern, but month 13 gives no
// valid time.
std::optional<QDateTime> TimeOf(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^data-(\\d{14})\\.db$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(match.captured(1), kTimeFormat);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::vector<Copy> List(const QString &folder)
{
    std::vector<Copy> copies;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("data-*.db")}, QDir::Files);
    // The wildcard is only a first sieve, TimeOf decides. QDir::Files lets links to files through,
    // so they are dropped here and Prune never counts or removes them.
    for (const QFileInfo &file : files)
        if (const std::optional<QDateTime> time = TimeOf(file.fileName()); time && !file.isSymLink())
            copies.push_back(Copy{file.absoluteFilePath(), *time, file.size()});
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) { return a.time > b.time; });
    return copies;
}

std::optional<qint64> Records(const QString &file)
{
    // A copy is a whole file without a journal: read as one nothing changes, no companion
    // file is made beside it.
    const QString uri = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                        QStringLiteral("?immutable=1");
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(uri.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // Owned before the check, because SQLite can hand back a handle that needs closing even when
    // opening failed.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(opened, sqlite3_close_v2);
    if (!db)
        return std::nullopt;
    UseDefensiveSettings(db.get());
    int code = SQLITE_OK;
    const SqliteStatement count(db.get(), QStringLiteral("SELECT count(*) FROM S_license"), &code);
    if (code != SQLITE_OK || sqlite3_step(count.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(count.get(), 0);
}

// Keeps the union of two rules, by index into the sorted times. Of twelve copies all made today, 0
// to 9 stay and 10 and 11 go; a single copy from yesterday behind ten of today's stays as its
// day's newest.
std::vector<QDateTime> ToRemove(std::vector<QDateTime> times, const QDate &today)
{
    std::sort(times.begin(), times.end(), std::greater<>());
    std::set<std::size_t> kept;
    std::set<QDate> daysKept;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const QDate day = times[i].date();
        // Today is 0 and 29 days ago the last day that counts. A date after today is negative: it
        // can stay only among the newest ten, where it still takes a place.
        const qint64 age = day.daysTo(today);
        if (i < std::size_t(kKeptLast))
            kept.insert(i);
        // The first of a day, the times going newest first, is the day's newest.
        if (age >= 0 && age < kKeptDays && daysKept.insert(day).second)
            kept.insert(i);
    }
    std::vector<QDateTime> removed;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (!kept.count(i))
            removed.push_back(times[i]);
    return removed;
}

void Prune(const QString &folder, const QDate &today)
{
    std::vector<QDateTime> times;
    for (const Copy &copy : List(folder))
        times.push_back(copy.time);
    // Relies on FileName giving back the very name that TimeOf read.
    for (const QDateTime &time : ToRemove(times, today))
        QFile::remove(QDir(folder).filePath(FileName(time)));
}

} // namespace BackupCopies
