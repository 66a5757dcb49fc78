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
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size()
                          && text.at(i + 1).isLowSurrogate();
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
