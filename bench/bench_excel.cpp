// The Excel export and import over generated records of realistic shape: Chinese names,
// addresses and a business scope of some hundred characters, two storehouses, dates.
//
//   bench_excel [records] [export|import|xlsx-export|xlsx-import]
//       (default 50000, all four; each runs in its own process so that the peak memory is its own)
//
// Export: the list's rows (in memory, as the record list holds them) to a workbook; targets
// 50,000 records in at most 1.5 s and a peak below 300 MB. Import: a workbook of new rows
// into an empty register, end to end (open, heading check, mapping, merge); target at least
// 5,000 rows per second and a peak below 300 MB; beside it the anchor from the same run, xlrd
// (/usr/bin/python3) reading every cell plus the sqlite3 shell inserting the same rows in one
// transaction, target at most 0.6 times that.
//
// xlsx-export: the same rows to an .xlsx, against LibreOffice headless converting the same
// rows as CSV to .xlsx (its second run, the profile made by the first); target at most 0.5
// times LibreOffice and a peak below 300 MB. xlsx-import: the rows in an .xlsx written by
// LibreOffice (shared strings) and in an .xls; the read stage (open, heading check, every
// record mapped) and the import end to end of each, and openpyxl reading the .xlsx in
// read-only mode (every cell's value, timed inside Python); target the .xlsx no slower than
// the .xls and at most 0.5 times openpyxl. The read stage of the rows as our own export
// writes them (inline strings) is shown beside it. The read stages are the least of three
// runs and the imports the least of two, the workbooks taking turns.

#include "BenchData.h"
#include "BenchProgram.h"
#include "ImportAnchors.h"
#include "core/Dm.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportEngine.h"
#include "exchange/XlsWriter.h"
#include "exchange/XlsxWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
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
    row.value(C::WORKING_SCOPE) =
        QStringLiteral("Ⅲ类：6815注射穿刺器械，6821医用电子仪器设备；Ⅱ类：") + ChineseText(200);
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
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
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
    const int written = WriteExportWorkbook(
        path, count, [&](int i) -> const LicenseRow & { return rows[std::size_t(i)]; }, progress);
    const double total = seconds(timer);
    std::printf("  export end to end: %d records in %.3f s = %.0f records/s (target <= 1.5 s); file %.1f MB\n", written,
                total, written / total, QFileInfo(path).size() / 1048576.0);
    std::printf("  peak RSS %ld MB (target < 300 MB)\n", PeakMegabytes());
}

QStringList csvFields(const QStringList &values)
{
    QStringList fields;
    for (QString value : values)
        fields << QLatin1Char('"') + value.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return fields;
}

// The rows as a UTF-8 CSV file, every field quoted.
void writeCsv(const QString &path, const std::vector<LicenseRow> &rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("CSV not written");
    file.write(csvFields(ExcelExportHeadings()).join(QLatin1Char(',')).toUtf8() + "\n");
    for (const LicenseRow &row : rows)
        file.write(csvFields(ExcelExportValues(row)).join(QLatin1Char(',')).toUtf8() + "\n");
}

// LibreOffice headless converting a CSV (UTF-8, text fields) to .xlsx; seconds, or -1.
double libreOfficeToXlsx(const QString &csv, const QString &dir)
{
    QProcess office;
    office.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + dir + QStringLiteral("office-profile"),
                  QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1"),
                  QStringLiteral("--convert-to"), QStringLiteral("xlsx"), QStringLiteral("--outdir"), dir, csv});
    if (!office.waitForFinished(600000) || office.exitCode() != 0)
        return -1;
    return seconds(timer);
}

std::vector<LicenseRow> makeRows(int count)
{
    std::vector<LicenseRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(makeRow(i));
    return rows;
}

