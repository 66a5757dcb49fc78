/*
 * Runs the merge against a real database: a test stores rows by SQL, hands records to an
 * ImportEngine together with a function that answers in the operator's place, then checks rows,
 * counters and memo lines. A run goes begin, then expectRecords where the size matters,
 * MergeImportRecord per record, and commitGroup, before which writes may still be pending. Tests
 * of the real decision dialog pass AskOverrideOrIgnore and queue button presses in the
 * environment's scripted interface. The tests and their helpers share the connection and one query
 * from Dm(), and the dialog's remembered choice lives in SystemInfo(), so the environment is built
 * anew around the tests.
 */
#include "Backend.h"
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "core/SystemInfo.h"
#include "exchange/ImportEngine.h"
#include "exchange/ImportSummary.h"
#include "exchange/OverrideOrIgnore.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTableWidget>
#include <QtTest>

// The merge of import records: duplicate test, insert and overwrite, the decision dialog
// with its remembered choice, counters, memo and log lines, and the summary. The writes on
// the data file and on a PostgreSQL server alike.
class TestImportEngine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row of a test, not once per test function.
    // The _data functions run before init, so they can use neither env nor an opened backend.
    void init();
    void cleanup();
    void questionHoldsNothingAndIsAskedAgainOnAChange_data();
    void questionHoldsNothingAndIsAskedAgainOnAChange();

    void nullToEmpty_data();
    void nullToEmpty();
    void newRecordIsInsertedWithEveryColumn_data();
    void newRecordIsInsertedWithEveryColumn();
    void emptyNumberOrNameIsIgnored_data();
    void emptyNumberOrNameIsIgnored();
    void duplicateByNumberUnderAnotherNameIsOverwritten_data();
    void duplicateByNumberUnderAnotherNameIsOverwritten();
    void licenceGoneWhileAskedIsWrittenAsNew_data();
    void licenceGoneWhileAskedIsWrittenAsNew();
    void sameLicenceIsTheEditorsRule_data();
    void sameLicenceIsTheEditorsRule();
    void newNumberWithStoredNameIsInsertedWithoutAsking();
    void licenceStoredByAnotherOperatorDuringTheRunIsFound_data();
    void licenceStoredByAnotherOperatorDuringTheRunIsFound();
    void overwriteLeavesOtherLicenceOfTheSameName_data();
    void overwriteLeavesOtherLicenceOfTheSameName();
    void dialogButtons_data();
    void dialogButtons();
    void escapeAnswersIgnoreAll();
    void dialogShowsIncomingRecord();
    void dialogListsTheDifferingFields_data();
    void dialogListsTheDifferingFields();
    void dialogShortensLongValues();
    void nextRunAsksAgain();
    void failedStatementsAreCountedLoggedAndReported_data();
    void failedStatementsAreCountedLoggedAndReported();
    void duplicateTestErrorEndsTheRun();
    void groupIsCommittedBeforeTheDialogAndAtTheEnd();
    void recordsAreHandledInTheirOrder_data();
    void recordsAreHandledInTheirOrder();
    void foundAfterAnAbortIsLeftUnasked_data();
    void foundAfterAnAbortIsLeftUnasked();
    void fullDiskEndsTheRunAtTheFirstFailure_data();
    void fullDiskEndsTheRunAtTheFirstFailure();
    void runRestoresTheLogSettings();
    void summary_data();
    void summary();

private:
    static THickeyInfo record(const QString &licenseNum, const QString &corpName);
    static void store(const QString &licenseNum, const QString &corpName, const QString &principal = QString());
    static QStringList row(const QString &licenseNum, const QString &column);
    static int rowCount();

    // Members are destroyed in reverse order of declaration, so env, declared second, goes first.
    // Swapping the two lines would take the register away under an open connection.
    Backend::Register backend; // dropped after the environment closes its connection
    std::unique_ptr<TestEnv> env;
};

// A failure here keeps Qt Test from running the test body, so the tests may take an open register
// for granted. The new environment is constructed before the pointer gives up an old one; cleanup
// has emptied it by then, so two environments never overlap.
void TestImportEngine::init()
{
    env = std::make_unique<TestEnv>();
    if (const QString failure = backend.open(*env); !failure.isEmpty())
        QFAIL(qPrintable(failure));
}

// Follows by hand the order the members would be destroyed in: first the environment with its
// connection, then the register it was connected to.
void TestImportEngine::cleanup()
{
    env.reset();
    backend = Backend::Register();
}

// No columns of its own: the rows differ in the database they run on, and the test body fetches
// nothing.
void TestImportEngine::newRecordIsInsertedWithEveryColumn_data()
{
    Backend::addRows();
}

void TestImportEngine::duplicateByNumberUnderAnotherNameIsOverwritten_data()
{
    Backend::addRows();
}

void TestImportEngine::overwriteLeavesOtherLicenceOfTheSameName_data()
{
    Backend::addRows();
}

// The principal is a fixed text that differs from the ones the tests store, so reading PRINCIPAL
// back tells whether the incoming record reached the row. A fresh ID is drawn on each call; fields
// not set here keep their defaults, and a test that compares them has to fill them itself.
THickeyInfo TestImportEngine::record(const QString &licenseNum, const QString &corpName)
{
    THickeyInfo result;
    result.ID = Share().NewId();
    result.LICENSE_NUM = licenseNum;
    result.CORP_NAME = corpName;
    result.PRINCIPAL = QStringLiteral("新负责人");
    return result;
}

// The stored row is made to show an overwrite: STATUS is 1 where the engine writes 0, and
// WORKING_MODE and GSP_NUM hold text that an import empties. A row still carrying these values was
// not touched. The seven values fill the seven question marks in order; STATUS and IS_LOGOUT are
// literals in the statement.
void TestImportEngine::store(const QString &licenseNum, const QString &corpName, const QString &principal)
{
    Share().ExecSql(Dm().adoqryTmp(),
                    QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, PRINCIPAL, WORKING_MODE, "
                                   "GSP_NUM, STATUS, LAST_UPDATE_TIME, IS_LOGOUT) VALUES (?, ?, ?, ?, ?, ?, 1, ?, 0)"),
                    {Share().NewId(), licenseNum, corpName, principal, QStringLiteral("批发"), QStringLiteral("GSP-1"),
                     QStringLiteral("2001-01-01 00:00:00")});
}

// One column of every row with this licence number, in name order.
QStringList TestImportEngine::row(const QString &licenseNum, const QString &column)
{
    // A placeholder cannot stand for a column name, so it is spliced into the text and must come
    // from a literal in the tests. NULL is returned as "<NULL>" to keep it apart from empty text.
    // No matching row gives an empty list, which tests use to show that nothing was inserted. The
    // shared query is reused, so a caller must not be in the middle of reading from it.
    QSqlQuery &query = Dm().adoqryTmp();
    Share().OpenQuery(query,
                      QStringLiteral("SELECT %1 FROM S_license WHERE LICENSE_NUM = ? ORDER BY CORP_NAME").arg(column),
                      {licenseNum});
    QStringList values;
    while (query.next())
        values << (query.value(0).isNull() ? QStringLiteral("<NULL>") : query.value(0).toString());
    return values;
}

// Counts over the program's own connection, so rows of a group not yet committed are included.
// What other connections see is counted by committedRows.
int TestImportEngine::rowCount()
{
    return Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT COUNT(*) FROM S_license"));
}

// Only a text that consists of exactly the four ASCII letters, in any case, becomes empty. Nothing
// is trimmed, so " NULL" with its leading space stays, and the full-width letters are other
// characters and stay too.
void TestImportEngine::nullToEmpty_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper") << QStringLiteral("NULL") << QString();
    QTest::newRow("lower") << QStringLiteral("null") << QString();
    QTest::newRow("mixed") << QStringLiteral("nUlL") << QString();
    QTest::newRow("longer keeps its case") << QStringLiteral("Nullable") << QStringLiteral("Nullable");
    QTest::newRow("inside") << QStringLiteral("xnullx") << QStringLiteral("xnullx");
    QTest::newRow("full-width look-alike") << QStringLiteral("ＮＵＬＬ") << QStringLiteral("ＮＵＬＬ");
    QTest::newRow("with space") << QStringLiteral(" NULL") << QStringLiteral(" NULL");
    QTest::newRow("empty") << QString() << QString();
}

