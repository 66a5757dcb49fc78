#pragma once

#include "core/UserInterface.h"

#include <QFileDialog>
#include <memory>

// The operator's side of the seam: Qt message boxes, file dialogs and modal dialogs.
class QtUserInterface : public UserInterface {
public:
    int messageBox(const QString &text, const QString &caption, unsigned flags) override;
    QString openFileName(const QString &caption, const QString &filter, const QString &start) override;
    QString saveFileName(const QString &caption, const QString &filter, const QString &start) override;
    QString saveFileNameOfType(const QString &caption, const QString &filters, const QString &start,
                               QString *selectedFilter) override;
    int execDialog(QObject *dialog) override;
};

// A file dialog as the program shows it: Qt's own dialog (a platform one may look inside
// the files it lists) with icons and types told from names alone, so that listing the
// program folder never opens the data file. Opens at `start`: a folder, or a file in its
// folder, whose name a save dialog offers; without one where the last dialog was left.
std::unique_ptr<QFileDialog> NewFileDialog(QWidget *parent, const QString &caption, const QString &filter,
                                           QFileDialog::AcceptMode mode, const QString &start = QString());
