/*
 * Exports license rows to .xls and .xlsx workbooks in the test's folder and reads them back with
 * the program's own readers, the import or Python. Some tests call the export functions directly,
 * with RecordingProgress in place of the progress window. Others put rows into the register, open
 * the main window, queue the answer to the file dialog and trigger the command. In those the rows
 * come before the window, which lists what it finds when loaded, and the answer comes before the
 * trigger, which returns only when the command is done.
 */
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelExportCommand.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportEngine.h"
#include "exchange/ImportProgress.h"
#include "exchange/XlsReader.h"
#include "exchange/XlsxReader.h"
#include "exchange/XlsxWriter.h"
#include "register/Main.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <vector>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// The Excel export: layout and values, the round trip through the import, abort, the
// replace question, the extension, the sheet's limit and failures that leave an earlier
// file alone; and both commands in the main window.
class TestExcelExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void values_data();
    void values();
    void roundTripThroughImport();
    void abortKeepsRowsWritten();
    void existingFileReplacedOnlyAfterYes();
    void extensionAdded_data();
    void extensionAdded();
    void listLongerThanASheetIsRefused();
    void failedWriteLeavesEarlierFile_data();
    void failedWriteLeavesEarlierFile();
    void failedRenameLeavesNothingBehind();
    void exportCommandWritesSearchedListInOrder();
    void listChangedDuringExport();
    void rowsWrittenSinceLoadRefused();
    void exportCommandTellsOfAnAbort();
    void importCommandMergesAndReloads();
    void formatChosenByNameOrType_data();
    void formatChosenByNameOrType();
    void xlsxHoldsMoreThanAnXlsSheet();
    void xlsxExportCommandReadByOpenpyxl();
    void xlsxTextsSurviveManyBlocks();

private:
    static QList<QStringList> readSheet(const QString &path);
    static LicenseRow sampleRow(int i);
    int exportRows(const std::vector<LicenseRow> &rows, const QString &path, RecordingProgress &progress,
                   ExportFormat format = ExportFormat::Xls);
    QStringList leftovers() const;

    std::unique_ptr<TestEnv> env;
};

namespace {
// The count is of pieces, not characters: a piece of three characters repeated 1000 times gives
// 3000 characters.
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}
} // namespace

void TestExcelExport::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
}

void TestExcelExport::cleanup()
{
    env.reset();
}

QList<QStringList> TestExcelExport::readSheet(const QString &path)
{
    XlsReader reader;
    QString reason;
    // The sheet is selected only if the file could be opened. Either failure leaves its reason in
    // the same string for the log.
    if (!reader.open(path, &reason) || !reader.selectSheet(0, &reason)) {
        qWarning() << reason;
        // An unreadable workbook yields no rows, not even the heading, so the size checks of the
        // callers fail before they index into the result.
        return {};
    }
    QList<QStringList> rows;
    for (int row = 0; row < reader.rowCount(); ++row)
        rows.append(reader.rowTexts(row));
    return rows;
}

// Builds a row whose name, address and license number depend on i, so that rows can be told apart
// after a round trip. The fixed values bring in the awkward cases: an apostrophe, a separator, a
// line break and nulls.
LicenseRow TestExcelExport::sampleRow(int i)
{
    using C = LicenseColumn;
    LicenseRow row;
    row.value(C::ID) = Share().NewId();
    row.value(C::CORP_NAME) = QStringLiteral("医疗器械公司%1").arg(i);
    row.value(C::REG_ADDRESS) = QStringLiteral("海淀区%1号").arg(i);
    row.value(C::CORPORATION) = QStringLiteral("O'Neil");
    row.value(C::PRINCIPAL) = QStringLiteral("李四");
    row.value(C::QUALITY_PRINCIPAL) = QString(); // NULL
    row.value(C::WORKING_MODE) = QString();
    // Adding i to 20060000 keeps the number at eight digits: i = 7 gives 京20060007.
    row.value(C::LICENSE_NUM) = QStringLiteral("京%1").arg(20060000 + i);
    row.value(C::MONITOR_ORG_NAME) = QStringLiteral("北京市食品药品监督管理局");
    // The day stays between 1 and 28 for whatever positive i: 27 gives 28, 28 gives 1 and 30 gives
    // 3. It is not padded, so the text differs in form from the other dates.
    row.value(C::LICENSE_DATE) = QStringLiteral("2006.5.%1").arg(i % 28 + 1);
    row.value(C::STOREHOUSE_ADDRESS) = QStringLiteral("一号库$$二号库");
    row.value(C::LICENSE_START_DATE) = QStringLiteral("2006-05-01");
    row.value(C::LICENSE_END_DATE) = QStringLiteral("2011-04-30");
    row.value(C::STATUS) = QStringLiteral("0");
    row.value(C::WORKING_SCOPE) = QStringLiteral("Ⅲ类：6815注射穿刺器械\r\nⅡ类：6866");
    row.value(C::LAST_UPDATE_TIME) = QStringLiteral("2020-01-01 10:00:00");
    // Odd rows are cancelled and carry a cancellation date, even rows are neither.
    row.value(C::IS_LOGOUT) = i % 2 ? QStringLiteral("1") : QStringLiteral("0");
    row.value(C::LOGOUT_DATE) = i % 2 ? QStringLiteral("2008-01-01") : QString();
    return row;
}

int TestExcelExport::exportRows(const std::vector<LicenseRow> &rows, const QString &path, RecordingProgress &progress,
                                ExportFormat format)
{
    // As the command runs it: a refusal is shown in its warning box.
    int written = 0;
    // A refusal is shown in a box and leaves as SilentAbort, so the count below is returned only
    // when a workbook was written. Callers that expect a refusal must catch the exception.
    TellRefusals([&] {
        // The callback hands out references into the vector, which therefore has to stay unchanged
        // until the export returns.
        written = WriteExportWorkbook(
            path, int(rows.size()), [&](int i) -> const LicenseRow & { return rows.at(std::size_t(i)); }, progress,
            format);
    });
    return written;
}

