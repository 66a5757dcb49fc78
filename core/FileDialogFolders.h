#pragma once

#include <QString>

// Where each kind of file dialog opens: the folder its last file was chosen in, kept for
// the user across starts (UserSettings); at first, and once that folder is gone, the
// user's documents folder. A kind is named by the dialog's title ("导入Unc", "导出Excel").
namespace FileDialogFolders {
QString StartFolder(const QString &kind);
// The path a dialog of the kind opens at: its start folder, with the suggested file name
// in it when one is given.
QString StartPath(const QString &kind, const QString &suggestedName = QString());
// Remembers the folder of the file the operator chose in a dialog of the kind.
void Remember(const QString &kind, const QString &chosenFile);
} // namespace FileDialogFolders
