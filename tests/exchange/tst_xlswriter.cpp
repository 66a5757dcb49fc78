/*
 * Checks workbooks by a round trip: rows go into an XlsWriter, are saved to a temporary .xls and
 * come back through XlsReader, or through a Python process running xlrd, for comparison with the
 * input. Since a reader gives rows of one width, padded() brings the expected rows to the same
 * shape first. The text generators supply narrow and wide strings of a chosen length, which push
 * the string table across record borders. The last two tests cover the row limit and a failing
 * save.
 */
#include "exchange/XlsReader.h"
#include "exchange/XlsWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The workbook writer: what it writes reads back cell for cell, by FreeXL and by xlrd.
class TestXlsWriter : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs each private slot as a test and pairs it with the slot of the same name plus
    // "_data", whose rows it fetches. Renaming one of a pair means renaming the other.
    void cellsReadBack_data();
    void cellsReadBack();
    void longStringTableUsesContinueRecords();
    void readByXlrd_data();
    void readByXlrd();
    void sheetFullRefusesRows();
    void unwritablePathGivesReason();
};

namespace {
using Rows = QList<QStringList>;

// Cycles through 500 ideographs from U+4E00, none of which fits into one byte. A shorter result is
// a prefix of a longer one, which lets the cut tests name the expected text by length alone.
QString longWide(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(0x4E00 + i % 500));
    return text;
}

// Repeats a to z, so each character fits into one byte; the counterpart of longWide(), with the
// same prefix property.
QString longNarrow(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}

// Reads the first sheet only. A failure is logged and gives no rows, so the caller's comparison
// fails rather than this helper; sheetNames then stays untouched.
Rows readBack(const QString &path, QStringList *sheetNames = nullptr)
{
    XlsReader reader;
    QString reason;
    if (!reader.open(path, &reason) || !reader.selectSheet(0, &reason)) {
        qWarning() << reason;
        return {};
    }
    if (sheetNames)
        *sheetNames = reader.sheetNames();
    Rows rows;
    for (int row = 0; row < reader.rowCount(); ++row)
        rows.append(reader.rowTexts(row));
    return rows;
}

// The rows as a reader sees them: every row as wide as the widest.
Rows padded(Rows rows)
{
    qsizetype width = 0;
    for (const QStringList &row : rows)
        width = std::max(width, row.size());
    for (QStringList &row : rows)
        while (row.size() < width)
            row.append(QString());
    return rows;
}

// Walks the record headers: two bytes of type, two of payload length, both little-endian, then the
// payload. Each step moves on by at least the four header bytes, so even a run of empty records
// ends, and a tail shorter than a header is ignored.
int countRecords(const QByteArray &stream, quint16 type)
{
    int count = 0;
    for (qsizetype pos = 0; pos + 4 <= stream.size();) {
        const auto *bytes = reinterpret_cast<const uchar *>(stream.constData()) + pos;
        count += qFromLittleEndian<quint16>(bytes) == type;
        pos += 4 + qFromLittleEndian<quint16>(bytes + 2);
    }
    return count;
}
} // namespace

void TestXlsWriter::cellsReadBack_data()
{
    QTest::addColumn<Rows>("rows");
    // Filled only where the writer is to change the text, as when it cuts a cell at its limit.
    QTest::addColumn<Rows>("expected"); // empty: the rows themselves

    QTest::newRow("headings and Chinese text")
        << Rows{{QStringLiteral("企业名称"), QStringLiteral("许可证号")},
                {QStringLiteral("甲医疗器械公司"), QStringLiteral("京(药)20061234")}}
        << Rows{};
    QTest::newRow("numbers and dates stay text")
        << Rows{{QStringLiteral("20061234"), QStringLiteral("2006-05-01"), QStringLiteral("0.10")}} << Rows{};
    // The widest row has three cells, so padded() expects the middle row as three empty texts and
    // the last as empty, "x", empty.
    QTest::newRow("empty cells and short rows")
        << Rows{{QStringLiteral("a"), QString(), QStringLiteral("c")}, {}, {QString(), QStringLiteral("x")}} << Rows{};
    QTest::newRow("repeated texts share one entry")
        << Rows{{QStringLiteral("同"), QStringLiteral("同")}, {QStringLiteral("同"), QStringLiteral("异")}} << Rows{};
    QTest::newRow("line breaks, dollar separators, apostrophe")
        << Rows{{QStringLiteral("第一行\r\n第二行"), QStringLiteral("一号库$$二号库"), QStringLiteral("O'Neil")}}
        << Rows{};
    QTest::newRow("Latin-1 and outside the BMP")
        << Rows{{QStringLiteral("café ©"), QStringLiteral("𠀀𠀁 extension B")}} << Rows{};
    QTest::newRow("narrow cell cut at its limit")
        << Rows{{longNarrow(40000)}} << Rows{{longNarrow(XlsWriter::MaxCellChars)}};
    QTest::newRow("wide cell cut at its limit") << Rows{{longWide(40000)}} << Rows{{longWide(XlsWriter::MaxCellChars)}};
    // The pair takes two UTF-16 units, so the text is one unit over the limit. Cutting exactly
    // there would keep half the pair; the whole pair has to go, leaving MaxCellChars - 1 units.
    QTest::newRow("cut never splits a surrogate pair")
        << Rows{{longWide(XlsWriter::MaxCellChars - 1) + QStringLiteral("𠀀")}}
        << Rows{{longWide(XlsWriter::MaxCellChars - 1)}};
}

