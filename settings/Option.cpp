/*
 * Builds the options dialog in a fixed layout, fills it from the stored settings when the program
 * shows it, and saves it on request. FormShow loads region, authority and address and records them
 * in m_opened, which SaveOptions later receives beside the current values. The region lists form a
 * chain: z1Change fills z2, z2Change fills z3 where districts are shown, and a choice may compose
 * the authority's name anew. The database and backup groups load themselves when constructed and
 * are saved only after SaveOptions reports Saved.
 */
#include "settings/Option.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "settings/BackupGroup.h"
#include "settings/DatabaseChoice.h"
#include "settings/OptionSave.h"
#include "settings/RegionList.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlQuery>

namespace {
// The visible main window, over which the dialog is centred; none at start-up.
QWidget *visibleMainWindow()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Hidden main windows are passed over. With none visible the dialog has no parent and takes
    // the application's font.
    for (QWidget *window : windows)
        if (qobject_cast<QMainWindow *>(window) && window->isVisible())
            return window;
    return nullptr;
}

QGroupBox *addGroup(QWidget *owner, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *group = new QGroupBox(caption, owner);
    group->setObjectName(name);
    group->setGeometry(geometry);
    return group;
}

QLabel *addLabel(QWidget *group, const QString &name, const QString &caption, int y)
{
    auto *label = new QLabel(caption, group);
    label->setObjectName(name);
    label->setGeometry(16, y, 90, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Control needs a constructor that takes just the parent. Labels end at 16 + 90 = 106 and inputs
// begin at 112, so a label and an input given the same y form a row.
template <class Control> Control *addInput(QWidget *group, const QString &name, int y)
{
    auto *control = new Control(group);
    control->setObjectName(name);
    control->setGeometry(112, y, 249, 22);
    return control;
}

QPushButton *addButton(QWidget *owner, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, owner);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // Enter in an edit presses nothing; each button acts only when chosen.
    button->setAutoDefault(false);
    return button;
}

// For code 330106 and length 2 this returns the first item whose code starts with 33, or -1 if
// there is none. left() gives back a shorter code whole, so such a code matches only an item with
// exactly that code.
int findByCodePrefix(const QComboBox *list, const QString &code, qsizetype length)
{
    for (int i = 0; i < list->count(); ++i)
        if (RegionList::CodeOf(list->itemText(i)).left(length) == code.left(length))
            return i;
    return -1;
}

int findByCode(const QComboBox *list, const QString &code)
{
    for (int i = 0; i < list->count(); ++i)
        if (RegionList::CodeOf(list->itemText(i)) == code)
            return i;
    return -1;
}

void fill(QComboBox *list, const QStringList &items)
{
    list->clear();
    list->addItems(items);
    // Adding items to an empty combo box selects the first one, which would show a region nobody
    // chose.
    list->setCurrentIndex(-1);
}
} // namespace

