#pragma once

#include "register/InfoBaseForm.h"

class CommandHost;
class QLabel;

// The licence editor that is shown: the base editor with the licence start date and the
// picture of the blank certificate behind the inputs.
class TfrmHickeyInfo : public TfrmInfoBaseForm {
    Q_OBJECT
public:
    explicit TfrmHickeyInfo(QWidget *parent = nullptr);

    void InsertRecord() override;
    void UpdateRecord(const QString &id) override;
    void ResetControls(bool clear) override;

protected:
    void FormShow() override;

private:
    void DateTimePicker3Change();

    QLineEdit *LICENSE_START_DATE = nullptr;
    DatePicker *DateTimePicker3 = nullptr; // picks the licence start date (and so the end date)
    QLabel *Image1 = nullptr;              // the blank certificate behind the inputs
};

// Opens a new licence editor modally: editMode 0 adds a record, 1 modifies the record with
// the id. The editor is destroyed when it has closed.
void OpenLicenseEditor(int editMode, const QString &recordId, QWidget *parent);

// The main window's add command: the editor in add mode.
void LicenseAddCommand(CommandHost &host);
// The main window's modify command: the editor for the current row. Nothing opens when the
// list is empty or the row has no id.
void LicenseModifyCommand(CommandHost &host);
