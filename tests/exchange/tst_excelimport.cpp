/*
 * Feeds workbooks to the Excel import and checks what then stands in the register table, in the
 * progress memo and in the message boxes. The workbooks come from three places: the project's own
 * writer, a Python script driving other spreadsheet libraries, and data files in the source tree.
 * Most tests run them through one helper that mirrors the import command; some drive the import
 * engine directly to supply their own answer to duplicates, and others trigger the action of the
 * real main window. The tests share one environment object, made anew before a test function or
 * data row and dropped after it, so counts of stored rows start from an empty register. Qt calls
 * the data functions before that object exists, so they may use only static helpers and temporary
 * folders of their own.
 */
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Share.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportEngine.h"
#include "exchange/ImportSummary.h"
#include "exchange/XlsWriter.h"
#include "register/Main.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QtEndian>
#include <QtTest>

// The Excel import: the heading check, the mapping of cells into the import record, the
// messages of workbooks that cannot be imported, blank rows, and abort.
class TestExcelImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void missingHeadingRefuses_data();
    void missingHeadingRefuses();
    void extraColumnsAnyOrder();
    void mapping_data();
    void mapping();
    void unreadableFiles_data();
    void unreadableFiles();
    void workbookWithoutSheets();
    void blankRowsCountAndAreIgnored();
    void longTextsOfAnotherProgram();
    void cellKindsOfAnotherProgram();
    void abortKeepsRowsMergedBefore();
    void workbooksOfOtherPrograms_data();
    void workbooksOfOtherPrograms();
    void zeroPaddedLicenceFindsItsDuplicate_data();
    void zeroPaddedLicenceFindsItsDuplicate();
    void xlsxOfAnotherProgramThroughTheCommand();
    void controlCharactersOfOtherPrograms_data();
    void controlCharactersOfOtherPrograms();
    void dateTimeCellsOfOtherPrograms_data();
    void dateTimeCellsOfOtherPrograms();
    void dateTimeCellsOfLibreOffice_data();
    void dateTimeCellsOfLibreOffice();
    void firstVisibleSheet_data();
    void firstVisibleSheet();
    void everySheetHiddenRefuses();
    void troublesomeWorkbooksThroughTheCommand_data();
    void troublesomeWorkbooksThroughTheCommand();

private:
    // A workbook written by xlwt (.xls) or openpyxl (.xlsx) through make-import-workbooks.py.
    QString otherProgramsWorkbook(const QString &suffix, const QStringList &arguments);
    // Writes the rows, headings first, with the project's own XlsWriter and returns the file's
    // path inside the current environment.
    QString workbook(const QList<QStringList> &rows, const QString &sheet = QStringLiteral("Sheet1"));
    // Opens the sheet and runs the import; false when the sheet was refused.
    bool import(const QString &path, RecordingProgress &progress);
    // Gives the named columns of one licence as text, in the order asked for, or an empty list
    // when the licence is not stored.
    static QStringList storedRow(const QString &licenseNum, const QStringList &columns);
    static int storedCount();

    // Null outside a running test: init() fills it and cleanup() empties it. Code that runs from a
    // data function must not touch it.
    std::unique_ptr<TestEnv> env;
};

namespace {
// A valid row in the order of ExcelImportHeadings().
QStringList sampleRow(const QString &licenseNum, const QString &corpName)
{
    // Cells are matched to headings by position alone, so a change to ExcelImportHeadings() must
    // be made here as well. The end of validity, 2011-04-30, is the eighth cell and comes before
    // the start of validity, which is the twelfth. The last cell, the cancellation date, is empty
    // because the one before it says 否.
    return {corpName,
            licenseNum,
            QStringLiteral("张三"),
            QStringLiteral("李四"),
            QStringLiteral("Ⅱ类、Ⅲ类医疗器械"),
            QStringLiteral("北京市食品药品监督管理局"),
            QStringLiteral("2006-05-01"),
            QStringLiteral("2011-04-30"),
            QStringLiteral("北京市海淀区一号"),
            QStringLiteral("王五"),
            QStringLiteral("一号库$$二号库"),
            QStringLiteral("2006-05-01"),
            QStringLiteral("否"),
            QString()};
}

// Inserts one record directly behind the first record of a workbook stream and repairs the sheet
// offsets that the insertion makes stale. The stream must begin with a complete BOF record, since
// its length field decides where the new record goes.
QByteArray withRecordAfterBof(const QByteArray &stream, quint16 type, const QByteArray &data)
{
    // A record is a two-byte type, a two-byte data length and then the data, all little-endian.
    // The length at byte 2 plus the 4 header bytes gives the end of BOF: 16 bytes of data would
    // end it at 20.
    const qsizetype bofEnd = 4 + qFromLittleEndian<quint16>(stream.constData() + 2);
    QByteArray record(4, '\0');
    qToLittleEndian<quint16>(type, record.data());
    qToLittleEndian<quint16>(quint16(data.size()), record.data() + 2);
    // Later offsets (the sheet's place) move by the inserted record's size.
    QByteArray result = stream.left(bofEnd) + record + data + stream.mid(bofEnd);
    // Walks the globals record by record. Sheet records hold the sheet's place counted from the
    // start of the stream, so an inserted record with 54 bytes of data moves that place by 58.
    // Without this the reader would look for the sheet in the wrong spot and refuse the file for
    // another reason than the one under test.
    for (qsizetype pos = 0; pos + 4 <= result.size();) {
        const quint16 recordType = qFromLittleEndian<quint16>(result.constData() + pos);
        const quint16 size = qFromLittleEndian<quint16>(result.constData() + pos + 2);
        if (recordType == 0x0085) {
            const quint32 offset = qFromLittleEndian<quint32>(result.constData() + pos + 4);
            qToLittleEndian<quint32>(offset + quint32(4 + data.size()), result.data() + pos + 4);
        }
        // The first EOF closes the globals. The sheet's own records follow it and hold no sheet
        // places to move, so the walk ends here.
        if (recordType == 0x000A)
            break;
        pos += 4 + size;
    }
    return result;
}
} // namespace

void TestExcelImport::init()
{
    // Qt calls this before a plain test and before each data row, so rows of one table cannot see
    // each other's stored licences. openReady() has to come before anything that uses Dm() or
    // Share().
    env = std::make_unique<TestEnv>();
    env->openReady();
}

void TestExcelImport::cleanup()
{
    // Destroys the environment at once rather than when the next init() replaces it, so the data
    // function of the next test runs with env null.
    env.reset();
}

QString TestExcelImport::workbook(const QList<QStringList> &rows, const QString &sheet)
{
    // Counts on through the whole run, so a test that writes several workbooks never writes over
    // an earlier one.
    static int serial = 0;
    const QString path = env->path(QStringLiteral("book%1.xls").arg(++serial));
    XlsWriter writer(sheet);
    for (const QStringList &row : rows)
        writer.appendRow(row);
    QString reason;
    // QVERIFY returns from the function without a value and so cannot be used in one that returns
    // a path. qFatal stops the whole run instead, because a workbook that was not written would
    // make the later checks meaningless.
    if (!writer.save(path, &reason))
        qFatal("workbook not written: %s", qPrintable(reason));
    return path;
}

