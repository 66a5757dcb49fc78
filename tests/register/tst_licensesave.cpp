/*
 * Runs the licence save sequence against a real register table and checks the rows it leaves, the
 * boxes it shows and the result it reports. A typical test seeds rows straight into S_license,
 * queues the operator's answers in the scripted UI, calls save() with a Writer, then reads the
 * table back through ids() and row(). Answers and box hooks must be queued before the save, since
 * the save asks its questions while it runs. The tests share the connection reached through Dm(),
 * and init() and cleanup() set up and drop the environment and the register around each data row.
 * A refused or failed save is expected to show its message, throw SilentAbort and leave `changed`
 * false.
 */
#include "Backend.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/LicenseSave.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>
#include <QtTest>

// The save sequence and the writes of the licence editor, without its window: what reaches
// S_license, what is refused with which message, and what stays when a step fails.
namespace {
// These texts are compared whole with what the boxes show, so a change of wording in the save must
// be made here too. kFailed is the caption of the refusal and failure boxes, not a message.
const QString kNumTaken = QStringLiteral("许可证号已经存在！");
const QString kInsertFailed = QStringLiteral("添加失败，请稍后重试！");
const QString kUpdateFailed = QStringLiteral("修改失败，请稍后重试！");
const QString kDeleteFailed = QStringLiteral("删除记录失败，请稍后再试！");
const QString kFailed = QStringLiteral("失败");

// The values are picked so that a conversion shows in the stored row. The licence number is typed
// in full-width characters and must be stored as 京20A(药). Two of the four storehouse inputs are
// blank and must vanish from the joined text, giving x$$y. IS_LOGOUT is true because seeded rows
// hold 0.
LicenseInputs sampleInputs()
{
    LicenseInputs in;
    in.LICENSE_NUM = QStringLiteral("京２０Ａ（药）");
    in.CORP_NAME = QStringLiteral("北京康达医疗器械有限公司");
    in.REG_ADDRESS = QStringLiteral("北京市东城区1号");
    in.CORPORATION = QStringLiteral("张三");
    in.PRINCIPAL = QStringLiteral("李四");
    in.QUALITY_PRINCIPAL = QStringLiteral("王五");
    in.STOREHOUSE_ADDRESS = {QString(), QStringLiteral("x"), QString(), QStringLiteral("y")};
    in.WORKING_SCOPE = QStringLiteral("Ⅱ类\r\nⅢ类");
    in.LICENSE_START_DATE = QStringLiteral("2010-03-01");
    in.LICENSE_END_DATE = QStringLiteral("2015-02-28");
    in.MONITOR_ORG_NAME = QStringLiteral("北京市食品药品监督管理局");
    in.LICENSE_DATE = QStringLiteral("2010-03-01");
    in.IS_LOGOUT = true;
    in.LOGOUT_DATE = QStringLiteral("2011-01-02");
    return in;
}

// The editor's two writes over fixed inputs.
struct Writer : LicenseWriter {
    LicenseInputs in = sampleInputs();
    void InsertRecord() override { InsertLicense(Dm().adoqryLocalTemp(), in); }
    void UpdateRecord(const QString &id) override { UpdateLicense(Dm().adoqryLocalTemp(), id, in); }
};

// Inserts a row without going through the code under test. STATUS is 1 and the update time lies
// far back, so a row the save has written can be told from an untouched one: a save sets STATUS to
// 0. Columns not named here are left to the table.
void seed(const QString &id, const QString &corpName, const QString &licenseNum)
{
    QSqlQuery query(Dm().adoConn());
    Share().ExecSql(query,
                    QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, IS_LOGOUT, "
                                   "LAST_UPDATE_TIME) VALUES (?, ?, ?, 1, 0, '2001-01-01 00:00:00')"),
                    {id, corpName, licenseNum});
}

// Returns the row keyed by upper-case column name, or an empty map when the id is not there or the
// query fails. Looking up an absent key in the map gives an invalid QVariant, which reads as empty
// text or 0.
QVariantMap row(const QString &id)
{
    QSqlQuery query(Dm().adoConn());
    QVariantMap values;
    if (Share().OpenQuery(query, QStringLiteral("SELECT * FROM S_license WHERE ID = ?"), {id}) && query.next())
        for (int i = 0; i < query.record().count(); ++i)
            values.insert(query.record().fieldName(i).toUpper(), query.value(i)); // the server's are lower case
    return values;
}

