/*
 * Writes, computes and reads licence dates, with the two bounds below deciding both which dates
 * are accepted and how late a licence may start.
 */
#include "register/LicenseDates.h"

#include <QRegularExpression>

QString LicenseDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate LicenseEndDate(const QDate &start)
{
    // QDate::addMonths clamps the day to the target month's last day.
    return start.addMonths(60).addDays(-1);
}

QDate FirstLicenseDate()
{
    return QDate(1900, 1, 1);
}

QDate LastLicenseDate()
{
    return QDate(2099, 12, 31);
}

bool IsLicenseDate(const QDate &date)
{
    return date.isValid() && date >= FirstLicenseDate() && date <= LastLicenseDate();
}

QDate LastLicenseStartDate()
{
    // Undoes LicenseEndDate step by step: 2099-12-31 plus a day is 2100-01-01, and sixty months
    // back gives 2095-01-01.
    return LastLicenseDate().addDays(1).addMonths(-60);
}

QDate TypedLicenseDate(const QString &text)
{
    // The back reference \5 demands the same separator twice, so 2010-3/1 does not match.
    static const QRegularExpression forms(QStringLiteral("^(?:([0-9]{4})([0-9]{2})([0-9]{2})"
                                                         "|([0-9]{4})([-/.])([0-9]{1,2})\\5([0-9]{1,2})"
                                                         "|([0-9]{4})年([0-9]{1,2})月([0-9]{1,2})日?)$"));
    const QRegularExpressionMatch match = forms.match(text.trimmed());
    if (!match.hasMatch())
        return QDate();
    // The groups of the form that matched: year, month and day.
    const int first = match.capturedLength(1) > 0 ? 1 : match.capturedLength(4) > 0 ? 4 : 8;
    // Group 5 holds the separator and is stepped over: 2010/3/1 is read from groups 4, 6 and 7.
    const int step = first == 4 ? 2 : 1;
    const QDate date(match.captured(first).toInt(), match.captured(first + step).toInt(),
                     match.captured(first + step + 1).toInt());
    return IsLicenseDate(date) ? date : QDate();
}
