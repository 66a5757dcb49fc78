/*
 * Answers questions about paths by asking the file system whether two of them lead to the same
 * entry, so spelling does not matter. A failed query, such as for a missing path, counts as not
 * the same.
 */
#include "core/FileIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace {
std::filesystem::path toPath(const QString &path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

bool equivalent(const QString &first, const QString &second)
{
    std::error_code error;
    return std::filesystem::equivalent(toPath(first), toPath(second), error) && !error;
}

// Data.DB becomes dATA.db; characters without case stay.
QString swappedCase(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    return result;
}
} // namespace

bool SameDirectory(const QString &first, const QString &second)
{
    return QFileInfo(first).isDir() && QFileInfo(second).isDir() && equivalent(first, second);
}

bool SameFile(const QString &first, const QString &second)
{
    return equivalent(first, second);
}

bool IsInsideDirectory(const QString &path, const QString &directory)
{
    if (!QFileInfo(directory).isDir())
        return false;
    const QFileInfo info(path);
    QString current = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    for (;;) {
        const QString parent = QFileInfo(current).path();
        // At the root the parent equals the path itself, which ends the climb. Starting from the
        // parent means a directory is not inside itself.
        if (parent == current || parent.isEmpty())
            return false;
        if (SameDirectory(parent, directory))
            return true;
        current = parent;
    }
}

bool IgnoresLetterCase(const QString &existingFile)
{
    const QFileInfo info(existingFile);
    const QString swapped = swappedCase(info.fileName());
    // A name without letters, such as 123, cannot show anything and gives false.
    return swapped != info.fileName() && SameFile(info.absoluteDir().filePath(swapped), existingFile);
}