void TestImportEngine::nullToEmpty()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // QString compares a null string equal to an empty one, so this does not tell which of the two
    // NullToEmpty returns.
    QCOMPARE(NullToEmpty(value), expected);
}

// The register starts empty, so the answer 1 given to the engine is not needed. The fields get
// distinct values, so that two columns swapped in the insert would show.
void TestImportEngine::newRecordIsInsertedWithEveryColumn()
{
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    engine.begin();
    // The apostrophe would end an SQL literal if the value were spliced in, and 𠀀 lies beyond the
    // basic plane and takes two UTF-16 units. Reading the name back unchanged shows that quoting
    // and encoding both hold.
    THickeyInfo in = record(QStringLiteral("京001"), QStringLiteral("O'Brien & <医疗> 𠀀器械"));
    in.REG_ADDRESS = QStringLiteral("北京市'东城区");
    in.CORPORATION = QStringLiteral("张三");
    in.QUALITY_PRINCIPAL = QStringLiteral("李四");
    in.WORKING_MODE = QStringLiteral("零售"); // never written by an import
    in.WORKING_SCOPE = QStringLiteral("Ⅲ类：6815");
    in.STOREHOUSE_ADDRESS = QStringLiteral("甲$$乙");
    in.MONITOR_ORG_NAME = QStringLiteral("北京市药监局");
    in.LICENSE_DATE = QStringLiteral("2020-01-02");
    in.LICENSE_START_DATE = QStringLiteral("2020-01-03");
    in.LICENSE_END_DATE = QStringLiteral("2025-01-02");
    in.GSP_NUM = QStringLiteral("G1");
    in.IS_LOGOUT = 1;
    engine.MergeImportRecord(in);
    engine.commitGroup(); // as a run ends

    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(engine.counters().overwritten + engine.counters().ignored + engine.counters().failed, 0);
    QVERIFY(progress.lines.isEmpty());
    QVERIFY(LicenseNumExists(QStringLiteral("京001")));
    QVERIFY(!LicenseNumExists(QStringLiteral("京002")));
    // This is the same shared query that row, rowCount and store use. A call of one of them
    // between the checks below would replace the row being read.
    QSqlQuery &query = Dm().adoqryTmp();
    QVERIFY(Share().OpenQuery(query, QStringLiteral("SELECT * FROM S_license")));
    QVERIFY(query.next());
    const auto value = [&](const char *column) { return query.value(QString::fromLatin1(column)); };
    QCOMPARE(value("ID").toString(), in.ID);
    QCOMPARE(value("CORP_NAME").toString(), in.CORP_NAME);
    QCOMPARE(value("REG_ADDRESS").toString(), in.REG_ADDRESS);
    QCOMPARE(value("CORPORATION").toString(), in.CORPORATION);
    QCOMPARE(value("PRINCIPAL").toString(), in.PRINCIPAL);
    QCOMPARE(value("QUALITY_PRINCIPAL").toString(), in.QUALITY_PRINCIPAL);
    QCOMPARE(value("WORKING_SCOPE").toString(), in.WORKING_SCOPE);
    QCOMPARE(value("STOREHOUSE_ADDRESS").toString(), in.STOREHOUSE_ADDRESS);
    QCOMPARE(value("LICENSE_NUM").toString(), in.LICENSE_NUM);
    QCOMPARE(value("MONITOR_ORG_NAME").toString(), in.MONITOR_ORG_NAME);
    QCOMPARE(value("LICENSE_DATE").toString(), in.LICENSE_DATE);
    QCOMPARE(value("LICENSE_START_DATE").toString(), in.LICENSE_START_DATE);
    QCOMPARE(value("LICENSE_END_DATE").toString(), in.LICENSE_END_DATE);
    QCOMPARE(value("IS_LOGOUT").toInt(), 1);
    QCOMPARE(value("STATUS").toInt(), 0);
    // The engine sets the time itself, so the test can check its form but not its value.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(value("LAST_UPDATE_TIME").toString())
                .hasMatch());
    // Columns the import never fills hold empty text, not NULL.
    for (const char *column : {"WORKING_MODE", "GSP_NUM", "GSP_DATE", "GSP_END_DATE", "LOGOUT_DATE"}) {
        // Converting NULL to a string also gives empty text, so the NULL test has to stand on its
        // own before the comparison.
        QVERIFY2(!value(column).isNull(), column);
        QCOMPARE(value(column).toString(), QString());
    }
}

void TestImportEngine::emptyNumberOrNameIsIgnored_data()
{
    QTest::addColumn<QString>("licenseNum");
    QTest::addColumn<QString>("corpName");
    QTest::newRow("no number") << QString() << QStringLiteral("某公司");
    QTest::newRow("no name") << QStringLiteral("京001") << QString();
}

// One missing field is enough, whichever it is. The record counts as ignored, not as failed, and
// no commitGroup is needed to see it: here the outcome stands when MergeImportRecord returns.
void TestImportEngine::emptyNumberOrNameIsIgnored()
{
    QFETCH(QString, licenseNum);
    QFETCH(QString, corpName);
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    engine.begin();
    engine.MergeImportRecord(record(licenseNum, corpName));
    QCOMPARE(engine.counters().ignored, 1);
    QCOMPARE(engine.counters().imported, 0);
    QCOMPARE(progress.lines, QStringList{QStringLiteral("许可证号或企业名称为空，忽略此记录")});
    QCOMPARE(rowCount(), 0);
}

// The names differ on purpose, so that only the number can make the two records the same licence.
// One row left under the new name shows an update in place rather than a second insert.
void TestImportEngine::duplicateByNumberUnderAnotherNameIsOverwritten()
{
    store(QStringLiteral("京001"), QStringLiteral("旧名称公司"), QStringLiteral("旧负责人"));
    RecordingProgress progress;
    int asked = 0;
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        ++asked;
        return 1;
    });
    engine.begin();
    // The number is compared without regard to ASCII letter case, like every text column.
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("新名称公司")));
    engine.commitGroup();

    QCOMPARE(asked, 1);
    // An overwrite counts in both counters: this single record gives overwritten 1 and imported 1.
    // Imported is therefore the total of records written, and adding the two would count
    // overwrites twice.
    QCOMPARE(engine.counters().overwritten, 1);
    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("新名称公司")});
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("PRINCIPAL")), QStringList{QStringLiteral("新负责人")});
    // An overwrite marks the row as not yet sent and empties the columns an import never fills.
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("STATUS")), QStringList{QStringLiteral("0")});
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("WORKING_MODE")), QStringList{QString()});
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("GSP_NUM")), QStringList{QString()});
    QCOMPARE(progress.lines, QStringList{QStringLiteral(
                                 "许可证号或企业名称有重复，覆盖原记录。许可证号：京001   企业名称：新名称公司")});
}

void TestImportEngine::licenceGoneWhileAskedIsWrittenAsNew_data()
{
    Backend::addRows();
}

// The operator is asked with nothing held; another operator deletes the licence meanwhile.
// 覆盖 then finds nothing to write over: the record goes in as a new one, not lost.
void TestImportEngine::licenceGoneWhileAskedIsWrittenAsNew()
{
    store(QStringLiteral("京009"), QStringLiteral("旧名称公司"));
    RecordingProgress progress;
    // The answer is still 1, to overwrite, although the row it was asked about is gone when the
    // function returns. The engine has to notice that at the moment of writing.
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        Share().ExecSql(Dm().adoqryTmp(), QStringLiteral("DELETE FROM S_license"));
        return 1;
    });
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京009"), QStringLiteral("新名称公司")));
    engine.commitGroup();

    QCOMPARE(row(QStringLiteral("京009"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("新名称公司")});
    // The record counts as a plain insert: imported without overwritten, and no memo line, since
    // the line about an overwritten duplicate would be untrue.
    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(engine.counters().overwritten, 0);
    QVERIFY(progress.lines.isEmpty());
}

