/*
 * Exercises the licence editor through its widgets and checks the outcome in the widgets
 * themselves, in the message boxes recorded by the test environment and in the rows of S_license.
 * Before a test function runs, and again for each of its data rows, init() builds a fresh TestEnv
 * and hooks a counter into the list reload. Most tests then let open() show an editor in add mode
 * (0) or modify mode (1) and find its controls by object name. Answers and dialog handlers have to
 * be handed to m_env->ui before the click that needs them, because the results are checked as soon
 * as the click returns.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/DatePicker.h"
#include "register/HickeyInfo.h"
#include "register/HickeyInfoPicture.h"
#include "register/LicenseDates.h"
#include "register/Main.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

// The licence editor window driven as the operator does: what it shows when it opens, the
// pickers and the cancellation box, the keys, and what its save button writes.
namespace {
// What add mode puts into MONITOR_ORG_NAME unasked. Modify mode sets no defaults, so tests that
// save there have to supply an authority through the stored record or by typing it.
const QString kAuthority = QStringLiteral("北京市食品药品监督管理局");
// Only the first line of the refusal. The tests append "\r\n未填写：" and the labels of the blank
// inputs, so a change of the wording belongs here and a change of the list belongs in the tests.
const QString kRequired = QStringLiteral("除仓库地址、法人外，其它均为必填！");
const QString kSaveQuestion = QStringLiteral("是否保存对该许可证的修改？");

// Formats with the same LicenseDateText the licence code offers, so the default-date checks follow
// its format. The format itself is pinned elsewhere by literal strings such as "2009-07-05" in
// otherPickersFillTheirEdits().
QString today()
{
    return LicenseDateText(QDate::currentDate());
}

// Counts the whole table without a condition, so a stray insert shows up even when the expected
// row is right. The counts of 0 and 1 in the tests rely on init() starting them with an empty
// table.
int rowCount()
{
    QSqlQuery query(Dm().adoConn());
    return Share().SelectInteger(query, QStringLiteral("SELECT COUNT(*) FROM S_license"));
}

// Reads one cell straight from the table, bypassing the editor, so a test sees what was stored and
// not what the window shows.
QString column(const QString &id, const QString &name)
{
    QSqlQuery query(Dm().adoConn());
    // The column name is spliced into the SQL because a bound parameter can stand only for a
    // value; the ID is bound. Pass column names written in the tests, nothing else.
    Share().OpenQuery(query, QStringLiteral("SELECT %1 FROM S_license WHERE ID = ?").arg(name), {id});
    // A NULL cell reads as an empty string, so a missing row needs a text of its own; otherwise a
    // check for an empty column would pass with no record there.
    return query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
}

// Makes inserts fail inside SQLite itself, so the editor meets a genuine database error. Updates
// are unaffected. The trigger stays in force from here on, so a test that needs rows has to insert
// them before calling this.
void failEveryInsert()
{
    QSqlQuery query(Dm().adoConn());
    Share().ExecSql(query, QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON S_license "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
}
} // namespace

// Qt Test runs the private slots in the order declared. A slot named with the suffix _data fills
// the table for the slot of the same name, which then runs once per row, with init() and cleanup()
// around each run.
class TestHickeyInfo : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addModeOpensWithDefaults();
    void controlsSitOnTheCertificate_data();
    void controlsSitOnTheCertificate();
    void everyLabelEndsJustBeforeItsInput();
    void tabOrderFollowsTheCertificate();
    void startDatePickerSetsEndDate_data();
    void startDatePickerSetsEndDate();
    void otherPickersFillTheirEdits();
    void typedDateInThePicker_data();
    void typedDateInThePicker();
    void pickersKeepToTheLicenceDates();
    void calendarIsInChineseForm();
    void cancellationBox();
    void modifyModeLoadsTheRecord_data();
    void modifyModeLoadsTheRecord();
    void modifyOfAMissingRecordShowsNothing();
    void latestChangeIsShownBesideTheTypedValues();
    void enterMovesToTheNextInput();
    void ctrlSPressesAnEnabledSaveOnly();
    void escapeClosesAsBackDoes();
    void blankRequiredInputRefuses_data();
    void blankRequiredInputRefuses();
    void spacesAreRemovedEvenWhenRefused();
    void pastedControlCharactersAreNotStored();
    void addSaveEmptiesTheWindowForTheNext();
    void cancellationTickAfterASave_data();
    void cancellationTickAfterASave();
    void failedInsertKeepsEveryInput();
    void modifySaveClosesAndReloadsTheList();
    void overwriteInAddModeCloses();
    void closeWithoutSaveReloadsNothing();
    void closingAsksAboutUnsavedInputs_data();
    void closingAsksAboutUnsavedInputs();
    void printRefusesABadDate();
    void printPreviewsUnsavedValues();
    void f2OpensTheDesigner();
    void scopeShowsHowMuchOfTheBoxItFills();
    void mainWindowCommandsOpenTheEditor();

private:
    std::unique_ptr<TfrmHickeyInfo> open(int mode, const QString &id = QString());
    void fillRequired(TfrmHickeyInfo &editor);
    // Looks a control up by its object name and type. A missing control ends the whole test
    // program through qFatal, so callers may use the result without a null check; QVERIFY would
    // not do here, since on failure it returns without a value. The editor keeps ownership of the
    // control.
    template <class T> static T *child(QWidget &editor, const QString &name)
    {
        T *control = editor.findChild<T *>(name);
        if (!control)
            qFatal("the editor has no %s", qPrintable(name));
        return control;
    }
    static QLineEdit *edit(QWidget &editor, const char *name) { return child<QLineEdit>(editor, QLatin1String(name)); }

    std::unique_ptr<TestEnv> m_env;
    // How often the list was asked to reload since init(). The tests use it to tell a close after
    // a save (1) from a close without one (0).
    int m_reloads = 0;
};

// The environment has to be open before anything uses Dm() or shows an editor, so it comes first.
// The counter is cleared before the new reloader is installed, so a test begins at 0.
void TestHickeyInfo::init()
{
    m_env = std::make_unique<TestEnv>();
    m_env->openReady();
    m_reloads = 0;
    Share().setListReloader([this] { ++m_reloads; });
}

// Qt Test calls this after a failed test too. The editors are locals of the test functions and are
// therefore destroyed before the environment they worked with goes.
void TestHickeyInfo::cleanup()
{
    m_env.reset();
}

// Shows an editor and hands it to the caller, who owns it. Closing the window only hides it, so a
// test can still read its inputs after a save has closed it.
std::unique_ptr<TfrmHickeyInfo> TestHickeyInfo::open(int mode, const QString &id)
{
    auto editor = std::make_unique<TfrmHickeyInfo>();
    // Both are set before show(), so the editor has its mode and its record when it opens. The
    // empty default ID suits add mode; in modify mode it leaves the editor without a record.
    editor->EditMode = mode;
    editor->RecordId = id;
    editor->show();
    editor->activateWindow();
    // Keyboard focus belongs to the active window only, and many tests check
    // QApplication::focusWidget() or send keys to it. A window system that refuses activation
    // gives a warning here, which explains the focus failures that follow.
    if (!QTest::qWaitForWindowActive(editor.get()))
        qWarning("the editor did not become the active window");
    return editor;
}

// Fills the required inputs that have no default. The authority and the three dates are left
// alone: add mode has set them already, while a modify test must bring them in its record or type
// them, or the save is refused. The inputs are set directly, so whatever they held before is
// replaced.
void TestHickeyInfo::fillRequired(TfrmHickeyInfo &editor)
{
    edit(editor, "LICENSE_NUM")->setText(QStringLiteral("京A001"));
    edit(editor, "CORP_NAME")->setText(QStringLiteral("康达公司"));
    edit(editor, "REG_ADDRESS")->setText(QStringLiteral("东城区1号"));
    edit(editor, "PRINCIPAL")->setText(QStringLiteral("李四"));
    edit(editor, "QUALITY_PRINCIPAL")->setText(QStringLiteral("王五"));
    child<QPlainTextEdit>(editor, QStringLiteral("WORKING_SCOPE"))->setPlainText(QStringLiteral("Ⅱ类"));
}

void TestHickeyInfo::addModeOpensWithDefaults()
{
    auto editor = open(0);
    QCOMPARE(editor->size(), QSize(799, 542));
    QVERIFY(editor->windowTitle().isEmpty());
    QCOMPARE(edit(*editor, "MONITOR_ORG_NAME")->text(), kAuthority);
    QCOMPARE(edit(*editor, "LICENSE_DATE")->text(), today());
    QCOMPARE(edit(*editor, "LICENSE_START_DATE")->text(), today());
    QCOMPARE(edit(*editor, "LICENSE_END_DATE")->text(), LicenseDateText(LicenseEndDate(QDate::currentDate())));
    // The picker behind the end-date edit must agree with the edit, or its calendar would drop
    // down on another day than the one shown.
    QCOMPARE(child<DatePicker>(*editor, QStringLiteral("DateTimePicker1"))->date(),
             LicenseEndDate(QDate::currentDate()));
    for (const char *name : {"LICENSE_NUM", "CORP_NAME", "REG_ADDRESS", "CORPORATION", "Logout_date",
                             "STOREHOUSE_ADDRESS_1", "STOREHOUSE_ADDRESS_4"})
        QVERIFY2(edit(*editor, name)->text().isEmpty(), name);
    QVERIFY(!child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"))->isChecked());
    // Asked of the editor, not of the application, so the check holds even if the window could not
    // be activated.
    QCOMPARE(editor->focusWidget(), edit(*editor, "LICENSE_NUM"));
}

// Pins positions in window coordinates. The picture Image1 fills the top 489 of the window's 542
// rows, and the buttons at row 505 sit below it. Moving an input means moving the picture's label
// too, which everyLabelEndsJustBeforeItsInput() watches over.
void TestHickeyInfo::controlsSitOnTheCertificate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("maxLength"); // 0: not an edit
    // The maximum lengths are the widths of the columns the inputs are written into.
    QTest::newRow("LICENSE_NUM") << "LICENSE_NUM" << QRect(616, 118, 121, 19) << 128;
    QTest::newRow("CORP_NAME") << "CORP_NAME" << QRect(140, 162, 257, 19) << 255;
    QTest::newRow("REG_ADDRESS") << "REG_ADDRESS" << QRect(140, 191, 257, 19) << 255;
    QTest::newRow("CORPORATION") << "CORPORATION" << QRect(140, 220, 121, 19) << 32;
    QTest::newRow("PRINCIPAL") << "PRINCIPAL" << QRect(140, 249, 121, 19) << 32;
    QTest::newRow("QUALITY_PRINCIPAL") << "QUALITY_PRINCIPAL" << QRect(140, 280, 121, 19) << 32;
    // 32767 is the maximum a QLineEdit starts out with, so the storehouse edits carry no limit of
    // their own. Their texts are joined into the single column STOREHOUSE_ADDRESS.
    QTest::newRow("STOREHOUSE_ADDRESS_1") << "STOREHOUSE_ADDRESS_1" << QRect(140, 308, 257, 19) << 32767;
    QTest::newRow("STOREHOUSE_ADDRESS_4") << "STOREHOUSE_ADDRESS_4" << QRect(140, 368, 257, 19) << 32767;
    QTest::newRow("WORKING_SCOPE") << "WORKING_SCOPE" << QRect(432, 184, 353, 201) << 0;
    QTest::newRow("LICENSE_START_DATE") << "LICENSE_START_DATE" << QRect(224, 392, 121, 19) << 32;
    QTest::newRow("LICENSE_END_DATE") << "LICENSE_END_DATE" << QRect(432, 392, 121, 19) << 32;
    QTest::newRow("MONITOR_ORG_NAME") << "MONITOR_ORG_NAME" << QRect(536, 427, 250, 19) << 128;
    QTest::newRow("LICENSE_DATE") << "LICENSE_DATE" << QRect(536, 461, 121, 19) << 32;
    QTest::newRow("Logout_date") << "Logout_date" << QRect(160, 126, 121, 19) << 50;
    QTest::newRow("btnSave") << "btnSave" << QRect(638, 505, 75, 25) << 0;
    QTest::newRow("btnPrint_zb") << "btnPrint_zb" << QRect(480, 505, 75, 25) << 0;
    QTest::newRow("DateTimePicker3") << "DateTimePicker3" << QRect(344, 391, 20, 22) << 0;
    QTest::newRow("IS_LOGOUT") << "IS_LOGOUT" << QRect(24, 128, 137, 17) << 0;
    QTest::newRow("Image1") << "Image1" << QRect(0, 0, 799, 489) << 0;
}

// Runs once per control with a fresh editor, so the text typed into one edit cannot disturb the
// check of another.
void TestHickeyInfo::controlsSitOnTheCertificate()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(int, maxLength);
    auto editor = open(0);
    QWidget *control = child<QWidget>(*editor, name);
    QCOMPARE(control->geometry(), geometry);
    // A widget's geometry is relative to its parent. Only with the editor itself as the parent do
    // the numbers in the table mean window coordinates.
    QCOMPARE(control->parentWidget(), editor.get());
    if (maxLength) {
        QLineEdit *input = qobject_cast<QLineEdit *>(control);
        QCOMPARE(input->maxLength(), maxLength);
        // Typing beyond the width is not possible.
        input->clear();
        // Types one character more than the limit, but never more than 301, since typing 32768
        // keys would take too long. A limit of 128 gets 129 keys and must keep 128; a limit of
        // 32767 gets 301 and must keep all of them.
        QTest::keyClicks(input, QString(qMin(maxLength, 300) + 1, QLatin1Char('7')));
        QCOMPARE(input->text().size(), qsizetype(qMin(maxLength, 301)));
    }
}

// Ties the labels painted into the picture to the widgets laid over it. The two come from
// different code, so nothing but this check notices when one moves without the other.
void TestHickeyInfo::everyLabelEndsJustBeforeItsInput()
{
    auto editor = open(0);
    const QList<CertificateLabel> labels = CertificateLabels();
    QStringList labelled;
    for (const CertificateLabel &label : labels) {
        const QWidget *input = child<QWidget>(*editor, label.forInput);
        const QRect at = input->geometry();
        // QRect::right() is the last column inside the rectangle, hence the extra 1: the gap is
        // the number of free columns between. For an input at 140, a label whose last column is
        // 137 leaves a gap of 2.
        const int gap = at.left() - label.rect.right() - 1;
        QVERIFY2(gap >= 0 && gap <= 6, qPrintable(label.forInput));
        // The label has to cover at least the band from 2 to 10 pixels below the input's top edge,
        // so that both read as one line without needing equal heights.
        QVERIFY2(label.rect.top() <= at.top() + 2 && label.rect.bottom() >= at.top() + 10, qPrintable(label.forInput));
        labelled << label.forInput;
    }
    // CertificateLabels() may list the labels in any order; sorting both lists compares them as
    // sets while still catching a label that is missing or given twice. STOREHOUSE_ADDRESS_1
    // stands for its group, and Logout_date and IS_LOGOUT have no painted label.
    labelled.sort();
    QStringList inputs{QStringLiteral("CORP_NAME"),
                       QStringLiteral("CORPORATION"),
                       QStringLiteral("LICENSE_DATE"),
                       QStringLiteral("LICENSE_END_DATE"),
                       QStringLiteral("LICENSE_NUM"),
                       QStringLiteral("LICENSE_START_DATE"),
                       QStringLiteral("MONITOR_ORG_NAME"),
                       QStringLiteral("PRINCIPAL"),
                       QStringLiteral("QUALITY_PRINCIPAL"),
                       QStringLiteral("REG_ADDRESS"),
                       QStringLiteral("STOREHOUSE_ADDRESS_1"),
                       QStringLiteral("WORKING_SCOPE")};
    inputs.sort();
    QCOMPARE(labelled, inputs);
    // Every label is painted inside its rectangle on the picture.
    const QImage picture = CertificatePicture();
    QCOMPARE(picture.size(), QSize(799, 489));
    // One pixel taken as the bare background. It has to stay free of print, because the ink count
    // below measures darkness against it.
    const QRgb paper = picture.pixel(400, 140);
    for (const CertificateLabel &label : labels) {
        // Counts the pixels at least 81 grey levels darker than the paper, which leaves faint
        // smoothing at the edges of the strokes out. More than 20 of them prove that text was
        // drawn, not that it is the right text.
        int inked = 0;
        for (int y = label.rect.top(); y <= label.rect.bottom(); ++y)
            for (int x = label.rect.left(); x <= label.rect.right(); ++x)
                inked += qGray(picture.pixel(x, y)) < qGray(paper) - 80;
        QVERIFY2(inked > 20, qPrintable(label.text));
    }
}

// Walks the real focus chain with the Tab key, so a control that lies in the chain but refuses
// focus would show up as well.
void TestHickeyInfo::tabOrderFollowsTheCertificate()
{
    auto editor = open(0);
    const QStringList expected{QStringLiteral("LICENSE_NUM"),
                               QStringLiteral("CORP_NAME"),
                               QStringLiteral("REG_ADDRESS"),
                               QStringLiteral("CORPORATION"),
                               QStringLiteral("PRINCIPAL"),
                               QStringLiteral("QUALITY_PRINCIPAL"),
                               QStringLiteral("STOREHOUSE_ADDRESS_1"),
                               QStringLiteral("STOREHOUSE_ADDRESS_2"),
                               QStringLiteral("STOREHOUSE_ADDRESS_3"),
                               QStringLiteral("STOREHOUSE_ADDRESS_4"),
                               QStringLiteral("WORKING_SCOPE"),
                               QStringLiteral("LICENSE_START_DATE"),
                               QStringLiteral("LICENSE_END_DATE"),
                               QStringLiteral("MONITOR_ORG_NAME"),
                               QStringLiteral("LICENSE_DATE"),
                               QStringLiteral("btnSave"),
                               QStringLiteral("btnCancel"),
                               QStringLiteral("btnPrint_fb"),
                               QStringLiteral("btnPrint_zb"),
                               QStringLiteral("DateTimePicker2"),
                               QStringLiteral("Logout_date"),
                               QStringLiteral("DateTimePicker13"),
                               QStringLiteral("IS_LOGOUT")};
    // Tab from the licence number round the window once; the end-date and start-date pickers are no tab stops.
    edit(*editor, "LICENSE_NUM")->setFocus();
    QStringList visited;
    // The name is recorded before Tab is pressed, so the list begins with LICENSE_NUM. The last
    // press leaves IS_LOGOUT, and the check after the loop proves that the chain closes there and
    // holds no further stop.
    for (int i = 0; i < expected.size(); ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("LICENSE_NUM"));
}

// The expected ends are five years on, less one day: 2010-03-01 goes to 2015-03-01 and back to
// 2015-02-28. They are written out as literals so that the rule is not checked against itself.
void TestHickeyInfo::startDatePickerSetsEndDate_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QString>("end");
    // 2013 has no 29 February, so five years on is 2013-02-28, and the day before that is the
    // 27th.
    QTest::newRow("leap day") << QDate(2008, 2, 29) << QStringLiteral("2013-02-27");
    QTest::newRow("first of March") << QDate(2010, 3, 1) << QStringLiteral("2015-02-28");
    // The day before 2016-03-01 is the leap day; a rule that merely put the 28th for February
    // would fail here.
    QTest::newRow("first of March before a leap year") << QDate(2011, 3, 1) << QStringLiteral("2016-02-29");
    QTest::newRow("first of January") << QDate(2010, 1, 1) << QStringLiteral("2014-12-31");
    QTest::newRow("month end") << QDate(2010, 8, 31) << QStringLiteral("2015-08-30");
}

void TestHickeyInfo::startDatePickerSetsEndDate()
{
    QFETCH(QDate, start);
    QFETCH(QString, end);
    // Modify mode without a record opens with blank dates, so the texts found afterwards can only
    // have come from the pick and not from add mode's defaults.
    auto editor = open(1);
    child<DatePicker>(*editor, QStringLiteral("DateTimePicker3"))->pick(start);
    QCOMPARE(edit(*editor, "LICENSE_START_DATE")->text(), LicenseDateText(start));
    QCOMPARE(edit(*editor, "LICENSE_END_DATE")->text(), end);
    QCOMPARE(LicenseDateText(child<DatePicker>(*editor, QStringLiteral("DateTimePicker1"))->date()), end);
}

// Gives each picker a day of its own, so a picker wired to the wrong edit would be noticed.
void TestHickeyInfo::otherPickersFillTheirEdits()
{
    auto editor = open(0);
    const QDate day(2009, 7, 5);
    child<DatePicker>(*editor, QStringLiteral("DateTimePicker1"))->pick(day);
    QCOMPARE(edit(*editor, "LICENSE_END_DATE")->text(), QStringLiteral("2009-07-05"));
    // Picking an end date must leave the start alone; the dependence runs from start to end only.
    QCOMPARE(edit(*editor, "LICENSE_START_DATE")->text(), today());
    child<DatePicker>(*editor, QStringLiteral("DateTimePicker2"))->pick(day.addDays(1));
    QCOMPARE(edit(*editor, "LICENSE_DATE")->text(), QStringLiteral("2009-07-06"));
    child<DatePicker>(*editor, QStringLiteral("DateTimePicker13"))->pick(day.addDays(2));
    QCOMPARE(edit(*editor, "Logout_date")->text(), QStringLiteral("2009-07-07"));
    // Picking a cancellation date does not cancel the licence. The box puts a date into the edit,
    // but the edit does not tick the box.
    QVERIFY(!child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"))->isChecked());
}

// Opens the drop-down as a user would and checks its own heading and turning buttons, which take
// the place of the hidden navigation bar of QCalendarWidget.
void TestHickeyInfo::calendarIsInChineseForm()
{
    auto editor = open(0);
    auto *button = child<DatePicker>(*editor, QStringLiteral("DateTimePicker2"));
    // A fixed January makes the headings predictable, and the last turn can then cross into the
    // year before.
    button->setDate(QDate(2027, 1, 15));
    button->click();
    auto *popup = button->findChild<QWidget *>(QStringLiteral("pnlCalendar"));
    QVERIFY(popup && popup->isVisible());
    auto *calendar = popup->findChild<QCalendarWidget *>();
    auto *month = popup->findChild<QLabel *>(QStringLiteral("lblCalendarMonth"));
    QVERIFY(calendar && month);
    // The heading as Chinese calendars write it, the weeks from Monday.
    QCOMPARE(month->text(), QStringLiteral("2027年1月"));
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
    QVERIFY(!calendar->isNavigationBarVisible());
    // The turning buttons follow the month and the year.
    const QList<std::pair<const char *, const char *>> turns{{"btnNextMonth", "2027年2月"},
                                                             {"btnNextYear", "2028年2月"},
                                                             {"btnPreviousMonth", "2028年1月"},
                                                             {"btnPreviousYear", "2027年1月"},
                                                             {"btnPreviousMonth", "2026年12月"}};
    // Each turn goes on from where the last one left off, so the order of the list matters:
    // 2027-01, then 2027-02, 2028-02, 2028-01, 2027-01 and finally 2026-12, where going back a
    // month has to change the year as well.
    for (const auto &[name, heading] : turns) {
        popup->findChild<QToolButton *>(QLatin1String(name))->click();
        QCOMPARE(month->text(), QString::fromUtf8(heading));
    }
    popup->hide();
}

// Accepted notations, dates that do not exist and dates outside 1900 to 2099. An empty "end" means
// two things: for a refused date there is nothing to expect, and for an accepted one from another
// picker than the start picker the end date is not checked.
void TestHickeyInfo::typedDateInThePicker_data()
{
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // empty: the edit keeps its text, the calendar stays open
    QTest::addColumn<QString>("end");      // the end date the start picker sets
    const QString start = QStringLiteral("DateTimePicker3"), startEdit = QStringLiteral("LICENSE_START_DATE");
    QTest::newRow("eight digits") << start << startEdit << "20080229"
                                  << "2008-02-29"
                                  << "2013-02-27";
    QTest::newRow("slashes, short month and day") << start << startEdit << "2010/3/1"
                                                  << "2010-03-01"
                                                  << "2015-02-28";
    QTest::newRow("dashes") << QStringLiteral("DateTimePicker2") << QStringLiteral("LICENSE_DATE") << "2010-03-01"
                            << "2010-03-01"
                            << "";
    QTest::newRow("dots") << QStringLiteral("DateTimePicker1") << QStringLiteral("LICENSE_END_DATE") << "2015.2.28"
                          << "2015-02-28"
                          << "";
    QTest::newRow("Chinese form") << QStringLiteral("DateTimePicker13") << QStringLiteral("Logout_date")
                                  << QStringLiteral("2010年3月1日") << "2010-03-01"
                                  << "";
    QTest::newRow("no such day") << start << startEdit << "20080230"
                                 << ""
                                 << "";
    QTest::newRow("year and month only") << start << startEdit << "2010/3"
                                         << ""
                                         << "";
    QTest::newRow("mixed separators") << start << startEdit << "2010-3/1"
                                      << ""
                                      << "";
    // The leading dash never reaches the field, as the test below confirms. What remains is
    // 4714-11-25, which lies beyond 2099 and is refused.
    QTest::newRow("negative year") << start << startEdit << "-4714-11-25"
                                   << ""
                                   << "";
    QTest::newRow("before 1900") << QStringLiteral("DateTimePicker2") << QStringLiteral("LICENSE_DATE") << "18991231"
                                 << ""
                                 << "";
    QTest::newRow("after 2099") << QStringLiteral("DateTimePicker1") << QStringLiteral("LICENSE_END_DATE") << "21000101"
                                << ""
                                << "";
    // Its end date would be 2100-01-01.
    QTest::newRow("start too late for its end") << start << startEdit << "20950102"
                                                << ""
                                                << "";
    // Five years on is 2100-01-01 and the day before it 2099-12-31, the last day a licence date
    // may have. One day later the start would push its end out of the range.
    QTest::newRow("latest start") << start << startEdit << "20950101"
                                  << "2095-01-01"
                                  << "2099-12-31";
}

// Types a date into the open calendar key by key and checks the edit, the picker, the end date and
// whether the calendar stayed open.
void TestHickeyInfo::typedDateInThePicker()
{
    QFETCH(QString, picker);
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(QString, end);
    auto editor = open(0);
    QLineEdit *target = child<QLineEdit>(*editor, edit);
    // A marker no row expects, so a refused date can be told from one that was written.
    target->setText(QStringLiteral("2001-01-01"));
    // Here the fetched column named edit hides the helper of the same name, so the helper has to
    // be called with its class name.
    QLineEdit *endEdit = TestHickeyInfo::edit(*editor, "LICENSE_END_DATE");
    // Read after the marker was set. The rows that type a wrong start date rely on it: the end
    // date must not move either when the start is refused.
    const QString endBefore = endEdit->text();

    // The operator drops the calendar down and types on its days, then presses Enter.
    auto *button = child<DatePicker>(*editor, picker);
    button->click();
    auto *popup = button->findChild<QWidget *>(QStringLiteral("pnlCalendar"));
    QVERIFY(popup && popup->isVisible());
    auto *days = popup->findChild<QWidget *>(QStringLiteral("qt_calendar_calendarview"));
    auto *field = popup->findChild<QLineEdit *>(QStringLiteral("edtTypedDate"));
    QVERIFY(days && field);
    for (const QChar c : typed) {
        if (c.unicode() > 0x7F) {
            // 年 月 日 come from the input method.
            QInputMethodEvent input;
            input.setCommitString(QString(c));
            QApplication::sendEvent(field, &input);
        } else {
            // As long as nothing has been accepted, the keys go to the calendar's day view, which
            // has to pass them on to the field; after that they go to the field itself. With
            // "20080229" the first 2 is struck on the days and the rest in the field.
            QTest::keyClicks(field->text().isEmpty() ? days : static_cast<QWidget *>(field), QString(c));
        }
    }
    // A dash struck on the days must not open the field with a sign, so the first character of
    // "-4714-11-25" is missing from the text expected here.
    QCOMPARE(field->text(), typed.startsWith(QLatin1Char('-')) ? typed.mid(1) : typed);
    QTest::keyClick(field, Qt::Key_Return);

    if (expected.isEmpty()) {
        QCOMPARE(target->text(), QStringLiteral("2001-01-01"));
        // When the refused date was meant for the end edit, that edit holds the marker; otherwise
        // it still holds the default from add mode.
        QCOMPARE(endEdit->text(), edit == QLatin1String("LICENSE_END_DATE") ? QStringLiteral("2001-01-01") : endBefore);
        QVERIFY(popup->isVisible());
        // Closes the calendar that stayed open before the editor is destroyed at the end of the
        // test.
        popup->hide();
    } else {
        QCOMPARE(target->text(), expected);
        QCOMPARE(button->date(), QDate::fromString(expected, Qt::ISODate));
        if (!end.isEmpty())
            QCOMPARE(endEdit->text(), end);
        QVERIFY(!popup->isVisible());
    }
}

// The same limits as for typed dates, applied through pick() and to the range the calendar offers.
void TestHickeyInfo::pickersKeepToTheLicenceDates()
{
    auto editor = open(0);
    auto *start = child<DatePicker>(*editor, QStringLiteral("DateTimePicker3"));
    auto *datePicker = child<DatePicker>(*editor, QStringLiteral("DateTimePicker2"));
    QLineEdit *dateEdit = edit(*editor, "LICENSE_DATE");
    const QString before = dateEdit->text();
    // One day before the range, one day after it and an invalid date. None may change the edit, so
    // a single comparison after the three is enough.
    datePicker->pick(QDate(1899, 12, 31));
    datePicker->pick(QDate(2100, 1, 1));
    datePicker->pick(QDate());
    QCOMPARE(dateEdit->text(), before);
    // The day itself is within 1900 to 2099, but its end would be 2100-01-01. The start edit
    // therefore keeps the date it had.
    start->pick(QDate(2095, 1, 2));
    QCOMPARE(edit(*editor, "LICENSE_START_DATE")->text(), today());
    // The calendar itself offers no other day.
    start->click();
    auto *calendar = start->findChild<QCalendarWidget *>();
    QVERIFY(calendar);
    QCOMPARE(calendar->minimumDate(), QDate(1900, 1, 1));
    // The start picker ends five years before the others, because its latest day must still give
    // an end date of 2099-12-31 at most.
    QCOMPARE(calendar->maximumDate(), QDate(2095, 1, 1));
    datePicker->click();
    QCOMPARE(datePicker->findChild<QCalendarWidget *>()->maximumDate(), QDate(2099, 12, 31));
}

// The box only helps with the date: ticking fills an empty date, unticking clears it.
void TestHickeyInfo::cancellationBox()
{
    auto editor = open(0);
    QCheckBox *box = child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"));
    QLineEdit *date = edit(*editor, "Logout_date");
    box->click();
    QCOMPARE(date->text(), today());
    box->click();
    QVERIFY(date->text().isEmpty());
    // The box is unticked at this point. A date already there when the box is ticked has to
    // survive, or a date typed first would be replaced by today's.
    date->setText(QStringLiteral("2001-02-03"));
    box->click();
    QCOMPARE(date->text(), QStringLiteral("2001-02-03"));
}

// Pairs of stored flag and stored date with what the window must show for them. The box and the
// date are loaded independently, except that a cancelled record without a date gets today's.
void TestHickeyInfo::modifyModeLoadsTheRecord_data()
{
    QTest::addColumn<int>("cancelled");
    QTest::addColumn<QString>("storedDate");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("shownDate");
    QTest::newRow("cancelled without a date") << 1 << QString() << true << today();
    QTest::newRow("cancelled with a date") << 1 << QStringLiteral("2012-01-01") << true << QStringLiteral("2012-01-01");
    QTest::newRow("not cancelled, with a date")
        << 0 << QStringLiteral("2012-01-01") << false << QStringLiteral("2012-01-01");
    // Only the value 1 counts as cancelled. With 5 the box stays unticked, and no date is filled
    // in.
    QTest::newRow("another number") << 5 << QString() << false << QString();
}

void TestHickeyInfo::modifyModeLoadsTheRecord()
{
    QFETCH(int, cancelled);
    QFETCH(QString, storedDate);
    QFETCH(bool, ticked);
    QFETCH(QString, shownDate);
    // Each value here is loaded in a way worth checking: five storehouse parts for four edits,
    // Windows line ends, a date that is not in the usual form and an authority other than the
    // default.
    const QString id = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("康达公司")},
                                      {LicenseColumn::LICENSE_NUM, QStringLiteral("京A001")},
                                      {LicenseColumn::STOREHOUSE_ADDRESS, QStringLiteral("a$$b$$c$$d$$e")},
                                      {LicenseColumn::WORKING_SCOPE, QStringLiteral("第一行\r\n第二行")},
                                      {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2006.5.1")},
                                      {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("另一机关")},
                                      {LicenseColumn::IS_LOGOUT, cancelled},
                                      {LicenseColumn::LOGOUT_DATE, storedDate}});
    auto editor = open(1, id);
    QCOMPARE(edit(*editor, "CORP_NAME")->text(), QStringLiteral("康达公司"));
    QCOMPARE(edit(*editor, "LICENSE_START_DATE")->text(), QStringLiteral("2006.5.1"));
    QCOMPARE(edit(*editor, "MONITOR_ORG_NAME")->text(), QStringLiteral("另一机关"));
    QVERIFY(edit(*editor, "LICENSE_DATE")->text().isEmpty()); // no defaults in modify mode
    // QPlainTextEdit hands its text back with bare \n, whatever line ends it was given, so the
    // stored \r\n appears as \n.
    QCOMPARE(child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"))->toPlainText(),
             QStringLiteral("第一行\n第二行"));
    const QStringList storehouses{
        edit(*editor, "STOREHOUSE_ADDRESS_1")->text(), edit(*editor, "STOREHOUSE_ADDRESS_2")->text(),
        edit(*editor, "STOREHOUSE_ADDRESS_3")->text(), edit(*editor, "STOREHOUSE_ADDRESS_4")->text()};
    // The text is split at the first three separators only. The fourth edit takes the rest as it
    // stands, "d$$e", so a record with more than four parts loses nothing when it is saved again.
    QCOMPARE(storehouses,
             (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d$$e")}));
    QCOMPARE(child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"))->isChecked(), ticked);
    QCOMPARE(edit(*editor, "Logout_date")->text(), shownDate);
}

// The database is freshly made, so no record can have this ID. The editor has to open blank,
// without a message box and without the defaults of add mode.
void TestHickeyInfo::modifyOfAMissingRecordShowsNothing()
{
    auto editor = open(1, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    QVERIFY(m_env->ui.boxes().isEmpty());
    QVERIFY(edit(*editor, "CORP_NAME")->text().isEmpty());
    QVERIFY(edit(*editor, "MONITOR_ORG_NAME")->text().isEmpty());
    QVERIFY(!child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"))->isChecked());
}

// Another operator changed the licence after the editor loaded it; the operator chooses
// 查看最新内容: nothing is written, the window stays open with the latest values, and each
// input the operator had typed into (and that now shows otherwise) carries the typed value
// in its tooltip.
void TestHickeyInfo::latestChangeIsShownBesideTheTypedValues()
{
    const QString id = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("康达公司")},
                                      {LicenseColumn::LICENSE_NUM, QStringLiteral("京A001")},
                                      {LicenseColumn::REG_ADDRESS, QStringLiteral("东城区1号")},
                                      {LicenseColumn::PRINCIPAL, QStringLiteral("李四")},
                                      {LicenseColumn::QUALITY_PRINCIPAL, QStringLiteral("王五")},
                                      {LicenseColumn::WORKING_SCOPE, QStringLiteral("Ⅱ类")},
                                      {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2020-01-01")},
                                      {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2024-12-31")},
                                      {LicenseColumn::MONITOR_ORG_NAME, QStringLiteral("某机关")},
                                      {LicenseColumn::LICENSE_DATE, QStringLiteral("2020-01-01")}});
    // From here on the editor holds the old values. The update below goes around it, so the
    // conflict can come to light only when the save looks at the record again.
    auto editor = open(1, id);
    edit(*editor, "PRINCIPAL")->setText(QStringLiteral("我输入的"));
    // Meanwhile an import writes the licence over.
    Share().ExecSql(Dm().adoqryTmp(),
                    QStringLiteral("UPDATE S_license SET CORP_NAME = '他人改名', PRINCIPAL = '他人' "
                                   "WHERE ID = ?"),
                    {id});
    // Queued before the click, because the question is raised and answered while the click is
    // still running.
    m_env->ui.answer(mb::IdLatest);
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QCOMPARE(m_env->ui.texts(), QStringList{QStringLiteral("该许可证在您打开后已被其他操作员修改。")});
    QVERIFY(editor->isVisible());
    QCOMPARE(edit(*editor, "CORP_NAME")->text(), QStringLiteral("他人改名"));
    QCOMPARE(edit(*editor, "PRINCIPAL")->text(), QStringLiteral("他人"));
    QCOMPARE(edit(*editor, "PRINCIPAL")->toolTip(), QStringLiteral("您输入而未保存的内容：我输入的"));
    QVERIFY(edit(*editor, "CORP_NAME")->toolTip().isEmpty()); // not typed into
    QVERIFY(!child<QLabel>(*editor, QStringLiteral("lblTyped"))->text().isEmpty());
    // Showing the latest values is not a save, so the list behind the editor has no reason to
    // reload.
    QCOMPARE(m_reloads, 0);
    // Saved again now, over the latest: written without a question.
    m_env->ui.clear();
    edit(*editor, "PRINCIPAL")->setText(QStringLiteral("我输入的"));
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QVERIFY(m_env->ui.boxes().isEmpty());
    // Both values in one condition: the other operator's name must have survived and the typed
    // principal must have been written over theirs.
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license WHERE CORP_NAME = "
                                                                    "'他人改名' AND PRINCIPAL = '我输入的'")),
             1);
}

// Enter stands in for Tab in the inputs, the many-line scope included, but not on buttons.
void TestHickeyInfo::enterMovesToTheNextInput()
{
    auto editor = open(0);
    QLineEdit *corpName = edit(*editor, "CORP_NAME");
    corpName->setFocus();
    QTest::keyClick(corpName, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edit(*editor, "REG_ADDRESS"));

    QPlainTextEdit *scope = child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"));
    scope->setFocus();
    QTest::keyClicks(scope, QStringLiteral("ab"));
    QTest::keyClick(scope, Qt::Key_Enter);
    // Both keys are sent to the scope, yet the second moves on from where the focus is: the first
    // goes to LICENSE_START_DATE, the second to LICENSE_END_DATE. That the text is still "ab"
    // shows that neither started a new line.
    QTest::keyClick(scope, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(scope->toPlainText(), QStringLiteral("ab"));
    QCOMPARE(QApplication::focusWidget(), edit(*editor, "LICENSE_END_DATE"));
    QVERIFY(editor->isVisible());

    // On a button Enter presses it; the scope typed is discarded.
    QPushButton *cancel = child<QPushButton>(*editor, QStringLiteral("btnCancel"));
    cancel->setFocus();
    m_env->ui.answer(mb::IdNo);
    QTest::keyClick(cancel, Qt::Key_Return);
    QCOMPARE(m_env->ui.texts(), QStringList{kSaveQuestion});
    QVERIFY(!editor->isVisible());
}

// The shortcut has to respect the disabled state of the button, and it must work with Shift held
// as well. The required inputs are filled first, so the count of 0 cannot come from a refusal for
// blank inputs.
void TestHickeyInfo::ctrlSPressesAnEnabledSaveOnly()
{
    auto editor = open(0);
    fillRequired(*editor);
    QPushButton *save = child<QPushButton>(*editor, QStringLiteral("btnSave"));
    save->setEnabled(false);
    QTest::keyClick(edit(*editor, "CORP_NAME"), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(rowCount(), 0);
    save->setEnabled(true);
    QTest::keyClick(edit(*editor, "CORP_NAME"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rowCount(), 1);
    QVERIFY(m_env->ui.boxes().isEmpty());
    // No letter was typed into the edit.
    QVERIFY(edit(*editor, "CORP_NAME")->text().isEmpty());
}

void TestHickeyInfo::escapeClosesAsBackDoes()
{
    // From an input as from the window itself; nothing was typed, so nothing is asked.
    for (bool fromInput : {true, false}) {
        auto editor = open(0);
        // A new editor is opened for each round, since the first round has closed its own.
        QTest::keyClick(fromInput ? static_cast<QWidget *>(edit(*editor, "CORP_NAME")) : editor.get(), Qt::Key_Escape);
        QVERIFY(!editor->isVisible());
    }
    QVERIFY(m_env->ui.boxes().isEmpty());
}

void TestHickeyInfo::blankRequiredInputRefuses_data()
{
    // The inputs left blank, and the labels the message names them by, in tab order.
    // The cursor goes into the first of them.
    QTest::addColumn<QStringList>("blanked");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("first");
    // Covers the rows in which the blanked inputs are given in tab order, so the first of them is
    // also where the cursor must go. The rows that empty them in another order are written out
    // below.
    const auto row = [](const char *tag, const char *names, const char *labels) {
        const QStringList blanked = QString::fromLatin1(names).split(QLatin1Char(' '));
        QTest::newRow(tag) << blanked << QString::fromUtf8(labels) << blanked.first();
    };
    row("LICENSE_NUM", "LICENSE_NUM", "许可证号");
    row("CORP_NAME", "CORP_NAME", "企业名称");
    row("REG_ADDRESS", "REG_ADDRESS", "注册地址");
    row("PRINCIPAL", "PRINCIPAL", "企业负责人");
    row("QUALITY_PRINCIPAL", "QUALITY_PRINCIPAL", "质量负责人");
    row("WORKING_SCOPE", "WORKING_SCOPE", "经营范围");
    row("LICENSE_START_DATE", "LICENSE_START_DATE", "许可期限起");
    row("LICENSE_END_DATE", "LICENSE_END_DATE", "许可期限至");
    row("MONITOR_ORG_NAME", "MONITOR_ORG_NAME", "发证机关");
    row("LICENSE_DATE", "LICENSE_DATE", "发证日期");
    // Named as the operator meets them, whatever order they were emptied in.
    QTest::newRow("name and address") << QStringList{QStringLiteral("REG_ADDRESS"), QStringLiteral("CORP_NAME")}
                                      << QStringLiteral("企业名称、注册地址") << QStringLiteral("CORP_NAME");
    QTest::newRow("scope and dates") << QStringList{QStringLiteral("LICENSE_DATE"), QStringLiteral("WORKING_SCOPE"),
                                                    QStringLiteral("LICENSE_START_DATE")}
                                     << QStringLiteral("经营范围、许可期限起、发证日期")
                                     << QStringLiteral("WORKING_SCOPE");
}

// Fills everything, blanks what the row names and saves. A refusal must name the blank inputs,
// move the cursor and leave the table and the other inputs as they were.
void TestHickeyInfo::blankRequiredInputRefuses()
{
    QFETCH(QStringList, blanked);
    QFETCH(QString, named);
    QFETCH(QString, first);
    auto editor = open(0);
    fillRequired(*editor);
    edit(*editor, "CORP_NAME")->setText(QStringLiteral("康 达"));
    // Spaces and a tab are used in place of empty strings, so the test also proves that blank
    // space does not count as filled in.
    for (const QString &name : blanked) {
        if (auto *memo = editor->findChild<QPlainTextEdit *>(name))
            memo->setPlainText(QStringLiteral(" \t "));
        else
            child<QLineEdit>(*editor, name)->setText(QStringLiteral("  "));
    }
    // CORPORATION is not required and so never the expected target. Starting from it proves that
    // the refusal itself moved the cursor.
    edit(*editor, "CORPORATION")->setFocus();
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    // The message as it always read, then the blank inputs; the cursor in the first of them.
    QCOMPARE(m_env->ui.texts(), QStringList{kRequired + QStringLiteral("\r\n未填写：") + named});
    QCOMPARE(m_env->ui.boxes()[0].caption, QStringLiteral("失败"));
    QCOMPARE(editor->focusWidget()->objectName(), first);
    QCOMPARE(rowCount(), 0);
    // Refused before the spaces are removed: the inputs are unchanged.
    if (!blanked.contains(QStringLiteral("CORP_NAME")))
        QCOMPARE(edit(*editor, "CORP_NAME")->text(), QStringLiteral("康 达"));
    QVERIFY(child<QPushButton>(*editor, QStringLiteral("btnSave"))->isEnabled());
}

// This refusal comes later than the one for blank inputs: the spaces have to go before the number
// can be compared with the table, so they stay removed although nothing is saved.
void TestHickeyInfo::spacesAreRemovedEvenWhenRefused()
{
    InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("别家")}, {LicenseColumn::LICENSE_NUM, QStringLiteral("A123")}});
    auto editor = open(0);
    fillRequired(*editor);
    // Differs from the stored "A123" only by the space. A comparison made before the cleaning
    // would miss the clash and add a second row.
    edit(*editor, "LICENSE_NUM")->setText(QStringLiteral("A 123"));
    // Holds an ordinary space and an ideographic one. Only the ordinary one is removed; the wide
    // one between the last two characters stays.
    edit(*editor, "CORPORATION")->setText(QStringLiteral("张 三　丰"));
    child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"))->setPlainText(QStringLiteral("X Y"));
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QCOMPARE(m_env->ui.texts(), QStringList{QStringLiteral("许可证号已经存在！")});
    QCOMPARE(edit(*editor, "LICENSE_NUM")->text(), QStringLiteral("A123"));
    QCOMPARE(edit(*editor, "CORPORATION")->text(), QStringLiteral("张三　丰"));
    QCOMPARE(child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"))->toPlainText(), QStringLiteral("XY"));
    QCOMPARE(rowCount(), 1);
}

// The inputs may hold control characters after a paste, but the stored text must not. The NUL
// matters most, since anything that treats the text as a C string would cut the name short at it.
void TestHickeyInfo::pastedControlCharactersAreNotStored()
{
    auto editor = open(0);
    fillRequired(*editor);
    // A 252-character name with a NUL after 28 characters, as pasted from another program.
    const QString head = QString(28, QChar(u'康'));
    const QString tail = QString(223, QChar(u'达'));
    // Goes through the clipboard and Ctrl+V and not through setText(), so the text takes the same
    // way into the control as a user's paste. The control needs the focus first.
    const auto paste = [](QWidget *control, const QString &text) {
        QGuiApplication::clipboard()->setText(text);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_V, Qt::ControlModifier);
    };
    QLineEdit *name = edit(*editor, "CORP_NAME");
    name->clear();
    paste(name, head + QChar(0) + tail);
    // 28 + 1 + 223 characters: the NUL is still in the edit at this point, so its absence from the
    // stored 251 characters is the work of the save.
    QCOMPARE(name->text().size(), 252);
    QLineEdit *number = edit(*editor, "LICENSE_NUM");
    number->clear();
    paste(number, QStringLiteral("京A\u0001002\uFFFF"));
    auto *scope = child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"));
    scope->clear();
    paste(scope, QStringLiteral("Ⅱ类\u0007\t6815\n\u001BⅢ类"));

    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QVERIFY(m_env->ui.boxes().isEmpty());
    QSqlQuery query(Dm().adoConn());
    QVERIFY(Share().OpenQuery(query, QStringLiteral("SELECT ID FROM S_license")) && query.next());
    const QString id = query.value(0).toString();
    QCOMPARE(column(id, QStringLiteral("CORP_NAME")), head + tail);
    QCOMPARE(column(id, QStringLiteral("LICENSE_NUM")), QStringLiteral("京A002"));
    // The bell and the escape character are gone and the tab is kept, while the line break is
    // stored as \r\n.
    QCOMPARE(column(id, QStringLiteral("WORKING_SCOPE")), QStringLiteral("Ⅱ类\t6815\r\nⅢ类"));
}

// Follows one add through the cleaning of its inputs, the stored row and the window made ready for
// the next licence.
void TestHickeyInfo::addSaveEmptiesTheWindowForTheNext()
{
    auto editor = open(0);
    fillRequired(*editor);
    // Full-width brackets, letter and digits. The save turns them into their half-width forms, so
    // the number is stored and reported as 京(A)001.
    edit(*editor, "LICENSE_NUM")->setText(QStringLiteral("京（Ａ）００１"));
    edit(*editor, "STOREHOUSE_ADDRESS_2")->setText(QStringLiteral("x"));
    edit(*editor, "STOREHOUSE_ADDRESS_4")->setText(QStringLiteral("y"));
    edit(*editor, "MONITOR_ORG_NAME")->setText(QStringLiteral("别的机关"));
    edit(*editor, "LICENSE_START_DATE")->setText(QStringLiteral("2006年5月1日"));
    child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"))->setPlainText(QStringLiteral("一\n二"));
    QCheckBox *box = child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"));
    box->click();
    QStringList told;
    // The teller keeps a reference to the local list, so it is taken out again right after the
    // click. A failing check returns from the function at once, and by then no call may lead to
    // the dead list.
    Share().setStatusTeller([&told](const QString &text) { told << text; });
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    Share().setStatusTeller({});
    QVERIFY(m_env->ui.boxes().isEmpty());
    // The saved licence is named, in the status bar and in the emptied window.
    QCOMPARE(told, QStringList{QStringLiteral("已保存 京(A)001")});
    QCOMPARE(child<QLabel>(*editor, QStringLiteral("lblLastReport"))->text(), QStringLiteral("已保存 京(A)001"));

    QSqlQuery query(Dm().adoConn());
    QVERIFY(Share().OpenQuery(query, QStringLiteral("SELECT ID FROM S_license")) && query.next());
    const QString id = query.value(0).toString();
    QCOMPARE(column(id, QStringLiteral("LICENSE_NUM")), QStringLiteral("京(A)001"));
    // Blank storehouse edits leave no empty part behind: from the second and the fourth edit come
    // just two parts with one separator between them.
    QCOMPARE(column(id, QStringLiteral("STOREHOUSE_ADDRESS")), QStringLiteral("x$$y"));
    QCOMPARE(column(id, QStringLiteral("WORKING_SCOPE")), QStringLiteral("一\r\n二"));
    // The date is stored as typed. Saving does not bring it into the yyyy-mm-dd form.
    QCOMPARE(column(id, QStringLiteral("LICENSE_START_DATE")), QStringLiteral("2006年5月1日"));
    QCOMPARE(column(id, QStringLiteral("IS_LOGOUT")), QStringLiteral("1"));
    QCOMPARE(column(id, QStringLiteral("LOGOUT_DATE")), today());

    // Empty again with the defaults, the box unticked, ready for the next record.
    QVERIFY(editor->isVisible());
    QVERIFY(edit(*editor, "LICENSE_NUM")->text().isEmpty());
    QVERIFY(edit(*editor, "STOREHOUSE_ADDRESS_4")->text().isEmpty());
    QVERIFY(child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"))->toPlainText().isEmpty());
    QCOMPARE(edit(*editor, "MONITOR_ORG_NAME")->text(), kAuthority);
    QCOMPARE(edit(*editor, "LICENSE_START_DATE")->text(), today());
    QVERIFY(!box->isChecked());
    QVERIFY(edit(*editor, "Logout_date")->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), edit(*editor, "LICENSE_NUM"));
    QVERIFY(child<QPushButton>(*editor, QStringLiteral("btnSave"))->isEnabled());
    // In add mode the window stays open for more records, so the reload waits until it closes and
    // then happens once.
    QCOMPARE(m_reloads, 0);

    editor->close();
    QCOMPARE(m_reloads, 1);
}

// Guards against a tick that lives on into the next licence: add mode must reset the box after a
// save, whereas modify mode closes with the box as it was.
void TestHickeyInfo::cancellationTickAfterASave_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("stored");   // IS_LOGOUT, LOGOUT_DATE of the saved record
    QTest::addColumn<bool>("tickedAfter"); // the box once the save is done
    QTest::newRow("add, ticked then saved") << 0 << true << QStringLiteral("1 ") + today() << false;
    // The flag and the date are joined by a space, so "0 " means not cancelled with an empty date.
    QTest::newRow("add, unticked") << 0 << false << QStringLiteral("0 ") << false;
    QTest::newRow("modify, ticked") << 1 << true << QStringLiteral("1 ") + today() << true;
    QTest::newRow("modify, unticked") << 1 << false << QStringLiteral("0 ") << false;
}

void TestHickeyInfo::cancellationTickAfterASave()
{
    QFETCH(int, mode);
    QFETCH(bool, ticked);
    QFETCH(QString, stored);
    QFETCH(bool, tickedAfter);
    // Modify mode has no defaults, so the record brings the authority and the three dates that
    // fillRequired() leaves out. Its number is the one fillRequired() types, so the query below
    // finds the row in both modes.
    const QString modified = mode == 1
                                 ? InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京A001")},
                                                  {LicenseColumn::MONITOR_ORG_NAME, kAuthority},
                                                  {LicenseColumn::LICENSE_DATE, QStringLiteral("2010-03-01")},
                                                  {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2010-03-01")},
                                                  {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2015-02-28")}})
                                 : QString();
    auto editor = open(mode, modified);
    fillRequired(*editor);
    QCheckBox *box = child<QCheckBox>(*editor, QStringLiteral("IS_LOGOUT"));
    // Clicks only when the state has to change, because a click on a box that is already right
    // would turn it over and change the date as well.
    if (box->isChecked() != ticked)
        box->click();
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QVERIFY(m_env->ui.boxes().isEmpty());
    // Finds the row by its licence number, since the ID of a record added through the window is
    // not known here.
    const auto cancellation = [](const QString &licenseNum) {
        QSqlQuery query(Dm().adoConn());
        Share().OpenQuery(query, QStringLiteral("SELECT IS_LOGOUT, LOGOUT_DATE FROM S_license WHERE LICENSE_NUM = ?"),
                          {licenseNum});
        return query.next() ? query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString()
                            : QStringLiteral("<no row>");
    };
    QCOMPARE(cancellation(QStringLiteral("京A001")), stored);
    QCOMPARE(box->isChecked(), tickedAfter);
    QCOMPARE(edit(*editor, "Logout_date")->text().isEmpty(), !tickedAfter);
    if (mode == 1) {
        QVERIFY(!editor->isVisible());
        return;
    }
    // The next licence saved in the same window is not cancelled.
    fillRequired(*editor);
    edit(*editor, "LICENSE_NUM")->setText(QStringLiteral("京A002"));
    // Number and name both differ from the first licence; a repeated company name would bring up
    // the question that overwriteInAddModeCloses() expects.
    edit(*editor, "CORP_NAME")->setText(QStringLiteral("第二家公司"));
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QVERIFY(m_env->ui.boxes().isEmpty());
    QCOMPARE(cancellation(QStringLiteral("京A002")), QStringLiteral("0 "));
}

// After a database error the window must look as it did before the click, so that the operator can
// simply try again.
void TestHickeyInfo::failedInsertKeepsEveryInput()
{
    failEveryInsert();
    auto editor = open(0);
    fillRequired(*editor);
    edit(*editor, "STOREHOUSE_ADDRESS_3")->setText(QStringLiteral("仓库"));
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QCOMPARE(m_env->ui.texts(), QStringList{QStringLiteral("添加失败，请稍后重试！")});
    QCOMPARE(edit(*editor, "LICENSE_NUM")->text(), QStringLiteral("京A001"));
    QCOMPARE(edit(*editor, "STOREHOUSE_ADDRESS_3")->text(), QStringLiteral("仓库"));
    QVERIFY(child<QPushButton>(*editor, QStringLiteral("btnSave"))->isEnabled());
    QVERIFY(editor->isVisible());
    editor->close();
    // The insert failed, so nothing changed in the table and the list is not reloaded.
    QCOMPARE(m_reloads, 0);
}

// Saves a changed record and checks that the same row was updated, the window closed and the list
// reloaded once.
void TestHickeyInfo::modifySaveClosesAndReloadsTheList()
{
    const QString id = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("康达公司")},
                                      {LicenseColumn::LICENSE_NUM, QStringLiteral("京A001")},
                                      {LicenseColumn::STOREHOUSE_ADDRESS, QStringLiteral("a$$b$$c$$d$$e")},
                                      {LicenseColumn::STATUS, 1}});
    auto editor = open(1, id);
    fillRequired(*editor);
    edit(*editor, "LICENSE_START_DATE")->setText(QStringLiteral("2010-03-01"));
    edit(*editor, "LICENSE_END_DATE")->setText(QStringLiteral("2015-02-28"));
    edit(*editor, "LICENSE_DATE")->setText(QStringLiteral("2010-03-01"));
    edit(*editor, "MONITOR_ORG_NAME")->setText(kAuthority);
    edit(*editor, "REG_ADDRESS")->setText(QStringLiteral("新 地址"));
    // Told through a local list again, so the teller is removed straight after the click, before
    // the first check can leave the function.
    QStringList told;
    Share().setStatusTeller([&told](const QString &text) { told << text; });
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    Share().setStatusTeller({});
    QCOMPARE(told, QStringList{QStringLiteral("已保存 ") + edit(*editor, "LICENSE_NUM")->text()});
    QVERIFY(m_env->ui.boxes().isEmpty());
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_reloads, 1);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(column(id, QStringLiteral("REG_ADDRESS")), QStringLiteral("新地址"));
    // Split into four edits on loading and joined again on saving, the five parts come back
    // unchanged, because the fourth edit carried "d$$e" as a whole.
    QCOMPARE(column(id, QStringLiteral("STOREHOUSE_ADDRESS")), QStringLiteral("a$$b$$c$$d$$e"));
    // The record was inserted with STATUS 1; a save by the operator sets it back to 0.
    QCOMPARE(column(id, QStringLiteral("STATUS")), QStringLiteral("0"));
}

// The company exists under another number. Answering yes writes the inputs over that row, so the
// count stays at 1 and the old row carries the new number. Unlike an ordinary add, this closes the
// window at once.
void TestHickeyInfo::overwriteInAddModeCloses()
{
    const QString other = InsertLicense(
        {{LicenseColumn::CORP_NAME, QStringLiteral("康达公司")}, {LicenseColumn::LICENSE_NUM, QStringLiteral("Z-7")}});
    auto editor = open(0);
    fillRequired(*editor);
    // The answer must be waiting before the click, since the question comes up in the middle of
    // the save.
    m_env->ui.answer(mb::IdYes);
    child<QPushButton>(*editor, QStringLiteral("btnSave"))->click();
    QCOMPARE(m_env->ui.texts(), QStringList{QStringLiteral("企业名称已经存在！其许可证号为：Z-7\r\n覆盖它吗？")});
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_reloads, 1);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(column(other, QStringLiteral("LICENSE_NUM")), QStringLiteral("京A001"));
}

void TestHickeyInfo::closeWithoutSaveReloadsNothing()
{
    auto editor = open(0);
    editor->close();
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_reloads, 0);
    QCOMPARE(rowCount(), 0);
}

// Crosses both modes with three ways of closing and five cases of change and answer, which makes
// 30 rows; three more cover the default button and a refused save.
void TestHickeyInfo::closingAsksAboutUnsavedInputs_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("how");    // 返回, Esc or the close box
    QTest::addColumn<QString>("change"); // none, typed back, typed, or typed leaving a required input blank
    QTest::addColumn<int>("answer");     // to the question; 0 leaves it to the default button
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    const QString back = QStringLiteral("返回"), box = QStringLiteral("close box"), esc = QStringLiteral("Esc");
    const QString none = QStringLiteral("none"), typedBack = QStringLiteral("typed back"),
                  typed = QStringLiteral("typed"), blank = QStringLiteral("required left blank");
    // Fills the first four columns and returns the row, so the caller streams the remaining three,
    // asked, closed and saved, after the call. The name is put together from the same values,
    // which keeps the tags distinct.
    const auto row = [](int mode, const QString &how, const QString &change, int answer) -> QTestData & {
        const char *answerName = answer == mb::IdYes      ? "是"
                                 : answer == mb::IdNo     ? "否"
                                 : answer == mb::IdCancel ? "取消"
                                                          : "default";
        const QString name = QStringLiteral("%1, %2, %3, %4")
                                 .arg(mode == 0 ? QStringLiteral("add") : QStringLiteral("modify"), how, change,
                                      QString::fromUtf8(answerName));
        return QTest::newRow(qPrintable(name)) << mode << how << change << answer;
    };
    for (int mode : {0, 1}) {
        // Escape closes the window as 返回 does, asking first.
        for (const QString &how : {back, box, esc}) {
            row(mode, how, none, 0) << false << true << false;
            // A character typed and deleted again leaves the text as it was, so the question
            // depends on the values and not on whether a key was pressed.
            row(mode, how, typedBack, 0) << false << true << false;
            row(mode, how, typed, mb::IdYes) << true << true << true;
            row(mode, how, typed, mb::IdNo) << true << true << false;
            row(mode, how, typed, mb::IdCancel) << true << false << false;
        }
    }
    // Cancel is the default button; a refused save keeps the window open with the inputs.
    row(0, back, typed, 0) << true << false << false;
    row(0, back, blank, mb::IdYes) << true << false << false;
    row(0, box, blank, mb::IdYes) << true << false << false;
}

// Opens, changes and closes as the row says, then compares the boxes, the window, the reload count
// and the table with the expected outcome.
void TestHickeyInfo::closingAsksAboutUnsavedInputs()
{
    QFETCH(int, mode);
    QFETCH(QString, how);
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    // A cancelled record without a date shows today's date as it opens: that is no change.
    const QString id = mode == 1 ? InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京A001")},
                                                  {LicenseColumn::CORP_NAME, QStringLiteral("康达公司")},
                                                  {LicenseColumn::REG_ADDRESS, QStringLiteral("东城区1号")},
                                                  {LicenseColumn::PRINCIPAL, QStringLiteral("李四")},
                                                  {LicenseColumn::QUALITY_PRINCIPAL, QStringLiteral("王五")},
                                                  {LicenseColumn::WORKING_SCOPE, QStringLiteral("Ⅱ类\r\nⅢ类")},
                                                  {LicenseColumn::MONITOR_ORG_NAME, kAuthority},
                                                  {LicenseColumn::LICENSE_DATE, QStringLiteral("2010-03-01")},
                                                  {LicenseColumn::LICENSE_START_DATE, QStringLiteral("2010-03-01")},
                                                  {LicenseColumn::LICENSE_END_DATE, QStringLiteral("2015-02-28")},
                                                  {LicenseColumn::IS_LOGOUT, 1}})
                                 : QString();
    auto editor = open(mode, id);
    QLineEdit *address = edit(*editor, "REG_ADDRESS");
    // In add mode the address starts empty; filling it first makes the result 东城区1号9 in both
    // modes, and lets the save go through.
    if (change == QStringLiteral("typed") && mode == 0)
        fillRequired(*editor);
    if (change != QStringLiteral("none")) {
        // For the blank case the 9 goes into CORP_NAME and nothing else is filled, which is why
        // the refusal further down names five inputs but not the company name.
        QLineEdit *typedInto = change == QStringLiteral("required left blank") ? edit(*editor, "CORP_NAME") : address;
        typedInto->setFocus();
        // Puts the cursor at the end without selecting anything, so the 9 is appended and the
        // Backspace removes exactly that character.
        typedInto->end(false);
        QTest::keyClicks(typedInto, QStringLiteral("9"));
        if (change == QStringLiteral("typed back"))
            QTest::keyClick(typedInto, Qt::Key_Backspace);
    }
    const QString shownAddress = address->text();
    const QString shownName = edit(*editor, "CORP_NAME")->text();
    // With 0 nothing is queued, and the question falls to its default button.
    if (answer)
        m_env->ui.answer(answer);

    // The last way closes the native window, as the close box of its frame does, and does not call
    // close() on the widget. The question has to come up whichever way is taken.
    if (how == QStringLiteral("返回"))
        child<QPushButton>(*editor, QStringLiteral("btnCancel"))->click();
    else if (how == QStringLiteral("Esc"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        editor->windowHandle()->close();

    QStringList expected;
    if (asked)
        expected << kSaveQuestion;
    // Answering yes starts an ordinary save, so its refusal follows as a second box. The authority
    // and the dates are not named, because add mode filled them in.
    if (change == QStringLiteral("required left blank") && answer == mb::IdYes)
        expected << kRequired + QStringLiteral("\r\n未填写：许可证号、注册地址、企业负责人、质量负责人、经营范围");
    QCOMPARE(m_env->ui.texts(), expected);
    if (asked) {
        QCOMPARE(m_env->ui.boxes().first().caption, QStringLiteral("确认"));
        // The third button of the three is Cancel. Making it the default means that a hasty Enter
        // neither saves nor throws away what was typed.
        QCOMPARE(m_env->ui.boxes().first().flags, mb::YesNoCancel | mb::IconQuestion | mb::DefButton3);
    }
    QCOMPARE(editor->isVisible(), !closed);
    QCOMPARE(m_reloads, saved ? 1 : 0);
    QSqlQuery query(Dm().adoConn());
    // Reads the addresses of all rows, so one comparison covers both the content and the number of
    // records: none for an add not saved, the old address for a modify not saved.
    Share().OpenQuery(query, QStringLiteral("SELECT REG_ADDRESS FROM S_license"));
    QStringList stored;
    while (query.next())
        stored << query.value(0).toString();
    if (saved)
        QCOMPARE(stored, QStringList{QStringLiteral("东城区1号9")});
    else
        QCOMPARE(stored, mode == 1 ? QStringList{QStringLiteral("东城区1号")} : QStringList());
    if (!closed) {
        // Open with what was typed.
        QCOMPARE(address->text(), shownAddress);
        QCOMPARE(edit(*editor, "CORP_NAME")->text(), shownName);
    }
}

// Both print buttons check the dates before any dialog comes up and name the faulty one.
void TestHickeyInfo::printRefusesABadDate()
{
    auto editor = open(0);
    fillRequired(*editor);
    edit(*editor, "LICENSE_END_DATE")->clear();
    edit(*editor, "CORP_NAME")->setFocus();
    child<QPushButton>(*editor, QStringLiteral("btnPrint_zb"))->click();
    // The cursor goes into the date the message names.
    QCOMPARE(editor->focusWidget(), edit(*editor, "LICENSE_END_DATE"));
    // Moves the cursor away again; otherwise the check after the second button would pass on the
    // focus left by the first.
    edit(*editor, "CORP_NAME")->setFocus();
    child<QPushButton>(*editor, QStringLiteral("btnPrint_fb"))->click();
    QCOMPARE(m_env->ui.texts(),
             QStringList(
                 2, QStringLiteral("日期格式不正确，请重新选择日期\r\n许可期限至未填写，应为 yyyy-mm-dd 形式的日期")));
    QCOMPARE(editor->focusWidget(), edit(*editor, "LICENSE_END_DATE"));
    QCOMPARE(m_env->ui.dialogsShown(), 0);
}

// Printing works from the inputs as they stand: the preview opens for a licence never saved, and
// opening it saves nothing.
void TestHickeyInfo::printPreviewsUnsavedValues()
{
    auto editor = open(0);
    fillRequired(*editor);
    QString previewed;
    // The handler takes the place of the user in front of the dialog: it notes which one was
    // opened and returns 0 as its result.
    m_env->ui.onDialog([&previewed](QObject *dialog) {
        previewed = dialog->objectName();
        return 0;
    });
    child<QPushButton>(*editor, QStringLiteral("btnPrint_fb"))->click();
    QVERIFY(m_env->ui.boxes().isEmpty());
    QCOMPARE(m_env->ui.dialogsShown(), 1);
    QVERIFY(!previewed.isEmpty());
    QCOMPARE(rowCount(), 0);
    QVERIFY(editor->isVisible());
}

// Only key releases are sent, without presses, so the keys are shown to act on release. F2 and F3
// open one dialog each.
void TestHickeyInfo::f2OpensTheDesigner()
{
    auto editor = open(0);
    QTest::keyRelease(edit(*editor, "CORP_NAME"), Qt::Key_F2);
    QTest::keyRelease(edit(*editor, "CORP_NAME"), Qt::Key_F3);
    QCOMPARE(m_env->ui.dialogsShown(), 2);
    QVERIFY(m_env->ui.boxes().isEmpty());
}

void TestHickeyInfo::scopeShowsHowMuchOfTheBoxItFills()
{
    auto editor = open(0);
    auto *scope = child<QPlainTextEdit>(*editor, QStringLiteral("WORKING_SCOPE"));
    auto *fill = child<QLabel>(*editor, QStringLiteral("lblScopeFill"));
    QVERIFY(fill->isVisible());
    // The groups in brackets count from the left: 1 is the share of the original, 2 its optional
    // type size, 3 the share of the duplicate and 4 its optional type size.
    const QRegularExpression share(QStringLiteral(
        "^经营范围占打印框：正本 (\\d+)%(（以 [\\d.]+ 磅打印）)?，副本 (\\d+)%(（以 [\\d.]+ 磅打印）)?$"));
    // Reads the label anew at each call. A text without percentages, such as the one for a scope
    // that does not fit at all, gives -1 for both, which fails the comparisons below and does not
    // pass for 0 percent.
    auto shares = [&] {
        const QRegularExpressionMatch match = share.match(fill->text());
        return match.hasMatch() ? std::pair(match.captured(1).toInt(), match.captured(3).toInt()) : std::pair(-1, -1);
    };
    scope->setPlainText(QStringLiteral("第二类：6815注射穿刺器械"));
    const auto small = shares();
    // The same few characters must take a larger share of the duplicate than of the original,
    // because the duplicate's box is the smaller.
    QVERIFY2(small.first > 0 && small.first < 20 && small.second > small.first, qPrintable(fill->text()));
    // The duplicate's box is the smaller: 350 characters fill it past the brim, and the
    // certificate is set in a smaller face.
    scope->setPlainText(QStringLiteral("第二类医疗器械").repeated(50));
    QVERIFY2(shares().second > 100 && fill->text().contains(QStringLiteral("磅打印")), qPrintable(fill->text()));
    QCOMPARE(scope->toolTip(), fill->text());
    // Seven characters 300 times are 2100. That is beyond what a smaller face can rescue, so the
    // label gives up the percentages for both.
    scope->setPlainText(QStringLiteral("第二类医疗器械").repeated(300));
    QCOMPARE(fill->text(), QStringLiteral("经营范围占打印框：正本 超出打印区域，副本 超出打印区域"));
    scope->clear();
    QVERIFY2(shares().first > 0 && shares().first < 10, qPrintable(fill->text())); // the leading spaces and "***"
}

// Checks the way from the main window into the editor: the mode, the record handed over and the
// state of the command meanwhile. The record is inserted before the window is made, so that its
// list shows it.
void TestHickeyInfo::mainWindowCommandsOpenTheEditor()
{
    const QString id = InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("康达公司")},
                                      {LicenseColumn::LICENSE_NUM, QStringLiteral("京A001")}});
    TfrmMain main;
    main.show();
    QCOMPARE(main.listRowCount(), 1);
    main.setCurrentListRow(0);
    // What the handler saw while the editor was open. The starting values match no expected
    // result, apart from the empty ID, so a handler that never ran would fail the checks on the
    // mode.
    struct Opened {
        int mode = -1;
        QString id;
        bool modifyEnabled = true;
    } opened;
    // Runs while the command is still at work, and closes the editor so that trigger() can return.
    // The state of actModify has to be taken down here, because it is enabled again by the time
    // the test goes on.
    const auto look = [&](QObject *dialog) {
        auto *editor = qobject_cast<TfrmHickeyInfo *>(dialog);
        if (!editor)
            qFatal("the command opened something else than the editor");
        opened = {editor->EditMode, editor->RecordId, main.action(QStringLiteral("actModify"))->isEnabled()};
        editor->close();
        return 0;
    };
    m_env->ui.onDialog(look);
    main.action(QStringLiteral("actAdd"))->trigger();
    QCOMPARE(opened.mode, 0);
    QVERIFY(opened.id.isEmpty());

    m_env->ui.onDialog(look);
    main.action(QStringLiteral("actModify"))->trigger();
    QCOMPARE(opened.mode, 1);
    QCOMPARE(opened.id, id);
    QVERIFY(!opened.modifyEnabled); // disabled while the editor is open
    QVERIFY(main.action(QStringLiteral("actModify"))->isEnabled());
    QCOMPARE(m_env->ui.dialogsShown(), 2);
}

// Creates the application object and runs the slots. The class with Q_OBJECT is defined in a
// source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestHickeyInfo)
#include "tst_hickeyinfo.moc"
