#include "core/LicenseRow.h"

#include "core/LicenseFields.h"

#include <QStringEncoder>
#include <QStringList>
#include <algorithm>

QString LicenseColumnName(LicenseColumn column)
{
    return QString::fromLatin1(Field(column).name);
}

QString LicenseColumnList()
{
    QStringList names;
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        names << LicenseColumnName(LicenseColumn(c));
    return names.join(QStringLiteral(", "));
}

bool SameValues(const LicenseRow &a, const LicenseRow &b, const std::vector<LicenseColumn> &columns)
{
    if (columns.empty())
        return a.values == b.values; // QString's equality takes a null text for empty text
    return std::all_of(columns.begin(), columns.end(),
                       [&](LicenseColumn column) { return a.value(column) == b.value(column); });
}

bool SameRows(const std::vector<LicenseRow> &a, const std::vector<LicenseRow> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const LicenseRow &x, const LicenseRow &y) { return SameValues(x, y); });
}

std::vector<LicenseRow> ChangedRows(const std::vector<LicenseRow> &before,
                                    const std::vector<std::optional<LicenseRow>> &now,
                                    const std::vector<LicenseColumn> &columns)
{
    std::vector<LicenseRow> changed;
    for (std::size_t i = 0; i < before.size() && i < now.size(); ++i)
        if (now[i] && !SameValues(before[i], *now[i], columns))
            changed.push_back(*now[i]);
    return changed;
}

QString StatusName(const LicenseRow &row)
{
    return StatusName(row.value(LicenseColumn::STATUS));
}

QString StatusName(QStringView status)
{
    if (status == QLatin1String("0"))
        return QStringLiteral("待上传");
    if (status == QLatin1String("1"))
        return QStringLiteral("已上传");
    return QString();
}

QString ScopeCopy(const LicenseRow &row)
{
    return CutToGbkBytes(row.value(LicenseColumn::WORKING_SCOPE), 2048);
}

QString StorehouseCopy(const LicenseRow &row)
{
    return row.value(LicenseColumn::STOREHOUSE_ADDRESS).left(2048);
}

QString CutToGbkBytes(const QString &text, int maxBytes)
{
    // Every UTF-16 unit takes at most two bytes, so short texts need no look.
    if (text.size() * 2 <= maxBytes)
        return text;
    QStringEncoder gbk("GBK");
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        // A character GBK lacks (a lone surrogate or one outside the Basic Multilingual
        // Plane among them) is written as the one byte of "?". The encoder's error flag
        // is no guide: it stays set after the first such character.
        int size = 1;
        if (text.at(i).unicode() >= 0x80 && !pair) {
            const QByteArray encoded = gbk.encode(QStringView(text).mid(i, units));
            size = std::max(1, int(encoded.size()));
            gbk.resetState();
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}