void benchXlsxExport(int count, const QString &dir)
{
    std::vector<LicenseRow> rows = makeRows(count);
    std::printf("xlsx export: %d rows generated in memory (not timed), peak RSS %ld MB\n", count, PeakMegabytes());
    const QString path = dir + QStringLiteral("export.xlsx");
    SilentProgress progress;
    QElapsedTimer timer;
    timer.start();
    const int written = WriteExportWorkbook(
        path, count, [&](int i) -> const LicenseRow & { return rows[std::size_t(i)]; }, progress, ExportFormat::Xlsx);
    const double ours = seconds(timer);
    std::printf("  export end to end: %d records in %.3f s = %.0f records/s; file %.1f MB\n", written, ours,
                written / ours, QFileInfo(path).size() / 1048576.0);
    std::printf("  peak RSS %ld MB (target < 300 MB)\n", PeakMegabytes());

    writeCsv(dir + QStringLiteral("warm.csv"), {rows.begin(), rows.begin() + std::min<std::size_t>(10, rows.size())});
    if (libreOfficeToXlsx(dir + QStringLiteral("warm.csv"), dir) < 0) {
        std::printf("  LibreOffice (soffice) not available: no comparison\n");
        return;
    }
    writeCsv(dir + QStringLiteral("list.csv"), rows);
    const double office = libreOfficeToXlsx(dir + QStringLiteral("list.csv"), dir);
    std::printf("  LibreOffice headless, the same rows from CSV to .xlsx: %.3f s\n", office);
    std::printf("  ratio ours / LibreOffice: %.3f (target <= 0.5)\n", ours / office);
}

// The read stage: open, heading check and every record mapped.
double readStage(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const ExcelImportSheet sheet(path);
    THickeyInfo record;
    for (int i = 0; i < sheet.recordCount(); ++i)
        sheet.fill(i, record);
    return seconds(timer);
}

double importEndToEnd(const QString &path, int expected)
{
    Share().ExecSql(Dm().adoqryTmp(), QStringLiteral("delete from S_license"));
    SilentProgress progress;
    QElapsedTimer timer;
    timer.start();
    const ExcelImportSheet sheet(path);
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    RunExcelImport(sheet, progress, engine);
    const double total = seconds(timer);
    if (engine.counters().imported != expected)
        fail("not every row was imported");
    return total;
}