QStringList TestExcelExport::leftovers() const
{
    // Temporary files of the export and of libgsf's own saving.
    return QDir(env->dir())
        .entryList({QStringLiteral("*.tmp"), QStringLiteral(".gsf-save-*")}, QDir::Files | QDir::Hidden);
}

void TestExcelExport::values_data()
{
    // The first three columns are what the register holds, the last three what the cells must
    // show.
    QTest::addColumn<QString>("logout");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("storehouse");
    QTest::addColumn<QString>("cancelledCell");
    QTest::addColumn<QString>("scopeCell");
    QTest::addColumn<QString>("storehouseCell");

    const QString shortScope = QStringLiteral("Ⅲ类");
    QTest::newRow("cancelled") << QStringLiteral("1") << shortScope << QString() << QStringLiteral("是") << shortScope
                               << QString();
    QTest::newRow("not cancelled") << QStringLiteral("0") << shortScope << QString() << QStringLiteral("否")
                                   << shortScope << QString();
    QTest::newRow("null is not cancelled")
        << QString() << shortScope << QString() << QStringLiteral("否") << shortScope << QString();
    QTest::newRow("other value leaves the cell empty")
        << QStringLiteral("2") << shortScope << QString() << QString() << shortScope << QString();
    // 1500 Chinese characters are 3000 GBK bytes: 1024 characters fill 2048 bytes.
    QTest::newRow("scope cut at 2048 GBK bytes")
        << QStringLiteral("0") << repeated(QStringLiteral("械"), 1500) << QString() << QStringLiteral("否")
        << repeated(QStringLiteral("械"), 1024) << QString();
    // After 2047 one-byte letters a single byte is left. The two-byte character does not fit and
    // is dropped whole, so the cell ends at 2047 bytes.
    QTest::newRow("cut never splits a character")
        << QStringLiteral("0") << repeated(QStringLiteral("a"), 2047) + QStringLiteral("械") << QString()
        << QStringLiteral("否") << repeated(QStringLiteral("a"), 2047) << QString();
    // A character GBK lacks counts as the one byte of its "?", wherever it stands: here
    // one byte and 1023 two-byte characters fill 2048 bytes.
    QTest::newRow("scope with a character GBK lacks")
        << QStringLiteral("0") << QStringLiteral("한") + repeated(QStringLiteral("械"), 1500) << QString()
        << QStringLiteral("否") << QStringLiteral("한") + repeated(QStringLiteral("械"), 1023) << QString();
    // Each pair takes 1 + 2 = 3 bytes. 682 pairs make 2046 and one more 한 makes 2047; the 械 after
    // it would reach 2049 and is left out.
    QTest::newRow("scope with many characters GBK lacks")
        << QStringLiteral("0") << repeated(QStringLiteral("한械"), 1000) << QString() << QStringLiteral("否")
        << repeated(QStringLiteral("한械"), 682) + QStringLiteral("한") << QString();
    // Each of these characters is a surrogate pair in a QString but counts as one byte. Three of
    // them and 1022 two-byte characters make 2047 bytes, and one more would make 2049. Counted as
    // two bytes each, they would leave room for 1021 only.
    QTest::newRow("scope with characters outside the BMP")
        << QStringLiteral("0") << repeated(QStringLiteral("𠀀"), 3) + repeated(QStringLiteral("械"), 1500) << QString()
        << QStringLiteral("否") << repeated(QStringLiteral("𠀀"), 3) + repeated(QStringLiteral("械"), 1022)
        << QString();
    // This limit counts characters, not GBK bytes. The 3000 characters are cut at 2048, which is
    // 682 whole pieces (2046 characters) and the first two characters of the next piece.
    QTest::newRow("storehouses with separators, at most 2048 characters")
        << QStringLiteral("0") << shortScope << repeated(QStringLiteral("库$$"), 1000) << QStringLiteral("否")
        << shortScope << repeated(QStringLiteral("库$$"), 1000).left(2048);
}

void TestExcelExport::values()
{
    QFETCH(QString, logout);
    QFETCH(QString, scope);
    QFETCH(QString, storehouse);
    QFETCH(QString, cancelledCell);
    QFETCH(QString, scopeCell);
    QFETCH(QString, storehouseCell);
    // Starts from a complete row and replaces just the three values under test.
    LicenseRow row = sampleRow(1);
    row.value(LicenseColumn::IS_LOGOUT) = logout;
    row.value(LicenseColumn::WORKING_SCOPE) = scope;
    row.value(LicenseColumn::STOREHOUSE_ADDRESS) = storehouse;
    RecordingProgress progress;
    const QString path = env->path(QStringLiteral("values.xls"));
    QCOMPARE(exportRows({row}, path, progress), 1);
    const QList<QStringList> sheet = readSheet(path);
    // One row of headings and one record.
    QCOMPARE(sheet.size(), 2);
    QCOMPARE(sheet.at(0), ExcelExportHeadings());
    // The cells are counted from 0: 6 is the scope, 7 the storehouses and 16 the cancelled mark. A
    // null and an empty QString compare equal, so an expected QString() stands for an empty cell.
    QCOMPARE(sheet.at(1).at(6), scopeCell);
    QCOMPARE(sheet.at(1).at(7), storehouseCell);
    QCOMPARE(sheet.at(1).at(16), cancelledCell);
}