void TestXlsWriter::cellsReadBack()
{
    QFETCH(Rows, rows);
    QFETCH(Rows, expected);
    QTemporaryDir dir;
    XlsWriter writer(QStringLiteral("许可证"));
    for (const QStringList &row : rows)
        QVERIFY(writer.appendRow(row));
    QString reason;
    QVERIFY2(writer.save(dir.filePath(QStringLiteral("t.xls")), &reason), qPrintable(reason));
    QStringList sheets;
    QCOMPARE(readBack(dir.filePath(QStringLiteral("t.xls")), &sheets), padded(expected.isEmpty() ? rows : expected));
    QCOMPARE(sheets, QStringList{QStringLiteral("许可证")});
}

void TestXlsWriter::longStringTableUsesContinueRecords()
{
    // Many strings of both widths, strings that fill most of a record, strings that fit
    // into two records and the longest texts a cell takes, running through several: the
    // table goes on in CONTINUE records.
    Rows rows;
    // The first column differs in every row and keeps the table growing; the other two run through
    // 97 and 61 lengths, starting with the empty text, so that strings meet the record ends at
    // varying offsets.
    for (int i = 0; i < 3000; ++i)
        rows.append({QStringLiteral("企业%1").arg(i), longNarrow(i % 97), longWide(i % 61)});
    rows.append({longNarrow(8000), longWide(4000), longNarrow(5000)});
    // 4102 UTF-16 units make 8204 bytes, close to the 8224 a BIFF8 record can hold, with a
    // surrogate pair at the very end.
    rows.append({longWide(4100) + QStringLiteral("𠀀")});
    rows.append({longWide(XlsWriter::TwoRecordChars), longNarrow(XlsWriter::TwoRecordChars)});
    rows.append({longWide(XlsWriter::MaxCellChars), longNarrow(XlsWriter::MaxCellChars), QStringLiteral("后")});
    // A short text after the longest ones shows that reading finds its place again once a string
    // has run through several records.
    rows.append({QStringLiteral("末行")});
    XlsWriter writer;
    for (const QStringList &row : rows)
        QVERIFY(writer.appendRow(row));
    // The stream is built here and again used by save() below, so building it must leave the
    // writer's rows in place.
    QVERIFY(countRecords(writer.workbookStream(), 0x003C) > 10);
    QTemporaryDir dir;
    QString reason;
    QVERIFY2(writer.save(dir.filePath(QStringLiteral("long.xls")), &reason), qPrintable(reason));
    QCOMPARE(readBack(dir.filePath(QStringLiteral("long.xls"))), padded(rows));
}

void TestXlsWriter::readByXlrd_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::newRow("mixed texts, many rows")
        << Rows{{QStringLiteral("企业名称"), QStringLiteral("许可证号"), QStringLiteral("是否注销")},
                {QStringLiteral("甲公司"), QStringLiteral("20061234"), QStringLiteral("是")},
                {QString(), longWide(XlsWriter::MaxCellChars), QStringLiteral("𠀀")},
                {longNarrow(XlsWriter::MaxCellChars), longWide(3000) + QStringLiteral("𠀀") + longWide(3000)},
                {QStringLiteral("O'Neil"), QStringLiteral("a\r\nb"), QString()}};
    // The first string does not fit into the SST record: it still starts there.
    QTest::newRow("long first text") << Rows{{longWide(9000), longNarrow(16441)}, {QStringLiteral("后")}};
}

