#include "Backend.h"
#include "LicenseFixture.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/RecycleBin.h"
#include "core/Share.h"
#include "register/Main.h"
#include "register/RecycleBinForm.h"

#include <QAction>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QtTest>

// The words of a text separated by spaces.
static QStringList Words(const char *text)
{
    // A name must hold no space itself: "新企业 旧企业" gives two names. Empty parts are dropped, so
    // doubled spaces add no blank name.
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Deleting into the recycle table, and the window that gives licences back or removes
// them for good; on the data file and on a PostgreSQL server.
class TestRecycleBin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deleteAndRestoreGiveTheRowBackWhole_data();
    void deleteAndRestoreGiveTheRowBackWhole();
    void restoreOverAReusedNumber_data();
    void restoreOverAReusedNumber();
    void restoreAsksAgainWhenTheHolderChanged_data();
    void restoreAsksAgainWhenTheHolderChanged();
    void deleteOfARowChangedSinceListed_data();
    void deleteOfARowChangedSinceListed();
    void restoreOverARowChangedWhileAsked_data();
    void restoreOverARowChangedWhileAsked();
    void purgeAsksFirst_data();
    void purgeAsksFirst();
    void fullDiskKeepsTheRowsInTheRegister();

private:
    int count(const QString &table) const;
    // Deletes the rows through the main window's command, answering its question with Yes.
    void deleteThroughTheWindow(const QStringList &names);
    // Reads the list again and selects the rows holding these enterprise names.
    void selectInList(const QStringList &names);
    // Selects the recycle window's rows holding these enterprise names.
    static void selectEntries(TfrmRecycleBin &window, const QStringList &names);
    // The register column of the row with the enterprise name, in S_license or S_recycle.
    QString stored(const QString &table, const QString &corpName, const QString &column) const;

    Backend::Register backend; // dropped after the environment closes its connection
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TfrmMain> main;
};

void TestRecycleBin::init()
{
    env = std::make_unique<TestEnv>();
    // An empty string means the register opened. QFAIL returns from init() at once, so no main
    // window is built on a register that did not open.
    if (const QString failure = backend.open(*env); !failure.isEmpty())
        QFAIL(qPrintable(failure));
    main = std::make_unique<TfrmMain>();
    main->show();
    QCoreApplication::processEvents();
}

void TestRecycleBin::cleanup()
{
    // The window goes first because it works on the connection, then the environment, and last the
    // register they used. After a failed init() main is still null, and reset() then does nothing.
    main.reset();
    env.reset();
    backend = Backend::Register();
}

int TestRecycleBin::count(const QString &table) const
{
    // A table name cannot be a bound parameter, so it is put into the SQL text; callers pass fixed
    // names.
    return Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT count(*) FROM %1").arg(table));
}

void TestRecycleBin::deleteThroughTheWindow(const QStringList &names)
{
    selectInList(names);
    env->ui.answer(mb::IdYes);
    main->action(QStringLiteral("actDelete"))->trigger();
}

