// The shared register on PostgreSQL, against the same local server in the same run:
//   - opening the record list of a 100,000-record register (statement, rows into memory,
//     grid) against psql selecting the same rows in the list's order, its output thrown
//     away (target: at most 1.5 times);
//   - a 20,000-item Unc import into an empty shared register against the same import
//     into an empty data.db (target: at most 2 times).
// Each figure is the median of three runs; the ratios are printed with the targets.
//
// The server is the throw-away cluster of scripts/pg_cluster.sh, started with fsync on so
// that a commit costs what it costs in the office:
//   source scripts/pg_cluster.sh && pg_cluster_start --durable
//   build-bench/bench/bench_shared [records] [items]     (default 100000 and 20000)
//   pg_cluster_stop
// The benchmark reads the cluster's connection text from MERVANTA_TEST_POSTGRES and makes
// (and drops) databases of its own there.

#include "BenchProgram.h"
#include "ListOnScreen.h"
#include "PendingLicenses.h"
#include "UncFixture.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "exchange/UncImport.h"
#include "register/LicenseList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kAdmin = QStringLiteral("bench_admin");
int g_databases = 0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timedMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

void adminExec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(kAdmin, false));
    if (!query.exec(sql))
        BenchFail(sql + QStringLiteral(": ") + query.lastError().text());
}

// A fresh database on the cluster, dropped at the end of the benchmark.
class ServerDatabase {
public:
    explicit ServerDatabase(const QString &cluster)
        : m_name(QStringLiteral("mervanta_bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_databases)),
          m_text(cluster + QStringLiteral(" dbname=") + m_name)
    {
        adminExec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_name));
    }
    ~ServerDatabase() { adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name)); }
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    const QString &text() const { return m_text; }

private:
    QString m_name;
    QString m_text;
};

// The program started on a register: the shared one the connection text names (made
// there on first use, as the operator is asked to), or the data file of the directory.
void openProgram(const QString &appDir, UserInterface &ui, TfrmDm &dm, const QString &serverText)
{
    PrepareBenchProgram(appDir);
    Share().setUserInterface(&ui);
    if (serverText.isEmpty())
        qunsetenv("MERVANTA_DATABASE");
    else
        qputenv("MERVANTA_DATABASE", serverText.toUtf8());
    StartOutcome started = dm.DataModuleCreate();
    if (started.shared == StartOutcome::Shared::NoRegister)
        started = dm.CreateSharedRegister();
    if (!started)
        BenchFail(QStringLiteral("the register did not open: ") + started.serverText);
}

// psql selecting every row in the list's order, unaligned, its output thrown away.
double psqlMs(const QString &connectionText)
{
    QProcess psql;
    psql.setStandardOutputFile(QProcess::nullDevice());
    const double ms = timedMs([&] {
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                    QStringLiteral("-d"), connectionText, QStringLiteral("-c"),
                    QStringLiteral("select * from S_license order by LAST_UPDATE_TIME desc, CORP_NAME asc")});
        psql.waitForFinished(-1);
    });
    if (psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        BenchFail(QStringLiteral("psql failed: ") + QString::fromLocal8Bit(psql.readAllStandardError()));
    return ms;
}

void listBench(const QString &cluster, int records)
{
    ServerDatabase database(cluster);
    QTemporaryDir dir;
    PrintingUi ui;
    TfrmDm dm;
    openProgram(dir.path() + QLatin1Char('/'), ui, dm, database.text());
    const double generating = timedMs([&] { InsertPendingLicenses(records); });
    QSqlQuery(dm.adoConn()).exec(QStringLiteral("ANALYZE"));
    std::printf("generated %d records on the server in %.1f s\n", records, generating / 1000.0);

    ListOnScreen list;
    LicenseListModel &model = list.model;
    QCoreApplication::processEvents();
    std::vector<double> opening, anchor;
    for (int run = 0; run < 3; ++run) {
        opening.push_back(timedMs([&] {
            model.load(dm.store());
            QCoreApplication::processEvents();
        }));
        anchor.push_back(psqlMs(database.text()));
    }
    if (model.recordCount() != records)
        BenchFail(QStringLiteral("the list holds %1 records").arg(model.recordCount()));
    const double open = median(opening), psql = median(anchor);
    std::printf("open the list (statement + grid)   %9.1f ms   (runs %.0f, %.0f, %.0f)\n", open, opening[0], opening[1],
                opening[2]);
    std::printf("psql, same rows in list order      %9.1f ms   (runs %.0f, %.0f, %.0f)\n", psql, anchor[0], anchor[1],
                anchor[2]);
    std::printf("list / psql                        %9.2f      (target <= 1.50)%s\n\n", open / psql,
                open / psql <= 1.5 ? "" : "  OVER");
    model.clear();
}

