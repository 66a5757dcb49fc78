#include "core/QtUserInterface.h"

#include "core/MessageFlags.h"
#include "core/NameOnlyIconProvider.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace {
// The window a message belongs to: the one the operator works in; when the program is not
// the active one (the operator works in another program meanwhile), its dialog on top or
// its main window, so that the message still opens over this program's windows.
QWidget *owner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<QMainWindow *>(window))
            return window;
    return nullptr;
}

QMessageBox::Icon iconFor(unsigned flags)
{
    switch (flags & mb::IconMask) {
    case mb::IconError:
        return QMessageBox::Critical;
    case mb::IconQuestion:
        return QMessageBox::Question;
    case mb::IconWarning:
        return QMessageBox::Warning;
    case mb::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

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
    case mb::LatestSaveCancel:
        return {latest, proceed("仍然保存"), cancel};
    case mb::LatestDeleteCancel:
        return {latest, proceed("仍然删除"), cancel};
    case mb::LatestRestoreCancel:
        return {latest, proceed("仍然恢复"), cancel};
    case mb::OkCancel:
        return {ok, cancel};
    case mb::YesNo:
        return {yes, no};
    case mb::YesNoCancel:
        return {yes, no, cancel};
    default:
        return {ok};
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
                                           QFileDialog::AcceptMode mode)
{
    static NameOnlyIconProvider icons;
    auto dialog = std::make_unique<QFileDialog>(parent, caption, QString(), filter);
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

QString QtUserInterface::openFileName(const QString &caption, const QString &filter)
{
    return chosenFile(*NewFileDialog(owner(), caption, filter, QFileDialog::AcceptOpen));
}

QString QtUserInterface::saveFileName(const QString &caption, const QString &filter)
{
    return saveFileNameOfType(caption, filter, nullptr);
}

QString QtUserInterface::saveFileNameOfType(const QString &caption, const QString &filters, QString *selectedFilter)
{
    const auto dialog = NewFileDialog(owner(), caption, filters, QFileDialog::AcceptSave);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog->selectNameFilter(*selectedFilter);
    const QString file = chosenFile(*dialog);
    if (selectedFilter && !file.isEmpty())
        *selectedFilter = dialog->selectedNameFilter();
    return file;
}

int QtUserInterface::execDialog(QObject *dialog)
{
    if (auto *window = qobject_cast<QDialog *>(dialog))
        return window->exec();
    return QDialog::Rejected;
}
