/*
 * Checks how a number in a workbook cell and its format turn into text. One test feeds an id, a
 * format code and a double straight to NumberFormat::of and compares what text() gives. The other
 * opens three workbooks through WorkbookReaderFor and reads finished cell texts, so the same rules
 * are met again behind the readers. The tests share no state, and none needs a window.
 */
#include "TestEnv.h"
#include "exchange/NumberFormat.h"
#include "exchange/WorkbookReader.h"

#include <QtTest>

// The number formats of workbook cells: built-in date, time and date-time ids, custom
// codes with date tokens, plain digit patterns shown as displayed, everything else plain;
// both readers read the same cells of workbooks written by other programs the same way.
class TestNumberFormat : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void builtInFormatsOfOtherPrograms_data();
    void builtInFormatsOfOtherPrograms();
};

void TestNumberFormat::text_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The fraction 0.604166666664 of a day is 14.5 hours, but the double lies a hair below it.
    // Cutting to whole seconds would give 14:29:59, so the expected 14:30:00 also checks rounding.
    const double moment = 42434.604166666664; // 2016-03-05 14:30:00
    QTest::newRow("general") << 0 << QString() << 42434.5 << QStringLiteral("42434.5");
    QTest::newRow("id 14") << 14 << QString() << moment << QStringLiteral("2016-03-05");
    QTest::newRow("id 22 date and time: the date") << 22 << QString() << moment << QStringLiteral("2016-03-05");
    QTest::newRow("id 20 time") << 20 << QString() << moment << QStringLiteral("14:30:00");
    // These rows leave the code empty, so the id alone has to tell a date from a time.
    for (const int id : {27, 28, 29, 30, 31, 36, 50, 51, 52, 53, 54, 57, 58})
        QTest::addRow("Chinese date id %d", id) << id << QString() << moment << QStringLiteral("2016-03-05");
    for (const int id : {32, 33, 34, 35, 55, 56})
        QTest::addRow("Chinese time id %d", id) << id << QString() << moment << QStringLiteral("14:30:00");
    QTest::newRow("id 31 with its code") << 31 << QStringLiteral("yyyy\"年\"m\"月\"d\"日\"") << moment
                                         << QStringLiteral("2016-03-05");
    // The locale tag in brackets and the characters after a backslash are literals; what decides
    // is the y, m and d between them.
    QTest::newRow("custom Chinese date") << 176 << QStringLiteral("[$-804]yyyy\\年m\\月d\\日") << moment
                                         << QStringLiteral("2016-03-05");
    // A date shown with its time of day gives the date; a time of day alone its time.
    const auto dateAndTime = [&](const char *name, const QString &code, const QString &text) {
        // Ids from 164 up are custom in Excel workbooks, so here the code alone decides.
        QTest::newRow(name) << 177 << code << moment << text;
    };
    dateAndTime("yyyy/m/d h:mm", QStringLiteral("yyyy/m/d h:mm"), QStringLiteral("2016-03-05"));
    dateAndTime("yyyy-mm-dd hh:mm:ss", QStringLiteral("yyyy-mm-dd hh:mm:ss"), QStringLiteral("2016-03-05"));
    dateAndTime("m/d/yy h:mm AM/PM", QStringLiteral("m/d/yy h:mm AM/PM"), QStringLiteral("2016-03-05"));
    dateAndTime("time first", QStringLiteral("h:mm d.m.yyyy"), QStringLiteral("2016-03-05"));
    dateAndTime("Chinese date and time", QStringLiteral("yyyy\"年\"m\"月\"d\"日\" h\"时\"mm\"分\""),
                QStringLiteral("2016-03-05"));
    dateAndTime("Chinese date and time, escaped", QStringLiteral("[$-804]yyyy\\年m\\月d\\日 h\\时mm\\分ss\\秒"),
                QStringLiteral("2016-03-05"));
    dateAndTime("Chinese date and morning or afternoon",
                QStringLiteral("yyyy\"年\"m\"月\"d\"日\" 上午/下午h\"时\"mm\"分\""), QStringLiteral("2016-03-05"));
    // The letter m means month or minute. Next to h it has to count as minutes, or this pattern
    // would pass for a date.
    dateAndTime("time alone", QStringLiteral("h:mm"), QStringLiteral("14:30:00"));
    dateAndTime("Chinese time alone", QStringLiteral("h\"时\"mm\"分\""), QStringLiteral("14:30:00"));
    dateAndTime("Chinese time alone, morning or afternoon", QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\""),
                QStringLiteral("14:30:00"));
    // The pattern asks for minutes and seconds, yet the full time of day is expected, not 30:00.
    QTest::newRow("custom minutes and seconds")
        << 178 << QStringLiteral("mm:ss") << moment << QStringLiteral("14:30:00");
    QTest::newRow("zero padding") << 164 << QStringLiteral("00000000") << 123.0 << QStringLiteral("00000123");
    // The zeros set a least number of digits and never cut: seven digits pass through a pattern of
    // four.
    QTest::newRow("zero padding, longer number")
        << 164 << QStringLiteral("0000") << 1234567.0 << QStringLiteral("1234567");
    // The sign stands outside the padding: three digits for 7 and then the minus give -007.
    QTest::newRow("zero padding, negative") << 164 << QStringLiteral("000") << -7.0 << QStringLiteral("-007");
    // Rounding comes before padding: 12.6 becomes 13 and then 013.
    QTest::newRow("zero padding rounds") << 164 << QStringLiteral("000") << 12.6 << QStringLiteral("013");
    QTest::newRow("id 1") << 1 << QString() << 3.4 << QStringLiteral("3");
    QTest::newRow("id 2") << 2 << QString() << 12.5 << QStringLiteral("12.50");
    // A 0 after the point forces a digit and a # allows one, so 1.25 keeps both decimals while 2.0
    // keeps one.
    QTest::newRow("fixed and optional decimals") << 165 << QStringLiteral("0.0#") << 1.25 << QStringLiteral("1.25");
    QTest::newRow("optional decimals dropped") << 165 << QStringLiteral("0.0#") << 2.0 << QStringLiteral("2.0");
    // With # before the point no leading zero is written; in the next row the point itself goes
    // when no decimals follow.
    QTest::newRow("only optional digits") << 166 << QStringLiteral("#.##") << 0.5 << QStringLiteral(".5");
    QTest::newRow("only optional digits, whole") << 166 << QStringLiteral("#.##") << 3.0 << QStringLiteral("3");
    // The sign has to be dropped once the rounded digits are all zero, or this would read -0.
    QTest::newRow("negative rounding to zero") << 167 << QStringLiteral("0") << -0.2 << QStringLiteral("0");
    QTest::newRow("thousands separator: plain") << 3 << QStringLiteral("#,##0") << 1234.0 << QStringLiteral("1234");
    QTest::newRow("two points: plain") << 168 << QStringLiteral("0.0.0") << 1.5 << QStringLiteral("1.5");
    QTest::newRow("percent: plain") << 10 << QStringLiteral("0.00%") << 0.125 << QStringLiteral("0.125");
    QTest::newRow("text format: plain") << 49 << QStringLiteral("@") << 20061234.0 << QStringLiteral("20061234");
    // The d and y stand in quotes and are literal text, so 5 must not be read as a day number.
    QTest::newRow("quoted letters are no date") << 169 << QStringLiteral("\"day\"0") << 5.0 << QStringLiteral("5");
    // A value no calendar date can hold falls back to the plain number instead of failing.
    QTest::newRow("date beyond the year 9999") << 14 << QString() << 1e300 << QStringLiteral("1e+300");
}

