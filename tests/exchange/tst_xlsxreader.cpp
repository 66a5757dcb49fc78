/*
 * Feeds .xlsx packages to XlsxReader and compares cell texts, sheet names and sizes, or the
 * refusal. Packages come from stored fixtures or from Parts, which turns a few XML fragments into
 * zip entries so that a test states only what differs from a plain one-sheet workbook. Reading has
 * two stages, open() and then selectSheet(), and the refusal tests pin down which of them fails.
 * Large generated parts check that reading in pieces gives the right rows, and damage far inside a
 * part must still fail the sheet.
 */
#include "TestEnv.h"
#include "UncFixture.h"
#include "exchange/XlsWriter.h"
#include "exchange/XlsxReader.h"

#include <QFile>
#include <QtTest>

// The .xlsx reader: workbooks of other programs and packages made here read as a person
// reads their cells; damaged and hostile packages are refused with a reason.
class TestXlsxReader : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after every data row, not just once per test
    // function, so no row sees the environment of another.
    void init();
    void cleanup();
    void cellsOfOtherPrograms_data();
    void cellsOfOtherPrograms();
    void cellsOfPackages_data();
    void cellsOfPackages();
    void cellsOfLargeParts_data();
    void cellsOfLargeParts();
    void sheetsInWorkbookOrder();
    void refusedPackages_data();
    void refusedPackages();

private:
    // Null while the _data functions run, as Qt Test calls them before init(). They therefore use
    // fixture() and temporary directories of their own, and only the test bodies may use env.
    std::unique_ptr<TestEnv> env;
};

namespace {
const QByteArray MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray PackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// The parts of a small workbook; tests change single parts.
struct Parts {
    // The package's entry point: the reader is led to the workbook by this relationship. Pointing
    // it elsewhere makes the package something other than a workbook even though xl/workbook.xml
    // is still inside.
    QByteArray packageRels = "<Relationships xmlns=\"" + PackageRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + RelNs +
                             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    QByteArray workbookPr;
    // The r:id picks a relationship written by entries(): rId1 is the worksheet, rId9 a chart
    // sheet.
    QByteArray sheets = "<sheet name=\"许可证\" sheetId=\"1\" r:id=\"rId1\"/>";
    // Relative to the xl folder, where the workbook lies.
    QByteArray sheetTarget = "worksheets/sheet1.xml";
    // A whole attribute with its leading space, since it is pasted straight after the closing
    // quote of Target.
    QByteArray sheetTargetMode;
    QByteArray sheetData;
    // Tested with isNull(), not isEmpty(): an empty but non-null array would still write a part
    // without items. The same holds for styles.
    QByteArray sharedStrings; // the <si> items; none: no shared strings part
    QByteArray styles;        // numFmts and cellXfs; none: no styles part
    QByteArray sheetPrologue; // before the worksheet element