void TestImportEngine::sameLicenceIsTheEditorsRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<bool>("same");
    QTest::addColumn<int>("expected"); // the records the run is told to expect
    // The loop variable hides the member of the same name, which is not yet opened when the data
    // functions run.
    for (const QString &backend : Backend::Names()) {
        // Told of many records, the run on the data file keeps the stored numbers it
        // need not ask the register about; told of none, it asks about every number.
        for (const int expected : {0, 1000}) {
            // Builds row names that stay distinct over both sizes, such as "as stored" for 0 and
            // "as stored, run sized" for 1000. The joined name is a temporary that lives to the
            // end of the call. The lambda hides the member function row within this loop.
            const auto row = [&](const char *name) -> QTestData & {
                return Backend::newRow(backend, (QByteArray(name) + (expected ? ", run sized" : "")).constData());
            };
            row("as stored") << QStringLiteral("京A001") << QStringLiteral("京A001") << true << expected;
            row("other letter case") << QStringLiteral("京A001") << QStringLiteral("京a001") << true << expected;
            row("full-width digits and letter")
                << QStringLiteral("京A001") << QStringLiteral("京Ａ００１") << true << expected;
            // An ASCII space inside the number and a full-width space at its end do not make it
            // another licence.
            row("spaces") << QStringLiteral("京A001") << QStringLiteral("京 A001　") << true << expected;
            row("other number") << QStringLiteral("京A001") << QStringLiteral("京A002") << false << expected;
            row("stored in lower case") << QStringLiteral("京a001") << QStringLiteral("京A001") << true << expected;
            // The incoming 京A001 is already half-width, so its typed and its half-width form are
            // one text, and neither equals the stored 京Ａ００１. Typed in full width, as in the next
            // row, the number matches as typed. The row is added for the data file alone, so
            // nothing is claimed here for the server.
            if (backend == QLatin1String("sqlite")) // the data file compares the typed forms only
                row("stored full-width, typed half-width")
                    << QStringLiteral("京Ａ００１") << QStringLiteral("京A001") << false << expected;
            row("stored full-width, typed so")
                << QStringLiteral("京Ａ００１") << QStringLiteral("京Ａ００１") << true << expected;
            row("beyond the basic plane") << QStringLiteral("京𠀀001") << QStringLiteral("京𠀀001") << true << expected;
        }
    }
}

// The imports apply the editor's rule: a number is the stored licence as typed or in its
// half-width form. The duplicate is written over in place.
void TestImportEngine::sameLicenceIsTheEditorsRule()
{
    // LicenseNumExists and the engine have to agree on what the same licence is, so one expected
    // value serves for both.
    QFETCH(QString, stored);
    QFETCH(QString, incoming);
    QFETCH(bool, same);
    QFETCH(int, expected);
    store(stored, QStringLiteral("旧名称公司"));
    QCOMPARE(LicenseNumExists(incoming), same);

    RecordingProgress progress;
    int asked = 0;
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        ++asked;
        return 1;
    });
    engine.begin();
    // The size is told after begin and before the first record, the order these tests keep
    // throughout.
    engine.expectRecords(expected);
    engine.MergeImportRecord(record(incoming, QStringLiteral("新名称公司")));
    engine.commitGroup();

    // For 京a001 against the stored 京A001 the run asks once, overwrites one row, leaves one row in
    // the table and none under the old name. For 京A002 it asks nothing and the table ends with two
    // rows, the old one among them.
    QCOMPARE(asked, same ? 1 : 0);
    QCOMPARE(engine.counters().overwritten, same ? 1 : 0);
    QCOMPARE(rowCount(), same ? 1 : 2);
    // Counted by enterprise name, because the stored and the incoming number may be spelled
    // differently and a lookup by number would depend on which spelling the row ends up with.
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(),
                                   QStringLiteral("SELECT COUNT(*) FROM S_license WHERE CORP_NAME = ?"),
                                   {QStringLiteral("旧名称公司")}),
             same ? 0 : 1);
}

void TestImportEngine::licenceStoredByAnotherOperatorDuringTheRunIsFound_data()
{
    Backend::addRows();
}

// Another operator stores a licence between two groups of a run that knows the register's
// licences: the run finds it, and asks before it writes over it.
void TestImportEngine::licenceStoredByAnotherOperatorDuringTheRunIsFound()
{
    // The answer is 2, to ignore, so a licence that was found keeps the other operator's name. Had
    // the run missed it, the record would have counted as imported or failed instead.
    RecordingProgress progress;
    int asked = 0;
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        ++asked;
        return 2;
    });
    engine.begin();
    // A size of this order makes the run on the data file keep the stored numbers instead of
    // asking for each one. That is the state in which a licence added from outside could be
    // overlooked.
    engine.expectRecords(1000);
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("甲公司")));
    // The group must be closed before the other operator writes: SQLite allows one writer at a
    // time, and an open transaction of the run would lock the other connection out.
    engine.commitGroup();
    const QString failure = backend.otherOperatorRuns(
        *env, {QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, STATUS) VALUES "
                              "('0123456789ABCDEF0123456789ABCDEF', '京002', '别处公司', 1)")});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("乙公司")));
    engine.MergeImportRecord(record(QStringLiteral("京003"), QStringLiteral("丙公司")));
    engine.commitGroup();

    // Of the three records 京002 is the one asked about and ignored, while 京001 and 京003 are
    // inserted. The table holds three rows: those two and the one stored by the other operator.
    // 京003 shows that the run goes on normally after its knowledge of the register changed.
    QCOMPARE(asked, 1);
    QCOMPARE(engine.counters().imported, 2);
    QCOMPARE(engine.counters().ignored, 1);
    QCOMPARE(rowCount(), 3);
    QCOMPARE(row(QStringLiteral("京002"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("别处公司")});
}

// The enterprise name plays no part in the duplicate test. STATUS still being 1 is the finer check
// that 京001 was left alone, since an overwrite would have set it to 0.
void TestImportEngine::newNumberWithStoredNameIsInsertedWithoutAsking()
{
    store(QStringLiteral("京001"), QStringLiteral("同名公司"), QStringLiteral("旧负责人"));
    RecordingProgress progress;
    int asked = 0;
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        ++asked;
        return 1;
    });
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("同名公司")));
    QCOMPARE(asked, 0);
    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(rowCount(), 2);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("PRINCIPAL")), QStringList{QStringLiteral("旧负责人")});
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("STATUS")), QStringList{QStringLiteral("1")});
}

void TestImportEngine::overwriteLeavesOtherLicenceOfTheSameName()
{
    // Only the rows of the incoming licence number are written over; another licence that
    // merely shares the incoming enterprise name keeps its record.
    store(QStringLiteral("京001"), QStringLiteral("甲公司"), QStringLiteral("甲负责人"));
    store(QStringLiteral("京002"), QStringLiteral("乙公司"), QStringLiteral("乙负责人"));
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("乙公司")));
    engine.commitGroup();
    QCOMPARE(engine.counters().overwritten, 1);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("乙公司")});
    // Both licences are now called 乙公司, so the name no longer tells them apart. The principal and
    // the status do: an update that matched on the name as well would have replaced both in 京002.
    QCOMPARE(row(QStringLiteral("京002"), QStringLiteral("PRINCIPAL")), QStringList{QStringLiteral("乙负责人")});
    QCOMPARE(row(QStringLiteral("京002"), QStringLiteral("STATUS")), QStringList{QStringLiteral("1")});
}

void TestImportEngine::dialogButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("overrideAll");
    QTest::addColumn<bool>("ignoreAll");
    QTest::addColumn<bool>("firstOverwritten");
    QTest::addColumn<int>("dialogs"); // for three duplicates, the later ones answered "忽略"
    // 覆盖 and 全部覆盖 both return 1 and differ only in the OverrideAll flag, whereas 全部忽略 has the
    // result 9 of its own. 取消 behaves like 忽略: it answers for the one record and does not end the
    // run, so all three dialogs appear.
    QTest::newRow("覆盖") << QStringLiteral("BitBtn4") << 1 << false << false << true << 3;
    QTest::newRow("忽略") << QStringLiteral("BitBtn5") << 2 << false << false << false << 3;
    QTest::newRow("全部覆盖") << QStringLiteral("BitBtn1") << 1 << true << false << true << 1;
    QTest::newRow("全部忽略") << QStringLiteral("BitBtn2") << 9 << false << true << false << 1;
    QTest::newRow("取消") << QStringLiteral("BitBtn3") << 2 << false << false << false << 3;
}