bool TestExcelImport::import(const QString &path, RecordingProgress &progress)
{
    // Only a SilentAbort becomes false: it stands for a refusal whose message has already been
    // shown. Another exception goes on to the test framework. An abort by the user is no refusal,
    // so import() still returns true for it, as abortKeepsRowsMergedBefore() relies on.
    try {
        // As the command runs it: the refusal's warning, the summary and the reload.
        RunImportShowingOutcome(progress, [&] {
            // The sheet is opened inside the callback, not before it, so that a file that cannot
            // be opened is reported by the same wrapper as a sheet with wrong headings. The
            // engine's callback answers 1 for a duplicate; zeroPaddedLicenceFindsItsDuplicate()
            // answers 0 to keep the stored record instead.
            const ExcelImportSheet sheet(path);
            ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
            return RunExcelImport(sheet, progress, engine);
        });
        return true;
    } catch (const SilentAbort &) {
        return false;
    }
}

QStringList TestExcelImport::storedRow(const QString &licenseNum, const QStringList &columns)
{
    // The query object is shared with storedCount(), so a result has to be read to its end and
    // finished before the next call. The column names go into the SQL text as they are and must be
    // plain names; only the licence number is bound.
    QSqlQuery &query = Dm().adoqryTmp();
    Share().OpenQuery(query,
                      QStringLiteral("select ") + columns.join(QLatin1Char(',')) +
                          QStringLiteral(" from S_license where LICENSE_NUM = ?"),
                      {licenseNum});
    // Only the first matching row is read. A database NULL and an empty text both come out as an
    // empty string, so a caller cannot tell them apart. A missing row gives an empty list, which
    // differs from a list of empty strings.
    QStringList values;
    if (query.next())
        for (int i = 0; i < columns.size(); ++i)
            values << query.value(i).toString();
    query.finish();
    return values;
}

int TestExcelImport::storedCount()
{
    // Counts the whole table, so a test sees rows it did not expect as well as those it looks up
    // by licence number.
    return Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license"));
}

void TestExcelImport::missingHeadingRefuses_data()
{
    // Makes one data row per heading, named after the heading, so a heading added to the import is
    // tested without a change here.
    QTest::addColumn<int>("missing");
    for (int i = 0; i < ExcelImportHeadings().size(); ++i)
        QTest::newRow(qPrintable(ExcelImportHeadings().at(i))) << i;
}

void TestExcelImport::missingHeadingRefuses()
{
    QFETCH(int, missing);
    QStringList headings = ExcelImportHeadings();
    QStringList row = sampleRow(QStringLiteral("A1"), QStringLiteral("甲"));
    // Taken before the heading is altered, because the message names the heading that the import
    // looks for and not the text found in the sheet.
    const QString lacking = headings[missing];
    headings[missing] = headings[missing] + QStringLiteral(" "); // only the whole text counts
    // A second heading missing too: both are named, in the order the import reads them.
    const int alsoMissing = missing == 0 ? 1 : 0;
    // The second heading is the first one in the list unless that is the one under test. For
    // missing = 5 the sheet lacks headings 5 and 0, and the message must name 0 first; for missing
    // = 0 it lacks 0 and 1, and names 0 first again.
    const QString alsoLacking = headings[alsoMissing];
    headings[alsoMissing].clear();
    RecordingProgress progress;
    QVERIFY(!import(workbook({headings, row}), progress));
    // One heading is spoilt by a trailing space and the other is blank, yet both count as missing
    // and both are listed in a single message.
    const QStringList named =
        alsoMissing < missing ? QStringList{alsoLacking, lacking} : QStringList{lacking, alsoLacking};
    QCOMPARE(env->ui.texts().size(), 1);
    QVERIFY2(env->ui.texts().first().startsWith(QStringLiteral("Excel 文件格式不正确，不能导入！\r\n工作表“")),
             qPrintable(env->ui.texts().first()));
    QVERIFY2(
        env->ui.texts().first().endsWith(QStringLiteral("的第一行缺少这些列标题：") + named.join(QStringLiteral("、"))),
        qPrintable(env->ui.texts().first()));
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    // No event pass means that the refusal came before the first data row was taken up, so nothing
    // can have been stored.
    QCOMPARE(progress.eventPasses, 0);
    QCOMPARE(storedCount(), 0);
}

void TestExcelImport::extraColumnsAnyOrder()
{
    // The export's own layout: 18 columns, business mode and GSP data among them.
    QStringList headings = ExcelImportHeadings();
    QStringList row = sampleRow(QStringLiteral("A1"), QStringLiteral("甲"));
    // Headings and cells are reversed together, so each cell stays under its own heading while no
    // column keeps its usual place. The column put in front then shifts all of them by one more.
    // An import that went by position would store the wrong texts.
    std::reverse(headings.begin(), headings.end());
    std::reverse(row.begin(), row.end());
    headings.prepend(QStringLiteral("GSP证书编号"));
    row.prepend(QStringLiteral("GSP-1"));
    headings.append(QStringLiteral("经营方式"));
    row.append(QStringLiteral("批发"));
    RecordingProgress progress;
    QVERIFY(import(workbook({headings, row}), progress));
    // The two added columns have matching fields in the table, GSP_NUM and WORKING_MODE. They must
    // stay empty all the same, since their headings are not among those the import reads.
    QCOMPARE(storedRow(QStringLiteral("A1"), {QStringLiteral("CORP_NAME"), QStringLiteral("GSP_NUM"),
                                              QStringLiteral("WORKING_MODE"), QStringLiteral("STOREHOUSE_ADDRESS")}),
             (QStringList{QStringLiteral("甲"), QString(), QString(), QStringLiteral("一号库$$二号库")}));
}

