#pragma once

#include "core/UserInterface.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

// A user interface for tests: answers message boxes, file dialogs and modal dialogs from
// queues prepared in advance and records every message box. No real modal loop runs.
// This part needs no widgets; the GUI part of the test support (ScriptedDialogs.cpp) shows
// and closes dialog windows and presses their buttons.
class ScriptedUi : public UserInterface {
public:
    // How dialog windows are shown, closed and hidden; installed by the GUI part. Without it
    // a dialog is only handed to its scripted action.
    class DialogWindows {
    public:
        virtual ~DialogWindows() = default;
        // Shows the dialog when it is a window; false for anything else.
        virtual bool show(QObject *dialog) = 0;
        // Closes a dialog nobody scripted, as its close button would; returns its result.
        virtual int closeUnscripted(QObject *dialog) = 0;
        virtual void hide(QObject *dialog) = 0;
    };
    static void setDialogWindows(DialogWindows *windows) { s_windows = windows; }

    struct Box {
        QString text;
        QString caption;
        unsigned flags;
    };
    using DialogAction = std::function<int(QObject *dialog)>;

    // Queued answers; a box without a queued answer gets its default button.
    void answer(int button) { m_answers.push_back(button); }
    // The file the next file dialog returns; for a save dialog with several file types,
    // also the type chosen (by default the one the dialog preselected, as the real one does).
    void answerFile(const QString &path, const QString &fileType = QString())
    {
        m_files.push_back(path);
        m_fileTypes.push_back(fileType);
    }
    // Acts on the next modal dialog (press a named button, fill inputs) and returns its result.
    // The dialog is shown (not modally) before the action runs, and hidden after it.
    void onDialog(DialogAction action) { m_dialogs.push_back(std::move(action)); }
    // An action that clicks the dialog's button of that object name and returns the result.
    // Part of the GUI test support.
    static DialogAction pressButton(const QString &objectName);
    // Called for every message box before it is answered (for example to act mid-run).
    void onBox(std::function<void(const Box &)> hook) { m_boxHook = std::move(hook); }

    const QList<Box> &boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear();
    int pendingAnswers() const { return int(m_answers.size()); }
    int dialogsShown() const { return m_dialogsShown; }

    int messageBox(const QString &text, const QString &caption, unsigned flags) override;
    QString openFileName(const QString &caption, const QString &filter, const QString &start) override;
    QString saveFileName(const QString &caption, const QString &filter, const QString &start) override;
    QString saveFileNameOfType(const QString &caption, const QString &filters, const QString &start,
                               QString *selectedFilter) override;
    int execDialog(QObject *dialog) override;

    // The default button a real box would answer when Enter is pressed at once.
    static int defaultButton(unsigned flags);

    QStringList fileDialogFilters;
    // Where each file dialog opened (a folder, or the suggested file in its folder) and,
    // for a save dialog with several types, which type it preselected.
    QStringList fileDialogStarts;
    QStringList fileDialogPreselected;

private:
    static DialogWindows *s_windows;

    std::deque<int> m_answers;
    std::deque<QString> m_files;
    std::deque<QString> m_fileTypes;
    std::deque<DialogAction> m_dialogs;
    std::function<void(const Box &)> m_boxHook;
    QList<Box> m_boxes;
    int m_dialogsShown = 0;
};
