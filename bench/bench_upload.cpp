// Building an upload package for a register of realistic size: reading the pending
// records, writing data.xml (GBK), packing it (deflate level 9) against gzip -9 on the same
// file, and marking the records afterwards.
//
//   bench_upload [records]    (default 50000)

#include "BenchData.h"
#include "BenchProgram.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
#include "upload/SendToBureau.h"
#include "upload/UploadDocument.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace {

class BenchUi : public UserInterface {
public:
    int messageBox(const QString &text, const QString &, unsigned) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return 1;
    }
    QString openFileName(const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &) override { return {}; }
    int execDialog(QObject *) override { return 0; }
};

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

void generate(int records)
{
    QSqlDatabase &db = Dm().adoConn();
    QSqlQuery query(db);
    db.transaction();
    if (!query.prepare(QStringLiteral(
            "insert into S_license (ID,CORP_NAME,REG_ADDRESS,CORPORATION,PRINCIPAL,QUALITY_PRINCIPAL,WORKING_MODE,"
            "LICENSE_NUM,MONITOR_ORG_NAME,LICENSE_DATE,STOREHOUSE_ADDRESS,LICENSE_START_DATE,LICENSE_END_DATE,STATUS,"
            "WORKING_SCOPE,LAST_UPDATE_TIME,GSP_NUM,GSP_DATE,GSP_END_DATE,IS_LOGOUT,LOGOUT_DATE) "
            "values (?,?,?,?,?,?,'',?,?,?,?,?,?,0,?,?,'','','',?,?)")))
        fail(query.lastError().text());
    for (int i = 0; i < records; ++i) {
        const int year = 2000 + int(BenchRandom().bounded(8));
        const bool cancelled = BenchRandom().bounded(20) == 0;
        QString scope;
        for (int line = 0; line < 4; ++line)
            scope += QStringLiteral("%1类：68%2").arg(line % 2 ? QStringLiteral("三") : QStringLiteral("二"))
                         .arg(10 + line * 5) + ChineseText(40) + QStringLiteral("\r\n");
        query.addBindValue(QUuid::createUuid().toString(QUuid::Id128).toUpper());
        query.addBindValue(QStringLiteral("北京") + ChineseText(10) + QStringLiteral("有限公司"));
        query.addBindValue(QStringLiteral("北京市朝阳区") + ChineseText(8) + QStringLiteral("路%1号").arg(i % 900 + 1));
        query.addBindValue(ChineseText(3));
        query.addBindValue(ChineseText(3));
        query.addBindValue(ChineseText(3));
        query.addBindValue(QStringLiteral("京药管械经营许%1第%2号").arg(year).arg(i, 5, 10, QLatin1Char('0')));
        query.addBindValue(QStringLiteral("北京市药品监督管理局"));
        query.addBindValue(DateText(year));
        query.addBindValue(QStringLiteral("北京市通州区") + ChineseText(8) + QStringLiteral("$$北京市大兴区") + ChineseText(8));
        query.addBindValue(DateText(year));
        query.addBindValue(DateText(year + 5));
        query.addBindValue(scope);
        query.addBindValue(QStringLiteral("2024-05-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')));
        query.addBindValue(cancelled ? 1 : 0);
        query.addBindValue(cancelled ? DateText(year + 2) : QString());
        if (!query.exec())
            fail(query.lastError().text());
    }
    db.commit();
}

double seconds(QElapsedTimer &timer)
{
    const double elapsed = timer.nsecsElapsed() / 1e9;
    timer.restart();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    PrepareBenchProgram(appDir);
    BenchUi ui;
    Share().setUserInterface(&ui);
    TfrmDm dm;
    if (!dm.DataModuleCreate())
        fail(QStringLiteral("the data module did not open"));
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));

    QElapsedTimer timer;
    timer.start();
    generate(records);
    std::printf("generated %d pending records in %.2f s (not timed below)\n\n", records, seconds(timer));

    const std::vector<LicenseRow> rows = ReadPendingRecords();
    const double read = seconds(timer);
    const QByteArray document = BuildUploadDocument(SystemInfo().GetZoneCode(), rows);
    const double build = seconds(timer);
    const QString dataXml = appDir + QStringLiteral("data.xml");
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), rows);
    const double buildAndSave = seconds(timer);
    QFile::copy(dataXml, appDir + QStringLiteral("gzip.xml"));
    timer.restart();
    const QString package = ZipUploadPackage(dataXml);
    const double pack = seconds(timer);
    if (package.isEmpty())
        fail(QStringLiteral("packing failed"));
    QProcess gzip;
    gzip.setStandardOutputFile(appDir + QStringLiteral("gzip.xml.gz"));
    timer.restart();
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-9"), QStringLiteral("-c"), appDir + QStringLiteral("gzip.xml")});
    gzip.waitForFinished(-1);
    const double gzipTime = seconds(timer);
    const int marked = MarkRecordsUploaded(rows);
    const double mark = seconds(timer);

    const double megabytes = document.size() / 1048576.0;
    std::printf("%-36s %8.3f s  %10.0f records/s\n", "stage: read pending records", read, records / read);
    std::printf("%-36s %8.3f s  %10.0f records/s  (%.1f MB of GBK XML)\n", "stage: build document in memory", build,
                records / build, megabytes);
    std::printf("%-36s %8.3f s  %10.0f records/s  (target <= 1.5 s)\n", "stage: build and save data.xml",
                buildAndSave, records / buildAndSave);
    std::printf("%-36s %8.3f s  %10.0f records/s  (%.1f MB package)\n", "stage: pack (deflate level 9)", pack,
                records / pack, QFileInfo(package).size() / 1048576.0);
    std::printf("%-36s %8.3f s  (%.1f MB)\n", "reference: gzip -9 on data.xml", gzipTime,
                QFileInfo(appDir + QStringLiteral("gzip.xml.gz")).size() / 1048576.0);
    std::printf("%-36s %8.2f x  (target <= 1.3)\n", "packing time / gzip -9 time", pack / gzipTime);
    std::printf("%-36s %8.3f s  %10.0f records/s  (%d marked)\n", "stage: mark as uploaded", mark, records / mark,
                marked);
    return 0;
}
