#include "register/DatePicker.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLocale>

DatePicker::DatePicker(QWidget *parent) : QToolButton(parent), m_date(QDate::currentDate())
{
    setArrowType(Qt::DownArrow);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &DatePicker::openCalendar);
}

void DatePicker::pick(const QDate &date)
{
    if (m_calendar)
        m_calendar->hide();
    if (!date.isValid())
        return;
    m_date = date;
    emit dateChanged(date);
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

void DatePicker::openCalendar()
{
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setGridVisible(true);
        m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        connect(m_calendar, &QCalendarWidget::clicked, this, &DatePicker::pick);
        connect(m_calendar, &QCalendarWidget::activated, this, &DatePicker::pick);
    }
    m_calendar->setSelectedDate(m_date);
    m_calendar->adjustSize();
    // Below the button, its right edge under the button's right edge, as the date edit's drop-down.
    const QPoint corner = mapToGlobal(QPoint(width(), height()));
    m_calendar->move(corner.x() - m_calendar->width(), corner.y());
    m_calendar->show();
    m_calendar->setFocus();
}
