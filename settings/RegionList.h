#pragma once

#include <QString>
#include <QStringList>

class QSqlQuery;

// The administrative regions of S_zone as the options dialog offers them, and the names of
// issuing authorities composed from them. Codes have 8 digits: province, city and district
// pairs followed by "00". Every list item reads "name|code", for example "北京市|11000000".
namespace RegionList {

QString ItemText(const QString &name, const QString &code);
// The 8 characters after the first "|" and the text before it; empty without a "|" (an empty
// selection gives an empty code and name).
QString CodeOf(const QString &itemText);
QString NameOf(const QString &itemText);

// Beijing, Tianjin, Shanghai and Chongqing: the only provinces with a district level.
bool IsMunicipality(const QString &provinceCode);

// Items in code order, read through the given statement object.
QStringList Provinces(QSqlQuery &query);
QStringList Cities(QSqlQuery &query, const QString &provinceCode);
QStringList Districts(QSqlQuery &query, const QString &cityCode);

// "某省食品药品监督管理局", "某省某市食品药品监督管理局", "某市食品药品监督管理局某区分局".
QString ProvinceAuthority(const QString &provinceName);
QString CityAuthority(const QString &provinceName, const QString &cityName);
QString DistrictAuthority(const QString &municipalityName, const QString &districtName);

} // namespace RegionList