void TestImportEngine::dialogButtons()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(bool, overrideAll);
    QFETCH(bool, ignoreAll);
    QFETCH(bool, firstOverwritten);
    QFETCH(int, dialogs);

    for (const QString &number : {QStringLiteral("京001"), QStringLiteral("京002"), QStringLiteral("京003")})
        store(number, QStringLiteral("旧") + number);
    // Stays -1 if the first dialog is never opened, which matches none of the expected results.
    int firstResult = -1;
    // The handlers are queued in the order of the dialogs: the button under test first, then 忽略
    // for each later one. After one of the two "all" buttons the other two handlers stay unused,
    // which is why the number of dialogs shown is checked rather than assumed.
    env->ui.onDialog([&](QObject *dialog) { return firstResult = ScriptedUi::pressButton(button)(dialog); });
    env->ui.onDialog(ScriptedUi::pressButton(QStringLiteral("BitBtn5")));
    env->ui.onDialog(ScriptedUi::pressButton(QStringLiteral("BitBtn5")));

    RecordingProgress progress;
    ImportEngine engine(progress, AskOverrideOrIgnore);
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("新1")));
    QCOMPARE(firstResult, result);
    // The flags are read between the first and the second record, where the dialog has just set
    // them and the later duplicates have not yet been merged.
    QCOMPARE(SystemInfo().OverrideAll, overrideAll);
    QCOMPARE(SystemInfo().IgnoreAll, ignoreAll);
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("新2")));
    engine.MergeImportRecord(record(QStringLiteral("京003"), QStringLiteral("新3")));

    QCOMPARE(env->ui.dialogsShown(), dialogs);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")),
             QStringList{firstOverwritten ? QStringLiteral("新1") : QStringLiteral("旧京001")});
    // After "全部覆盖" every later duplicate is overwritten unasked; otherwise they were ignored.
    const bool laterOverwritten = overrideAll;
    QCOMPARE(row(QStringLiteral("京003"), QStringLiteral("CORP_NAME")),
             QStringList{laterOverwritten ? QStringLiteral("新3") : QStringLiteral("旧京003")});
    // For 全部覆盖 this gives 1 + 2 = 3 overwritten and 0 ignored; for 覆盖, where the two later dialogs
    // are answered with 忽略, 1 + 0 = 1 overwritten and 2 ignored; for the rest 0 and 3.
    const int overwritten = (firstOverwritten ? 1 : 0) + (laterOverwritten ? 2 : 0);
    QCOMPARE(engine.counters().overwritten, overwritten);
    QCOMPARE(engine.counters().imported, overwritten);
    QCOMPARE(engine.counters().ignored, 3 - overwritten);
    if (!firstOverwritten)
        QCOMPARE(progress.lines.first(),
                 QStringLiteral("许可证号或企业名称有重复，忽略此记录。许可证号：京001   企业名称：新1"));
}

// Escape counts as 全部忽略 with its result 9, not as 取消 with its 2. The question is called directly,
// without an engine or a stored licence, so the flags seen afterwards come from the dialog alone.
void TestImportEngine::escapeAnswersIgnoreAll()
{
    int result = -1;
    // The key goes to the dialog itself rather than to a button, and the result is read after the
    // key press has been handled, when the dialog has set it.
    env->ui.onDialog([&](QObject *dialog) {
        auto *window = qobject_cast<QDialog *>(dialog);
        QTest::keyClick(window, Qt::Key_Escape);
        return result = window->result();
    });
    SystemInfo().OverrideAll = true; // a stale choice is replaced
    THickeyInfo in = record(QStringLiteral("京001"), QStringLiteral("某公司"));
    QCOMPARE(AskOverrideOrIgnore(in), int(TfrmOverrideOrIgnore::ResultNoToAll));
    QCOMPARE(result, 9);
    QVERIFY(SystemInfo().IgnoreAll);
    QVERIFY(!SystemInfo().OverrideAll);
}

void TestImportEngine::dialogShowsIncomingRecord()
{
    // The dialog is built and filled but never run, so geometry, texts and tab order are checked
    // without any scripted answer.
    TfrmOverrideOrIgnore dialog;
    dialog.setRecord(record(QStringLiteral("京001"), QStringLiteral("某公司")));
    QCOMPARE(dialog.Edit1->text(), QStringLiteral("京001"));
    QCOMPARE(dialog.Edit2->text(), QStringLiteral("某公司"));
    QVERIFY(dialog.Edit1->isReadOnly() && dialog.Edit2->isReadOnly());
    QVERIFY(dialog.BitBtn4->isDefault());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowTitleHint));
    // The layout is fixed and the numbers belong together: the table starts at x 8 and is 400
    // wide, which leaves 8 to the right edge of 416. It ends at 88 + 150 = 238, so the buttons at
    // 246 again stand 8 below it. Moving one part means adjusting the others.
    QCOMPARE(dialog.size(), QSize(416, 281));
    // The comparison beneath the edits, the buttons in one row beneath it, all inside.
    QCOMPARE(dialog.tblDifferences->geometry(), QRect(8, 88, 400, 150));
    for (const QPushButton *button : {dialog.BitBtn1, dialog.BitBtn2, dialog.BitBtn3, dialog.BitBtn4, dialog.BitBtn5}) {
        QCOMPARE(button->y(), 246);
        QVERIFY(dialog.rect().contains(button->geometry()));
    }
    QCOMPARE(dialog.tblDifferences->horizontalHeaderItem(0)->text(), QStringLiteral("项目"));
    QCOMPARE(dialog.tblDifferences->horizontalHeaderItem(1)->text(), QStringLiteral("原有记录"));
    QCOMPARE(dialog.tblDifferences->horizontalHeaderItem(2)->text(), QStringLiteral("导入记录"));
    // Tab order: the three wide buttons, overwrite, ignore, then the two edits.
    QCOMPARE(dialog.BitBtn1->nextInFocusChain(), dialog.BitBtn2);
    QCOMPARE(dialog.BitBtn3->nextInFocusChain(), dialog.BitBtn4);
    QCOMPARE(dialog.BitBtn5->nextInFocusChain(), dialog.Edit1);
    // The ampersand marks the letter that works with Alt, so the shortcuts are part of the text
    // compared.
    QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("全部覆盖 &O"));
    QCOMPARE(dialog.BitBtn2->text(), QStringLiteral("全部忽略 &I"));
    QCOMPARE(dialog.BitBtn3->text(), QStringLiteral("取消 &C"));
}

namespace {
// The incoming field of that column's name.
QString &incomingField(THickeyInfo &record, const QString &column)
{
    // A reference is returned so that the caller can assign to the field. A column used in the
    // data rows as an incoming field needs a branch here.
    if (column == QLatin1String("REG_ADDRESS"))
        return record.REG_ADDRESS;
    if (column == QLatin1String("LICENSE_END_DATE"))
        return record.LICENSE_END_DATE;
    if (column == QLatin1String("WORKING_SCOPE"))
        return record.WORKING_SCOPE;
    if (column == QLatin1String("CORPORATION"))
        return record.CORPORATION;
    // qFatal ends the program, so a column without a branch stops the test run at once and no
    // return value is needed.
    qFatal("no incoming field %s in the test", qPrintable(column));
}

// The table of the decision dialog, a row a line: "项目|原有记录|导入记录".
QStringList tableLines(const QTableWidget &table)
{
    // Reads three items in each row, so the dialog has to put an item into a cell even where its
    // text is empty. Such a cell shows as nothing after the bar, as in "GSP证书编号|GSP-1|".
    QStringList lines;
    for (int row = 0; row < table.rowCount(); ++row)
        lines << table.item(row, 0)->text() + QLatin1Char('|') + table.item(row, 1)->text() + QLatin1Char('|') +
                     table.item(row, 2)->text();
    return lines;
}
} // namespace

