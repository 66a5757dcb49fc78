#include "core/FileDialogFolders.h"

#include "core/UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString keyOf(const QString &kind)
{
    return QStringLiteral("FileDialogs/") + kind;
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}
} // namespace

QString FileDialogFolders::StartFolder(const QString &kind)
{
    const QString remembered = OpenUserSettings()->value(keyOf(kind)).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return documentsFolder();
}

QString FileDialogFolders::StartPath(const QString &kind, const QString &suggestedName)
{
    const QString folder = StartFolder(kind);
    return suggestedName.isEmpty() ? folder : QDir(folder).filePath(suggestedName);
}

void FileDialogFolders::Remember(const QString &kind, const QString &chosenFile)
{
    if (chosenFile.isEmpty())
        return;
    const auto store = OpenUserSettings();
    store->setValue(keyOf(kind), QFileInfo(chosenFile).absolutePath());
}
