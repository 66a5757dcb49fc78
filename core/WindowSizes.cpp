/*
 * An event filter that restores a dialog's size on Show and saves it on Hide, both under a key
 * made from the dialog's name. Dialogs sharing a name therefore share one size.
 */
#include "core/WindowSizes.h"

#include "core/UserSettings.h"

#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>

namespace {
QString keyOf(const QWidget *window)
{
    return QStringLiteral("Dialogs/%1/size").arg(WindowSizes::NameOf(window));
}
} // namespace

QString WindowSizes::NameOf(const QWidget *window)
{
    return window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                          : window->objectName();
}

bool WindowSizes::Kept(const QWidget *window)
{
    // Equal minimum and maximum sizes mean the window cannot be resized.
    return window && window->isWindow() && qobject_cast<const QDialog *>(window) &&
           !qobject_cast<const QMessageBox *>(window) && window->minimumSize() != window->maximumSize();
}

bool WindowSizes::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Spontaneous events come from the window system, such as minimising and restoring; only the
    // program's own show and hide matter here.
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType() || event->spontaneous())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!Kept(window))
        return false;
    if (type == QEvent::Show) {
        // With nothing stored yet the size is invalid, and the dialog keeps the one it was built
        // with.
        const QSize size = OpenUserSettings()->value(keyOf(window)).toSize();
        if (!size.isValid())
            return false;
        // Never larger than the screen it opens on.
        QSize fitting = size.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
        if (const QScreen *screen = window->screen())
            fitting = fitting.boundedTo(screen->availableGeometry().size());
        window->resize(fitting);
    } else if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        OpenUserSettings()->setValue(keyOf(window), window->size());
    }
    // The event is only observed; returning true would keep it from the dialog.
    return false;
}
