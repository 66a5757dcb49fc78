// The Unc import over a generated package of realistic shape: every element of the
// document format, Chinese text in GBK, two storehouses and three workers per enterprise.
// The package is imported into an empty register, then again over it with
// "全部覆盖 &O" pressed at the first duplicate. Prints records per second end to end
// (unpacking included), the time of each stage and the peak memory, and each import next
// to its anchor from the same run: xmllint --stream over the same document plus the sqlite3
// shell inserting the same rows into an empty copy of the table in one transaction (for the
// overwrite: updating them by licence number in one transaction).
//
//   bench_unc_import [items] [--window] [--keep]
//       items     default 20000
//       --window  reports to the real progress window instead of a silent one
//       --keep    leaves the program directory with the package and the register
//
//   bench_unc_import --empty [items]
//       a package of empty <CorpDetail/> items only (default 1000000), every one skipped,
//       imported through the real progress window: the time and the peak memory it added
//
//   bench_unc_import --row [items ...] [--runs N] [--keep]
//       the table's row "Unc import, N new (lean document)" for each size (default 20000 and
//       1000000): a lean package (the elements the import reads, nothing else) imported
//       into an empty register through the real progress window, each run in a process of
//       its own, against unzip + xmllint --stream + the sqlite3 shell inserting the same
//       rows into an empty table in one transaction, each run as a real process; the two
//       alternately, medians of 5 runs each (3 from 100,000 items on, or N), with the load

#include "BenchData.h"
#include "BenchProgram.h"
#include "ImportAnchors.h"
#include "core/Dm.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
#include "exchange/ImportProgress.h"
#include "exchange/OverrideOrIgnore.h"
#include "exchange/UncDocument.h"
#include "exchange/UncImport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <zip.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

#define MERVANTA_NAME_OF(name) #name,
const char *const kCorpInfo[] = {MERVANTA_UNC_CORP_INFO_TEXTS(MERVANTA_NAME_OF)};
const char *const kCorpAdd[] = {MERVANTA_UNC_CORP_ADD_TEXTS(MERVANTA_NAME_OF)};
const char *const kChangeInfo[] = {MERVANTA_UNC_CHANGE_INFO_TEXTS(MERVANTA_NAME_OF)};
const char *const kWorkerInfo[] = {MERVANTA_UNC_WORKER_INFO_TEXTS(MERVANTA_NAME_OF)};
#undef MERVANTA_NAME_OF

void element(QString &xml, const char *name, const QString &value)
{
    xml += QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>') + value + QStringLiteral("</") +
           QLatin1String(name) + QLatin1Char('>');
}

// The value an element of that name gets: the fields the import reads look real, the rest
// are short numbers or Chinese text.
QString valueFor(const char *name, int index)
{
    const QByteArray n(name);
    if (n == "corp_name")
        return ChineseText(8) + QStringLiteral("医疗器械有限公司");
    if (n == "reg_address")
        return ChineseText(14) + QStringLiteral("%1号").arg(index % 900 + 1);
    if (n.endsWith("_name"))
        return ChineseText(3);
    if (n == "working_scope")
        return QStringLiteral("Ⅲ类：6815注射穿刺器械，6821医用电子仪器设备；Ⅱ类：") + ChineseText(60);
    if (n == "inst_license_num")
        return QStringLiteral("京%1").arg(index, 6, 10, QLatin1Char('0'));
    if (n == "monitor_org_id")
        return QStringLiteral("北京市药品监督管理局");
    if (n == "inst_date")
        return QStringLiteral("2020-03-04 10:11:12");
    if (n.endsWith("_date") || n == "apply_time")
        return QStringLiteral("20%1-0%2-1%3")
            .arg(DigitText(2), DigitText(1).replace(QLatin1Char('0'), QLatin1Char('1')), DigitText(1));
    if (n == "status")
        return index % 50 == 0 ? QStringLiteral("4") : QStringLiteral("1");
    if (n.endsWith("idcard"))
        return DigitText(18);
    if (n.contains("remark") || n.contains("circs") || n.contains("scope"))
        return ChineseText(20);
    return DigitText(6);
}

