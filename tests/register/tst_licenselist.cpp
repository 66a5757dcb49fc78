/*
 * The tests write rows straight into a database made for each run, load them into a
 * LicenseListModel and compare what the model, or a LicenseListProxy on top of it, gives back. The
 * list starts newest first, so rows get falling LAST_UPDATE_TIME values where the loaded order
 * matters. Search and sort are set on the proxy and must hold over a reload, while the model keeps
 * the shown columns and fetches whole rows from the register on request. Two tests rename the
 * table to make a load fail. The form of typed text and the title markers are checked without any
 * rows.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Share.h"
#include "register/LicenseList.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The record list: loading, calculated fields, the search as typed (literal, half-width,
// pinyin initials) and the in-memory sort in Chinese order.
class TestLicenseList : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the private slots through the meta-object and knows init and cleanup by name:
    // they run around each test function, and again around each data row of one.
    void init();
    void cleanup();
    // A slot ending in _data fills the table for the slot of the same name without that ending.
    // The link is by name alone, so the two must be renamed together.
    void firstLoadIsTheRegisterAsWritten_data();
    void firstLoadIsTheRegisterAsWritten();

    void loadsEveryRowNewestFirst();
    void passesModelTester();
    void shownText_data();
    void shownText();
    void searchMatchesLiterally_data();
    void searchMatchesLiterally();
    void searchCombinesFieldsInProxy();
    void searchOfManyRowsAsEachRow_data();
    void searchOfManyRowsAsEachRow();
    void trimsSearchText_data();
    void trimsSearchText();
    void searchFormOfTypedText_data();
    void searchFormOfTypedText();
    void markersFollowClicks_data();
    void markersFollowClicks();
    void sortsByTextAndByStatusNumber();
    void sortsInChineseOrder_data();
    void sortsInChineseOrder();
    void equalTimesByNameInChineseOrder();
    void sortsByEndDate();
    void failedReloadKeepsRows();
    void sortsAfterReloads();
    void readsEveryStorageClassAsTheDriverPrintsIt();
    void wholeRowsReadFromTheRegister();

private:
    QStringList names(const LicenseListProxy &proxy) const;
    // Holds the database that InsertLicense and Dm() work on. It lives from init to cleanup, so
    // nothing a test writes reaches the next one.
    std::unique_ptr<TestEnv> env;
};

// Builds the environment anew for each run. Tests rely on starting with no rows: they compare
// exact row counts, and two of them leave the table renamed.
void TestLicenseList::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
}

// Destroys the environment here and not by the next assignment in init, where make_unique would
// build the new one before the old one went. The models are locals of the test functions, so they
// are gone by the time this runs.
void TestLicenseList::cleanup()
{
    env.reset();
}

// Reads the enterprise names in the order the proxy shows them, after search and sort. A null name
// stays a null QString in the list; it compares equal to an empty one, so tests that care about
// the difference ask isNull.
QStringList TestLicenseList::names(const LicenseListProxy &proxy) const
{
    QStringList result;
    for (int row = 0; row < proxy.rowCount(); ++row)
        result.append(proxy.record(row).value(LicenseColumn::CORP_NAME));
    return result;
}

// Inserts the rows in an order unlike the expected one, so insertion order cannot pass for the
// sort. The whole order is checked against the database's own, then by name, so that a change in
// both at once is seen too.
void TestLicenseList::loadsEveryRowNewestFirst()
{
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("B公司")},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 08:00:00")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("A公司")},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 08:00:00")},
                   {LicenseColumn::REG_ADDRESS, QString(QLatin1String(""))},
                   {LicenseColumn::GSP_NUM, QVariant()}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("丙公司")},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-03 07:00:00")}});
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("没有时间的公司")}, {LicenseColumn::LAST_UPDATE_TIME, QVariant()}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("a公司")},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 08:00:00")}});

    LicenseListModel model;
    model.load(Dm().store());
    QVERIFY(model.isOpen());
    QCOMPARE(model.rowCount(), 5);
    // The same order as the database gives for the list's statement.
    QSqlQuery ordered(Dm().adoConn());
    QVERIFY(ordered.exec(QStringLiteral("select ID from S_license order by LAST_UPDATE_TIME desc,CORP_NAME asc")));
    // Walks the query and the model side by side. The row count checked above keeps the index in
    // range, since the query gives one row for each stored record.
    for (int row = 0; ordered.next(); ++row)
        QCOMPARE(model.record(row).value(LicenseColumn::ID), ordered.value(0).toString());
    // SQLite takes NULL as smaller than any value, so a descending time puts the row without a
    // time last.
    QCOMPARE(model.record(4).value(LicenseColumn::CORP_NAME), QStringLiteral("没有时间的公司"));
    // Newest first; equal times by name.
    QCOMPARE(model.record(0).value(LicenseColumn::CORP_NAME), QStringLiteral("丙公司"));
    QCOMPARE(model.record(1).value(LicenseColumn::CORP_NAME), QStringLiteral("A公司"));
    // By code value B (0x42) would come before a (0x61). The expected order A, a, B shows that
    // letter case is ignored when the names are compared.
    QCOMPARE(model.record(2).value(LicenseColumn::CORP_NAME), QStringLiteral("a公司"));
    QCOMPARE(model.record(3).value(LicenseColumn::CORP_NAME), QStringLiteral("B公司"));
    // NULL stays null, empty text stays empty; the integer columns as decimal text.
    const LicenseRow &row = model.record(1);
    QCOMPARE(row.value(LicenseColumn::CORP_NAME), QStringLiteral("A公司"));
    QVERIFY(row.value(LicenseColumn::GSP_NUM).isNull());
    QVERIFY(!row.value(LicenseColumn::REG_ADDRESS).isNull());
    QVERIFY(row.value(LicenseColumn::REG_ADDRESS).isEmpty());
    // This test sets neither STATUS nor IS_LOGOUT, so the zeros are the values a row gets when
    // they are left out.
    QCOMPARE(row.value(LicenseColumn::STATUS), QStringLiteral("0"));
    QCOMPARE(row.value(LicenseColumn::IS_LOGOUT), QStringLiteral("0"));
    QCOMPARE(row.value(LicenseColumn::ID).size(), 32);
    QCOMPARE(model.headerData(int(ListColumn::StatusName), Qt::Horizontal).toString(), QStringLiteral("是否上传"));
}

// The rows read while the start checks the data file serve the first load only while they
// are what the file holds: a write after the start, by this connection or another, is seen.
void TestLicenseList::firstLoadIsTheRegisterAsWritten_data()
{
    // The two writers are separate cases because SQLite reports them differently: a connection's
    // data_version moves when another connection commits, not when it writes itself. A check that
    // sees one kind of write can miss the other.
    QTest::addColumn<int>("writer"); // 0 none, 1 the data module's connection, 2 another one
    QTest::newRow("nothing written since") << 0;
    QTest::newRow("written through the program's connection") << 1;
    QTest::newRow("written by another connection") << 2;
}

// Seeds the file while the program has it closed, opens it, writes one more row or none, and then
// loads. The loaded IDs must equal those of a query run at that moment, so rows kept from the
// start would show up as a missing 8.
void TestLicenseList::firstLoadIsTheRegisterAsWritten()
{
    QFETCH(int, writer);
    const QString file = env->path(QStringLiteral("data.db"));
    // The seed rows have to be in the file before the program opens it, since the rows read during
    // the start are what this test is about.
    env->closeDatabase();
    const auto write = [&file](const QString &connection, const QString &sql) {
        {
            // The inner block ends the life of the QSqlDatabase copy before removeDatabase is
            // called. Qt warns that a connection is still in use, and its queries stop working,
            // when a copy outlives the removal.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(sql));
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    };
    // Times in the program's form, in other forms and none, as the list orders them.
    write(QStringLiteral("before"),
          QStringLiteral("insert into S_license (ID, CORP_NAME, LAST_UPDATE_TIME) values "
                         "('1', 'A', '2024-01-02 08:00:00'), ('2', 'B', '2023-12-31 23:59:59'), "
                         "('3', 'C', '2024-01-02 08:00:01'), ('4', 'D', NULL), ('5', 'E', '2024-1-3'), "
                         "('6', 'F', '2024-01-02T09:00:00'), ('7', 'G', '')"));
    QVERIFY(env->open());
    const QString insert = QStringLiteral("insert into S_license (ID, CORP_NAME, LAST_UPDATE_TIME) values "
                                          "('8', 'H', '2025-01-01 00:00:00')");
    if (writer == 1)
        QVERIFY(QSqlQuery(Dm().adoConn()).exec(insert));
    else if (writer == 2)
        write(QStringLiteral("after"), insert);

    LicenseListModel model;
    model.load(Dm().store());
    QSqlQuery ordered(Dm().adoConn());
    // The times are compared as text, not as dates. E comes before F because after "2024-" the
    // character 1 is above 0, and F before C because T is above a space. Row 8 with its 2025 time,
    // when written, leads them.
    QVERIFY(ordered.exec(QStringLiteral("select ID from S_license order by LAST_UPDATE_TIME desc,CORP_NAME asc")));
    QStringList expected;
    while (ordered.next())
        expected << ordered.value(0).toString();
    QStringList loaded;
    for (int row = 0; row < model.recordCount(); ++row)
        loaded << model.value(row, LicenseColumn::ID).toString();
    QCOMPARE(loaded, expected);
    // The fixed count proves that the later write reached the table: seven seeded rows, and eight
    // once a writer has added H. Without it, a write that never landed would leave the lists equal
    // and the test would pass.
    QCOMPARE(loaded.size(), writer == 0 ? 7 : 8);
}

// Runs the model and the proxy through loads, searches, sorts and a clear while Qt's model testers
// listen. The testers check the signals and indexes after each step, so they are attached before
// the first load.
void TestLicenseList::passesModelTester()
{
    for (int i = 0; i < 6; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)}, {LicenseColumn::STATUS, i % 3}});
    // Declared before the proxy and the testers because locals are destroyed in reverse order: the
    // model has to outlive the objects that point to it.
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.load(Dm().store());
    proxy.setSearch({QStringLiteral("企业"), {}, {}});
    proxy.sortByColumn(int(ListColumn::StatusName), Qt::DescendingOrder);
    // The names run from 企业0 to 企业5, so 3 leaves one row. The search changes while the sort by
    // status is in force, which makes the proxy rebuild its rows with both.
    proxy.setSearch({QStringLiteral("3"), {}, {}});
    QCOMPARE(proxy.rowCount(), 1);
    // Reloads with a search and a sort still set, then drops the sort and empties the model. These
    // are the steps where the proxy's row mapping could be left pointing at rows that are gone.
    model.load(Dm().store());
    proxy.sortByColumn(-1, Qt::AscendingOrder);
    model.clear();
    QCOMPARE(proxy.rowCount(), 0);
}

// Status 0 and 1 have a text of their own; any other number, such as 5, and NULL are shown blank.
// The time of the last update is cut to its date.
void TestLicenseList::shownText_data()
{
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QVariant>("lastUpdate");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("dateText");
    QTest::newRow("pending") << QVariant(0) << QVariant(QStringLiteral("2024-03-05 10:11:12"))
                             << QStringLiteral("待上传") << QStringLiteral("2024-03-05");
    QTest::newRow("uploaded") << QVariant(1) << QVariant(QStringLiteral("2023-12-31 23:59:59"))
                              << QStringLiteral("已上传") << QStringLiteral("2023-12-31");
    QTest::newRow("other status") << QVariant(5) << QVariant(QStringLiteral("2024-01-01 00:00:00")) << QString()
                                  << QStringLiteral("2024-01-01");
    QTest::newRow("null") << QVariant() << QVariant() << QString() << QString();
}

// Asks the model for its display text through data(), the way a view does, and not for the stored
// values that record() gives.
void TestLicenseList::shownText()
{
    QFETCH(QVariant, status);
    QFETCH(QVariant, lastUpdate);
    QFETCH(QString, statusText);
    QFETCH(QString, dateText);
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("某公司")},
                   {LicenseColumn::STATUS, status},
                   {LicenseColumn::LAST_UPDATE_TIME, lastUpdate},
                   {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2006.5.1")}});
    LicenseListModel model;
    model.load(Dm().store());
    const auto shown = [&](ListColumn column) { return model.index(0, int(column)).data().toString(); };
    QCOMPARE(shown(ListColumn::StatusName), statusText);
    QCOMPARE(shown(ListColumn::LAST_UPDATE_TIME), dateText);
    // The end date is shown as it was stored. It is not brought into the yyyy-MM-dd form that the
    // last update has, though sorting reads it as a date.
    QCOMPARE(shown(ListColumn::LICENSE_END_DATE), QStringLiteral("2006.5.1"));
    QCOMPARE(shown(ListColumn::CORP_NAME), QStringLiteral("某公司"));
}

void TestLicenseList::searchMatchesLiterally_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("searched");
    QTest::addColumn<bool>("matches");
    QTest::newRow("part of the name") << QStringLiteral("北京医疗器械有限公司") << QStringLiteral("公司") << true;
    QTest::newRow("not contained") << QStringLiteral("北京医疗器械有限公司") << QStringLiteral("上海") << false;
    QTest::newRow("apostrophe") << QStringLiteral("O'Neil器械") << QStringLiteral("O'N") << true;
    QTest::newRow("apostrophe not a quote") << QStringLiteral("ONeil器械") << QStringLiteral("O'N") << false;
    QTest::newRow("double quote") << QStringLiteral("\"康\"医疗") << QStringLiteral("\"康\"") << true;
    QTest::newRow("percent literal") << QStringLiteral("100%器械") << QStringLiteral("0%器") << true;
    // As an SQL pattern 1%械 would match 100器械. The percent sign is plain text here, so the search
    // finds nothing.
    QTest::newRow("percent no wildcard") << QStringLiteral("100器械") << QStringLiteral("1%械") << false;
    QTest::newRow("underscore literal") << QStringLiteral("A_B公司") << QStringLiteral("A_B") << true;
    QTest::newRow("underscore no wildcard") << QStringLiteral("AXB公司") << QStringLiteral("A_B") << false;
    QTest::newRow("asterisk literal") << QStringLiteral("星*号") << QStringLiteral("*") << true;
    QTest::newRow("asterisk no wildcard") << QStringLiteral("星号") << QStringLiteral("星*") << false;
    QTest::newRow("question mark no wildcard") << QStringLiteral("星号") << QStringLiteral("星?") << false;
    QTest::newRow("brackets literal") << QStringLiteral("[京]公司") << QStringLiteral("[京]") << true;
    QTest::newRow("brackets no class") << QStringLiteral("京公司") << QStringLiteral("[京]") << false;
    QTest::newRow("letter case ignored") << QStringLiteral("ABC Medical") << QStringLiteral("abc med") << true;
    QTest::newRow("null column") << QString() << QStringLiteral("x") << false;
    // Typed with the input method's full-width forms; stored values in either form.
    QTest::newRow("full-width parentheses") << QStringLiteral("京(药)经营") << QStringLiteral("京（药）") << true;
    QTest::newRow("trailing ideographic space") << QStringLiteral("京(药)经营") << QStringLiteral("京(药)　") << true;
    QTest::newRow("full-width digits typed") << QStringLiteral("许2003001号") << QStringLiteral("２００３") << true;
    QTest::newRow("full-width letters stored")
        << QStringLiteral("ＡＢＣ医疗２００３") << QStringLiteral("abc医疗2003") << true;
    QTest::newRow("ideographic space inside") << QStringLiteral("甲　乙") << QStringLiteral("甲 乙") << true;
    QTest::newRow("full-width still literal") << QStringLiteral("京(药)经营") << QStringLiteral("京（乙）") << false;
    // Pinyin initials of consecutive characters, for a text of ASCII letters alone.
    QTest::newRow("initials") << QStringLiteral("北京康泰医疗器械有限公司") << QStringLiteral("bjkt") << true;
    QTest::newRow("initials upper case") << QStringLiteral("北京康泰医疗器械有限公司") << QStringLiteral("BJKT")
                                         << true;
    QTest::newRow("initials full-width") << QStringLiteral("北京康泰医疗器械有限公司") << QStringLiteral("ｂｊ")
                                         << true;
    QTest::newRow("initials inside") << QStringLiteral("北京康泰医疗器械有限公司") << QStringLiteral("ylqx") << true;
    // The initials must belong to neighbouring characters. 北京 gives bj and 医疗 gives yl, but 康泰
    // stands between them, so bjyl does not match.
    QTest::newRow("initials not consecutive")
        << QStringLiteral("北京康泰医疗器械有限公司") << QStringLiteral("bjyl") << false;
    QTest::newRow("initials past the end") << QStringLiteral("北京") << QStringLiteral("bjk") << false;
    // The space means that the text is no longer letters alone. It is then looked for only as
    // written, and 北京 does not contain it.
    QTest::newRow("initials with a space") << QStringLiteral("北京") << QStringLiteral("b j") << false;
    // Letters in the stored name stand for themselves among the initials: TCL gives t, c, l and 医疗
    // adds y, l.
    QTest::newRow("letters in the value") << QStringLiteral("TCL医疗") << QStringLiteral("tclyl") << true;
    // 长 is read chang or zhang, so it answers to both c and z, and 沙 adds s. Either reading finds
    // the name, whichever one is right for the place.
    QTest::newRow("polyphonic chang") << QStringLiteral("长沙市") << QStringLiteral("cs") << true;
    QTest::newRow("polyphonic zhang") << QStringLiteral("长沙市") << QStringLiteral("zs") << true;
    QTest::newRow("polyphonic chong") << QStringLiteral("重庆药房") << QStringLiteral("cq") << true;
    QTest::newRow("polyphonic zhong") << QStringLiteral("重庆药房") << QStringLiteral("zq") << true;
    // Several readings do not make a character match anything: 长 offers c and z, and ss would need
    // an s from it.
    QTest::newRow("polyphonic no other") << QStringLiteral("长沙药房") << QStringLiteral("ss") << false;
    // The middle character takes two UTF-16 units but counts as one in the initials j, h, y. Going
    // through the name unit by unit would break the match.
    QTest::newRow("supplementary plane") << QStringLiteral("甲𠀀乙") << QStringLiteral("jhy") << true;
}

// Checks each case twice for each column: with matches() on a row built in memory, then through
// the proxy on a loaded list. Both ways must give the same answer.
void TestLicenseList::searchMatchesLiterally()
{
    QFETCH(QString, stored);
    QFETCH(QString, searched);
    QFETCH(bool, matches);
    // The same rule holds for each of the three searched columns, for one row and for
    // the loaded list, whose neighbouring values must not run into each other.
    const LicenseColumn columns[] = {LicenseColumn::CORP_NAME, LicenseColumn::LICENSE_NUM,
                                     LicenseColumn::MONITOR_ORG_NAME};
    for (int i = 0; i < 3; ++i) {
        LicenseRow row;
        row.value(columns[i]) = stored;
        ListSearch search;
        (i == 0 ? search.corpName : i == 1 ? search.licenseNum : search.monitorOrgName) = searched;
        QCOMPARE(search.matches(row), matches);

        // The database is renewed for each data row, not for each pass of this loop. Clearing the
        // table keeps the rows of the column tested before out of this list.
        QSqlQuery(Dm().adoConn()).exec(QStringLiteral("delete from S_license"));
        // Two neighbouring rows hold the two halves of the searched text.
        if (searched.size() >= 2) {
            // The falling times make the two halves neighbours in the right order. For bjkt the
            // rows are bj and kt: a search through joined values without a boundary would find
            // bjkt where they meet.
            InsertLicense({{columns[i], searched.left(searched.size() / 2)},
                           {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-03 00:00:00")}});
            InsertLicense({{columns[i], searched.mid(searched.size() / 2)},
                           {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 00:00:00")}});
        }
        // A null stored value is written as a database NULL, so the null case covers a missing
        // value in the loaded list as well.
        InsertLicense({{columns[i], stored.isNull() ? QVariant() : QVariant(stored)},
                       {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-01 00:00:00")}});
        LicenseListModel model;
        LicenseListProxy proxy;
        proxy.setListModel(&model);
        model.load(Dm().store());
        proxy.setSearch(search);
        int found = 0;
        for (int r = 0; r < proxy.rowCount(); ++r)
            found += proxy.record(r).value(columns[i]) == stored ? 1 : 0;
        // Counts the rows that hold the stored value, and then requires that no other row is
        // shown. The second check is the one that fails when one of the halves passes the search.
        QCOMPARE(found, matches ? 1 : 0);
        QCOMPARE(proxy.rowCount(), found);
    }
}

// The fields are joined by and: a row must pass each field that has text, and a field left empty
// asks nothing.
void TestLicenseList::searchCombinesFieldsInProxy()
{
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("甲医疗公司")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("京001")},
                   {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("北京市局")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("乙医疗公司")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("沪002")},
                   {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("上海市局")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("丙器械店")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("京003")}});
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    model.load(Dm().store());
    QCOMPARE(proxy.rowCount(), 3);
    proxy.setSearch({QStringLiteral("公司"), {}, {}});
    QCOMPARE(proxy.rowCount(), 2);
    // 公司 alone passes 甲 and 乙, and 京 alone passes 甲 and 丙. Only 甲 has both.
    proxy.setSearch({QStringLiteral("公司"), QStringLiteral("京"), {}});
    QCOMPARE(names(proxy), QStringList{QStringLiteral("甲医疗公司")});
    proxy.setSearch({{}, {}, QStringLiteral("市局")});
    QCOMPARE(proxy.rowCount(), 2); // the row without an authority does not pass
    // 京 is in the licence numbers of 甲 and 丙, 上海 in the authority of 乙. Each text is found
    // somewhere but in no single row, so nothing is shown.
    proxy.setSearch({{}, QStringLiteral("京"), QStringLiteral("上海")});
    QCOMPARE(proxy.rowCount(), 0);
    // A reload keeps the search in force.
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("丁公司")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("京上海")},
                   {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("上海市局")}});
    // No setSearch follows this load. 丁公司 appears because the proxy applies the search it already
    // has, 京 with 上海, to the new rows.
    model.load(Dm().store());
    QCOMPARE(names(proxy), QStringList{QStringLiteral("丁公司")});
    proxy.setSearch({});
    QCOMPARE(proxy.rowCount(), 4);
}

// Searches chosen to reach different ways of matching: initials of characters with one or several
// readings, plain text in both widths, the end date, and mixtures of these over several fields.
void TestLicenseList::searchOfManyRowsAsEachRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("licence");
    QTest::addColumn<QString>("authority");
    QTest::addColumn<int>("expiry");
    const int all = int(ExpiryFilter::All);
    QTest::newRow("initials, polyphonic chang") << QStringLiteral("cs") << QString() << QString() << all;
    QTest::newRow("initials, polyphonic zhang") << QStringLiteral("zs") << QString() << QString() << all;
    QTest::newRow("initials, polyphonic chong") << QStringLiteral("zq") << QString() << QString() << all;
    QTest::newRow("initials, several sets") << QStringLiteral("sxjq") << QString() << QString() << all;
    QTest::newRow("initials, frequent sets") << QStringLiteral("bp") << QString() << QString() << all;
    QTest::newRow("initials, one letter") << QStringLiteral("X") << QString() << QString() << all;
    QTest::newRow("initials, long") << QStringLiteral("bjktylqx") << QString() << QString() << all;
    QTest::newRow("initials, full-width typed") << QStringLiteral("ｃｚ") << QString() << QString() << all;
    QTest::newRow("letters in the value") << QStringLiteral("tcl") << QString() << QString() << all;
    QTest::newRow("literal name") << QStringLiteral("长沙") << QString() << QString() << all;
    QTest::newRow("literal, letter case") << QStringLiteral("b医") << QString() << QString() << all;
    // Each seventh generated name holds 甲, a NUL and 乙, unless it is replaced by a null name. The
    // NUL is an ordinary character here; taking it for the end of the text would lose these rows.
    QTest::newRow("literal with a NUL") << QStringLiteral("甲") + QChar(0) + QStringLiteral("乙") << QString()
                                        << QString() << all;
    QTest::newRow("supplementary plane") << QStringLiteral("𠀀") << QString() << QString() << all;
    QTest::newRow("licence prefix") << QString() << QStringLiteral("京食药监械") << QString() << all;
    QTest::newRow("licence year") << QString() << QStringLiteral("2003") << QString() << all;
    QTest::newRow("licence year full-width") << QString() << QStringLiteral("２００３") << QString() << all;
    QTest::newRow("licence letters") << QString() << QStringLiteral("abc") << QString() << all;
    QTest::newRow("licence letters and digits") << QString() << QStringLiteral("ａｂc2") << QString() << all;
    QTest::newRow("licence initials") << QString() << QStringLiteral("jsy") << QString() << all;
    QTest::newRow("authority initials") << QString() << QString() << QStringLiteral("hzs") << all;
    QTest::newRow("authority literal") << QString() << QString() << QStringLiteral("杭州") << all;
    QTest::newRow("three fields") << QStringLiteral("yl") << QStringLiteral("200") << QStringLiteral("sp") << all;
    QTest::newRow("literal then initials") << QStringLiteral("公司") << QStringLiteral("j") << QString() << all;
    QTest::newRow("expiry alone") << QString() << QString() << QString() << int(ExpiryFilter::Within90Days);
    QTest::newRow("expiry and initials") << QStringLiteral("cs") << QString() << QString()
                                         << int(ExpiryFilter::Expired);
    QTest::newRow("nothing found") << QStringLiteral("qqqqqq") << QString() << QString() << all;
}

// Compares two ways of searching the same loaded rows: matches() asked row by row gives the
// expected rows, and the proxy's search over the whole list must give the same ones in the same
// order.
void TestLicenseList::searchOfManyRowsAsEachRow()
{
    QFETCH(QString, name);
    QFETCH(QString, licence);
    QFETCH(QString, authority);
    QFETCH(int, expiry);
    // Enough rows that the search runs in several parts, the last one short; names of many
    // characters of several readings (one of each set of initials the table knows, more than
    // the list names apart), licence numbers in both widths.
    QStringList several;
    {
        QFile table(QStringLiteral(":/pinyin/pinyin_initials.txt"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QSet<QByteArray> sets;
        // Takes lines of a hexadecimal code point and its initials. Comments, lines of another
        // shape and characters with one initial are passed over, and the first character of each
        // set of initials stands for that set.
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (line.startsWith('#') || fields.size() != 2 || fields[1].size() < 2 || sets.contains(fields[1]))
                continue;
            sets.insert(fields[1]);
            const char32_t code = fields[0].toUInt(nullptr, 16);
            several.append(QString::fromUcs4(&code, 1));
        }
        // Guards the test data. If the table were cut down or its format changed, the names would
        // have few sets of initials and the comparison would prove much less.
        QVERIFY(several.size() > 300);
    }
    const QString plain =
        QStringLiteral("北京上海长沙重庆医疗器械有限公司行乐朝阳银甲乙𠀀") + QChar(0) + QStringLiteral("TCLbＡｂ１　 ");
    // A fixed seed makes the draws repeat from run to run, so a failing case can be looked at
    // again. The end dates still move, because they are counted from today.
    QRandomGenerator random(2027);
    // Picks one UTF-16 unit, not one character, so 𠀀 in the text can give one half of its
    // surrogate pair.
    const auto pick = [&random](const QString &from) { return from.at(int(random.bounded(quint32(from.size())))); };
    const QDate today = QDate::currentDate();
    QSqlDatabase db = Dm().adoConn();
    // One transaction around the inserts. Otherwise SQLite would commit each of the 12411 rows on
    // its own, which is far slower.
    QVERIFY(db.transaction());
    QSqlQuery insert(db);
    QVERIFY(insert.prepare(QStringLiteral("insert into S_license (ID, CORP_NAME, LICENSE_NUM, MONITOR_ORG_NAME, "
                                          "LICENSE_END_DATE, IS_LOGOUT, STATUS, LAST_UPDATE_TIME) "
                                          "values (?, ?, ?, ?, ?, ?, 0, ?)")));
    // 3 * 4096 + 123 is 12411 rows, so a division into parts of 4096 leaves a short last one.
    const int rows = 3 * 4096 + 123;
    for (int i = 0; i < rows; ++i) {
        QString corpName =
            i % 7 ? QString() : QStringLiteral("北京康泰医疗器械有限公司甲") + QChar(0) + QStringLiteral("乙");
        // Adds up to 11 picks, about one in three of them a character with several initials. Zero
        // is possible, so empty names occur as well.
        for (int n = int(random.bounded(12u)); n > 0; --n)
            corpName +=
                random.bounded(3u) ? QString(pick(plain)) : several[int(random.bounded(quint32(several.size())))];
        const bool fullWidth = random.bounded(2u);
        QString number = QString::number(2000 + random.bounded(8u)) + QString::number(random.bounded(1000u));
        // Adding 0xFEE0 turns an ASCII digit into its full-width form: 0 (0x30) becomes ０
        // (0xFF10). The number holds digits alone, so each result is a full-width digit.
        if (fullWidth)
            for (QChar &c : number)
                c = QChar(c.unicode() + 0xFEE0);
        // About one licence in three gets three letters before its number, cut from ABCａｂｃ at 0 to
        // 3: ABC from 0, BCａ from 1, ａｂｃ from 3. This gives values that mix both widths.
        const QString licence =
            QString(pick(QStringLiteral("京沪粤"))) + QStringLiteral("食药监械经营许") +
            (random.bounded(3u) ? QString() : QStringLiteral("ABCａｂｃ").mid(int(random.bounded(4u)), 3)) + number;
        insert.addBindValue(Share().NewId());
        insert.addBindValue(i % 97 == 0 ? QVariant() : QVariant(corpName));
        insert.addBindValue(licence);
        insert.addBindValue(i % 13 == 0
                                ? QVariant()
                                : QVariant((random.bounded(2u) ? QStringLiteral("杭州") : QStringLiteral("长沙")) +
                                           QStringLiteral("市食品药品监督管理局")));
        // The end dates run from 100 days ago to 299 days ahead, so the expiry filters have rows
        // to keep and rows to drop. The cast comes before the subtraction because an unsigned draw
        // below 100 would wrap round.
        insert.addBindValue(today.addDays(qint64(random.bounded(400u)) - 100).toString(QStringLiteral("yyyy-MM-dd")));
        insert.addBindValue(int(random.bounded(2u)));
        // There are 28 possible times for 12411 rows, so many rows share a time and are ordered by
        // name.
        insert.addBindValue(
            QStringLiteral("2024-01-%1 10:00:00").arg(1 + random.bounded(28u), 2, 10, QLatin1Char('0')));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    QVERIFY(db.commit());

    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    model.load(Dm().store());
    // The day is part of the search, so both ways of searching count the expiry from the same date
    // even when midnight passes during the test.
    const ListSearch search{name, licence, authority, ExpiryFilter(expiry), today};
    std::vector<int> expected;
    for (int row = 0; row < model.recordCount(); ++row)
        if (search.matches(model.listed(row)))
            expected.push_back(row);
    proxy.setSearch(search);
    // The proxy's rows are turned back into model rows to be compared. No sort is set, so they
    // must come in rising order, as the expected ones do.
    std::vector<int> found;
    for (int row = 0; row < proxy.rowCount(); ++row)
        found.push_back(proxy.sourceRowOf(row));
    QCOMPARE(found, expected);
    // Two empty results would also be equal. Each data row but the last must therefore find
    // something, or its search has stopped testing anything.
    QVERIFY(!found.empty() || QTest::currentDataTag() == QByteArray("nothing found"));
}

void TestLicenseList::trimsSearchText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used");
    QTest::newRow("spaces") << QStringLiteral("  公司 ") << QStringLiteral("公司");
    QTest::newRow("tabs and breaks") << QStringLiteral("\t公司\r\n") << QStringLiteral("公司");
    QTest::newRow("inner space kept") << QStringLiteral(" 甲 乙 ") << QStringLiteral("甲 乙");
    // This trimming leaves the ideographic space alone. ListSearchText, tested below, removes it
    // at the ends too, so the two functions cannot stand in for each other.
    QTest::newRow("ideographic space kept") << QStringLiteral("　公司") << QStringLiteral("　公司");
    QTest::newRow("only spaces") << QStringLiteral("   ") << QString();
}

void TestLicenseList::trimsSearchText()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    QCOMPARE(TShare::TrimControls(typed), used);
}

void TestLicenseList::searchFormOfTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used");
    QTest::newRow("ideographic spaces") << QStringLiteral("　公司　") << QStringLiteral("公司");
    QTest::newRow("mixed spaces") << QStringLiteral(" \t　甲 乙　\r\n") << QStringLiteral("甲 乙");
    QTest::newRow("only ideographic spaces") << QStringLiteral("　　") << QString();
    // The full-width forms of ASCII run from U+FF01 to U+FF5E and lie 0xFEE0 above the plain ones:
    // ～ (0xFF5E) becomes ~ (0x7E).
    QTest::newRow("full-width ASCII") << QStringLiteral("京（药）ＡＢｃ１２３！～") << QStringLiteral("京(药)ABc123!~");
    // These signs lie outside that range, ￥ at U+FFE5 and the two stops at U+3001 and U+3002, so
    // they are kept as typed.
    QTest::newRow("other signs kept") << QStringLiteral("京、药。￥") << QStringLiteral("京、药。￥");
}

void TestLicenseList::searchFormOfTypedText()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    QCOMPARE(ListSearchText(typed), used);
    // What the search fields hold as typed is searched in that form.
    LicenseRow row;
    // The row holds the converted form and the search gets the text as typed, so the match depends
    // on ListSearch converting it.
    row.value(LicenseColumn::CORP_NAME) = used;
    const ListSearch search{typed, {}, {}};
    QVERIFY(search.matches(row));
}

void TestLicenseList::markersFollowClicks_data()
{
    // Clicks as "column" or "column+ctrl"; after each: the sort order and every marker.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("orders");      // A or D per click
    QTest::addColumn<QStringList>("markers"); // per click: markers of columns 0..5, n/d/u
    QTest::newRow("one title alternates")
        << QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")} << QStringLiteral("ADA")
        << QStringList{QStringLiteral("unnnnn"), QStringLiteral("dnnnnn"), QStringLiteral("unnnnn")};
    // The click on title 5 clears the marker of title 0. With no marker left to turn round, the
    // next click on 0 starts ascending again.
    QTest::newRow("another title starts ascending")
        << QStringList{QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("0")} << QStringLiteral("AAA")
        << QStringList{QStringLiteral("unnnnn"), QStringLiteral("nnnnnu"), QStringLiteral("unnnnn")};
    // A second ctrl click sorts descending but leaves its title without a marker: the order is D
    // and the markers are unnnnn. The third finds no marker there, so it is ascending again.
    QTest::newRow("ctrl keeps the others") << QStringList{QStringLiteral("0"), QStringLiteral("1+ctrl"),
                                                          QStringLiteral("1+ctrl"), QStringLiteral("1+ctrl")}
                                           << QStringLiteral("AADA")
                                           << QStringList{QStringLiteral("unnnnn"), QStringLiteral("uunnnn"),
                                                          QStringLiteral("unnnnn"), QStringLiteral("uunnnn")};
    QTest::newRow("plain click after ctrl clears")
        << QStringList{QStringLiteral("0"), QStringLiteral("1+ctrl"), QStringLiteral("3")} << QStringLiteral("AAA")
        << QStringList{QStringLiteral("unnnnn"), QStringLiteral("uunnnn"), QStringLiteral("nnnunn")};
}

void TestLicenseList::markersFollowClicks()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, orders);
    QFETCH(QStringList, markers);
    // One object takes the whole series of clicks, since each order depends on the markers left by
    // the click before.
    ListSortMarkers sortMarkers;
    for (int i = 0; i < clicks.size(); ++i) {
        // A click such as 1+ctrl splits into two parts. The first is the column, and the presence
        // of a second one says that ctrl was held.
        const QStringList parts = clicks[i].split(QLatin1Char('+'));
        const Qt::SortOrder order = sortMarkers.click(parts[0].toInt(), parts.size() > 1);
        QCOMPARE(order == Qt::AscendingOrder ? QLatin1Char('A') : QLatin1Char('D'), orders[i]);
        QString shown;
        // The marker's number picks a letter from ndu: 0 for none, 1 for descending, 2 for
        // ascending.
        for (int c = 0; c < 6; ++c)
            shown += QLatin1Char("ndu"[sortMarkers.marker(c)]);
        QCOMPARE(shown, markers[i]);
    }
}

// The falling times fix the loaded order first, so that each sort has something to change and
// dropping the sort has a known order to return to.
void TestLicenseList::sortsByTextAndByStatusNumber()
{
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("beta")},
                   {LicenseColumn::STATUS, 1},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-05 00:00:00")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("Alpha")},
                   {LicenseColumn::STATUS, 10},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-04 00:00:00")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QVariant()},
                   {LicenseColumn::STATUS, 0},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-03 00:00:00")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("gamma")},
                   {LicenseColumn::STATUS, 2},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 00:00:00")}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("Delta")},
                   {LicenseColumn::STATUS, QVariant()},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-01 00:00:00")}});
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    model.load(Dm().store());
    const QStringList statementOrder{QStringLiteral("beta"), QStringLiteral("Alpha"), QString(),
                                     QStringLiteral("gamma"), QStringLiteral("Delta")};
    QCOMPARE(names(proxy), statementOrder);

    // Text: letter case ignored as in the database, the null name first.
    proxy.sortByColumn(int(ListColumn::CORP_NAME), Qt::AscendingOrder);
    // By code value the capitals would come first, giving Alpha, Delta, beta, gamma. With letter
    // case ignored beta stands between them.
    QCOMPARE(names(proxy), (QStringList{QString(), QStringLiteral("Alpha"), QStringLiteral("beta"),
                                        QStringLiteral("Delta"), QStringLiteral("gamma")}));
    proxy.sortByColumn(int(ListColumn::CORP_NAME), Qt::DescendingOrder);
    QCOMPARE(names(proxy).first(), QStringLiteral("gamma"));
    // The null name changes ends with the direction, unlike missing end dates, which stay last
    // both ways. A null and an empty QString compare equal, hence isNull.
    QVERIFY(names(proxy).last().isNull());

    // Status by its number, not its text: null, 0, 1, 2, 10.
    proxy.sortByColumn(int(ListColumn::StatusName), Qt::AscendingOrder);
    // As text 10 would come before 2. As a number it is the largest, so Alpha is last, and Delta
    // with its null status is first.
    QCOMPARE(names(proxy), (QStringList{QStringLiteral("Delta"), QString(), QStringLiteral("beta"),
                                        QStringLiteral("gamma"), QStringLiteral("Alpha")}));

    // The sort works with the search, and dropping it restores the statement's order.
    proxy.setSearch({QStringLiteral("a"), {}, {}});
    // Each of the four names contains an a, so just the row with the null name drops out and the
    // order by status stays.
    QCOMPARE(names(proxy), (QStringList{QStringLiteral("Delta"), QStringLiteral("beta"), QStringLiteral("gamma"),
                                        QStringLiteral("Alpha")}));
    proxy.setSearch({});
    // Column -1 stands for no sort. The search is dropped as well, so the rows are all back in the
    // order they were loaded in.
    proxy.sortByColumn(-1, Qt::AscendingOrder);
    QCOMPARE(names(proxy), statementOrder);
}

void TestLicenseList::sortsInChineseOrder_data()
{
    // The values in the statement's order, then as sorted ascending and descending.
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("ascending");
    QTest::addColumn<QStringList>("descending");
    // Adjacent literals join into one text before the split. A space at the end of a piece
    // therefore separates two values; without it the last and the next value would become one.
    const auto list = [](const char *text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    // Pinyin, not code points; Latin after Chinese as ICU's zh collation has it; letter
    // case and full width make no difference, so equal names keep the statement's order.
    QTest::newRow("enterprise names")
        << int(ListColumn::CORP_NAME)
        << list("上海康泰医疗 北京康泰医疗 重庆医疗 广州医疗 ＡＢＣ医疗 abc医疗 成都医疗 百济医疗 深圳医疗 杭州医疗 "
                "B医疗 Abc医疗")
        << list("百济医疗 北京康泰医疗 成都医疗 重庆医疗 广州医疗 杭州医疗 上海康泰医疗 深圳医疗 ＡＢＣ医疗 abc医疗 "
                "Abc医疗 B医疗")
        << list("B医疗 ＡＢＣ医疗 abc医疗 Abc医疗 深圳医疗 上海康泰医疗 杭州医疗 广州医疗 重庆医疗 成都医疗 "
                "北京康泰医疗 百济医疗");
    QTest::newRow("legal representatives")
        << int(ListColumn::CORPORATION) << list("王芳 李娜 张伟 刘洋 陈静 赵磊 黄敏 杨勇")
        << list("陈静 黄敏 李娜 刘洋 王芳 杨勇 张伟 赵磊") << list("赵磊 张伟 杨勇 王芳 刘洋 李娜 黄敏 陈静");
    // Digit runs as numbers, full-width digits as theirs; the prefixes by pinyin (hu, jing, yue).
    QTest::newRow("licence numbers")
        << int(ListColumn::LICENSE_NUM)
        << list("京药监械经营许2003第10号 粤药监械经营许2003第1号 京药监械经营许2003第9号 "
                "京药监械经营许２００３第１１号 "
                "沪药监械经营许2004第5号 京药监械经营许2003第100号 京药监械经营许2002第200号")
        << list("沪药监械经营许2004第5号 京药监械经营许2002第200号 京药监械经营许2003第9号 京药监械经营许2003第10号 "
                "京药监械经营许２００３第１１号 京药监械经营许2003第100号 粤药监械经营许2003第1号")
        << list("粤药监械经营许2003第1号 京药监械经营许2003第100号 京药监械经营许２００３第１１号 "
                "京药监械经营许2003第10号 "
                "京药监械经营许2003第9号 京药监械经营许2002第200号 沪药监械经营许2004第5号");
    // Place names by their own reading: 长 of 长沙 and 长治 is cháng, 厦 of 厦门 xià.
    QTest::newRow("place names")
        << int(ListColumn::REG_ADDRESS)
        << list("厦门市湖里区1号 长沙市岳麓区2号 重庆市渝中区3号 上海市浦东新区4号 长治市城区5号 西安市雁塔区6号 "
                "长春市南关区7号")
        << list("长春市南关区7号 长沙市岳麓区2号 长治市城区5号 重庆市渝中区3号 上海市浦东新区4号 西安市雁塔区6号 "
                "厦门市湖里区1号")
        << list("厦门市湖里区1号 西安市雁塔区6号 上海市浦东新区4号 重庆市渝中区3号 长治市城区5号 长沙市岳麓区2号 "
                "长春市南关区7号");
    // 行 is hang in 银行 and xing in 行走. Read as yinhang, 银行 comes before 银河 (yinhe); with the
    // reading xing it would come after.
    QTest::newRow("banks and places in names")
        << int(ListColumn::CORP_NAME) << list("厦门医疗 银河医疗 长春医疗 银行医疗 行走医疗 西安医疗")
        << list("长春医疗 西安医疗 厦门医疗 行走医疗 银行医疗 银河医疗")
        << list("银河医疗 银行医疗 行走医疗 厦门医疗 西安医疗 长春医疗");
    QTest::newRow("registered addresses")
        << int(ListColumn::REG_ADDRESS) << list("北京市朝阳区东路18号 上海市浦东新区1号 北京市朝阳区东路9号")
        << list("北京市朝阳区东路9号 北京市朝阳区东路18号 上海市浦东新区1号")
        << list("上海市浦东新区1号 北京市朝阳区东路18号 北京市朝阳区东路9号");
}

// Puts the values into one column, checks the loaded order and both sort directions, then changes
// the table and reloads with the ascending sort in force.
void TestLicenseList::sortsInChineseOrder()
{
    QFETCH(int, column);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, ascending);
    QFETCH(QStringList, descending);
    // The grid's column numbers and the record's fields are two separate enums. The sort takes the
    // first kind, while inserting and reading back take the second.
    const LicenseColumn field = ListColumnField(ListColumn(column));
    // The minute falls from 59 as i rises, so newest first gives back the order of the stored
    // list.
    for (int i = 0; i < stored.size(); ++i)
        InsertLicense({{field, stored[i]},
                       {LicenseColumn::LAST_UPDATE_TIME,
                        QStringLiteral("2024-01-01 00:%1:00").arg(59 - i, 2, 10, QLatin1Char('0'))}});
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    model.load(Dm().store());
    const auto shown = [&] {
        QStringList values;
        for (int row = 0; row < proxy.rowCount(); ++row)
            values.append(proxy.record(row).value(field));
        return values;
    };
    QCOMPARE(shown(), stored);
    proxy.sortByColumn(column, Qt::AscendingOrder);
    QCOMPARE(shown(), ascending);
    proxy.sortByColumn(column, Qt::DescendingOrder);
    QCOMPARE(shown(), descending);
    // A reload works the order out anew: one value gone, another (first in pinyin) come.
    proxy.sortByColumn(column, Qt::AscendingOrder);
    QSqlQuery remove(Dm().adoConn());
    // 00:59:00 is the time given to stored[0], so this removes that one row.
    QVERIFY(remove.exec(QStringLiteral("delete from S_license where LAST_UPDATE_TIME = '2024-01-01 00:59:00'")));
    // 阿 is read a and comes before the other readings used here, so the new value belongs at the
    // top of the ascending order.
    const QString first = QStringLiteral("阿") + stored[0];
    InsertLicense({{field, first}, {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 00:00:00")}});
    model.load(Dm().store());
    QStringList expected = ascending;
    expected.removeOne(stored[0]);
    expected.prepend(first);
    QCOMPARE(shown(), expected);
}

// Covers the order within one time and among rows without a time, and that clicking a title and
// dropping the sort brings the same order back.
void TestLicenseList::equalTimesByNameInChineseOrder()
{
    // An import gives many rows one time: before any title is clicked they are by name in
    // the Chinese order, numbers in names as numbers, as after a click on the name's title.
    const QString time = QStringLiteral("2024-03-01 10:00:00");
    const QStringList stored{QStringLiteral("公司101"), QStringLiteral("公司13"),   QStringLiteral("长春医疗"),
                             QStringLiteral("公司102"), QStringLiteral("厦门医疗"), QStringLiteral("公司12"),
                             QStringLiteral("公司124"), QStringLiteral("公司109"),  QStringLiteral("常州医疗"),
                             QStringLiteral("上海医疗")};
    for (const QString &name : stored)
        InsertLicense({{LicenseColumn::CORP_NAME, name}, {LicenseColumn::LAST_UPDATE_TIME, time}});
    // The null name shares the time of the others and comes first among them, as it does in an
    // ascending sort by name.
    InsertLicense({{LicenseColumn::CORP_NAME, QVariant()}, {LicenseColumn::LAST_UPDATE_TIME, time}});
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("最新公司")},
                   {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-03-02 09:00:00")}});
    // 阿 would lead a list sorted by name. It stands near the end because the time counts before
    // the name, and rows without a time come last.
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("阿无时间公司")}, {LicenseColumn::LAST_UPDATE_TIME, QVariant()}});
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("长沙无时间公司")}, {LicenseColumn::LAST_UPDATE_TIME, QVariant()}});
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    model.load(Dm().store());
    // The numbers in the names count as numbers: 公司13 comes before 公司101, though as text 101 would
    // lead.
    const QStringList expected{QStringLiteral("最新公司"),     QString(),
                               QStringLiteral("长春医疗"),     QStringLiteral("常州医疗"),
                               QStringLiteral("公司12"),       QStringLiteral("公司13"),
                               QStringLiteral("公司101"),      QStringLiteral("公司102"),
                               QStringLiteral("公司109"),      QStringLiteral("公司124"),
                               QStringLiteral("上海医疗"),     QStringLiteral("厦门医疗"),
                               QStringLiteral("阿无时间公司"), QStringLiteral("长沙无时间公司")};
    QCOMPARE(names(proxy), expected);
    proxy.sortByColumn(int(ListColumn::CORP_NAME), Qt::DescendingOrder);
    proxy.sortByColumn(-1, Qt::AscendingOrder);
    QCOMPARE(names(proxy), expected);
}

// The names carry the position in the stored list, so the expected orders can be written as short
// lists of those numbers.
void TestLicenseList::sortsByEndDate()
{
    // The dates as the forms imports bring them, by the day they name; those that cannot be
    // read, then the empty ones, last either way, each in the statement's order.
    const QList<QVariant> stored{QStringLiteral("2015-02-28"),
                                 QStringLiteral("不详"),
                                 QStringLiteral("2009.7.5"),
                                 QString(QLatin1String("")),
                                 QVariant(),
                                 QStringLiteral("20120101"),
                                 QStringLiteral("2010年3月1日"),
                                 QStringLiteral("2011-13-01"),
                                 QStringLiteral("2009-07-06")};
    for (int i = 0; i < stored.size(); ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)},
                       {LicenseColumn::LICENSE_END_DATE, stored[i]},
                       {LicenseColumn::LAST_UPDATE_TIME,
                        QStringLiteral("2024-01-01 00:%1:00").arg(59 - i, 2, 10, QLatin1Char('0'))}});
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    model.load(Dm().store());
    QVERIFY(ListColumnSortable(ListColumn::LICENSE_END_DATE));
    const auto shown = [&] {
        QStringList order;
        for (int row = 0; row < proxy.rowCount(); ++row)
            order << proxy.value(row, LicenseColumn::CORP_NAME).toString().mid(2);
        return order.join(QLatin1Char(' '));
    };
    proxy.sortByColumn(int(ListColumn::LICENSE_END_DATE), Qt::AscendingOrder);
    // 2009.7.5 (2) is a day before 2009-07-06 (8), then follow March 2010 (6), January 2012 (5)
    // and 2015 (0). 不详 (1) and the date with month 13 (7) name no day, so they come after these.
    QCOMPARE(shown(), QStringLiteral("2 8 6 5 0 1 7 3 4"));
    proxy.sortByColumn(int(ListColumn::LICENSE_END_DATE), Qt::DescendingOrder);
    // Only the readable dates turn round. The tail 1 7 3 4 is the same as in the ascending order,
    // so reversing the whole list would be wrong.
    QCOMPARE(shown(), QStringLiteral("0 5 6 8 2 1 7 3 4"));
    // With the search, only the rows it passes.
    proxy.setSearch({QStringLiteral("企业1"), {}, {}});
    QCOMPARE(shown(), QStringLiteral("1"));
}

// Renaming the table makes the second load fail. The load must throw and leave the rows of the
// first one in place.
void TestLicenseList::failedReloadKeepsRows()
{
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("甲")}});
    LicenseListModel model;
    model.load(Dm().store());
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("alter table S_license rename to S_gone"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, model.load(Dm().store()));
    QCOMPARE(model.rowCount(), 1);
    // The rows the grid shows are held; the rest of a row would be read from the table.
    QCOMPARE(model.value(0, LicenseColumn::CORP_NAME), QStringLiteral("甲"));
    QCOMPARE(model.data(model.index(0, int(ListColumn::CORP_NAME))).toString(), QStringLiteral("甲"));
    // Whole rows are read from the table when they are asked for, so this throws while the held
    // columns above can still be read.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, model.records({0}));
}

void TestLicenseList::sortsAfterReloads()
{
    // The order worked out ahead after a load, that of a load the next one cut short, and
    // that worked out when asked for after a failed reload all sort alike.
    const QStringList stored{QStringLiteral("上海康泰医疗"), QStringLiteral("北京康泰医疗"), QStringLiteral("重庆医疗"),
                             QStringLiteral("广州医疗"), QStringLiteral("百济医疗")};
    for (int i = 0; i < stored.size(); ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, stored[i]},
                       {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-0%1 08:00:00").arg(9 - i)}});
    QStringList ascending{QStringLiteral("百济医疗"), QStringLiteral("北京康泰医疗"), QStringLiteral("重庆医疗"),
                          QStringLiteral("广州医疗"), QStringLiteral("上海康泰医疗")};
    LicenseListModel model;
    LicenseListProxy proxy;
    proxy.setListModel(&model);
    const auto shown = [&proxy] {
        QStringList names;
        for (int row = 0; row < proxy.rowCount(); ++row)
            names << proxy.value(row, LicenseColumn::CORP_NAME).toString();
        return names;
    };
    // Two loads directly after one another, then a sort with no pause, so the sort is asked for
    // while work begun by a load may still be going on.
    model.load(Dm().store());
    model.load(Dm().store());
    proxy.sortByColumn(int(ListColumn::CORP_NAME), Qt::AscendingOrder);
    QCOMPARE(shown(), ascending);
    proxy.sortByColumn(-1, Qt::AscendingOrder);
    QCOMPARE(shown(), stored);

    model.load(Dm().store());
    QSqlQuery(Dm().adoConn()).exec(QStringLiteral("alter table S_license rename to S_gone"));
    // The good load before the rename puts rows in place, and the failed one follows at once. The
    // sort below must work from the rows that were kept.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, model.load(Dm().store()));
    proxy.sortByColumn(int(ListColumn::CORP_NAME), Qt::DescendingOrder);
    // No two names are equal, so here the descending order is exactly the ascending one reversed.
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(shown(), ascending);
    // The searched texts and the status are those of the rows kept.
    proxy.setSearch({QStringLiteral("康泰"), {}, {}});
    QCOMPARE(shown(), (QStringList{QStringLiteral("上海康泰医疗"), QStringLiteral("北京康泰医疗")}));
    proxy.setSearch({});
    proxy.sortByColumn(int(ListColumn::StatusName), Qt::AscendingOrder);
    // The rows were inserted without a status of their own, so this sort has nothing to reorder.
    // The check is that no row is lost.
    QCOMPARE(proxy.rowCount(), stored.size());
    QCOMPARE(model.data(model.index(0, int(ListColumn::StatusName))).toString(), QStringLiteral("待上传"));
}

// SQLite gives a type to each value, not just to the column, so one row holds text, whole and
// fractional numbers, a blob and NULL. The loaded text must be what QVariant::toString makes of
// the driver's value.
void TestLicenseList::readsEveryStorageClassAsTheDriverPrintsIt()
{
    QSqlQuery insert(Dm().adoConn());
    // -9007199254740993 is one past 2^53 in size, which a double cannot hold. A conversion by way
    // of double would print ...992, so the comparison shows whether the integer is read as one.
    QVERIFY(insert.exec(QStringLiteral(
        "insert into S_license (ID, CORP_NAME, REG_ADDRESS, CORPORATION, GSP_NUM, GSP_DATE, WORKING_SCOPE, STATUS, "
        "LAST_UPDATE_TIME, LOGOUT_DATE) values ('id1', '甲乙𠀀', 12, -9007199254740993, 1.5, x'e4b8ad', '', 7, "
        "NULL, 0.1)")));
    LicenseListModel model;
    model.load(Dm().store());
    QCOMPARE(model.rowCount(), 1);
    QSqlQuery select(Dm().adoConn());
    QVERIFY(select.exec(QStringLiteral("select * from S_license")) && select.next());
    for (int c = 0; c < int(LicenseColumn::Count); ++c) {
        // Looks the column up by name, so the comparison does not depend on the table having its
        // columns in the order of the enum.
        const QVariant stored = select.value(LicenseColumnName(LicenseColumn(c)));
        const QString loaded = model.record(0).value(LicenseColumn(c));
        QCOMPARE(loaded, stored.toString());
        // A null converts to an empty text, so comparing the texts cannot tell NULL from an empty
        // value. Being null is compared on its own.
        QCOMPARE(loaded.isNull(), stored.isNull());
    }
    QCOMPARE(model.record(0).value(LicenseColumn::CORP_NAME), QStringLiteral("甲乙𠀀"));
    QVERIFY(!model.record(0).value(LicenseColumn::WORKING_SCOPE).isNull());
}

// Covers the three answers records() gives for a loaded row: the whole row when it is unchanged,
// and none when it has been written or deleted since the load.
void TestLicenseList::wholeRowsReadFromTheRegister()
{
    // The list holds the columns it shows; the business scope, the storehouses and the
    // other columns come from the register by the row's ID, for the rows stored as loaded.
    const QString kept = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("甲")},
                                        {LicenseColumn::WORKING_SCOPE, QStringLiteral("三类：6815注射穿刺器械")},
                                        {LicenseColumn::STOREHOUSE_ADDRESS, QStringLiteral("一号库$$二号库")},
                                        {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-03 08:00:00")}});
    const QString written = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("乙")},
                                           {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-02 08:00:00")}});
    const QString deleted = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("丙")},
                                           {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-01-01 08:00:00")}});
    LicenseListModel model;
    model.load(Dm().store());
    QCOMPARE(model.rowCount(), 3);
    // The scope of 甲 was stored, yet value() gives null: it answers from the columns the list
    // holds and does not go to the table.
    QVERIFY(model.value(0, LicenseColumn::WORKING_SCOPE).isNull());

    QSqlQuery change(Dm().adoConn());
    QVERIFY(change.prepare(QStringLiteral(
        "update S_license set WORKING_SCOPE = '改过', LAST_UPDATE_TIME = '2025-01-01 00:00:00' where ID = ?")));
    change.addBindValue(written);
    QVERIFY(change.exec());
    QVERIFY(change.prepare(QStringLiteral("delete from S_license where ID = ?")));
    change.addBindValue(deleted);
    QVERIFY(change.exec());
    // The rows are asked for out of order, and the answers come in the order asked: 丙 deleted, 甲
    // unchanged, 乙 written. An empty answer keeps its place, so positions still match the request.
    const std::vector<std::optional<LicenseRow>> rows = model.records({2, 0, 1});
    QCOMPARE(rows.size(), std::size_t(3));
    QVERIFY(!rows[0]);
    QVERIFY(rows[1]);
    QVERIFY(!rows[2]);
    QCOMPARE(rows[1]->value(LicenseColumn::ID), kept);
    QCOMPARE(rows[1]->value(LicenseColumn::CORP_NAME), QStringLiteral("甲"));
    QCOMPARE(rows[1]->value(LicenseColumn::WORKING_SCOPE), QStringLiteral("三类：6815注射穿刺器械"));
    QCOMPARE(rows[1]->value(LicenseColumn::STOREHOUSE_ADDRESS), QStringLiteral("一号库$$二号库"));
    // A row written since the load: the columns the list holds, as the grid shows them.
    const LicenseRow changed = model.record(1);
    QCOMPARE(changed.value(LicenseColumn::CORP_NAME), QStringLiteral("乙"));
    // This is the time from the load, not the 2025 one now in the table. Loaded columns and newer
    // ones are not mixed in one record.
    QCOMPARE(changed.value(LicenseColumn::LAST_UPDATE_TIME), QStringLiteral("2024-01-02 08:00:00"));
    QVERIFY(changed.value(LicenseColumn::WORKING_SCOPE).isNull());

    // More rows than one statement asks for, in the order asked.
    for (int i = 0; i < 600; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)},
                       {LicenseColumn::WORKING_SCOPE, QStringLiteral("范围%1").arg(i)}});
    model.load(Dm().store());
    // The table now has 602 rows: the 600 new ones with 甲 and 乙. The row numbers run from 601 down
    // to 0, so answers returned in the list's own order would not fit.
    std::vector<int> backwards(std::size_t(model.rowCount()));
    for (std::size_t i = 0; i < backwards.size(); ++i)
        backwards[i] = int(backwards.size() - 1 - i);
    const std::vector<std::optional<LicenseRow>> all = model.records(backwards);
    for (std::size_t i = 0; i < all.size(); ++i) {
        QVERIFY(all[i]);
        const QString name = model.value(backwards[i], LicenseColumn::CORP_NAME).toString();
        QCOMPARE(all[i]->value(LicenseColumn::CORP_NAME), name);
        // A name and its scope carry the same number, so a scope given to the wrong row is
        // noticed. 甲 and 乙 do not follow this pattern and are left out.
        if (name.startsWith(QStringLiteral("企业")))
            QCOMPARE(all[i]->value(LicenseColumn::WORKING_SCOPE), QStringLiteral("范围") + name.mid(2));
    }
}

// The test class is declared in a source file, so the code moc generates for it is included below;
// without it the class would lack its meta-object and not link.
QTEST_MAIN(TestLicenseList)
#include "tst_licenselist.moc"
