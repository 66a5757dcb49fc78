// The record list over a register of realistic size: opening it (the least of five), a
// search in each of the three search fields, searches by pinyin initials and in full-width
// forms, sorts in Chinese order by each text column (the first of a column takes the order
// worked out ahead, or works it out), by status and by end date, first sorts right after a
// reload, and the memory the loaded rows take against the size of their text.
// The opening is set beside the sqlite3 shell selecting the same rows in the list's order
// (the least of three, same run); the process's peak memory is shown at the end.
//
//   bench_list [records] [data file]    (default 100000 records, in a temporary file)
//
// A data file named is kept: a later run with the same number of records reuses it rather
// than generating the rows again.

#include "BenchData.h"
#include "ListOnScreen.h"
#include "core/SqliteRegisterStore.h"
#include "register/LicenseList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void fail(const char *what, const QSqlQuery &query)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(query.lastError().text()));
    std::exit(1);
}

void generate(QSqlDatabase &db, int records)
{
    // Some cities whose names read a character otherwise than the character alone.
    const QStringList cities{QStringLiteral("北京市"), QStringLiteral("上海市"), QStringLiteral("广州市"),
                             QStringLiteral("杭州市"), QStringLiteral("成都市"), QStringLiteral("武汉市"),
                             QStringLiteral("长春市"), QStringLiteral("厦门市"), QStringLiteral("重庆市"),
                             QStringLiteral("长沙市")};
    const QStringList districts{QStringLiteral("朝阳区"),   QStringLiteral("海淀区"), QStringLiteral("西城区"),
                                QStringLiteral("浦东新区"), QStringLiteral("天河区"), QStringLiteral("武侯区")};
    const QStringList surnames{QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                               QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};
    const QStringList prefixes{QStringLiteral("京"), QStringLiteral("沪"), QStringLiteral("粤"),
                               QStringLiteral("浙"), QStringLiteral("川"), QStringLiteral("鄂")};
    QSqlQuery query(db);
    db.transaction();
    if (!query.prepare(QStringLiteral(
            "insert into S_license (ID,CORP_NAME,REG_ADDRESS,CORPORATION,PRINCIPAL,QUALITY_PRINCIPAL,WORKING_MODE,"
            "LICENSE_NUM,MONITOR_ORG_NAME,LICENSE_DATE,STOREHOUSE_ADDRESS,LICENSE_START_DATE,LICENSE_END_DATE,STATUS,"
            "WORKING_SCOPE,LAST_UPDATE_TIME,GSP_NUM,GSP_DATE,GSP_END_DATE,IS_LOGOUT,LOGOUT_DATE) "
            "values (?,?,?,?,?,?,'',?,?,?,?,?,?,?,?,?,'','','',?,?)")))
        fail("prepare", query);
    for (int i = 0; i < records; ++i) {
        const QString city = Pick(cities);
        const QString address = city + Pick(districts) + ChineseText(6) + QStringLiteral("路%1号").arg(i % 900 + 1);
        const int year = 2000 + int(BenchRandom().bounded(8));
        query.addBindValue(QUuid::createUuid().toString(QUuid::Id128).toUpper());
        query.addBindValue(city.left(2) + ChineseText(4) + QStringLiteral("医疗器械有限公司"));
        query.addBindValue(address);
        query.addBindValue(Pick(surnames) + ChineseText(2));
        query.addBindValue(Pick(surnames) + ChineseText(2));
        query.addBindValue(Pick(surnames) + ChineseText(2));
        query.addBindValue(
            QStringLiteral("%1食药监械经营许%2%3号").arg(Pick(prefixes)).arg(year).arg(i, 6, 10, QLatin1Char('0')));
        query.addBindValue(city + QStringLiteral("食品药品监督管理局"));
        query.addBindValue(DateText(year));
        query.addBindValue(address + QStringLiteral("仓库$$") + city + ChineseText(8) + QStringLiteral("仓库"));
        query.addBindValue(DateText(year));
        query.addBindValue(DateText(year + 5));
        query.addBindValue(int(BenchRandom().bounded(2)));
        query.addBindValue(ChineseText(200 + int(BenchRandom().bounded(200))));
        // A fifth of the rows came in imports, several hundred in a second.
        if (i % 5 == 0)
            query.addBindValue(QStringLiteral("2009-04-01 10:%1:%2")
                                   .arg(i / 5 / 500 / 60, 2, 10, QLatin1Char('0'))
                                   .arg(i / 5 / 500 % 60, 2, 10, QLatin1Char('0')));
        else
            query.addBindValue(QStringLiteral("%1 %2:%3:%4")
                                   .arg(DateText(year + 1))
                                   .arg(int(BenchRandom().bounded(24)), 2, 10, QLatin1Char('0'))
                                   .arg(int(BenchRandom().bounded(60)), 2, 10, QLatin1Char('0'))
                                   .arg(int(BenchRandom().bounded(60)), 2, 10, QLatin1Char('0')));
        query.addBindValue(0);
        query.addBindValue(QString());
        if (!query.exec())
            fail("insert", query);
    }
    db.commit();
}