// Sorted by ID so that whole lists can be compared: OTHER comes before OWN in the expected values.
QStringList ids()
{
    QSqlQuery query(Dm().adoConn());
    QStringList result;
    Share().OpenQuery(query, QStringLiteral("SELECT ID FROM S_license ORDER BY ID"));
    while (query.next())
        result << query.value(0).toString();
    return result;
}

// Makes the database itself refuse a delete, so the failure arises in the middle of a save that
// has already written. RAISE(ABORT) is SQLite's syntax, and the one test that calls this has no
// backend rows. ABORT undoes the failing statement only; earlier statements of the transaction
// stay until it is rolled back.
void forbidDeletes()
{
    QSqlQuery query(Dm().adoConn());
    Share().ExecSql(query, QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON S_license "
                                          "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END"));
}
} // namespace

// Qt Test runs the private slots in the order declared and takes the rows of each test from the
// slot of the same name ending in _data. Tests whose rows come from Backend::addRows or
// Backend::newRow are repeated for the backends listed there; the others have plain rows or none.
class TestLicenseSave : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls these two by name around each data row, not once per test function, so rows
    // seeded for one case do not reach the next.
    void init();
    void cleanup();

    void insertWritesTheWriteTable_data();
    void insertWritesTheWriteTable();
    void valuesAreBoundUnchanged_data();
    void valuesAreBoundUnchanged();
    void licenseNumberTakenIsRefused_data();
    void licenseNumberTakenIsRefused();
    void sameNameNoWritesOwnRecord_data();
    void sameNameNoWritesOwnRecord();
    void sameNameYesOverwritesTheOther_data();
    void sameNameYesOverwritesTheOther();
    void failedWritesKeepTheRegister_data();
    void failedWritesKeepTheRegister();
    void deleteAfterOverwriteFails();
    void sameNameQuestionHoldsNothing_data();
    void sameNameQuestionHoldsNothing();
    void updateOfAMissingRowWritesNothing();
    void saveOverAChangeSinceLoaded_data();
    void saveOverAChangeSinceLoaded();
    void loadSplitsStorehouses_data();
    void loadSplitsStorehouses();
    void loadOfAMissingRow();
    void blankInputs_data();
    void blankInputs();

private:
    // Another operator's change, made on a connection of its own without waiting for a
    // lock: it fails while this connection holds the write lock or a transaction.
    void otherOperatorChanges(const QStringList &statements);

    // Runs SaveLicense with the number and name taken from the writer, so the values checked for
    // duplicates are the ones written. Mode 0 adds and mode 1 modifies recordId. `loaded` is the
    // row as the editor first read it; left out, no such earlier state is handed over. SilentAbort
    // passes through to the caller, which is what the refusal tests wait for.
    LicenseSaveResult save(Writer &writer, int mode, const QString &recordId, bool &changed,
                           const std::optional<LicenseRow> &loaded = std::nullopt)
    {
        // As the editor saves: its refusals shown at once, its question asked as the editor asks it.
        QSqlQuery own(Dm().adoConn());
        // Assigned inside the lambda and read after it; when SaveLicense throws, the return is not
        // reached.
        LicenseSaveResult result{};
        TellRefusals([&] {
            result = SaveLicense(writer, {mode, recordId, writer.in.LICENSE_NUM, writer.in.CORP_NAME, loaded},
                                 Dm().adoqryLocalTemp(), own, changed, [](const QString &question) {
                                     return Share().Confirm(question, QStringLiteral("确认"), true);
                                 });
        });
        return result;
    }
    Backend::Register m_backend; // dropped after the environment closes its connection
    std::unique_ptr<TestEnv> m_env;
};

void TestLicenseSave::init()
{
    // The environment has to exist first because the register is opened into it. A failure text
    // from open() ends init() with QFAIL, and Qt Test then does not run the test function for that
    // row.
    m_env = std::make_unique<TestEnv>();
    if (const QString failure = m_backend.open(*m_env); !failure.isEmpty())
        QFAIL(qPrintable(failure));
}

void TestLicenseSave::cleanup()
{
    // The order matters: the environment goes first, and only then is the register replaced by a
    // fresh one, which lets go of the old.
    m_env.reset();
    m_backend = Backend::Register();
}

void TestLicenseSave::insertWritesTheWriteTable_data()
{
    Backend::addRows();
}

