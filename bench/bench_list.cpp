// The record list over a register of realistic size.
//
//   bench_list table [directory]        the table of the list's targets
//   bench_list search [directory]       the table's search rows alone
//   bench_list [records] [data file]    the stages, at one size (default 100000 records)
//
// The table: opening the list at 10,000 and at 1,000,000 records, the whole program
// started as a process (data module, main window, the list on screen) against the sqlite3
// shell selecting the same rows in the list's order; and a search by pinyin initials and
// one by a licence number's beginning at 1,000,000, through the window's search command,
// against grep of the literal over the searched column as text. Program and anchor run
// alternately, five times each; each line shows the medians, their ratio, the target and
// the machine's load. The registers are generated into the directory (by default a
// temporary one) and reused by a later run.
//
// The stages: opening the list (the least of five), a search in each of the three search
// fields, searches by pinyin initials and in full-width forms, sorts in Chinese order by
// each text column (the first of a column takes the order worked out ahead, or works it
// out), by status and by end date, first sorts right after a reload, and the memory the
// loaded rows take against the size of their text. A data file named is kept: a later run
// with the same number of records reuses it rather than generating the rows again.

#include "BenchData.h"
#include "BenchProgram.h"
#include "ListOnScreen.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Program.h"
#include "core/Share.h"
#include "core/SqliteRegisterStore.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"
#include "register/LicenseList.h"
#include "register/Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// ---------------------------------------------------------------------------------------
// The table of targets

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void row(const char *workload, const std::vector<double> &nowMs, const std::vector<double> &anchorMs,
         const char *anchor, double target)
{
    const double now = median(nowMs);
    const double other = median(anchorMs);
    std::printf("%-36s now %9.1f ms   %-34s %9.1f ms   ratio %5.2f  (target <= %.1f)%s   load %.2f\n", workload, now,
                anchor, other, now / other, target, now / other <= target ? "" : "  OVER", loadAverage());
    std::fflush(stdout);
}

// The elapsed time of a process run to its end, in ms; a run that fails ends the benchmark.
// Its output is thrown away, or read when wanted: grep writing to the null device stops at
// the first line found, so a count is read through a pipe.
double processMs(const QString &program, const QStringList &arguments, int allowedExit = 0,
                 QByteArray *output = nullptr)
{
    QProcess process;
    if (!output)
        process.setStandardOutputFile(QProcess::nullDevice());
    Stage running;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && process.exitCode() != allowedExit))
        BenchFail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    const double ms = running.ms();
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return ms;
}

// The program directory of a register of this many records under the root: its data file
// generated, or reused from an earlier run, with the settings the start would otherwise ask
// for (the upload address a local one that is never sent to); beside it each searched column
// as text, one value a line, for grep.
QString preparedProgramDir(const QString &root, int records)
{
    const QString appDir = root + QStringLiteral("/%1/").arg(records);
    QDir().mkpath(appDir);
    const QString file = appDir + QStringLiteral("data.db");
    const bool reused = QFile::exists(file);
    if (!reused && !QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), file))
        BenchFail(QStringLiteral("cannot copy the empty database"));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(file);
        if (!db.open())
            BenchFail(QStringLiteral("cannot open ") + file);
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("select count(*) from S_license")) || !query.next())
            fail("count", query);
        if (!reused) {
            Stage generating;
            generate(db, records);
            std::printf("generated %d records in %.1f s\n", records, generating.ms() / 1000.0);
        } else if (query.value(0).toInt() != records) {
            BenchFail(file + QStringLiteral(" does not hold %1 records").arg(records));
        }
        query.finish();
        if (!query.exec(QStringLiteral(
                "insert or replace into S_config (CNAME, CVALUE) values "
                "('Ip', 'http://127.0.0.1:9/data/uploadServlet?action=upload'), ('ZONE_CODE', '33010000'), "
                "('MONITOR_ORG_NAME', '杭州市食品药品监督管理局')")))
            fail("settings", query);
        for (const char *column : {"CORP_NAME", "LICENSE_NUM"}) {
            QFile text(appDir + QLatin1String(column) + QStringLiteral(".txt"));
            if (text.exists())
                continue;
            if (!query.exec(QStringLiteral("select %1 from S_license").arg(QLatin1String(column))))
                fail("column", query);
            if (!text.open(QIODevice::WriteOnly))
                BenchFail(QStringLiteral("cannot write ") + text.fileName());
            while (query.next())
                text.write(query.value(0).toString().toUtf8() + '\n');
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    return appDir;
}

// bench_list open <program directory>: the program's start as the operator has it, from the
// process's start to the list on screen, then the program ends. What RunProgram does, with
// the benchmark's user seam and without the message loop.
int openAsProgram(int argc, char *argv[], const QString &appDir)
{
    TShare &share = Share();
    SystemInfo();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mervanta"));
    InstallQtTranslations();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, appDir + QStringLiteral("settings"));
    SystemInfo().setAppDir(appDir);
    PrintingUi ui;
    share.setUserInterface(&ui);
    SetDamagedDataFileTeller([&share](const Notice &notice) { share.ShowNotice(notice); });
    int result = 1;
    {
        TfrmDm dm;
        if (StartDataModule(dm)) {
            TfrmMain window;
            window.show();
            QCoreApplication::processEvents();
            result = window.listRowCount() > 0 ? 0 : 1;
        }
    }
    share.setUserInterface(nullptr);
    return result;
}