void TestExcelExport::roundTripThroughImport()
{
    std::vector<LicenseRow> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back(sampleRow(i));
    // Index 3 holds the row made with i = 4. It is the one row with this value, which the workbook
    // must carry and the register must not receive.
    rows[3].value(LicenseColumn::GSP_NUM) = QStringLiteral("GSP-4"); // exported, not imported
    RecordingProgress progress;
    const QString path = env->path(QStringLiteral("roundtrip.xls"));
    QCOMPARE(exportRows(rows, path, progress), 30);
    QCOMPARE(progress.title, QStringLiteral("正在导出，请稍候..."));
    QCOMPARE(progress.max, 30);
    QCOMPARE(progress.pos, 30);
    // The counter shown to the operator starts at 1, while the rows are indexed from 0.
    QCOMPARE(progress.counters.first(), QStringLiteral("（共 30 条，当前第 1 条）"));
    QVERIFY(env->ui.boxes().isEmpty());

    // Cell for cell in the list's order.
    const QList<QStringList> sheet = readSheet(path);
    QCOMPARE(sheet.size(), 31);
    for (int i = 0; i < 30; ++i) {
        // Sheet row 0 holds the headings, so record i stands in row i + 1.
        QStringList expected = ExcelExportValues(rows.at(std::size_t(i)));
        QCOMPARE(sheet.at(i + 1), expected);
    }

    RecordingProgress importProgress;
    {
        const ExcelImportSheet imported(path);
        ImportEngine engine(importProgress, [](const THickeyInfo &) { return 1; });
        RunExcelImport(imported, importProgress, engine);
        // All 30 rows count as imported, so none was skipped or taken for a record already there.
        QCOMPARE(engine.counters().imported, 30);
    }
    using C = LicenseColumn;
    // GSP_NUM is left out here because it must not come back; it is checked by itself below. The
    // ID, STATUS and LAST_UPDATE_TIME set by sampleRow are not compared.
    const QList<C> compared{C::CORP_NAME,         C::REG_ADDRESS,        C::CORPORATION,        C::PRINCIPAL,
                            C::QUALITY_PRINCIPAL, C::WORKING_MODE,       C::LICENSE_NUM,        C::MONITOR_ORG_NAME,
                            C::LICENSE_DATE,      C::STOREHOUSE_ADDRESS, C::LICENSE_START_DATE, C::LICENSE_END_DATE,
                            C::WORKING_SCOPE,     C::IS_LOGOUT,          C::LOGOUT_DATE};
    for (const LicenseRow &row : rows) {
        QSqlQuery &query = Dm().adoqryTmp();
        // The number is bound as a parameter, so no quoting is needed.
        QVERIFY(Share().OpenQuery(query, QStringLiteral("select * from S_license where LICENSE_NUM = ?"),
                                  {row.value(C::LICENSE_NUM)}));
        QVERIFY(query.next());
        // toString() turns a NULL from the register into an empty text, so columns exported as
        // null compare equal to the row's null strings.
        for (C column : compared)
            QCOMPARE(query.value(LicenseColumnName(column)).toString(), row.value(column));
        QCOMPARE(query.value(QStringLiteral("GSP_NUM")).toString(), QString());
        // The query object belongs to the data module and is used again for the next row, so its
        // result is released first.
        query.finish();
    }
}

void TestExcelExport::abortKeepsRowsWritten()
{
    std::vector<LicenseRow> rows;
    for (int i = 1; i <= 100; ++i)
        rows.push_back(sampleRow(i));
    RecordingProgress progress;
    progress.abortAfterPasses = 11; // pressed before the eleventh row
    const QString path = env->path(QStringLiteral("aborted.xls"));
    // The abort is noticed before a row is written: ten passes write ten rows and the eleventh
    // stops the export. The partial workbook is still finished and put in place.
    QCOMPARE(exportRows(rows, path, progress), 10);
    const QList<QStringList> sheet = readSheet(path);
    QCOMPARE(sheet.size(), 11);
    // The last of the 11 sheet rows is the tenth record, which has index 9 in the vector.
    QCOMPARE(sheet.last().first(), rows.at(9).value(LicenseColumn::CORP_NAME));
    QCOMPARE(progress.pos, 10);
    // Writing the workbook says nothing of the abort by itself; telling the operator is left to
    // the command, tested further down.
    QVERIFY(env->ui.boxes().isEmpty());
    QVERIFY(leftovers().isEmpty());
}