QString writePackage(const QString &path, int items)
{
    QList<UncItem> list;
    list.reserve(items);
    for (int i = 0; i < items; ++i) {
        UncItem item;
        item.corpName = QStringLiteral("北京康健%1医疗器械有限公司").arg(i);
        item.regAddress = QStringLiteral("北京市东城区和平里%1号").arg(i % 900 + 1);
        item.licenseNum = QStringLiteral("京%1").arg(i, 6, 10, QLatin1Char('0'));
        item.workingScope = QStringLiteral("Ⅲ类：6815注射穿刺器械，6821医用电子仪器设备；Ⅱ类：6864医用卫生材料及敷料");
        item.storehouses = {QStringLiteral("北京市朝阳区仓库路%1号").arg(i % 700),
                            QStringLiteral("北京市大兴区库房%1号").arg(i % 300)};
        list << item;
    }
    WriteZipArchive(path, {{QStringLiteral("企业数据.xml"), UncDocumentBytes(list, "GBK")}});
    return path;
}

// One import into a fresh register; its elapsed time in ms.
double importMs(const QString &package, int items, const QString &serverText)
{
    QTemporaryDir dir;
    PrintingUi ui;
    TfrmDm dm;
    openProgram(dir.path() + QLatin1Char('/'), ui, dm, serverText);
    SilentProgress progress;
    ImportResult result;
    const double ms = timedMs([&] {
        result = ImportUncPackage(
            package, progress, [](const THickeyInfo &) { return 0; }, [] {});
    });
    if (result.counters.imported != items)
        BenchFail(QStringLiteral("the import wrote %1 of %2 records").arg(result.counters.imported).arg(items));
    return ms;
}

void importBench(const QString &cluster, int items)
{
    QTemporaryDir packages;
    const QString package = writePackage(packages.filePath(QStringLiteral("bench.unc")), items);
    std::vector<double> server, file;
    for (int run = 0; run < 3; ++run) {
        {
            ServerDatabase database(cluster);
            server.push_back(importMs(package, items, database.text()));
        }
        file.push_back(importMs(package, items, QString()));
    }
    const double onServer = median(server), inFile = median(file);
    std::printf("Unc import of %d items, PostgreSQL  %8.2f s  %7.0f records/s  (runs %.2f, %.2f, %.2f)\n", items,
                onServer / 1000, items / (onServer / 1000), server[0] / 1000, server[1] / 1000, server[2] / 1000);
    std::printf("Unc import of %d items, SQLite      %8.2f s  %7.0f records/s  (runs %.2f, %.2f, %.2f)\n", items,
                inFile / 1000, items / (inFile / 1000), file[0] / 1000, file[1] / 1000, file[2] / 1000);
    std::printf("PostgreSQL / SQLite                %9.2f      (target <= 2.00)%s\n", onServer / inFile,
                onServer / inFile <= 2.0 ? "" : "  OVER");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int items = argc > 2 ? QByteArray(argv[2]).toInt() : 20000;
    const QString cluster = qEnvironmentVariable("MERVANTA_TEST_POSTGRES");
    if (cluster.isEmpty())
        BenchFail(QStringLiteral("MERVANTA_TEST_POSTGRES is not set: source scripts/pg_cluster.sh; "
                                 "pg_cluster_start --durable"));
    QString error;
    if (!SharedRegister::Open(cluster, kAdmin, &error))
        BenchFail(QStringLiteral("cannot reach the cluster: ") + error);
    {
        QSqlQuery fsync(QSqlDatabase::database(kAdmin, false));
        if (fsync.exec(QStringLiteral("SHOW fsync")) && fsync.next())
            std::printf("server fsync = %s\n\n", qPrintable(fsync.value(0).toString()));
    }
    listBench(cluster, records);
    importBench(cluster, items);
    Share().setUserInterface(nullptr);
    QSqlDatabase::database(kAdmin, false).close();
    QSqlDatabase::removeDatabase(kAdmin);
    return 0;
}
