/*
 * A button that drops down a calendar with a field for typed dates and signals the date chosen.
 * The popup is built at the first opening and then kept; each opening resets it to the current
 * date and clears the typed field. Clicks, the keyboard and typed text all end in the same step,
 * which checks the range, stores the date and emits the signal. Until the popup exists its widget
 * pointers are null, so code that can run earlier tests them and the range is held in members.
 */
#include "register/DatePicker.h"

#include "core/Messages.h"
#include "register/LicenseDates.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

DatePicker::DatePicker(QWidget *parent)
    : QToolButton(parent), m_date(QDate::currentDate()), m_first(FirstLicenseDate()), m_last(LastLicenseDate())
{
    setArrowType(Qt::DownArrow);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &DatePicker::openCalendar);
}

void DatePicker::setDateRange(const QDate &first, const QDate &last)
{
    m_first = first;
    m_last = last;
    // Before the first opening there is no calendar yet; createCalendar() applies the stored range
    // then. The current date is left alone even if it now lies outside the range.
    if (m_calendar)
        m_calendar->setDateRange(first, last);
}

void DatePicker::pick(const QDate &date)
{
    // The popup closes before the date is judged, so a refused date closes it too, without a
    // signal. Both ends of the range are allowed.
    if (m_popup)
        m_popup->hide();
    if (!date.isValid() || date < m_first || date > m_last)
        return;
    // Stored before the signal goes out, so a calendar opened in response already starts from the
    // new date. Picking the same date again signals again.
    m_date = date;
    emit dateChanged(date);
}

bool DatePicker::pickTyped(const QString &text)
{
    const QDate date = TypedLicenseDate(text);
    // Checked here as well as in pick() because pick() would close the popup. A refused text
    // leaves it open with the field marked red, ready for correction.
    if (!date.isValid() || date < m_first || date > m_last) {
        // The field does not exist before the first opening, and a typed text can still be checked
        // then.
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
        // The key stops here; passing it on would let the button handle it a second time.
        return;
    }
    QToolButton::keyPressEvent(event);
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    // A digit typed on the calendar's days starts a typed date in the field below it.
    if (event->type() == QEvent::KeyPress && m_typed && watched != m_typed) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // Arrow keys and Enter carry no digit, so they go on to the calendar and still move and
        // choose days.
        if (text.size() == 1 && text.at(0).isDigit()) {
            m_typed->setFocus();
            // The first digit is inserted by hand because its key event went to the calendar;
            // after the focus change the following keys reach the field directly. Returning true
            // keeps the calendar from handling the digit too.
            m_typed->insert(text);
            return true;
        }
    }
    return QToolButton::eventFilter(watched, event);
}

void DatePicker::createCalendar()
{
    // Owned by the button and deleted with it. As a Qt::Popup window it also closes on a click
    // outside, without picking a date.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("pnlCalendar"));
    m_popup->setFrameShape(QFrame::Box);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);

    // The month as a Chinese calendar heads it, "2027年1月", between the buttons that turn
    // the year and the month; the weeks start on Monday.
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(2, 2, 2, 0);
    heading->setSpacing(2);
    const auto turn = [&](const QString &name, const QString &text, const QString &tip, int months) {
        auto *button = new QToolButton(m_popup);
        button->setObjectName(name);
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        // Turning pages must not take the keyboard from the calendar, or typed digits would no
        // longer pass through the filter.
        button->setFocusPolicy(Qt::NoFocus);
        // Captures the step by value, since the click comes long after this function has returned.
        // The calendar is created further down and is read through the member at click time.
        connect(button, &QToolButton::clicked, this, [this, months] {
            // Counting from the first of the month lets addMonths() carry the year without
            // clipping the day: January 2027 with -1 gives December 2026, and with 12 gives
            // January 2028.
            const QDate shown = QDate(m_calendar->yearShown(), m_calendar->monthShown(), 1).addMonths(months);
            m_calendar->setCurrentPage(shown.year(), shown.month());
        });
        return button;
    };
    heading->addWidget(turn(QStringLiteral("btnPreviousYear"), QStringLiteral("«"), Messages::PreviousYearTip(), -12));
    heading->addWidget(turn(QStringLiteral("btnPreviousMonth"), QStringLiteral("‹"), Messages::PreviousMonthTip(), -1));
    m_month = new QLabel(m_popup);
    m_month->setObjectName(QStringLiteral("lblCalendarMonth"));
    m_month->setAlignment(Qt::AlignCenter);
    QFont bold = m_month->font();
    bold.setBold(true);
    m_month->setFont(bold);
    heading->addWidget(m_month, 1);
    heading->addWidget(turn(QStringLiteral("btnNextMonth"), QStringLiteral("›"), Messages::NextMonthTip(), 1));
    heading->addWidget(turn(QStringLiteral("btnNextYear"), QStringLiteral("»"), Messages::NextYearTip(), 12));
    layout->addLayout(heading);

    m_calendar = new QCalendarWidget(m_popup);
    m_calendar->setGridVisible(true);
    m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setNavigationBarVisible(false);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Replaces the hidden navigation bar: the heading follows the page whichever way it was
    // turned. The label must exist by now, as this can fire during the setup below.
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this,
            [this](int year, int month) { m_month->setText(CalendarHeading(year, month)); });
    m_calendar->setDateRange(m_first, m_last);
    // The calendar's own typing takes parts of a date and keeps the rest (2010/3/1 became
    // 2010-12-20): typed dates go to the field below instead.
    m_calendar->setDateEditEnabled(false);
    // Mouse clicks arrive as clicked and the Enter key as activated, so both are needed.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePicker::pick);
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePicker::pick);
    // Keys go to the calendar's inner view, which has the focus, so a filter on the calendar alone
    // would miss them.
    for (QWidget *part : m_calendar->findChildren<QWidget *>())
        part->installEventFilter(this);
    m_calendar->installEventFilter(this);
    layout->addWidget(m_calendar);

    m_typed = new QLineEdit(m_popup);
    m_typed->setObjectName(QStringLiteral("edtTypedDate"));
    m_typed->setPlaceholderText(Messages::TypedDateHint());
    m_typed->setMaxLength(16);
    connect(m_typed, &QLineEdit::returnPressed, this, [this] { pickTyped(m_typed->text()); });
    // Removes the red mark as soon as the operator corrects the text.
    connect(m_typed, &QLineEdit::textEdited, this, [this] { m_typed->setStyleSheet(QString()); });
    layout->addWidget(m_typed);
}

QString CalendarHeading(int year, int month)
{
    return QStringLiteral("%1年%2月").arg(year).arg(month);
}

void DatePicker::openCalendar()
{
    if (!m_popup)
        createCalendar();
    m_calendar->setSelectedDate(m_date);
    m_calendar->setCurrentPage(m_date.year(), m_date.month());
    // Set directly because currentPageChanged is not emitted when the calendar already shows this
    // month.
    m_month->setText(CalendarHeading(m_calendar->yearShown(), m_calendar->monthShown()));
    m_typed->clear();
    m_typed->setStyleSheet(QString());
    // The size must be settled before the width is used below: with the button's right edge at x =
    // 500 and a popup 240 wide, the popup starts at x = 260.
    m_popup->adjustSize();
    // Below the button, its right edge under the button's right edge, as the date edit's drop-down.
    const QPoint corner = mapToGlobal(QPoint(width(), height()));
    m_popup->move(corner.x() - m_popup->width(), corner.y());
    m_popup->show();
    // Focus goes to the days, not the typed field, so arrow keys work at once and a digit is
    // redirected by eventFilter().
    m_calendar->setFocus();
}