void TestLicenseSave::insertWritesTheWriteTable()
{
    Writer writer;
    bool changed = false;
    QCOMPARE(save(writer, 0, QString(), changed), LicenseSaveResult::Inserted);
    QVERIFY(changed);
    QVERIFY(m_env->ui.boxes().isEmpty());

    const QStringList stored = ids();
    QCOMPARE(stored.size(), 1);
    // The id is made by the save, not by the caller, who passed an empty one: 32 upper-case
    // hexadecimal digits without braces or hyphens.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(stored[0]).hasMatch());
    const QVariantMap r = row(stored[0]);
    QCOMPARE(r[QStringLiteral("LICENSE_NUM")].toString(), QStringLiteral("京20A(药)"));
    QCOMPARE(r[QStringLiteral("STOREHOUSE_ADDRESS")].toString(), QStringLiteral("x$$y"));
    // The line break must come back as the same two characters, so the text is neither trimmed nor
    // normalised on its way to the table.
    QCOMPARE(r[QStringLiteral("WORKING_SCOPE")].toString(), QStringLiteral("Ⅱ类\r\nⅢ类"));
    QCOMPARE(r[QStringLiteral("STATUS")].toInt(), 0);
    QCOMPARE(r[QStringLiteral("IS_LOGOUT")].toInt(), 1);
    QCOMPARE(r[QStringLiteral("LOGOUT_DATE")].toString(), QStringLiteral("2011-01-02"));
    QCOMPARE(r[QStringLiteral("LICENSE_START_DATE")].toString(), QStringLiteral("2010-03-01"));
    const QDateTime written =
        QDateTime::fromString(r[QStringLiteral("LAST_UPDATE_TIME")].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Needed before the next check: secsTo() returns 0 when either time is invalid, so an
    // unreadable timestamp would pass as written just now.
    QVERIFY(written.isValid());
    QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 60);
    // The columns without an input are written as empty text, never left NULL.
    for (const char *column : {"WORKING_MODE", "GSP_NUM", "GSP_DATE", "GSP_END_DATE"}) {
        // A NULL and a column missing from the row both give a null QVariant here, so the check
        // tells empty text from either.
        const QVariant value = r[QString::fromLatin1(column)];
        QVERIFY2(!value.isNull() && value.toString().isEmpty(), column);
    }
}

void TestLicenseSave::valuesAreBoundUnchanged_data()
{
    QTest::addColumn<QString>("text");
    for (const QString &backend : Backend::Names()) {
        // Each text would break or change a statement put together by pasting values in: a quote
        // ends the literal early, % and _ are wildcards in a LIKE pattern, and the last row closes
        // the VALUES list and starts a DELETE.
        Backend::newRow(backend, "apostrophe") << QStringLiteral("O'Brien's 公司");
        Backend::newRow(backend, "quotes") << QStringLiteral("\"康达\" ''");
        Backend::newRow(backend, "percent") << QStringLiteral("100% _x%");
        Backend::newRow(backend, "line breaks") << QStringLiteral("a\r\nb\nc");
        Backend::newRow(backend, "statement text") << QStringLiteral("x'); DELETE FROM S_license; --");
    }
}

void TestLicenseSave::valuesAreBoundUnchanged()
{
    QFETCH(QString, text);
    // A bystander row. Two ids after the save show that the text was stored as data and that no
    // statement inside it ran.
    seed(QStringLiteral("KEEP"), QStringLiteral("另一家"), QStringLiteral("K1"));
    Writer writer;
    writer.in.CORP_NAME = text;
    writer.in.LICENSE_NUM = text.left(120);
    writer.in.WORKING_SCOPE = text;
    // A single filled storehouse is stored without a $$ separator, so the column must equal the
    // text itself.
    writer.in.STOREHOUSE_ADDRESS = {text, QString(), QString(), QString()};
    bool changed = false;
    QCOMPARE(save(writer, 0, QString(), changed), LicenseSaveResult::Inserted);

    QStringList stored = ids();
    QCOMPARE(stored.size(), 2);
    stored.removeAll(QStringLiteral("KEEP"));
    const QVariantMap r = row(stored[0]);
    QCOMPARE(r[QStringLiteral("CORP_NAME")].toString(), text);
    QCOMPARE(r[QStringLiteral("WORKING_SCOPE")].toString(), text);
    QCOMPARE(r[QStringLiteral("STOREHOUSE_ADDRESS")].toString(), text);
    // The licence number alone is expected in half-width form; the other three columns must hold
    // the text exactly as given.
    QCOMPARE(r[QStringLiteral("LICENSE_NUM")].toString(), TSystemInfo::ToHalfWidth(text.left(120)));

    // The same texts find the record again in the tests that read them back.
    Writer second;
    // The second writer keeps the sample enterprise name, so only the number collides. The single
    // message shows that the duplicate check also finds numbers holding quotes, wildcards or line
    // breaks.
    second.in.LICENSE_NUM = text.left(120);
    QVERIFY_THROWS_EXCEPTION(SilentAbort, save(second, 0, QString(), changed));
    QCOMPARE(m_env->ui.texts(), QStringList{kNumTaken});
}