void TestExcelExport::existingFileReplacedOnlyAfterYes()
{
    const QString path = env->path(QStringLiteral("old.xls"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The contents are no workbook, yet the question is asked all the same.
    file.write("earlier");
    file.close();

    env->ui.answer(mb::IdNo);
    // Declining throws SilentAbort, and the single box counted next is the question itself:
    // nothing more is shown for a refusal the operator chose.
    QVERIFY_THROWS_EXCEPTION(SilentAbort, ChooseExportTarget(path));
    QCOMPARE(env->ui.boxes().size(), 1);
    const ScriptedUi::Box box = env->ui.boxes().first();
    QCOMPARE(box.caption, QStringLiteral("确认"));
    QVERIFY(box.text.contains(QDir::toNativeSeparators(path)));
    QCOMPARE(ScriptedUi::defaultButton(box.flags), mb::IdYes);

    env->ui.answer(mb::IdYes);
    QCOMPARE(ChooseExportTarget(path), path);
    QCOMPARE(ChooseExportTarget(env->path(QStringLiteral("new.xls"))), env->path(QStringLiteral("new.xls")));
    // The first box is the question answered with no, the second the one answered with yes.
    QCOMPARE(env->ui.boxes().size(), 2); // no question for a new file
}

void TestExcelExport::extensionAdded_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("target");
    // The function is called here without a format, in which case .xls is what it adds.
    QTest::newRow("none") << QStringLiteral("/d/清单") << QStringLiteral("/d/清单.xls");
    // The dot in the folder name must not be taken for the start of an extension.
    QTest::newRow("dotted folder") << QStringLiteral("/d/v1.2/清单") << QStringLiteral("/d/v1.2/清单.xls");
    QTest::newRow("xls") << QStringLiteral("/d/a.xls") << QStringLiteral("/d/a.xls");
    QTest::newRow("other extension kept") << QStringLiteral("/d/a.dat") << QStringLiteral("/d/a.dat");
}

void TestExcelExport::extensionAdded()
{
    QFETCH(QString, chosen);
    QFETCH(QString, target);
    QCOMPARE(WithExportExtension(chosen), target);
}

void TestExcelExport::listLongerThanASheetIsRefused()
{
    // A refusal would leave as an exception and fail the test here. 65535 records and the row of
    // headings fill the 65536 rows of an .xls sheet exactly.
    CheckExportLimit(MaxExportRecords); // a full sheet is fine
    QVERIFY(env->ui.boxes().isEmpty());

    RecordingProgress progress;
    const QString path = env->path(QStringLiteral("long.xls"));
    // Set by the row callback, to show that the refusal comes before the first row is fetched and
    // not midway through the export.
    bool rowRead = false;
    const LicenseRow row = sampleRow(1);
    // WriteExportWorkbook is called directly because it takes the count apart from the rows: one
    // sample row can pose as a list one record too long.
    QVERIFY_THROWS_EXCEPTION(SilentAbort, TellRefusals([&] {
                                 WriteExportWorkbook(
                                     path, MaxExportRecords + 1,
                                     [&](int) -> const LicenseRow & {
                                         rowRead = true;
                                         return row;
                                     },
                                     progress);
                             }));
    QVERIFY(!rowRead);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    // The message must name both figures, the most records allowed and the rows of a sheet.
    QVERIFY(env->ui.texts().first().contains(QStringLiteral("65535")));
    QVERIFY(env->ui.texts().first().contains(QStringLiteral("65536")));
}

void TestExcelExport::failedWriteLeavesEarlierFile_data()
{
    QTest::addColumn<QString>("name");
    // The format travels as an int and is cast back in the test, which spares declaring the enum
    // to Qt's metatype system.
    QTest::addColumn<int>("format");
    QTest::newRow("xls") << QStringLiteral("kept.xls") << int(ExportFormat::Xls);
    QTest::newRow("xlsx") << QStringLiteral("kept.xlsx") << int(ExportFormat::Xlsx);
}

void TestExcelExport::failedWriteLeavesEarlierFile()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, name);
    QFETCH(int, format);
    const QString path = env->path(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("earlier workbook");
    file.close();
    // 200 rows are enough for a workbook of either format to pass the limit set below.
    std::vector<LicenseRow> rows;
    for (int i = 1; i <= 200; ++i)
        rows.push_back(sampleRow(i));

    // A full disk: files of this process may not grow beyond 4 KiB while the export runs.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends a process that writes beyond the limit. With the signal ignored the
    // write fails with an error instead, which is what the export has to cope with. It must be
    // ignored before the limit is lowered.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. A process may raise that one again up to the hard limit
    // without special rights, so it can be restored afterwards.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    RecordingProgress progress;
    bool refused = false;
    // Caught by hand, so that limit and signal are put back before the first check that could
    // leave the function. A limit left in force would break the file writes of later tests.
    try {
        exportRows(rows, path, progress, ExportFormat(format));
    } catch (const SilentAbort &) {
        refused = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QVERIFY(refused);
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    const QStringList lines = env->ui.texts().first().split(QStringLiteral("\r\n"));
    // The first line is the fixed advice, the second the reason for this failure, whose wording is
    // left open apart from not being empty.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QStringLiteral("导出期间请不要打开正在导出的Excel文件！"));
    QVERIFY(!lines.last().isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The earlier contents are intact to the byte, so the target is not touched until the new
    // workbook is complete.
    QCOMPARE(file.readAll(), QByteArray("earlier workbook"));
    QVERIFY(leftovers().isEmpty());
#else
    QSKIP("needs a file size limit");
#endif
}

void TestExcelExport::failedRenameLeavesNothingBehind()
{
    // The target name is taken by a folder with contents: the rename fails.
    const QString path = env->path(QStringLiteral("folder.xls"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    RecordingProgress progress;
    // A single small row is written without trouble, so the failure comes at the very last step,
    // when the temporary file is already complete and has to be removed.
    QVERIFY_THROWS_EXCEPTION(SilentAbort, exportRows({sampleRow(1)}, path, progress));
    QVERIFY(env->ui.texts().first().startsWith(QStringLiteral("导出期间请不要打开正在导出的Excel文件！\r\n")));
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    QVERIFY(leftovers().isEmpty());
}

void TestExcelExport::exportCommandWritesSearchedListInOrder()
{
    // Rows 1 to 5 match the search below and rows 6 to 8 do not. Each has its own update time,
    // which gives the list a definite order.
    for (int i = 1; i <= 8; ++i)
        InsertLicense(
            {{LicenseColumn::CORP_NAME, i <= 5 ? QStringLiteral("甲公司%1").arg(i) : QStringLiteral("乙%1").arg(i)},
             {LicenseColumn::LICENSE_NUM, QStringLiteral("A%1").arg(i)},
             {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2020-01-0%1 10:00:00").arg(i)}});
    TfrmMain main;
    main.show();
    // Lets the work the window queued while being shown run, so that the list is loaded before it
    // is counted.
    QCoreApplication::processEvents();
    auto *search = main.findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME"));
    QVERIFY(search);
    search->setText(QStringLiteral("甲"));
    main.action(QStringLiteral("actFind"))->trigger();
    QCOMPARE(main.listRowCount(), 5);
    // A row other than the first is selected, to show later that the export does not move the
    // selection.
    main.setCurrentListRow(2);
    // The names are taken from the window before the export, so the file is compared with the
    // order the operator sees and not with the order of insertion.
    QStringList shown;
    for (int row = 0; row < main.listRowCount(); ++row)
        shown << main.listRow(row).value(LicenseColumn::CORP_NAME);

    env->ui.clear();
    // No extension, the .xls type chosen.
    env->ui.answerFile(env->path(QStringLiteral("清单")), ExcelExportFilters().section(QStringLiteral(";;"), 0, 0));
    main.action(QStringLiteral("actExportExcel"))->trigger();
    QCOMPARE(env->ui.fileDialogFilters.last(), ExcelExportFilters());
    // The dialog suggests a dated workbook of the current kind, whose type it preselects.
    QCOMPARE(QFileInfo(env->ui.fileDialogStarts.last()).fileName(),
             QStringLiteral("许可证登记簿_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                 QStringLiteral(".xlsx"));
    // The dialog preselects the .xlsx type although the scripted answer picks .xls. The file read
    // below shows that the type returned by the dialog decides.
    QCOMPARE(env->ui.fileDialogPreselected.last(), ExcelExportFilters().section(QStringLiteral(";;"), 1, 1));
    QVERIFY(env->ui.boxes().isEmpty());
    // Done is told in the status bar.
    QCOMPARE(main.statusMessage(),
             QStringLiteral("已导出 5 条记录到 ") + QDir::toNativeSeparators(env->path(QStringLiteral("清单.xls"))));
    const QList<QStringList> sheet = readSheet(env->path(QStringLiteral("清单.xls")));
    QCOMPARE(sheet.size(), 6);
    QStringList written;
    for (int row = 1; row < sheet.size(); ++row)
        written << sheet.at(row).first();
    QCOMPARE(written, shown);
    QCOMPARE(main.currentListRow(), 2);
    QVERIFY(main.action(QStringLiteral("actExportExcel"))->isEnabled());
    QVERIFY(main.findChildren<QWidget *>(QStringLiteral("frmImportProgress")).isEmpty());

    // Cancelled dialog: nothing happens, the command stays enabled.
    env->ui.answerFile(QString());
    main.action(QStringLiteral("actExportExcel"))->trigger();
    QVERIFY(env->ui.boxes().isEmpty());
    QVERIFY(main.action(QStringLiteral("actExportExcel"))->isEnabled());

    // With the expiry filter too, the file holds the list as filtered.
    QSqlQuery(Dm().adoConn())
        .exec(QStringLiteral("update S_license set LICENSE_END_DATE = '%1' where LICENSE_NUM in ('A2', 'A4', 'A7')")
                  .arg(QDate::currentDate().addDays(20).toString(QStringLiteral("yyyy-MM-dd"))));
    // The update went straight to the database, so the window has to load its list again before
    // the filter can see the new dates.
    main.ReloadList();
    auto *expiry = main.findChild<QComboBox *>(QStringLiteral("cbxExpiry"));
    expiry->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which stands for a choice by the user, so the
    // signal is sent by hand.
    emit expiry->activated(1);
    // Three rows now expire in 20 days, but A7 does not match the search for 甲, which is still in
    // force. That leaves A2 and A4.
    QCOMPARE(main.listRowCount(), 2);
    env->ui.answerFile(env->path(QStringLiteral("到期.xls")));
    main.action(QStringLiteral("actExportExcel"))->trigger();
    QStringList expiring;
    // mid(1) drops the row of headings.
    for (const QStringList &row : readSheet(env->path(QStringLiteral("到期.xls"))).mid(1))
        expiring << row.first();
    // Sorted, because only which rows were written matters here; the order was checked above.
    expiring.sort();
    QCOMPARE(expiring, (QStringList{QStringLiteral("甲公司2"), QStringLiteral("甲公司4")}));
}

void TestExcelExport::listChangedDuringExport()
{
    // The operator searches while the export runs: the file holds the list as it was.
    for (int i = 1; i <= 40; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)},
                       {LicenseColumn::LICENSE_NUM, QStringLiteral("B%1").arg(i)}});
    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    QCOMPARE(main.listRowCount(), 40);
    QStringList listed;
    for (int row = 0; row < main.listRowCount(); ++row)
        listed << main.listRow(row).value(LicenseColumn::CORP_NAME);
    auto *search = main.findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME"));
    QVERIFY(search);
    // The timer fires while the export lets events be handled, which is the one chance to act as
    // the operator in the middle of the command.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &main, [&] {
        // The progress window exists only while the export runs. Before that, and until five rows
        // are done, the handler just waits for the next tick.
        auto *progress = main.findChild<TfrmImportProgress *>();
        if (!progress || progress->position() < 5)
            return;
        // Stopped first, so that the search runs once even if events are handled while it is going
        // on.
        poll.stop();
        search->setText(QStringLiteral("企业1"));
        main.action(QStringLiteral("actFind"))->trigger();
    });
    poll.start(0);
    env->ui.answerFile(env->path(QStringLiteral("changed.xls")));
    main.action(QStringLiteral("actExportExcel"))->trigger();
    // A shorter list proves that the search did run during the export; without this the comparison
    // below could pass with nothing changed.
    QVERIFY(main.listRowCount() < 40);
    const QList<QStringList> sheet = readSheet(env->path(QStringLiteral("changed.xls")));
    QStringList written;
    for (int row = 1; row < sheet.size(); ++row)
        written << sheet.at(row).first();
    // All 40 names in their first order, though the window lists fewer by now: the export must not
    // go by the window's current rows.
    QCOMPARE(written, listed);
}

void TestExcelExport::rowsWrittenSinceLoadRefused()
{
    // The list holds the columns it shows and the export reads the rest of each row from the
    // register: a row another hand wrote since the load would not be the row listed.
    for (int i = 1; i <= 3; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)},
                       {LicenseColumn::WORKING_SCOPE, QStringLiteral("范围%1").arg(i)},
                       {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2020-01-0%1 10:00:00").arg(i)}});
    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    // Written past the window, which goes on holding the old row when the export starts.
    QSqlQuery(Dm().adoConn())
        .exec(QStringLiteral("update S_license set WORKING_SCOPE = '新', LAST_UPDATE_TIME = '2021-01-01 10:00:00' "
                             "where CORP_NAME = '企业2'"));
    env->ui.clear();
    const QString path = env->path(QStringLiteral("过期.xls"));
    env->ui.answerFile(path);
    main.action(QStringLiteral("actExportExcel"))->trigger();
    // One of the three rows is out of date, and that refuses the whole export instead of leaving
    // the row out.
    QCOMPARE(env->ui.texts(),
             QStringList{QStringLiteral("列表中有 1 条记录在列表载入后已被修改或删除，请刷新列表（F5）后再导出！")});
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    // The refusal must come without a file, since a partial one could be taken for the full list.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(leftovers().isEmpty());
    QVERIFY(main.action(QStringLiteral("actExportExcel"))->isEnabled());
    QVERIFY(main.findChildren<QWidget *>(QStringLiteral("frmImportProgress")).isEmpty());

    // After a refresh the file holds every row with its scope as now stored.
    main.ReloadList();
    env->ui.clear();
    env->ui.answerFile(path);
    main.action(QStringLiteral("actExportExcel"))->trigger();
    QVERIFY(env->ui.boxes().isEmpty());
    const QList<QStringList> sheet = readSheet(path);
    QCOMPARE(sheet.size(), 4);
    // The list runs from the newest update to the oldest. The row changed above now has the time
    // of 2021 and comes first, followed by 企业3 and 企业1.
    QCOMPARE(sheet.at(1).first(), QStringLiteral("企业2"));
    QCOMPARE(sheet.at(1).at(6), QStringLiteral("新"));
    QCOMPARE(sheet.at(2).at(6), QStringLiteral("范围3"));
}

void TestExcelExport::exportCommandTellsOfAnAbort()
{
    // Enough rows for the button to be pressed well before the end.
    for (int i = 1; i <= 300; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)},
                       {LicenseColumn::LICENSE_NUM, QStringLiteral("C%1").arg(i)}});
    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    QCOMPARE(main.listRowCount(), 300);
    // The operator presses 中止 once some rows are written.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &main, [&] {
        auto *progress = main.findChild<TfrmImportProgress *>();
        if (!progress || progress->position() < 20)
            return;
        poll.stop();
        // The click lands while the command is still inside its loop, as a real one would.
        progress->BitBtn1->click();
    });
    poll.start(0);
    const QString path = env->path(QStringLiteral("中止.xls"));
    env->ui.answerFile(path);
    main.action(QStringLiteral("actExportExcel"))->trigger();

    const QList<QStringList> sheet = readSheet(path);
    // The row of headings is not a record.
    const int written = int(sheet.size()) - 1;
    // A range, because the timer may come round some rows after the twentieth and the exact count
    // is not fixed.
    QVERIFY2(written >= 20 && written < 300, qPrintable(QString::number(written)));
    QCOMPARE(sheet.at(0), ExcelExportHeadings());
    QCOMPARE(env->ui.boxes().size(), 1);
    const ScriptedUi::Box box = env->ui.boxes().first();
    QCOMPARE(box.caption, QStringLiteral("提示"));
    // The number told to the operator has to equal the records found in the file, not the length
    // of the list.
    QCOMPARE(box.text,
             QStringLiteral("导出已中止：文件中只有前 %1 条记录。\r\n").arg(written) + QDir::toNativeSeparators(path));
    QVERIFY(main.action(QStringLiteral("actExportExcel"))->isEnabled());
    QVERIFY(main.findChildren<QWidget *>(QStringLiteral("frmImportProgress")).isEmpty());
}

