/*
 * Cleans text values and brings licence numbers to a form in which they can be compared. The
 * functions share no state and leave their argument unchanged, returning the result. LicenceKey
 * builds on ToHalfWidth, and RemoveControlCharacters lets keptUnits decide, character by
 * character, what stays.
 */
#include "core/LicenseText.h"

namespace LicenseText {

QString TrimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    // The bound on begin stops the scan when the text is all blanks, so the result is then empty.
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString RemoveSpaces(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString NullToEmpty(const QString &value)
{
    if (value.size() == 4 && value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
        // Only ASCII letters count: a dotless or other non-ASCII look-alike is a real value.
        for (const QChar c : value)
            if (c.unicode() > 0x7F)
                return value;
        return QString();
    }
    return value;
}

// Full-width digits, parentheses and the letters A to D are mapped; both space widths are dropped,
// inside the text too. "１２ （Ａ）" gives "12(A)".
QString ToHalfWidth(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            result += QChar(u'0' + (u - 0xFF10));
        else if (u == 0xFF08)
            result += QLatin1Char('(');
        else if (u == 0xFF09)
            result += QLatin1Char(')');
        else if (u >= 0xFF21 && u <= 0xFF24)
            result += QChar(u'A' + (u - 0xFF21));
        else if (u == 0x0020 || u == 0x3000)
            continue;
        else
            result += c;
    }
    return result;
}

QString LicenceKey(const QString &licenseNum)
{
    QString key = ToHalfWidth(licenseNum);
    // Only ASCII letters are folded, so "ab１" and "AB1" share the key "AB1" while "é" stays
    // distinct from "É".
    for (QChar &c : key)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return key;
}

namespace {
bool isKeptControl(char16_t c)
{
    return c == u'\t' || c == u'\r' || c == u'\n';
}

// The length of the character at i that a register value keeps (1 or 2 units), or 0.
qsizetype keptUnits(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c < 32)
        return isKeptControl(c) ? 1 : 0;
    if (c == 0xFFFE || c == 0xFFFF)
        return 0;
    // A surrogate counts only as a complete high-low pair; a lone half yields 0 and is dropped.
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 0;
    return QChar::isLowSurrogate(c) ? 0 : 1;
}
} // namespace

QString RemoveControlCharacters(const QString &text)
{
    qsizetype i = 0;
    qsizetype units = 0;
    // Finds the prefix that needs no change, so text with nothing to remove is returned without
    // building a copy.
    while (i < text.size() && (units = keptUnits(text, i)) > 0)
        i += units;
    if (i == text.size())
        return text;
    QString result = text.left(i);
    result.reserve(text.size());
    while (i < text.size()) {
        units = keptUnits(text, i);
        result.append(QStringView(text).mid(i, units));
        // A rejected unit has length 0, so i must still move by one or the loop would never end.
        i += units > 0 ? units : 1;
    }
    return result;
}

} // namespace LicenseText