void openRow(const char *workload, const QString &appDir, double target)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList program{QStringLiteral("open"), appDir};
    const QStringList anchor{appDir + QStringLiteral("data.db"),
                             QStringLiteral("select * from S_license order by LAST_UPDATE_TIME desc, CORP_NAME asc;")};
    // Once each first, so that both find the file in the system's cache.
    processMs(self, program);
    processMs(QStringLiteral("sqlite3"), anchor);
    std::vector<double> now, other;
    for (int i = 0; i < 5; ++i) {
        now.push_back(processMs(self, program));
        other.push_back(processMs(QStringLiteral("sqlite3"), anchor));
    }
    row(workload, now, other, "sqlite3 select in list order", target);
}

// The search command of the main window: the text typed into a search field, the search
// run and the grid drawn again; against grep of the literal over that column as text.
void searchRow(const char *workload, TfrmMain &window, const char *field, const QString &typed, const QString &column,
               double target)
{
    auto *edit = window.findChild<QLineEdit *>(QLatin1String(field));
    QAction *find = window.action(QStringLiteral("actFind"));
    QAction *viewAll = window.action(QStringLiteral("actViewAll"));
    if (!edit || !find || !viewAll)
        BenchFail(QStringLiteral("no search field or command"));
    const QStringList grep{QStringLiteral("-c"), QStringLiteral("-F"), typed, column};
    std::vector<double> now, other;
    int found = 0;
    QByteArray lines;
    for (int i = 0; i < 5; ++i) {
        viewAll->trigger();
        QCoreApplication::processEvents();
        edit->setText(typed);
        Stage searching;
        find->trigger();
        QCoreApplication::processEvents();
        now.push_back(searching.ms());
        found = window.listRowCount();
        other.push_back(processMs(QStringLiteral("grep"), grep, 1, &lines));
    }
    viewAll->trigger();
    row(workload, now, other, "grep -c -F of the literal", target);
    std::printf("%-36s %d rows found, grep counted %s lines\n", "", found, lines.constData());
}

// The search rows over the register of a million records in the program directory: by
// pinyin initials in the name field, and by a licence number's beginning as an operator types
// it (the region and the first characters) in the licence field; then, as an extra line, the
// beginning of the licence number up to the year, a literal grep mostly skips over.
void searchRows(const QString &large)
{
    PrintingUi ui;
    Share().setUserInterface(&ui);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, large + QStringLiteral("settings"));
    SystemInfo().setAppDir(large);
    {
        TfrmDm dm;
        if (!StartDataModule(dm))
            BenchFail(QStringLiteral("the data module did not open"));
        TfrmMain window;
        window.show();
        QCoreApplication::processEvents();
        // The searches are timed on the list as it is a few seconds after it opened: the
        // order of the sortable columns, worked out ahead on threads of its own, is made.
        auto *model = window.findChild<LicenseListModel *>(QStringLiteral("adoqryMain"));
        if (!model)
            BenchFail(QStringLiteral("no record list"));
        for (LicenseColumn column : {LicenseColumn::CORP_NAME, LicenseColumn::LICENSE_NUM, LicenseColumn::REG_ADDRESS,
                                     LicenseColumn::CORPORATION})
            model->collatedRanks(column);
        searchRow("search, pinyin initials, 1M", window, "edtCORP_NAME", QStringLiteral("shyl"),
                  large + QStringLiteral("CORP_NAME.txt"), 1.0);
        searchRow("search, licence prefix, 1M", window, "edtLICENSE_NUM", QStringLiteral("京食药监械"),
                  large + QStringLiteral("LICENSE_NUM.txt"), 1.0);
        searchRow("  (extra) licence up to the year, 1M", window, "edtLICENSE_NUM",
                  QStringLiteral("京食药监械经营许2003"), large + QStringLiteral("LICENSE_NUM.txt"), 1.0);
    }
    Share().setUserInterface(nullptr);
}

// bench_list table [directory]: every row; bench_list search [directory]: the search rows.
int table(int argc, char *argv[], bool searchOnly)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString root = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : temporary.path();
    if (!searchOnly) {
        const QString small = preparedProgramDir(root, 10000);
        const QString large = preparedProgramDir(root, 1000000);
        openRow("open the list, 10,000 records", small, 1.2);
        openRow("open the list, 1,000,000", large, 0.5);
    }
    searchRows(preparedProgramDir(root, 1000000));
    return 0;
}

// ---------------------------------------------------------------------------------------
// The stages at one size

int stages(int argc, char *argv[])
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

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "open" && argc > 2) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return openAsProgram(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (mode == "table" || mode == "search")
        return table(argc, argv, mode == "search");
    return stages(argc, argv);
}
