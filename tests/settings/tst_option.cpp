/*
 * Checks what the options dialog shows, accepts and writes to the stored settings. A test seeds
 * zone, authority and address with store, hands a lambda to runDialog, and afterwards compares
 * stored() and the recorded message boxes with what it expects. The lambda runs while the dialog
 * is open and reaches the widgets through Controls. Answers to questions are queued before the
 * dialog opens. A failing QCOMPARE or QVERIFY inside a lambda leaves only that lambda, so the
 * checks after runDialog still run.
 */
#include "TestEnv.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "settings/Option.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

// The options dialog driven as the operator would: opened through ShowOptions, the region
// lists chosen item by item, the address buttons and the save and close buttons pressed.
namespace {
// Compared character by character with the recorded box, the \r\n included.
const QString kQuestion = QStringLiteral("您改变了服务器地址。此更改可能会影响您传送到国家局！\r\n继续吗？");
// Differs from TSystemInfo::DefaultUploadUrl(), so saving with it brings up kQuestion, and the
// default button is enabled when the dialog opens on it.
const QString kLocal = QStringLiteral("http://127.0.0.1:9/data/uploadServlet?action=upload");

// Member order matters: the tests fill this by position as zone, authority, address.
struct Settings {
    QString zone;
    QString authority;
    QString ip;
};

// Reads through SystemInfo() at the time of the call, so a test can also use it inside a lambda to
// see what has been written while the dialog is still open.
Settings stored()
{
    return {SystemInfo().GetZoneCode(), SystemInfo().GetMonitorOrgName(), SystemInfo().GetIp()};
}

// Goes through the same setters for each test's starting state, without trimming: a zone such as "
// 13010000\t" is passed on with its blanks.
void store(const Settings &settings)
{
    SystemInfo().SetZoneCode(settings.zone);
    SystemInfo().SetMonitorOrgName(settings.authority);
    SystemInfo().SetIp(settings.ip);
}

// The open dialog's controls by their names.
struct Controls {
    // Needs a QDialog: the cast gives null for any other object, and the lookups below go through
    // that pointer.
    explicit Controls(QObject *dialog) : dialog(qobject_cast<QDialog *>(dialog))
    {
        z1 = child<QComboBox>("z1");
        z2 = child<QComboBox>("z2");
        z3 = child<QComboBox>("z3");
        Label3 = child<QLabel>("Label3");
        authority = child<QLineEdit>("edtMONITOR_ORG_NAME");
        ip = child<QLineEdit>("edtIp");
        btnModify = child<QPushButton>("btnModify");
        btnDefault = child<QPushButton>("btnDefault");
        save = child<QPushButton>("BitBtn1");
        close = child<QPushButton>("BitBtn2");
    }
    template <class T> T *child(const char *name) const
    {
        // findChild searches the whole tree below the dialog, so a control may sit inside a group
        // box. The object names are therefore part of what the tests rely on; renaming one ends
        // the run with qFatal, which names the missing control.
        T *control = dialog->findChild<T *>(QLatin1String(name));
        if (!control)
            qFatal("the options dialog has no %s", name);
        return control;
    }
    // The operator picks the item whose text starts with the name.
    static bool choose(QComboBox *list, const QString &name)
    {
        for (int i = 0; i < list->count(); ++i) {
            // The bar is part of the match so that a name which merely begins another item's name
            // does not select it: "县" matches "县|50020000" but would not match an item "县城|...".
            if (list->itemText(i).startsWith(name + QLatin1Char('|'))) {
                list->setCurrentIndex(i);
                // setCurrentIndex does not emit activated, which Qt reserves for a choice made by
                // the user, so it is emitted by hand after the index is in place. Without it, a
                // handler connected to activated would not run.
                emit list->activated(i);
                return true;
            }
        }
        return false;
    }
    // isHidden reports the widget's own hidden flag and not whether it is on screen, so the answer
    // does not depend on the dialog being shown. The list and its label must go together.
    bool districtsShown() const { return !z3->isHidden() && !Label3->isHidden(); }
    bool addressLocked() const
    {
        // A locked address must also look locked: the field's background takes the dialog's button
        // colour as well as being read-only.
        return ip->isReadOnly() && ip->palette().color(QPalette::Base) == dialog->palette().color(QPalette::Button);
    }
    // Presses save; true when the dialog closed as saved.
    bool pressSave()
    {
        save->click();
        // Lets events posted by the click be handled before the state is read.
        QCoreApplication::processEvents();
        return dialog->result() == QDialog::Accepted && !dialog->isVisible();
    }