void TestRecycleBin::selectInList(const QStringList &names)
{
    main->ReloadList();
    main->grid()->clearSelection();
    for (int row = 0; row < main->listRowCount(); ++row)
        if (names.contains(main->listRow(row).value(LicenseColumn::CORP_NAME)))
            main->grid()->selectionModel()->select(main->grid()->model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestRecycleBin::selectEntries(TfrmRecycleBin &window, const QStringList &names)
{
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tblRecycle"));
    // Selecting below only adds rows, so an earlier selection would otherwise be restored or
    // purged as well. Column 1 holds the enterprise name.
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row)
        if (names.contains(table->item(row, 1)->text()))
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestRecycleBin::deleteAndRestoreGiveTheRowBackWhole_data()
{
    Backend::addRows();
}

void TestRecycleBin::deleteAndRestoreGiveTheRowBackWhole()
{
    const QString id = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("甲企业")},
                                      {LicenseColumn::LICENSE_NUM, QStringLiteral("京001")},
                                      {LicenseColumn::WORKING_SCOPE, QStringLiteral("一类\r\n二类")},
                                      {LicenseColumn::STOREHOUSE_ADDRESS, QStringLiteral("a$$b")},
                                      {LicenseColumn::STATUS, 1},
                                      {LicenseColumn::LAST_UPDATE_TIME, QStringLiteral("2024-03-03 10:00:00")},
                                      {LicenseColumn::GSP_NUM, QVariant()},
                                      {LicenseColumn::IS_LOGOUT, 1}});
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("乙企业")}, {LicenseColumn::LICENSE_NUM, QStringLiteral("京002")}});
    QSqlQuery before(Dm().adoConn());
    QVERIFY(before.exec(QStringLiteral("SELECT * FROM S_license WHERE ID = '%1'").arg(id)) && before.next());
    const QSqlRecord original = before.record();
    before.finish();

    deleteThroughTheWindow({QStringLiteral("甲企业"), QStringLiteral("乙企业")});
    QCOMPARE(env->ui.boxes().first().text, QStringLiteral("删除选定的 2 条记录吗？"));
    QCOMPARE(count(QStringLiteral("S_license")), 0);
    QCOMPARE(count(QStringLiteral("S_recycle")), 2);
    QCOMPARE(main->listRowCount(), 0);

    env->ui.clear();
    TfrmRecycleBin window;
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("tblRecycle"));
    QCOMPARE(table->rowCount(), 2);
    selectEntries(window, {QStringLiteral("甲企业")});
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnRestore")), Qt::LeftButton);
    QVERIFY(env->ui.boxes().isEmpty()); // nothing holds its number: no question
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("乙企业"));
    // Every column as it was, NULLs and status included, and the list shows it again.
    QSqlQuery after(Dm().adoConn());
    QVERIFY(after.exec(QStringLiteral("SELECT * FROM S_license WHERE ID = '%1'").arg(id)) && after.next());
    for (int c = 0; c < original.count(); ++c) {
        QCOMPARE(after.record().value(original.fieldName(c)), original.value(c));
        QCOMPARE(after.record().isNull(original.fieldName(c)), original.isNull(c));
    }
    after.finish();
    QCOMPARE(main->listRowCount(), 1);
    QCOMPARE(main->listRow(0).value(LicenseColumn::ID), id);
}

void TestRecycleBin::restoreOverAReusedNumber_data()
{
    QTest::addColumn<QString>("deletedNum"); // the licence number of the deleted licence
    QTest::addColumn<QString>("reusedNum");  // and the number as the other enterprise holds it now
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("registered"); // enterprise names in the register after restoring
    QTest::addColumn<QStringList>("recycled");   // and in the recycle table
    const QString number = QStringLiteral("京001");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "Yes overwrites")
            << number << number << int(mb::IdYes) << Words("旧企业") << Words("新企业");
        // No restores nothing: the entry stays in the recycle bin, one row holds the number.
        Backend::newRow(backend, "No leaves the entry")
            << number << number << int(mb::IdNo) << Words("新企业") << Words("旧企业");
        // The same licence as the editor and the imports see it: letter case aside, and the
        // deleted number's full-width digits and letters as their half-width form.
        Backend::newRow(backend, "other letter case") << QStringLiteral("jx(a)001") << QStringLiteral("JX(A)001")
                                                      << int(mb::IdYes) << Words("旧企业") << Words("新企业");
        Backend::newRow(backend, "full-width deleted number")
            << QStringLiteral("京（Ａ）００１") << QStringLiteral("京(A)001") << int(mb::IdYes) << Words("旧企业")
            << Words("新企业");
    }
}

