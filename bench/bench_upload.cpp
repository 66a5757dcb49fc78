// The send's packing for a register of realistic size, as the command runs it: the pending
// records read and written into data.xml (GBK) as they come, then packed into the upload
// package (deflate level 9). Against gzip -9 run as a process on the same data.xml, the
// two in turn, medians of the runs, with the package's size against gzip's output and the
// machine's load; then the marking of the records.
//
//   bench_upload [records] [runs]    (default 50000 records, 5 runs)

#include "BenchProgram.h"
#include "PendingLicenses.h"
#include "core/Dm.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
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

struct Packing {
    double writing = 0; // reading the pending records and writing data.xml
    double packing = 0; // ZipUploadPackage
    qint64 packageBytes = 0;
};

// One packing as the send command makes it; the package is removed afterwards, so that
// the next run's name is free within the same second.
Packing packPendingRecords(const QString &dataXml, std::vector<SentRecord> &sent)
{
    Packing result;
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<PendingRecords> pending = Dm().store().pendingRecords();
    sent.clear();
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), [&](LicenseRow &row) {
        if (!pending->next(row))
            return false;
        sent.push_back({row.value(LicenseColumn::ID), row.value(LicenseColumn::LAST_UPDATE_TIME)});
        return true;
    });
    result.writing = timer.nsecsElapsed() / 1e9;
    QString reason;
    const QString package = ZipUploadPackage(dataXml, &reason);
    result.packing = timer.nsecsElapsed() / 1e9 - result.writing;
    if (package.isEmpty())
        BenchFail(QStringLiteral("packing failed: ") + reason);
    result.packageBytes = QFileInfo(package).size();
    QFile::remove(package);
    return result;
}

// gzip -9 as a process of its own, from its start to its end; returns the seconds.
double gzipOnce(const QString &input, const QString &output)
{
    QProcess gzip;
    gzip.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-9"), QStringLiteral("-c"), input});
    if (!gzip.waitForFinished(-1) || gzip.exitStatus() != QProcess::NormalExit || gzip.exitCode() != 0)
        BenchFail(QStringLiteral("gzip -9 failed: ") + QString::fromLocal8Bit(gzip.readAllStandardError()));
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    PrintingUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));

    QElapsedTimer timer;
    timer.start();
    InsertPendingLicenses(records);
    std::printf("generated %d pending records in %.2f s (not timed below)\n", records, timer.nsecsElapsed() / 1e9);

    // gzip's input: the same document, written once beforehand (not timed).
    const QString dataXml = appDir + QStringLiteral("data.xml");
    const QString anchorXml = appDir + QStringLiteral("anchor.xml");
    const QString anchorGz = appDir + QStringLiteral("anchor.xml.gz");
    std::vector<SentRecord> sent;
    {
        const std::unique_ptr<PendingRecords> pending = Dm().store().pendingRecords();
        SaveUploadDocument(anchorXml, SystemInfo().GetZoneCode(), [&](LicenseRow &row) { return pending->next(row); });
    }
    const double megabytes = QFileInfo(anchorXml).size() / 1e6;
    std::printf("data.xml: %.1f MB of GBK XML\n\n", megabytes);

    std::vector<double> ours, theirs, writing, packing;
    qint64 packageBytes = 0;
    for (int run = 1; run <= runs; ++run) {
        const Packing packed = packPendingRecords(dataXml, sent);
        const double gzip = gzipOnce(anchorXml, anchorGz);
        ours.push_back(packed.writing + packed.packing);
        theirs.push_back(gzip);
        writing.push_back(packed.writing);
        packing.push_back(packed.packing);
        packageBytes = packed.packageBytes;
        std::printf("run %d: packing %.3f s (data.xml %.3f s, package %.3f s), gzip -9 %.3f s, load %s\n", run,
                    packed.writing + packed.packing, packed.writing, packed.packing, gzip, qPrintable(LoadAverage()));
    }
    const qint64 gzipBytes = QFileInfo(anchorGz).size();
    std::printf("\n%-38s %8.3f s  %10.0f records/s\n", "stage: read records, write data.xml", Median(writing),
                records / Median(writing));
    std::printf("%-38s %8.3f s  %10.0f records/s  (%.1f MB package)\n", "stage: pack (deflate level 9)",
                Median(packing), records / Median(packing), packageBytes / 1e6);

    timer.restart();
    const int marked = Dm().store().MarkUploaded(sent);
    const double mark = timer.nsecsElapsed() / 1e9;
    std::printf("%-38s %8.3f s  %10.0f records/s  (%d marked)\n\n", "stage: mark as uploaded", mark, records / mark,
                marked);

    const double now = Median(ours);
    const double anchor = Median(theirs);
    std::printf("workload: send: packing %d (%.1f MB data.xml)\n", records, megabytes);
    std::printf("  now %.3f s | anchor: gzip -9 of the same data.xml %.3f s | ratio %.2f | target <= 1.0 | "
                "medians of %d, load %s\n",
                now, anchor, now / anchor, runs, qPrintable(LoadAverage()));
    std::printf("  package %.2f MB | gzip -9 output %.2f MB | size ratio %.3f | target <= 1.02\n", packageBytes / 1e6,
                gzipBytes / 1e6, double(packageBytes) / double(gzipBytes));
    return 0;
}