    // Builds the entries from the current fragments, so fields must be set before the call. The
    // workbook's relationships are gathered along the way and appended only once the optional
    // parts have added theirs.
    QList<ZipFixtureEntry> entries() const
    {
        QList<ZipFixtureEntry> list;
        list.append({QStringLiteral("[Content_Types].xml"),
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
        list.append({QStringLiteral("_rels/.rels"), packageRels});
        list.append({QStringLiteral("xl/workbook.xml"), "<workbook xmlns=\"" + MainNs + "\" xmlns:r=\"" + RelNs +
                                                            "\">" + workbookPr + "<sheets>" + sheets +
                                                            "</sheets></workbook>"});
        QByteArray rels = "<Relationships xmlns=\"" + PackageRelNs + "\"><Relationship Id=\"rId1\" Type=\"" + RelNs +
                          "/worksheet\" Target=\"" + sheetTarget + "\"" + sheetTargetMode + "/>";
        // Declared in every package although no such part is written, so a workbook must open
        // without the reader needing the chart sheet's content.
        rels += "<Relationship Id=\"rId9\" Type=\"" + RelNs + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>";
        if (!sharedStrings.isNull()) {
            rels += "<Relationship Id=\"rId2\" Type=\"" + RelNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
            list.append(
                {QStringLiteral("xl/sharedStrings.xml"), "<sst xmlns=\"" + MainNs + "\">" + sharedStrings + "</sst>"});
        }
        if (!styles.isNull()) {
            // An absolute target, counted from the package root, whereas the shared strings use a
            // relative one; the reader has to resolve both forms.
            rels += "<Relationship Id=\"rId3\" Type=\"" + RelNs + "/styles\" Target=\"/xl/styles.xml\"/>";
            list.append(
                {QStringLiteral("xl/styles.xml"), "<styleSheet xmlns=\"" + MainNs + "\">" + styles + "</styleSheet>"});
        }
        list.append({QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>"});
        // The dimension says A1 whatever the data holds. Tests with wider sheets thus also show
        // that the sizes come from the cells and not from this hint.
        list.append({QStringLiteral("xl/worksheets/sheet1.xml"),
                     sheetPrologue + "<worksheet xmlns=\"" + MainNs + "\"><dimension ref=\"A1\"/><sheetData>" +
                         sheetData + "</sheetData><mergeCells count=\"0\"/></worksheet>"});
        return list;
    }
};

QString fixture(const char *name)
{
    return TestEnv::sourceDir() + QStringLiteral("/tests/data/") + QString::fromLatin1(name);
}
} // namespace

void TestXlsxReader::init()
{
    env = std::make_unique<TestEnv>();
}

void TestXlsxReader::cleanup()
{
    env.reset();
}

void TestXlsxReader::cellsOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    // Rows and columns count from zero, so row 0 is the heading line and column 6 is G.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    const QString office = fixture("libreoffice-kinds.xlsx");
    QTest::newRow("LibreOffice: heading (shared string)") << office << 0 << 0 << QStringLiteral("企业名称");
    QTest::newRow("LibreOffice: text formula") << office << 1 << 0 << QStringLiteral("南京医疗器械有限公司");
    QTest::newRow("LibreOffice: zero-padded licence") << office << 1 << 1 << QStringLiteral("00000123");
    QTest::newRow("LibreOffice: rich text") << office << 1 << 2 << QStringLiteral("张三");
    QTest::newRow("LibreOffice: space inside") << office << 1 << 3 << QStringLiteral("李 四");
    QTest::newRow("LibreOffice: number formula") << office << 1 << 4 << QStringLiteral("3");
    QTest::newRow("LibreOffice: date yyyy-mm-dd") << office << 1 << 6 << QStringLiteral("2016-03-05");
    QTest::newRow("LibreOffice: Chinese date format") << office << 1 << 7 << QStringLiteral("2021-03-04");
    QTest::newRow("LibreOffice: rich text with digits") << office << 1 << 8 << QStringLiteral("南京市鼓楼区中山路1号");
    QTest::newRow("LibreOffice: error value") << office << 1 << 9 << QStringLiteral("#DIV/0!");
    QTest::newRow("LibreOffice: boolean formula") << office << 1 << 12 << QStringLiteral("TRUE");
    QTest::newRow("LibreOffice: decimal") << office << 1 << 13 << QStringLiteral("0.1");
    QTest::newRow("LibreOffice: empty cell") << office << 2 << 5 << QString();
    QTest::newRow("LibreOffice: whole number") << office << 2 << 13 << QStringLiteral("20061234");
    const QString inlineStrings = fixture("builtin-formats.xlsx");
    QTest::newRow("openpyxl inline: text") << inlineStrings << 1 << 0 << QStringLiteral("格式14公司");
    QTest::newRow("openpyxl inline: zero-padded") << inlineStrings << 1 << 1 << QStringLiteral("00000101");
    QTest::newRow("openpyxl inline: built-in date") << inlineStrings << 1 << 6 << QStringLiteral("2016-03-05");
    QTest::newRow("openpyxl inline: two decimals") << inlineStrings << 1 << 15 << QStringLiteral("12.50");
    // The expected text has no thousands separator, while the two-decimals format above does keep
    // its trailing zero: 12.50 but 1234.
    QTest::newRow("openpyxl inline: thousands format") << inlineStrings << 1 << 16 << QStringLiteral("1234");
    const QString shared = fixture("builtin-formats-shared.xlsx");
    QTest::newRow("shared strings: text") << shared << 2 << 0 << QStringLiteral("格式15公司");
    QTest::newRow("shared strings: built-in date-time") << shared << 9 << 6 << QStringLiteral("2016-03-05");
    const QString mac = fixture("openpyxl-1904.xlsx");
    QTest::newRow("1904: date-time") << mac << 9 << 6 << QStringLiteral("2016-03-05");
    QTest::newRow("1904: Chinese date id 31") << mac << 14 << 6 << QStringLiteral("2016-03-05");
    // With no cached result there is nothing to show; the reader isn't expected to calculate the
    // formula.
    QTest::newRow("1904: formula without a result") << mac << 1 << 17 << QString();
    QTest::newRow("1904: boolean") << mac << 1 << 18 << QStringLiteral("TRUE");
    QTest::newRow("1904: error value") << mac << 1 << 19 << QStringLiteral("#N/A");
}

void TestXlsxReader::cellsOfOtherPrograms()
{
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    XlsxReader reader;
    QString reason;
    QVERIFY2(reader.open(file, &reason), qPrintable(reason));
    QVERIFY2(reader.selectSheet(0, &reason), qPrintable(reason));
    QCOMPARE(reader.cellText(row, column), text);
    // The same cell by way of the whole row. value() gives an empty text past the end of the list,
    // so this check doesn't depend on how far rowTexts() reaches for an empty cell.
    QCOMPARE(reader.rowTexts(row).value(column), text);
}

void TestXlsxReader::cellsOfPackages_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QByteArray>("sharedStrings");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<bool>("mode1904");
    QTest::addColumn<QStringList>("texts");
    // Null arrays, which make Parts leave out the shared strings and styles parts altogether.
    const QByteArray noStrings, noStyles;
    // A cell's s attribute indexes cellXfs only: 0 is general, 1 and 3 are built-in date formats,
    // 2 the custom one. The xf in cellStyleXfs is there to be skipped; if it were counted, s="1"
    // would land on the general format and a date would read as a number. The custom format shows
    // only year and month, yet the full date is expected.
    const QByteArray dates = "<numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                             "formatCode=\"[$-804]yyyy&quot;年&quot;m&quot;月&quot;\"/></numFmts>"
                             "<cellStyleXfs count=\"1\"><xf numFmtId=\"49\"/></cellStyleXfs>"
                             "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"><alignment/></xf>"
                             "<xf numFmtId=\"164\"/><xf numFmtId=\"22\"/></cellXfs>";
    // A cell of type d holds its date as text, so it needs no date style, and the time of day is
    // dropped with or without one.
    QTest::newRow("ISO date cells") << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2016-03-05T00:00:00</v></c>"
                                                  "<c r=\"B1\" t=\"d\"><v>2016-03-05T14:30:00</v></c>"
                                                  "<c r=\"C1\" s=\"1\" t=\"d\"><v>2016-03-05T14:30:00</v></c></row>")
                                    << noStrings << dates << false
                                    << QStringList{QStringLiteral("2016-03-05"), QStringLiteral("2016-03-05"),
                                                   QStringLiteral("2016-03-05")};
    // Serial 42434 is 2016-03-05; the fractions .6 and .604166666666664 are times of day and fall
    // away. Style 9 lies beyond the four formats, and its cell is read as the plain number 7.
    QTest::newRow("serials through formats, cell formats after their own list")
        << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>42434.6</v></c><c r=\"B1\" s=\"2\"><v>42434</v></c>"
                      "<c r=\"C1\" s=\"3\"><v>42434.604166666664</v></c><c r=\"D1\" s=\"9\"><v>7</v></c></row>")
        << noStrings << dates << false
        << QStringList{QStringLiteral("2016-03-05"), QStringLiteral("2016-03-05"), QStringLiteral("2016-03-05"),
                       QStringLiteral("7")};
    // Day 0 is 1904-01-01 here. The two systems lie 1462 days apart, so 40972 names the same day
    // as 42434 does in the 1900 system.
    QTest::newRow("1904 date system")
        << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>40972</v></c></row>")
        << noStrings << dates << true << QStringList{QStringLiteral("1904-01-01"), QStringLiteral("2016-03-05")};
    // The 1900 system counts a 29 February 1900 that never existed, as serial 60. Hence 59 is 28
    // February and 61 is 1 March: serials past 60 have to be taken one day back.
    QTest::newRow("1900 date system around its leap day")
        << QByteArray("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>59</v></c><c r=\"B1\" s=\"1\"><v>61</v></c></row>")
        << noStrings << dates << false << QStringList{QStringLiteral("1900-02-28"), QStringLiteral("1900-03-01")};
    // The exponent is written out, and all 17 significant digits of the third number stay, as does
    // the twelve-digit number without an exponent.
    QTest::newRow("numbers in their plain form")
        << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1.0E+3</v></c><c r=\"B1\" t=\"n\"><v>-3</v></c>"
                      "<c r=\"C1\"><v>0.30000000000000004</v></c><c r=\"D1\"><v>123456789012</v></c></row>")
        << noStrings << noStyles << false
        << QStringList{QStringLiteral("1000"), QStringLiteral("-3"), QStringLiteral("0.30000000000000004"),
                       QStringLiteral("123456789012")};
    // _x000D_ and _x000A_ stand for CR and LF. _x005F_ stands for an underscore, so _x005F_x0041_
    // gives the literal text _x0041_; decoding the result a second time would wrongly turn it into
    // "A". The phonetic run sits inside the same item and must not join its text, and an item of
    // two spaces keeps them.
    QTest::newRow("rich text, phonetic runs left out, escapes")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c></row>")
        << QByteArray("<si><r><rPr><b/></rPr><t>南京</t></r><r><t xml:space=\"preserve\"> 公司</t></r>"
                      "<rPh sb=\"0\" eb=\"2\"><t>ナンキン</t></rPh><phoneticPr fontId=\"1\"/></si>"
                      "<si><t>甲_x000D__x000A_乙_x005F_x0041_</t></si><si><t xml:space=\"preserve\">  </t></si>")
        << noStyles << false
        << QStringList{QStringLiteral("南京 公司"), QStringLiteral("甲\r\n乙_x0041_"), QStringLiteral("  ")};
    // Formula cells show the cached value, never the formula: B1 gives its string result, C1 its
    // number, and D1, which has none, is empty but still takes up its column.
    QTest::newRow("inline rich string, cached formula results, booleans, errors")
        << QByteArray(
               "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>仓</t></r><r><t>库</t></r></is></c>"
               "<c r=\"B1\" t=\"str\"><f>A1&amp;\"x\"</f><v>仓库x</v></c><c r=\"C1\"><f>1+2</f><v>3</v></c>"
               "<c r=\"D1\"><f>NOW()</f></c><c r=\"E1\" t=\"b\"><v>0</v></c><c r=\"F1\" t=\"e\"><v>#REF!</v></c></row>")
        << noStrings << noStyles << false
        << QStringList{QStringLiteral("仓库"),  QStringLiteral("仓库x"), QStringLiteral("3"), QString(),
                       QStringLiteral("FALSE"), QStringLiteral("#REF!")};
    // The first cell falls in A, the one marked C1 jumps to the third column, and the next,
    // without a reference, goes on from there to D. B is left as an empty text in between.
    QTest::newRow("cells and rows without references follow the ones before")
        << QByteArray("<row><c><v>1</v></c><c r=\"C1\"><v>3</v></c><c><v>4</v></c></row><row><c><v>5</v></c></row>")
        << noStrings << noStyles << false
        << QStringList{QStringLiteral("1"), QString(), QStringLiteral("3"), QStringLiteral("4")};
}