void TestRecycleBin::restoreOverAReusedNumber()
{
    QFETCH(QString, deletedNum);
    QFETCH(QString, reusedNum);
    QFETCH(int, answer);
    QFETCH(QStringList, registered);
    QFETCH(QStringList, recycled);
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("旧企业")}, {LicenseColumn::LICENSE_NUM, deletedNum}});
    deleteThroughTheWindow({QStringLiteral("旧企业")});
    // Meanwhile the number is given to another enterprise.
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("新企业")}, {LicenseColumn::LICENSE_NUM, reusedNum}});
    main->ReloadList();

    env->ui.clear();
    TfrmRecycleBin window;
    selectEntries(window, {QStringLiteral("旧企业")});
    env->ui.answer(answer);
    window.btnRestoreClick();
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes()[0].text, QStringLiteral("许可证号已经存在！其企业名称为：新企业\r\n覆盖它吗？"));
    QCOMPARE(env->ui.boxes()[0].caption, QStringLiteral("确认"));
    QCOMPARE(env->ui.boxes()[0].flags, 0x124u); // Yes/No, question, No default: Yes overwrites

    const auto names = [](const QString &table) {
        QStringList found;
        QSqlQuery query(Dm().adoConn());
        query.exec(QStringLiteral("SELECT CORP_NAME FROM %1").arg(table));
        while (query.next())
            found << query.value(0).toString();
        found.sort();
        return found;
    };
    registered.sort();
    QCOMPARE(names(QStringLiteral("S_license")), registered);
    QCOMPARE(names(QStringLiteral("S_recycle")), recycled);
    QCOMPARE(main->listRowCount(), int(registered.size()));
    QCOMPARE(window.findChild<QTableWidget *>(QStringLiteral("tblRecycle"))->rowCount(), int(recycled.size()));
}

// While the operator is asked about the row holding the number, another operator gives the
// number to a third enterprise: Yes to the first question overwrites nothing it was not
// asked about; the question comes again, naming the row that holds the number now.
void TestRecycleBin::restoreAsksAgainWhenTheHolderChanged_data()
{
    Backend::addRows();
}

void TestRecycleBin::restoreAsksAgainWhenTheHolderChanged()
{
    const QString number = QStringLiteral("京002");
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("旧企业")}, {LicenseColumn::LICENSE_NUM, number}});
    deleteThroughTheWindow({QStringLiteral("旧企业")});
    const QString taken =
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("新企业")}, {LicenseColumn::LICENSE_NUM, number}});
    main->ReloadList();

    env->ui.clear();
    TfrmRecycleBin window;
    selectEntries(window, {QStringLiteral("旧企业")});
    bool changed = false;
    env->ui.onBox([&](const ScriptedUi::Box &) {
        if (changed)
            return;
        changed = true;
        QSqlQuery query(Dm().adoConn());
        Share().ExecSql(query, QStringLiteral("DELETE FROM S_license WHERE ID = ?"), {taken});
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("第三企业")}, {LicenseColumn::LICENSE_NUM, number}});
    });
    env->ui.answer(mb::IdYes);
    env->ui.answer(mb::IdYes);
    window.btnRestoreClick();
    env->ui.onBox({});
    QCOMPARE(env->ui.texts(), (QStringList{QStringLiteral("许可证号已经存在！其企业名称为：新企业\r\n覆盖它吗？"),
                                           QStringLiteral("许可证号已经存在！其企业名称为：第三企业\r\n覆盖它吗？")}));
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license")), 1);
    QCOMPARE(count(QStringLiteral("S_recycle")), 1);
    QSqlQuery query(Dm().adoConn());
    QVERIFY(query.exec(QStringLiteral("SELECT CORP_NAME FROM S_recycle")) && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("第三企业"));
}

QString TestRecycleBin::stored(const QString &table, const QString &corpName, const QString &column) const
{
    QSqlQuery query(Dm().adoConn());
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE CORP_NAME = ?").arg(column, table));
    query.addBindValue(corpName);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

// Another operator writes a licence after the list showed it: the delete asks, with nothing
// held, before it moves a row that is no longer as shown, and tests again after the answer.
void TestRecycleBin::deleteOfARowChangedSinceListed_data()
{
    QTest::addColumn<QList<int>>("answers"); // to the questions after 删除选定的 1 条记录吗？
    QTest::addColumn<bool>("againWhileAsked");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("deleted");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "取消 is the default") << QList<int>{} << false << 1 << false;
        Backend::newRow(backend, "查看最新内容") << QList<int>{mb::IdLatest} << false << 1 << false;
        Backend::newRow(backend, "仍然删除") << QList<int>{mb::IdProceed} << false << 1 << true;
        Backend::newRow(backend, "changed again while asked")
            << QList<int>{mb::IdProceed, mb::IdProceed} << true << 2 << true;
    }
}