void TestImportEngine::dialogListsTheDifferingFields_data()
{
    // The two maps hold only what departs from a pair of identical records that the test body
    // builds. An empty map thus means no difference on that side.
    QTest::addColumn<QVariantMap>("stored");   // columns of the stored row other than the common ones
    QTest::addColumn<QVariantMap>("incoming"); // fields of the record other than the common ones
    QTest::addColumn<int>("incomingLogout");
    QTest::addColumn<bool>("secondHolder"); // an older row with the same licence
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("label");
    const QString differ = QStringLiteral("与原有记录不同的项目：");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "two fields differ")
            << QVariantMap{{QStringLiteral("REG_ADDRESS"), QStringLiteral("东城区1号")}}
            << QVariantMap{{QStringLiteral("REG_ADDRESS"), QStringLiteral("西城区2号")},
                           {QStringLiteral("LICENSE_END_DATE"), QStringLiteral("2030-01-01")}}
            << 0 << false
            << QStringList{QStringLiteral("注册地址|东城区1号|西城区2号"),
                           QStringLiteral("许可期限至|2025-01-02|2030-01-01")}
            << differ;
        Backend::newRow(backend, "identical") << QVariantMap{} << QVariantMap{} << 0 << false << QStringList{}
                                              << QStringLiteral("导入记录与原有记录各项相同。");
        // What an overwrite empties and the cancellation flag are differences too.
        Backend::newRow(backend, "cancelled, GSP emptied")
            << QVariantMap{{QStringLiteral("GSP_NUM"), QStringLiteral("GSP-1")}} << QVariantMap{} << 1 << false
            << QStringList{QStringLiteral("是否注销|否|是"), QStringLiteral("GSP证书编号|GSP-1|")} << differ;
        // Neither the form of a line break nor NULL against empty text is a difference.
        Backend::newRow(backend, "line breaks, NULL")
            << QVariantMap{{QStringLiteral("WORKING_SCOPE"), QStringLiteral("一\r\n二")},
                           {QStringLiteral("CORPORATION"), QVariant()}}
            << QVariantMap{{QStringLiteral("WORKING_SCOPE"), QStringLiteral("一\n二")},
                           {QStringLiteral("CORPORATION"), QString()}}
            << 0 << false << QStringList{} << QStringLiteral("导入记录与原有记录各项相同。");
        // Only a data file can hold two rows of one licence number (the shared register's
        // schema keeps numbers single).
        if (backend == QLatin1String("sqlite"))
            Backend::newRow(backend, "two holders: the latest compared")
                << QVariantMap{{QStringLiteral("REG_ADDRESS"), QStringLiteral("最近")}}
                << QVariantMap{{QStringLiteral("REG_ADDRESS"), QStringLiteral("导入")}} << 0 << true
                << QStringList{QStringLiteral("注册地址|最近|导入")}
                << QStringLiteral("不同的项目（原有记录共 2 条，列出最近修改的一条）：");
    }
}

// The question shows, read at the moment it is asked in a run, only the fields the stored
// licence and the incoming one differ in.
void TestImportEngine::dialogListsTheDifferingFields()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QVariantMap, incoming);
    QFETCH(int, incomingLogout);
    QFETCH(bool, secondHolder);
    QFETCH(QStringList, lines);
    QFETCH(QString, label);

    // The record and the row stored below agree in the columns compared, so that each difference
    // shown comes from the data row. A column added to the comparison has to be given equal values
    // in both, or it would appear in every case.
    THickeyInfo in = record(QStringLiteral("京001"), QStringLiteral("某公司"));
    in.REG_ADDRESS = QStringLiteral("东城区1号");
    in.WORKING_SCOPE = QStringLiteral("Ⅱ类");
    in.LICENSE_END_DATE = QStringLiteral("2025-01-02");
    // The older holder is inserted first, with another name and a change date in 2001. If the
    // dialog compared the wrong one of the two rows, that name would show up as a difference.
    if (secondHolder)
        InsertLicense({{LicenseColumn::LICENSE_NUM, in.LICENSE_NUM},
                       {LicenseColumn::CORP_NAME, QStringLiteral("旧的")},
                       {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2001-01-01 00:00:00")}});
    const QString id = InsertLicense({{LicenseColumn::LICENSE_NUM, in.LICENSE_NUM},
                                      {LicenseColumn::CORP_NAME, in.CORP_NAME},
                                      {LicenseColumn::REG_ADDRESS, in.REG_ADDRESS},
                                      {LicenseColumn::CORPORATION, QString()},
                                      {LicenseColumn::PRINCIPAL, in.PRINCIPAL},
                                      {LicenseColumn::QUALITY_PRINCIPAL, QString()},
                                      {LicenseColumn::WORKING_MODE, QString()},
                                      {LicenseColumn::WORKING_SCOPE, in.WORKING_SCOPE},
                                      {LicenseColumn::STOREHOUSE_ADDRESS, QString()},
                                      {LicenseColumn::MONITOR_ORG_NAME, QString()},
                                      {LicenseColumn::LICENSE_DATE, QString()},
                                      {LicenseColumn::LICENSE_START_DATE, QString()},
                                      {LicenseColumn::LICENSE_END_DATE, in.LICENSE_END_DATE},
                                      {LicenseColumn::GSP_NUM, QString()},
                                      {LicenseColumn::GSP_DATE, QString()},
                                      {LicenseColumn::GSP_END_DATE, QString()},
                                      {LicenseColumn::LOGOUT_DATE, QString()}});
    // Changes are applied by ID, not by licence number, so that the older holder keeps its values.
    // An invalid QVariant, as in the line break case, stores NULL.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        Share().ExecSql(Dm().adoqryTmp(), QStringLiteral("UPDATE S_license SET %1 = ? WHERE ID = ?").arg(it.key()),
                        {it.value(), id});
    in.IS_LOGOUT = incomingLogout;
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it)
        incomingField(in, it.key()) = it.value().toString();

    QStringList shown;
    QString shownLabel;
    // The cells are copied into strings while the dialog is open, so nothing of the dialog is
    // touched after the question returns. The answer 忽略 keeps the stored row as it was.
    env->ui.onDialog([&](QObject *dialog) {
        auto *window = qobject_cast<TfrmOverrideOrIgnore *>(dialog);
        shown = tableLines(*window->tblDifferences);
        shownLabel = window->lblDifferences->text();
        return ScriptedUi::pressButton(QStringLiteral("BitBtn5"))(dialog);
    });
    RecordingProgress progress;
    ImportEngine engine(progress, AskOverrideOrIgnore);
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("新的一家"))); // merged before the question
    engine.MergeImportRecord(in);
    engine.commitGroup();
    QCOMPARE(env->ui.dialogsShown(), 1);
    QCOMPARE(shown, lines);
    QCOMPARE(shownLabel, label);
    // The one imported record is 京002, the one ignored is 京001.
    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(engine.counters().ignored, 1);
}

void TestImportEngine::dialogShortensLongValues()
{
    // The stored unit has 15 characters and the incoming one 18 with its line break, so the texts
    // come to 300 and 360 characters, far beyond the 40 a cell may show. Only the incoming text
    // holds line breaks.
    const QString storedScope = QStringLiteral("第二类：6815注射穿刺器械，").repeated(20);
    const QString incomingScope = QStringLiteral("第三类：6821医用电子仪器设备\r\n").repeated(20);
    InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京001")},
                   {LicenseColumn::CORP_NAME, QStringLiteral("某公司")},
                   {LicenseColumn::WORKING_SCOPE, storedScope}});
    THickeyInfo in = record(QStringLiteral("京001"), QStringLiteral("某公司"));
    // The stored row names no principal while record fills one in. Left as it is, that field would
    // add a third row to the table.
    in.PRINCIPAL.clear();
    in.WORKING_SCOPE = incomingScope;
    in.LICENSE_DATE = QStringLiteral("2020-01-02");

    QStringList cells;
    QStringList tips;
    env->ui.onDialog([&](QObject *dialog) {
        const QTableWidget &table = *qobject_cast<TfrmOverrideOrIgnore *>(dialog)->tblDifferences;
        for (int row = 0; row < table.rowCount(); ++row)
            for (int column = 0; column < 3; ++column) {
                cells << table.item(row, column)->text();
                tips << table.item(row, column)->toolTip();
            }
        return ScriptedUi::pressButton(QStringLiteral("BitBtn5"))(dialog);
    });
    AskOverrideOrIgnore(in);
    // Two rows of three cells: the scope in cells 0 to 2 and the issue date in 3 to 5. The indexes
    // below rest on this order.
    QCOMPARE(cells.size(), 6);
    QCOMPARE(cells[0], QStringLiteral("经营范围"));
    for (int cell : {1, 2}) {
        QVERIFY2(cells[cell].endsWith(QChar(0x2026)) && cells[cell].size() < 40, qPrintable(cells[cell]));
        QVERIFY(!cells[cell].contains(QLatin1Char('\n')));
    }
    // Without its last character, the ellipsis, the cell must be a plain beginning of the stored
    // text. The incoming cell cannot be checked this way, because its line breaks do not appear in
    // the cell; its tooltip, compared below, keeps them.
    QVERIFY(storedScope.startsWith(cells[1].chopped(1)));
    QCOMPARE(tips[1], storedScope);
    QCOMPARE(tips[2], incomingScope);
    // A short value shows whole, without a tooltip.
    QCOMPARE(cells.mid(3), (QStringList{QStringLiteral("发证日期"), QString(), QStringLiteral("2020-01-02")}));
    QCOMPARE(tips.mid(3), QStringList(3, QString()));
}