void TestExcelImport::mapping_data()
{
    // A data row puts one cell under one heading and names the table column where it must arrive
    // and the text expected there. The other cells come from sampleRow().
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");

    const auto row = [](const char *name, const QString &heading, const QString &cell, const QString &column,
                        const QString &stored) { QTest::newRow(name) << heading << cell << column << stored; };
    // Spaces go from the whole text, not only from its ends.
    row("spaces removed inside", QStringLiteral("注册地址"), QStringLiteral(" 海淀区 中关村 大街 "),
        QStringLiteral("REG_ADDRESS"), QStringLiteral("海淀区中关村大街"));
    row("NULL is empty", QStringLiteral("法定代表人"), QStringLiteral("NULL"), QStringLiteral("CORPORATION"),
        QString());
    // The spaces are gone before the text is compared with NULL, and the comparison ignores case,
    // so " nUlL " also counts as empty.
    row("null in any case", QStringLiteral("企业负责人"), QStringLiteral(" nUlL "), QStringLiteral("PRINCIPAL"),
        QString());
    row("longer than NULL stays", QStringLiteral("质量负责人"), QStringLiteral("NULLS"),
        QStringLiteral("QUALITY_PRINCIPAL"), QStringLiteral("NULLS"));
    // A date typed as text is not parsed or brought into another form: 2006.5.1 is stored with its
    // dots.
    row("date text unchanged", QStringLiteral("发证日期"), QStringLiteral("2006.5.1"), QStringLiteral("LICENSE_DATE"),
        QStringLiteral("2006.5.1"));
    row("validity start", QStringLiteral("许可期限起"), QStringLiteral("2006-05-02"),
        QStringLiteral("LICENSE_START_DATE"), QStringLiteral("2006-05-02"));
    row("validity end", QStringLiteral("许可期限至"), QStringLiteral("2011-05-02"), QStringLiteral("LICENSE_END_DATE"),
        QStringLiteral("2011-05-02"));
    row("scope", QStringLiteral("经营范围"), QStringLiteral("Ⅲ类：6815"), QStringLiteral("WORKING_SCOPE"),
        QStringLiteral("Ⅲ类：6815"));
    row("authority", QStringLiteral("发证机关"), QStringLiteral("某局"), QStringLiteral("MONITOR_ORG_NAME"),
        QStringLiteral("某局"));
    row("storehouses taken whole", QStringLiteral("仓库地址"), QStringLiteral("甲库$$乙库$$丙库"),
        QStringLiteral("STOREHOUSE_ADDRESS"), QStringLiteral("甲库$$乙库$$丙库"));
    // Only the exact word 是, once its spaces are gone, means cancelled. The rows below pin down
    // that 否, the digit 1, a longer text beginning with 是 and an empty cell all store 0.
    row("cancelled with spaces", QStringLiteral("是否注销"), QStringLiteral(" 是 "), QStringLiteral("IS_LOGOUT"),
        QStringLiteral("1"));
    row("not cancelled: 否", QStringLiteral("是否注销"), QStringLiteral("否"), QStringLiteral("IS_LOGOUT"),
        QStringLiteral("0"));
    row("not cancelled: digit 1", QStringLiteral("是否注销"), QStringLiteral("1"), QStringLiteral("IS_LOGOUT"),
        QStringLiteral("0"));
    row("not cancelled: 是的", QStringLiteral("是否注销"), QStringLiteral("是的"), QStringLiteral("IS_LOGOUT"),
        QStringLiteral("0"));
    row("not cancelled: empty", QStringLiteral("是否注销"), QString(), QStringLiteral("IS_LOGOUT"),
        QStringLiteral("0"));
    row("cancellation date", QStringLiteral("注销日期"), QStringLiteral("2008-01-01"), QStringLiteral("LOGOUT_DATE"),
        QStringLiteral("2008-01-01"));
    row("apostrophe kept", QStringLiteral("企业名称"), QStringLiteral("O'Neil"), QStringLiteral("CORP_NAME"),
        QStringLiteral("O'Neil"));
    // The characters U+0001, U+001F and U+000B vanish, while U+007F is kept. Tab, carriage return
    // and line feed lie in the same low range but carry layout, so the next row expects them to
    // stay.
    row("control characters removed", QStringLiteral("注册地址"),
        QStringLiteral("\u0001海淀区\u001F中关村\u000B\u007F"), QStringLiteral("REG_ADDRESS"),
        QStringLiteral("海淀区中关村\u007F"));
    row("tab, CR and LF kept", QStringLiteral("经营范围"), QStringLiteral("一\r\n二\t三"),
        QStringLiteral("WORKING_SCOPE"), QStringLiteral("一\r\n二\t三"));
    row("U+FFFE and U+FFFF removed", QStringLiteral("企业名称"), QStringLiteral("甲\uFFFE乙\uFFFF公司"),
        QStringLiteral("CORP_NAME"), QStringLiteral("甲乙公司"));
    // Shows the order of the steps: control characters are removed first and the test for NULL
    // comes after. The other way round, NU, U+0008, LL would be stored as the text NULL.
    row("NULL hidden by a control character", QStringLiteral("法定代表人"), QStringLiteral("NU\u0008LL"),
        QStringLiteral("CORPORATION"), QString());
}

void TestExcelImport::mapping()
{
    QFETCH(QString, heading);
    QFETCH(QString, cell);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QStringList row = sampleRow(QStringLiteral("京20061234"), QStringLiteral("甲公司"));
    // The heading must be one of ExcelImportHeadings(), otherwise indexOf() gives -1 and the index
    // is out of range. The licence heading cannot be tested through this table, because the stored
    // row is looked up by the fixed number 京20061234.
    row[ExcelImportHeadings().indexOf(heading)] = cell;
    RecordingProgress progress;
    QVERIFY(import(workbook({ExcelImportHeadings(), row}), progress));
    // Besides the column under test, four columns that the workbook does not supply are read back,
    // to show that the import leaves them empty.
    QCOMPARE(storedRow(QStringLiteral("京20061234"), {column, QStringLiteral("WORKING_MODE"), QStringLiteral("GSP_NUM"),
                                                      QStringLiteral("GSP_DATE"), QStringLiteral("GSP_END_DATE")}),
             (QStringList{stored, QString(), QString(), QString(), QString()}));
}

void TestExcelImport::unreadableFiles_data()
{
    // The rows carry whole file contents and not paths, because the temporary folder is deleted
    // when this function returns, before the first row is run.
    QTest::addColumn<QByteArray>("bytes");
    XlsWriter writer;
    writer.appendRow(ExcelImportHeadings());
    writer.appendRow(sampleRow(QStringLiteral("A1"), QStringLiteral("甲")));
    QTemporaryDir dir;
    const QString valid = dir.filePath(QStringLiteral("valid.xls"));
    QVERIFY(writer.save(valid, nullptr));
    QFile file(valid);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray workbook = file.readAll();

    QTest::newRow("text file") << QByteArray("企业名称,许可证号\r\n甲,A1\r\n");
    QTest::newRow("empty file") << QByteArray();
    // The explicit length keeps the zero bytes; without it the literal would end at the first of
    // them. Only the beginning looks like an archive, the rest is filler.
    QTest::newRow("zip archive") << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + QByteArray(200, 'x');
    QTest::newRow("xlsx renamed") << QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 14) +
                                         QByteArray("[Content_Types].xml") + QByteArray(300, '\0');
    // The first half keeps a correct file header whose tables point past the end of the data.
    QTest::newRow("truncated workbook") << workbook.left(workbook.size() / 2);
    // The 512 bytes of the compound file header stay intact, so the file is still recognised, but
    // whatever the header points to is overwritten with 0xFF.
    QTest::newRow("damaged directory") << workbook.left(512) + QByteArray(workbook.size() - 512, char(0xFF));

    // A workbook whose globals announce encryption (FILEPASS, RC4).
    const QString encrypted = dir.filePath(QStringLiteral("encrypted.xls"));
    // The first two bytes hold the little-endian value 1, the kind of encryption. The remaining 52
    // bytes are filler, since the import must refuse on meeting the record and has no password to
    // try.
    QByteArray filePass(54, '\x11');
    qToLittleEndian<quint16>(1, filePass.data());
    // The writer still holds its rows after save(), so the same sheet is used again as a bare
    // stream with the extra record put in.
    QVERIFY(WriteCompoundFile(encrypted, QStringLiteral("Workbook"),
                              withRecordAfterBof(writer.workbookStream(), 0x002F, filePass), nullptr));
    QFile encryptedFile(encrypted);
    QVERIFY(encryptedFile.open(QIODevice::ReadOnly));
    QTest::newRow("encrypted workbook") << encryptedFile.readAll();

    // Packages that are no Excel 2007 workbook, or no longer one.
    QFile office(TestEnv::sourceDir() + QStringLiteral("/tests/data/libreoffice-kinds.xlsx"));
    QVERIFY(office.open(QIODevice::ReadOnly));
    const QByteArray package = office.readAll();
    // A zip archive keeps its directory at the end. Cutting off the last 200 bytes removes the
    // closing part while the entries at the front stay whole.
    QTest::newRow("truncated xlsx") << package.left(package.size() - 200);
    QFile ods(TestEnv::sourceDir() + QStringLiteral("/tests/data/libreoffice-kinds.ods"));
    QVERIFY(ods.open(QIODevice::ReadOnly));
    // An OpenDocument file is a well-formed zip too, so being a readable archive is not enough to
    // be accepted.
    QTest::newRow("ods") << ods.readAll();
    const QString zip = dir.filePath(QStringLiteral("other.zip"));
    // This archive even has an entry at the path of an Excel workbook's main part, but its content
    // is some other XML. The entry's name alone must not pass for a workbook.
    WriteZipArchive(zip, {{QStringLiteral("xl/workbook.xml"), "<a/>"}, {QStringLiteral("readme.txt"), "x"}});
    QFile zipFile(zip);
    QVERIFY(zipFile.open(QIODevice::ReadOnly));
    QTest::newRow("zip of something else") << zipFile.readAll();
    // A password-protected .xlsx: the encrypted package inside a compound file.
    const QString protectedBook = dir.filePath(QStringLiteral("protected.xlsx"));
    // From outside this is a compound file like an .xls, but its stream has another name than
    // Workbook, so the reader must not take the container for the old format.
    QVERIFY(WriteCompoundFile(protectedBook, QStringLiteral("EncryptedPackage"), package, nullptr));
    QFile protectedFile(protectedBook);
    QVERIFY(protectedFile.open(QIODevice::ReadOnly));
    QTest::newRow("encrypted xlsx") << protectedFile.readAll();

    // A compound file whose stream is not a workbook.
    const QString other = dir.filePath(QStringLiteral("other.xls"));
    QVERIFY(WriteCompoundFile(other, QStringLiteral("WordDocument"), QByteArray(5000, 'w'), nullptr));
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    QTest::newRow("compound file without workbook") << otherFile.readAll();
}

