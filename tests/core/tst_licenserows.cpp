#include "core/LicenseRows.h"

#include <QtTest>
#include <algorithm>

// The compact rows give back every value as it went in: NULL apart from empty text, texts
// of any length and character, and rows across many blocks and larger than one; rows of a
// choice of the columns hold those alone.
class TestLicenseRows : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
};

void TestLicenseRows::roundTrip_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("length");  // units of each text column's value
    QTest::addColumn<bool>("choice"); // every third column held, in a shuffled list, or all
    QTest::newRow("one short row") << 1 << 3 << false;
    QTest::newRow("many rows over many blocks") << 20000 << 9 << false;
    QTest::newRow("rows larger than a block") << 3 << 700000 << false;
    QTest::newRow("a choice of the columns") << 20000 << 9 << true;
}

// The value of row r in column c: null, empty or text in turn, the text with a character
// outside the Basic Multilingual Plane and a NUL in it.
static QString valueOf(int r, int c, int length)
{
    switch ((r + c) % 3) {
    case 0: return QString();
    case 1: return QString(QLatin1String(""));
    default: {
        QString text = QStringLiteral("甲𠀀%1-%2").arg(r).arg(c) + QChar(0);
        text += QString(std::max(0, int(length - text.size())), QChar(u'乙'));
        return text;
    }
    }
}

void TestLicenseRows::roundTrip()
{
    QFETCH(int, rows);
    QFETCH(int, length);
    QFETCH(bool, choice);
    std::vector<LicenseColumn> chosen;
    for (int c = int(LicenseColumn::Count) - 1; c >= 0; --c)
        if (!choice || c % 3 == 1)
            chosen.push_back(LicenseColumn(c));
    const auto isHeld = [&](int c) {
        return std::find(chosen.begin(), chosen.end(), LicenseColumn(c)) != chosen.end();
    };
    LicenseRows compact(chosen);
    QCOMPARE(compact.columns().size(), chosen.size());
    QVERIFY(std::is_sorted(compact.columns().begin(), compact.columns().end()));
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        QCOMPARE(compact.holds(LicenseColumn(c)), isHeld(c));
    for (int r = 0; r < rows; ++r) {
        LicenseRow row;
        for (int c = 0; c < int(LicenseColumn::Count); ++c)
            row.values[std::size_t(c)] = valueOf(r, c, length);
        compact.append(row);
    }
    QCOMPARE(compact.size(), std::size_t(rows));
    std::size_t units = 0;
    for (int r = 0; r < rows; ++r) {
        const LicenseRow copy = compact.row(std::size_t(r));
        for (int c = 0; c < int(LicenseColumn::Count); ++c) {
            const QString expected = isHeld(c) ? valueOf(r, c, length) : QString();
            const QStringView held = compact.value(std::size_t(r), LicenseColumn(c));
            if (held.isNull() != expected.isNull() || held != expected ||
                copy.values[std::size_t(c)].isNull() != expected.isNull() || copy.values[std::size_t(c)] != expected)
                QFAIL(qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
            units += std::size_t(expected.size());
        }
    }
    QCOMPARE(compact.textUnits(), units);
}

QTEST_APPLESS_MAIN(TestLicenseRows)
#include "tst_licenserows.moc"