// A CorpDetail holding only what the import reads: the texts of C_c_corp_info and
// S_c_corp_add it maps and two storehouses.
QString leanCorpDetail(int index)
{
    QString xml;
    xml.reserve(1200);
    xml += QStringLiteral("<CorpDetail><C_c_corp_info>");
#define MERVANTA_LEAN_ELEMENT(name) element(xml, #name, valueFor(#name, index));
    MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(MERVANTA_LEAN_ELEMENT)
    xml += QStringLiteral("</C_c_corp_info><S_c_corp_add>");
    MERVANTA_UNC_IMPORTED_CORP_ADD_TEXTS(MERVANTA_LEAN_ELEMENT)
#undef MERVANTA_LEAN_ELEMENT
    xml += QStringLiteral("</S_c_corp_add><C_c_storehouse_info_list>");
    for (int s = 0; s < 2; ++s) {
        xml += QStringLiteral("<C_c_storehouse_info>");
        element(xml, "address", ChineseText(12) + QStringLiteral("仓库%1号").arg(s + 1));
        xml += QStringLiteral("</C_c_storehouse_info>");
    }
    xml += QStringLiteral("</C_c_storehouse_info_list></CorpDetail>\n");
    return xml;
}

QString corpDetail(int index)
{
    QString xml;
    xml.reserve(12000);
    xml += QStringLiteral("<CorpDetail><C_c_corp_info>");
    for (const char *name : kCorpInfo)
        element(xml, name, valueFor(name, index));
    xml += QStringLiteral("</C_c_corp_info><S_c_corp_add>");
    for (const char *name : kCorpAdd)
        element(xml, name, valueFor(name, index));
    xml += QStringLiteral("</S_c_corp_add><C_c_change_info_list><C_c_change_info>");
    for (const char *name : kChangeInfo)
        element(xml, name, valueFor(name, index));
    xml += QStringLiteral("</C_c_change_info></C_c_change_info_list>");
    xml += QStringLiteral("<C_c_belong_info_list/><C_c_equipment_info_list/><C_c_product_info_list/>"
                          "<C_c_rule_info_list/><C_c_storehouse_info_list>");
    for (int s = 0; s < 2; ++s) {
        xml += QStringLiteral("<C_c_storehouse_info>");
        element(xml, "corp_id", DigitText(6));
        element(xml, "address", ChineseText(12) + QStringLiteral("仓库%1号").arg(s + 1));
        xml += QStringLiteral("</C_c_storehouse_info>");
    }
    xml += QStringLiteral("</C_c_storehouse_info_list><C_c_storehouse_change_list/><C_c_worker_info_list>");
    for (int w = 0; w < 3; ++w) {
        xml += QStringLiteral("<C_c_worker_info>");
        for (const char *name : kWorkerInfo)
            element(xml, name, valueFor(name, index));
        xml += QStringLiteral("</C_c_worker_info>");
    }
    xml += QStringLiteral("</C_c_worker_info_list></CorpDetail>\n");
    return xml;
}