void TestXlsxReader::cellsOfPackages()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QByteArray, sharedStrings);
    QFETCH(QByteArray, styles);
    QFETCH(bool, mode1904);
    QFETCH(QStringList, texts);
    Parts parts;
    parts.sheetData = sheetData;
    parts.sharedStrings = sharedStrings;
    parts.styles = styles;
    if (mode1904)
        parts.workbookPr = "<workbookPr date1904=\"1\"/>";
    const QString path = env->path(QStringLiteral("cells.xlsx"));
    WriteZipArchive(path, parts.entries());
    XlsxReader reader;
    QString reason;
    QVERIFY2(reader.open(path, &reason), qPrintable(reason));
    QCOMPARE(reader.sheetNames(), QStringList{QStringLiteral("许可证")});
    QVERIFY2(reader.selectSheet(0, &reason), qPrintable(reason));
    QCOMPARE(reader.columnCount(), texts.size());
    QCOMPARE(reader.rowTexts(0), texts);
    // One column past the end, and below a row of -1: cellText() answers positions outside the
    // sheet with an empty text.
    QCOMPARE(reader.cellText(0, int(texts.size())), QString());
    QCOMPARE(reader.cellText(-1, 0), QString());
}

void TestXlsxReader::cellsOfLargeParts_data()
{
    // Every how many rows comments, processing instructions and CDATA hold tags (0: none).
    QTest::addColumn<int>("markEvery");
    QTest::addColumn<bool>("prefixed");   // the shared string table's names with a namespace prefix
    QTest::addColumn<bool>("unnumbered"); // every other row and its cells without references
    QTest::newRow("font runs") << 0 << false << false;
    // Marks rows 0, 997, 1994 and so on, leaving long stretches without any decoy tags between
    // them.
    QTest::newRow("tags inside comments, processing instructions and CDATA") << 997 << false << false;
    // The cuts then fall inside the comments, so the pieces after them read again as one.
    QTest::newRow("tags inside comments before every item and row") << 1 << false << false;
    QTest::newRow("prefixed names") << 0 << true << false;
    QTest::newRow("rows without references") << 0 << false << true;
}