    QDialog *dialog;
    QComboBox *z1, *z2, *z3;
    QLabel *Label3;
    QLineEdit *authority, *ip;
    QPushButton *btnModify, *btnDefault, *save, *close;
};
} // namespace

// Lets Settings be a test data column and be fetched with QFETCH. The macro has to stand outside
// the namespace, after the complete type.
Q_DECLARE_METATYPE(Settings)

class TestOption : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowLayout();
    void opening_data();
    void opening();
    void saveUnchangedStoresNothingDifferent_data();
    void saveUnchangedStoresNothingDifferent();
    void fontIsTheMainWindowsFont();
    void emptyAddressIsReplacedOnOpening();
    void cascadeComposesAuthority();
    void municipalityHiddenAgainByOtherProvince();
    void addressButtons();
    void save_data();
    void save();
    void blankAddressRefused();
    void declinedAddressResetsAndStoresNothing();
    void closeStoresNothing();
    void databaseErrorEndsSaveWhereItHappened();

private:
    // Opens the dialog through ShowOptions and runs the action on it; returns the modal result.
    int runDialog(const std::function<void(Controls &)> &action);

    std::unique_ptr<TestEnv> m_env;
};

// Qt Test calls this before each test function and again before each data row. The box counts and
// the queued answers checked below depend on starting from a new environment.
void TestOption::init()
{
    m_env = std::make_unique<TestEnv>();
    m_env->openReady();
}

// Runs after a failed test too, so the environment is gone before the next init builds another.
void TestOption::cleanup()
{
    m_env.reset();
}

// Registers the action first, because ShowOptions does not return until the dialog is finished.
// Holding action by reference works for the same reason: it is used only while this call is
// running.
int TestOption::runDialog(const std::function<void(Controls &)> &action)
{
    m_env->ui.onDialog([&action](QObject *dialog) {
        Controls controls(dialog);
        action(controls);
        // The action's last effect on the dialog decides this value: Accepted after a successful
        // save, Rejected after close.
        return controls.dialog->result();
    });
    return Share().ShowOptions<TfrmOption>();
}

void TestOption::windowLayout()
{
    runDialog([](Controls &c) {
        QCOMPARE(c.dialog->windowTitle(), QStringLiteral("设置"));
        // 394 × 367 for the office's settings, the group "数据库" below them, then "备份".
        QCOMPARE(c.dialog->size(), QSize(394, 683));
        // Equal minimum and maximum mean that the operator cannot resize the window.
        QCOMPARE(c.dialog->minimumSize(), c.dialog->maximumSize());
        for (QComboBox *list : {c.z1, c.z2, c.z3}) {
            QVERIFY(!list->isEditable());
            QCOMPARE(list->width(), 249);
        }
        QCOMPARE(c.authority->width(), 249);
        QCOMPARE(c.ip->width(), 249);
        // The lists stand below each other from province to district, the order in which they are
        // filled.
        QVERIFY(c.z2->y() > c.z1->y() && c.z3->y() > c.z2->y());
        QCOMPARE(c.z2->x(), c.z1->x());
        QCOMPARE(c.btnModify->text(), QStringLiteral("修改... &M"));
        QCOMPARE(c.btnDefault->text(), QStringLiteral("默认值 &D"));
        QCOMPARE(c.save->text(), QStringLiteral("保存 &S"));
        QCOMPARE(c.close->text(), QStringLiteral("关闭 &C"));
        QCOMPARE(c.Label3->text(), QStringLiteral("所在的区县："));
        for (const char *label : {"Label1", "Label2"})
            QVERIFY(c.child<QLabel>(label)->text().startsWith(QStringLiteral("所在的")));
    });
}