void TestExcelImport::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    // All contents are stored under the same .xls name, also those that began as .xlsx or .ods, so
    // it is the content and not the suffix that leads to the refusal.
    const QString path = env->path(QStringLiteral("bad.xls"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes. Import before this point could meet an empty file,
    // which would be refused too and hide what the row is meant to show.
    file.close();
    RecordingProgress progress;
    QVERIFY(!import(path, progress));
    // Whatever the cause, the user gets one and the same text, with the path in the platform's own
    // notation. Comparing the whole list also proves that no second box appeared.
    QCOMPARE(env->ui.texts(),
             QStringList{QStringLiteral("打开 Excel 文件失败！\r\n如果在其它地方打开了 ") +
                         QDir::toNativeSeparators(path) + QStringLiteral(" 则请关闭，\r\n或检查文件格式是否正确！")});
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(storedCount(), 0);
}

void TestExcelImport::workbookWithoutSheets()
{
    // Workbook globals alone: BOF, code page, EOF.
    QByteArray stream;
    // Appends one record in the layout that withRecordAfterBof() reads: type, length of the data,
    // then the data, both numbers little-endian.
    const auto record = [&](quint16 type, const QByteArray &data) {
        char header[4];
        qToLittleEndian<quint16>(type, header);
        qToLittleEndian<quint16>(quint16(data.size()), header + 2);
        stream.append(header, 4);
        stream.append(data);
    };
    record(0x0809, QByteArray::fromHex("000605 00bb0dcc07 0000000006000000").replace(' ', ""));
    record(0x0042, QByteArray::fromHex("b004"));
    record(0x000A, {});
    // The zeros come after EOF and are no part of the workbook. They bring the stream above 4096
    // bytes, the usual limit below which a compound file keeps a stream in its short sectors.
    stream.append(QByteArray(4096, '\0'));
    const QString path = env->path(QStringLiteral("nosheet.xls"));
    QVERIFY(WriteCompoundFile(path, QStringLiteral("Workbook"), stream, nullptr));
    RecordingProgress progress;
    QVERIFY(!import(path, progress));
    // The file opens correctly here, so the message differs from the one in unreadableFiles(): it
    // speaks of a missing sheet and not of a wrong format.
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("Excel 文件中找不到工作表！")});
}

void TestExcelImport::blankRowsCountAndAreIgnored()
{
    // A Chinese sheet name, a blank row, a row without licence number, a full-width number.
    const QList<QStringList> rows{ExcelImportHeadings(),
                                  sampleRow(QStringLiteral("A1"), QStringLiteral("甲")),
                                  {},
                                  sampleRow(QString(), QStringLiteral("乙")),
                                  sampleRow(QStringLiteral("京（药）２００６"), QStringLiteral("丙"))};
    RecordingProgress progress;
    QVERIFY(import(workbook(rows, QStringLiteral("许可证清单")), progress));
    // The heading row is not counted, but the blank row is: four rows follow the headings. Two of
    // them are ignored, the blank one and the one without a number, and two are stored, which adds
    // up to 4.
    QCOMPARE(progress.max, 4);
    QCOMPARE(progress.counters.last(), QStringLiteral("（共 4 条，当前第 4 条）"));
    QCOMPARE(progress.title, QStringLiteral("正在导入，请稍候..."));
    QCOMPARE(progress.lines.count(QStringLiteral("许可证号或企业名称为空，忽略此记录")), 2);
    QVERIFY(progress.lines.contains(QStringLiteral("    待导入记录：4 条")));
    QVERIFY(progress.lines.contains(QStringLiteral("    成功导入：2 条")));
    QVERIFY(progress.lines.contains(QStringLiteral("    忽略记录：2 条")));
    // Full-width brackets and digits are turned into their ASCII forms before storing, so the
    // number has to be looked up as 京(药)2006.
    QCOMPARE(storedRow(QStringLiteral("京(药)2006"), {QStringLiteral("CORP_NAME")}), QStringList{QStringLiteral("丙")});
    QCOMPARE(storedCount(), 2);
}

void TestExcelImport::longTextsOfAnotherProgram()
{
    RecordingProgress progress;
    QVERIFY(import(TestEnv::sourceDir() + QStringLiteral("/tests/data/long-texts.xls"), progress));
    const QStringList stored =
        storedRow(QStringLiteral("L1"), {QStringLiteral("WORKING_SCOPE"), QStringLiteral("STOREHOUSE_ADDRESS")});
    QCOMPARE(stored.size(), 2);
    // At two bytes a character this text takes 40,000 bytes, far more than the 8224 bytes of data
    // one .xls record can hold. The reader must therefore join the text from several records.
    QCOMPARE(stored.at(0).size(), 20000);
    // The character at index i is U+4E00 plus i modulo 500, so the last three are offsets 497, 498
    // and 499. A piece lost or read twice at a record boundary would change the length or shift
    // this ending.
    QCOMPARE(stored.at(0).right(3),
             QString(QChar(0x4E00 + 19997 % 500)) + QChar(0x4E00 + 19998 % 500) + QChar(0x4E00 + 19999 % 500));
    QCOMPARE(stored.at(1).size(), 30000);
    // The second licence shows that the reader finds its place again after the long texts and goes
    // on with the right cells.
    QCOMPARE(storedRow(QStringLiteral("L2"), {QStringLiteral("WORKING_SCOPE")}), QStringList{QStringLiteral("Ⅲ类")});
}

