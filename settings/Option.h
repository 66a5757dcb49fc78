#pragma once

#include "settings/OptionSave.h"

#include <QDialog>
#include <memory>

class BackupGroup;
class DatabaseChoiceGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSqlQuery;

// The options dialog: the office's region (province, city and, for the four
// municipalities, district), the issuing authority, the bureau's server address and
// where the register lives (the group "数据库", kept for the next start) and the register's
// automatic copies (the group "备份", kept on this machine).
// Shown modally through Share().ShowOptions<TfrmOption>(); it writes S_config only when
// a save passes its checks.
class TfrmOption : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOption(QWidget *parent = nullptr);
    ~TfrmOption() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void z1Change();
    void z2Change();
    void z3Change();
    void btnModifyClick();
    void btnDefaultClick();
    void BitBtn1Click();
    void BitBtn2Click();

    QSqlQuery &zoneQuery();
    void showDistricts(bool visible);
    void showAddress(const QString &address);
    void lockAddress(bool locked);
    OptionValues shownValues() const;

    QComboBox *z1 = nullptr;                  // the province
    QComboBox *z2 = nullptr;                  // the city
    QComboBox *z3 = nullptr;                  // the district
    QLabel *Label3 = nullptr;                 // the district's label
    QLineEdit *edtMONITOR_ORG_NAME = nullptr; // the issuing authority's name
    QLineEdit *edtIp = nullptr;               // the upload server address
    QPushButton *btnModify = nullptr;         // unlocks the server address
    QPushButton *btnDefault = nullptr;        // puts back the built-in server address
    DatabaseChoiceGroup *GroupBox4 = nullptr; // where the register lives
    BackupGroup *GroupBox5 = nullptr;         // the register's automatic copies
    QPushButton *BitBtn1 = nullptr;           // saves the settings
    QPushButton *BitBtn2 = nullptr;           // closes the dialog
    // The dialog's own statement object on the shared connection, for the region lists.
    std::unique_ptr<QSqlQuery> qryZone;
    // What the dialog showed once opened: a save leaves a setting whose input still shows
    // it as stored.
    OptionValues m_opened;
};