void TestLicenseSave::licenseNumberTakenIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    // The stored row "OTHER" holds A123; the edited row "OWN" holds B9.
    for (const QString &backend : Backend::Names()) {
        // The comparison ignores letter case and character width: a123 and Ａ１２３ both meet the
        // stored A123, while A124 does not. In modify mode the edited row is left out of the
        // search, so B9 may be saved again over itself.
        Backend::newRow(backend, "add, same number") << 0 << QStringLiteral("A123") << true;
        Backend::newRow(backend, "add, other letter case") << 0 << QStringLiteral("a123") << true;
        Backend::newRow(backend, "add, full-width form of it") << 0 << QStringLiteral("Ａ１２３") << true;
        Backend::newRow(backend, "add, new number") << 0 << QStringLiteral("A124") << false;
        Backend::newRow(backend, "modify, another row's number") << 1 << QStringLiteral("A123") << true;
        Backend::newRow(backend, "modify, its own number") << 1 << QStringLiteral("B9") << false;
    }
}

void TestLicenseSave::licenseNumberTakenIsRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    seed(QStringLiteral("OTHER"), QStringLiteral("甲公司"), QStringLiteral("A123"));
    seed(QStringLiteral("OWN"), QStringLiteral("乙公司"), QStringLiteral("B9"));
    Writer writer;
    writer.in.LICENSE_NUM = typed;
    bool changed = false;
    if (!refused) {
        // Neither seeded row bears the sample enterprise name, so no same-name question comes up
        // and no answer has to be queued. OWN is passed in add mode as well, where it must have no
        // effect.
        save(writer, mode, QStringLiteral("OWN"), changed);
        QVERIFY(changed);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(SilentAbort, save(writer, mode, QStringLiteral("OWN"), changed));
    QVERIFY(!changed);
    QCOMPARE(m_env->ui.boxes().size(), 1);
    QCOMPARE(m_env->ui.boxes()[0].text, kNumTaken);
    QCOMPARE(m_env->ui.boxes()[0].caption, kFailed);
    QCOMPARE(m_env->ui.boxes()[0].flags, mb::IconWarning);
    // A refusal comes before any write: no row is added, and the edited one keeps its name.
    QCOMPARE(ids(), (QStringList{QStringLiteral("OTHER"), QStringLiteral("OWN")}));
    QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("CORP_NAME")].toString(), QStringLiteral("乙公司"));
}

void TestLicenseSave::sameNameNoWritesOwnRecord_data()
{
    QTest::addColumn<int>("mode");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "add") << 0;
        Backend::newRow(backend, "modify") << 1;
    }
}

void TestLicenseSave::sameNameNoWritesOwnRecord()
{
    QFETCH(int, mode);
    Writer writer;
    seed(QStringLiteral("OTHER"), writer.in.CORP_NAME, QStringLiteral("Z-7"));
    seed(QStringLiteral("OWN"), QStringLiteral("旧名称"), QStringLiteral("B9"));
    // No means that the other row is left alone, not that the save is given up: the operator's own
    // insert or update still goes ahead.
    m_env->ui.answer(mb::IdNo);
    bool changed = false;
    const LicenseSaveResult result = save(writer, mode, QStringLiteral("OWN"), changed);

    QCOMPARE(m_env->ui.boxes().size(), 1);
    QCOMPARE(m_env->ui.boxes()[0].text, QStringLiteral("企业名称已经存在！其许可证号为：Z-7\r\n覆盖它吗？"));
    QCOMPARE(m_env->ui.boxes()[0].caption, QStringLiteral("确认"));
    QCOMPARE(m_env->ui.boxes()[0].flags, mb::YesNo | mb::IconQuestion);
    QVERIFY(changed);
    QCOMPARE(row(QStringLiteral("OTHER"))[QStringLiteral("LICENSE_NUM")].toString(), QStringLiteral("Z-7"));
    if (mode == 0) {
        QCOMPARE(result, LicenseSaveResult::Inserted);
        // OTHER, OWN and the new row. OWN still has its old name although its id was passed,
        // because add mode does not touch it.
        QCOMPARE(ids().size(), 3); // a second record with the same name
        QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("CORP_NAME")].toString(), QStringLiteral("旧名称"));
    } else {
        QCOMPARE(result, LicenseSaveResult::Updated);
        QCOMPARE(ids().size(), 2);
        QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("CORP_NAME")].toString(), writer.in.CORP_NAME);
        QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("STATUS")].toInt(), 0);
    }
}

