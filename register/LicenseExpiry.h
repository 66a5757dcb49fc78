#pragma once

#include "core/LicenseRow.h"

#include <QDate>
#include <QStringView>
#include <limits>

// The expiry filter of the search panel, in the order of its items.
enum class ExpiryFilter { All, Within30Days, Within90Days, Expired };

// The day LICENSE_END_DATE names as a Julian day number; NoEndDate for an empty text,
// UnreadableEndDate for a text that is not a date. Read are "yyyy-mm-dd" and the forms
// imports bring along: month and day of one or two digits joined by '-', '.' or '/',
// "yyyymmdd", and "yyyy年m月d日".
constexpr qint64 NoEndDate = std::numeric_limits<qint64>::min();
constexpr qint64 UnreadableEndDate = NoEndDate + 1;
qint64 EndDateDay(QStringView text);

// Where a licence stands on the given day. A licence is valid through its end date: it is
// expired from the day after. Expiring means valid today and for at most 90 days more.
enum class ExpiryState { NoDate, Unreadable, Expired, Within30Days, Within90Days, Later };
ExpiryState LicenseExpiryState(qint64 endDay, QDate today);

// Whether a licence with that end day and cancellation passes the filter on that day.
// A cancelled licence passes only "全部"; an empty or unreadable end date passes no other.
bool ExpiryPasses(ExpiryFilter filter, qint64 endDay, bool cancelled, QDate today);

// Whether the row is cancelled (IS_LOGOUT 1).
bool IsCancelled(QStringView isLogout);

// Today's date, read from the clock only once the day it holds is over: QDate::currentDate()
// consults the time zone on every call, too slow for each cell the grid draws.
class CurrentDay {
public:
    QDate date();

private:
    QDate m_day;
    qint64 m_endsAt = 0; // the next midnight, in ms since the epoch
};

// The tooltip of an end date that cannot be read as a date.
QString UnreadableEndDateTip(const QString &text);
