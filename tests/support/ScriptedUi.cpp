/*
 * Plays the user's part: each request for a message box, file name or modal dialog takes the front
 * entry of a queue the test has filled and returns at once, with a fallback when the queue is
 * empty. What was asked is recorded along the way, so a test prepares the queues first and checks
 * the records afterwards.
 */
#include "ScriptedUi.h"

#include "core/MessageFlags.h"

#include <QCoreApplication>

QStringList ScriptedUi::texts() const
{
    QStringList result;
    for (const Box &box : m_boxes)
        result << box.text;
    return result;
}

// The onBox hook is not reset here, so one set earlier keeps running.
void ScriptedUi::clear()
{
    m_boxes.clear();
    m_answers.clear();
    m_files.clear();
    m_fileTypes.clear();
    m_dialogs.clear();
    m_dialogsShown = 0;
    fileDialogFilters.clear();
    fileDialogStarts.clear();
    fileDialogPreselected.clear();
}

// The flags carry the button set and the default position in separate bit fields. YesNo with
// DefButton2 gives IdNo; with another position it gives IdYes. A button set not listed gives IdOk.
int ScriptedUi::defaultButton(unsigned flags)
{
    switch (flags & mb::ButtonMask) {
    case mb::YesNo: return (flags & mb::DefButtonMask) == mb::DefButton2 ? mb::IdNo : mb::IdYes;
    case mb::OkCancel: return (flags & mb::DefButtonMask) == mb::DefButton2 ? mb::IdCancel : mb::IdOk;
    case mb::LatestSaveCancel:
    case mb::LatestDeleteCancel:
    case mb::LatestRestoreCancel:
        switch (flags & mb::DefButtonMask) {
        case mb::DefButton2: return mb::IdProceed;
        case mb::DefButton3: return mb::IdCancel;
        default: return mb::IdLatest;
        }
    case mb::YesNoCancel:
        switch (flags & mb::DefButtonMask) {
        case mb::DefButton2: return mb::IdNo;
        case mb::DefButton3: return mb::IdCancel;
        default: return mb::IdYes;
        }
    default: return mb::IdOk;
    }
}

int ScriptedUi::messageBox(const QString &text, const QString &caption, unsigned flags)
{
    const Box box{text, caption, flags};
    // Recording and the hook come before the queue is looked at, so a hook can still queue the
    // answer to this very box.
    m_boxes << box;
    if (m_boxHook)
        m_boxHook(box);
    if (m_answers.empty())
        return defaultButton(flags);
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

QString ScriptedUi::openFileName(const QString &, const QString &filter, const QString &start)
{
    fileDialogFilters << filter;
    fileDialogStarts << start;
    if (m_files.empty())
        return QString();
    const QString path = m_files.front();
    // answerFile fills both queues in pairs, so they must be popped together or later types would
    // go with the wrong file.
    m_files.pop_front();
    m_fileTypes.pop_front();
    return path;
}

QString ScriptedUi::saveFileName(const QString &caption, const QString &filter, const QString &start)
{
    return openFileName(caption, filter, start);
}

QString ScriptedUi::saveFileNameOfType(const QString &caption, const QString &filters, const QString &start,
                                       QString *selectedFilter)
{
    // Read now, because openFileName at the end pops it.
    const QString fileType = m_fileTypes.empty() ? QString() : m_fileTypes.front();
    if (selectedFilter) {
        // With nothing preselected the first type counts: "A (*.a);;B (*.b)" gives "A (*.a)".
        const QString preselected =
            selectedFilter->isEmpty() ? filters.section(QStringLiteral(";;"), 0, 0) : *selectedFilter;
        fileDialogPreselected << preselected;
        *selectedFilter = fileType.isEmpty() ? preselected : fileType;
    }
    return openFileName(caption, filters, start);
}

ScriptedUi::DialogWindows *ScriptedUi::s_windows = nullptr;

int ScriptedUi::execDialog(QObject *dialog)
{
    ++m_dialogsShown;
    // Shown as a real window would be, so its show handling runs; no modal loop.
    const bool window = s_windows && s_windows->show(dialog);
    int result = 0; // rejected
    if (!m_dialogs.empty()) {
        // Taken off the queue before it runs, so an action that opens another dialog gets the next
        // entry and not itself.
        DialogAction action = std::move(m_dialogs.front());
        m_dialogs.pop_front();
        result = action(dialog);
    } else if (window) {
        // Nobody scripted this dialog: it is closed as if by its close button.
        result = s_windows->closeUnscripted(dialog);
    }
    if (window)
        s_windows->hide(dialog);
    return result;
}
