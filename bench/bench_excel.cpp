// The Excel import and export over generated records of realistic shape: Chinese names,
// addresses and a business scope of some hundred characters, two storehouses, dates.
//
//   bench_excel [records]            (default 50000)
//       the three rows of the table, each against its anchor, whole processes taking
//       turns, five runs each, medians:
//       .xls import   the program (a process: opens the data file, reads the workbook, merges
//                     every row through the import engine into the empty register) against
//                     python3 with xlrd reading the same workbook and the sqlite3 module
//                     inserting the same rows into a copy of the empty register in one
//                     transaction; target ratio <= 0.6. Beside it the program's read side
//                     alone (the same process without the merge), so the write side shows.
//       .xlsx export  the program (a process: opens the register of `records` rows, shows the
//                     list, runs the export command into an .xlsx) against python3 reading
//                     the same rows from the register in list order and writing them with
//                     xlsxwriter (constant memory); target ratio <= 0.3.
//       .xls export   the same command into an .xls against LibreOffice headless converting
//                     the same rows as CSV to .xls (a warmed profile); target ratio <= 0.1.
//
//   bench_excel [records] export|import|xlsx-export|xlsx-import
//       the stages of one export or import in this process, as below.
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
#include "core/LicenseFields.h"
#include "core/Progress.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportEngine.h"
#include "exchange/XlsWriter.h"
#include "exchange/XlsxWriter.h"
#include "register/Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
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
    // Times that put the list's order apart from the order the rows were written in.
    row.value(C::LAST_UPDATE_TIME) = QStringLiteral("2020-03-04 10:%1:12").arg(i % 60, 2, 10, QLatin1Char('0'));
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
    QString saveFileName(const QString &, const QString &, const QString &) override { return saveName; }
    int execDialog(QObject *) override { return 1; }
    QString last;
    QString saveName; // the file the save dialog gives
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

// LibreOffice headless converting a CSV (UTF-8, text fields) to the format, with the
// profile in the directory; seconds, or -1 when it cannot run.
double libreOfficeConvert(const QString &csv, const QString &dir, const QString &format)
{
    QProcess office;
    office.setStandardOutputFile(QProcess::nullDevice());
    office.setStandardErrorFile(QProcess::nullDevice()); // its warnings about Java
    QElapsedTimer timer;
    timer.start();
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + dir + QStringLiteral("office-profile"),
                  QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1"),
                  QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), dir, csv});
    if (!office.waitForFinished(600000) || office.exitStatus() != QProcess::NormalExit || office.exitCode() != 0)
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
    if (libreOfficeConvert(dir + QStringLiteral("warm.csv"), dir, QStringLiteral("xlsx")) < 0) {
        std::printf("  LibreOffice (soffice) not available: no comparison\n");
        return;
    }
    writeCsv(dir + QStringLiteral("list.csv"), rows);
    const double office = libreOfficeConvert(dir + QStringLiteral("list.csv"), dir, QStringLiteral("xlsx"));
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
    if (libreOfficeConvert(dir + QStringLiteral("import.csv"), dir, QStringLiteral("xlsx")) < 0) {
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

// ---------------------------------------------------------------------------------------
// The table's rows: whole processes, the program's and its anchor's, taking turns.

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

// A process run whole: its wall time and the "key value" lines it printed.
struct ProcessRun {
    double seconds = 0;
    QMap<QString, QString> values;
};

ProcessRun runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        BenchFail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    ProcessRun run;
    run.seconds = seconds(timer);
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            run.values.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return run;
}

ProcessRun runOurs(const QStringList &arguments)
{
    return runProcess(QCoreApplication::applicationFilePath(), arguments);
}

void removeRegister(const QString &appDir)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(appDir + QStringLiteral("data.db") + QLatin1String(suffix));
}