// One engine serves two runs, and it is begin that separates them, by dropping the remembered
// choice and the counters. Were the choice kept, the second record would be written unasked, with
// one dialog in all and the name 第二次.
void TestImportEngine::nextRunAsksAgain()
{
    store(QStringLiteral("京001"), QStringLiteral("旧"));
    env->ui.onDialog(ScriptedUi::pressButton(QStringLiteral("BitBtn1")));
    env->ui.onDialog(ScriptedUi::pressButton(QStringLiteral("BitBtn5")));
    RecordingProgress progress;
    ImportEngine engine(progress, AskOverrideOrIgnore);
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("第一次")));
    QVERIFY(SystemInfo().OverrideAll); // kept after the run
    engine.begin();
    QVERIFY(!SystemInfo().OverrideAll);
    // The first run left this at 1, so zero shows that begin resets the counters.
    QCOMPARE(engine.counters().overwritten, 0);
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("第二次")));
    QCOMPARE(env->ui.dialogsShown(), 2);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("第一次")});
}

// The log gets the statement with its text, while the memo for the operator names only the licence
// and the enterprise. Hence there are two labels for one failure.
void TestImportEngine::failedStatementsAreCountedLoggedAndReported_data()
{
    QTest::addColumn<bool>("duplicate");
    QTest::addColumn<QString>("logLabel");
    QTest::addColumn<QString>("memoLabel");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "insert")
            << false << QStringLiteral("导入记录失败！SQL：INSERT INTO S_license") << QStringLiteral("导入记录失败！");
        Backend::newRow(backend, "overwrite")
            << true << QStringLiteral("覆盖记录失败！SQL：UPDATE S_license") << QStringLiteral("覆盖记录失败！");
    }
}

void TestImportEngine::failedStatementsAreCountedLoggedAndReported()
{
    QFETCH(bool, duplicate);
    QFETCH(QString, logLabel);
    QFETCH(QString, memoLabel);
    if (duplicate)
        store(QStringLiteral("京001"), QStringLiteral("旧"));
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    engine.begin();
    THickeyInfo in = record(QStringLiteral("京001"), QStringLiteral("O'Neil公司"));
    in.CORPORATION = QString(40, QLatin1Char('x')); // wider than the column takes
    engine.MergeImportRecord(in);
    // PostgreSQL refuses further statements in a transaction after one has failed until it is
    // rolled back. That this record still goes in shows that the run recovers from a refused one.
    engine.MergeImportRecord(record(QStringLiteral("京009"), QStringLiteral("下一家"))); // the run goes on
    engine.commitGroup();

    // The refused record counts as failed and as nothing else, even when it was meant as an
    // overwrite. The one imported is 京009.
    QCOMPARE(engine.counters().failed, 1);
    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(engine.counters().overwritten, 0);
    QCOMPARE(progress.lines, QStringList{memoLabel + QStringLiteral("许可证号：京001   企业名称：O'Neil公司")});
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")),
             duplicate ? QStringList{QStringLiteral("旧")} : QStringList());

    QFile log(env->path(QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                        QStringLiteral(".log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The file is decoded with the system's encoding, so the checks below hold only if the log is
    // written in that same encoding.
    const QString text = QStringDecoder(QStringDecoder::System).decode(log.readAll());
    // One line end means one entry: the failure takes a single line, and the successful record
    // after it is not logged.
    QCOMPARE(text.count(QStringLiteral("\r\n")), 1);
    QVERIFY2(text.contains(logLabel), qPrintable(text));
    // The statement is written with its values: quoted, apostrophes doubled, in order.
    QVERIFY2(text.contains(QStringLiteral("'O''Neil公司'")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("'") + in.CORPORATION + QStringLiteral("'")));
    // No placeholder may be left in the logged statement; each has been replaced by its value.
    QVERIFY(!text.contains(QLatin1Char('?')));
}

void TestImportEngine::duplicateTestErrorEndsTheRun()
{
    // With the table renamed, the look-up for a duplicate itself fails, before any write is tried.
    Share().ExecSql(Dm().adoqryTmp(), QStringLiteral("ALTER TABLE S_license RENAME TO S_license_gone"));
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    engine.begin();
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             engine.MergeImportRecord(record(QStringLiteral("京1"), QStringLiteral("甲"))));
    // A failure of the duplicate test is no property of the record, so it is thrown to the caller
    // rather than counted, unlike a refused insert, after which the run goes on.
    QCOMPARE(engine.counters().failed, 0);
}

// During a run the write-ahead log is copied into the data file less often and stays
// bounded; afterwards the connection's settings are as before.
namespace {
// What another connection (another Mervanta, or this one after a kill) finds in the file.
int committedRows(const QString &file)
{
    // Stays -1 if the file cannot be opened or read, which keeps that case apart from an empty
    // table.
    int rows = -1;
    {
        // The connection and its query live in a block of their own, because Qt requires that no
        // object still uses a connection when removeDatabase drops it. Being a second connection,
        // it sees committed rows only.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("committed"));
        other.setDatabaseName(file);
        QSqlQuery query(other);
        if (other.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM S_license")) && query.next())
            rows = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("committed"));
    return rows;
}
} // namespace

// The duplicate question is open with nothing held (another operator writes the licence
// meanwhile, without waiting for a lock); the overwrite tests the rows again: written over
// only as they were asked about, asked again after another's change, and a licence deleted
// meanwhile is inserted.
void TestImportEngine::questionHoldsNothingAndIsAskedAgainOnAChange_data()
{
    QTest::addColumn<QString>("whileAsked"); // the other operator's change during the first question
    // Taken one per question, in order: 1 overwrites, 2 ignores.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("principals"); // of the licence's rows afterwards
    QTest::addColumn<int>("overwritten");
    const QString changed = QStringLiteral("UPDATE S_license SET PRINCIPAL = '他人' WHERE LICENSE_NUM = '京001'");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "unchanged, overwritten")
            << QString() << QList<int>{1} << 1 << QStringList{QStringLiteral("导入")} << 1;
        // The first answer 1 was given for a row whose principal was 原有. By the time of writing it
        // reads 他人, so the engine does not apply that answer but asks a second time, and only the
        // second answer decides.
        Backend::newRow(backend, "changed, asked again, overwritten")
            << changed << QList<int>{1, 1} << 2 << QStringList{QStringLiteral("导入")} << 1;
        Backend::newRow(backend, "changed, asked again, ignored")
            << changed << QList<int>{1, 2} << 2 << QStringList{QStringLiteral("他人")} << 0;
        Backend::newRow(backend, "deleted meanwhile, inserted")
            << QStringLiteral("DELETE FROM S_license WHERE LICENSE_NUM = '京001'") << QList<int>{1} << 1
            << QStringList{QStringLiteral("导入")} << 0;
    }
}

