// Building an upload package for a register of realistic size: reading the pending
// records, writing data.xml (GBK), packing it (deflate level 9) against gzip -9 on the same
// file, and marking the records afterwards.
//
//   bench_upload [records]    (default 50000)

#include "BenchProgram.h"
#include "PendingLicenses.h"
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
#include <QTemporaryDir>
#include <cstdio>

namespace {

double seconds(QElapsedTimer &timer)
{
    const double elapsed = timer.nsecsElapsed() / 1e9;
    timer.restart();
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    PrintingUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));

    QElapsedTimer timer;
    timer.start();
    InsertPendingLicenses(records);
    std::printf("generated %d pending records in %.2f s (not timed below)\n\n", records, seconds(timer));

    std::vector<LicenseRow> rows;
    std::vector<SentRecord> sent;
    {
        const std::unique_ptr<PendingRecords> pending = Dm().store().pendingRecords();
        for (LicenseRow row; pending->next(row);) {
            sent.push_back({row.value(LicenseColumn::ID), row.value(LicenseColumn::LAST_UPDATE_TIME)});
            rows.push_back(row);
        }
    }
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
        BenchFail(QStringLiteral("packing failed"));
    QProcess gzip;
    gzip.setStandardOutputFile(appDir + QStringLiteral("gzip.xml.gz"));
    timer.restart();
    gzip.start(QStringLiteral("gzip"),
               {QStringLiteral("-9"), QStringLiteral("-c"), appDir + QStringLiteral("gzip.xml")});
    gzip.waitForFinished(-1);
    const double gzipTime = seconds(timer);
    const int marked = Dm().store().MarkUploaded(sent);
    const double mark = seconds(timer);

    const double megabytes = document.size() / 1048576.0;
    std::printf("%-36s %8.3f s  %10.0f records/s\n", "stage: read pending records", read, records / read);
    std::printf("%-36s %8.3f s  %10.0f records/s  (%.1f MB of GBK XML)\n", "stage: build document in memory", build,
                records / build, megabytes);
    std::printf("%-36s %8.3f s  %10.0f records/s  (target <= 1.5 s)\n", "stage: build and save data.xml", buildAndSave,
                records / buildAndSave);
    std::printf("%-36s %8.3f s  %10.0f records/s  (%.1f MB package)\n", "stage: pack (deflate level 9)", pack,
                records / pack, QFileInfo(package).size() / 1048576.0);
    std::printf("%-36s %8.3f s  (%.1f MB)\n", "reference: gzip -9 on data.xml", gzipTime,
                QFileInfo(appDir + QStringLiteral("gzip.xml.gz")).size() / 1048576.0);
    std::printf("%-36s %8.2f x  (target <= 1.3)\n", "packing time / gzip -9 time", pack / gzipTime);
    std::printf("%-36s %8.3f s  %10.0f records/s  (%d marked)\n", "stage: mark as uploaded", mark, records / mark,
                marked);
    return 0;
}
