/*
 * Checks the steps from region rows in the database to the code that gets stored. Provinces,
 * Cities and Districts each return items of the form name, bar, code; the code taken from one item
 * selects the next level. Separate tests cover the composing of authority names, the choice of
 * code and the trimming of text, which need no query. One environment serves all tests, as none of
 * them writes to its database.
 */
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "settings/OptionSave.h"
#include "settings/RegionList.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

// The region lists over the national list in the empty database, the item text, the
// composed authority names and the choice of the region code to store.
class TestRegionList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void itemText_data();
    void itemText();
    void provincesAreTheNationalListInCodeOrder();
    void cascade_data();
    void cascade();
    void valuesAreBound();
    void authorities();
    void chosenZoneCode_data();
    void chosenZoneCode();
    void trimControls_data();
    void trimControls();

private:
    std::unique_ptr<TestEnv> m_env;
};

// Runs once before the first test, unlike an init slot, so the environment is opened a single
// time.
void TestRegionList::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    m_env->openReady();
}

void TestRegionList::cleanupTestCase()
{
    m_env.reset();
}

void TestRegionList::itemText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    // The text is built by ItemText and taken apart again by NameOf and CodeOf, so the two
    // directions have to agree.
    QTest::newRow("item") << RegionList::ItemText(QStringLiteral("北京市"), QStringLiteral("11000000"))
                          << QStringLiteral("北京市") << QStringLiteral("11000000");
    // The name ends at the first bar and the code is the next eight characters: from "123456789|x"
    // the 9 and all after it are dropped.
    QTest::newRow("8 characters after the first bar")
        << QStringLiteral("某区|123456789|x") << QStringLiteral("某区") << QStringLiteral("12345678");
    // A list without a selection gives an empty text, which must yield an empty name and an empty
    // code.
    QTest::newRow("empty selection") << QString() << QString() << QString();
}

void TestRegionList::itemText()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(RegionList::NameOf(text), name);
    QCOMPARE(RegionList::CodeOf(text), code);
}

void TestRegionList::provincesAreTheNationalListInCodeOrder()
{
    QSqlQuery query(m_env->dm->adoConn());
    const QStringList provinces = RegionList::Provinces(query);
    QCOMPARE(provinces.size(), 31);
    QCOMPARE(provinces.first(), QStringLiteral("北京市|11000000"));
    QVERIFY(provinces.contains(QStringLiteral("河北省|13000000")));
    // Starts empty, and an empty string sorts before any code, so the first item passes the
    // comparison.
    QString previous;
    for (const QString &item : provinces) {
        const QString code = RegionList::CodeOf(item);
        // A province code has zeros in its last six places, as in 13000000; the item itself is
        // printed if the check fails.
        QVERIFY2(code.endsWith(QLatin1String("000000")) && code != QLatin1String("00000000"), qPrintable(item));
        // Comparing as text gives the numeric order here because the codes have equal length.
        // Being strictly greater also rules out duplicates.
        QVERIFY(code > previous);
        previous = code;
    }
}

void TestRegionList::cascade_data()
{
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("firstCity");
    QTest::addColumn<int>("cityCount");
    QTest::addColumn<QString>("firstDistrict");
    // Municipalities keep their districts under a single "市辖区" city row.
    QTest::newRow("Beijing") << QStringLiteral("11000000") << QStringLiteral("市辖区|11010000") << 1
                             << QStringLiteral("东城区|11010100");
    QTest::newRow("Shanghai") << QStringLiteral("31000000") << QStringLiteral("市辖区|31010000") << 1
                              << QStringLiteral("黄浦区|31010100");
    // The second row makes sure that the lookup does not assume a single city row for a
    // municipality.
    QTest::newRow("Chongqing: 市辖区 and 县")
        << QStringLiteral("50000000") << QStringLiteral("市辖区|50010000") << 2 << QStringLiteral("万州区|50010100");
    QTest::newRow("Hebei") << QStringLiteral("13000000") << QStringLiteral("石家庄市|13010000") << 11
                           << QStringLiteral("长安区|13010200");
    // No province chosen must give an empty list and not the cities of the whole country.
    QTest::newRow("no province") << QString() << QString() << 0 << QString();
}