// Writes the document in GBK item by item, then zips it; returns the document's size. The
// document stays for the anchors.
qint64 writePackage(const QString &xmlPath, const QString &packagePath, int items,
                    const std::function<QString(int)> &item = corpDetail)
{
    QFile file(xmlPath);
    if (!file.open(QIODevice::WriteOnly))
        BenchFail(file.errorString());
    QStringEncoder gbk("GBK");
    file.write(gbk.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DATA>\n")));
    for (int i = 0; i < items; ++i)
        file.write(gbk.encode(item(i)));
    file.write("</DATA>\n");
    file.close();

    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(packagePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t *source = archive ? zip_source_file(archive, QFile::encodeName(xmlPath).constData(), 0, -1) : nullptr;
    if (!source || zip_file_add(archive, "企业数据.xml", source, ZIP_FL_ENC_UTF_8) < 0 || zip_close(archive) < 0)
        BenchFail(QStringLiteral("cannot write the package"));
    return QFileInfo(xmlPath).size();
}

// Answers every box with its default button and presses "全部覆盖 &O" in the decision dialog.
class BenchUi : public UserInterface {
public:
    int messageBox(const QString &, const QString &, unsigned) override { return 1; }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    int execDialog(QObject *dialog) override
    {
        ++dialogs;
        if (auto *button = dialog->findChild<QAbstractButton *>(QStringLiteral("BitBtn1")))
            button->click();
        auto *window = qobject_cast<QDialog *>(dialog);
        return window ? window->result() : 0;
    }
    int dialogs = 0;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int rows()
{
    return Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT COUNT(*) FROM S_license"));
}

double importRun(const char *label, const QString &package, bool window, int items)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds();
    if (window) {
        auto progress = std::make_unique<TfrmImportProgress>();
        progress->ShowProgress();
        ImportUncPackage(package, *progress, AskOverrideOrIgnore, [&] { progress.reset(); });
    } else {
        SilentProgress progress;
        ImportUncPackage(package, progress, AskOverrideOrIgnore, [] {});
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%-34s %8.2f s  %9.0f records/s  (cpu %.2f s; rows now %d, peak RSS %ld MB)\n", label, seconds,
                items / seconds, cpuSeconds() - cpuBefore, rows(), PeakMegabytes());
    return seconds;
}

struct Anchors {
    double xmllint = 0, insert = 0, update = 0;
};

// xmllint --stream over the document, sqlite3 inserting the rows into an empty table in one
// transaction, then updating them in one transaction.
Anchors runAnchors(const QString &dir, const QString &document)
{
    ImportAnchorScripts scripts(dir);
    UncImportReader reader(document);
    THickeyInfo record;
    while (reader.next()) {
        if (!AdmitCorpDetail(reader.current()))
            continue;
        MapCorpDetail(reader.current(), record);
        scripts.add(record);
    }
    scripts.close();
    Anchors anchors;
    anchors.xmllint =
        TimedRun(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), document});
    anchors.insert = scripts.runInsert();
    anchors.update = scripts.runUpdate();
    return anchors;
}

// A package of empty items, each skipped by the admission test: what the import keeps of
// them must not grow with their number.
int emptyItemsRun(const QString &appDir, int items)
{
    const QString package = appDir + QStringLiteral("empty.unc");
    const QString source = appDir + QStringLiteral("empty.xml");
    const qint64 documentBytes =
        writePackage(source, package, items, [](int) { return QStringLiteral("<CorpDetail/>\n"); });
    QFile::remove(source);
    std::printf("generated %d empty items: document %.1f MB, package %.0f KB\n", items, documentBytes / 1048576.0,
                QFileInfo(package).size() / 1024.0);
    const long before = PeakMegabytes();
    std::printf("peak RSS before the import: %ld MB\n", before);
    importRun("import of empty items (window)", package, true, items);
    std::printf("peak RSS grew by %ld MB over %d skipped items\n", PeakMegabytes() - before, items);
    Share().setUserInterface(nullptr);
    return 0;
}

// One import of the package into a fresh empty register, through the real progress window,
// in this process (started by rowRuns): prints the seconds of the command's function.
int importOnce(const QString &appDir, const QString &package)
{
    PrintingUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    QElapsedTimer timer;
    timer.start();
    auto progress = std::make_unique<TfrmImportProgress>();
    progress->ShowProgress();
    const ImportResult result = ImportUncPackage(package, *progress, AskOverrideOrIgnore, [&] { progress.reset(); });
    progress.reset();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("seconds %.6f imported %d rows %d peak %ld\n", seconds, result.counters.imported, rows(),
                PeakMegabytes());
    Share().setUserInterface(nullptr);
    return 0;
}

