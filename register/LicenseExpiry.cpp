/*
 * Turns end date texts into day numbers, so that states and filters need only subtraction and
 * comparison. EndDateDay yields a Julian day or one of two sentinels, LicenseExpiryState places
 * that day relative to today, and ExpiryPasses matches the resulting state against the filter.
 * CurrentDay keeps today's date between calls.
 */
#include "register/LicenseExpiry.h"

#include "core/Messages.h"

#include <QDateTime>

namespace {
// A number of one to maxDigits decimal digits at the position; moves the position past it.
bool readNumber(QStringView text, qsizetype &at, int maxDigits, int *number)
{
    int value = 0;
    int digits = 0;
    // Stops at maxDigits without failing; surplus digits stay at the position for the caller to
    // reject.
    while (at < text.size() && digits < maxDigits && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
        value = value * 10 + (text[at].unicode() - '0');
        ++at;
        ++digits;
    }
    *number = value;
    return digits > 0;
}

qint64 dayOf(int year, int month, int day)
{
    const QDate date(year, month, day);
    return date.isValid() ? date.toJulianDay() : UnreadableEndDate;
}
} // namespace

qint64 EndDateDay(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return NoEndDate;
    // Eight characters need not be eight digits: 2010-3-1 is as long, stops readNumber at 4 and
    // goes on to the separated forms below. 20080229 splits into 2008, 2 and 29.
    if (text.size() == 8) {
        qsizetype at = 0;
        int all = 0;
        if (readNumber(text, at, 8, &all) && at == 8)
            return dayOf(all / 10000, all / 100 % 100, all % 100);
    }
    qsizetype at = 0;
    int year = 0, month = 0, day = 0;
    if (!readNumber(text, at, 4, &year) || at != 4 || at >= text.size())
        return UnreadableEndDate;
    const QChar separator = text[at];
    const bool chinese = separator == QChar(0x5E74); // 年
    if (!chinese && separator != QLatin1Char('-') && separator != QLatin1Char('.') && separator != QLatin1Char('/'))
        return UnreadableEndDate;
    ++at;
    if (!readNumber(text, at, 2, &month) || at >= text.size())
        return UnreadableEndDate;
    if (text[at] != (chinese ? QChar(0x6708) : separator)) // 月
        return UnreadableEndDate;
    ++at;
    if (!readNumber(text, at, 2, &day))
        return UnreadableEndDate;
    if (chinese && at < text.size() && text[at] == QChar(0x65E5)) // 日
        ++at;
    // Text left over, such as a time after the date, makes the whole unreadable.
    return at == text.size() ? dayOf(year, month, day) : UnreadableEndDate;
}

ExpiryState LicenseExpiryState(qint64 endDay, QDate today)
{
    // Both sentinels must be sorted out before the subtraction, which would overflow on values at
    // the bottom of qint64.
    if (endDay == NoEndDate)
        return ExpiryState::NoDate;
    if (endDay == UnreadableEndDate)
        return ExpiryState::Unreadable;
    const qint64 left = endDay - today.toJulianDay();
    // On the end date itself left is 0, so the licence still counts as Within30Days.
    if (left < 0)
        return ExpiryState::Expired;
    if (left <= 30)
        return ExpiryState::Within30Days;
    if (left <= 90)
        return ExpiryState::Within90Days;
    return ExpiryState::Later;
}

bool ExpiryPasses(ExpiryFilter filter, qint64 endDay, bool cancelled, QDate today)
{
    if (filter == ExpiryFilter::All)
        return true;
    if (cancelled)
        return false;
    const ExpiryState state = LicenseExpiryState(endDay, today);
    switch (filter) {
    case ExpiryFilter::All: return true;
    case ExpiryFilter::Within30Days: return state == ExpiryState::Within30Days;
    // The states do not overlap, so the wider filter has to accept the nearer one too.
    case ExpiryFilter::Within90Days: return state == ExpiryState::Within30Days || state == ExpiryState::Within90Days;
    case ExpiryFilter::Expired: return state == ExpiryState::Expired;
    }
    return false;
}

QDate CurrentDay::date()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!m_day.isValid() || now >= m_endsAt) {
        m_day = QDate::currentDate();
        // Taking the start of the next local day, not 24 hours, stays right when daylight saving
        // shortens or lengthens a day.
        m_endsAt = m_day.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    return m_day;
}

bool IsCancelled(QStringView isLogout)
{
    return isLogout.trimmed() == QLatin1String("1");
}

QString UnreadableEndDateTip(const QString &text)
{
    return Messages::EndDateUnrecognised(text);
}
