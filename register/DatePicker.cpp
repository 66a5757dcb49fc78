/*
 * A tool button that drops down a calendar with a typing field and reports the day the operator
 * chooses. The popup is built at the first opening and kept for later ones, so code that touches
 * its widgets has to allow for them being null. A click, Enter on the calendar and a typed date
 * all end in pick, the one place that emits dateChanged.
 */
#include "register/DatePicker.h"

#include "register/LicenseDates.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

DatePicker::DatePicker(QWidget *parent)
    : QToolButton(parent), m_date(QDate::currentDate()), m_first(FirstLicenseDate()), m_last(LastLicenseDate())
{
    setArrowType(Qt::DownArrow);
    // Lets the button take focus by Tab as well as by click, which the keys handled in
    // keyPressEvent depend on.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &DatePicker::openCalendar);
}

void DatePicker::setDateRange(const QDate &first, const QDate &last)
{
    m_first = first;
    m_last = last;
    // Before the first opening there is no calendar to tell; createCalendar then takes the range
    // from the members. The held date is left alone even if it lies outside the new range.
    if (m_calendar)
        m_calendar->setDateRange(first, last);
}

void DatePicker::pick(const QDate &date)
{
    // The popup closes even when the day is then turned down as invalid or out of range.
    if (m_popup)
        m_popup->hide();
    if (!date.isValid() || date < m_first || date > m_last)
        return;
    // Stored before the signal, because a receiver may read date() in its slot, as the licence
    // editor does.
    m_date = date;
    emit dateChanged(date);
}

bool DatePicker::pickTyped(const QString &text)
{
    const QDate date = TypedLicenseDate(text);
    // The range is tested here as well as in pick, because pick hides the popup first and a
    // refused text has to leave it open, with the field outlined in red. The first and last dates
    // themselves are accepted.
    if (!date.isValid() || date < m_first || date > m_last) {
        if (m_typed)
            m_typed->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid red; }"));
        return false;
    }
    pick(date);
    return true;
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    // Alt+Down and F4 drop the calendar down, as a date picker does.
    if ((event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || event->key() == Qt::Key_F4) {
        openCalendar();
        return;
    }
    QToolButton::keyPressEvent(event);
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    // A digit typed on the calendar's days starts a typed date in the field below it.
    if (event->type() == QEvent::KeyPress && m_typed && watched != m_typed) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (text.size() == 1 && text.at(0).isDigit()) {
            // The key was sent to the calendar, so the digit is put into the field by hand.
            // Returning true keeps the calendar from handling the same key again.
            m_typed->setFocus();
            m_typed->insert(text);
            return true;
        }
    }
    return QToolButton::eventFilter(watched, event);
}

void DatePicker::createCalendar()
{
    // A Popup window closes by itself on a click outside it. The button is its parent and so
    // deletes it.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("pnlCalendar"));
    m_popup->setFrameShape(QFrame::Box);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);

    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setGridVisible(true);
    m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(m_first, m_last);
    // The calendar's own typing takes parts of a date and keeps the rest (2010/3/1 became
    // 2010-12-20): typed dates go to the field below instead.
    m_calendar->setDateEditEnabled(false);
    // clicked reports the mouse, activated the Enter key or a double-click.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePicker::pick);
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePicker::pick);
    // Key presses go to whichever inner widget has the focus, so the filter is put on each of
    // them, once the calendar has created them.
    for (QWidget *part : m_calendar->findChildren<QWidget *>())
        part->installEventFilter(this);
    m_calendar->installEventFilter(this);
    layout->addWidget(m_calendar);

    m_typed = new QLineEdit(m_popup);
    m_typed->setObjectName(QStringLiteral("edtTypedDate"));
    m_typed->setPlaceholderText(QStringLiteral("输入日期，如 2008-02-29"));
    m_typed->setMaxLength(16);
    connect(m_typed, &QLineEdit::returnPressed, this, [this] { pickTyped(m_typed->text()); });
    connect(m_typed, &QLineEdit::textEdited, this, [this] { m_typed->setStyleSheet(QString()); });
    layout->addWidget(m_typed);
}

void DatePicker::openCalendar()
{
    if (!m_popup)
        createCalendar();
    m_calendar->setSelectedDate(m_date);
    m_typed->clear();
    m_typed->setStyleSheet(QString());
    // The size has to be settled before the move, which uses the width: with the button's right
    // edge at x 500 and a popup 250 wide, the popup starts at 250.
    m_popup->adjustSize();
    // Below the button, its right edge under the button's right edge, as the date edit's drop-down.
    const QPoint corner = mapToGlobal(QPoint(width(), height()));
    m_popup->move(corner.x() - m_popup->width(), corner.y());
    m_popup->show();
    // With the focus here the arrow keys move through the days and a digit passes through
    // eventFilter into the field.
    m_calendar->setFocus();
}
