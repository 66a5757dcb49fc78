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
