/*
 * Fills the open register with generated licences through one prepared insert, run once for each
 * record inside a single transaction. Most values are drawn from BenchRandom(), while the loop
 * index gives the numbers and times their pattern.
 */
#include "PendingLicenses.h"

#include "BenchData.h"
#include "core/Dm.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void failWith(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}
} // namespace

void InsertPendingLicenses(int records)
{
    QSqlDatabase &db = Dm().adoConn();
    QSqlQuery query(db);
    db.transaction();
    // The 21 columns take 16 placeholders and five constants. The addBindValue() calls below fill
    // the placeholders by position, so their order must follow the column list.
    if (!query.prepare(QStringLiteral(
            "insert into S_license (ID,CORP_NAME,REG_ADDRESS,CORPORATION,PRINCIPAL,QUALITY_PRINCIPAL,WORKING_MODE,"
            "LICENSE_NUM,MONITOR_ORG_NAME,LICENSE_DATE,STOREHOUSE_ADDRESS,LICENSE_START_DATE,LICENSE_END_DATE,STATUS,"
            "WORKING_SCOPE,LAST_UPDATE_TIME,GSP_NUM,GSP_DATE,GSP_END_DATE,IS_LOGOUT,LOGOUT_DATE) "
            "values (?,?,?,?,?,?,'',?,?,?,?,?,?,0,?,?,'','','',?,?)")))
        failWith(query.lastError().text());
    for (int i = 0; i < records; ++i) {
        const int year = 2000 + int(BenchRandom().bounded(8));
        const bool cancelled = BenchRandom().bounded(20) == 0;
        QString scope;
        // The lines alternate class and step the code by 5: 二类：6810, 三类：6815, 二类：6820, 三类：6825.
        for (int line = 0; line < 4; ++line)
            scope += QStringLiteral("%1类：68%2")
                         .arg(line % 2 ? QStringLiteral("三") : QStringLiteral("二"))
                         .arg(10 + line * 5) +
                     ChineseText(40) + QStringLiteral("\r\n");
        // The ID is 32 hex digits without dashes. It does not come from BenchRandom(), so it
        // differs from run to run.
        query.addBindValue(QUuid::createUuid().toString(QUuid::Id128).toUpper());
        query.addBindValue(QStringLiteral("北京") + ChineseText(10) + QStringLiteral("有限公司"));
        query.addBindValue(QStringLiteral("北京市朝阳区") + ChineseText(8) + QStringLiteral("路%1号").arg(i % 900 + 1));
        query.addBindValue(ChineseText(3));
        query.addBindValue(ChineseText(3));
        query.addBindValue(ChineseText(3));
        // The index keeps the number unique: year 2003 and i = 42 give 京药管械经营许2003第00042号. From
        // 100000 on it simply grows to six digits.
        query.addBindValue(QStringLiteral("京药管械经营许%1第%2号").arg(year).arg(i, 5, 10, QLatin1Char('0')));
        query.addBindValue(QStringLiteral("北京市药品监督管理局"));
        query.addBindValue(DateText(year));
        query.addBindValue(QStringLiteral("北京市通州区") + ChineseText(8) + QStringLiteral("$$北京市大兴区") +
                           ChineseText(8));
        query.addBindValue(DateText(year));
        query.addBindValue(DateText(year + 5));
        query.addBindValue(scope);
        // Minutes repeat every 60 records, so many rows share a time: i = 1 and i = 61 both give
        // 10:01.
        query.addBindValue(QStringLiteral("2024-05-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
        query.addBindValue(cancelled ? 1 : 0);
        // Two years on lies between the start year and the end five years later. Other licences
        // bind a null string, stored as NULL.
        query.addBindValue(cancelled ? DateText(year + 2) : QString());
        if (!query.exec())
            failWith(query.lastError().text());
    }
    // A failed insert exits before this point, so none of the rows are kept.
    db.commit();
}