void TestExcelImport::cellKindsOfAnotherProgram()
{
    // Numbers, dates, formulas, a boolean and a merged cell, as another program wrote them.
    RecordingProgress progress;
    QVERIFY(import(TestEnv::sourceDir() + QStringLiteral("/tests/data/cell-kinds.xls"), progress));
    const QStringList columns{QStringLiteral("CORP_NAME"),          QStringLiteral("LICENSE_DATE"),
                              QStringLiteral("LICENSE_START_DATE"), QStringLiteral("LICENSE_END_DATE"),
                              QStringLiteral("WORKING_SCOPE"),      QStringLiteral("IS_LOGOUT")};
    // The expected values are what a user would read in the cells: whole numbers without a decimal
    // part and dates as year, month and day, whatever kind of cell held them.
    QCOMPARE(storedRow(QStringLiteral("20061234"), columns),
             (QStringList{QStringLiteral("甲公司"), QStringLiteral("2006-05-01"), QStringLiteral("2006-05-01"),
                          QStringLiteral("2011-04-30"), QStringLiteral("3"), QStringLiteral("0")}));
    QCOMPARE(storedRow(QStringLiteral("京2007"), {QStringLiteral("CORP_NAME"), QStringLiteral("IS_LOGOUT")}),
             (QStringList{QStringLiteral("乙公司"), QStringLiteral("1")}));
    // The row under the merged name has no name of its own.
    QVERIFY(storedRow(QStringLiteral("L3"), {QStringLiteral("ID")}).isEmpty());
    QVERIFY(progress.lines.contains(QStringLiteral("许可证号或企业名称为空，忽略此记录")));
    QVERIFY(progress.lines.contains(QStringLiteral("    待导入记录：3 条")));
    // Of the three rows counted, the one below the merged cell is ignored for want of a company
    // name, which leaves two.
    QCOMPARE(storedCount(), 2);
}

void TestExcelImport::abortKeepsRowsMergedBefore()
{
    QList<QStringList> rows{ExcelImportHeadings()};
    for (int i = 1; i <= 10; ++i)
        rows << sampleRow(QStringLiteral("A%1").arg(i), QStringLiteral("企业%1").arg(i));
    RecordingProgress progress;
    // The test counts on one event pass per row, taken before the row is read. Passes 1 to 3 let
    // A1 to A3 through; the fourth reports the abort, so A4 is never merged.
    progress.abortAfterPasses = 4; // pressed while row 4 is about to be read
    QVERIFY(import(workbook(rows), progress));
    QCOMPARE(storedCount(), 3);
    QVERIFY(storedRow(QStringLiteral("A4"), {QStringLiteral("ID")}).isEmpty());
    // The abort is noted in the memo and the summary still follows. It gives all 10 rows of the
    // sheet as waiting but only 3 as imported, so the rows merged before the abort are not rolled
    // back.
    QCOMPARE(progress.lines.first(), QStringLiteral("用户中止"));
    QVERIFY(progress.lines.contains(QStringLiteral("    待导入记录：10 条")));
    QVERIFY(env->ui.texts().last().contains(QStringLiteral("成功导入：3 条")));
}

void TestExcelImport::workbooksOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("licenseNum");
    // The ten values follow the column list in workbooksOfOtherPrograms(), where the end of
    // validity comes before its start. The two lists have to be changed together.
    QTest::addColumn<QStringList>("stored");
    const QString data = TestEnv::sourceDir() + QStringLiteral("/tests/data/");
    QTest::newRow("LibreOffice xlsx") << data + QStringLiteral("libreoffice-kinds.xlsx") << QStringLiteral("00000123")
                                      << QStringList{QStringLiteral("南京医疗器械有限公司"),
                                                     QStringLiteral("张三"),
                                                     QStringLiteral("李四"),
                                                     QStringLiteral("3"),
                                                     QStringLiteral("2016-03-05"),
                                                     QStringLiteral("2021-03-04"),
                                                     QStringLiteral("2016-03-05"),
                                                     QStringLiteral("#DIV/0!"),
                                                     QStringLiteral("0"),
                                                     QStringLiteral("0.1")};
    // Taken from the same file as the row above. Its empty strings stand for cells with nothing in
    // them, and the imported record must not carry over values from the row before.
    QTest::newRow("LibreOffice xlsx, second row")
        << data + QStringLiteral("libreoffice-kinds.xlsx") << QStringLiteral("苏20160002")
        << QStringList{QStringLiteral("苏州器械公司"),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QString(),
                       QStringLiteral("1"),
                       QStringLiteral("20061234")};
    // A built-in number format may be given by its id alone. The reader then has to know id 31 as
    // a date, or the day's serial number would be stored in place of 2016-03-05.
    for (const char *name : {"builtin-formats.xls", "builtin-formats.xlsx", "builtin-formats-shared.xlsx"})
        QTest::addRow("%s, Chinese date id 31", name)
            << data + QString::fromLatin1(name) << QStringLiteral("00000114")
            << QStringList{QStringLiteral("格式31公司"), QStringLiteral("张三"),
                           QStringLiteral("李四"),       QStringLiteral("批发"),
                           QStringLiteral("2016-03-05"), QStringLiteral("2021-03-04"),
                           QStringLiteral("2016-03-05"), QStringLiteral("王五"),
                           QStringLiteral("0"),          QString()};
}

void TestExcelImport::workbooksOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(QString, licenseNum);
    QFETCH(QStringList, stored);
    RecordingProgress progress;
    QVERIFY(import(file, progress));
    // The whole file is imported, but only the licence named by the data row is compared. A file
    // can therefore serve several data rows.
    QCOMPARE(storedRow(licenseNum, {QStringLiteral("CORP_NAME"), QStringLiteral("CORPORATION"),
                                    QStringLiteral("PRINCIPAL"), QStringLiteral("WORKING_SCOPE"),
                                    QStringLiteral("LICENSE_DATE"), QStringLiteral("LICENSE_END_DATE"),
                                    QStringLiteral("LICENSE_START_DATE"), QStringLiteral("QUALITY_PRINCIPAL"),
                                    QStringLiteral("IS_LOGOUT"), QStringLiteral("LOGOUT_DATE")}),
             stored);
}

void TestExcelImport::zeroPaddedLicenceFindsItsDuplicate_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"builtin-formats.xls", "builtin-formats.xlsx"})
        QTest::newRow(name) << TestEnv::sourceDir() + QStringLiteral("/tests/data/") + QString::fromLatin1(name);
}

