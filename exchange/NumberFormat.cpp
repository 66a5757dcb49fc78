#include "exchange/NumberFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>

namespace {
using Kind = NumberFormat::Kind;

// The built-in ids that show a date, a time or both: the common ones and the East Asian
// ones (27-36, 50-58, such as yyyy"年"m"月"d"日" or h"时"mm"分" in Chinese Excel).
bool builtInDateKind(int id, Kind &kind)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) ||
        id == 57 || id == 58)
        kind = Kind::Date;
    else if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56)
        kind = Kind::Time;
    else
        return false;
    return true;
}

// The built-in codes that are plain digit patterns.
QString builtInCode(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    default: return {};
    }
}

// Whether the "m" at the index stands for minutes: right after an hour or right before
// seconds (other tokens between them aside), as a spreadsheet program reads it.
bool isMinutes(const QString &pattern, qsizetype at)
{
    const auto isToken = [](QChar c) { return c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'm'; };
    for (qsizetype i = at - 1; i >= 0; --i)
        if (isToken(pattern.at(i)) && pattern.at(i) != u'm') {
            if (pattern.at(i) == u'h')
                return true;
            break;
        }
    for (qsizetype i = at + 1; i < pattern.size(); ++i)
        if (isToken(pattern.at(i)) && pattern.at(i) != u'm')
            return pattern.at(i) == u's';
    return false;
}

// What a format code with date or time tokens shows (quoted text, escaped characters and
// bracketed parts such as colours and locales left aside).
Kind dateTokenKind(const QString &code)
{
    const QString pattern = code.toLower();
    bool date = false, time = false, quoted = false, bracket = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\\')
            ++i;
        else if (c == u'[')
            bracket = true;
        else if (c == u']')
            bracket = false;
        else if (!bracket && (c == u'y' || c == u'd'))
            date = true;
        else if (!bracket && (c == u'h' || c == u's'))
            time = true;
        else if (!bracket && c == u'm' && !isMinutes(pattern, i))
            date = true;
    }
    return date ? Kind::Date : time ? Kind::Time : Kind::Number;
}
} // namespace

NumberFormat NumberFormat::of(int id, const QString &code)
{
    NumberFormat format;
    if (code.isEmpty() && builtInDateKind(id, format.m_kind))
        return format;
    const QString pattern = code.isEmpty() ? builtInCode(id) : code;
    // A plain digit pattern: zeros and '#' with at most one decimal point.
    bool digits = !pattern.isEmpty();
    bool point = false;
    int integerZeros = 0, fixed = 0, optional = 0;
    for (const QChar c : pattern) {
        if (c == u'.' && !point)
            point = true;
        else if (c == u'0')
            ++(point ? fixed : integerZeros);
        else if (c == u'#')
            optional += point ? 1 : 0;
        else
            digits = false;
    }
    if (digits) {
        format.m_kind = Kind::Digits;
        format.m_integerDigits = integerZeros;
        format.m_fixedDecimals = fixed;
        format.m_optionalDecimals = optional;
        return format;
    }
    format.m_kind = dateTokenKind(pattern);
    return format;
}

QString NumberFormat::text(double value, bool mode1904) const
{
    switch (m_kind) {
    case Kind::Number: return NumberText(value);
    case Kind::Date:
    case Kind::Time: return SerialDateText(value, m_kind, mode1904);
    case Kind::Digits: break;
    }
    if (!std::isfinite(value) || std::fabs(value) >= 1e21)
        return NumberText(value);
    QString shown = QString::number(std::fabs(value), 'f', m_fixedDecimals + m_optionalDecimals);
    qsizetype point = shown.indexOf(u'.');
    if (point < 0)
        point = shown.size();
    // Optional decimals show only when they are not zero; no decimal left, no point.
    qsizetype end = shown.size();
    while (end > point + 1 + m_fixedDecimals && shown.at(end - 1) == u'0')
        --end;
    if (end == point + 1)
        --end;
    shown.truncate(end);
    // The integer part: at least the pattern's zeros; a zero integer without them is not shown.
    QString integer = shown.left(point);
    if (integer == QStringLiteral("0") && m_integerDigits == 0)
        integer.clear();
    if (integer.size() < m_integerDigits)
        integer.prepend(QString(m_integerDigits - integer.size(), u'0'));
    const QString result = integer + shown.mid(point);
    const bool negative =
        value < 0 && std::any_of(result.cbegin(), result.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    return negative ? QStringLiteral("-") + result : result;
}

QString NumberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::trunc(value) && std::fabs(value) < 1e21)
        return value == 0 ? QStringLiteral("0") : QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString SerialDateText(double serial, NumberFormat::Kind kind, bool mode1904)
{
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6) // beyond the year 9999
        return NumberText(serial);
    const QDate base = mode1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // Serial 60 is the 29 February 1900 that the 1900 system counts but never was.
    if (!mode1904 && serial < 61)
        serial += 1;
    // Whole seconds counted in days and seconds of the day, without any time zone.
    const qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    qint64 ofDay = seconds % 86400;
    if (ofDay < 0) {
        ofDay += 86400;
        --days;
    }
    const QDate date = base.addDays(days);
    const QTime time = QTime(0, 0).addSecs(int(ofDay));
    switch (kind) {
    case Kind::Date: return date.toString(QStringLiteral("yyyy-MM-dd"));
    case Kind::Time: return time.toString(QStringLiteral("hh:mm:ss"));
    default: break;
    }
    return NumberText(serial);
}