// A fresh copy of the empty register at the path, as the program's build makes it.
void copyEmptyRegister(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (!QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), path))
        BenchFail(QStringLiteral("cannot copy the empty register to ") + path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void printRow(const char *workload, const std::vector<double> &ours, const std::vector<double> &anchor,
              const char *anchorName, double target, const QString &loadBefore)
{
    const double now = median(ours), other = median(anchor);
    std::printf("| %-26s | %7.3f s | %-40s %7.3f s | %5.2f | <= %.1f | load %s -> %s |\n", workload, now, anchorName,
                other, now / other, target, qPrintable(loadBefore), qPrintable(loadAverage()));
    std::fflush(stdout);
}

// The import's columns as the anchor writes them: name, heading the value comes from (empty
// for a column the sheet does not give), kind ("flag", "text").
QString importColumnsJson()
{
    QJsonArray columns;
    for (const LicenseColumn column : WrittenColumns()) {
        if (column == LicenseColumn::STATUS || column == LicenseColumn::LAST_UPDATE_TIME)
            continue;
        const LicenseField &field = Field(column);
        columns.append(QJsonArray{LicenseColumnName(column),
                                  field.excelImportPosition == kNotUsed ? QString() : FieldText(field.excelHeading),
                                  field.kind == FieldKind::Flag ? QStringLiteral("flag") : QStringLiteral("text")});
    }
    return QString::fromUtf8(QJsonDocument(columns).toJson(QJsonDocument::Compact));
}

// python3 with xlrd and the sqlite3 module: every cell of the first sheet read, each row
// inserted with a fresh ID, STATUS 0 and the time into the register, in one transaction.
const char *const kXlrdImport = R"(import sys, json, uuid, sqlite3, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
columns = json.loads(sys.argv[3])
headings = sheet.row_values(0)
places = [headings.index(h) if h else -1 for _, h, _ in columns]
flags = [kind == 'flag' for _, _, kind in columns]
names = ['ID'] + [name for name, _, _ in columns] + ['STATUS', 'LAST_UPDATE_TIME']
db = sqlite3.connect(sys.argv[2], isolation_level=None)
db.execute('PRAGMA journal_mode=WAL')
db.execute('PRAGMA synchronous=NORMAL')
db.execute('BEGIN')
insert = 'INSERT INTO S_license (%s) VALUES (%s)' % (','.join(names), ','.join('?' * len(names)))
now = sys.argv[4]
for r in range(1, sheet.nrows):
    cells = sheet.row_values(r)
    values = [uuid.uuid4().hex.upper()]
    for place, flag in zip(places, flags):
        text = str(cells[place]).strip() if place >= 0 else ''
        values.append((1 if text == '\u662f' else 0) if flag else text)
    values += [0, now]
    db.execute(insert, values)
db.execute('COMMIT')
)";

// python3 with the sqlite3 module and xlsxwriter: the register's rows in list order, the
// 18 columns as text cells under the headings, the flag as the export words it.
const char *const kXlsxwriterExport = R"(import sys, sqlite3, xlsxwriter
columns = sys.argv[3].split(',')
headings = sys.argv[4].split(',')
db = sqlite3.connect(sys.argv[1])
book = xlsxwriter.Workbook(sys.argv[2], {'constant_memory': True})
sheet = book.add_worksheet()
for c, heading in enumerate(headings):
    sheet.write_string(0, c, heading)
flag = columns.index('IS_LOGOUT')
r = 1
for row in db.execute('SELECT %s FROM S_license ORDER BY LAST_UPDATE_TIME DESC, CORP_NAME' % ','.join(columns)):
    for c, value in enumerate(row):
        if c == flag:
            value = '\u662f' if value == 1 else '\u5426' if value in (0, None) else ''
        if value:
            sheet.write_string(r, c, str(value))
    r += 1
book.close()
)";

QString exportColumnNames()
{
    QStringList names;
    for (const LicenseColumn column : ColumnsInOrder(&LicenseField::excelPosition))
        names << LicenseColumnName(column);
    return names.join(QLatin1Char(','));
}

