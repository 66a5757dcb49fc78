#pragma once

#include <QDate>
#include <QString>

// The date forms of the licence editor.

// A date as the editor writes it: "yyyy-mm-dd".
QString LicenseDateText(const QDate &date);

// The last day of a licence that starts on the given day: five years later (sixty
// calendar months, the day clamped to the length of the target month), less one day.
// 2008-02-29 gives 2013-02-27; 2010-03-01 gives 2015-02-28.
QDate LicenseEndDate(const QDate &start);

// The days a licence date may fall on: 1900-01-01 to 2099-12-31.
QDate FirstLicenseDate();
QDate LastLicenseDate();
bool IsLicenseDate(const QDate &date);
// The latest start whose end date (LicenseEndDate) is still a licence date: 2095-01-01.
QDate LastLicenseStartDate();

// A date as the operator types it: a four-digit year, month and day, either as eight
// digits (20080229) or separated by "-", "/" or "." (2010/3/1), or as 2010年3月1日;
// blanks around it are ignored. Invalid for anything else, for a day the calendar does
// not have and for a date that is no licence date: a typed date is taken as typed or
// not at all.
QDate TypedLicenseDate(const QString &text);
