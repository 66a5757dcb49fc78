#include "core/QtUserInterface.h"

#include "core/MessageFlags.h"
#include "core/NameOnlyIconProvider.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace {
// A window of the program a message may belong to: shown, a plain window or a dialog
// (not a menu, tooltip or splash).
bool isOwnerCandidate(const QWidget *window)
{
    return window->isWindow() && window->isVisible() &&
           (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog);
}

// The shown window that belongs to the given one (opened by it, so stacked above it), a
// modal one first; nullptr when there is none.
QWidget *windowAbove(const QWidget *window)
{
    QWidget *found = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate != window && isOwnerCandidate(candidate) && candidate->parentWidget() &&
            candidate->parentWidget()->window() == window && (!found || (candidate->isModal() && !found->isModal())))
            found = candidate;
    return found;
}

// The window a message belongs to: the program's window on top, so that the message opens
// above every window of the program on any window manager. From the dialog on top (or the
// window the operator works in, or the main window when the program is not the active
// one), up the windows each one opened: the progress window of a run above the window that
// started it.
QWidget *owner()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window)
        window = QApplication::activeWindow();
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (!window && candidate->isVisible() && qobject_cast<QMainWindow *>(candidate))
            window = candidate;
    if (!window)
        return nullptr;
    // Each step goes to a window the last one opened: down the tree of parents, so it ends.
    while (QWidget *above = windowAbove(window))
        window = above;
    return window;
}

QMessageBox::Icon iconFor(unsigned flags)
{
    switch (flags & mb::IconMask) {
    case mb::IconError: return QMessageBox::Critical;
    case mb::IconQuestion: return QMessageBox::Question;
    case mb::IconWarning: return QMessageBox::Warning;
    case mb::IconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Text and role go to Qt, the result to the caller. The place in the list also tells the default
// button.
struct ButtonChoice {
    QString text;
    int result;
    QMessageBox::ButtonRole role;
};

QList<ButtonChoice> buttonsFor(unsigned flags)
{
    const ButtonChoice ok{QStringLiteral("确定"), mb::IdOk, QMessageBox::AcceptRole};
    const ButtonChoice cancel{QStringLiteral("取消"), mb::IdCancel, QMessageBox::RejectRole};
    const ButtonChoice yes{QStringLiteral("是(&Y)"), mb::IdYes, QMessageBox::YesRole};
    const ButtonChoice no{QStringLiteral("否(&N)"), mb::IdNo, QMessageBox::NoRole};
    const ButtonChoice latest{QStringLiteral("查看最新内容"), mb::IdLatest, QMessageBox::ActionRole};
    const auto proceed = [](const char *text) {
        return ButtonChoice{QString::fromUtf8(text), mb::IdProceed, QMessageBox::AcceptRole};
    };
    switch (flags & mb::ButtonMask) {
    case mb::LatestSaveCancel: return {latest, proceed("仍然保存"), cancel};
    case mb::LatestDeleteCancel: return {latest, proceed("仍然删除"), cancel};
    case mb::LatestRestoreCancel: return {latest, proceed("仍然恢复"), cancel};
    case mb::OkCancel: return {ok, cancel};
    case mb::YesNo: return {yes, no};
    case mb::YesNoCancel: return {yes, no, cancel};
    default: return {ok};
    }
}
} // namespace

int QtUserInterface::messageBox(const QString &text, const QString &caption, unsigned flags)
{
    QMessageBox box(iconFor(flags), caption, text, QMessageBox::NoButton, owner());
    const QList<ButtonChoice> choices = buttonsFor(flags);
    QList<QPushButton *> buttons;
    for (const ButtonChoice &choice : choices)
        buttons << box.addButton(choice.text, choice.role);
    const int defaultIndex = std::min(int((flags & mb::DefButtonMask) >> 8), int(buttons.size()) - 1);
    box.setDefaultButton(buttons.at(defaultIndex));
    if (choices.size() == 1)
        box.setEscapeButton(buttons.first());
    // Escape and the close box answer the cancel button where there is one.
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).result == mb::IdCancel)
            box.setEscapeButton(buttons.at(i));
    box.exec();
    for (int i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons.at(i))
            return choices.at(i).result;
    return choices.size() == 1 ? choices.first().result : mb::IdCancel;
}

std::unique_ptr<QFileDialog> NewFileDialog(QWidget *parent, const QString &caption, const QString &filter,
                                           QFileDialog::AcceptMode mode, const QString &start)
{
    static NameOnlyIconProvider icons;
    auto dialog = std::make_unique<QFileDialog>(parent, caption, start, filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(&icons);
    dialog->setAcceptMode(mode);
    if (mode == QFileDialog::AcceptSave) {
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

namespace {
QString chosenFile(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}
} // namespace

QString QtUserInterface::openFileName(const QString &caption, const QString &filter, const QString &start)
{
    return chosenFile(*NewFileDialog(owner(), caption, filter, QFileDialog::AcceptOpen, start));
}

QString QtUserInterface::saveFileName(const QString &caption, const QString &filter, const QString &start)
{
    return saveFileNameOfType(caption, filter, start, nullptr);
}

QString QtUserInterface::saveFileNameOfType(const QString &caption, const QString &filters, const QString &start,
                                            QString *selectedFilter)
{
    const auto dialog = NewFileDialog(owner(), caption, filters, QFileDialog::AcceptSave, start);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog->selectNameFilter(*selectedFilter);
    const QString file = chosenFile(*dialog);
    if (selectedFilter && !file.isEmpty())
        *selectedFilter = dialog->selectedNameFilter();
    return file;
}

namespace {
// Lends a dialog to another owner while it is shown and gives it back to its own parent
// afterwards, so that whoever made the dialog still decides its lifetime.
class LentOwner {
public:
    LentOwner(QDialog &dialog, QWidget *owner) : m_dialog(dialog), m_parent(dialog.parentWidget())
    {
        m_lent = owner && owner != m_parent && owner != &dialog && !dialog.isAncestorOf(owner);
        if (m_lent)
            m_dialog.setParent(owner, m_dialog.windowFlags());
    }
    ~LentOwner()
    {
        if (m_lent)
            m_dialog.setParent(m_parent, m_dialog.windowFlags());
    }
    LentOwner(const LentOwner &) = delete;
    LentOwner &operator=(const LentOwner &) = delete;

private:
    QDialog &m_dialog;
    QPointer<QWidget> m_parent;
    bool m_lent = false;
};
} // namespace

int QtUserInterface::execDialog(QObject *dialog)
{
    auto *window = qobject_cast<QDialog *>(dialog);
    if (!window)
        return QDialog::Rejected;
    // Owned by the program's window on top while it is shown, as a message box is: a
    // dialog opened during a run (the duplicate decision) opens above the progress window.
    const LentOwner lent(*window, owner());
    return window->exec();
}
