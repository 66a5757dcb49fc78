/*
 * Drives the main window of the licence register through real clicks, key presses and actions, and
 * checks what its grid, status panels, message boxes and database tables then hold. Every test
 * starts on a fresh TestEnv: it inserts licences straight into S_license, opens the window, acts
 * on it and compares. Rows must be in the table before the window opens, or be followed by a
 * refresh, because the list shows what it last loaded. Message boxes and dialogs go to env->ui,
 * which is given its answer beforehand and records what was asked. The member window points at the
 * form that the running test owns, and the helper that reads the grid depends on it.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/HickeyInfo.h"
#include "register/Main.h"
#include "register/RecycleBinForm.h"
#include "upload/UploadHistoryForm.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

// The words of a text separated by spaces.
static QStringList Words(const char *text)
{
    // Runs of spaces yield no empty words, so "今天到期 30天后" gives exactly two names. A name that
    // itself contains a space cannot be written this way.
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The main window driven as the operator does: search, show all, refresh, sort, delete,
// the enabling rule and the first start.
class TestMain : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after every test function, and does so again for each
    // data row, so no row of a data-driven test sees licences or settings left by another.
    void init();
    void cleanup();

    void emptyRegisterDisablesRowCommands();
    void showsTheListWithItsLayout();
    void enterSearchesInEachField_data();
    void enterSearchesInEachField();
    void searchThatFindsNothingDisablesRowCommands();
    void searchFieldsTakeInitialsAndFullWidth();
    void showAllClearsTheSearch();
    void f5ReloadsKeepingSearchAndDroppingSort();
    void titleClickSortsAndMovesMarkers();
    void endDateTitleSortsWhereItIsShown();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteWithoutSelectionAsksNothing();
    void failedDeleteSaysSoAndKeepsEveryRow();
    void deleteGoesIntoTheRecycleTable();
    void expiryFilter_data();
    void expiryFilter();
    void expiryColoursTipAndPanel();
    void firstStartFitsEveryColumn_data();
    void firstStartFitsEveryColumn();
    void resizeSharesWidthAmongLongColumns();
    void layoutIsKeptForTheNextStart();
    void expiryFilterHasLabelAndLegend();
    void keys_data();
    void keys();
    void mnemonicsAreUniquePerWindow_data();
    void mnemonicsAreUniquePerWindow();
    void confirmationsShowInTheStatusBar();
    void listThatCannotOpenSaysWhy();
    void firstStartOpensOptions_data();
    void firstStartOpensOptions();

private:
    // The update times fall from the first row to the third, so the list's normal order, newest
    // first, equals the order of insertion.
    void insertThree();
    // Licences ending around today, named after where they stand.
    void insertExpiring();
    // Names in the order the grid shows them, after search and sort. Needs window to be set.
    QStringList shownNames() const;
    // The caller owns the form and has to keep the result: dropping it destroys the form and
    // leaves window dangling.
    std::unique_ptr<TfrmMain> openWindow();

    // Holds the database, the settings and the recorded message boxes of one test. It has to
    // outlive the form, which uses them.
    std::unique_ptr<TestEnv> env;
    // Not owned. Set by openWindow, or by hand in tests that build the form themselves, and valid
    // only while that test's local form lives.
    TfrmMain *window = nullptr;
};

// Short names for the database fields that the fixtures fill. LicenseColumn addresses fields of a
// record, whereas ListColumn addresses columns of the grid, so the two are not interchangeable.
static const LicenseColumn Name = LicenseColumn::CORP_NAME;
static const LicenseColumn Number = LicenseColumn::LICENSE_NUM;
static const LicenseColumn Org = LicenseColumn::MONITOR_ORG_NAME;
static const LicenseColumn Time = LicenseColumn::LAST_UPDATE_TIME;

void TestMain::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
}

void TestMain::cleanup()
{
    // The form was a local of the test function and is already destroyed here, also when a check
    // failed and returned early. Only the stale pointer is cleared before the environment goes.
    window = nullptr;
    env.reset();
}

void TestMain::insertThree()
{
    // The three rows overlap on purpose: 医疗 occurs in the first two names, 京 in the first and
    // third numbers, and 北京 in the authorities of the first and third. A search in one field
    // therefore finds two rows or one, never all three by accident.
    InsertLicense({{Name, QStringLiteral("北京甲医疗器械有限公司")},
                   {Number, QStringLiteral("京001")},
                   {Org, QStringLiteral("北京市药品监督管理局")},
                   {Time, QStringLiteral("2024-03-03 10:00:00")},
                   {LicenseColumn::STATUS, 1}});
    // The apostrophe and the asterisk check that typed text is matched literally. No status is
    // given, and the tests expect this row to show as 待上传 and to sort as 0.
    InsertLicense({{Name, QStringLiteral("O'Neil*医疗")},
                   {Number, QStringLiteral("沪002")},
                   {Org, QStringLiteral("上海市药品监督管理局")},
                   {Time, QStringLiteral("2024-03-02 10:00:00")}});
    // Status 5 has no name in the list, so its status cell is expected to be empty while the row
    // still sorts by the number.
    InsertLicense({{Name, QStringLiteral("丙器械经营部")},
                   {Number, QStringLiteral("京003")},
                   {Org, QStringLiteral("北京市药品监督管理局")},
                   {Time, QStringLiteral("2024-03-01 10:00:00")},
                   {LicenseColumn::STATUS, 5}});
}

void TestMain::insertExpiring()
{
    // Read once, so that all nine rows are counted from the same day. The offsets sit on both
    // sides of the limits: -1 and 0 for expired, 30 and 31 for the first range, 90 and 91 for the
    // second.
    const QDate today = QDate::currentDate();
    // The name doubles as the licence number, so a row can be recognised by where its date stands.
    // A cancelled value of 1 marks the licence as cancelled.
    const auto end = [&](const QString &name, const QString &date, int cancelled = 0) {
        InsertLicense({{Name, name},
                       {Number, name},
                       {Org, QStringLiteral("北京市药品监督管理局")},
                       {LicenseColumn::LICENSE_END_DATE, date},
                       {LicenseColumn::IS_LOGOUT, cancelled}});
    };
    const auto day = [&](int days) { return today.addDays(days).toString(QStringLiteral("yyyy-MM-dd")); };
    end(QStringLiteral("昨天到期"), day(-1));
    end(QStringLiteral("今天到期"), day(0));
    end(QStringLiteral("30天后"), day(30));
    // Written with dots and without leading zeros, as in 2025.1.5, so the filter has to read the
    // date; comparing it as text with yyyy-MM-dd values would misplace it.
    end(QStringLiteral("31天后"), today.addDays(31).toString(QStringLiteral("yyyy.M.d")));
    end(QStringLiteral("90天后"), day(90));
    end(QStringLiteral("91天后"), day(91));
    end(QStringLiteral("无法识别"), QStringLiteral("长期有效"));
    // These two would count as expired and as ending within 30 days if the cancelled mark were
    // ignored, so they show up in a wrong result at once.
    end(QStringLiteral("已注销过期"), day(-10), 1);
    end(QStringLiteral("已注销将到期"), day(10), 1);
}

QStringList TestMain::shownNames() const
{
    QStringList names;
    // Reads through the grid's own model rather than the database, so sorting and searching are
    // reflected. An empty list gives an empty result.
    for (int row = 0; row < window->listRowCount(); ++row)
        names.append(window->grid()->model()->index(row, int(ListColumn::CORP_NAME)).data().toString());
    return names;
}

std::unique_ptr<TfrmMain> TestMain::openWindow()
{
    auto frm = std::make_unique<TfrmMain>();
    // Remembered before the form is shown, so that the helper reading the grid can be used as soon
    // as this returns.
    window = frm.get();
    frm->show();
    // Delivers the pending show and layout events. Without it, column widths, cell positions and
    // focus could be read before the window has settled.
    QCoreApplication::processEvents();
    return frm;
}

static void typeAndEnter(TfrmMain &window, const QString &field, const QString &text)
{
    auto *edit = window.findChild<QLineEdit *>(field);
    // In a helper, QVERIFY returns from the helper only: a missing field is recorded as a failure,
    // but the calling test runs on to its next check.
    QVERIFY(edit);
    edit->setFocus();
    // Replaces the whole text, so repeated calls for one field do not add up. Text in the other
    // search fields stays and still takes part in the search that Return starts.
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

static QStringList rowCommandStates(const TfrmMain &window)
{
    // The four commands that need a row, as words in a fixed order. Comparing the whole list with
    // AllOn or AllOff makes a failure tell which position differs.
    QStringList states;
    for (const char *name : {"actModify", "actDelete", "actExportExcel", "actSendToNelvor"})
        states.append(window.action(QLatin1String(name))->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
    return states;
}

static const QStringList AllOn{QStringLiteral("on"), QStringLiteral("on"), QStringLiteral("on"), QStringLiteral("on")};
static const QStringList AllOff{QStringLiteral("off"), QStringLiteral("off"), QStringLiteral("off"),
                                QStringLiteral("off")};

void TestMain::emptyRegisterDisablesRowCommands()
{
    auto frm = openWindow();
    QCOMPARE(frm->listRowCount(), 0);
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("全部数据"));
    QCOMPARE(frm->statusPanelText(3), QStringLiteral("0 条"));
    QCOMPARE(rowCommandStates(*frm), AllOff);
    // This button has to follow the same enabling rule as the row commands above.
    QVERIFY(!frm->findChild<QPushButton *>(QStringLiteral("BitBtn7"))->isEnabled());
    // A title click sorts nothing and moves no marker; a double-click opens nothing.
    QSignalSpy modify(frm->action(QStringLiteral("actModify")), &QAction::triggered);
    frm->dbgMainTitleBtnClick(int(ListColumn::CORP_NAME), false);
    QCOMPARE(frm->sortMarkers().marker(int(ListColumn::CORP_NAME)), ListSortMarkers::None);
    // The signal is emitted by hand with an invalid index because an empty grid has no cell to
    // double-click. The spy then shows that actModify was not triggered.
    emit frm->grid()->doubleClicked(QModelIndex());
    QCOMPARE(modify.size(), 0);
    QVERIFY(frm->currentRecordId().isEmpty());
    QVERIFY(env->ui.boxes().isEmpty());
}

void TestMain::showsTheListWithItsLayout()
{
    insertThree();
    auto frm = openWindow();
    QCOMPARE(frm->windowTitle(), QStringLiteral("Mervanta"));
    // The times run 03-03, 03-02, 03-01, so this order shows that the unsorted list starts with
    // the newest row.
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("北京甲医疗器械有限公司"), QStringLiteral("O'Neil*医疗"),
                                        QStringLiteral("丙器械经营部")}));
    const QStringList panels{frm->statusPanelText(0), frm->statusPanelText(1), frm->statusPanelText(2),
                             frm->statusPanelText(3), frm->statusPanelText(4)};
    QCOMPARE(panels, (QStringList{QStringLiteral("以上记录为"), QStringLiteral("全部数据"), QStringLiteral("记录总数"),
                                  QStringLiteral("3 条"), QStringLiteral("Tarnovel  2007.03.30")}));
    QCOMPARE(rowCommandStates(*frm), AllOn);
    QTableView *grid = frm->grid();
    QVERIFY(grid->isColumnHidden(int(ListColumn::GSP_NUM)));
    // The literal 6 fixes the column's position in the model along with its title, so inserting a
    // column before it fails here.
    QCOMPARE(grid->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("最近更新时间"));
    const QAbstractItemModel *model = grid->model();
    // Stored status 1 reads 已上传, a row inserted without a status reads 待上传, and 5 gives an empty
    // text rather than a bare number.
    QCOMPARE(model->index(0, int(ListColumn::StatusName)).data().toString(), QStringLiteral("已上传"));
    QCOMPARE(model->index(1, int(ListColumn::StatusName)).data().toString(), QStringLiteral("待上传"));
    QCOMPARE(model->index(2, int(ListColumn::StatusName)).data().toString(), QString());
    // The stored value is 2024-03-03 10:00:00; the list shows only the day.
    QCOMPARE(model->index(0, int(ListColumn::LAST_UPDATE_TIME)).data().toString(), QStringLiteral("2024-03-03"));
    // The grid has the focus from the start, so the keyboard commands work on the list without a
    // click first.
    QVERIFY(grid->hasFocus());
    // The context menu's commands in order.
    QStringList menu;
    for (QAction *item : frm->findChild<QMenu *>(QStringLiteral("PopupMenu1"))->actions())
        menu.append(item->isSeparator() ? QStringLiteral("-") : item->objectName());
    // Joined into one string so that the commands, their order and the separators are all checked
    // by a single comparison.
    QCOMPARE(menu.join(QLatin1Char(' ')),
             QStringLiteral("actAdd actModify actDelete - actImportExcel actImportUnc "
                            "actExportExcel - actSendToNelvor actUploadHistory - "
                            "actRecycleBin - actBackup actRestoreBackup - actOption - actRefresh - actQuit"));
    QCOMPARE(frm->action(QStringLiteral("actRefresh"))->text(), QStringLiteral("刷新 F5"));
    // The current row and its ID, in view order.
    frm->setCurrentListRow(1);
    QCOMPARE(frm->currentListRow(), 1);
    // Both sides must follow the view order: after a sort, list row 1 is another record than the
    // second one loaded, and editing or deleting relies on the ID matching the row seen.
    QCOMPARE(frm->currentRecordId(), frm->listRow(1).value(LicenseColumn::ID));
}

void TestMain::enterSearchesInEachField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    // The blanks around 医疗 must be trimmed, as no name contains them. The expected names stand in
    // list order, newest first, because the test compares them unsorted.
    QTest::newRow("name") << QStringLiteral("edtCORP_NAME") << QStringLiteral("  医疗 ")
                          << QStringList{QStringLiteral("北京甲医疗器械有限公司"), QStringLiteral("O'Neil*医疗")};
    // An apostrophe would end a quoted SQL text and an asterisk can be taken for a wildcard.
    // Finding exactly this row shows that both are matched as plain characters.
    QTest::newRow("name with apostrophe and asterisk")
        << QStringLiteral("edtCORP_NAME") << QStringLiteral("O'Neil*") << QStringList{QStringLiteral("O'Neil*医疗")};
    QTest::newRow("licence number") << QStringLiteral("edtLICENSE_NUM") << QStringLiteral("京")
                                    << QStringList{QStringLiteral("北京甲医疗器械有限公司"),
                                                   QStringLiteral("丙器械经营部")};
    QTest::newRow("authority") << QStringLiteral("EdtOrg") << QStringLiteral("上海")
                               << QStringList{QStringLiteral("O'Neil*医疗")};
}

void TestMain::enterSearchesInEachField()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    insertThree();
    auto frm = openWindow();
    typeAndEnter(*frm, field, typed);
    // The order counts as well as the names: a search keeps the newest row on top.
    QCOMPARE(shownNames(), found);
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("查询结果"));
    QCOMPARE(frm->statusPanelText(3), QString::number(found.size()) + QStringLiteral(" 条"));
    // Every data row finds something, so the row commands stay enabled; the case without a hit has
    // its own test.
    QCOMPARE(rowCommandStates(*frm), AllOn);
}

void TestMain::searchFieldsTakeInitialsAndFullWidth()
{
    insertThree();
    auto frm = openWindow();
    // Each search field tells that initials work.
    for (const char *name : {"edtCORP_NAME", "edtLICENSE_NUM", "EdtOrg"})
        QVERIFY(frm->findChild<QLineEdit *>(QLatin1String(name))->toolTip().contains(QStringLiteral("拼音首字母")));
    // BJ stands for 北京 at the start of the first name. The third name begins with 丙, also a B, but
    // its next initial is not J, so one row remains.
    typeAndEnter(*frm, QStringLiteral("edtCORP_NAME"), QStringLiteral("BJ"));
    QCOMPARE(shownNames(), QStringList{QStringLiteral("北京甲医疗器械有限公司")});
    // The name field is emptied first, because the fields combine: BJ left in it would exclude the
    // row that the next search expects.
    typeAndEnter(*frm, QStringLiteral("edtCORP_NAME"), QString());
    // The digits and the trailing space are full-width, while the stored number is 京003 in plain
    // digits. The search has to fold both before comparing.
    typeAndEnter(*frm, QStringLiteral("edtLICENSE_NUM"), QStringLiteral("京００３　"));
    QCOMPARE(shownNames(), QStringList{QStringLiteral("丙器械经营部")});
    // The number field still holds its text. Authority alone would match the two Beijing rows;
    // together only the third is left, which also shows that initials work in lower case.
    typeAndEnter(*frm, QStringLiteral("EdtOrg"), QStringLiteral("bjs"));
    QCOMPARE(shownNames(), QStringList{QStringLiteral("丙器械经营部")});
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("查询结果"));
    // Ideographic spaces alone are no search.
    typeAndEnter(*frm, QStringLiteral("edtLICENSE_NUM"), QStringLiteral("　"));
    // Now all three fields are blank, the name field having been emptied before, so the whole list
    // is expected back with the panel reading 全部数据.
    typeAndEnter(*frm, QStringLiteral("EdtOrg"), QStringLiteral("　　"));
    QCOMPARE(frm->listRowCount(), 3);
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("全部数据"));
}

void TestMain::searchThatFindsNothingDisablesRowCommands()
{
    insertThree();
    auto frm = openWindow();
    // A percent sign matches everything in an SQL LIKE pattern. No stored name contains one, so
    // zero rows shows that it is searched for as text.
    typeAndEnter(*frm, QStringLiteral("edtCORP_NAME"), QStringLiteral("%"));
    QCOMPARE(frm->listRowCount(), 0);
    QCOMPARE(frm->statusPanelText(3), QStringLiteral("0 条"));
    QCOMPARE(rowCommandStates(*frm), AllOff);
    // Spaces only are no search at all.
    typeAndEnter(*frm, QStringLiteral("edtCORP_NAME"), QStringLiteral("   "));
    // The commands must come back on as well as go off: enabling is worked out anew after each
    // search.
    QCOMPARE(frm->listRowCount(), 3);
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("全部数据"));
    QCOMPARE(rowCommandStates(*frm), AllOn);
}

void TestMain::showAllClearsTheSearch()
{
    insertThree();
    auto frm = openWindow();
    // Filling the fields does not search by itself; the click on BitBtn9 does. 医疗 alone fits two
    // names, and only one of them has an authority in 上海, so a count of 1 proves that both
    // conditions apply.
    frm->findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME"))->setText(QStringLiteral("医疗"));
    frm->findChild<QLineEdit *>(QStringLiteral("EdtOrg"))->setText(QStringLiteral("上海"));
    QTest::mouseClick(frm->findChild<QPushButton *>(QStringLiteral("BitBtn9")), Qt::LeftButton);
    QCOMPARE(frm->listRowCount(), 1);
    QTest::mouseClick(frm->findChild<QPushButton *>(QStringLiteral("BitBtn12")), Qt::LeftButton);
    QCOMPARE(frm->listRowCount(), 3);
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("全部数据"));
    // The number field is checked too although the test never filled it, so showing all leaves no
    // search field with text.
    for (const char *name : {"edtCORP_NAME", "edtLICENSE_NUM", "EdtOrg"})
        QVERIFY(frm->findChild<QLineEdit *>(QLatin1String(name))->text().isEmpty());
}

void TestMain::f5ReloadsKeepingSearchAndDroppingSort()
{
    insertThree();
    auto frm = openWindow();
    typeAndEnter(*frm, QStringLiteral("edtLICENSE_NUM"), QStringLiteral("京"));
    // The first click sorts ascending. The expected order equals the unsorted one for these two
    // rows, so the sort shows only in its marker until the new row arrives.
    frm->dbgMainTitleBtnClick(int(ListColumn::CORP_NAME), false);
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("北京甲医疗器械有限公司"), QStringLiteral("丙器械经营部")}));
    // Both rows go into the database behind the window's back. 京009 fits the search still in force
    // and 沪009 does not, so a reload that kept the search gains exactly one row.
    InsertLicense({{Name, QStringLiteral("新的企业")}, {Number, QStringLiteral("京009")}});
    InsertLicense({{Name, QStringLiteral("外地企业")}, {Number, QStringLiteral("沪009")}});

    // F5 with the focus in a search field, then in the grid.
    QTest::keyClick(frm->findChild<QLineEdit *>(QStringLiteral("edtLICENSE_NUM")), Qt::Key_F5);
    // In pinyin order 新 (xin) would come last, as it does after the next click. Having it on top
    // shows that F5 dropped the sort.
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("新的企业"), QStringLiteral("北京甲医疗器械有限公司"),
                                        QStringLiteral("丙器械经营部")}));
    QCOMPARE(frm->statusPanelText(1), QStringLiteral("查询结果"));
    QCOMPARE(frm->statusPanelText(3), QStringLiteral("3 条"));
    // The marker goes with the sort, and the next click starts ascending again.
    QCOMPARE(frm->sortMarkers().marker(int(ListColumn::CORP_NAME)), ListSortMarkers::None);
    // Had the sort state survived F5, this would count as the second click on the title and turn
    // the order to descending.
    frm->dbgMainTitleBtnClick(int(ListColumn::CORP_NAME), false);
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("北京甲医疗器械有限公司"), QStringLiteral("丙器械经营部"),
                                        QStringLiteral("新的企业")}));
    QCOMPARE(frm->sortMarkers().marker(int(ListColumn::CORP_NAME)), ListSortMarkers::Up);
    // Removes the added row again, so the reload from the grid drops from three rows to two and
    // cannot pass without reading the database.
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("delete from S_license where LICENSE_NUM = '京009'"));
    frm->grid()->setFocus();
    QTest::keyClick(frm->grid(), Qt::Key_F5);
    QCOMPARE(frm->listRowCount(), 2);
}

void TestMain::titleClickSortsAndMovesMarkers()
{
    insertThree();
    auto frm = openWindow();
    QHeaderView *titles = frm->grid()->horizontalHeader();
    const auto clickTitle = [&](ListColumn column, Qt::KeyboardModifiers modifiers = {}) {
        // The click goes to the middle of the title, since a press near its edge would start
        // resizing the column. sectionViewportPosition takes scrolling and moved columns into
        // account.
        const int x = titles->sectionViewportPosition(int(column)) + titles->sectionSize(int(column)) / 2;
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, modifiers, QPoint(x, titles->height() / 2));
    };
    // In pinyin order, Chinese before Latin: bei, bing, O.
    const QStringList byName{QStringLiteral("北京甲医疗器械有限公司"), QStringLiteral("丙器械经营部"),
                             QStringLiteral("O'Neil*医疗")};
    clickTitle(ListColumn::CORP_NAME);
    QCOMPARE(shownNames(), byName);
    QCOMPARE(frm->sortMarkers().marker(0), ListSortMarkers::Up);
    clickTitle(ListColumn::CORP_NAME);
    // A second click on the same title reverses the order and turns its marker over.
    QCOMPARE(shownNames(), (QStringList{byName[2], byName[1], byName[0]}));
    QCOMPARE(frm->sortMarkers().marker(0), ListSortMarkers::Down);
    // Status sorts by its number: pending (0), uploaded (1), then 5; Ctrl keeps the name's marker.
    clickTitle(ListColumn::StatusName, Qt::ControlModifier);
    // With Ctrl the status title gets its own marker beside the name's, yet the rows follow the
    // status. All three statuses differ, so the name has no ties to settle here.
    QCOMPARE(shownNames(), (QStringList{QStringLiteral("O'Neil*医疗"), QStringLiteral("北京甲医疗器械有限公司"),
                                        QStringLiteral("丙器械经营部")}));
    QCOMPARE(frm->sortMarkers().marker(0), ListSortMarkers::Down);
    QCOMPARE(frm->sortMarkers().marker(5), ListSortMarkers::Up);
    // The last update column has no title button.
    const QStringList before = shownNames();
    clickTitle(ListColumn::LAST_UPDATE_TIME);
    QCOMPARE(shownNames(), before);
    QCOMPARE(frm->sortMarkers().marker(int(ListColumn::LAST_UPDATE_TIME)), ListSortMarkers::None);
    // Refresh shows the rows newest first again, with no marker left on any title.
    frm->action(QStringLiteral("actRefresh"))->trigger();
    // This row has the latest update time; under the status sort it stood second, so its return to
    // the top shows that the sort is gone.
    QCOMPARE(shownNames().first(), QStringLiteral("北京甲医疗器械有限公司"));
    for (int c = 0; c < int(ListColumn::Count); ++c)
        QCOMPARE(frm->sortMarkers().marker(c), ListSortMarkers::None);
}

void TestMain::endDateTitleSortsWhereItIsShown()
{
    // The end date lies right of the visible area: the grid is scrolled to it, and stays so
    // while its title sorts the rows by the day, the date that cannot be read last.
    for (const QString &date : {QStringLiteral("2030-01-01"), QStringLiteral("不详"), QStringLiteral("2009.7.5")})
        InsertLicense({{Name, date}, {LicenseColumn::LICENSE_END_DATE, date}});
    auto frm = openWindow();
    // The operator has widened the name column beyond the window.
    frm->grid()->horizontalHeader()->resizeSection(int(ListColumn::CORP_NAME), 3000);
    QCoreApplication::processEvents();
    // The current cell is put in the leftmost column. If sorting scrolled back to the current
    // cell, the grid would jump left, and the last check of this test would catch it.
    frm->grid()->setCurrentIndex(frm->grid()->model()->index(0, 0));
    QScrollBar *across = frm->grid()->horizontalScrollBar();
    // A precondition: without a range to scroll, the test would pass without checking anything.
    QVERIFY(across->maximum() > 0);
    across->setValue(across->maximum());
    QHeaderView *titles = frm->grid()->horizontalHeader();
    const int column = int(ListColumn::LICENSE_END_DATE);
    const int x = titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2;
    // Also a precondition: the middle of the title has to lie inside the visible header after
    // scrolling, or the click would miss it.
    QVERIFY(x > 0 && x < titles->viewport()->width());
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(x, titles->height() / 2));
    QCoreApplication::processEvents();
    // The rows were inserted as 2030, 不详, 2009. Ascending order puts the earlier day first and the
    // unreadable date at the end.
    QCOMPARE(shownNames(),
             (QStringList{QStringLiteral("2009.7.5"), QStringLiteral("2030-01-01"), QStringLiteral("不详")}));
    QCOMPARE(frm->sortMarkers().marker(column), ListSortMarkers::Up);
    QCOMPARE(across->value(), across->maximum());
}

void TestMain::deleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");
    // Three of four rows are selected, so Yes leaves one row and No leaves all four.
    QTest::newRow("yes") << int(mb::IdYes) << 1;
    QTest::newRow("no") << int(mb::IdNo) << 4;
}

void TestMain::deleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(int, left);
    insertThree();
    // Its time is older than the other three, so it stands in row 3, below the rows to be
    // selected. The returned ID tells afterwards that the right row survived.
    const QString kept =
        InsertLicense({{Name, QStringLiteral("留下的企业")}, {Time, QStringLiteral("2020-01-01 00:00:00")}});
    auto frm = openWindow();
    // Click, Ctrl+click and Shift+click make the selection.
    QTableView *grid = frm->grid();
    const auto rowPoint = [grid](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowPoint(0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(2));
    // Makes sure that the clicks really selected three rows before the delete, since the number in
    // the question and the number of rows left depend on it.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 3);

    // The answer has to be set before the click, because the question is asked and answered while
    // the click is being handled.
    env->ui.answer(answer);
    QTest::mouseClick(frm->findChild<QPushButton *>(QStringLiteral("BitBtn8")), Qt::LeftButton);
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes()[0].text, QStringLiteral("删除选定的 3 条记录吗？"));
    QCOMPARE(env->ui.boxes()[0].caption, QStringLiteral("确认"));
    QCOMPARE(env->ui.boxes()[0].flags, 0x24u);
    // The database is counted separately from the list, so a list that merely hides rows, or one
    // that was not reloaded, fails.
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license")), left);
    QCOMPARE(frm->listRowCount(), left);
    QCOMPARE(frm->statusPanelText(3), QString::number(left) + QStringLiteral(" 条"));
    if (left == 1)
        QCOMPARE(frm->listRow(0).value(LicenseColumn::ID), kept);
    // At least one row remains after either answer, so the command has to be usable again.
    QVERIFY(frm->action(QStringLiteral("actDelete"))->isEnabled());
}

void TestMain::deleteWithoutSelectionAsksNothing()
{
    insertThree();
    auto frm = openWindow();
    // Clears the selection only; the three rows stay. The command must then do nothing, not even
    // ask.
    frm->grid()->clearSelection();
    frm->action(QStringLiteral("actDelete"))->trigger();
    QVERIFY(env->ui.boxes().isEmpty());
    QCOMPARE(frm->listRowCount(), 3);
    // The command's state follows the presence of rows, not the selection, so it stays on although
    // nothing is selected.
    QVERIFY(frm->action(QStringLiteral("actDelete"))->isEnabled());
}

void TestMain::failedDeleteSaysSoAndKeepsEveryRow()
{
    insertThree();
    // The database refuses to delete one of the rows.
    QVERIFY(QSqlQuery(Dm().adoConn())
                .exec(QStringLiteral("create trigger refuse before delete on S_license when old.LICENSE_NUM = '京003' "
                                     "begin select raise(abort, 'refused'); end")));
    auto frm = openWindow();
    // The trigger refuses 京003 alone, and the other two rows could be deleted. A delete that did
    // not undo the rows already removed would leave fewer than three and fail below.
    frm->grid()->selectAll();
    env->ui.answer(mb::IdYes);
    frm->action(QStringLiteral("actDelete"))->trigger();
    // The texts also hold the confirmation question, so the failure message is searched for among
    // them; its box has to be the last one shown.
    QVERIFY(env->ui.texts().contains(QStringLiteral("删除失败，请稍后重试！")));
    QCOMPARE(env->ui.boxes().last().caption, QStringLiteral("失败"));
    // The delete moves all rows into the recycle table or none: every row stays, none is
    // in the recycle table.
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_license")), 3);
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("select count(*) from S_recycle")), 0);
    QCOMPARE(frm->listRowCount(), 3);
    QVERIFY(frm->action(QStringLiteral("actDelete"))->isEnabled());
}

void TestMain::deleteGoesIntoTheRecycleTable()
{
    insertThree();
    auto frm = openWindow();
    // The test makes no selection of its own: setting the current row has to select it, otherwise
    // the command would ask nothing and delete nothing.
    frm->setCurrentListRow(1);
    // Read before the delete, since afterwards another record is at this row.
    const QString id = frm->currentRecordId();
    env->ui.answer(mb::IdYes);
    frm->action(QStringLiteral("actDelete"))->trigger();
    QCOMPARE(frm->listRowCount(), 2);
    QSqlQuery query(Dm().adoConn());
    QVERIFY(query.exec(QStringLiteral("select ID, CORP_NAME, LICENSE_NUM, MONITOR_ORG_NAME, LAST_UPDATE_TIME, "
                                      "DELETED_TIME from S_recycle")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), id);
    QCOMPARE(query.value(1).toString(), QStringLiteral("O'Neil*医疗"));
    QCOMPARE(query.value(2).toString(), QStringLiteral("沪002"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("上海市药品监督管理局"));
    // The update time goes along unchanged; the moment of deletion has its own column.
    QCOMPARE(query.value(4).toString(), QStringLiteral("2024-03-02 10:00:00"));
    // The value depends on when the test runs, so only its form is checked, which also rules out
    // an empty time.
    QVERIFY(QDateTime::fromString(query.value(5).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    // Exactly one row was moved.
    QVERIFY(!query.next());
}

void TestMain::expiryFilter_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("name"); // typed into the enterprise name field
    QTest::addColumn<QStringList>("shown");
    // The expected list is left empty because this row is not compared by name; the test checks
    // the count of nine instead.
    QTest::newRow("全部") << 0 << QString() << QStringList{};
    // The range runs from today to day 30, both included. The row at 31 days is out, as is the
    // cancelled one that ends in 10 days.
    QTest::newRow("30 天内到期") << 1 << QString() << Words("今天到期 30天后");
    QTest::newRow("90 天内到期") << 2 << QString() << Words("今天到期 30天后 31天后 90天后");
    // Expired means before today: yesterday counts, the day of expiry itself does not. The
    // cancelled licence that ended 10 days ago is left out too.
    QTest::newRow("已过期") << 3 << QString() << Words("昨天到期");
    // 天后 also fits 91天后, which the date limit removes, while the limit alone would admit 今天到期.
    // Three rows are left only if both conditions apply.
    QTest::newRow("90 天内到期 and a name") << 2 << QStringLiteral("天后") << Words("30天后 31天后 90天后");
    QTest::newRow("已过期 and a name not among them") << 3 << QStringLiteral("今天") << QStringList{};
}

void TestMain::expiryFilter()
{
    QFETCH(int, item);
    QFETCH(QString, name);
    QFETCH(QStringList, shown);
    insertExpiring();
    auto frm = openWindow();
    auto *expiry = frm->findChild<QComboBox *>(QStringLiteral("cbxExpiry"));
    QVERIFY(expiry);
    frm->findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME"))->setText(name);
    // Choosing an item searches at once, together with the search fields.
    expiry->setCurrentIndex(item);
    emit expiry->activated(item);
    QStringList names = shownNames();
    // Both lists are sorted, since this test is about which rows are found and not about their
    // order.
    names.sort();
    shown.sort();
    if (item == 0 && name.isEmpty()) {
        QCOMPARE(names.size(), 9);
        QCOMPARE(frm->statusPanelText(1), QStringLiteral("全部数据"));
    } else {
        QCOMPARE(names, shown);
        QCOMPARE(frm->statusPanelText(1), QStringLiteral("查询结果"));
    }
    QCOMPARE(frm->statusPanelText(3), QString::number(frm->listRowCount()) + QStringLiteral(" 条"));
    // The filter stays in force over a refresh; "显示全部" drops it.
    frm->action(QStringLiteral("actRefresh"))->trigger();
    // The same number of rows as before the refresh, including zero for the last data row.
    QCOMPARE(frm->listRowCount(), item == 0 && name.isEmpty() ? 9 : int(shown.size()));
    frm->action(QStringLiteral("actViewAll"))->trigger();
    // Showing all has to put the box back to its first item; a stale choice there would claim a
    // filter that no longer applies.
    QCOMPARE(expiry->currentIndex(), 0);
    QCOMPARE(frm->listRowCount(), 9);
}

void TestMain::expiryColoursTipAndPanel()
{
    insertExpiring();
    auto frm = openWindow();
    const auto *expiry = frm->findChild<QComboBox *>(QStringLiteral("cbxExpiry"));
    // The tests and the filter choose by position, so the order of the texts matters as much as
    // their wording.
    QCOMPARE(QStringList({expiry->itemText(0), expiry->itemText(1), expiry->itemText(2), expiry->itemText(3)}),
             (QStringList{QStringLiteral("全部"), QStringLiteral("30 天内到期"), QStringLiteral("90 天内到期"),
                          QStringLiteral("已过期")}));
    // Cancelled licences and unreadable dates are not counted.
    QCOMPARE(frm->statusPanelText(5), QStringLiteral("90 天内到期 4 条"));
    // The four counted are the rows at 0, 30, 31 and 90 days. The cancelled one at 10 days would
    // make it five.
    const QAbstractItemModel *model = frm->grid()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString name = model->index(row, int(ListColumn::CORP_NAME)).data().toString();
        const QModelIndex end = model->index(row, int(ListColumn::LICENSE_END_DATE));
        const QVariant text = model->index(row, int(ListColumn::CORP_NAME)).data(Qt::ForegroundRole);
        const QVariant back = end.data(Qt::BackgroundRole);
        const bool expired = name == QStringLiteral("昨天到期");
        const bool expiring = Words("今天到期 30天后 31天后 90天后").contains(name);
        // Red text and background exclude each other: the row that ended yesterday has only the
        // text colour, the four counted rows only the background. Rows such as 91天后 must return no
        // colour at all, so validity is checked on every row.
        QCOMPARE(text.isValid(), expired);
        if (expired)
            QCOMPARE(text.value<QColor>(), QColor(0xc0, 0x00, 0x00));
        QCOMPARE(back.isValid(), expiring);
        if (name == QStringLiteral("无法识别"))
            QCOMPARE(end.data(Qt::ToolTipRole).toString(),
                     QStringLiteral("许可期限至“长期有效”不是可识别的日期，既不算已过期，也不算即将到期"));
        else
            QCOMPARE(end.data(Qt::ToolTipRole).toString(), end.data().toString());
    }
    // The panel counts the whole register, whatever the search shows.
    frm->findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME"))->setText(QStringLiteral("昨天"));
    frm->action(QStringLiteral("actFind"))->trigger();
    // The search leaves only the expired row, which is not one of the four, yet the panel below
    // must not change.
    QCOMPARE(frm->listRowCount(), 1);
    QCOMPARE(frm->statusPanelText(5), QStringLiteral("90 天内到期 4 条"));
}

// The widths of the visible columns, by column.
static QMap<int, int> visibleWidths(const TfrmMain &window)
{
    // Keyed by the column's number in the model and not by its place on screen, so two results
    // stay comparable after a column was dragged elsewhere.
    QMap<int, int> widths;
    for (int c = 0; c < int(ListColumn::Count); ++c)
        if (!window.grid()->isColumnHidden(c))
            widths[c] = window.grid()->columnWidth(c);
    return widths;
}

static int sumOf(const QMap<int, int> &widths)
{
    // Compared with the width of the grid's viewport: equality means that the columns fill it with
    // neither a gap nor anything to scroll.
    int sum = 0;
    for (int width : widths)
        sum += width;
    return sum;
}

void TestMain::firstStartFitsEveryColumn_data()
{
    // The window's width at a first start: 80 % of the screen.
    QTest::addColumn<int>("windowWidth");
    // 1366 × 0.8 is 1092.8, taken as 1093; the other two come out even at 1536 and 2048.
    QTest::newRow("1366 screen") << 1093;
    QTest::newRow("1920 screen") << 1536;
    QTest::newRow("2560 screen") << 2048;
}

void TestMain::firstStartFitsEveryColumn()
{
    QFETCH(int, windowWidth);
    insertThree();
    // A long number, name and address, so that the columns have to compete for the width.
    InsertLicense({{Name, QStringLiteral("海南省某某医疗器械贸易有限公司")},
                   {Number, QStringLiteral("琼食药监械经营许20160001号")},
                   {LicenseColumn::REG_ADDRESS, QStringLiteral("海南省海口市龙华区滨海大道某某大厦1201室")}});
    // Built by hand instead of through openWindow, because the size has to be checked and then
    // changed before the window is first shown.
    auto frm = std::make_unique<TfrmMain>();
    window = frm.get();
    // The window takes most of the screen, centred on it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The fractions are cut off, not rounded, on both sides of the comparison.
    QCOMPARE(frm->size(), QSize(int(area.width() * 0.8), int(area.height() * 0.8)));
    QCOMPARE(frm->geometry().center(), area.center());
    // The screen of the test run is arbitrary, so the width under test replaces the one just
    // checked before the columns are laid out.
    frm->resize(windowWidth, 600);
    frm->show();
    QCoreApplication::processEvents();

    QTableView *grid = frm->grid();
    const QMap<int, int> widths = visibleWidths(*frm);
    // No title is cut, and the licence number shows whole.
    const QFontMetrics titles = grid->horizontalHeader()->fontMetrics();
    for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
        const QString title = grid->model()->headerData(it.key(), Qt::Horizontal).toString();
        // Eight pixels beyond the text leave room for the title's margins. The title itself is the
        // failure message, so the narrow column is named.
        QVERIFY2(it.value() >= titles.horizontalAdvance(title) + 8, qPrintable(title));
    }
    QVERIFY(widths[int(ListColumn::LICENSE_NUM)] >
            grid->fontMetrics().horizontalAdvance(QStringLiteral("琼食药监械经营许20160001号")));
    // Every column in view, the spare width with the two long text columns.
    QCOMPARE(sumOf(widths), grid->viewport()->width());
    QVERIFY(grid->horizontalScrollBar()->maximum() == 0);
    // No other column may reach the width of the address; a column that does would have taken part
    // of the spare width.
    for (int c : widths.keys())
        if (c != int(ListColumn::CORP_NAME) && c != int(ListColumn::REG_ADDRESS))
            QVERIFY(widths[c] < widths[int(ListColumn::REG_ADDRESS)]);
}

void TestMain::resizeSharesWidthAmongLongColumns()
{
    insertThree();
    auto frm = std::make_unique<TfrmMain>();
    window = frm.get();
    // A fixed starting width, so that the next resize adds exactly 300 pixels.
    frm->resize(1100, 600);
    frm->show();
    QCoreApplication::processEvents();
    const QMap<int, int> before = visibleWidths(*frm);
    const int name = int(ListColumn::CORP_NAME), address = int(ListColumn::REG_ADDRESS);

    frm->resize(1400, 600);
    QCoreApplication::processEvents();
    QMap<int, int> after = visibleWidths(*frm);
    QCOMPARE(sumOf(after), frm->grid()->viewport()->width());
    // Both long columns grow, each in proportion to its width; the others keep theirs.
    const int grown = (after[name] - before[name]) + (after[address] - before[address]);
    // The two long columns together take up the whole difference of 1400 - 1100 pixels.
    QCOMPARE(grown, 300);
    // With a name of 200 and an address of 300 pixels, the name's share would be 300 × 200 / 500 =
    // 120 and the address would get 180. One pixel is allowed for rounding.
    QVERIFY(qAbs((after[name] - before[name]) - 300.0 * before[name] / (before[name] + before[address])) <= 1.0);
    for (int c : before.keys())
        if (c != name && c != address)
            QCOMPARE(after[c], before[c]);

    // A column the operator widened keeps its width; the long columns give up what the
    // grid lacks, but never below their titles.
    frm->grid()->setColumnWidth(int(ListColumn::LICENSE_NUM), before[int(ListColumn::LICENSE_NUM)] + 60);
    frm->resize(900, 600);
    QCoreApplication::processEvents();
    after = visibleWidths(*frm);
    QCOMPARE(after[int(ListColumn::LICENSE_NUM)], before[int(ListColumn::LICENSE_NUM)] + 60);
    QCOMPARE(sumOf(after), frm->grid()->viewport()->width());
    // Far too narrow for all columns. The sum is not compared with the viewport here, because once
    // the long columns stop shrinking the grid may have to scroll.
    frm->resize(300, 600);
    QCoreApplication::processEvents();
    after = visibleWidths(*frm);
    QVERIFY(after[name] >= 100 && after[address] >= 100);
}

void TestMain::layoutIsKeptForTheNextStart()
{
    insertThree();
    QRect geometry;
    QMap<int, int> widths;
    {
        // The inner block closes and destroys the first window before the second is created in the
        // same environment, as two successive starts would.
        auto frm = openWindow();
        frm->setGeometry(40, 50, 1000, 560);
        QCoreApplication::processEvents();
        frm->grid()->setColumnWidth(int(ListColumn::CORPORATION), 150);
        // The status column dragged to the front.
        QHeaderView *titles = frm->grid()->horizontalHeader();
        // moveSection takes positions on screen, so the column's number is first turned into its
        // present position.
        titles->moveSection(titles->visualIndex(int(ListColumn::StatusName)), 0);
        // Recorded just before closing, after every change, as this is the state the next window
        // has to show.
        geometry = frm->geometry();
        widths = visibleWidths(*frm);
        frm->close();
    }
    auto frm = openWindow();
    QCOMPARE(frm->geometry(), geometry);
    QCOMPARE(visibleWidths(*frm), widths);
    QCOMPARE(frm->grid()->horizontalHeader()->logicalIndex(0), int(ListColumn::StatusName));
    // Restoring the header must not bring the hidden column back.
    QVERIFY(frm->grid()->isColumnHidden(int(ListColumn::GSP_NUM)));
    // Kept per user, in the settings store.
    QFile store(env->path(QStringLiteral("settings/Mervanta/Mervanta.conf")));
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(store.readAll().contains("[MainWindow]"));
}

void TestMain::expiryFilterHasLabelAndLegend()
{
    auto frm = openWindow();
    auto *label = frm->findChild<QLabel *>(QStringLiteral("Label4"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("到期："));
    QCOMPARE(label->buddy(), frm->findChild<QComboBox *>(QStringLiteral("cbxExpiry")));
    // The legend shows the list's own colours, and says what they mean.
    auto *legend = frm->findChild<QLabel *>(QStringLiteral("StatusBar1Legend"));
    // The pointer is tested first, so a missing legend fails the check instead of crashing in the
    // lines that follow.
    QVERIFY(legend && legend->isVisible());
    // The colours come from the functions and not from literals, so a changed list colour without
    // a matching legend fails.
    QVERIFY(legend->text().contains(ExpiredRowText().name()));
    QVERIFY(legend->text().contains(ExpiringRowBackground().name()));
    QVERIFY(legend->text().contains(QStringLiteral("已过期")));
    QVERIFY(legend->text().contains(QStringLiteral("90 天内到期")));
    QVERIFY(frm->findChild<QComboBox *>(QStringLiteral("cbxExpiry"))->toolTip().contains(QStringLiteral("红字")));
}

void TestMain::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << QStringLiteral("editor");
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QStringLiteral("editor");
    // Key 0 is no key: it tells the test to use the mouse instead.
    QTest::newRow("double click") << 0 << 0 << QStringLiteral("editor");
    QTest::newRow("Del") << int(Qt::Key_Delete) << 0 << QStringLiteral("delete question");
    QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier) << QStringLiteral("search");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << QStringLiteral("grid left");
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << QStringLiteral("next row");
}

void TestMain::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    insertThree();
    auto frm = openWindow();
    QTableView *grid = frm->grid();
    // Row 0 becomes the current and selected row, from which Down can be told apart and which Del
    // asks about.
    frm->setCurrentListRow(0);
    grid->setFocus();
    // QApplication::focusWidget returns null while the window is inactive, so the focus checks
    // below need an active window first.
    QVERIFY(QTest::qWaitForWindowActive(frm.get()));
    QString editorId;
    // Takes the place of running the dialog: it notes which one was opened and returns at once, so
    // the test does not wait for an operator.
    env->ui.onDialog([&](QObject *dialog) {
        editorId = dialog->objectName();
        return 0;
    });
    env->ui.answer(mb::IdNo);
    if (key == 0) {
        const QRect cell = grid->visualRect(grid->model()->index(0, int(ListColumn::CORP_NAME)));
        // The single click puts the cell under the pointer before the double-click follows, as a
        // hand on the mouse would.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    } else {
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCoreApplication::processEvents();

    // Only the editor outcomes open a dialog. The checks below hold for every data row, so a key
    // that does more than it should also fails.
    QCOMPARE(env->ui.dialogsShown(), outcome == QStringLiteral("editor") ? 1 : 0);
    if (outcome == QStringLiteral("editor"))
        QCOMPARE(editorId, QStringLiteral("frmHickeyInfo"));
    QCOMPARE(env->ui.texts(), outcome == QStringLiteral("delete question")
                                  ? QStringList{QStringLiteral("删除选定的 1 条记录吗？")}
                                  : QStringList());
    QCOMPARE(frm->listRowCount(), 3); // the question was answered No
    if (outcome == QStringLiteral("search"))
        QCOMPARE(QApplication::focusWidget(), frm->findChild<QLineEdit *>(QStringLiteral("edtCORP_NAME")));
    else if (outcome == QStringLiteral("grid left"))
        QVERIFY(QApplication::focusWidget() != grid);
    else if (outcome != QStringLiteral("editor"))
        QCOMPARE(QApplication::focusWidget(), grid);
    // Apart from Down, no key or double-click may move the current row.
    QCOMPARE(frm->currentListRow(), outcome == QStringLiteral("next row") ? 1 : 0);
}

// The Alt letters of the buttons (or menu items) of a window, one per control.
static QStringList mnemonics(const QList<QString> &texts)
{
    QStringList letters;
    for (const QString &text : texts) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        // 新增(&A) gives A. A text without the sign, or with the sign at its very end, gives an
        // empty string, which the test reports. Upper case makes &a and &A collide, as they do on
        // the keyboard.
        letters << (at < 0 || at + 1 >= text.size() ? QString() : text.mid(at + 1, 1).toUpper());
    }
    return letters;
}

static QList<QString> buttonTexts(const QWidget &window)
{
    QList<QString> texts;
    // The search goes through all levels of child widgets. Only push buttons are kept, so check
    // boxes and tool buttons do not take part.
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        if (qobject_cast<const QPushButton *>(button))
            texts << button->text();
    return texts;
}

void TestMain::mnemonicsAreUniquePerWindow_data()
{
    QTest::addColumn<QString>("window");
    for (const char *name : {"main window", "context menu", "licence editor", "recycle bin", "upload history"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMain::mnemonicsAreUniquePerWindow()
{
    QFETCH(QString, window);
    QList<QString> texts;
    // Keeps the window alive to the end of the test, whichever type it has.
    std::unique_ptr<QWidget> shown;
    if (window == QStringLiteral("main window") || window == QStringLiteral("context menu")) {
        auto frm = std::make_unique<TfrmMain>();
        if (window == QStringLiteral("main window")) {
            texts = buttonTexts(*frm);
        } else {
            // The refresh entry is left out because its text, 刷新 F5, carries the key instead of a
            // letter.
            for (const QAction *item : frm->findChild<QMenu *>(QStringLiteral("PopupMenu1"))->actions())
                if (!item->isSeparator() && item->objectName() != QStringLiteral("actRefresh"))
                    texts << item->text();
        }
        shown = std::move(frm);
    } else if (window == QStringLiteral("licence editor")) {
        shown = std::make_unique<TfrmHickeyInfo>();
    } else if (window == QStringLiteral("recycle bin")) {
        shown = std::make_unique<TfrmRecycleBin>();
    } else {
        shown = std::make_unique<TfrmUploadHistory>();
    }
    // The main window and its menu have filled the list already; the other three windows are read
    // here.
    if (texts.isEmpty())
        texts = buttonTexts(*shown);
    // Guards against an empty pass: without texts, the loop and the comparison below would both
    // succeed.
    QVERIFY(!texts.isEmpty());
    const QStringList letters = mnemonics(texts);
    // Every button has its letter, and no two share one.
    for (qsizetype i = 0; i < letters.size(); ++i)
        QVERIFY2(!letters[i].isEmpty(), qPrintable(texts[i]));
    // A set drops duplicates, so the letters A, B, A would give 2 against 3.
    QCOMPARE(QSet<QString>(letters.cbegin(), letters.cend()).size(), letters.size());
}

void TestMain::confirmationsShowInTheStatusBar()
{
    insertThree();
    auto frm = openWindow();
    QVERIFY(frm->statusMessage().isEmpty());
    // The message is sent through the shared object and not to the form, as any other part of the
    // program would do it.
    Share().ShowStatus(QStringLiteral("已保存 京001"));
    QCOMPARE(frm->statusMessage(), QStringLiteral("已保存 京001"));
    QVERIFY(frm->findChild<QLabel *>(QStringLiteral("StatusBar1Message"))->isVisible());
    // The list's panels stay where they are.
    QCOMPARE(frm->statusPanelText(3), QStringLiteral("3 条"));
    QVERIFY(frm->findChild<QLabel *>(QStringLiteral("StatusBar1Panel3"))->isVisible());
    // Destroys the form early, so that the next call finds no receiver. The member window dangles
    // from here on and must not be used.
    frm.reset();
    // Without a main window nobody is told, and nothing fails.
    Share().ShowStatus(QStringLiteral("已保存 京002"));
}

void TestMain::listThatCannotOpenSaysWhy()
{
    insertThree();
    // Done before the window is created, so that its very first query fails for want of the table.
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("alter table S_license rename to S_moved"));
    auto frm = openWindow();
    // The database's own text in an error box; the window stays usable.
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes()[0].caption, QStringLiteral("错误"));
    QVERIFY(env->ui.boxes()[0].text.contains(QLatin1String("S_license")));
    QCOMPARE(frm->listRowCount(), 0);
    QCOMPARE(rowCommandStates(*frm), AllOff);
    // With the table back, F5 alone has to load the list: the earlier failure must not leave the
    // window stuck.
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("alter table S_moved rename to S_license"));
    QTest::keyClick(frm->grid(), Qt::Key_F5);
    QCOMPARE(frm->listRowCount(), 3);
    QCOMPARE(frm->statusPanelText(3), QStringLiteral("3 条"));
}

void TestMain::firstStartOpensOptions_data()
{
    QTest::addColumn<QString>("emptySetting");
    QTest::addColumn<bool>("optionsShown");
    QTest::newRow("region missing") << QStringLiteral("ZONE_CODE") << true;
    QTest::newRow("authority missing") << QStringLiteral("MONITOR_ORG_NAME") << true;
    // A missing server address is filled in with the default, so it is no reason to open the
    // options.
    QTest::newRow("only the server address missing") << QStringLiteral("Ip") << false;
}

void TestMain::firstStartOpensOptions()
{
    QFETCH(QString, emptySetting);
    QFETCH(bool, optionsShown);
    // The server address has no row at all; the region or the authority is emptied.
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("delete from S_config where CNAME = 'Ip'"));
    // In the Ip case the row is already deleted and nothing else is emptied, so region and
    // authority keep their values.
    if (emptySetting != QLatin1String("Ip"))
        SystemInfo().SetConfig(emptySetting, QString());
    QString ipWhenOptionsOpened;
    QString dialogName;
    env->ui.onDialog([&](QObject *dialog) {
        // The address is read while the dialog is opening. Comparing it later shows that the
        // default was stored before the options appeared, not by them.
        ipWhenOptionsOpened = SystemInfo().GetIp();
        dialogName = dialog->objectName();
        return 0;
    });
    TfrmMain frm;
    // Checked before show(): the options are opened by the form's constructor, so the dialog
    // handler has to be installed before the form is created.
    QCOMPARE(env->ui.dialogsShown(), optionsShown ? 1 : 0);
    // The default address is expected in all three cases, whether or not the options were shown.
    QCOMPARE(SystemInfo().GetIp(), TSystemInfo::DefaultUploadUrl());
    if (optionsShown) {
        QCOMPARE(dialogName, QStringLiteral("frmOption"));
        QCOMPARE(ipWhenOptionsOpened, TSystemInfo::DefaultUploadUrl());
    }
    // Start-up goes on: the window shows its list.
    window = &frm;
    frm.show();
    QCOMPARE(frm.statusPanelText(3), QStringLiteral("0 条"));
}

// QTEST_MAIN creates the application object and runs the slots. The moc output is included at the
// end because the class is declared in this source file and has to be known first.
QTEST_MAIN(TestMain)
#include "tst_main.moc"