// The register of the export rows: the rows inserted through the store in one transaction,
// the settings the main window asks for set.
void fillRegister(const std::vector<LicenseRow> &rows)
{
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    SystemInfo().SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
    SqlTransaction transaction = Dm().store().beginWrite();
    for (const LicenseRow &row : rows)
        Dm().store().Insert(Dm().adoqryTmp(), row);
    transaction.commit();
}

void benchTable(int count, const QString &dir)
{
    constexpr int Runs = 5;
    const std::vector<LicenseRow> rows = makeRows(count);
    const QString importDir = dir + QStringLiteral("import/"), exportDir = dir + QStringLiteral("export/");
    QDir().mkpath(importDir);
    QDir().mkpath(exportDir);
    const QString xls = dir + QStringLiteral("import.xls");
    {
        XlsWriter writer;
        writer.appendRow(ExcelExportHeadings());
        for (const LicenseRow &row : rows)
            writer.appendRow(ExcelExportValues(row));
        if (!writer.save(xls, nullptr))
            fail("workbook not written");
    }
    const QString csv = dir + QStringLiteral("list.csv");
    writeCsv(csv, rows);
    writeCsv(dir + QStringLiteral("warm.csv"), {rows.begin(), rows.begin() + std::min<std::size_t>(10, rows.size())});
    // The export's register, made by a process of its own (the program's store writing it).
    runOurs({QStringLiteral("--fill"), exportDir, QString::number(count)});
    std::printf("%d records; workbook %.1f MB, CSV %.1f MB; the register for the exports %.1f MB (not timed)\n", count,
                QFileInfo(xls).size() / 1048576.0, QFileInfo(csv).size() / 1048576.0,
                QFileInfo(exportDir + QStringLiteral("data.db")).size() / 1048576.0);
    std::printf("each row: the median of %d whole-process runs, the program and its anchor taking turns\n\n", Runs);
    std::fflush(stdout);

    // .xls import
    {
        const QString loadBefore = loadAverage();
        const QString anchorDb = dir + QStringLiteral("anchor.db");
        const QString columns = importColumnsJson();
        std::vector<double> ours, readSide, anchor;
        std::vector<long> peaks, anchorPeaks;
        for (int run = 0; run < Runs; ++run) {
            removeRegister(importDir);
            const ProcessRun read = runOurs({QStringLiteral("--read"), importDir, xls});
            removeRegister(importDir);
            const ProcessRun whole = runOurs({QStringLiteral("--import"), importDir, xls});
            if (whole.values.value(QStringLiteral("imported")).toInt() != count)
                fail("not every row was imported");
            copyEmptyRegister(anchorDb);
            const ProcessRun python = runProcess(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QString::fromUtf8(kXlrdImport) +
                     QStringLiteral("import resource\nprint('peak', resource.getrusage(resource.RUSAGE_SELF).ru_maxrss "
                                    "// 1024)\n"),
                 xls, anchorDb, columns, Share().NowText()});
            ours.push_back(whole.seconds);
            readSide.push_back(read.seconds);
            anchor.push_back(python.seconds);
            peaks.push_back(whole.values.value(QStringLiteral("peak")).toLong());
            anchorPeaks.push_back(python.values.value(QStringLiteral("peak")).toLong());
            std::printf("  .xls import run %d: program %.3f s (read side alone %.3f s, peak %ld MB), xlrd + sqlite3 "
                        "%.3f s (peak %ld MB)\n",
                        run + 1, whole.seconds, read.seconds, peaks.back(), python.seconds, anchorPeaks.back());
            std::fflush(stdout);
        }
        std::printf("  read side alone (start, open, headings, every row mapped) %.3f s; the write side the rest, "
                    "%.3f s\n",
                    median(readSide), median(ours) - median(readSide));
        printRow(".xls import", ours, anchor, "xlrd + sqlite3 (python3)", 0.6, loadBefore);
        std::printf("\n");
    }

    // .xlsx export, .xls export
    const bool office = libreOfficeConvert(dir + QStringLiteral("warm.csv"), dir, QStringLiteral("xls")) >= 0;
    for (const bool asXlsx : {true, false}) {
        const QString loadBefore = loadAverage();
        const QString target = dir + (asXlsx ? QStringLiteral("export.xlsx") : QStringLiteral("export.xls"));
        std::vector<double> ours, anchor;
        for (int run = 0; run < Runs; ++run) {
            QFile::remove(target);
            const ProcessRun whole = runOurs({QStringLiteral("--export"), exportDir, target});
            if (whole.values.value(QStringLiteral("written")).toInt() != count)
                fail("not every row was exported");
            ours.push_back(whole.seconds);
            double other = -1;
            if (asXlsx) {
                other = runProcess(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"), QString::fromUtf8(kXlsxwriterExport),
                                    exportDir + QStringLiteral("data.db"), dir + QStringLiteral("anchor.xlsx"),
                                    exportColumnNames(), ExcelExportHeadings().join(QLatin1Char(','))})
                            .seconds;
            } else if (office) {
                QFile::remove(dir + QStringLiteral("list.xls"));
                other = libreOfficeConvert(csv, dir, QStringLiteral("xls"));
            }
            anchor.push_back(other);
            std::printf("  %s export run %d: program %.3f s (the command %s s, peak %s MB), %s %.3f s\n",
                        asXlsx ? ".xlsx" : ".xls", run + 1, whole.seconds,
                        qPrintable(whole.values.value(QStringLiteral("command"))),
                        qPrintable(whole.values.value(QStringLiteral("peak"))), asXlsx ? "xlsxwriter" : "LibreOffice",
                        other);
            std::fflush(stdout);
        }
        if (asXlsx)
            printRow(".xlsx export", ours, anchor, "xlsxwriter (python3)", 0.3, loadBefore);
        else if (office)
            printRow(".xls export", ours, anchor, "LibreOffice CSV->xls (soffice)", 0.1, loadBefore);
        else
            std::printf("| .xls export | %7.3f s | LibreOffice (soffice) not available here: no anchor |\n",
                        median(ours));
        std::printf("\n");
    }
}

