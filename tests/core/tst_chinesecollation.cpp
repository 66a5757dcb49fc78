#include "core/ChineseCollation.h"

#include <QRandomGenerator>
#include <QtTest>

// The Chinese order of a large column, whose keys are made and sorted in stretches on
// several threads and merged: every text gets the place its value has among the distinct
// values, as a small column of those values alone gives it.
class TestChineseCollation : public QObject {
    Q_OBJECT
private slots:
    void ordersByReading_data();
    void ordersByReading();
    void largeColumnPlacedAsItsValues_data();
    void largeColumnPlacedAsItsValues();
    void stopEndsEarly();
};

// Distinct values: names, digit runs, Latin letters, full-width forms and long texts whose
// keys reach beyond the first eight bytes alike.
static QStringList distinctValues()
{
    const QString names =
        QStringLiteral("北京康泰医疗 上海康泰医疗 重庆医疗 广州医疗 百济医疗 深圳医疗 成都医疗 杭州医疗 "
                       "京药监械经营许2003第9号 京药监械经营许2003第10号 京药监械经营许2003第100号 "
                       "沪药监械经营许2004第5号 abc医疗 B医疗 ＡＢＣ医疗x 王芳 李娜 张伟 刘洋");
    QStringList values = names.split(QLatin1Char(' '));
    const QString longPrefix = QStringLiteral("北京市朝阳区医疗器械有限公司第");
    for (int i = 0; i < 200; ++i)
        values << longPrefix + QString::number(i * 7919 % 1000) + QStringLiteral("分部");
    values << QString(QLatin1String("")) << QStringLiteral("𠀀甲");
    values.removeDuplicates();
    return values;
}

void TestChineseCollation::ordersByReading_data()
{
    // The texts in their order, each after the one before it.
    QTest::addColumn<QStringList>("ordered");
    const auto list = [](const char *text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    // 长 alone sorts under zhǎng, in these names under cháng, among the names of 常.
    QTest::newRow("长 in place names") << list("蔡甸 长春 长沙 长治 常州 成都 大连 张家口 郑州");
    // 厦 alone sorts under shà.
    QTest::newRow("厦门") << list("上海 深圳 西安 厦门医疗 徐州");
    // ICU knows 重庆 itself; 重量 is zhòng.
    QTest::newRow("重庆 and 重量") << list("成都 重庆 大连 郑州 重量");
    // 行 alone sorts under xíng.
    QTest::newRow("行 in words") << list("海南 航空 行业协会 黑龙江 行走 银行 银河");
    QTest::newRow("places in names and addresses")
        << list("长春康泰医疗 常州康泰医疗 西安康泰医疗 厦门康泰医疗 厦门市思明区长青路1号 厦门市思明区长青路2号");
    QTest::newRow("numbers in names") << list("公司12 公司13 公司101 公司102 公司109 公司124 公司甲");
    QTest::newRow("numbers after a place") << list("长沙第2医疗 长沙第10医疗 长沙第100医疗 厦门第9医疗");
}

void TestChineseCollation::ordersByReading()
{
    QFETCH(QStringList, ordered);
    // Given in reverse, so that no order comes of the input.
    std::vector<QStringView> texts(ordered.rbegin(), ordered.rend());
    const std::vector<int> places = ChineseOrderPlaces(texts);
    QStringList sorted(ordered.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] >= 0 && places[i] < ordered.size())
            sorted[places[i]] = texts[i].toString();
    QCOMPARE(sorted, ordered);
}

void TestChineseCollation::largeColumnPlacedAsItsValues_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one stretch") << 3000;
    QTest::newRow("two stretches") << 120000;
    QTest::newRow("as many stretches as threads") << 450000;
}

void TestChineseCollation::largeColumnPlacedAsItsValues()
{
    QFETCH(int, count);
    const QStringList values = distinctValues();
    std::vector<QStringView> distinct(values.begin(), values.end());
    const std::vector<int> expected = ChineseOrderPlaces(distinct);
    QCOMPARE(*std::max_element(expected.begin(), expected.end()) + 1, int(values.size()));

    QRandomGenerator random(15);
    std::vector<int> which(static_cast<std::size_t>(count));
    std::vector<QStringView> column(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < which.size(); ++i) {
        // Every value at least once.
        which[i] = i < std::size_t(values.size()) ? int(i) : int(random.bounded(quint32(values.size())));
        column[i] = values[which[i]];
    }
    const std::vector<int> places = ChineseOrderPlaces(column);
    QCOMPARE(places.size(), column.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] != expected[std::size_t(which[i])])
            QFAIL(qPrintable(QStringLiteral("text %1 (%2) at place %3, not %4")
                                 .arg(i)
                                 .arg(column[i].toString())
                                 .arg(places[i])
                                 .arg(expected[std::size_t(which[i])])));
}

void TestChineseCollation::stopEndsEarly()
{
    const QStringList values = distinctValues();
    std::vector<QStringView> column;
    for (int i = 0; i < 200000; ++i)
        column.push_back(values[i % values.size()]);
    const std::atomic<bool> stop = true;
    QVERIFY(ChineseOrderPlaces(column, &stop).empty());
    const std::atomic<bool> goOn = false;
    QCOMPARE(ChineseOrderPlaces(column, &goOn).size(), column.size());
}

QTEST_APPLESS_MAIN(TestChineseCollation)
#include "tst_chinesecollation.moc"
