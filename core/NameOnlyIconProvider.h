#pragma once

#include <QAbstractFileIconProvider>

// Icons and type names for the file dialogs, told from the file's name and kind alone.
// Qt's own providers read a file's first bytes to guess its type; on the program folder
// that would open and close the data file and its companions beside SQLite, and closing a
// handle drops every lock this process holds on the file.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;
};