void TestXlsWriter::readByXlrd()
{
    // Another program reads the workbook too: xlrd, with Debian's own interpreter.
    QFETCH(Rows, rows);
    XlsWriter writer(QStringLiteral("清单"));
    for (const QStringList &row : rows)
        writer.appendRow(row);
    // These 2000 rows follow the test's own and have one cell each, so they add rows without
    // widening the sheet.
    for (int i = 0; i < 2000; ++i)
        writer.appendRow({QStringLiteral("行%1").arg(i)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.xls"));
    QString reason;
    QVERIFY2(writer.save(path, &reason), qPrintable(reason));

    // Text cells give their value and empty cells an empty text; a cell of another type becomes
    // "?", so a licence number stored as a number fails the comparison. json.dumps escapes
    // non-ASCII characters, so the locale's output encoding doesn't matter.
    const QString script = QStringLiteral(
        "import json, sys, xlrd\n"
        "book = xlrd.open_workbook(sys.argv[1])\n"
        "sheet = book.sheet_by_index(0)\n"
        "rows = [[c.value if c.ctype == xlrd.XL_CELL_TEXT else ('' if c.ctype == xlrd.XL_CELL_EMPTY else '?')\n"
        "         for c in sheet.row(r)] for r in range(sheet.nrows)]\n"
        "sys.stdout.write(json.dumps({'names': book.sheet_names(), 'rows': rows}))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // Also false when the interpreter can't be started. An exception in the script, such as a
    // missing xlrd module, shows up as a non-zero exit code in the next check.
    QVERIFY2(python.waitForFinished(60000), "python3 did not finish");
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QCOMPARE(result.value(QStringLiteral("names")).toArray().first().toString(), QStringLiteral("清单"));
    const QJsonArray read = result.value(QStringLiteral("rows")).toArray();
    QCOMPARE(read.size(), qsizetype(rows.size() + 2000));
    const Rows expected = padded(rows);
    for (qsizetype r = 0; r < expected.size(); ++r) {
        const QJsonArray cells = read.at(r).toArray();
        for (qsizetype c = 0; c < expected.at(r).size(); ++c)
            QCOMPARE(cells.at(c).toString(), expected.at(r).at(c));
    }
    QCOMPARE(read.last().toArray().first().toString(), QStringLiteral("行1999"));
    // And our own reader.
    Rows ours = readBack(path);
    // The reader also returns the 2000 added rows; only the leading ones are compared. Had
    // readBack() failed, the part taken here would be empty and differ.
    QCOMPARE(ours.mid(0, expected.size()), expected);
}

void TestXlsWriter::sheetFullRefusesRows()
{
    XlsWriter writer;
    // Empty rows count towards the limit as well. After MaxRows - 1 of them exactly one more fits,
    // and the refused row must not change rowCount().
    for (int i = 0; i < XlsWriter::MaxRows - 1; ++i)
        writer.appendRow({});
    QVERIFY(writer.appendRow({QStringLiteral("last")}));
    QVERIFY(!writer.appendRow({QStringLiteral("beyond")}));
    QCOMPARE(writer.rowCount(), XlsWriter::MaxRows);
    QTemporaryDir dir;
    QString reason;
    QVERIFY(writer.save(dir.filePath(QStringLiteral("full.xls")), &reason));
    XlsReader reader;
    QVERIFY(reader.open(dir.filePath(QStringLiteral("full.xls"))) && reader.selectSheet(0));
    QCOMPARE(reader.rowCount(), XlsWriter::MaxRows);
    QCOMPARE(reader.cellText(XlsWriter::MaxRows - 1, 0), QStringLiteral("last"));
}

void TestXlsWriter::unwritablePathGivesReason()
{
    QTemporaryDir dir;
    XlsWriter writer;
    writer.appendRow({QStringLiteral("a")});
    QString reason;
    // The folders in the path don't exist and save() isn't to create them; it has to return false
    // and fill in the reason.
    QVERIFY(!writer.save(dir.filePath(QStringLiteral("missing/folder/t.xls")), &reason));
    QVERIFY(!reason.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestXlsWriter)
#include "tst_xlswriter.moc"