// The program's side of a row, in a process of its own; prints "key value" lines.
int childRun(const QString &mode, const QString &appDir, const QString &argument)
{
    SilentUi ui;
    ui.saveName = argument;
    TfrmDm dm;
    // The register in appDir is the one the run finds there; without one, a fresh copy of
    // the empty register.
    OpenBenchProgram(appDir, ui, dm);
    if (mode == QStringLiteral("--fill")) {
        fillRegister(makeRows(argument.toInt()));
    } else if (mode == QStringLiteral("--read")) {
        const ExcelImportSheet sheet(argument);
        THickeyInfo record;
        for (int i = 0; i < sheet.recordCount(); ++i)
            sheet.fill(i, record);
    } else if (mode == QStringLiteral("--import")) {
        // What the import command does once the file is chosen, the window left out.
        SilentProgress progress;
        const ExcelImportSheet sheet(argument);
        ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
        RunExcelImport(sheet, progress, engine);
        std::printf("imported %d\n", engine.counters().imported);
    } else {
        // The list as the main window shows it, then its export command.
        TfrmMain main;
        main.ReloadList();
        QElapsedTimer timer;
        timer.start();
        main.action(QStringLiteral("actExportExcel"))->trigger();
        std::printf("command %.3f\n", seconds(timer));
        if (!ui.last.isEmpty() || !QFileInfo::exists(argument))
            BenchFail(QStringLiteral("the export failed: ") + ui.last);
        std::printf("written %d\n", main.listRowCount());
    }
    std::printf("peak %ld\n", PeakMegabytes());
    Share().setUserInterface(nullptr);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]).startsWith("--"))
        return childRun(QString::fromLatin1(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();

    QTemporaryDir temporary;
    const QString dir = temporary.path() + QLatin1Char('/');
    if (mode.isEmpty()) {
        benchTable(count, dir);
        return 0;
    }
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
