// The GUI part of the scripted user seam: dialogs are QDialog windows, shown without a modal
// loop, and a scripted action may press their buttons.
#include "ScriptedUi.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>

namespace {

class QDialogWindows : public ScriptedUi::DialogWindows {
public:
    QDialogWindows() { ScriptedUi::setDialogWindows(this); }
    ~QDialogWindows() override { ScriptedUi::setDialogWindows(nullptr); }

    bool show(QObject *dialog) override
    {
        auto *window = qobject_cast<QDialog *>(dialog);
        if (!window)
            return false;
        window->setResult(QDialog::Rejected);
        window->show();
        QCoreApplication::processEvents();
        return true;
    }
    int closeUnscripted(QObject *dialog) override
    {
        auto *window = static_cast<QDialog *>(dialog);
        window->reject();
        return window->result();
    }
    void hide(QObject *dialog) override
    {
        auto *window = static_cast<QDialog *>(dialog);
        if (window->isVisible())
            window->hide();
    }
};

// Installed for every test program that links the GUI part.
const QDialogWindows installed;

} // namespace

ScriptedUi::DialogAction ScriptedUi::pressButton(const QString &objectName)
{
    return [objectName](QObject *dialog) {
        auto *button = dialog->findChild<QAbstractButton *>(objectName);
        if (!button)
            qFatal("ScriptedUi: the dialog has no button %s", qPrintable(objectName));
        button->click();
        QCoreApplication::processEvents();
        auto *window = qobject_cast<QDialog *>(dialog);
        return window ? window->result() : 0;
    };
}
