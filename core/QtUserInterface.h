#pragma once

#include "core/UserInterface.h"

#include <QFileDialog>
#include <memory>

// The operator's side of the seam: Qt message boxes, file dialogs and modal dialogs.
class QtUserInterface : public UserInterface {
public:
    int messageBox(const QString &text, const QString &caption, unsigned flags) override;
    QString openFileName(const QString &caption, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &filter) override;
    int execDialog(QObject *dialog) override;
};

// A file dialog as the program shows it: Qt's own dialog (a platform one may look inside
// the files it lists) with icons and types told from names alone, so that listing the
// program folder never opens the data file. Opens where the last one was left (at first
// in the working directory).
std::unique_ptr<QFileDialog> NewFileDialog(QWidget *parent, const QString &caption, const QString &filter,
                                           QFileDialog::AcceptMode mode);