TfrmOption::TfrmOption(QWidget *parent) : QDialog(parent ? parent : visibleMainWindow())
{
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("设置"));
    // The face and size of the main window, so the dialog reads like the rest of the program.
    setFont(parentWidget() ? parentWidget()->window()->font() : QApplication::font());
    // The settings of the office above, where the register lives below them.
    constexpr int databaseTop = 304;
    // With group heights of 242 and 84 the backup group starts at 304 + 242 + 8 = 554, the buttons
    // at 554 + 84 + 8 = 646, and the dialog is 646 + 37 = 683 high.
    constexpr int backupTop = databaseTop + DatabaseChoiceGroup::Height + 8;
    constexpr int buttonsTop = backupTop + BackupGroup::Height + 8;
    setFixedSize(394, buttonsTop + 37);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    QGroupBox *region = addGroup(this, QStringLiteral("GroupBox1"), QStringLiteral("地区"), {8, 8, 378, 116});
    addLabel(region, QStringLiteral("Label1"), QStringLiteral("所在的省："), 22);
    addLabel(region, QStringLiteral("Label2"), QStringLiteral("所在的市："), 52);
    Label3 = addLabel(region, QStringLiteral("Label3"), QStringLiteral("所在的区县："), 82);
    z1 = addInput<QComboBox>(region, QStringLiteral("z1"), 22);
    z2 = addInput<QComboBox>(region, QStringLiteral("z2"), 52);
    z3 = addInput<QComboBox>(region, QStringLiteral("z3"), 82);
    for (QComboBox *list : {z1, z2, z3})
        list->setMaxVisibleItems(20);

    QGroupBox *authority = addGroup(this, QStringLiteral("GroupBox2"), QStringLiteral("发证机关"), {8, 132, 378, 60});
    addLabel(authority, QStringLiteral("Label4"), QStringLiteral("发证机关："), 24);
    edtMONITOR_ORG_NAME = addInput<QLineEdit>(authority, QStringLiteral("edtMONITOR_ORG_NAME"), 24);

    QGroupBox *network = addGroup(this, QStringLiteral("GroupBox3"), QStringLiteral("网络参数"), {8, 200, 378, 96});
    addLabel(network, QStringLiteral("Label5"), QStringLiteral("服务器地址："), 24);
    edtIp = addInput<QLineEdit>(network, QStringLiteral("edtIp"), 24);
    btnModify = addButton(network, QStringLiteral("btnModify"), QStringLiteral("修改... &M"), {190, 56, 83, 25});
    btnDefault = addButton(network, QStringLiteral("btnDefault"), QStringLiteral("默认值 &D"), {278, 56, 83, 25});

    GroupBox4 = new DatabaseChoiceGroup(this);
    GroupBox4->move(8, databaseTop);
    GroupBox5 = new BackupGroup(this);
    GroupBox5->move(8, backupTop);

    BitBtn1 = addButton(this, QStringLiteral("BitBtn1"), QStringLiteral("保存 &S"), {228, buttonsTop, 75, 27});
    BitBtn2 = addButton(this, QStringLiteral("BitBtn2"), QStringLiteral("关闭 &C"), {311, buttonsTop, 75, 27});

    // Qt sends activated when the user picks an item, not on setCurrentIndex, so FormShow has to
    // call z1Change and z2Change itself.
    connect(z1, &QComboBox::activated, this, [this] { RunCommand([this] { z1Change(); }); });
    connect(z2, &QComboBox::activated, this, [this] { RunCommand([this] { z2Change(); }); });
    connect(z3, &QComboBox::activated, this, [this] { RunCommand([this] { z3Change(); }); });
    connect(btnModify, &QPushButton::clicked, this, &TfrmOption::btnModifyClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmOption::btnDefaultClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmOption::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmOption::BitBtn2Click);
}

TfrmOption::~TfrmOption() = default;

void TfrmOption::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window returns; loading
    // again then would discard what the operator has typed.
    if (!event->spontaneous())
        RunCommand([this] { FormShow(); });
}

QSqlQuery &TfrmOption::zoneQuery()
{
    // Made on first use and shared by the region lists. The next statement run on it replaces the
    // previous result, so rows must be read before then.
    if (!qryZone)
        qryZone = std::make_unique<QSqlQuery>(Dm().adoConn());
    return *qryZone;
}

void TfrmOption::FormShow()
{
    const QString zoneCode = TShare::TrimControls(SystemInfo().GetZoneCode());
    const QString authority = SystemInfo().GetMonitorOrgName();
    QString address = SystemInfo().GetIp();
    if (address.isEmpty()) {
        address = TSystemInfo::DefaultUploadUrl();
        // A data file that may only be read keeps what it holds; the address is only shown.
        if (!Dm().readOnly())
            SystemInfo().SetIp(address);
    }
    showAddress(address);

    fill(z1, RegionList::Provinces(zoneQuery()));
    if (!zoneCode.isEmpty()) {
        // The order matters, as each list is filled by the choice above it. A stored 310115 is
        // looked up as 31 in z1, as 3101 in z2 and whole in z3; when a province or city is not
        // found, the lists below it stay unselected.
        const int province = findByCodePrefix(z1, zoneCode, 2);
        if (province >= 0) {
            z1->setCurrentIndex(province);
            z1Change();
            const int city = findByCodePrefix(z2, zoneCode, 4);
            if (city >= 0) {
                z2->setCurrentIndex(city);
                z2Change();
                // Selecting the district composes nothing: the authority stays the city's.
                z3->setCurrentIndex(findByCode(z3, zoneCode));
            }
        }
    }
    // Needed for the case where no province matched, since z1Change, which otherwise sets this,
    // has not run then.
    showDistricts(RegionList::IsMunicipality(RegionList::CodeOf(z1->currentText())));
    // The selection composed a name on its way; the dialog shows the stored one, a
    // district's branch included. Only a region the operator chooses composes anew.
    edtMONITOR_ORG_NAME->setText(authority);
    edtMONITOR_ORG_NAME->setCursorPosition(0);

    lockAddress(true);
    btnModify->setEnabled(true);
    btnDefault->setEnabled(!IsDefaultAddress(edtIp->text()));
    // Taken last, so that it holds the selected region, the restored authority and the shown
    // address.
    m_opened = shownValues();
}

