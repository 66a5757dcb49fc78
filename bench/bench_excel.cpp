// The Excel export and import over generated records of realistic shape: Chinese names,
// addresses and a business scope of some hundred characters, two storehouses, dates.
//
//   bench_excel [records] [export|import]   (default 50000, both; each runs in its own
//                                            process so that the peak memory is its own)
//
// Export: the list's rows (in memory, as the record list holds them) to a workbook; targets
// 50,000 records in at most 1.5 s and a peak below 300 MB. Import: a workbook of new rows
// into an empty register, end to end (open, heading check, mapping, merge); target at least
// 5,000 rows per second and a peak below 300 MB.

#include "BenchData.h"
#include "BenchProgram.h"
#include "core/Dm.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportEngine.h"
#include "exchange/XlsWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>


#include <cstdio>
#include <vector>

namespace {
LicenseRow makeRow(int i)
{
    using C = LicenseColumn;
    LicenseRow row;
    row.value(C::ID) = Share().NewId();
    row.value(C::CORP_NAME) = ChineseText(8) + QStringLiteral("医疗器械有限公司%1").arg(i);
    row.value(C::REG_ADDRESS) = ChineseText(14) + QStringLiteral("%1号").arg(i % 900 + 1);
    row.value(C::CORPORATION) = ChineseText(3);
    row.value(C::PRINCIPAL) = ChineseText(3);
    row.value(C::QUALITY_PRINCIPAL) = ChineseText(3);
    row.value(C::LICENSE_NUM) = QStringLiteral("京%1").arg(i, 8, 10, QLatin1Char('0'));
    row.value(C::MONITOR_ORG_NAME) = QStringLiteral("北京市食品药品监督管理局");
    row.value(C::LICENSE_DATE) = QStringLiteral("2006-05-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
    row.value(C::STOREHOUSE_ADDRESS) = ChineseText(12) + QStringLiteral("$$") + ChineseText(12);
    row.value(C::LICENSE_START_DATE) = row.value(C::LICENSE_DATE);
    row.value(C::LICENSE_END_DATE) = QStringLiteral("2011-05-01");
    row.value(C::STATUS) = QStringLiteral("0");
    row.value(C::WORKING_SCOPE) = QStringLiteral("Ⅲ类：6815注射穿刺器械，6821医用电子仪器设备；Ⅱ类：") + ChineseText(200);
    row.value(C::LAST_UPDATE_TIME) = QStringLiteral("2020-03-04 10:11:12");
    row.value(C::IS_LOGOUT) = i % 40 ? QStringLiteral("0") : QStringLiteral("1");
    return row;
}

class SilentUi : public UserInterface {
public:
    int messageBox(const QString &text, const QString &, unsigned) override
    {
        last = text;
        return 1;
    }
    QString openFileName(const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &) override { return {}; }
    int execDialog(QObject *) override { return 1; }
    QString last;
};

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void fail(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    std::exit(1);
}

void benchExport(int count, const QString &dir)
{
    std::vector<LicenseRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(makeRow(i));
    std::printf("export: %d rows generated in memory (not timed), peak RSS %ld MB\n", count, PeakMegabytes());

    // The stages on their own: rows encoded into the writer, then the file written.
    QElapsedTimer timer;
    {
        timer.start();
        XlsWriter writer;
        writer.appendRow(ExcelExportHeadings());
        for (const LicenseRow &row : rows)
            writer.appendRow(ExcelExportValues(row));
        std::printf("  stage: values + encode rows     %7.3f s\n", seconds(timer));
        timer.start();
        if (!writer.save(dir + QStringLiteral("stages.xls"), nullptr))
            fail("stage save failed");
        std::printf("  stage: save compound file       %7.3f s\n", seconds(timer));
    }
    QFile::remove(dir + QStringLiteral("stages.xls"));

    const QString path = dir + QStringLiteral("export.xls");
    SilentProgress progress;
    timer.start();
    const int written = WriteExportWorkbook(path, count, [&](int i) -> const LicenseRow & { return rows[std::size_t(i)]; },
                                            progress);
    const double total = seconds(timer);
    std::printf("  export end to end: %d records in %.3f s = %.0f records/s (target <= 1.5 s); file %.1f MB\n",
                written, total, written / total, QFileInfo(path).size() / 1048576.0);
    std::printf("  peak RSS %ld MB (target < 300 MB)\n", PeakMegabytes());
}

void benchImport(int count, const QString &dir)
{
    const QString path = dir + QStringLiteral("import.xls");
    {
        XlsWriter writer;
        writer.appendRow(ExcelExportHeadings());
        for (int i = 0; i < count; ++i)
            writer.appendRow(ExcelExportValues(makeRow(i)));
        if (!writer.save(path, nullptr))
            fail("workbook not written");
    }
    std::printf("import: workbook of %d new rows, %.1f MB (not timed), peak RSS %ld MB\n", count,
                QFileInfo(path).size() / 1048576.0, PeakMegabytes());

    QElapsedTimer timer;
    timer.start();
    {
        const ExcelImportSheet sheet(path);
        std::printf("  stage: open + heading check     %7.3f s\n", seconds(timer));
        timer.start();
        THickeyInfo record;
        for (int i = 0; i < sheet.recordCount(); ++i)
            sheet.fill(i, record);
        std::printf("  stage: read + map rows          %7.3f s\n", seconds(timer));
    }

    SilentProgress progress;
    timer.start();
    const ExcelImportSheet sheet(path);
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    RunExcelImport(sheet, progress, engine);
    const double total = seconds(timer);
    std::printf("  import end to end: %d imported in %.2f s = %.0f rows/s (target >= 5000)\n",
                engine.counters().imported, total, count / total);
    std::printf("  peak RSS %ld MB (target < 300 MB)\n", PeakMegabytes());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (mode.isEmpty()) {
        for (const char *part : {"export", "import"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::number(count), QString::fromLatin1(part)});
            child.waitForFinished(-1);
            if (child.exitCode() != 0)
                return child.exitCode();
        }
        return 0;
    }

    QTemporaryDir temporary;
    const QString dir = temporary.path() + QLatin1Char('/');
    PrepareBenchProgram(dir);
    SilentUi ui;
    Share().setUserInterface(&ui);
    TfrmDm dm;
    if (!dm.DataModuleCreate())
        fail("the data module did not open");
    if (mode == "export")
        benchExport(count, dir);
    else
        benchImport(count, dir);
    Share().setUserInterface(nullptr);
    return 0;
}