void TestRecycleBin::deleteOfARowChangedSinceListed()
{
    QFETCH(QList<int>, answers);
    QFETCH(bool, againWhileAsked);
    QFETCH(int, questions);
    QFETCH(bool, deleted);
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("甲企业")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("D1")},
                   {LicenseColumn::REG_ADDRESS, QStringLiteral("旧地址")}});
    selectInList({QStringLiteral("甲企业")});
    // The time is left as it was: the change is seen by the values the list shows.
    const QString change = QStringLiteral("UPDATE S_license SET REG_ADDRESS = '%1' WHERE CORP_NAME = '甲企业'");
    QString failure = backend.otherOperatorRuns(*env, {change.arg(QStringLiteral("他人地址"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    env->ui.clear();
    bool changedAgain = false;
    env->ui.onBox([&](const ScriptedUi::Box &box) {
        if ((box.flags & mb::ButtonMask) == mb::LatestDeleteCancel && againWhileAsked && !changedAgain) {
            changedAgain = true;
            failure = backend.otherOperatorRuns(*env, {change.arg(QStringLiteral("第三地址"))});
        }
    });
    env->ui.answer(mb::IdYes);
    for (int answer : answers)
        env->ui.answer(answer);
    main->action(QStringLiteral("actDelete"))->trigger();
    env->ui.onBox({});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(env->ui.boxes().size(), 1 + questions);
    for (int i = 1; i <= questions; ++i) {
        QCOMPARE(env->ui.boxes()[i].text, QStringLiteral("该许可证在您打开后已被其他操作员修改。"));
        QCOMPARE(env->ui.boxes()[i].flags & mb::ButtonMask, mb::LatestDeleteCancel);
    }
    QCOMPARE(count(QStringLiteral("S_license")), deleted ? 0 : 1);
    QCOMPARE(count(QStringLiteral("S_recycle")), deleted ? 1 : 0);
    // What went into the recycle bin is the row as the operator agreed to delete it.
    if (deleted)
        QCOMPARE(stored(QStringLiteral("S_recycle"), QStringLiteral("甲企业"), QStringLiteral("REG_ADDRESS")),
                 againWhileAsked ? QStringLiteral("第三地址") : QStringLiteral("他人地址"));
}

// A restore over the row now holding the number: the row is written by another operator
// while the question is open (nothing held); the restore finds it changed and asks again.
void TestRecycleBin::restoreOverARowChangedWhileAsked_data()
{
    QTest::addColumn<int>("answer"); // to 该许可证在您打开后已被其他操作员修改。
    QTest::addColumn<bool>("restored");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "取消") << int(mb::IdCancel) << false;
        Backend::newRow(backend, "查看最新内容") << int(mb::IdLatest) << false;
        Backend::newRow(backend, "仍然恢复") << int(mb::IdProceed) << true;
    }
}

void TestRecycleBin::restoreOverARowChangedWhileAsked()
{
    QFETCH(int, answer);
    QFETCH(bool, restored);
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("旧企业")}, {LicenseColumn::LICENSE_NUM, QStringLiteral("京001")}});
    deleteThroughTheWindow({QStringLiteral("旧企业")});
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("新企业")}, {LicenseColumn::LICENSE_NUM, QStringLiteral("京001")}});
    env->ui.clear();
    QString failure;
    env->ui.onBox([&](const ScriptedUi::Box &box) {
        if ((box.flags & mb::ButtonMask) == mb::YesNo)
            failure = backend.otherOperatorRuns(
                *env, {QStringLiteral("UPDATE S_license SET REG_ADDRESS = '他人地址' WHERE CORP_NAME = '新企业'")});
    });
    TfrmRecycleBin window;
    selectEntries(window, {QStringLiteral("旧企业")});
    env->ui.answer(mb::IdYes);
    env->ui.answer(answer);
    window.btnRestoreClick();
    env->ui.onBox({});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(env->ui.boxes().size(), 2);
    QCOMPARE(env->ui.boxes()[1].text, QStringLiteral("该许可证在您打开后已被其他操作员修改。"));
    QCOMPARE(env->ui.boxes()[1].flags & mb::ButtonMask, mb::LatestRestoreCancel);
    QCOMPARE(stored(QStringLiteral("S_license"), restored ? QStringLiteral("旧企业") : QStringLiteral("新企业"),
                    QStringLiteral("LICENSE_NUM")),
             QStringLiteral("京001"));
    QCOMPARE(count(QStringLiteral("S_license")), 1);
    if (restored)
        QCOMPARE(stored(QStringLiteral("S_recycle"), QStringLiteral("新企业"), QStringLiteral("REG_ADDRESS")),
                 QStringLiteral("他人地址"));
}