void TestExcelImport::zeroPaddedLicenceFindsItsDuplicate()
{
    // The register holds the licence as typed; the workbook shows it through "00000000".
    QFETCH(QString, file);
    THickeyInfo existing;
    RecordingProgress progress;
    {
        // This first engine only puts the licence into the register, in its own block so that it
        // is gone before the second one starts. begin() has to come before the merge.
        ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
        existing.ID = Share().NewId();
        existing.LICENSE_NUM = QStringLiteral("00000105");
        existing.CORP_NAME = QStringLiteral("已有企业");
        engine.begin();
        engine.MergeImportRecord(existing);
    }
    // Runs the import without the import() helper, because the test needs its own answer to the
    // duplicate question and afterwards the engine's counters.
    const ExcelImportSheet sheet(file);
    QStringList asked;
    ImportEngine engine(progress, [&](const THickeyInfo &record) {
        asked << record.LICENSE_NUM;
        return 0; // keep the stored record
    });
    RunExcelImport(sheet, progress, engine);
    // Exactly one question, for exactly this number. Had the cell been read as 105 without its
    // zeros, it would have matched nothing, no question would have come and the licence would have
    // been stored a second time.
    QCOMPARE(asked, QStringList{QStringLiteral("00000105")});
    QCOMPARE(engine.counters().ignored, 1);
    // The licence entered beforehand and 30 new ones from the workbook. The duplicate is counted
    // as ignored and adds no row.
    QCOMPARE(storedCount(), 31);
    QCOMPARE(storedRow(QStringLiteral("00000105"), {QStringLiteral("CORP_NAME")}),
             QStringList{QStringLiteral("已有企业")});
}

void TestExcelImport::xlsxOfAnotherProgramThroughTheCommand()
{
    // An office's list of 20,000 licences as openpyxl writes it (strings inline), through
    // the main window's command.
    const QString path = env->path(QStringLiteral("许可证.xlsx"));
    // The number cells hold the plain integers 1 to 20000 and get their zeros only from the
    // format, and the dates are true date cells. The space in 张 三 and the missing cancellation
    // date are there to pass through the cell mapping at full scale.
    const QString script = QStringLiteral(
        "import datetime, sys, openpyxl\n"
        "from openpyxl.cell import WriteOnlyCell\n"
        "book = openpyxl.Workbook(write_only=True)\n"
        "sheet = book.create_sheet('许可证')\n"
        "sheet.append(['企业名称','许可证号','法定代表人','企业负责人','经营范围','发证机关','发证日期','许可期限至',\n"
        "              '注册地址','质量负责人','仓库地址','许可期限起','是否注销','注销日期'])\n"
        "for i in range(1, 20001):\n"
        "    number = WriteOnlyCell(sheet, value=i)\n"
        "    number.number_format = '00000000'\n"
        "    issued = WriteOnlyCell(sheet, value=datetime.date(2016, 3, 5) + datetime.timedelta(days=i % 365))\n"
        "    issued.number_format = 'yyyy\"年\"m\"月\"d\"日\"'\n"
        "    sheet.append(['南京第%d医疗器械有限公司' % i, number, '张 三', '李四', 'Ⅲ类：6815注射穿刺器械', "
        "'南京市局',\n"
        "                  issued, '2021-03-04', '鼓楼区%d号' % i, '王五', '甲仓$$乙仓', issued,\n"
        "                  '是' if i % 7 == 0 else '否', None])\n"
        "book.save(sys.argv[1])\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // False also when Python could not be started. The limit of two minutes keeps a script that
    // hangs from blocking the run.
    QVERIFY2(python.waitForFinished(120000), "python3 did not finish");
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    // Boxes that the window may have shown while starting are dropped, so the count below covers
    // the import alone. The file answer must be set before the trigger, as the command asks for
    // its file while it runs.
    env->ui.clear();
    env->ui.answerFile(path);
    main.action(QStringLiteral("actImportExcel"))->trigger();
    QCOMPARE(env->ui.boxes().size(), 1);
    QVERIFY2(env->ui.texts().first().contains(QStringLiteral("待导入记录：20000 条")),
             qPrintable(env->ui.texts().first()));
    QVERIFY2(env->ui.texts().first().contains(QStringLiteral("成功导入：20000 条")),
             qPrintable(env->ui.texts().first()));
    // The window's list is compared as well as the table, so this also covers the reload that
    // follows an import.
    QCOMPARE(main.listRowCount(), 20000);
    QCOMPARE(storedCount(), 20000);
    const QStringList columns{QStringLiteral("CORP_NAME"), QStringLiteral("CORPORATION"),
                              QStringLiteral("LICENSE_DATE"), QStringLiteral("STOREHOUSE_ADDRESS"),
                              QStringLiteral("IS_LOGOUT")};
    // For i = 7 the issue date is 2016-03-05 plus 7 days, which is 2016-03-12. 7 is divisible by
    // 7, so the row says 是 and stores 1.
    QCOMPARE(storedRow(QStringLiteral("00000007"), columns),
             (QStringList{QStringLiteral("南京第7医疗器械有限公司"), QStringLiteral("张三"),
                          QStringLiteral("2016-03-12"), QStringLiteral("甲仓$$乙仓"), QStringLiteral("1")}));
    // 20000 modulo 365 is 290, and 2016-03-05 plus 290 days is 2016-12-20. value(2) gives an empty
    // string when the licence is missing, so that case fails as a comparison and not as an index
    // out of range.
    QCOMPARE(storedRow(QStringLiteral("00020000"), columns).value(2), QStringLiteral("2016-12-20"));
    // The action must be usable again once the import is over.
    QVERIFY(main.action(QStringLiteral("actImportExcel"))->isEnabled());
}

QString TestExcelImport::otherProgramsWorkbook(const QString &suffix, const QStringList &arguments)
{
    // A counter separate from the one in workbook(); the names begin differently, so files of the
    // two helpers cannot collide.
    static int serial = 0;
    const QString path = env->path(QStringLiteral("other%1.%2").arg(++serial).arg(suffix));
    QProcess python;
    const QString script = TestEnv::sourceDir() + QStringLiteral("/tests/data/make-import-workbooks.py");
    // The script takes its mode first, then the path to write, then the rest. The mode is
    // therefore split off and the path put in between: "date", format, moment becomes "date",
    // path, format, moment. The argument list must not be empty.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{script, arguments.first(), path} + arguments.mid(1));
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        qFatal("make-import-workbooks.py failed: %s", python.readAllStandardError().constData());
    return path;
}

void TestExcelImport::controlCharactersOfOtherPrograms_data()
{
    // Licence numbers as the script takes them ("\0", "\xNN") and as they are stored.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QStringList>("stored");
    for (const char *suffix : {"xls", "xlsx"}) {
        // Cut at the NUL, both numbers would read 京械经营许可2007 and the second would pass for a
        // duplicate of the first. A program argument cannot contain a NUL, so it is written as a
        // backslash and a zero.
        QTest::addRow("%s: NUL inside, two licences apart", suffix)
            << QString::fromLatin1(suffix)
            << QStringList{QStringLiteral("京械经营许可2007\\0 0001号"), QStringLiteral("京械经营许可2007\\0 0002号")}
            << QStringList{QStringLiteral("京械经营许可20070001号"), QStringLiteral("京械经营许可20070002号")};
        QTest::addRow("%s: NUL first and last", suffix)
            << QString::fromLatin1(suffix) << QStringList{QStringLiteral("\\0京A1\\0"), QStringLiteral("京A2")}
            << QStringList{QStringLiteral("京A1"), QStringLiteral("京A2")};
        // The characters are dropped and the text closes up around them, with no gap or substitute
        // left behind.
        QTest::addRow("%s: other control characters", suffix)
            << QString::fromLatin1(suffix)
            << QStringList{QStringLiteral("京\\x01B\\x1f3\\x0b号"), QStringLiteral("京B4")}
            << QStringList{QStringLiteral("京B3号"), QStringLiteral("京B4")};
    }
}

void TestExcelImport::controlCharactersOfOtherPrograms()
{
    // A control character is dropped as the editor and the Unc import drop it; the text
    // after it stays, so two licences that differ only behind a NUL stay two.
    QFETCH(QString, suffix);
    QFETCH(QStringList, cells);
    QFETCH(QStringList, stored);
    const ExcelImportSheet sheet(otherProgramsWorkbook(suffix, QStringList{QStringLiteral("texts")} + cells));
    RecordingProgress progress;
    int asked = 0;
    // The comma expression counts the question and then answers 1. A duplicate would thus be
    // noticed in the counter even if the import went through.
    ImportEngine engine(progress, [&](const THickeyInfo &) { return ++asked, 1; });
    RunExcelImport(sheet, progress, engine);
    QCOMPARE(asked, 0);
    QCOMPARE(engine.counters().imported, stored.size());
    // The company names show which workbook row ended up under which number: the first licence
    // must belong to 企业1 and the second to 企业2.
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(storedRow(stored.at(i), {QStringLiteral("CORP_NAME")}),
                 QStringList{QStringLiteral("企业%1").arg(i + 1)});
}

void TestExcelImport::dateTimeCellsOfOtherPrograms_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("stored");
    struct Row {
        const char *name;
        QString format, moment, stored;
    };
    // A format that shows a day yields the date alone, and the time of day is dropped: 23:59 on
    // 2027-02-01 stays on that day and is not rounded up. In h:mm the letters mm mean minutes, so
    // they must not be taken for a month. The last entry has a full date in the cell but a format
    // that shows only the time, so the format decides and not the value.
    const Row rows[] = {
        {"date and time", QStringLiteral("yyyy/m/d h:mm"), QStringLiteral("2027-02-01T00:00:00"),
         QStringLiteral("2027-02-01")},
        {"date and time with seconds", QStringLiteral("yyyy-mm-dd hh:mm:ss"), QStringLiteral("2027-02-01T13:45:10"),
         QStringLiteral("2027-02-01")},
        {"built-in date and time", QStringLiteral("m/d/yy h:mm"), QStringLiteral("2027-02-01T23:59:00"),
         QStringLiteral("2027-02-01")},
        {"Chinese date and time", QStringLiteral("yyyy\"年\"m\"月\"d\"日\" h\"时\"mm\"分\""),
         QStringLiteral("2027-02-01T08:30:00"), QStringLiteral("2027-02-01")},
        {"Chinese date", QStringLiteral("yyyy\"年\"m\"月\"d\"日\""), QStringLiteral("2027-02-01T00:00:00"),
         QStringLiteral("2027-02-01")},
        // A time of day alone shows no date, and gives none: its time, which the list
        // then shows as an end date it cannot read.
        {"time alone", QStringLiteral("h:mm"), QStringLiteral("T08:30:00"), QStringLiteral("08:30:00")},
        {"Chinese time alone", QStringLiteral("h\"时\"mm\"分\""), QStringLiteral("T08:30:00"),
         QStringLiteral("08:30:00")},
        {"a date shown as its time alone", QStringLiteral("h:mm"), QStringLiteral("2027-02-01T08:30:00"),
         QStringLiteral("08:30:00")},
    };
    // Eight entries in two file formats give 16 data rows, with the same result expected from both
    // formats.
    for (const char *suffix : {"xls", "xlsx"})
        for (const Row &row : rows)
            QTest::addRow("%s: %s", suffix, row.name)
                << QString::fromLatin1(suffix) << row.format << row.moment << row.stored;
}

