#pragma once

#include <QDate>
#include <QToolButton>

class QCalendarWidget;
class QFrame;
class QLabel;
class QLineEdit;

// The calendar's heading of a month, as Chinese calendars write it: "2027年1月".
QString CalendarHeading(int year, int month);

// A small drop-down calendar button whose only job is to fill the date edit beside it.
// It holds a date; dateChanged is emitted only when the operator picks one, never when
// the program sets it. Only days from its first to its last date can be picked (licence
// dates unless set otherwise). Below the calendar the operator may type a date
// (TypedLicenseDate): Enter takes it when it is a whole date in the range, else nothing.
class DatePicker : public QToolButton {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate &date) { m_date = date; }
    void setDateRange(const QDate &first, const QDate &last);
    // The operator's choice of a date, as made in the calendar; a day outside the range
    // is no choice.
    void pick(const QDate &date);
    // The operator's typed date, as Enter in the typing field takes it: false (nothing
    // picked, the calendar stays open) unless the text is a date in the range.
    bool pickTyped(const QString &text);

signals:
    void dateChanged(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openCalendar();
    void createCalendar();

    QDate m_date;
    QDate m_first;
    QDate m_last;
    QFrame *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QLabel *m_month = nullptr; // the month shown, as its heading
    QLineEdit *m_typed = nullptr;
};