OptionValues TfrmOption::shownValues() const
{
    // The values are passed by position, so their order must match OptionValues.
    return {edtMONITOR_ORG_NAME->text(), edtIp->text(), z1->currentText(), z2->currentText(), z3->currentText()};
}

void TfrmOption::z1Change()
{
    const QString province = z1->currentText();
    fill(z2, RegionList::Cities(zoneQuery(), RegionList::CodeOf(province)));
    // Districts of the former choice must not stay selectable under another province.
    z3->clear();
    showDistricts(RegionList::IsMunicipality(RegionList::CodeOf(province)));
    edtMONITOR_ORG_NAME->setText(RegionList::ProvinceAuthority(RegionList::NameOf(province)));
}

void TfrmOption::z2Change()
{
    // isHidden() reads the list's own flag as set by showDistricts, whether or not the dialog is
    // on screen. Where districts are shown, the name is left to z3Change; otherwise province and
    // city give it here.
    if (!z3->isHidden()) {
        fill(z3, RegionList::Districts(zoneQuery(), RegionList::CodeOf(z2->currentText())));
    } else {
        edtMONITOR_ORG_NAME->setText(
            RegionList::CityAuthority(RegionList::NameOf(z1->currentText()), RegionList::NameOf(z2->currentText())));
    }
}

void TfrmOption::z3Change()
{
    edtMONITOR_ORG_NAME->setText(
        RegionList::DistrictAuthority(RegionList::NameOf(z1->currentText()), RegionList::NameOf(z3->currentText())));
}

void TfrmOption::btnModifyClick()
{
    btnModify->setEnabled(false);
    btnDefault->setEnabled(true);
    lockAddress(false);
    edtIp->setFocus();
}

void TfrmOption::btnDefaultClick()
{
    // Resets only the controls; nothing is stored here.
    btnModify->setEnabled(true);
    btnDefault->setEnabled(false);
    showAddress(TSystemInfo::DefaultUploadUrl());
    lockAddress(true);
}

void TfrmOption::BitBtn1Click()
{
    RunCommand([this] {
        OptionSaveResult result = OptionSaveResult::AddressDeclined;
        TellRefusals([&] {
            // A choice of database that cannot be kept stops the save before anything is written.
            if (const QString refused = GroupBox4->refusal(); !refused.isEmpty())
                throw Refusal(refused, Messages::FailedCaption());
            result = SaveOptions(shownValues(), &m_opened, [](const QString &question) {
                return Share().Confirm(question, Messages::ConfirmCaption(), true);
            });
            if (result == OptionSaveResult::Saved) {
                // These two write only after SaveOptions has reported Saved. The database choice
                // comes last, so its notice about a change appears when the other settings are
                // already written.
                GroupBox5->save();
                GroupBox4->save();
            }
        });
        if (result == OptionSaveResult::Saved)
            accept();
        else
            btnDefaultClick();
    });
}

void TfrmOption::BitBtn2Click()
{
    // Drops the edits in the dialog, but a default address that FormShow stored for an empty
    // setting stays.
    reject();
}

void TfrmOption::showDistricts(bool visible)
{
    z3->setVisible(visible);
    Label3->setVisible(visible);
}

void TfrmOption::showAddress(const QString &address)
{
    edtIp->setText(address);
    // A long address shows from its beginning, the scheme and host first.
    edtIp->setCursorPosition(0);
}

void TfrmOption::lockAddress(bool locked)
{
    // Read-only and not disabled, so a locked address can still be selected and copied.
    edtIp->setReadOnly(locked);
    QPalette colours = edtIp->palette();
    // The edit's own palette may already hold the locked colour, so the normal one is fetched from
    // the application's palette for this kind of widget.
    colours.setColor(QPalette::Base,
                     locked ? palette().color(QPalette::Button) : QApplication::palette(edtIp).color(QPalette::Base));
    edtIp->setPalette(colours);
}