void TestExcelImport::dateTimeCellsOfOtherPrograms()
{
    QFETCH(QString, suffix);
    QFETCH(QString, format);
    QFETCH(QString, moment);
    QFETCH(QString, stored);
    RecordingProgress progress;
    QVERIFY(import(otherProgramsWorkbook(suffix, {QStringLiteral("date"), format, moment}), progress));
    // The script's workbook has the one licence D1. The same text is expected in both date
    // columns, so a difference in how the import treats the two would show.
    QCOMPARE(storedRow(QStringLiteral("D1"), {QStringLiteral("LICENSE_END_DATE"), QStringLiteral("LICENSE_DATE")}),
             (QStringList{stored, stored}));
}

void TestExcelImport::dateTimeCellsOfLibreOffice_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("licenseNum");
    QTest::addColumn<QString>("stored");
    const QString data = TestEnv::sourceDir() + QStringLiteral("/tests/data/");
    // Both formats must give the same six results: LD1 to LD4 show a day and give the date, LD5
    // and LD6 show only a time.
    for (const char *name : {"libreoffice-dates.xls", "libreoffice-dates.xlsx"}) {
        const QString file = data + QString::fromLatin1(name);
        const QString date = QStringLiteral("2027-02-01"), time = QStringLiteral("08:30:00");
        QTest::addRow("%s: date and time", name) << file << QStringLiteral("LD1") << date;
        QTest::addRow("%s: date and time with seconds", name) << file << QStringLiteral("LD2") << date;
        QTest::addRow("%s: Chinese date and time", name) << file << QStringLiteral("LD3") << date;
        QTest::addRow("%s: Chinese date", name) << file << QStringLiteral("LD4") << date;
        QTest::addRow("%s: time alone", name) << file << QStringLiteral("LD5") << time;
        QTest::addRow("%s: Chinese time alone", name) << file << QStringLiteral("LD6") << time;
    }
}

void TestExcelImport::dateTimeCellsOfLibreOffice()
{
    QFETCH(QString, file);
    QFETCH(QString, licenseNum);
    QFETCH(QString, stored);
    RecordingProgress progress;
    // Each data row imports the complete file and then looks at one licence, so the count of six
    // holds for all of them.
    QVERIFY(import(file, progress));
    // The first sheet is hidden and holds a note: the visible one is read.
    QVERIFY(progress.lines.contains(QStringLiteral("    成功导入：6 条")));
    QCOMPARE(storedRow(licenseNum, {QStringLiteral("LICENSE_END_DATE")}), QStringList{stored});
}

