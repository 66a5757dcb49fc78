/*
 * Extends the base editor into the window the operator sees, adding the licence start date with
 * its picker and the certificate picture behind the inputs. The two commands at the end both go
 * through OpenLicenseEditor, which sets the mode and record id before the dialog runs, because the
 * first show reads them. From then on the base form drives the window, and the overrides here add
 * the start date to its defaults and pass the inputs on to be stored.
 */
#include "register/HickeyInfo.h"

#include "core/Dm.h"
#include "core/Share.h"
#include "register/CommandHost.h"
#include "register/DatePicker.h"
#include "register/HickeyInfoPicture.h"
#include "register/LicenseDates.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

TfrmHickeyInfo::TfrmHickeyInfo(QWidget *parent) : TfrmInfoBaseForm(parent)
{
    setObjectName(QStringLiteral("frmHickeyInfo"));

    // The picture is made after the base inputs, and a new child lies on top of its older
    // siblings. Without lower() it would cover them.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 799, 489);
    Image1->setPixmap(QPixmap::fromImage(CertificatePicture()));
    Image1->lower();

    LICENSE_START_DATE = addEdit(LicenseColumn::LICENSE_START_DATE, QRect(224, 392, 121, 19), 32);
    DateTimePicker3 = addPicker(QStringLiteral("DateTimePicker3"), QRect(344, 391, 20, 22), false);
    // A later start would put the end date it sets beyond the licence dates.
    DateTimePicker3->setDateRange(FirstLicenseDate(), LastLicenseStartDate());

    // The whole chain is set again because the start date did not exist when the base constructor
    // set its own. It goes between the scope and the end date.
    setTabOrderOf({LICENSE_NUM,
                   CORP_NAME,
                   REG_ADDRESS,
                   CORPORATION,
                   PRINCIPAL,
                   QUALITY_PRINCIPAL,
                   STOREHOUSE_ADDRESS[0],
                   STOREHOUSE_ADDRESS[1],
                   STOREHOUSE_ADDRESS[2],
                   STOREHOUSE_ADDRESS[3],
                   WORKING_SCOPE,
                   LICENSE_START_DATE,
                   LICENSE_END_DATE,
                   MONITOR_ORG_NAME,
                   LICENSE_DATE,
                   btnSave,
                   btnCancel,
                   DateTimePicker1,
                   btnPrint_fb,
                   btnPrint_zb,
                   DateTimePicker2,
                   Logout_date,
                   DateTimePicker13,
                   IS_LOGOUT,
                   DateTimePicker3});

    connect(DateTimePicker3, &DatePicker::dateChanged, this, [this] { DateTimePicker3Change(); });
    // Must stay last: only the controls that exist at this call are watched. Before the start date
    // was added, Enter, Escape and Ctrl+S would not work in it.
    watchKeys();
}

void TfrmHickeyInfo::InsertRecord()
{
    // inputs() finds each input by its catalogue name, so the start date is included without
    // further code.
    InsertLicense(Dm().adoqryLocalTemp(), inputs());
}

void TfrmHickeyInfo::UpdateRecord(const QString &id)
{
    UpdateLicense(Dm().adoqryLocalTemp(), id, inputs());
}

void TfrmHickeyInfo::ResetControls(bool clear)
{
    TfrmInfoBaseForm::ResetControls(clear);
    if (EditMode == 0) {
        const QDate now = QDate::currentDate();
        LICENSE_START_DATE->setText(LicenseDateText(now));
        DateTimePicker3->setDate(now);
    }
}

void TfrmHickeyInfo::FormShow()
{
    TfrmInfoBaseForm::FormShow();
    // The window keeps its certificate size: client area 799 x 542.
    setFixedSize(799, 542);
}

void TfrmHickeyInfo::DateTimePicker3Change()
{
    // setDate emits no signal, so DateTimePicker1Change does not run and the end date's text is
    // set here as well.
    const QDate start = DateTimePicker3->date();
    const QDate end = LicenseEndDate(start);
    LICENSE_START_DATE->setText(LicenseDateText(start));
    LICENSE_END_DATE->setText(LicenseDateText(end));
    DateTimePicker1->setDate(end);
}

void OpenLicenseEditor(int editMode, const QString &recordId, QWidget *parent)
{
    auto editor = std::make_unique<TfrmHickeyInfo>(parent);
    editor->EditMode = editMode;
    if (editMode == 1)
        editor->RecordId = recordId;
    Share().ExecDialog(editor.get());
}

void LicenseAddCommand(CommandHost &host)
{
    RefuseWriteToReadOnlyRegister();
    OpenLicenseEditor(0, QString(), host.commandParent());
}

void LicenseModifyCommand(CommandHost &host)
{
    if (host.listRowCount() == 0)
        return;
    const int row = host.currentListRow();
    // A list without a current row gives a negative row, which becomes an empty id and opens
    // nothing.
    const QString id = row < 0 ? QString() : host.listRow(row).value(LicenseColumn::ID);
    if (id.isEmpty())
        return;
    OpenLicenseEditor(1, id, host.commandParent());
}