void TestLicenseSave::sameNameYesOverwritesTheOther_data()
{
    // The same two modes on the same backends; only the operator's answer differs.
    sameNameNoWritesOwnRecord_data();
}

void TestLicenseSave::sameNameYesOverwritesTheOther()
{
    QFETCH(int, mode);
    Writer writer;
    seed(QStringLiteral("OTHER"), writer.in.CORP_NAME, QStringLiteral("Z-7"));
    seed(QStringLiteral("OWN"), QStringLiteral("旧名称"), QStringLiteral("B9"));
    m_env->ui.answer(mb::IdYes);
    bool changed = false;
    // Overwritten is reported in both modes. The inputs go into OTHER, the row that already bore
    // the name; in modify mode the edited row OWN is then deleted, so one licence does not end up
    // in two rows.
    QCOMPARE(save(writer, mode, QStringLiteral("OWN"), changed), LicenseSaveResult::Overwritten);
    QVERIFY(changed);

    const QVariantMap other = row(QStringLiteral("OTHER"));
    QCOMPARE(other[QStringLiteral("LICENSE_NUM")].toString(), QStringLiteral("京20A(药)"));
    QCOMPARE(other[QStringLiteral("REG_ADDRESS")].toString(), writer.in.REG_ADDRESS);
    QCOMPARE(other[QStringLiteral("STATUS")].toInt(), 0);
    // Add mode adds nothing; modify mode leaves only the overwritten record.
    const QStringList expected =
        mode == 0 ? QStringList{QStringLiteral("OTHER"), QStringLiteral("OWN")} : QStringList{QStringLiteral("OTHER")};
    QCOMPARE(ids(), expected);
}

void TestLicenseSave::failedWritesKeepTheRegister_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("answer"); // to the same-name question; 0 when there is none
    QTest::addColumn<QString>("message");
    for (const QString &backend : Backend::Names()) {
        // The message follows the write that failed, not the mode. Overwriting in add mode updates
        // an existing row, so it reports the update text although the operator was adding.
        Backend::newRow(backend, "insert") << 0 << 0 << kInsertFailed;
        Backend::newRow(backend, "update") << 1 << 0 << kUpdateFailed;
        Backend::newRow(backend, "overwrite, add mode") << 0 << mb::IdYes << kUpdateFailed;
        Backend::newRow(backend, "overwrite, modify mode") << 1 << mb::IdYes << kUpdateFailed;
    }
}

void TestLicenseSave::failedWritesKeepTheRegister()
{
    QFETCH(int, mode);
    QFETCH(int, answer);
    QFETCH(QString, message);
    Writer writer;
    // Longer than its column: the database refuses the row.
    writer.in.CORPORATION = QString(40, QLatin1Char('x'));
    seed(QStringLiteral("OWN"), QStringLiteral("旧名称"), QStringLiteral("B9"));
    // A non-zero answer also brings in the row that causes the question. Without it nothing bears
    // the name, and the save goes straight to its own insert or update.
    if (answer) {
        seed(QStringLiteral("OTHER"), writer.in.CORP_NAME, QStringLiteral("Z-7"));
        m_env->ui.answer(answer);
    }
    const QStringList before = ids();
    bool changed = false;
    QVERIFY_THROWS_EXCEPTION(SilentAbort, save(writer, mode, QStringLiteral("OWN"), changed));
    QVERIFY(!changed);
    // The last box is the one compared, because in the overwrite cases the same-name question was
    // shown before it.
    QCOMPARE(m_env->ui.texts().last(), message);
    QCOMPARE(m_env->ui.boxes().last().caption, kFailed);
    QCOMPARE(ids(), before);
    QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("CORP_NAME")].toString(), QStringLiteral("旧名称"));
}