void TestOption::opening_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("province");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("district");
    QTest::addColumn<bool>("districtsShown");
    QTest::addColumn<QString>("authority"); // stored, and shown exactly as stored
    // No composition rule yields this text, so a dialog that recomposed the authority on opening
    // would be noticed.
    const QString own = QStringLiteral("本局");
    QTest::newRow("no region") << QString() << QString() << QString() << QString() << false << own;
    QTest::newRow("municipality district: the stored authority with its district")
        << QStringLiteral("11010500") << QStringLiteral("北京市|11000000") << QStringLiteral("市辖区|11010000")
        << QStringLiteral("朝阳区|11010500") << true << QStringLiteral("北京市食品药品监督管理局朝阳区分局");
    // Chongqing has two rows at city level. The stored 50022900 must lead to 50020000 by its first
    // four digits, not to the first row, 50010000.
    QTest::newRow("Chongqing county") << QStringLiteral("50022900") << QStringLiteral("重庆市|50000000")
                                      << QStringLiteral("县|50020000") << QStringLiteral("城口县|50022900") << true
                                      << QStringLiteral("重庆市食品药品监督管理局城口县分局");
    QTest::newRow("ordinary city, authority typed by hand")
        << QStringLiteral("13010000") << QStringLiteral("河北省|13000000") << QStringLiteral("石家庄市|13010000")
        << QString() << false << own;
    QTest::newRow("ordinary province only")
        << QStringLiteral("13000000") << QStringLiteral("河北省|13000000") << QString() << QString() << false
        << QStringLiteral("河北省食品药品监督管理局");
    // The blanks are ignored for finding the items, yet the stored value must still have them
    // after opening.
    QTest::newRow("stored code trimmed") << QStringLiteral(" 13010000\t") << QStringLiteral("河北省|13000000")
                                         << QStringLiteral("石家庄市|13010000") << QString() << false
                                         << QStringLiteral("河北省石家庄市食品药品监督管理局");
    // No item has the code 99000000, so nothing is selected in any list and the stored authority
    // is still shown.
    QTest::newRow("province not in the list")
        << QStringLiteral("99010000") << QString() << QString() << QString() << false << own;
}

void TestOption::opening()
{
    QFETCH(QString, zone);
    QFETCH(QString, province);
    QFETCH(QString, city);
    QFETCH(QString, district);
    QFETCH(bool, districtsShown);
    QFETCH(QString, authority);
    store({zone, authority, kLocal});
    runDialog([&](Controls &c) {
        QCOMPARE(c.z1->count(), 31);
        QCOMPARE(c.z1->currentText(), province);
        QCOMPARE(c.z2->currentText(), city);
        QCOMPARE(c.z3->currentText(), district);
        QCOMPARE(c.districtsShown(), districtsShown);
        // A hidden district list must also be empty, so that no old district is kept in it out of
        // sight.
        if (!districtsShown)
            QCOMPARE(c.z3->count(), 0);
        if (province.isEmpty())
            QCOMPARE(c.z2->count(), 0);
        QCOMPARE(c.authority->text(), authority);
        QCOMPARE(c.ip->text(), kLocal);
        QVERIFY(c.addressLocked());
        // Both buttons are usable here because the address is locked and differs from the default.
        QVERIFY(c.btnModify->isEnabled());
        QVERIFY(c.btnDefault->isEnabled());
    });
    // Opening alone writes nothing.
    QCOMPARE(stored().zone, zone);
    QCOMPARE(stored().authority, authority);
}

void TestOption::saveUnchangedStoresNothingDifferent_data()
{
    QTest::addColumn<Settings>("settings");
    const QString def = TSystemInfo::DefaultUploadUrl();
    QTest::newRow("municipality district with its branch")
        << Settings{QStringLiteral("11010500"), QStringLiteral("北京市食品药品监督管理局朝阳区分局"), def};
    QTest::newRow("ordinary city, another address")
        << Settings{QStringLiteral("13010000"), QStringLiteral("河北省石家庄市食品药品监督管理局"), kLocal};
    // 11019900 belongs to no district item, so the third list has no selection. Composing the code
    // afresh would give 11000000 for a municipality without a district; an unchanged save must
    // keep 11019900.
    QTest::newRow("district code missing from the list")
        << Settings{QStringLiteral("11019900"), QStringLiteral("北京市食品药品监督管理局某新区分局"), def};
    // Here too the rule for a new choice would turn 11010000 into 11000000. The stored code stays
    // because no list was touched.
    QTest::newRow("municipality's city level") << Settings{QStringLiteral("11010000"), QStringLiteral("本局"), def};
    // The blanks around the code and the one inside the authority survive, although a changed
    // authority loses its spaces on saving.
    QTest::newRow("code with surrounding blanks")
        << Settings{QStringLiteral(" 13010000\t"), QStringLiteral("河北省 石家庄市局"), def};
    QTest::newRow("nothing stored but the address") << Settings{QString(), QString(), def};
}

