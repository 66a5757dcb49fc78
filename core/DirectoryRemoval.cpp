#include "core/DirectoryRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
// A link to a folder is a directory entry of its own on Windows; rmdir takes it away
// there without touching its target, and refuses a link anywhere else.
bool removeLink(const QString &path)
{
    return QFile::remove(path) || QDir().rmdir(path);
}

// A read-only file is refused on Windows until it may be written.
bool removeFile(const QString &path)
{
    if (QFile::remove(path))
        return true;
    QFile file(path);
    return file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser) && file.remove();
}
} // namespace

bool IsLink(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymbolicLink() || info.isJunction();
}

bool RemoveTree(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction())
        return removeLink(path);
    if (!info.exists())
        return true;
    if (!info.isDir())
        return removeFile(path);
    // The names are read before anything goes, so no folder stays open while the ones
    // below it are removed, however deep the tree.
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool emptied = true;
    for (const QString &name : names)
        emptied = RemoveTree(path + QLatin1Char('/') + name) && emptied;
    return QDir().rmdir(path) && emptied;
}
