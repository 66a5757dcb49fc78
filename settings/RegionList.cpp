/*
 * Reads S_zone into list items and takes such items apart again. The three lists share one reader
 * and differ in which digit pairs of the code their SQL fixes, so the code cut from an item of one
 * list can narrow the next. The authority names are plain concatenation and need no database.
 */
#include "settings/RegionList.h"

#include "core/Share.h"

#include <QSqlQuery>
#include <QVariant>

namespace RegionList {

namespace {
const QString kAuthority = QStringLiteral("食品药品监督管理局");

QStringList readItems(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    QStringList items;
    if (Share().OpenQuery(query, sql, values)) {
        while (query.next())
            items << ItemText(query.value(QStringLiteral("ZONE_NAME")).toString(),
                              query.value(QStringLiteral("ZONE_CODE")).toString());
    }
    // Releases the statement's hold on the database but keeps the object usable, so the next list
    // can be read through it.
    query.finish();
    return items;
}
} // namespace

QString ItemText(const QString &name, const QString &code)
{
    return name + QLatin1Char('|') + code;
}

QString CodeOf(const QString &itemText)
{
    const qsizetype bar = itemText.indexOf(QLatin1Char('|'));
    // In "北京市|11000000" the bar is at index 3, so the code is the 8 characters from index 4.
    return bar < 0 ? QString() : itemText.mid(bar + 1, 8);
}

QString NameOf(const QString &itemText)
{
    const qsizetype bar = itemText.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : itemText.left(bar);
}

bool IsMunicipality(const QString &provinceCode)
{
    // The whole code is compared: 11010000, a code below Beijing's, does not match.
    return provinceCode == QLatin1String("11000000") || provinceCode == QLatin1String("12000000") ||
           provinceCode == QLatin1String("31000000") || provinceCode == QLatin1String("50000000");
}

QStringList Provinces(QSqlQuery &query)
{
    // 00000000 also ends in six zeros, so it needs its own exclusion.
    return readItems(query,
                     QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone WHERE substr(ZONE_CODE, 3, 6) = '000000' "
                                    "AND ZONE_CODE <> '00000000' ORDER BY ZONE_CODE"),
                     {});
}

QStringList Cities(QSqlQuery &query, const QString &provinceCode)
{
    // For 32000000 the prefix is "32": 32010000 is listed, while 32000000 fails the second
    // condition and 32010100 the third. An empty province code matches no row.
    return readItems(query,
                     QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone WHERE substr(ZONE_CODE, 1, 2) = ? "
                                    "AND substr(ZONE_CODE, 3, 2) <> '00' AND substr(ZONE_CODE, 5, 4) = '0000' "
                                    "ORDER BY ZONE_CODE"),
                     {provinceCode.left(2)});
}

QStringList Districts(QSqlQuery &query, const QString &cityCode)
{
    // For 31010000 the prefix is "3101": 31010100 is listed, the city's own row is not.
    return readItems(query,
                     QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone WHERE substr(ZONE_CODE, 1, 4) = ? "
                                    "AND substr(ZONE_CODE, 5, 2) <> '00' AND substr(ZONE_CODE, 7, 2) = '00' "
                                    "ORDER BY ZONE_CODE"),
                     {cityCode.left(4)});
}

QString ProvinceAuthority(const QString &provinceName)
{
    return provinceName + kAuthority;
}

QString CityAuthority(const QString &provinceName, const QString &cityName)
{
    return provinceName + cityName + kAuthority;
}

QString DistrictAuthority(const QString &municipalityName, const QString &districtName)
{
    return municipalityName + kAuthority + districtName + QStringLiteral("分局");
}

} // namespace RegionList