void TestLicenseSave::deleteAfterOverwriteFails()
{
    Writer writer;
    seed(QStringLiteral("OTHER"), writer.in.CORP_NAME, QStringLiteral("Z-7"));
    seed(QStringLiteral("OWN"), QStringLiteral("旧名称"), QStringLiteral("B9"));
    // Must come after the seeding and before the save. In modify mode with Yes, the update of
    // OTHER succeeds and the delete of OWN fails, so this reaches the point where half of the work
    // is done.
    forbidDeletes();
    m_env->ui.answer(mb::IdYes);
    bool changed = false;
    QVERIFY_THROWS_EXCEPTION(SilentAbort, save(writer, 1, QStringLiteral("OWN"), changed));
    QCOMPARE(m_env->ui.texts().last(), kDeleteFailed);
    // The save is one transaction: the other record is not left overwritten beside the
    // edited one (two rows of one licence); the register is as it was.
    QCOMPARE(ids(), (QStringList{QStringLiteral("OTHER"), QStringLiteral("OWN")}));
    QCOMPARE(row(QStringLiteral("OTHER"))[QStringLiteral("LICENSE_NUM")].toString(), QStringLiteral("Z-7"));
    QVERIFY(!changed);
}

void TestLicenseSave::otherOperatorChanges(const QStringList &statements)
{
    // A non-empty text means that the other operator's statements did not go through, for instance
    // because a lock was held. QVERIFY2 returns from this helper only, so the calling test goes on
    // with its own checks.
    const QString failure = m_backend.otherOperatorRuns(*m_env, statements);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The question about a row with the enterprise name is asked with no lock or transaction
// held (another operator goes on writing meanwhile); the save then tests again: a row that
// no longer bears the name is left alone, another row that now bears it is asked about.
void TestLicenseSave::sameNameQuestionHoldsNothing_data()
{
    QTest::addColumn<QString>("change");       // what the other operator does while this one is asked
    QTest::addColumn<int>("questions");        // how many questions this operator gets
    QTest::addColumn<QStringList>("expected"); // enterprise name: licence number, for each row afterwards
    const QString name = sampleInputs().CORP_NAME;
    for (const QString &backend : Backend::Names()) {
        // OTHER is renamed while the question stands. The Yes then has no row to apply to, so the
        // save inserts a new one: the renamed row keeps Z-7 and the new one holds 京20A(药).
        Backend::newRow(backend, "the other row renamed")
            << QStringLiteral("UPDATE S_license SET CORP_NAME = '改名' WHERE ID = 'OTHER'") << 1
            << QStringList{QStringLiteral("改名:Z-7"), name + QStringLiteral(":京20A(药)")};
        // OTHER disappears and ANOTHER takes the name. The first Yes was given for Z-7 and does
        // not count for Q-1, so a second question follows; after its Yes ANOTHER is overwritten
        // and remains the only row.
        Backend::newRow(backend, "another row takes the name")
            << QStringLiteral("DELETE FROM S_license WHERE ID = 'OTHER';"
                              "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, IS_LOGOUT) "
                              "VALUES ('ANOTHER', '%1', 'Q-1', 1, 0)")
                   .arg(name)
            << 2 << QStringList{name + QStringLiteral(":京20A(药)")};
    }
}

void TestLicenseSave::sameNameQuestionHoldsNothing()
{
    QFETCH(QString, change);
    QFETCH(int, questions);
    QFETCH(QStringList, expected);
    Writer writer;
    seed(QStringLiteral("OTHER"), writer.in.CORP_NAME, QStringLiteral("Z-7"));
    bool changedMeanwhile = false;
    // The hook runs for each box, so the flag keeps the change to the first question; a second run
    // would insert ANOTHER again. The change is split at semicolons because the helper takes
    // separate statements.
    m_env->ui.onBox([&](const ScriptedUi::Box &) {
        if (!changedMeanwhile)
            otherOperatorChanges(change.split(QLatin1Char(';')));
        changedMeanwhile = true;
    });
    // Two answers are queued for the case with two questions; the renamed case uses just one.
    m_env->ui.answer(mb::IdYes);
    m_env->ui.answer(mb::IdYes);
    bool changed = false;
    save(writer, 0, QString(), changed);
    // The hook holds references to locals of this function, while the UI lives on until cleanup(),
    // so it is taken off before they go out of scope.
    m_env->ui.onBox({});
    QVERIFY(changed);
    QCOMPARE(m_env->ui.boxes().size(), questions);
    if (questions == 2)
        QCOMPARE(m_env->ui.boxes()[1].text, QStringLiteral("企业名称已经存在！其许可证号为：Q-1\r\n覆盖它吗？"));
    QStringList rows;
    QSqlQuery query(Dm().adoConn());
    Share().OpenQuery(query, QStringLiteral("SELECT CORP_NAME, LICENSE_NUM FROM S_license ORDER BY LICENSE_NUM DESC"));
    while (query.next())
        rows << query.value(0).toString() + QLatin1Char(':') + query.value(1).toString();
    // Both lists are sorted here, so the result does not depend on how a database orders the text.
    rows.sort();
    expected.sort();
    QCOMPARE(rows, expected);
}

void TestLicenseSave::updateOfAMissingRowWritesNothing()
{
    seed(QStringLiteral("OWN"), QStringLiteral("旧名称"), QStringLiteral("B9"));
    // Calls the write directly, without the checks of the save. An UPDATE that matches no row is
    // no error in SQL: nothing is thrown, no box is shown, and the row is not inserted instead.
    UpdateLicense(Dm().adoqryLocalTemp(), QStringLiteral("GONE"), sampleInputs());
    QVERIFY(m_env->ui.boxes().isEmpty());
    QCOMPARE(ids(), QStringList{QStringLiteral("OWN")});
    QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("CORP_NAME")].toString(), QStringLiteral("旧名称"));
}

