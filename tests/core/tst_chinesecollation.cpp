#include "core/ChineseCollation.h"

#include <QRandomGenerator>
#include <QtTest>

// The Chinese order of a large column, whose keys are made and sorted in stretches on
// several threads and merged: every text gets the place its value has among the distinct
// values, as a small column of those values alone gives it.
class TestChineseCollation : public QObject {
    Q_OBJECT
private slots:
    void largeColumnPlacedAsItsValues_data();
    void largeColumnPlacedAsItsValues();
    void stopEndsEarly();
};

// Distinct values: names, digit runs, Latin letters, full-width forms and long texts whose
// keys reach beyond the first eight bytes alike.
static QStringList distinctValues()
{
    const QString names = QStringLiteral("北京康泰医疗 上海康泰医疗 重庆医疗 广州医疗 百济医疗 深圳医疗 成都医疗 杭州医疗 "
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