void TestRegionList::cascade()
{
    QFETCH(QString, province);
    QFETCH(QString, firstCity);
    QFETCH(int, cityCount);
    QFETCH(QString, firstDistrict);
    QSqlQuery query(m_env->dm->adoConn());
    const QStringList cities = RegionList::Cities(query, province);
    QCOMPARE(cities.size(), cityCount);
    // Without a city there is no code to ask districts for.
    if (cityCount == 0)
        return;
    QCOMPARE(cities.first(), firstCity);
    // For 河北省 this becomes 13, two digits other than 00, then 0000. The lookahead keeps out
    // 13000000, the province's own row.
    const QRegularExpression city(QStringLiteral("^%1(?!00)\\d\\d0000$").arg(province.left(2)));
    for (const QString &item : cities)
        QVERIFY2(city.match(RegionList::CodeOf(item)).hasMatch(), qPrintable(item));

    // Follows only the first city down to its districts, using the code cut out of its item just
    // as a choice in the list would supply it.
    const QString cityCode = RegionList::CodeOf(cities.first());
    const QStringList districts = RegionList::Districts(query, cityCode);
    QVERIFY(!districts.isEmpty());
    QCOMPARE(districts.first(), firstDistrict);
    // The same idea one level down: for 11010000 the pattern wants 1101, two digits other than 00,
    // then 00, so the city's own row must not appear among its districts.
    const QRegularExpression district(QStringLiteral("^%1(?!00)\\d\\d00$").arg(cityCode.left(4)));
    for (const QString &item : districts)
        QVERIFY2(district.match(RegionList::CodeOf(item)).hasMatch(), qPrintable(item));
}

void TestRegionList::valuesAreBound()
{
    QSqlQuery query(m_env->dm->adoConn());
    // The quotes would change the condition if the value were pasted into the statement. Passed as
    // a bound value it is merely a code that no row has, so the list is empty.
    QVERIFY(RegionList::Cities(query, QStringLiteral("1' OR '1'='1")).isEmpty());
    QVERIFY(RegionList::Districts(query, QStringLiteral("11' OR 1=1 --")).isEmpty());
}

void TestRegionList::authorities()
{
    QCOMPARE(RegionList::ProvinceAuthority(QStringLiteral("北京市")), QStringLiteral("北京市食品药品监督管理局"));
    QCOMPARE(RegionList::CityAuthority(QStringLiteral("河北省"), QStringLiteral("石家庄市")),
             QStringLiteral("河北省石家庄市食品药品监督管理局"));
    // The district follows the office name and gets "分局", whereas a city is placed before the
    // office name.
    QCOMPARE(RegionList::DistrictAuthority(QStringLiteral("北京市"), QStringLiteral("东城区")),
             QStringLiteral("北京市食品药品监督管理局东城区分局"));
}

void TestRegionList::chosenZoneCode_data()
{
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("district");
    QTest::addColumn<QString>("stored");
    const QString beijing = QStringLiteral("北京市|11000000");
    const QString beijingCity = QStringLiteral("市辖区|11010000");
    const QString hebei = QStringLiteral("河北省|13000000");
    QTest::newRow("municipality district")
        << beijing << beijingCity << QStringLiteral("东城区|11010100") << QStringLiteral("11010100");
    // The city code 11010000 is passed over in favour of the province's 11000000.
    QTest::newRow("municipality without district stores its own code")
        << beijing << beijingCity << QString() << QStringLiteral("11000000");
    QTest::newRow("ordinary city") << hebei << QStringLiteral("石家庄市|13010000") << QString()
                                   << QStringLiteral("13010000");
    // 13010200 is left aside because only a municipality is stored at district level.
    QTest::newRow("ordinary city ignores a district")
        << hebei << QStringLiteral("石家庄市|13010000") << QStringLiteral("长安区|13010200")
        << QStringLiteral("13010000");
    QTest::newRow("ordinary province without city") << hebei << QString() << QString() << QStringLiteral("13000000");
    // The province decides first: without it the result is empty, even though a city and a
    // district are given.
    QTest::newRow("no province") << QString() << beijingCity << QStringLiteral("东城区|11010100") << QString();
}

void TestRegionList::chosenZoneCode()
{
    QFETCH(QString, province);
    QFETCH(QString, city);
    QFETCH(QString, district);
    QFETCH(QString, stored);
    // Takes whole item texts and not bare codes, so the cutting out of the code is tested along
    // with the choice.
    QCOMPARE(ChosenZoneCode(province, city, district), stored);
}

void TestRegionList::trimControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    // Only the ends are trimmed; the space before "b" stays.
    QTest::newRow("spaces, tabs and line breaks")
        << QStringLiteral(" \t\r\nhttp://127.0.0.1 b/\n ") << QStringLiteral("http://127.0.0.1 b/");
    // QString::trimmed would remove this character, since Qt counts it as a space, so it cannot
    // simply stand in for TrimControls.
    QTest::newRow("ideographic space stays") << QStringLiteral("　a　") << QStringLiteral("　a　");
    QTest::newRow("only blanks") << QStringLiteral(" \t ") << QString();
}

void TestRegionList::trimControls()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TShare::TrimControls(text), trimmed);
}

// The lists are plain string lists here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestRegionList)
#include "tst_regionlist.moc"