void TestImportEngine::questionHoldsNothingAndIsAskedAgainOnAChange()
{
    QFETCH(QString, whileAsked);
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, principals);
    QFETCH(int, overwritten);
    store(QStringLiteral("京001"), QStringLiteral("旧"), QStringLiteral("原有"));
    RecordingProgress progress;
    int asked = 0;
    QString failure;
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        // The change is made during the first question alone; asked is still 0 here because it is
        // raised in the return below.
        if (asked == 0 && !whileAsked.isEmpty())
            failure = backend.otherOperatorRuns(*env, {whileAsked});
        // An answer past the end of the list is 2, so a question too many is ignored and then
        // shows up in the count, instead of reading beyond the list.
        return answers.value(asked++, 2);
    });
    engine.begin();
    THickeyInfo in = record(QStringLiteral("京001"), QStringLiteral("新"));
    in.PRINCIPAL = QStringLiteral("导入");
    engine.MergeImportRecord(in);
    engine.commitGroup();
    // The error text is carried out of the function above and checked here, because the checking
    // macros return from the function they stand in, and there that would be one that has to give
    // an int.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(asked, questions);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("PRINCIPAL")), principals);
    QCOMPARE(engine.counters().overwritten, overwritten);
    // A record that was asked about twice is still counted once, either as imported, which
    // includes an overwrite, or as ignored.
    QCOMPARE(engine.counters().imported + engine.counters().ignored, 1);
}

void TestImportEngine::groupIsCommittedBeforeTheDialogAndAtTheEnd()
{
    store(QStringLiteral("京001"), QStringLiteral("旧"));
    const QString file = env->path(QStringLiteral("data.db"));
    RecordingProgress progress;
    int seenAtTheDialog = -1;
    ImportEngine engine(progress, [&](const THickeyInfo &) {
        // Counted inside the question, where rows of a transaction still open would be missing
        // from the other connection's view.
        seenAtTheDialog = committedRows(file);
        return 1;
    });
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("乙")));
    engine.MergeImportRecord(record(QStringLiteral("京003"), QStringLiteral("丙")));
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("新")));
    // The stored row and the two records merged before the question make 3. The overwrite adds no
    // row and 京004 adds one, hence 4 at the end; the 4 imported are three inserts and the
    // overwrite.
    QCOMPARE(seenAtTheDialog, 3);
    engine.MergeImportRecord(record(QStringLiteral("京004"), QStringLiteral("丁")));
    engine.commitGroup();
    QCOMPARE(committedRows(file), 4);
    QCOMPARE(engine.counters().imported, 4);
    QCOMPARE(engine.counters().overwritten, 1);
}

void TestImportEngine::recordsAreHandledInTheirOrder_data()
{
    Backend::addRows();
}

// More records than a server is sent at once, found, refused and empty ones among them:
// each is handled in its order, as one record at a time would be; the decision dialog
// opens with every record before it written, seen from another connection.
void TestImportEngine::recordsAreHandledInTheirOrder()
{
    store(QStringLiteral("京001"), QStringLiteral("旧"));
    RecordingProgress progress;
    QStringList askedFor;
    int seenAtTheFirstDialog = -1;
    ImportEngine engine(progress, [&](const THickeyInfo &found) {
        if (askedFor.isEmpty()) {
            // A clone takes over the connection's settings, so this works on the data file and on
            // the server alike. It has to be opened on its own, and it sees only what the run has
            // committed.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(Dm().adoConn(), QStringLiteral("other"));
            QSqlQuery query(other);
            if (other.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM S_license")) && query.next())
                seenAtTheFirstDialog = query.value(0).toInt();
        }
        // Stands outside the block above so that the clone and its query are gone by then. On
        // later questions no connection of this name exists, and the call does nothing.
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        askedFor << found.LICENSE_NUM;
        return found.LICENSE_NUM == QStringLiteral("京001") ? 1 : 2; // overwrite, then ignore
    });
    // As in the program: on a server the main window listens on the same connection, and
    // the import loop lets events run between records.
    const QString channel = QString::fromLatin1(SharedRegister::NotificationChannel);
    int notices = 0;
    if (backend.onServer()) {
        QVERIFY(Dm().adoConn().driver()->subscribeToNotification(channel));
        connect(Dm().adoConn().driver(), &QSqlDriver::notification, this, [&] { ++notices; });
    }
    engine.begin();
    // Three full batches and a part of one, so the last records go out only with commitGroup. The
    // positions below must lie within the count, which needs kSentRecords to be at least 84: 3 ×
    // 84 + 50 = 302, just past 300. With a smaller batch the repeated record would never be made.
    const int count = 3 * ImportEngine::kSentRecords + 50;
    const int found = 150, refused = 260, empty = 270, repeated = 300;
    for (int i = 0; i < count; ++i) {
        THickeyInfo in = record(QStringLiteral("新%1").arg(i), QStringLiteral("企业%1").arg(i));
        if (i == found)
            in = record(QStringLiteral("京001"), QStringLiteral("新名称"));
        if (i == refused)
            in.CORPORATION = QString(40, QLatin1Char('x')); // wider than the column takes
        if (i == empty)
            in.CORP_NAME.clear();
        // 新10 is not in the register beforehand; this run wrote it 290 records earlier. A
        // duplicate within the import is therefore found and asked about like a stored one.
        if (i == repeated)
            in = record(QStringLiteral("新10"), QStringLiteral("又一家"));
        engine.MergeImportRecord(in);
        QCoreApplication::processEvents();
    }
    engine.commitGroup();
    if (backend.onServer()) {
        QVERIFY(notices > 0); // the driver read its notices while the records were on their way
        // The subscription and the handler are removed before the function ends, since the handler
        // refers to the local counter. The null slot removes whatever this object had connected to
        // the signal.
        Dm().adoConn().driver()->unsubscribeFromNotification(channel);
        disconnect(Dm().adoConn().driver(), &QSqlDriver::notification, this, nullptr);
    }

    QCOMPARE(askedFor, (QStringList{QStringLiteral("京001"), QStringLiteral("新10")}));
    // The stored row and the 150 records before the found one make 151. More is allowed, since
    // records after it may already have been written when the question opens.
    QVERIFY2(seenAtTheFirstDialog >= 1 + found, qPrintable(QString::number(seenAtTheFirstDialog)));
    // Plain inserts write no line, so the memo holds just the four special records, in the order
    // in which they were merged.
    QCOMPARE(progress.lines,
             (QStringList{QStringLiteral("许可证号或企业名称有重复，覆盖原记录。许可证号：京001   企业名称：新名称"),
                          QStringLiteral("导入记录失败！许可证号：新260   企业名称：企业260"),
                          QStringLiteral("许可证号或企业名称为空，忽略此记录"),
                          QStringLiteral("许可证号或企业名称有重复，忽略此记录。许可证号：新10   企业名称：又一家")}));
    // Three records are not written: the refused, the empty and the repeated one. The overwrite
    // counts as imported but adds no row, so the table holds count - 4 inserted rows and the one
    // stored before, again count - 3.
    QCOMPARE(engine.counters().imported, count - 3);
    QCOMPARE(engine.counters().overwritten, 1);
    QCOMPARE(engine.counters().ignored, 2);
    QCOMPARE(engine.counters().failed, 1);
    QCOMPARE(rowCount(), count - 3);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("新名称")});
    QCOMPARE(row(QStringLiteral("新10"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("企业10")});
}

void TestImportEngine::foundAfterAnAbortIsLeftUnasked_data()
{
    // Qt Test takes no row before a column is declared, so there is one that the body does not
    // fetch. The single row is for the server, where records are sent ahead and their outcome is
    // read later.
    QTest::addColumn<bool>("unused");
    Backend::newRow(QStringLiteral("postgres"), "sent before the abort") << true;
}

