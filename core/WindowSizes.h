#pragma once

#include <QObject>

class QWidget;

// Keeps the size of every dialog the operator can resize, per user (UserSettings): a
// dialog opens as large as the operator last left a dialog of its name. Installed on the
// application, it watches every dialog; fixed-size ones and message boxes are left alone.
class WindowSizes : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The remembered size is put on as the dialog is shown, before it is placed, and
    // taken when it is hidden.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether a window's size is kept, and under which name (its object name; the class's
    // when it has none).
    static bool Kept(const QWidget *window);
    static QString NameOf(const QWidget *window);
};