void TestOption::saveUnchangedStoresNothingDifferent()
{
    QFETCH(Settings, settings);
    store(settings);
    m_env->ui.answer(mb::IdYes); // the question for an address other than the default
    // The second round opens the dialog on what the first one saved, which shows that repeated
    // saving does not let the values drift.
    for (int round = 0; round < 2; ++round) {
        const int result = runDialog([&](Controls &c) {
            QCOMPARE(c.authority->text(), settings.authority);
            QVERIFY(c.pressSave());
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(stored().zone, settings.zone);
        QCOMPARE(stored().authority, settings.authority);
        QCOMPARE(stored().ip, settings.ip);
        // Queued for the next round, since an address other than the default is asked about at
        // each save. Rows with the default address leave the answers unused.
        m_env->ui.answer(mb::IdYes);
    }
}

void TestOption::fontIsTheMainWindowsFont()
{
    QMainWindow main;
    QFont face = main.font();
    // Three points larger than before, so that the inherited font cannot be mistaken for the
    // application's.
    face.setPointSizeF(face.pointSizeF() + 3);
    main.setFont(face);
    main.show();
    // The window has to be on screen before the dialog opens, as the dialog is expected to take it
    // as its parent.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    runDialog([&](Controls &c) {
        QCOMPARE(c.dialog->parentWidget(), &main);
        QCOMPARE(c.dialog->font(), face);
        QCOMPARE(c.authority->font(), face);
    });
    main.close();
    // Built directly after the main window was closed. The window object still exists, so this
    // also shows that a closed window no longer passes on its font.
    TfrmOption atStart;
    QCOMPARE(atStart.font(), QApplication::font());
}

void TestOption::emptyAddressIsReplacedOnOpening()
{
    store({QStringLiteral("13010000"), QStringLiteral("本局"), QString()});
    runDialog([](Controls &c) {
        QCOMPARE(c.ip->text(), TSystemInfo::DefaultUploadUrl());
        // Read while the dialog is still open: the default address is written during opening and
        // not when the dialog closes.
        QCOMPARE(SystemInfo().GetIp(), TSystemInfo::DefaultUploadUrl());
        QVERIFY(c.addressLocked());
        QVERIFY(c.btnModify->isEnabled());
        QVERIFY(!c.btnDefault->isEnabled());
    });
    // Stored at once, though the dialog was closed without saving.
    QCOMPARE(SystemInfo().GetIp(), TSystemInfo::DefaultUploadUrl());
    QCOMPARE(stored().authority, QStringLiteral("本局"));
}

