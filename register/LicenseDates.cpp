#include "register/LicenseDates.h"

QString LicenseDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate LicenseEndDate(const QDate &start)
{
    // QDate::addMonths clamps the day to the target month's last day.
    return start.addMonths(60).addDays(-1);
}
