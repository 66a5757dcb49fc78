/*
 * Runs the workbook reader against stored fixtures and freshly written files, comparing the text
 * it returns with literal expected values. Each workbook test opens a file, selects a sheet and
 * only then asks for counts or cell texts. The stored fixtures cover cell kinds, sheet order,
 * range limits and long texts; the NUL tests build their files in the data function and hand over
 * the paths as test data. Number formatting is checked directly, without a workbook.
 */
#include "TestEnv.h"
#include "exchange/XlsReader.h"
#include "exchange/XlsWriter.h"

#include <QProcess>
#include <QtEndian>
#include <QtTest>

// The workbook reader: cells of every kind become the text a person reads in them.
class TestXlsReader : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: the _data slot runs first, then its partner runs once per row
    // with a fresh reader.
    void cellsOfAnotherProgram_data();
    void cellsOfAnotherProgram();
    void sheetsInWorkbookOrder();
    void outsideTheUsedRangeIsEmpty();
    void textsThroughSeveralRecords();
    void textsWithNul_data();
    void textsWithNul();
    void numberText_data();
    void numberText();
};

namespace {
QString fixture()
{
    return TestEnv::sourceDir() + QStringLiteral("/tests/data/cell-types.xls");
}
} // namespace

void TestXlsReader::cellsOfAnotherProgram_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("text with a space") << 1 << 0 << QStringLiteral("甲 公司");
    QTest::newRow("whole number") << 1 << 1 << QStringLiteral("20061234");
    QTest::newRow("decimal") << 1 << 2 << QStringLiteral("1.5");
    QTest::newRow("date") << 1 << 3 << QStringLiteral("2006-05-01");
    // Only the date part is expected here; the time of day is dropped.
    QTest::newRow("date and time: the date") << 1 << 4 << QStringLiteral("2006-05-01");
    QTest::newRow("boolean true") << 1 << 5 << QStringLiteral("TRUE");
    // A formula cell gives its result, here 3, not the formula.
    QTest::newRow("number formula") << 1 << 6 << QStringLiteral("3");
    QTest::newRow("error value") << 1 << 7 << QStringLiteral("#DIV/0!");
    QTest::newRow("text formula") << 1 << 8 << QStringLiteral("甲 公司x");
    QTest::newRow("shortest decimal") << 1 << 9 << QStringLiteral("0.1");
    QTest::newRow("empty cell") << 2 << 0 << QString();
    QTest::newRow("negative whole number") << 2 << 1 << QStringLiteral("-3");
    QTest::newRow("large whole number") << 2 << 2 << QStringLiteral("123456789012");
    QTest::newRow("boolean false") << 2 << 5 << QStringLiteral("FALSE");
}

void TestXlsReader::cellsOfAnotherProgram()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    XlsReader reader;
    QString reason;
    QVERIFY2(reader.open(fixture(), &reason), qPrintable(reason));
    QVERIFY2(reader.selectSheet(0, &reason), qPrintable(reason));
    // The counts span the whole used range, so row 2 reports empty cells instead of being shorter.
    QCOMPARE(reader.rowCount(), 3);
    QCOMPARE(reader.columnCount(), 10);
    QCOMPARE(reader.cellText(row, column), text);
}

void TestXlsReader::sheetsInWorkbookOrder()
{
    XlsReader reader;
    QVERIFY(reader.open(fixture()));
    QCOMPARE(reader.sheetNames(), (QStringList{QStringLiteral("许可证清单"), QStringLiteral("Other")}));
    QVERIFY(reader.selectSheet(1));
    QCOMPARE(reader.rowTexts(0), QStringList{QStringLiteral("second")});
    // Indexes start at 0, so with two sheets 2 is the first one that must be refused.
    QVERIFY(!reader.selectSheet(2));
}

void TestXlsReader::outsideTheUsedRangeIsEmpty()
{
    XlsReader reader;
    QVERIFY(reader.open(fixture()) && reader.selectSheet(0));
    // The sheet has 3 rows and 10 columns, so row 3 and column 10 are the first positions past the
    // end. A null and an empty QString compare equal.
    QCOMPARE(reader.cellText(3, 0), QString());
    QCOMPARE(reader.cellText(0, 10), QString());
    QCOMPARE(reader.cellText(-1, 0), QString());
}

void TestXlsReader::textsThroughSeveralRecords()
{
    // Written by another program: texts of 20000 and 30000 characters, which FreeXL alone
    // misreads, and the short texts after them.
    XlsReader reader;
    QString reason;
    QVERIFY2(reader.open(TestEnv::sourceDir() + QStringLiteral("/tests/data/long-texts.xls"), &reason),
             qPrintable(reason));
    QVERIFY(reader.selectSheet(0));
    QString wide, narrow;
    // The pattern repeats every 500 characters from U+4E00 to U+4FF3, so a lost or doubled piece
    // shifts what follows. These characters need two bytes each, 40000 in all, far beyond the 8224
    // bytes a BIFF8 record holds.
    for (int i = 0; i < 20000; ++i)
        wide.append(QChar(0x4E00 + i % 500));
    for (int i = 0; i < 30000; ++i)
        narrow.append(QChar(u'a' + i % 26));
    QCOMPARE(reader.cellText(1, 4), wide);
    QCOMPARE(reader.cellText(1, 10), narrow);
    // Short texts are checked too, because a wrong end of a long text would spoil those read after
    // it.
    QCOMPARE(reader.cellText(1, 0), QStringLiteral("长文本公司"));
    QCOMPARE(reader.cellText(2, 0), QStringLiteral("短文本公司"));
    QCOMPARE(reader.cellText(2, 4), QStringLiteral("Ⅲ类"));
    QCOMPARE(reader.cellText(0, 13), QStringLiteral("注销日期"));
}