// On a server what became of the records sent is read after the abort, which the run then
// honours: a record whose licence the register holds is ignored without a question.
void TestImportEngine::foundAfterAnAbortIsLeftUnasked()
{
    store(QStringLiteral("京001"), QStringLiteral("旧"));
    RecordingProgress progress;
    int asked = 0;
    // Counts the question and answers 1, so a question asked by mistake would also overwrite the
    // row and be seen in its name.
    ImportEngine engine(progress, [&](const THickeyInfo &) { return ++asked, 1; });
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("乙")));
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("新")));
    // The abort falls between sending and reading the outcome. 京002 has been inserted by then and
    // counts as imported; 京001 is found in the register and ignored, so the table ends with two
    // rows.
    progress.abortRequested = true;
    engine.commitGroup();
    QCOMPARE(asked, 0);
    QCOMPARE(engine.counters().imported, 1);
    QCOMPARE(engine.counters().ignored, 1);
    QCOMPARE(row(QStringLiteral("京001"), QStringLiteral("CORP_NAME")), QStringList{QStringLiteral("旧")});
    QCOMPARE(rowCount(), 2);
}

void TestImportEngine::fullDiskEndsTheRunAtTheFirstFailure_data()
{
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("insert") << false;
    QTest::newRow("overwrite") << true;
}

void TestImportEngine::fullDiskEndsTheRunAtTheFirstFailure()
{
    QFETCH(bool, duplicate);
    if (duplicate)
        store(QStringLiteral("京003"), QStringLiteral("旧"));
    // The reloader only counts, to show below that a stopped run reloads the list once.
    int reloads = 0;
    Share().setListReloader([&] { ++reloads; });
    RecordingProgress progress;
    ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
    engine.begin();
    engine.MergeImportRecord(record(QStringLiteral("京001"), QStringLiteral("甲")));
    engine.MergeImportRecord(record(QStringLiteral("京002"), QStringLiteral("乙")));
    // The database may not grow any more: SQLite refuses the next write that needs a page
    // as on a full disk (SQLITE_FULL).
    QSqlQuery pragma(Dm().adoConn());
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA page_count")) && pragma.next());
    // The limit is set to the size the database has now, so free space within existing pages can
    // still be used but no page can be added.
    const int pages = pragma.value(0).toInt();
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    // Ends the statement, so that it does not stay open on the connection during the write that
    // follows.
    pragma.finish();
    THickeyInfo big = record(QStringLiteral("京003"), QStringLiteral("丙"));
    // Seven characters repeated 3000 times make 21,000, or about 63,000 bytes in UTF-8, so the row
    // needs new pages whatever room is left in the present ones.
    big.WORKING_SCOPE = QStringLiteral("第三类医疗器械").repeated(3000);

    bool ended = false;
    try {
        // As the import commands run it: a stopped run reloads the list, then warns.
        RunImportShowingOutcome(progress, [&] {
            // Throws on the full disk, so the return below is not reached. RunImportShowingOutcome
            // shows the warning and then throws SilentAbort, which the test catches in place of
            // the calling command.
            engine.MergeImportRecord(big);
            return ImportResult{engine.counters(), 3};
        });
    } catch (const SilentAbort &) {
        ended = true;
    }
    QVERIFY(ended);
    // The two records merged before the failure are kept, as the warning tells the operator; the
    // third is the one counted as failed.
    QCOMPARE(engine.counters().imported, 2);
    QCOMPARE(engine.counters().failed, 1);
    QCOMPARE(env->ui.boxes().size(), 1);
    const ScriptedUi::Box box = env->ui.boxes().first();
    QCOMPARE(box.caption, QStringLiteral("失败"));
    QCOMPARE(box.flags & mb::IconMask, mb::IconWarning);
    QVERIFY2(box.text.startsWith(QStringLiteral("磁盘空间不足，导入已中止！\r\n此前导入的 2 条记录已保存，")),
             qPrintable(box.text));
    // The database's own message is part of the warning, after the text for the operator.
    QVERIFY2(box.text.contains(QStringLiteral("full")), qPrintable(box.text));
    QCOMPARE(reloads, 1);
    QCOMPARE(progress.lines.last(), QStringLiteral("磁盘空间不足，导入中止"));
    // With a stored 京003 there are three rows, and that one keeps its old name; without it there
    // are the two imported ones.
    QCOMPARE(rowCount(), duplicate ? 3 : 2);
    QCOMPARE(row(QStringLiteral("京003"), QStringLiteral("CORP_NAME")),
             duplicate ? QStringList{QStringLiteral("旧")} : QStringList());
}

void TestImportEngine::runRestoresTheLogSettings()
{
    // The settings belong to a connection, so they are read over the program's own one, which the
    // engine changes.
    const auto pragma = [](const char *name) {
        return Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("PRAGMA %1").arg(QLatin1String(name)));
    };
    const int checkpointPages = pragma("wal_autocheckpoint");
    const int journalLimit = pragma("journal_size_limit");
    const int cacheSize = pragma("cache_size");
    {
        // The engine is destroyed at the end of this block, and that alone brings the settings
        // back: no commitGroup or other closing call is made. The record merged here is still in
        // the table afterwards.
        RecordingProgress progress;
        ImportEngine engine(progress, [](const THickeyInfo &) { return 1; });
        engine.begin();
        engine.MergeImportRecord(record(QStringLiteral("京1"), QStringLiteral("甲")));
        // SQLite counts wal_autocheckpoint in pages and journal_size_limit in bytes, here
        // 67,108,864. A negative cache_size is an amount of memory rather than a number of pages,
        // here 256 MiB.
        QVERIFY(pragma("wal_autocheckpoint") > checkpointPages);
        QCOMPARE(pragma("journal_size_limit"), 64 * 1024 * 1024);
        QCOMPARE(pragma("cache_size"), -256 * 1024); // kilobytes
    }
    QCOMPARE(pragma("wal_autocheckpoint"), checkpointPages);
    QCOMPARE(pragma("journal_size_limit"), journalLimit);
    QCOMPARE(pragma("cache_size"), cacheSize);
    QCOMPARE(rowCount(), 1);
}

void TestImportEngine::summary_data()
{
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("toImport");
    QTest::newRow("finished") << false << 7;
    QTest::newRow("aborted") << true << 7;
    QTest::newRow("zero records") << false << 0;
}

void TestImportEngine::summary()
{
    QFETCH(bool, aborted);
    QFETCH(int, toImport);
    int reloads = 0;
    Share().setListReloader([&] { ++reloads; });
    RecordingProgress progress;
    progress.abortRequested = aborted;
    progress.setMaximum(toImport);
    // One short of the end, 6 of 7, so that the check of the position shows the summary moving the
    // bar to its end itself.
    progress.setPosition(toImport ? toImport - 1 : 0);
    ImportCounters counters;
    if (toImport)
        counters = ImportCounters{1, 2, 4, 1}; // overwritten, ignored, imported, failed
    ShowImportSummary(progress, counters, toImport);

    const QString n = QString::number(toImport);
    QStringList expected;
    // An abort adds this one line in front; the memo lines after it and the message box are the
    // same as for a finished run.
    if (aborted)
        expected << QStringLiteral("用户中止");
    // The memo does not list the failures; they appear in the message box alone.
    expected << QString() << QStringLiteral("导入完成！其中：")
             << QStringLiteral("    待导入记录：") + n + QStringLiteral(" 条")
             << QStringLiteral("    成功导入：%1 条").arg(counters.imported)
             << QStringLiteral("    覆盖记录：%1 条").arg(counters.overwritten)
             << QStringLiteral("    忽略记录：%1 条").arg(counters.ignored);
    QCOMPARE(progress.lines, expected);
    QCOMPARE(progress.position(), qint64(toImport));
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("提示"));
    QCOMPARE(env->ui.boxes().first().flags & mb::IconMask, mb::IconInformation);
    QCOMPARE(env->ui.boxes().first().text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：%1 条\r\n成功导入：%2 条\r\n覆盖记录：%3 条\r\n"
                            "忽略记录：%4 条\r\n导入失败：%5 条")
                 .arg(toImport)
                 .arg(counters.imported)
                 .arg(counters.overwritten)
                 .arg(counters.ignored)
                 .arg(counters.failed));
    // The list is reloaded once in all three cases, after an abort and with no records too.
    QCOMPARE(reloads, 1);
}

// The class with its Q_OBJECT stands in this source file, so its generated code has to be included
// here, after the class. QTEST_MAIN supplies the application object that the dialogs need.
QTEST_MAIN(TestImportEngine)
#include "tst_importengine.moc"