// Another operator writes the licence after this one loaded it into the editor (an import
// overwrites it) and before, or while, this one is asked: the save writes nothing over that
// change without the operator's answer, which is asked with nothing held; after 仍然保存 the
// row is tested again and a further change is asked about again. The other's change
// leaves LAST_UPDATE_TIME as it was (two writes within one second): the whole row counts.
void TestLicenseSave::saveOverAChangeSinceLoaded_data()
{
    QTest::addColumn<QString>("before");     // the other operator's change before the save
    QTest::addColumn<QString>("whileAsked"); // and during the first question
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("address"); // REG_ADDRESS afterwards
    const QString theirs = QStringLiteral("UPDATE S_license SET REG_ADDRESS = '他人地址' WHERE ID = 'OWN'");
    const QString again = QStringLiteral("UPDATE S_license SET REG_ADDRESS = '第三地址' WHERE ID = 'OWN'");
    const QString mine = sampleInputs().REG_ADDRESS;
    using R = LicenseSaveResult;
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "unchanged") << QString() << QString() << QList<int>{} << int(R::Updated) << 0 << mine;
        // With no answer queued, the save must end as Kept, so dismissing the question never
        // overwrites the other's change.
        Backend::newRow(backend, "changed, 取消 is the default")
            << theirs << QString() << QList<int>{} << int(R::Kept) << 1 << QStringLiteral("他人地址");
        Backend::newRow(backend, "changed, 查看最新内容")
            << theirs << QString() << QList<int>{mb::IdLatest} << int(R::ShowLatest) << 1 << QStringLiteral("他人地址");
        Backend::newRow(backend, "changed, 仍然保存")
            << theirs << QString() << QList<int>{mb::IdProceed} << int(R::Updated) << 1 << mine;
        // Proceeding covers just the state the operator was asked about. After the first 仍然保存 the
        // row holds 第三地址, which is a new change, so it is asked about again before the save
        // writes.
        Backend::newRow(backend, "changed again while asked, 仍然保存 twice")
            << theirs << again << QList<int>{mb::IdProceed, mb::IdProceed} << int(R::Updated) << 2 << mine;
        Backend::newRow(backend, "changed again while asked, then 取消")
            << theirs << again << QList<int>{mb::IdProceed, mb::IdCancel} << int(R::Kept) << 2
            << QStringLiteral("第三地址");
    }
}