// Parts of many megabytes, read in pieces side by side, give what they give read whole.
void TestXlsxReader::cellsOfLargeParts()
{
    QFETCH(int, markEvery);
    QFETCH(bool, prefixed);
    QFETCH(bool, unnumbered);
    // Item i of the string table contains the number i and is used by row i alone. An item lost or
    // counted twice anywhere in the table would therefore shift the texts of the rows after it.
    const int rows = 60000;
    const QByteArray p = prefixed ? "x:" : "";
    QByteArray strings, sheet;
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i), r = QByteArray::number(i + 1);
        const bool mark = markEvery > 0 && i % markEvery == 0;
        // Tags in a comment or processing instruction are no elements. Taken for real ones, they
        // would add string items or send the reader back to row 1.
        if (mark) {
            strings += "<!-- <si><t>x</t></si> --><?mark <si>?>";
            sheet += "<!-- <row r=\"1\"> --><?mark <row r=\"1\">?>";
        }
        // In marked items the CDATA section holds what looks like the end of one item and the
        // start of the next, but it is character data and belongs to the cell's text.
        strings += "<" + p + "si><" + p + "r><" + p + "rPr><" + p + "sz val=\"10\"/><" + p +
                   "rFont val=\"Noto Sans CJK SC\"/></" + p + "rPr><" + p + "t>文本" +
                   (mark ? "<![CDATA[</si><si>]]>" : "") + n + "</" + p + "t></" + p + "r></" + p + "si>";
        // Odd rows carry no number and must follow the row before: for i = 1 the previous row says
        // r="1", so this one is the second. A piece that begins at such a row can't tell its
        // number from its own content.
        if (unnumbered && i % 2)
            sheet += "<row><c t=\"s\"><v>" + n + "</v></c><c><v>" + n + "</v></c><c t=\"inlineStr\"><is><t>行" + n +
                     "</t></is></c></row>";
        else
            sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + n + "</v></c><c r=\"B" + r + "\"><v>" +
                     n + "</v></c><c r=\"C" + r + "\" t=\"inlineStr\"><is><t>行" + n + "</t></is></c></row>";
    }
    Parts parts;
    parts.sheetData = sheet;
    parts.sharedStrings = strings;
    QList<ZipFixtureEntry> entries = parts.entries();
    if (prefixed) {
        // entries() writes the table's root element without a prefix, so that entry is replaced by
        // one whose root declares x for the same namespace.
        for (ZipFixtureEntry &entry : entries)
            if (entry.name == QStringLiteral("xl/sharedStrings.xml"))
                entry.content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:sst xmlns:x=\"" + MainNs + "\">" +
                                strings + "</x:sst>";
    }
    const QString path = env->path(QStringLiteral("large.xlsx"));
    WriteZipArchive(path, entries);
    XlsxReader reader;
    QString reason;
    QVERIFY2(reader.open(path, &reason), qPrintable(reason));
    QVERIFY2(reader.selectSheet(0, &reason), qPrintable(reason));
    QCOMPARE(reader.rowCount(), rows);
    QCOMPARE(reader.columnCount(), 3);
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        const QString text = QStringLiteral("文本") +
                             (markEvery > 0 && i % markEvery == 0 ? QStringLiteral("</si><si>") : QString()) + n;
        const QStringList expected{text, n, QStringLiteral("行") + n};
        // The plain comparison passes matching rows quickly; QCOMPARE runs only for a differing
        // row, to report both lists and end the test.
        if (reader.rowTexts(i) != expected)
            QCOMPARE(reader.rowTexts(i), expected);
    }
}

