// The register's oversight over a register of realistic size: the expiry filter of the
// record list (each item, alone and with a name search) and the delete into the recycle
// table against the plain delete of the same rows, one statement per row as the main
// window deleted before there was a recycle table.
//
//   bench_oversight [records] [deleted]    (default 100000 and 10000)

#include "BenchProgram.h"
#include "ListOnScreen.h"
#include "PendingLicenses.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/RecycleBin.h"
#include "core/Share.h"
#include "core/UserInterface.h"
#include "register/LicenseList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void exec(const QString &sql)
{
    QSqlQuery query(Dm().adoConn());
    if (!query.exec(sql))
        BenchFail(sql + QStringLiteral(": ") + query.lastError().text());
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char *stage, double elapsed, int records, double targetMs)
{
    std::printf("%-40s %9.1f ms  %12.0f records/s  (target <= %.0f ms)%s\n", stage, elapsed,
                records / (elapsed / 1000.0), targetMs, elapsed <= targetMs ? "" : "  OVER");
}

// The deleted rows back into the register, the recycle table emptied; not timed.
void putBack(const QString &columns)
{
    exec(QStringLiteral("INSERT INTO S_license (%1) SELECT %1 FROM S_recycle").arg(columns));
    exec(QStringLiteral("DELETE FROM S_recycle"));
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int deleted = std::min(records, argc > 2 ? QByteArray(argv[2]).toInt() : 10000);

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    PrintingUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    InsertPendingLicenses(records);
    // End dates spread over three years either side of today, one in fifty unreadable.
    exec(QStringLiteral("UPDATE S_license SET LICENSE_END_DATE = CASE WHEN rowid % 50 = 0 THEN '长期有效' "
                        "ELSE date('now', ((rowid * 7919) % 2191 - 1095) || ' days') END"));
    std::printf("generated %d records (not timed)\n\n", records);

    ListOnScreen list;
    LicenseListModel &model = list.model;
    LicenseListProxy &proxy = list.proxy;
    model.load(Dm().store());
    QCoreApplication::processEvents();

    const QDate today = QDate::currentDate();
    const auto filter = [&](const char *stage, const ListSearch &search) {
        // The least of three: the machine is shared.
        double best = 1e30;
        for (int i = 0; i < 3; ++i) {
            proxy.setSearch({});
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            proxy.setSearch(search);
            QCoreApplication::processEvents();
            best = std::min(best, ms(timer));
        }
        report(stage, best, records, 50);
        std::printf("%-40s %9d rows shown\n", "", proxy.rowCount());
    };
    filter("expiry: 30 天内到期", {{}, {}, {}, ExpiryFilter::Within30Days, today});
    filter("expiry: 90 天内到期", {{}, {}, {}, ExpiryFilter::Within90Days, today});
    filter("expiry: 已过期", {{}, {}, {}, ExpiryFilter::Expired, today});
    filter("expiry: 90 天内到期 with a name", {QStringLiteral("北京"), {}, {}, ExpiryFilter::Within90Days, today});
    filter("expiry: 已过期 with initials", {QStringLiteral("bj"), {}, {}, ExpiryFilter::Expired, today});
    {
        QElapsedTimer timer;
        timer.start();
        const int expiring = model.expiringWithin90Days(today);
        std::printf("%-40s %9.1f ms  (%d licences)\n", "status panel: 90 天内到期 N 条", ms(timer), expiring);
    }
    proxy.setSearch({});

    // The rows to delete: every tenth of the list, as a selection spread over it.
    QStringList ids;
    for (int row = 0; row < model.recordCount() && ids.size() < deleted; row += std::max(1, records / deleted))
        ids << model.record(row).value(LicenseColumn::ID);
    QStringList names;
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        names << LicenseColumnName(LicenseColumn(c));
    const QString columns = names.join(QStringLiteral(", "));
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

    // A copy of the rows, to put them back after the plain delete; not timed.
    exec(QStringLiteral("CREATE TEMP TABLE bench_ids (ID TEXT PRIMARY KEY)"));
    {
        QSqlQuery insert(Dm().adoConn());
        insert.prepare(QStringLiteral("INSERT INTO bench_ids VALUES (?)"));
        Dm().adoConn().transaction();
        for (const QString &id : ids) {
            insert.addBindValue(id);
            if (!insert.exec())
                BenchFail(insert.lastError().text());
        }
        Dm().adoConn().commit();
    }
    exec(QStringLiteral(
        "CREATE TEMP TABLE bench_kept AS SELECT * FROM S_license WHERE ID IN (SELECT ID FROM bench_ids)"));
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

    // Two rounds of each, the better counting: the machine is shared.
    double plain = 1e30;
    double recycle = 1e30;
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (const QString &id : ids)
            Share().DeleteLicense(Dm().store(), Dm().adoqryTmp(), id);
        plain = std::min(plain, ms(timer));
        exec(QStringLiteral("INSERT INTO S_license SELECT * FROM bench_kept"));
        exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

        timer.restart();
        try {
            RecycleBin::MoveToRecycleBin(Dm().store(), ids, Share().NowText());
        } catch (const DatabaseError &error) {
            BenchFail(error.text());
        }
        recycle = std::min(recycle, ms(timer));
        putBack(columns);
    }
    std::printf("\n%-40s %9.1f ms  %12.0f rows/s\n", "delete, plain (one statement per row)", plain,
                ids.size() / (plain / 1000.0));
    std::printf("%-40s %9.1f ms  %12.0f rows/s\n", "delete into the recycle table", recycle,
                ids.size() / (recycle / 1000.0));
    std::printf("%-40s %9.2fx (target <= 2x)%s\n", "recycle against plain", recycle / plain,
                recycle <= 2 * plain ? "" : "  OVER");
    return 0;
}