void TestOption::cascadeComposesAuthority()
{
    store({QString(), QStringLiteral("本局"), kLocal});
    runDialog([](Controls &c) {
        QVERIFY(Controls::choose(c.z1, QStringLiteral("北京市")));
        QVERIFY(c.districtsShown());
        // The city list is filled but nothing is selected, even with a single item: the operator
        // has to choose "市辖区" before districts are offered.
        QCOMPARE(c.z2->count(), 1);
        QCOMPARE(c.z2->currentIndex(), -1);
        QCOMPARE(c.z3->count(), 0);
        QCOMPARE(c.authority->text(), QStringLiteral("北京市食品药品监督管理局"));

        // A marker text: if the next choice recomposed the authority, this would be overwritten.
        c.authority->setText(QStringLiteral("手写的名称"));
        QVERIFY(Controls::choose(c.z2, QStringLiteral("市辖区")));
        QVERIFY(c.z3->count() > 10);
        QCOMPARE(c.z3->currentIndex(), -1);
        QCOMPARE(c.authority->text(), QStringLiteral("手写的名称")); // a municipality's city composes nothing
        QVERIFY(Controls::choose(c.z3, QStringLiteral("朝阳区")));
        // Built from province and district alone; the city level "市辖区" does not appear in the
        // name. The typed text is replaced.
        QCOMPARE(c.authority->text(), QStringLiteral("北京市食品药品监督管理局朝阳区分局"));

        // Choosing another province starts over: the name loses its district part and the city
        // selection is cleared.
        QVERIFY(Controls::choose(c.z1, QStringLiteral("河北省")));
        QCOMPARE(c.authority->text(), QStringLiteral("河北省食品药品监督管理局"));
        QCOMPARE(c.z2->currentIndex(), -1);
        QVERIFY(Controls::choose(c.z2, QStringLiteral("保定市")));
        QCOMPARE(c.authority->text(), QStringLiteral("河北省保定市食品药品监督管理局"));
        QCOMPARE(c.z3->count(), 0); // districts are offered only for municipalities
        QVERIFY(c.pressSave());
    });
    // The city's code is stored for an ordinary province, here 保定市 below 河北省.
    QCOMPARE(stored().zone, QStringLiteral("13060000"));
    QCOMPARE(stored().authority, QStringLiteral("河北省保定市食品药品监督管理局"));
}

void TestOption::municipalityHiddenAgainByOtherProvince()
{
    store({QStringLiteral("31010100"), QStringLiteral("本局"), kLocal});
    runDialog([](Controls &c) {
        QVERIFY(c.districtsShown());
        QVERIFY(c.z3->count() > 0);
        QVERIFY(Controls::choose(c.z1, QStringLiteral("广东省")));
        QVERIFY(!c.districtsShown());
        QCOMPARE(c.z3->count(), 0);
        // The text must be gone along with the items, so that a district of 上海市 is not left over
        // beside 广东省.
        QCOMPARE(c.z3->currentText(), QString());
        QVERIFY(Controls::choose(c.z1, QStringLiteral("天津市")));
        QVERIFY(c.districtsShown());
    });
}

void TestOption::addressButtons()
{
    store({QString(), QString(), TSystemInfo::DefaultUploadUrl()});
    runDialog([](Controls &c) {
        QVERIFY(!c.btnDefault->isEnabled());
        c.btnModify->click();
        QVERIFY(!c.ip->isReadOnly());
        // Compared with the application's palette for this widget, so unlocking has to bring back
        // the ordinary background and not just some other colour.
        QCOMPARE(c.ip->palette().color(QPalette::Base), QApplication::palette(c.ip).color(QPalette::Base));
        QVERIFY(!c.btnModify->isEnabled());
        QVERIFY(c.btnDefault->isEnabled());
        // focusWidget names the control that has or would get the focus within the dialog, so the
        // check does not need the window to be active.
        QCOMPARE(c.dialog->focusWidget(), c.ip);
        c.ip->setText(kLocal);
        c.btnDefault->click();
        QCOMPARE(c.ip->text(), TSystemInfo::DefaultUploadUrl());
        QCOMPARE(c.ip->cursorPosition(), 0); // shown from the scheme on
        QVERIFY(c.addressLocked());
        QVERIFY(c.btnModify->isEnabled());
        QVERIFY(!c.btnDefault->isEnabled());
    });
}

