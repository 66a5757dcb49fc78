/*
 * Writes and reads S_license rows by two routes. InsertLicense and LicenseStatus use the data
 * module's connection, while the two file functions open a short-lived SQLite connection under a
 * fixed name and remove it before returning normally.
 */
#include "LicenseFixture.h"

#include "core/Dm.h"
#include "core/Share.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>
#include <QtTest>

QString InsertLicense(std::initializer_list<std::pair<LicenseColumn, QVariant>> values)
{
    // One slot per column, indexed by the enum value; a slot left untouched is an invalid
    // QVariant, which is bound as NULL.
    QVariant columns[std::size_t(LicenseColumn::Count)];
    columns[std::size_t(LicenseColumn::ID)] = Share().NewId();
    columns[std::size_t(LicenseColumn::STATUS)] = 0;
    columns[std::size_t(LicenseColumn::LAST_UPDATE_TIME)] = Share().NowText();
    columns[std::size_t(LicenseColumn::IS_LOGOUT)] = 0;
    // Applied after the defaults, so a caller may override even ID or STATUS; of a column given
    // twice, the last value stays.
    for (const auto &[column, value] : values)
        columns[std::size_t(column)] = value;

    QStringList names;
    QStringList marks;
    QVariantList bound;
    // Names, marks and values grow together, so the nth mark belongs to the nth column: three
    // columns would give "(?,?,?)".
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

int LicenceCountInFile(const QString &file)
{
    // Stays -1 when the file does not open or has no S_license table.
    int count = -1;
    {
        // The inner block destroys the query and the handle first, because removeDatabase warns of
        // a connection still in use while copies exist.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM S_license")) && q.next())
                count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return count;
}

void AddLicenceToFile(const QString &file, const QString &licenseNum)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("poke"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS) VALUES (?, ?, ?, 0)"));
        q.addBindValue(Share().NewId());
        q.addBindValue(licenseNum);
        q.addBindValue(licenseNum);
        QVERIFY(q.exec());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("poke"));
}

int LicenseStatus(const QString &id)
{
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("select STATUS from S_license where ID=?"));
    query.addBindValue(id);
    query.exec();
    // A failed statement has no row either, so it also gives -1.
    return query.next() ? query.value(0).toInt() : -1;
}