void TestRecycleBin::purgeAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");
    for (const QString &backend : Backend::Names()) {
        // Three licences are deleted and two of them selected for purging: Yes leaves 3 - 2 = 1,
        // No leaves all 3.
        Backend::newRow(backend, "Yes deletes for good") << int(mb::IdYes) << 1;
        Backend::newRow(backend, "No keeps them") << int(mb::IdNo) << 3;
    }
}

void TestRecycleBin::purgeAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(int, left);
    for (const char *name : {"甲", "乙", "丙"})
        InsertLicense({{LicenseColumn::CORP_NAME, QString::fromUtf8(name)}});
    deleteThroughTheWindow({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
    env->ui.clear();
    TfrmRecycleBin window;
    selectEntries(window, {QStringLiteral("甲"), QStringLiteral("丙")});
    env->ui.answer(answer);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnPurge")), Qt::LeftButton);
    // Comparing the whole list also proves that just one question was asked.
    QCOMPARE(env->ui.texts(), QStringList{QStringLiteral("永久删除选定的 2 条记录吗？永久删除后无法恢复。")});
    // The second button, No, is the default here, unlike the overwrite question, because a purge
    // cannot be undone.
    QCOMPARE(env->ui.boxes()[0].flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
    QCOMPARE(count(QStringLiteral("S_recycle")), left);
    QCOMPARE(window.findChild<QTableWidget *>(QStringLiteral("tblRecycle"))->rowCount(), left);
    // Neither answer may put a row back into the register.
    QCOMPARE(count(QStringLiteral("S_license")), 0);
}

void TestRecycleBin::fullDiskKeepsTheRowsInTheRegister()
{
    // Rows whose copies do not fit into what is left of the file.
    const QString big(2000, QChar(0x4E2D));
    QSqlDatabase &db = Dm().adoConn();
    QVERIFY(db.transaction());
    for (int i = 0; i < 200; ++i)
        InsertLicense(
            {{LicenseColumn::CORP_NAME, QStringLiteral("企业%1").arg(i)}, {LicenseColumn::WORKING_SCOPE, big}});
    QVERIFY(db.commit());
    const int pages = Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("PRAGMA page_count"));
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    main->ReloadList();
    main->grid()->selectAll();
    env->ui.answer(mb::IdYes);
    main->action(QStringLiteral("actDelete"))->trigger();
    QCOMPARE(env->ui.texts().last(), QStringLiteral("删除失败，请稍后重试！"));
    QCOMPARE(count(QStringLiteral("S_license")), 200);
    QCOMPARE(count(QStringLiteral("S_recycle")), 0);
    QCOMPARE(main->listRowCount(), 200);
    QVERIFY(main->action(QStringLiteral("actDelete"))->isEnabled());
}

QTEST_MAIN(TestRecycleBin)
#include "tst_recyclebin.moc"