void TestOption::save_data()
{
    QTest::addColumn<QString>("zone");        // stored before opening
    QTest::addColumn<QStringList>("choices"); // province, city, district chosen after opening
    QTest::addColumn<QString>("authority");   // typed over the composed name, when not empty
    QTest::addColumn<QString>("address");     // typed after modify
    QTest::addColumn<bool>("asked");
    QTest::addColumn<Settings>("expected");
    const QString def = TSystemInfo::DefaultUploadUrl();
    QTest::newRow("unchanged municipality district keeps the stored authority")
        << QStringLiteral("11010100") << QStringList() << QString() << def << false
        << Settings{QStringLiteral("11010100"), QStringLiteral("本局"), def};
    // The choice "市辖区" without a district gives 31000000, the municipality itself, and not
    // 31010000.
    QTest::newRow("municipality without district stores its own code")
        << QString() << QStringList{QStringLiteral("上海市"), QStringLiteral("市辖区")} << QString() << def << false
        << Settings{QStringLiteral("31000000"), QStringLiteral("上海市食品药品监督管理局"), def};
    QTest::newRow("ordinary province without city")
        << QString() << QStringList{QStringLiteral("山西省")} << QString() << def << false
        << Settings{QStringLiteral("14000000"), QStringLiteral("山西省食品药品监督管理局"), def};
    QTest::newRow("no region stores empty code")
        << QString() << QStringList() << QString() << def << false << Settings{QString(), QStringLiteral("本局"), def};
    // Inner spaces go as well: " 河北省 局 " becomes "河北省局". The address is compared with the default
    // only after its blanks are removed, hence no question.
    QTest::newRow("spaces removed from authority; trimmed default asks nothing")
        << QStringLiteral("13010000") << QStringList() << QStringLiteral(" 河北省 局 ")
        << QStringLiteral("  ") + def + QStringLiteral(" ") << false
        << Settings{QStringLiteral("13010000"), QStringLiteral("河北省局"), def};
    // Both the leading space and the one before "Servlet" are removed, which leaves exactly
    // kLocal.
    QTest::newRow("another address asked, stored without spaces")
        << QStringLiteral("13010000") << QStringList() << QString()
        << QStringLiteral(" http://127.0.0.1:9/data/upload Servlet?action=upload") << true
        << Settings{QStringLiteral("13010000"), QStringLiteral("本局"), kLocal};
}

void TestOption::save()
{
    QFETCH(QString, zone);
    QFETCH(QStringList, choices);
    QFETCH(QString, authority);
    QFETCH(QString, address);
    QFETCH(bool, asked);
    QFETCH(Settings, expected);
    store({zone, QStringLiteral("本局"), TSystemInfo::DefaultUploadUrl()});
    // Queued for every row, whether or not a question is expected. The number of recorded boxes
    // below tells whether it was asked.
    m_env->ui.answer(mb::IdYes);
    const int result = runDialog([&](Controls &c) {
        QComboBox *lists[] = {c.z1, c.z2, c.z3};
        // Goes from province down to district, because each list is filled by the choice in the
        // one above it.
        for (int level = 0; level < choices.size(); ++level)
            QVERIFY(Controls::choose(lists[level], choices.at(level)));
        // Typed after the choices, since they would overwrite it with a composed name.
        if (!authority.isEmpty())
            c.authority->setText(authority);
        c.btnModify->click();
        c.ip->setText(address);
        QVERIFY(c.pressSave());
    });
    QCOMPARE(result, int(QDialog::Accepted));
    if (asked) {
        QCOMPARE(m_env->ui.boxes().size(), 1);
        QCOMPARE(m_env->ui.boxes().first().text, kQuestion);
        QCOMPARE(m_env->ui.boxes().first().caption, QStringLiteral("确认"));
        QCOMPARE(m_env->ui.boxes().first().flags, mb::YesNo | mb::IconQuestion);
    } else {
        QCOMPARE(m_env->ui.boxes().size(), 0);
    }
    const Settings now = stored();
    QCOMPARE(now.zone, expected.zone);
    QCOMPARE(now.authority, expected.authority);
    QCOMPARE(now.ip, expected.ip);
}

void TestOption::blankAddressRefused()
{
    store({QStringLiteral("13010000"), QStringLiteral("本局"), kLocal});
    runDialog([](Controls &c) {
        // Changes the region too, so that a save which wrote the zone or the authority before
        // checking the address would show in the stored values.
        Controls::choose(c.z1, QStringLiteral("山西省"));
        c.btnModify->click();
        // The field is not empty but holds only blanks, which counts as no address.
        c.ip->setText(QStringLiteral(" \t "));
        QVERIFY(!c.pressSave());
        QVERIFY(c.dialog->isVisible());
    });
    QCOMPARE(m_env->ui.boxes().size(), 1);
    QCOMPARE(m_env->ui.boxes().first().text, QStringLiteral("请输入服务器地址！"));
    QCOMPARE(m_env->ui.boxes().first().caption, QStringLiteral("失败"));
    QCOMPARE(m_env->ui.boxes().first().flags, mb::IconWarning);
    QCOMPARE(stored().zone, QStringLiteral("13010000"));
    QCOMPARE(stored().authority, QStringLiteral("本局"));
    QCOMPARE(stored().ip, kLocal);
}

