#pragma once

#include <QDate>
#include <QToolButton>

class QCalendarWidget;

// A small drop-down calendar button whose only job is to fill the date edit beside it.
// It holds a date; dateChanged is emitted only when the operator picks one, never when
// the program sets it.
class DatePicker : public QToolButton {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate &date) { m_date = date; }
    // The operator's choice of a date, as made in the calendar.
    void pick(const QDate &date);

signals:
    void dateChanged(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openCalendar();

    QDate m_date;
    QCalendarWidget *m_calendar = nullptr;
};