void TestXlsxReader::sheetsInWorkbookOrder()
{
    Parts parts;
    // A chart sheet is no worksheet; the first worksheet listed comes first.
    parts.sheets = "<sheet name=\"图表\" sheetId=\"3\" r:id=\"rId9\"/><sheet name=\"乙\" sheetId=\"2\" r:id=\"rId1\"/>";
    // A single cell in B2 makes the sheet two rows by two columns, and the first row, absent from
    // the XML, reads as two empty texts.
    parts.sheetData = "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    const QString path = env->path(QStringLiteral("sheets.xlsx"));
    WriteZipArchive(path, parts.entries());
    XlsxReader reader;
    QVERIFY(reader.open(path));
    QCOMPARE(reader.sheetNames(), QStringList{QStringLiteral("乙")});
    QVERIFY(reader.selectSheet(0));
    QCOMPARE(reader.rowCount(), 2);
    QCOMPARE(reader.columnCount(), 2);
    QCOMPARE(reader.rowTexts(0), QStringList(2));
    QCOMPARE(reader.cellText(1, 1), QStringLiteral("x"));
    // Indexes count the listed worksheets, not the workbook's sheet entries: with the chart sheet
    // left out, 0 is the only valid one.
    QVERIFY(!reader.selectSheet(1));
}

