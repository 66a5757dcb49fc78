/*
 * Picks a file dialog's icon and type text in falling order: drive, folder, then whatever the MIME
 * database matches to the name. Both methods share typeByName and have a generic answer when it
 * finds nothing usable.
 */
#include "core/NameOnlyIconProvider.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace {
// The type the file's name suggests; the file itself is never opened.
QMimeType typeByName(const QFileInfo &info)
{
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}
} // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const
{
    // Tested before isDir(), since a root is a directory too.
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    const QIcon themed = QIcon::fromTheme(typeByName(info).iconName());
    return themed.isNull() ? icon(File) : themed;
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const
{
    if (info.isRoot())
        return QStringLiteral("驱动器");
    if (info.isDir())
        return QStringLiteral("文件夹");
    const QMimeType mime = typeByName(info);
    // The default type means no pattern matched; the suffix then serves, "qqq" giving "qqq 文件".
    if (!mime.isDefault())
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix() + QStringLiteral(" 文件");
}