struct Stage {
    QElapsedTimer timer;
    Stage() { timer.start(); }
    double ms() const { return double(timer.nsecsElapsed()) / 1e6; }
};

// The sqlite3 shell selecting every row in the list's order, its output thrown away: the
// least elapsed time of three runs, in ms.
double sqliteAnchorMs(const QString &file)
{
    double least = 0;
    for (int i = 0; i < 3; ++i) {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        Stage running;
        shell.start(QStringLiteral("sqlite3"),
                    {file, QStringLiteral("select * from S_license order by LAST_UPDATE_TIME desc, CORP_NAME asc;")});
        if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 failed: %s\n", shell.readAllStandardError().constData());
            std::exit(1);
        }
        const double ms = running.ms();
        least = i == 0 ? ms : std::min(least, ms);
    }
    return least;
}

long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void report(const char *stage, double ms, int records, double targetMs)
{
    std::printf("%-34s %9.1f ms  %12.0f records/s  (target <= %.0f ms)%s\n", stage, ms, records / (ms / 1000.0),
                targetMs, ms <= targetMs ? "" : "  OVER");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    QTemporaryDir dir;
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("data.db"));
    const bool reused = QFile::exists(file);
    if (!reused && !QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), file)) {
        std::fprintf(stderr, "cannot copy the empty database %s\n", MERVANTA_EMPTY_DB);
        return 1;
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        if (!db.open()) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
            return 1;
        }
        if (reused) {
            QSqlQuery count(db);
            if (!count.exec(QStringLiteral("select count(*) from S_license")) || !count.next() ||
                count.value(0).toInt() != records) {
                std::fprintf(stderr, "%s does not hold %d records\n", qPrintable(file), records);
                return 1;
            }
            std::printf("reused %d records of %s\n\n", records, qPrintable(file));
        } else {
            Stage generating;
            generate(db, records);
            std::printf("generated %d records in %.1f s\n\n", records, generating.ms() / 1000.0);
        }
        SqliteRegisterStore store(db, file, dir.path() + QLatin1Char('/'));

        {
            // The statement and the rows into memory, without a grid.
            LicenseListModel alone;
            Stage reading;
            alone.load(store);
            report("read the rows (statement alone)", reading.ms(), records, 1000);
        }

        ListOnScreen list;
        LicenseListModel &model = list.model;
        LicenseListProxy &proxy = list.proxy;
        QCoreApplication::processEvents();

        // In use on the heap, the large blocks malloc maps by themselves included.
        const auto heapInUse = []() -> size_t {
#ifdef __GLIBC__
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd;
#else
            return 0; // no heap figures from this C library
#endif
        };
        const size_t heapBefore = heapInUse();
        size_t heapAfter = 0;
        // On a busy machine the processor time the opening takes varies less than its
        // elapsed time: both are shown, the least of five openings of each.
        std::vector<double> openMs;
        std::vector<double> openCpuMs;
        for (int i = 0; i < 5; ++i) {
            const std::clock_t cpu = std::clock();
            Stage opening;
            model.load(store);
            QCoreApplication::processEvents();
            openMs.push_back(opening.ms());
            openCpuMs.push_back(double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
            if (i == 0) {
                // Once the order worked out ahead is made, its keys are gone and the list
                // holds its rows and the ranks of the sortable columns.
                for (LicenseColumn column : {LicenseColumn::CORP_NAME, LicenseColumn::LICENSE_NUM,
                                             LicenseColumn::REG_ADDRESS, LicenseColumn::CORPORATION})
                    model.collatedRanks(column);
                heapAfter = heapInUse();
            }
        }
        std::printf("%-34s %9.1f ms processor time, least of five\n", "open the list",
                    *std::min_element(openCpuMs.begin(), openCpuMs.end()));
        const double openLeast = *std::min_element(openMs.begin(), openMs.end());
        report("open the list (statement + grid)", openLeast, records, 1000);
        const double anchorMs = sqliteAnchorMs(file);
        std::printf("%-34s %9.1f ms  (open / anchor %.2f, target <= 0.8)\n", "anchor: sqlite3 in list order", anchorMs,
                    openLeast / anchorMs);

        const auto search = [&](const char *stage, const ListSearch &condition) {
            Stage searching;
            proxy.setSearch(condition);
            QCoreApplication::processEvents();
            const double ms = searching.ms();
            report(stage, ms, records, 50);
            std::printf("%-34s %9d rows found\n", "", proxy.rowCount());
        };
        search("search by enterprise name", {QStringLiteral("华康"), {}, {}});
        search("search by licence number", {{}, QStringLiteral("2003"), {}});
        search("search by issuing authority", {{}, {}, QStringLiteral("杭州")});
        search("search in full-width forms", {{}, QStringLiteral("２００３　"), {}});
        search("show all again", {});
        // The first search by initials reads the pinyin table.
        const auto initials = [&](const char *stage, const ListSearch &condition, double targetMs) {
            Stage searching;
            proxy.setSearch(condition);
            QCoreApplication::processEvents();
            report(stage, searching.ms(), records, targetMs);
            std::printf("%-34s %9d rows found\n", "", proxy.rowCount());
        };
        initials("first search by initials (bjkt)", {QStringLiteral("bjkt"), {}, {}}, 200);
        initials("search by initials (shyl)", {QStringLiteral("shyl"), {}, {}}, 50);
        initials("search by initials, two fields", {QStringLiteral("ylqx"), {}, QStringLiteral("hzs")}, 50);
        initials("search by initials, no such", {QStringLiteral("qqqqq"), {}, {}}, 50);
        proxy.setSearch({});

        const auto sort = [&](const char *stage, ListColumn column, Qt::SortOrder order) {
            Stage sorting;
            proxy.sortByColumn(int(column), order);
            QCoreApplication::processEvents();
            report(stage, sorting.ms(), records, 200);
        };
        sort("sort by enterprise name, asc", ListColumn::CORP_NAME, Qt::AscendingOrder);
        const long peakAfterFirstSort = peakMegabytes();
        sort("sort by enterprise name, desc", ListColumn::CORP_NAME, Qt::DescendingOrder);
        sort("sort by enterprise name, asc again", ListColumn::CORP_NAME, Qt::AscendingOrder);
        sort("sort by licence number, asc", ListColumn::LICENSE_NUM, Qt::AscendingOrder);
        sort("sort by registered address, asc", ListColumn::REG_ADDRESS, Qt::AscendingOrder);
        sort("sort by legal representative, asc", ListColumn::CORPORATION, Qt::AscendingOrder);
        sort("sort by legal representative, desc", ListColumn::CORPORATION, Qt::DescendingOrder);
        sort("sort by status, asc", ListColumn::StatusName, Qt::AscendingOrder);
        sort("sort by licence end date, asc", ListColumn::LICENSE_END_DATE, Qt::AscendingOrder);
        sort("sort by licence end date, desc", ListColumn::LICENSE_END_DATE, Qt::DescendingOrder);
        search("search while sorted by status", {QStringLiteral("华康"), {}, {}});
        sort("sort by enterprise name, asc", ListColumn::CORP_NAME, Qt::AscendingOrder);
        initials("search by initials while sorted", {QStringLiteral("bjkt"), {}, {}}, 50);
        proxy.setSearch({});
        sort("drop the sort", ListColumn(-1), Qt::AscendingOrder);
        // The sorts above come after the anchor's runs, when the sortable columns' order has
        // long been worked out ahead. Right after a reload it has not: a column being worked
        // out is waited for, one not yet begun is worked out there and then.
        {
            Stage reloading;
            model.load(store);
            QCoreApplication::processEvents();
            report("reload the list", reloading.ms(), records, 1000);
        }
        sort("first sort by name after a reload", ListColumn::CORP_NAME, Qt::AscendingOrder);
        sort("first sort by address after it", ListColumn::REG_ADDRESS, Qt::AscendingOrder);
        proxy.sortByColumn(-1, Qt::AscendingOrder);
        {
            Stage reloading;
            model.load(store);
            QCoreApplication::processEvents();
            report("reload the list", reloading.ms(), records, 1000);
        }
        sort("first sort by address after a reload", ListColumn::REG_ADDRESS, Qt::AscendingOrder);

        const double textBytes = double(model.textBytes());
        qsizetype utf8Bytes = 0;
        for (int row = 0; row < model.recordCount(); ++row)
            for (int c = 0; c < int(LicenseColumn::Count); ++c)
                utf8Bytes += model.value(row, LicenseColumn(c)).toUtf8().size();
        const double heapBytes = double(heapAfter - heapBefore);
        std::printf("\nloaded list: %.1f MB on the heap; its text %.1f MB as UTF-16 (%.2fx), %.1f MB as UTF-8 (%.2fx)"
                    " (target <= 3x)\n",
                    heapBytes / 1e6, textBytes / 1e6, heapBytes / textBytes, double(utf8Bytes) / 1e6,
                    heapBytes / double(utf8Bytes));
        std::printf("peak memory of the process: %ld MB after the first sort, %ld MB at the end (target <= 1200 MB"
                    " at 1,000,000 records)\n",
                    peakAfterFirstSort, peakMegabytes());
        model.clear();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return 0;
}