void TestXlsReader::textsWithNul_data()
{
    // FreeXL gives its texts as C strings: a NUL would end them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    // 17 UTF-16 units: 10 before the NUL, the NUL itself and 6 after it. A reader stopping at the
    // NUL would return only the first 10.
    const QString nul = QStringLiteral("京械经营许可2007") + QChar(0) + QStringLiteral(" 0001号");
    QTemporaryDir dir;
    // dir is destroyed when this function returns, before textsWithNul opens the files, so
    // automatic removal would delete them too early.
    dir.setAutoRemove(false);

    // xlwt writes the text into the shared string table.
    const QString shared = dir.filePath(QStringLiteral("xlwt.xls"));
    QProcess python;
    // The doubled backslash leaves \x00 as an escape for Python to turn into a NUL; a real NUL
    // would end the command-line argument.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xlwt\n"
                                 "book = xlwt.Workbook(encoding='utf-8')\n"
                                 "sheet = book.add_sheet('许可证')\n"
                                 "sheet.write(0, 0, '甲')\n"
                                 "sheet.write(0, 1, '京械经营许可2007\\x00 0001号')\n"
                                 "book.save(sys.argv[1])\n"),
                  shared});
    QVERIFY2(python.waitForFinished(60000) && python.exitCode() == 0, python.readAllStandardError().constData());
    QTest::newRow("shared string (xlwt)") << shared << nul;

    // Older writers put the text into the cell's own LABEL record.
    XlsWriter writer;
    writer.appendRow({QStringLiteral("甲"), QStringLiteral("乙")});
    QByteArray stream = writer.workbookStream();
    // Eight bytes for four 16-bit fields: row, column, format and character count.
    QByteArray label(8, '\0');
    qToLittleEndian<quint16>(0, label.data());      // row
    qToLittleEndian<quint16>(1, label.data() + 2);  // column
    qToLittleEndian<quint16>(15, label.data() + 4); // cell format
    qToLittleEndian<quint16>(quint16(nul.size()), label.data() + 6);
    label.append(char(0x01)); // UTF-16
    for (const QChar c : nul) {
        char unit[2];
        // Low byte first: 京, U+4EAC, becomes AC 4E.
        qToLittleEndian<quint16>(c.unicode(), unit);
        label.append(unit, 2);
    }
    QByteArray record(4, '\0');
    qToLittleEndian<quint16>(0x0204, record.data());
    // The length excludes the 4-byte header: 8 + 1 + 2 * 17 = 43 bytes.
    qToLittleEndian<quint16>(quint16(label.size()), record.data() + 2);
    record += label;
    // The second cell's LABELSST record (row 0, column 1) becomes the LABEL record.
    const qsizetype at = stream.lastIndexOf(QByteArray::fromHex("fd000a0000000100"));
    QVERIFY(at > 0);
    // 14 is the whole old record: a 4-byte header and the 10-byte body its length field 0a 00
    // announces.
    stream.replace(at, 14, record);
    const QString own = dir.filePath(QStringLiteral("label.xls"));
    QVERIFY(WriteCompoundFile(own, QStringLiteral("Workbook"), stream, nullptr));
    QTest::newRow("LABEL record") << own << nul;
}

void TestXlsReader::textsWithNul()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    XlsReader reader;
    QString reason;
    QVERIFY2(reader.open(file, &reason), qPrintable(reason));
    QVERIFY(reader.selectSheet(0));
    QCOMPARE(reader.cellText(0, 1), text);
    // The neighbouring cell must still read correctly beside the text with the NUL.
    QCOMPARE(reader.cellText(0, 0), QStringLiteral("甲"));
    QFile::remove(file);
}

void TestXlsReader::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("licence number") << 20061234.0 << QStringLiteral("20061234");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    // The sign of zero must not reach the text.
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
    QTest::newRow("beyond int") << 98765432101234.0 << QStringLiteral("98765432101234");
    // Too large for a 64-bit integer, yet written out without an exponent.
    QTest::newRow("large whole") << 1e20 << QStringLiteral("100000000000000000000");
    QTest::newRow("tenth") << 0.1 << QStringLiteral("0.1");
    // Sixteen digits are enough to read back the same double.
    QTest::newRow("third") << 1.0 / 3 << QStringLiteral("0.3333333333333333");
    QTest::newRow("negative decimal") << -2.25 << QStringLiteral("-2.25");
}

void TestXlsReader::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(NumberText(value), text);
}

QTEST_GUILESS_MAIN(TestXlsReader)
#include "tst_xlsreader.moc"