void TestExcelExport::importCommandMergesAndReloads()
{
    std::vector<LicenseRow> rows{sampleRow(1), sampleRow(2), sampleRow(3)};
    RecordingProgress progress;
    const QString path = env->path(QStringLiteral("in.xls"));
    // The export makes the input for the import. It writes only the workbook, so the register is
    // still empty when the window opens.
    exportRows(rows, path, progress);

    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    QCOMPARE(main.listRowCount(), 0);
    env->ui.answerFile(env->path(QStringLiteral("missing.xls")));
    main.action(QStringLiteral("actImportExcel"))->trigger();
    // A chosen file that does not exist ends the command without a message, and the command can be
    // used again right after.
    QVERIFY(env->ui.boxes().isEmpty());

    env->ui.answerFile(path);
    main.action(QStringLiteral("actImportExcel"))->trigger();
    QCOMPARE(env->ui.fileDialogFilters.last(), QStringLiteral("Excel 文件 (*.xls *.xlsx)"));
    // The summary is the only box: three new records raise no question.
    QCOMPARE(env->ui.boxes().size(), 1);
    QVERIFY(env->ui.texts().first().startsWith(QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：3 条")));
    // The window has loaded its list again by itself; the test does not call ReloadList.
    QCOMPARE(main.listRowCount(), 3);
    QVERIFY(main.action(QStringLiteral("actImportExcel"))->isEnabled());
    QVERIFY(main.action(QStringLiteral("actExportExcel"))->isEnabled());
    QVERIFY(main.findChildren<QWidget *>(QStringLiteral("frmImportProgress")).isEmpty());
}

void TestExcelExport::formatChosenByNameOrType_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("format");
    // The filter string joins its types with two semicolons; the first is .xls, the second .xlsx.
    const QString xls = ExcelExportFilters().section(QStringLiteral(";;"), 0, 0);
    const QString xlsx = ExcelExportFilters().section(QStringLiteral(";;"), 1, 1);
    QTest::newRow("xls type, no extension")
        << QStringLiteral("/d/清单") << xls << QStringLiteral("/d/清单.xls") << int(ExportFormat::Xls);
    QTest::newRow("xlsx type, no extension")
        << QStringLiteral("/d/清单") << xlsx << QStringLiteral("/d/清单.xlsx") << int(ExportFormat::Xlsx);
    // A known extension in the name outweighs the chosen type. It is recognised in capitals too
    // and left as typed.
    QTest::newRow("xlsx name under the xls type")
        << QStringLiteral("/d/a.XLSX") << xls << QStringLiteral("/d/a.XLSX") << int(ExportFormat::Xlsx);
    QTest::newRow("xls name under the xlsx type")
        << QStringLiteral("/d/a.xls") << xlsx << QStringLiteral("/d/a.xls") << int(ExportFormat::Xls);
    // With an unknown extension the type decides the format, and the name stays as it is.
    QTest::newRow("other extension, xlsx type")
        << QStringLiteral("/d/a.dat") << xlsx << QStringLiteral("/d/a.dat") << int(ExportFormat::Xlsx);
}

void TestExcelExport::formatChosenByNameOrType()
{
    QFETCH(QString, chosen);
    QFETCH(QString, fileType);
    QFETCH(QString, target);
    QFETCH(int, format);
    const ExportFormat chosenFormat = ChosenExportFormat(chosen, fileType);
    QCOMPARE(int(chosenFormat), format);
    // The format found first is passed on, since it decides which extension a name without one
    // receives.
    QCOMPARE(WithExportExtension(chosen, chosenFormat), target);
}

void TestExcelExport::xlsxHoldsMoreThanAnXlsSheet()
{
    CheckExportLimit(MaxExportRecords + 1, ExportFormat::Xlsx);
    QVERIFY(env->ui.boxes().isEmpty());
    // The same count that passed for .xlsx is refused for .xls, so the limit depends on the
    // format.
    QVERIFY_THROWS_EXCEPTION(SilentAbort,
                             TellRefusals([] { CheckExportLimit(MaxExportRecords + 1, ExportFormat::Xls); }));
    // The refusal names the format that can hold the list.
    QVERIFY(env->ui.texts().first().contains(QStringLiteral(".xlsx")));
    env->ui.clear();

    const LicenseRow row = sampleRow(7);
    const QString path = env->path(QStringLiteral("long.xlsx"));
    RecordingProgress progress;
    // One row answers for every index, so the long list costs no memory for its records. The
    // returned count must include the record beyond the .xls limit.
    QCOMPARE(
        WriteExportWorkbook(
            path, MaxExportRecords + 1, [&](int) -> const LicenseRow & { return row; }, progress, ExportFormat::Xlsx),
        MaxExportRecords + 1);
    QVERIFY(env->ui.boxes().isEmpty());
    XlsxReader reader;
    QVERIFY(reader.open(path) && reader.selectSheet(0));
    // One record more than the limit, and the row of headings. Counted from 0, the last row is
    // therefore MaxExportRecords + 1, which is read next.
    QCOMPARE(reader.rowCount(), MaxExportRecords + 2);
    QCOMPARE(reader.rowTexts(MaxExportRecords + 1), ExcelExportValues(row));
    QVERIFY(leftovers().isEmpty());
}

void TestExcelExport::xlsxExportCommandReadByOpenpyxl()
{
    // 20,000 records through the command into an .xlsx, read back by openpyxl cell by cell:
    // every value a text cell holding the list's text, empty values as empty cells.
    QSqlQuery insert(Dm().adoConn());
    // One transaction for all the inserts; otherwise each of the 20,000 would be committed
    // separately, which is far slower.
    QVERIFY(Dm().adoConn().transaction());
    QVERIFY(insert.prepare(
        QStringLiteral("insert into S_license (ID, CORP_NAME, REG_ADDRESS, CORPORATION, WORKING_MODE, WORKING_SCOPE, "
                       "STOREHOUSE_ADDRESS,"
                       " LICENSE_NUM, LICENSE_DATE, GSP_NUM, IS_LOGOUT, LOGOUT_DATE, STATUS, LAST_UPDATE_TIME)"
                       " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '2020-01-01 10:00:00')")));
    for (int i = 0; i < 20000; ++i) {
        // The placeholders are filled by position, so these twelve calls must keep the order of
        // the columns. STATUS and LAST_UPDATE_TIME are fixed in the statement and have no call.
        insert.addBindValue(Share().NewId());
        insert.addBindValue(QStringLiteral("南京第%1医疗器械有限公司").arg(i));
        // Every third address begins and ends with a space, which a reader may drop unless the
        // file asks for it to be kept. The others hold the characters that XML must escape.
        insert.addBindValue(i % 3 ? QStringLiteral("鼓楼区<%1>号 & \"东\" '楼'").arg(i)
                                  : QStringLiteral(" 两端有空格 "));
        insert.addBindValue(i % 5 ? QStringLiteral("张三") : QString::fromUcs4(U"\U00020000喆"));
        // Even rows get a real NULL, which must arrive as an empty cell.
        insert.addBindValue(i % 2 ? QVariant(QStringLiteral("批发")) : QVariant());
        // Row 7 holds 6 times 400, that is 2400 characters, well past the length at which the
        // scope is cut.
        insert.addBindValue(i == 7 ? repeated(QStringLiteral("Ⅲ类医疗器械"), 400)
                                   : QStringLiteral("Ⅲ类：6815注射穿刺器械"));
        insert.addBindValue(QStringLiteral("甲仓$$乙仓"));
        // Padded to eight digits, so 42 becomes 00000042. The zeros would be lost if the cell were
        // written as a number.
        insert.addBindValue(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("2016-03-05"));
        // Looks like a formula and has to arrive as plain text.
        insert.addBindValue(QStringLiteral("=1+2"));
        // Runs from 0 to 3, so besides the two known states there are values for which the
        // cancelled cell stays empty.
        insert.addBindValue(i % 4);
        insert.addBindValue(i % 4 == 1 ? QStringLiteral("2018-01-01") : QString());
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    QVERIFY(Dm().adoConn().commit());

    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    QCOMPARE(main.listRowCount(), 20000);
    env->ui.clear();
    env->ui.answerFile(env->path(QStringLiteral("清单")), ExcelExportFilters().section(QStringLiteral(";;"), 1, 1));
    main.action(QStringLiteral("actExportExcel"))->trigger();
    QVERIFY2(env->ui.boxes().isEmpty(), qPrintable(env->ui.texts().join(QLatin1Char('\n'))));
    const QString path = env->path(QStringLiteral("清单.xlsx"));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(leftovers().isEmpty());

    // Prints the number of sheets and the rows as JSON. An empty cell becomes null and another one
    // a pair of its type and value, so that a number or formula cannot pass for text.
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "book = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
        "sheet = book.worksheets[0]\n"
        "rows = [[None if c.value is None else [c.data_type, c.value] for c in row] for row in sheet.iter_rows()]\n"
        "sys.stdout.write(json.dumps({'sheets': len(book.worksheets), 'rows': rows}))\n");
    QProcess python;
    // The arguments go to Python as a list, without a shell, so the path needs no quoting. With -c
    // the path is sys.argv[1].
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    QVERIFY2(python.waitForFinished(120000), "python3 did not finish");
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QCOMPARE(result.value(QStringLiteral("sheets")).toInt(), 1);
    const QJsonArray read = result.value(QStringLiteral("rows")).toArray();
    // Output that is not valid JSON gives an empty array and fails here. Otherwise there are
    // 20,000 records and the headings.
    QCOMPARE(read.size(), 20001);
    for (int r = 0; r < read.size(); ++r) {
        // Row 0 is the headings, so row r of the sheet belongs to list row r - 1.
        const QStringList expected = r == 0 ? ExcelExportHeadings() : ExcelExportValues(main.listRow(r - 1));
        const QJsonArray cells = read.at(r).toArray();
        for (int c = 0; c < 18; ++c) {
            const QJsonValue cell = cells.at(c);
            if (expected.at(c).isEmpty()) {
                // Beyond the end of a JSON array at() gives an undefined value, so a row read back
                // without its trailing empty cells passes too.
                QVERIFY2(cell.isNull() || cell.isUndefined(),
                         qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
                continue;
            }
            const QJsonArray typed = cell.toArray();
            // openpyxl marks a text cell with the type s.
            QCOMPARE(typed.at(0).toString(), QStringLiteral("s"));
            // Compared by hand so that a failure names the row and column among 360,000 cells.
            if (typed.at(1).toString() != expected.at(c))
                QFAIL(qPrintable(QStringLiteral("row %1 column %2: %3").arg(r).arg(c).arg(typed.at(1).toString())));
        }
    }
}

void TestExcelExport::xlsxTextsSurviveManyBlocks()
{
    // Texts XML must escape, in a sheet of many deflated blocks: the archive passes
    // Python's zipfile check of every entry and the sheet reads back text for text.
    const QStringList texts = {QStringLiteral("a\r\nb\tc"),
                               QStringLiteral("\x01z\x1f"),
                               QStringLiteral(" 两端有空格 "),
                               QStringLiteral("行尾\n"),
                               QStringLiteral("<&>\"'"),
                               QString::fromUcs4(U"\U00020000喆"),
                               repeated(QStringLiteral("Ⅲ类医疗器械"), 300)};
    const QString path = env->path(QStringLiteral("blocks.xlsx"));
    constexpr int Rows = 3000; // some megabytes of sheet
    {
        // The inner block ends the writer's life before Python and the reader open the file.
        XlsxWriter writer(path);
        for (int i = 0; i < Rows; ++i)
            QVERIFY(writer.appendRow(texts));
        QString error;
        // The outcome of close() is checked along with each row, as an archive without its closing
        // directory cannot be read.
        QVERIFY2(writer.close(&error), qPrintable(error));
    }
    QProcess python;
    // testzip() unpacks each entry and compares its checksum, giving None if all agree. The script
    // then prints the unpacked size of the sheet.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "archive = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert archive.testzip() is None\n"
                                 "sys.stdout.write(str(archive.getinfo('xl/worksheets/sheet1.xml').file_size))\n"),
                  path});
    QVERIFY2(python.waitForFinished(60000), "python3 did not finish");
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Guards the test itself: 3 MiB over 3000 rows is about 1049 bytes a row, so a sheet too small
    // to need many blocks would fail here.
    QVERIFY(python.readAllStandardOutput().toLongLong() > 3 * 1024 * 1024);
    XlsxReader reader;
    QVERIFY(reader.open(path) && reader.selectSheet(0));
    QCOMPARE(reader.rowCount(), Rows);
    // The first, middle and last rows, 0, 1500 and 2999, stand far apart in the data, so an error
    // that builds up from block to block would show in the later ones.
    for (const int row : {0, Rows / 2, Rows - 1})
        QCOMPARE(reader.rowTexts(row), texts);
}

QTEST_MAIN(TestExcelExport)
#include "tst_excelexport.moc"
