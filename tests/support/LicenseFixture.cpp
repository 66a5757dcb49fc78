#include "LicenseFixture.h"

#include "core/Dm.h"
#include "core/Share.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

QString InsertLicense(std::initializer_list<std::pair<LicenseColumn, QVariant>> values)
{
    QVariant columns[std::size_t(LicenseColumn::Count)];
    columns[std::size_t(LicenseColumn::ID)] = Share().NewId();
    columns[std::size_t(LicenseColumn::STATUS)] = 0;
    columns[std::size_t(LicenseColumn::LAST_UPDATE_TIME)] = Share().NowText();
    columns[std::size_t(LicenseColumn::IS_LOGOUT)] = 0;
    for (const auto &[column, value] : values)
        columns[std::size_t(column)] = value;

    QStringList names;
    QStringList marks;
    QVariantList bound;
    for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c) {
        names.append(LicenseColumnName(LicenseColumn(c)));
        marks.append(QStringLiteral("?"));
        bound.append(columns[c]);
    }
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("insert into S_license (%1) values (%2)")
                      .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant &value : bound)
        query.addBindValue(value);
    if (!query.exec())
        qFatal("InsertLicense: %s", qPrintable(query.lastError().text()));
    return columns[std::size_t(LicenseColumn::ID)].toString();
}