void TestExcelImport::firstVisibleSheet_data()
{
    // Sheets as the script takes them (name=state=note or a licence number), the licences
    // stored afterwards and the sheet the summary names (none when it is the only visible one).
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QStringList>("sheets");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("named");
    // The number of visible sheets includes those that hold only a note. In the last case 乙表, 说明
    // and 丙表 make three, and the hidden 旧表 is left out.
    QTest::addColumn<int>("visible");
    for (const char *suffix : {"xls", "xlsx"}) {
        const QString type = QString::fromLatin1(suffix);
        QTest::addRow("%s: a hidden note first", suffix)
            << type << QStringList{QStringLiteral("说明=hidden=note"), QStringLiteral("数据=visible=S1")}
            << QStringList{QStringLiteral("S1")} << QString() << 1;
        // The hidden sheet holds a real licence here, so the test can tell skipping by visibility
        // from skipping a sheet that merely has no headings.
        QTest::addRow("%s: hidden licences first", suffix)
            << type << QStringList{QStringLiteral("旧表=hidden=H1"), QStringLiteral("数据=visible=S1")}
            << QStringList{QStringLiteral("S1")} << QString() << 1;
        QTest::addRow("%s: two visible sheets", suffix)
            << type << QStringList{QStringLiteral("甲表=visible=A1"), QStringLiteral("乙表=visible=B1")}
            << QStringList{QStringLiteral("A1")} << QStringLiteral("甲表") << 2;
        QTest::addRow("%s: a hidden sheet, then three visible", suffix)
            << type
            << QStringList{QStringLiteral("旧表=hidden=H1"), QStringLiteral("乙表=visible=B1"),
                           QStringLiteral("说明=visible=note"), QStringLiteral("丙表=visible=C1")}
            << QStringList{QStringLiteral("B1")} << QStringLiteral("乙表") << 3;
    }
}

void TestExcelImport::firstVisibleSheet()
{
    QFETCH(QString, suffix);
    QFETCH(QStringList, sheets);
    QFETCH(QStringList, stored);
    QFETCH(QString, named);
    QFETCH(int, visible);
    RecordingProgress progress;
    QVERIFY(import(otherProgramsWorkbook(suffix, QStringList{QStringLiteral("sheets")} + sheets), progress));
    // The total is checked before the single licences, so a licence taken from a hidden or a later
    // sheet fails the test even though nobody asks for it by number.
    QCOMPARE(storedCount(), stored.size());
    for (const QString &licenseNum : stored)
        QCOMPARE(storedRow(licenseNum, {QStringLiteral("LICENSE_NUM")}), QStringList{licenseNum});
    // Built for all rows but compared only when a sheet is to be named. With one visible sheet
    // there was no choice to tell about, and neither the memo nor the box may mention it.
    const QString note =
        QStringLiteral("导入的工作表：“%1”（工作簿中有 %2 个未隐藏的工作表，只导入第一个）").arg(named).arg(visible);
    QCOMPARE(env->ui.boxes().size(), 1);
    if (named.isEmpty()) {
        QVERIFY(!env->ui.texts().first().contains(QStringLiteral("导入的工作表")));
        QVERIFY(progress.lines.filter(QStringLiteral("导入的工作表")).isEmpty());
    } else {
        // Told first in the memo, and after the counts in the notice box.
        QCOMPARE(progress.lines.first(), note);
        const QString box = env->ui.texts().first();
        QVERIFY2(box.endsWith(QStringLiteral("条\r\n\r\n") + note), qPrintable(box));
    }
}

void TestExcelImport::everySheetHiddenRefuses()
{
    // xlwt writes what a spreadsheet program would not: no sheet left to show.
    RecordingProgress progress;
    const QString path =
        otherProgramsWorkbook(QStringLiteral("xls"), {QStringLiteral("sheets"), QStringLiteral("旧表=hidden=H1"),
                                                      QStringLiteral("说明=hidden=note")});
    QVERIFY(!import(path, progress));
    // The same message as for a workbook with no sheets at all. The hidden sheet with the licence
    // H1 must not serve as a substitute.
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("Excel 文件中找不到工作表！")});
    QCOMPARE(storedCount(), 0);
}

void TestExcelImport::troublesomeWorkbooksThroughTheCommand_data()
{
    // A workbook (the script's arguments, or a committed one), the licences and end dates
    // stored, and the notice box's last line.
    QTest::addColumn<QStringList>("make");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("stored");
    // Runs parallel to the stored licences: entry i is the end of validity of licence i, empty
    // where the workbook gives none.
    QTest::addColumn<QStringList>("endDates");
    QTest::addColumn<QString>("lastLine");
    // The count of failures normally closes the summary. Only when several sheets are visible does
    // the note about the chosen sheet come after it, as in the last data row.
    const QString counts = QStringLiteral("导入失败：0 条");
    QTest::newRow("two licences apart behind a NUL (xlwt)")
        << QStringList{QStringLiteral("xls"), QStringLiteral("texts"), QStringLiteral("京械经营许可2007\\0 0001号"),
                       QStringLiteral("京械经营许可2007\\0 0002号")}
        << QString() << QStringList{QStringLiteral("京械经营许可20070001号"), QStringLiteral("京械经营许可20070002号")}
        << QStringList{QString(), QString()} << counts;
    QTest::newRow("date and time (xlwt)")
        << QStringList{QStringLiteral("xls"), QStringLiteral("date"), QStringLiteral("yyyy/m/d h:mm"),
                       QStringLiteral("2027-02-01T00:00:00")}
        << QString() << QStringList{QStringLiteral("D1")} << QStringList{QStringLiteral("2027-02-01")} << counts;
    QTest::newRow("hidden note first, dates (LibreOffice)")
        << QStringList() << TestEnv::sourceDir() + QStringLiteral("/tests/data/libreoffice-dates.xls")
        << QStringList{QStringLiteral("LD1"), QStringLiteral("LD3"), QStringLiteral("LD5")}
        << QStringList{QStringLiteral("2027-02-01"), QStringLiteral("2027-02-01"), QStringLiteral("08:30:00")}
        << counts;
    QTest::newRow("two visible sheets (openpyxl)")
        << QStringList{QStringLiteral("xlsx"), QStringLiteral("sheets"), QStringLiteral("旧表=hidden=note"),
                       QStringLiteral("甲表=visible=A1"), QStringLiteral("乙表=visible=B1")}
        << QString() << QStringList{QStringLiteral("A1")} << QStringList{QString()}
        << QStringLiteral("导入的工作表：“甲表”（工作簿中有 2 个未隐藏的工作表，只导入第一个）");
}

void TestExcelImport::troublesomeWorkbooksThroughTheCommand()
{
    QFETCH(QStringList, make);
    QFETCH(QString, file);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, endDates);
    QFETCH(QString, lastLine);
    // Made before the window is opened, so the action finds a finished file. Rows with a committed
    // workbook do without Python.
    const QString path = make.isEmpty() ? file : otherProgramsWorkbook(make.first(), make.mid(1));
    TfrmMain main;
    main.show();
    QCoreApplication::processEvents();
    env->ui.clear();
    env->ui.answerFile(path);
    main.action(QStringLiteral("actImportExcel"))->trigger();
    // The summary alone: no duplicate question, no refusal.
    QCOMPARE(env->ui.boxes().size(), 1);
    // A refusal would carry the caption 失败, so this caption together with the single box shows
    // that the import ran to its summary.
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("提示"));
    QCOMPARE(env->ui.texts().first().split(QStringLiteral("\r\n")).last(), lastLine);
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(storedRow(stored.at(i), {QStringLiteral("LICENSE_END_DATE")}), QStringList{endDates.at(i)});
    QVERIFY(main.action(QStringLiteral("actImportExcel"))->isEnabled());
}

// The main window needs a widget application, which this macro creates when the Qt Widgets module
// is in use. The class is declared in a source file and not in a header, so its moc output has to
// be included below.
QTEST_MAIN(TestExcelImport)
#include "tst_excelimport.moc"
