#pragma once

#include <QString>

class QObject;

// The one seam between the program and its operator: every message box, file dialog and
// modal window goes through it. The program installs the Qt implementation; tests install
// a scripted one that answers from a queue.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal message box; flags as in MessageFlags.h decide icon, buttons and default
    // button. Returns the pressed button (mb::IdOk, mb::IdYes, mb::IdNo, ...).
    virtual int messageBox(const QString &text, const QString &caption, unsigned flags) = 0;

    // File dialogs; an empty result means the operator cancelled. A dialog opens at
    // `start`: a folder, or for a save dialog the suggested file in its folder.
    virtual QString openFileName(const QString &caption, const QString &filter, const QString &start) = 0;
    virtual QString saveFileName(const QString &caption, const QString &filter, const QString &start) = 0;
    // A save dialog offering several file types (filters joined by ";;"); the type the
    // operator chose goes to selectedFilter. The type selectedFilter names is preselected,
    // else the first, as a dialog preselects it.
    virtual QString saveFileNameOfType(const QString &caption, const QString &filters, const QString &start,
                                       QString *selectedFilter)
    {
        if (selectedFilter && selectedFilter->isEmpty())
            *selectedFilter = filters.section(QStringLiteral(";;"), 0, 0);
        return saveFileName(caption, filters, start);
    }

    // Shows a dialog (a QDialog) modally and returns its result.
    virtual int execDialog(QObject *dialog) = 0;
};