// The program's run in a process of its own, in a program directory of its own; its time.
double programRun(const QString &self, const QString &package, int items)
{
    QTemporaryDir dir;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {QStringLiteral("--import-once"), dir.path() + QLatin1Char('/'), package});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        BenchFail(QStringLiteral("the import failed"));
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() < 8 || words[0] != "seconds" || words[5].toInt() != items)
        BenchFail(QStringLiteral("the import did not store every record"));
    std::printf("  program %.2f s (peak RSS %s MB)\n", words[1].toDouble(), words[7].constData());
    std::fflush(stdout);
    return words[1].toDouble();
}

// unzip of the package, xmllint --stream over its document and the sqlite3 shell inserting
// its rows into an empty table in one transaction: the three processes' time.
double anchorRun(ImportAnchorScripts &scripts, const QString &appDir, const QString &package)
{
    scripts.emptyDatabase();
    const QString unpacked = appDir + QStringLiteral("anchor-unzip");
    QDir(unpacked).removeRecursively();
    const double unzip =
        TimedRun(QStringLiteral("unzip"), {QStringLiteral("-q"), package, QStringLiteral("-d"), unpacked});
    const QString document = FindFirstXml(unpacked);
    const double xmllint =
        TimedRun(QStringLiteral("xmllint"), {QStringLiteral("--stream"), QStringLiteral("--noout"), document});
    const double insert = scripts.runInsert();
    QDir(unpacked).removeRecursively();
    std::printf("  anchor %.2f s (unzip %.2f, xmllint --stream %.2f, sqlite3 %.2f)\n", unzip + xmllint + insert, unzip,
                xmllint, insert);
    std::fflush(stdout);
    return unzip + xmllint + insert;
}

// The row of one size: the lean package, the anchor's script, then anchor and program
// alternately.
void rowOfSize(const QString &self, const QString &appDir, int items, int runs, bool keep)
{
    const QString loadBefore = LoadAverage();
    const QString package = appDir + QStringLiteral("lean-%1.unc").arg(items);
    const QString source = appDir + QStringLiteral("lean.xml");
    const qint64 documentBytes = writePackage(source, package, items, leanCorpDetail);
    int admitted = 0;
    {
        ImportAnchorScripts scripts(appDir);
        {
            UncImportReader reader(source);
            THickeyInfo record;
            while (reader.next()) {
                if (!AdmitCorpDetail(reader.current()))
                    continue;
                MapCorpDetail(reader.current(), record);
                scripts.add(record);
                ++admitted;
            }
        }
        QFile::remove(source);
        scripts.close();
        std::printf("%d items, lean document %.1f MB, package %.1f MB; %d runs each\n", items,
                    documentBytes / 1048576.0, QFileInfo(package).size() / 1048576.0, runs);
        std::fflush(stdout);
        std::vector<double> now, anchor;
        for (int run = 0; run < runs; ++run) {
            anchor.push_back(anchorRun(scripts, appDir, package));
            now.push_back(programRun(self, package, admitted));
        }
        PrintAnchorRow(
            QStringLiteral("Unc import, %1 new (lean document)").arg(QLocale(QLocale::English).toString(items)), now,
            anchor, QStringLiteral("unzip + xmllint --stream + sqlite3 one transaction"), 0.6, loadBefore);
    }
    if (keep)
        std::printf("package kept: %s\n", qPrintable(package));
    else
        QFile::remove(package);
}

