#pragma once

#include "core/UserInterface.h"

// The operator's side of the seam: Qt message boxes, file dialogs and modal dialogs.
class QtUserInterface : public UserInterface {
public:
    int messageBox(const QString &text, const QString &caption, unsigned flags) override;
    QString openFileName(const QString &caption, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &filter) override;
    QString saveFileNameOfType(const QString &caption, const QString &filters, QString *selectedFilter) override;
    int execDialog(QObject *dialog) override;
};