void benchXlsxImport(int count, const QString &dir)
{
    const std::vector<LicenseRow> rows = makeRows(count);
    const QString xls = dir + QStringLiteral("import.xls");
    {
        XlsWriter writer;
        writer.appendRow(ExcelExportHeadings());
        for (const LicenseRow &row : rows)
            writer.appendRow(ExcelExportValues(row));
        if (!writer.save(xls, nullptr))
            fail("workbook not written");
    }
    writeCsv(dir + QStringLiteral("import.csv"), rows);
    QString xlsx = dir + QStringLiteral("import.xlsx");
    if (libreOfficeToXlsx(dir + QStringLiteral("import.csv"), dir) < 0) {
        std::printf("  LibreOffice (soffice) not available: the .xlsx of our own export instead\n");
        SilentProgress progress;
        WriteExportWorkbook(
            xlsx, count, [&](int i) -> const LicenseRow & { return rows[std::size_t(i)]; }, progress,
            ExportFormat::Xlsx);
    }
    std::printf("xlsx import: %d new rows; .xlsx %.1f MB (LibreOffice, shared strings), .xls %.1f MB (not timed)\n",
                count, QFileInfo(xlsx).size() / 1048576.0, QFileInfo(xls).size() / 1048576.0);

    // The same rows as our own export writes them (inline strings, no font runs).
    const QString plain = dir + QStringLiteral("plain.xlsx");
    {
        SilentProgress progress;
        WriteExportWorkbook(
            plain, count, [&](int i) -> const LicenseRow & { return rows[std::size_t(i)]; }, progress,
            ExportFormat::Xlsx);
    }
    // Each the least of some runs, the workbooks in turn, as the machine's load comes and goes.
    double readXlsx = 1e9, readPlain = 1e9, readXls = 1e9;
    for (int run = 0; run < 3; ++run) {
        readXlsx = std::min(readXlsx, readStage(xlsx));
        readPlain = std::min(readPlain, readStage(plain));
        readXls = std::min(readXls, readStage(xls));
    }
    std::printf("  stage: read .xlsx (open, headings, map) %7.3f s (least of 3)\n", readXlsx);
    std::printf("  stage: read .xlsx of our export (inline strings) %7.3f s\n", readPlain);
    std::printf("  stage: read .xls  (open, headings, map) %7.3f s\n", readXls);
    double wholeXlsx = 1e9, wholeXls = 1e9;
    for (int run = 0; run < 2; ++run) {
        wholeXlsx = std::min(wholeXlsx, importEndToEnd(xlsx, count));
        wholeXls = std::min(wholeXls, importEndToEnd(xls, count));
    }
    std::printf("  import end to end (least of 2): .xlsx %.2f s = %.0f rows/s, .xls %.2f s = %.0f rows/s "
                "(target .xlsx <= .xls)\n",
                wholeXlsx, count / wholeXlsx, wholeXls, count / wholeXls);

    const QString script = QStringLiteral("import sys, time, openpyxl\n"
                                          "start = time.perf_counter()\n"
                                          "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                                          "cells = 0\n"
                                          "for row in book.worksheets[0].iter_rows(values_only=True):\n"
                                          "    cells += sum(1 for value in row if value is not None)\n"
                                          "print('%.3f %d' % (time.perf_counter() - start, cells))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, xlsx});
    if (python.waitForFinished(600000) && python.exitCode() == 0) {
        const double openpyxl = python.readAllStandardOutput().split(' ').first().toDouble();
        std::printf("  openpyxl read-only, every cell: %.3f s\n", openpyxl);
        std::printf("  ratio read stage .xlsx / openpyxl: %.3f, import end to end / openpyxl: %.3f (target <= 0.5)\n",
                    readXlsx / openpyxl, wholeXlsx / openpyxl);
    } else {
        std::printf("  openpyxl (/usr/bin/python3) not available: no comparison\n");
    }
    std::printf("  peak RSS %ld MB\n", PeakMegabytes());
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

    // The anchor from the same run: xlrd reading every cell of the workbook, then the sqlite3
    // shell inserting the same rows into an empty table in one transaction.
    ImportAnchorScripts scripts(dir);
    {
        const ExcelImportSheet rows(path);
        THickeyInfo record;
        for (int i = 0; i < rows.recordCount(); ++i) {
            rows.fill(i, record);
            scripts.add(record);
        }
    }
    scripts.close();
    const QString script = QStringLiteral("import sys, xlrd\n"
                                          "book = xlrd.open_workbook(sys.argv[1])\n"
                                          "sheet = book.sheet_by_index(0)\n"
                                          "cells = 0\n"
                                          "for r in range(sheet.nrows):\n"
                                          "    cells += len(sheet.row_values(r))\n");
    const double xlrd = TimedRun(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    const double insert = scripts.runInsert();
    std::printf("  anchor: xlrd %.2f s + sqlite3 insert in one transaction %.2f s = %.2f s; the import %.2f times "
                "that (target <= 0.60)\n",
                xlrd, insert, xlrd + insert, total / (xlrd + insert));
    std::printf("  peak RSS %ld MB (target < 300 MB)\n", PeakMegabytes());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (mode.isEmpty()) {
        for (const char *part : {"export", "import", "xlsx-export", "xlsx-import"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QString::number(count), QString::fromLatin1(part)});
            child.waitForFinished(-1);
            if (child.exitCode() != 0)
                return child.exitCode();
        }
        return 0;
    }

    QTemporaryDir temporary;
    const QString dir = temporary.path() + QLatin1Char('/');
    SilentUi ui;
    TfrmDm dm;
    OpenBenchProgram(dir, ui, dm);
    if (mode == "export")
        benchExport(count, dir);
    else if (mode == "import")
        benchImport(count, dir);
    else if (mode == "xlsx-export")
        benchXlsxExport(count, dir);
    else
        benchXlsxImport(count, dir);
    Share().setUserInterface(nullptr);
    return 0;
}
