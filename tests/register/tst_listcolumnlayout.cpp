#include "register/ListColumnLayout.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::vector<ListColumnSpace>)
Q_DECLARE_METATYPE(std::vector<int>)

// How the record list's columns share the grid: the long text columns take or give up the
// difference in proportion to their widths, never below their minimum.
class TestListColumnLayout : public QObject {
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
};

void TestListColumnLayout::fit_data()
{
    QTest::addColumn<std::vector<ListColumnSpace>>("columns");
    QTest::addColumn<int>("available");
    QTest::addColumn<std::vector<int>>("widths");
    const ListColumnSpace fixed100{100, 60, false};
    QTest::newRow("spare in proportion") << std::vector<ListColumnSpace>{{200, 80, true}, fixed100, {100, 80, true}}
                                         << 700 << std::vector<int>{400, 100, 200};
    QTest::newRow("lacking in proportion") << std::vector<ListColumnSpace>{{400, 80, true}, fixed100, {200, 80, true}}
                                           << 400 << std::vector<int>{200, 100, 100};
    // The one that would fall below its minimum is held there, the other gives up the rest.
    QTest::newRow("held at the minimum") << std::vector<ListColumnSpace>{{400, 80, true}, fixed100, {100, 90, true}}
                                         << 300 << std::vector<int>{110, 100, 90};
    QTest::newRow("minimums do not fit") << std::vector<ListColumnSpace>{{400, 80, true}, fixed100, {100, 90, true}}
                                         << 150 << std::vector<int>{80, 100, 90};
    QTest::newRow("nothing stretches") << std::vector<ListColumnSpace>{fixed100, {50, 70, false}} << 900
                                       << std::vector<int>{100, 70};
    // What rounding leaves goes to the widest, so the grid is filled exactly.
    QTest::newRow("rounding") << std::vector<ListColumnSpace>{{100, 10, true}, {100, 10, true}, {101, 10, true}} << 1000
                              << std::vector<int>{332, 332, 336};
    QTest::newRow("a column of no width")
        << std::vector<ListColumnSpace>{{0, 0, true}, {0, 0, true}} << 10 << std::vector<int>{5, 5};
}

void TestListColumnLayout::fit()
{
    QFETCH(std::vector<ListColumnSpace>, columns);
    QFETCH(int, available);
    QFETCH(std::vector<int>, widths);
    QCOMPARE(FitListColumns(columns, available), widths);
}

QTEST_GUILESS_MAIN(TestListColumnLayout)
#include "tst_listcolumnlayout.moc"