void TestOption::declinedAddressResetsAndStoresNothing()
{
    // The stored address is not the default: the question comes although nothing was changed.
    store({QStringLiteral("13010000"), QStringLiteral("本局"), kLocal});
    // The first save uses up the No. The Yes is there only to be left over: it would be taken if
    // the second save asked again.
    m_env->ui.answer(mb::IdNo);
    m_env->ui.answer(mb::IdYes);
    runDialog([](Controls &c) {
        Controls::choose(c.z1, QStringLiteral("山西省"));
        QVERIFY(!c.pressSave());
        QVERIFY(c.dialog->isVisible());
        // Declining puts the default address back and locks the field, but keeps the dialog open
        // and the region chosen in it.
        QCOMPARE(c.ip->text(), TSystemInfo::DefaultUploadUrl());
        QVERIFY(c.addressLocked());
        QVERIFY(c.btnModify->isEnabled());
        QVERIFY(!c.btnDefault->isEnabled());
        QCOMPARE(stored().zone, QStringLiteral("13010000"));
        QCOMPARE(stored().ip, kLocal);
        // Saving again with the default address asks nothing.
        QVERIFY(c.pressSave());
    });
    QCOMPARE(m_env->ui.texts(), QStringList{kQuestion});
    // One answer left proves that the second save asked nothing.
    QCOMPARE(m_env->ui.pendingAnswers(), 1);
    // The province chosen before the declined save was kept in the dialog and is stored by the
    // second one.
    QCOMPARE(stored().zone, QStringLiteral("14000000"));
    QCOMPARE(stored().ip, TSystemInfo::DefaultUploadUrl());
}

void TestOption::closeStoresNothing()
{
    store({QStringLiteral("13010000"), QStringLiteral("本局"), kLocal});
    const int result = runDialog([](Controls &c) {
        // Region and address are both changed, so anything written by a choice or by closing would
        // show up below.
        Controls::choose(c.z1, QStringLiteral("北京市"));
        c.btnModify->click();
        c.ip->setText(QStringLiteral("http://127.0.0.1:10/"));
        c.close->click();
        QVERIFY(!c.dialog->isVisible());
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // The changed address raises no question on closing; it is asked only on the way to storing.
    QVERIFY(m_env->ui.boxes().isEmpty());
    QCOMPARE(stored().zone, QStringLiteral("13010000"));
    QCOMPARE(stored().authority, QStringLiteral("本局"));
    QCOMPARE(stored().ip, kLocal);
}

void TestOption::databaseErrorEndsSaveWhereItHappened()
{
    store({QStringLiteral("13010000"), QStringLiteral("本局"), TSystemInfo::DefaultUploadUrl()});
    QSqlQuery query(m_env->dm->adoConn());
    // Makes just the update of the ZONE_CODE row fail, with a text that can be looked for in the
    // error box. Created after store, which would otherwise run into it itself. In SQLite, ABORT
    // undoes the failing statement and leaves earlier ones in place.
    QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse_zone BEFORE UPDATE ON S_config "
                                      "WHEN NEW.CNAME = 'ZONE_CODE' BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
    runDialog([](Controls &c) {
        Controls::choose(c.z1, QStringLiteral("山西省"));
        // The error is reported in a box and the dialog stays open, so the operator can try again.
        QVERIFY(!c.pressSave());
        QVERIFY(c.dialog->isVisible());
    });
    QCOMPARE(m_env->ui.boxes().size(), 1);
    QVERIFY(m_env->ui.boxes().first().text.contains(QStringLiteral("disk is full")));
    QCOMPARE(m_env->ui.boxes().first().flags, mb::IconError);
    // The writes before the failing one stay.
    QCOMPARE(stored().authority, QStringLiteral("山西省食品药品监督管理局"));
    // Authority new and zone old together fix the order of writing: the authority goes first, and
    // the failure at the zone does not take it back.
    QCOMPARE(stored().zone, QStringLiteral("13010000"));
}

// Creates a QApplication, which the widgets need. The moc output is included after it because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestOption)
#include "tst_option.moc"