void TestLicenseSave::saveOverAChangeSinceLoaded()
{
    QFETCH(QString, before);
    QFETCH(QString, whileAsked);
    QFETCH(QList<int>, answers);
    QFETCH(int, result);
    QFETCH(int, questions);
    QFETCH(QString, address);
    seed(QStringLiteral("OWN"), QStringLiteral("旧名称"), QStringLiteral("B9"));
    // Reads the row as the editor would on opening it. It has to be read before the other
    // operator's change, since the save compares the row in the table with this copy.
    const std::optional<LicenseRow> loaded = Dm().store().FindById(Dm().adoqryLocalTemp(), QStringLiteral("OWN"));
    QVERIFY(loaded);
    if (!before.isEmpty())
        otherOperatorChanges({before});
    bool changedMeanwhile = false;
    m_env->ui.onBox([&](const ScriptedUi::Box &) {
        if (!whileAsked.isEmpty() && !changedMeanwhile)
            otherOperatorChanges({whileAsked});
        changedMeanwhile = true;
    });
    for (int answer : answers)
        m_env->ui.answer(answer);
    Writer writer;
    bool changed = false;
    QCOMPARE(int(save(writer, 1, QStringLiteral("OWN"), changed, loaded)), result);
    m_env->ui.onBox({});
    QCOMPARE(m_env->ui.boxes().size(), questions);
    for (const ScriptedUi::Box &box : m_env->ui.boxes()) {
        QCOMPARE(box.text, QStringLiteral("该许可证在您打开后已被其他操作员修改。"));
        // Only the button bits are compared; the mask drops the other flags of the box.
        QCOMPARE(box.flags & mb::ButtonMask, mb::LatestSaveCancel);
    }
    // `changed` follows the write: Kept and ShowLatest leave it false because nothing of this
    // operator's reached the table.
    QCOMPARE(changed, result == int(LicenseSaveResult::Updated));
    QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("REG_ADDRESS")].toString(), address);
}

void TestLicenseSave::loadSplitsStorehouses_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("inputs");
    // There are four inputs, so the text is cut at the first three separators and the fourth input
    // keeps the rest, d$$e. Joined again this gives a$$b$$c$$d$$e, so a fifth storehouse is not
    // lost by opening and saving the record.
    QTest::newRow("more than four") << QStringLiteral("a$$b$$c$$d$$e")
                                    << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                   QStringLiteral("d$$e")};
    QTest::newRow("two") << QStringLiteral("x$$y")
                         << QStringList{QStringLiteral("x"), QStringLiteral("y"), QString(), QString()};
    QTest::newRow("one") << QStringLiteral("仓库")
                         << QStringList{QStringLiteral("仓库"), QString(), QString(), QString()};
    QTest::newRow("none") << QString() << QStringList{QString(), QString(), QString(), QString()};
}

void TestLicenseSave::loadSplitsStorehouses()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, inputs);
    seed(QStringLiteral("OWN"), QStringLiteral("乙公司"), QStringLiteral("B9"));
    QSqlQuery query(Dm().adoConn());
    // IS_LOGOUT is set to 1 here because the seeded 0 could not be told from a flag that was never
    // read.
    Share().ExecSql(
        query, QStringLiteral("UPDATE S_license SET STOREHOUSE_ADDRESS = ?, IS_LOGOUT = 1 WHERE ID = 'OWN'"), {stored});

    const std::optional<LicenseInputs> loaded = LoadLicense(Dm().adoqryLocalTemp(), QStringLiteral("OWN"));
    QVERIFY(loaded);
    QCOMPARE(QStringList(loaded->STOREHOUSE_ADDRESS.begin(), loaded->STOREHOUSE_ADDRESS.end()), inputs);
    QCOMPARE(loaded->CORP_NAME, QStringLiteral("乙公司"));
    QVERIFY(loaded->IS_LOGOUT);
    QVERIFY(loaded->REG_ADDRESS.isEmpty());

    // Written back unchanged.
    Writer writer;
    writer.in = *loaded;
    // Goes to the write itself, past the duplicate checks: only the way from column to inputs and
    // back is tested.
    writer.UpdateRecord(QStringLiteral("OWN"));
    QCOMPARE(row(QStringLiteral("OWN"))[QStringLiteral("STOREHOUSE_ADDRESS")].toString(), stored);
}

void TestLicenseSave::loadOfAMissingRow()
{
    // A missing row gives an empty optional rather than blank inputs, so a caller can tell it from
    // a record without values.
    QVERIFY(!LoadLicense(Dm().adoqryLocalTemp(), QStringLiteral("GONE")));
}

void TestLicenseSave::blankInputs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("spaces and controls") << QStringLiteral(" \t\r\n ") << true;
    // Two ideographic spaces count as text although Qt's own trimming would remove them, so
    // IsBlankInput cannot be replaced by a test on trimmed().
    QTest::newRow("ideographic spaces") << QStringLiteral("　　") << false;
    QTest::newRow("text") << QStringLiteral(" a ") << false;
}

void TestLicenseSave::blankInputs()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(IsBlankInput(text), blank);
}

// The class is declared in a .cpp file, so the moc output has to be included below it for its
// slots to be found.
QTEST_MAIN(TestLicenseSave)
#include "tst_licensesave.moc"
