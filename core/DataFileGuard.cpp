/*
 * Tells whether a path names the register's data file or a companion, and throws a Refusal if so.
 * Existing files are compared by SameFile first, then directory and name decide. Both refusing
 * functions return quietly for other paths, so they must be called before the path is opened.
 */
#include "core/DataFileGuard.h"

#include "core/Errors.h"
#include "core/FileIdentity.h"
#include "core/Messages.h"
#include "core/SystemInfo.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QStringList &companionSuffixes()
{
    // The empty suffix stands for the data file itself, so one loop covers it and its companions.
    static const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")};
    return suffixes;
}
} // namespace

bool IsDataFileOrCompanion(const QString &path)
{
    const QString dataFile = SystemInfo().DataFileName();
    for (const QString &suffix : companionSuffixes())
        if (SameFile(path, dataFile + suffix))
            return true;
    // A companion that does not exist yet is told by its directory and name.
    const QFileInfo target(path);
    const QFileInfo data(dataFile);
    if (!SameDirectory(target.absolutePath(), data.absolutePath()))
        return false;
    // Where letter case is ignored, "DATA.DB-WAL" matches "data.db-wal"; elsewhere they are two
    // files.
    const Qt::CaseSensitivity sensitivity = IgnoresLetterCase(dataFile) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const QString &suffix : companionSuffixes())
        if (target.fileName().compare(data.fileName() + suffix, sensitivity) == 0)
            return true;
    return false;
}

void RefuseDataFileAsSource(const QString &path)
{
    if (IsDataFileOrCompanion(path))
        throw Refusal(Messages::OwnDataFileNotImported(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                      Messages::FailedCaption());
}

void RefuseDataFileAsTarget(const QString &path)
{
    if (IsDataFileOrCompanion(path))
        throw Refusal(Messages::OwnDataFileNotWritten(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                      Messages::FailedCaption());
}
