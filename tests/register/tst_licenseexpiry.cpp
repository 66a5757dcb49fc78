/*
 * Checks how an end date stored as text becomes a day number, and which expiry filters a licence
 * passes on a given day. Each test function runs once for each row of the table that its _data
 * function fills. The second test turns its text into a day number with EndDateDay and hands that
 * to ExpiryPasses, then puts the same case through ListSearch::matches, so both ways must agree.
 * The current day is always passed in, which keeps the results independent of the clock.
 */
#include "register/LicenseExpiry.h"
#include "register/LicenseList.h"

#include <QtTest>

// Reading end dates, and where a licence stands against a given day.
class TestLicenseExpiry : public QObject {
    Q_OBJECT
private slots:
    void endDateDay_data();
    void endDateDay();
    void stateAndFilters_data();
    void stateAndFilters();
};

void TestLicenseExpiry::endDateDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: unreadable
    QTest::addColumn<bool>("empty");
    // The rows that expect d are spellings of one day and must all give the same day number.
    const QDate d(2027, 2, 28);
    QTest::newRow("program's form") << "2027-02-28" << d << false;
    QTest::newRow("one-digit parts, dots") << "2027.2.28" << d << false;
    QTest::newRow("slashes") << "2027/2/28" << d << false;
    QTest::newRow("eight digits") << "20270228" << d << false;
    QTest::newRow("Chinese") << "2027年2月28日" << d << false;
    QTest::newRow("Chinese without day sign") << "2027年2月28" << d << false;
    QTest::newRow("spaces around") << " 2027-02-28 " << d << false;
    QTest::newRow("leap day") << "2028-02-29" << QDate(2028, 2, 29) << false;
    // 2027 is not a leap year, so the text is refused, not carried over to 1 March.
    QTest::newRow("no leap day") << "2027-02-29" << QDate() << false;
    QTest::newRow("month 13") << "2027-13-01" << QDate() << false;
    QTest::newRow("mixed separators") << "2027-02.28" << QDate() << false;
    QTest::newRow("text") << "长期" << QDate() << false;
    QTest::newRow("time after the date") << "2027-02-28 00:00:00" << QDate() << false;
    QTest::newRow("two-digit year") << "27-02-28" << QDate() << false;
    QTest::newRow("nine digits") << "202702281" << QDate() << false;
    // Spaces alone count as no date at all, which is a different result from a text that cannot be
    // read.
    QTest::newRow("empty") << "" << QDate() << true;
    QTest::newRow("blank") << "  " << QDate() << true;
}

void TestLicenseExpiry::endDateDay()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(bool, empty);
    const qint64 day = EndDateDay(text);
    // The empty case has to be asked first: its rows hold an invalid date too, so the next branch
    // would expect UnreadableEndDate for them.
    if (empty)
        QCOMPARE(day, NoEndDate);
    else if (!date.isValid())
        QCOMPARE(day, UnreadableEndDate);
    else
        QCOMPARE(day, date.toJulianDay());
}

void TestLicenseExpiry::stateAndFilters_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("passes"); // the filters passed besides "全部": 30, 90, expired
    // From 29 January, 2 days of January and 28 of February make 30, so 28 February is the last
    // day inside the shorter filter.
    const QDate today(2027, 1, 29);
    // The end day itself still counts as valid: with 0 days left the licence passes both windows
    // and is not expired.
    QTest::newRow("ends today") << today << "2027-01-29" << false << "30 90";
    QTest::newRow("ended yesterday") << today << "2027-01-28" << false << "expired";
    QTest::newRow("in 30 days: end of February") << today << "2027-02-28" << false << "30 90";
    QTest::newRow("in 31 days") << today << "2027-03-01" << false << "90";
    QTest::newRow("in 90 days") << today << "2027-04-29" << false << "90";
    QTest::newRow("in 91 days") << today << "2027-04-30" << false << "";
    QTest::newRow("leap year: 30 days to 29 February") << QDate(2028, 1, 30) << "2028-02-29" << false << "30 90";
    QTest::newRow("today is 29 February, ended 28th") << QDate(2028, 2, 29) << "2028-02-28" << false << "expired";
    QTest::newRow("unreadable") << today << "2027-02-30" << false << "";
    QTest::newRow("empty") << today << "" << false << "";
    // Cancellation outweighs the date, so such a licence passes neither the windows nor the
    // expired filter.
    QTest::newRow("cancelled and expired") << today << "2020-01-01" << true << "";
    QTest::newRow("cancelled and expiring") << today << "2027-02-01" << true << "";
}

void TestLicenseExpiry::stateAndFilters()
{
    QFETCH(QDate, today);
    QFETCH(QString, end);
    QFETCH(bool, cancelled);
    QFETCH(QString, passes);
    const qint64 day = EndDateDay(end);
    // Filled in the fixed order 30, 90, expired, so the expected text must name the filters in
    // that order.
    QStringList passed;
    if (ExpiryPasses(ExpiryFilter::Within30Days, day, cancelled, today))
        passed << QStringLiteral("30");
    if (ExpiryPasses(ExpiryFilter::Within90Days, day, cancelled, today))
        passed << QStringLiteral("90");
    if (ExpiryPasses(ExpiryFilter::Expired, day, cancelled, today))
        passed << QStringLiteral("expired");
    QCOMPARE(passed.join(QLatin1Char(' ')), passes);
    // The filter for all lets through even rows that are cancelled or have no readable date.
    QVERIFY(ExpiryPasses(ExpiryFilter::All, day, cancelled, today));

    // A search row by row (ListSearch::matches) agrees with the list's own.
    LicenseRow row;
    row.value(LicenseColumn::LICENSE_END_DATE) = end;
    row.value(LicenseColumn::IS_LOGOUT) = cancelled ? QStringLiteral("1") : QStringLiteral("0");
    for (ExpiryFilter filter : {ExpiryFilter::Within30Days, ExpiryFilter::Within90Days, ExpiryFilter::Expired}) {
        ListSearch search;
        search.expiry = filter;
        search.today = today;
        QCOMPARE(search.matches(row), ExpiryPasses(filter, day, cancelled, today));
    }
}

QTEST_MAIN(TestLicenseExpiry)
#include "tst_licenseexpiry.moc"