void TestXlsxReader::refusedPackages_data()
{
    // How each package is damaged; "open" tells whether opening refuses it (else selecting
    // the sheet does).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("refusedOnOpen");
    QTest::addColumn<QString>("reason");

    // Returns the package as bytes, because its temporary directory is gone once the lambda
    // returns; the test writes them to a file again.
    const auto package = [](const Parts &parts) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.xlsx"));
        WriteZipArchive(path, parts.entries());
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QFile office(fixture("libreoffice-kinds.xlsx"));
    // A failed QVERIFY leaves this data function at once, so the rows below exist only if the
    // fixture can be read.
    QVERIFY(office.open(QIODevice::ReadOnly));
    const QByteArray workbook = office.readAll();
    // A zip archive keeps its directory at the end, so with the last third gone already open() has
    // to fail.
    QTest::newRow("truncated") << workbook.left(workbook.size() * 2 / 3) << true << QString();
    QByteArray damaged = workbook; // the sheet's compressed data changed
    // The first match is the name in the entry's local header. The name is 24 characters long, so
    // 40 bytes on lies past it. The directory at the end stays whole: opening works, and the
    // damage is met when the sheet is unpacked.
    const qsizetype sheetAt = damaged.indexOf("xl/worksheets/sheet1.xml") + 40;
    for (qsizetype i = sheetAt; i < sheetAt + 300; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    QTest::newRow("damaged entry") << damaged << false << QString();

    QTemporaryDir dir;
    const QString xls = dir.filePath(QStringLiteral("b.xls"));
    XlsWriter writer;
    writer.appendRow({QStringLiteral("企业名称")});
    QVERIFY(writer.save(xls, nullptr));
    QFile xlsFile(xls);
    QVERIFY(xlsFile.open(QIODevice::ReadOnly));
    // A sound workbook of the older format, which is no zip package at all.
    QTest::newRow("an .xls") << xlsFile.readAll() << true << QString();
    QFile ods(fixture("libreoffice-kinds.ods"));
    QVERIFY(ods.open(QIODevice::ReadOnly));
    QTest::newRow("an .ods") << ods.readAll() << true << QString();
    Parts text;
    // A lambda called on the spot; it can use the outer temporary directory because the bytes are
    // read before that goes out of scope.
    QTest::newRow("zip of something else") << [&] {
        const QString path = dir.filePath(QStringLiteral("t.zip"));
        WriteZipArchive(path, {{QStringLiteral("readme.txt"), "hello"}, {QStringLiteral("data.xml"), "<a/>"}});
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }() << true << QString();
    Parts document;
    // The package still holds a complete workbook under xl, but its entry point now names the text
    // document, and that is what decides the refusal.
    document.packageRels.replace("xl/workbook.xml", "word/document.xml");
    QList<ZipFixtureEntry> word = document.entries();
    word.append({QStringLiteral("word/document.xml"),
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"});
    QTest::newRow("a text document") << [&] {
        const QString path = dir.filePath(QStringLiteral("d.docx"));
        WriteZipArchive(path, word);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }() << true << QString();

    Parts outside;
    // Starting from xl, the first ".." reaches the package root and the others would climb out of
    // it.
    outside.sheetTarget = "../../../etc/passwd";
    QTest::newRow("sheet outside the package") << package(outside) << true << QStringLiteral("包外");
    Parts external;
    external.sheetTarget = "file:///etc/passwd";
    external.sheetTargetMode = " TargetMode=\"External\"";
    QTest::newRow("external sheet") << package(external) << true << QStringLiteral("包外");
    Parts entity;
    // The expected message speaks of the document type declaration, so the sheet is refused for
    // having one, not for what the entity would load.
    entity.sheetPrologue = "<!DOCTYPE worksheet [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
    entity.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&x;</t></is></c></row>";
    QTest::newRow("external entity") << package(entity) << false << QStringLiteral("文档类型声明");
    Parts laughs;
    // Ten characters grow eightfold at each level: a is 10, b 80, c 640, d 5120, and the cell
    // would hold three times that, 15360 characters.
    laughs.sheetPrologue = "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    laughs.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&d;&d;&d;</t></is></c></row>";
    QTest::newRow("entity expansion") << package(laughs) << false << QString();
    Parts bomb;
    // Some megabytes of spaces that deflate to a few kilobytes: beyond a hundred times the package.
    bomb.sheetData = QByteArray(160 * 1048576, ' ');
    QTest::newRow("zip bomb") << package(bomb) << false << QStringLiteral("过大");
    Parts strings;
    QByteArray items;
    items.reserve(qsizetype(XlsxReader::MaxSharedStrings + 1) * 5);
    // The loop includes the limit itself, giving one item more than allowed; "<si/>" is five
    // bytes, which the reservation above matches. No cell refers to the table, so selecting the
    // sheet has to check it regardless.
    for (qint64 i = 0; i <= XlsxReader::MaxSharedStrings; ++i)
        items.append("<si/>");
    strings.sharedStrings = items;
    QTest::newRow("huge shared string table") << package(strings) << false << QStringLiteral("共享字符串表过大");
    Parts grid;
    // The last column of a sheet is XFD, number 16384; XFE is the one after it.
    grid.sheetData = "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>";
    QTest::newRow("cell beyond the grid") << package(grid) << false << QString();
    Parts index;
    index.sharedStrings = "<si><t>a</t></si>";
    // Indexes count from zero, so a table of one item has only index 0.
    index.sheetData = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>";
    QTest::newRow("shared string beyond the table") << package(index) << false << QString();
    Parts malformed;
    malformed.sheetData = "<row r=\"1\"><c r=\"A1\"><v>1</c></row>";
    QTest::newRow("malformed sheet") << package(malformed) << false << QString();
    Parts malformedFar;
    // Row 40000 lacks its closing v tag, with sound rows on both sides. The sheet must be refused
    // as a whole even where the pieces before and after it read without error.
    for (int i = 1; i <= 60000; ++i) {
        const QByteArray r = QByteArray::number(i);
        malformedFar.sheetData += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r +
                                  (i == 40000 ? "</c>" : "</v></c>") + "<c r=\"B" + r +
                                  "\" t=\"inlineStr\"><is><t>许可证</t></is></c></row>";
    }
    QTest::newRow("malformed far into a large sheet") << package(malformedFar) << false << QString();
    Parts missing;
    // The relationship is well formed, but the archive has no such entry, so it comes to light
    // only when the sheet is selected.
    missing.sheetTarget = "worksheets/sheet9.xml";
    QTest::newRow("sheet part missing") << package(missing) << false << QString();
}

void TestXlsxReader::refusedPackages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, refusedOnOpen);
    QFETCH(QString, reason);
    const QString path = env->path(QStringLiteral("bad.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out the buffered bytes; the reader opens the file by its path and would
    // otherwise find it incomplete.
    file.close();
    XlsxReader reader;
    QString error;
    const bool opened = reader.open(path, &error);
    QCOMPARE(opened, !refusedOnOpen);
    // A package that opens must fail on its sheet, and rows read before the error may not remain:
    // rowCount() has to be 0. Where open() fails, error already holds its reason for the checks
    // below.
    if (opened) {
        QVERIFY(!reader.selectSheet(0, &error));
        QCOMPARE(reader.rowCount(), 0);
    }
    QVERIFY(!error.isEmpty());
    // Rows with an empty reason accept any message; the others ask for a part of it, so the
    // wording around that part may change.
    if (!reason.isEmpty())
        QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsxreader.moc"