void TestNumberFormat::text()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(NumberFormat::of(id, code).text(value, false), text);
}

void TestNumberFormat::builtInFormatsOfOtherPrograms_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"builtin-formats.xls", "builtin-formats.xlsx", "builtin-formats-shared.xlsx"})
        QTest::newRow(name) << TestEnv::sourceDir() + QStringLiteral("/tests/data/") + QString::fromLatin1(name);
}

void TestNumberFormat::builtInFormatsOfOtherPrograms()
{
    QFETCH(QString, file);
    const auto reader = WorkbookReaderFor(file);
    QString reason;
    QVERIFY2(reader->open(file, &reason), qPrintable(reason));
    QVERIFY2(reader->selectSheet(0, &reason), qPrintable(reason));
    // Row 0 is left out below, so 31 rows are checked. Fixing the count keeps the loop from
    // passing on a sheet that came out short.
    QCOMPARE(reader->rowCount(), 32);
    // Ids in column 14 that count as times; any other id found there is expected to show the date,
    // 22 included.
    const QStringList times{QStringLiteral("18"), QStringLiteral("19"), QStringLiteral("20"), QStringLiteral("21"),
                            QStringLiteral("32"), QStringLiteral("33"), QStringLiteral("34"), QStringLiteral("35"),
                            QStringLiteral("45"), QStringLiteral("46"), QStringLiteral("47"), QStringLiteral("55"),
                            QStringLiteral("56")};
    for (int row = 1; row < reader->rowCount(); ++row) {
        const QString id = reader->cellText(row, 14);
        const QString expected = times.contains(id) ? QStringLiteral("14:30:00") : QStringLiteral("2016-03-05");
        // The id is added to both sides so that a failure names the format at fault.
        QCOMPARE(reader->cellText(row, 6) + QStringLiteral(" (id ") + id + QLatin1Char(')'),
                 expected + QStringLiteral(" (id ") + id + QLatin1Char(')'));
        // Row 1 holds 101 and must read 00000101, which shows zero padding surviving the way
        // through the file.
        QCOMPARE(reader->cellText(row, 1), QStringLiteral("%1").arg(100 + row, 8, 10, QLatin1Char('0')));
        QCOMPARE(reader->cellText(row, 15), QStringLiteral("12.50"));
        QCOMPARE(reader->cellText(row, 16), QStringLiteral("1234"));
    }
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