int rowRuns(const QString &appDir, const std::vector<int> &sizes, int runs, bool keep)
{
    PrintingUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    const QString self = QCoreApplication::applicationFilePath();
    for (const int items : sizes)
        rowOfSize(self, appDir, items, runs > 0 ? runs : items >= 100000 ? 3 : 5, keep);
    Share().setUserInterface(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--import-once")
        return importOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    int items = 0;
    bool window = false;
    bool keep = false;
    bool empty = false;
    bool row = false;
    int runs = 0;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--row")
            row = true;
        else if (QByteArray(argv[i]) == "--runs" && i + 1 < argc)
            runs = QByteArray(argv[++i]).toInt();
        else if (QByteArray(argv[i]) == "--window")
            window = true;
        else if (QByteArray(argv[i]) == "--empty")
            empty = true;
        else if (QByteArray(argv[i]) == "--keep")
            keep = true;
        else
            sizes.push_back(items = QByteArray(argv[i]).toInt());
    }
    if (items <= 0)
        items = empty ? 1000000 : 20000;

    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    const QString appDir = dir.path() + QLatin1Char('/');
    if (row)
        return rowRuns(appDir, sizes.empty() ? std::vector<int>{20000, 1000000} : sizes, runs, keep);
    BenchUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    if (empty)
        return emptyItemsRun(appDir, items);

    QElapsedTimer timer;
    timer.start();
    const QString package = appDir + QStringLiteral("bench.unc");
    const qint64 documentBytes = writePackage(appDir + QStringLiteral("source.xml"), package, items);
    std::printf("generated %d items: document %.1f MB, package %.1f MB in %.2f s (not timed below)\n", items,
                documentBytes / 1048576.0, QFileInfo(package).size() / 1048576.0, timer.nsecsElapsed() / 1e9);
    if (keep)
        std::printf("program directory: %s\n", qPrintable(appDir));
    std::printf("peak RSS before the import: %ld MB\n\n", PeakMegabytes());

    // The stages on their own: wall time and processor time of each.
    struct Stage {
        QElapsedTimer timer;
        double cpu = 0;
        void start()
        {
            timer.start();
            cpu = cpuSeconds();
        }
        double total = 0;
        void print(const char *label, const QString &note = QString())
        {
            total += timer.nsecsElapsed() / 1e9;
            std::printf("%-34s %8.2f s  (cpu %.2f s) %s\n", label, timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu,
                        qPrintable(note));
        }
    } stage;
    const QString source = appDir + QStringLiteral("source.xml");
    const Anchors anchors = runAnchors(appDir, source);
    QFile::remove(source);
    stage.start();
    const QString document = ExtractUncPackage(package);
    stage.print("stage: unpack");
    {
        stage.start();
        UncImportReader reader(document, SkippedByAdmission);
        stage.print("stage: the one pass (parse + spool)", QStringLiteral("%1 items").arg(reader.count()));
        stage.start();
        THickeyInfo record;
        while (reader.next()) {
            if (AdmitCorpDetail(reader.current()))
                MapCorpDetail(reader.current(), record);
        }
        stage.print("stage: read spool + admit + map");
    }
    QFile::remove(document);
    std::printf("\n");

    const double fresh = importRun("import into the empty register", package, window, items);
    std::printf("%-34s %8.2f s  (%.0f us per record)\n", "  of which merge and progress", fresh - stage.total,
                (fresh - stage.total) * 1e6 / items);
    const double again = importRun("import again, 全部覆盖 &O", package, window, items);
    std::printf("%-34s %8.2f s  (%.0f us per record)\n", "  of which merge and progress", again - stage.total,
                (again - stage.total) * 1e6 / items);
    std::printf("\ndecision dialogs shown: %d\n", ui.dialogs);
    std::printf("new: %.0f records/s (target >= 5000); overwritten: %.0f records/s (target >= 3000)\n", items / fresh,
                items / again);
    const double newAnchor = anchors.xmllint + anchors.insert, updateAnchor = anchors.xmllint + anchors.update;
    std::printf("\nanchors: xmllint --stream %.2f s, sqlite3 insert in one transaction %.2f s, update %.2f s\n",
                anchors.xmllint, anchors.insert, anchors.update);
    std::printf("new:       %.2f s against %.2f s (xmllint + insert): %.2f times (target <= 0.80)\n", fresh, newAnchor,
                fresh / newAnchor);
    std::printf("overwrite: %.2f s against %.2f s (xmllint + update): %.2f times (target <= 1.00)\n", again,
                updateAnchor, again / updateAnchor);
    std::printf("peak RSS %ld MB; document %.1f MB; limit document + 100 MB = %.1f MB\n", PeakMegabytes(),
                documentBytes / 1048576.0, documentBytes / 1048576.0 + 100);
    Share().setUserInterface(nullptr);
    return 0;
}
