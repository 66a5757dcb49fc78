#pragma once

#include "register/CertificatePrint.h"
#include "register/LicenseSave.h"

#include <QDialog>
#include <QMap>
#include <memory>

class CertificatePrinter;
class DatePicker;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSqlQuery;

// The base of the licence editors: a dialog drawn as the certificate, owning every input
// but the licence start date, the editor state, the key handling and the save sequence.
// The concrete editor (TfrmHickeyInfo) implements the two writes and extends loading and
// resetting.
class TfrmInfoBaseForm : public QDialog, public LicenseWriter {
    Q_OBJECT
public:
    explicit TfrmInfoBaseForm(QWidget *parent = nullptr);
    ~TfrmInfoBaseForm() override;

    // 0 add a new record, 1 modify the record RecordId. Set before the window is shown.
    int EditMode = 0;
    QString RecordId;

    // The five operations of a licence editor. ValidateRequired names every blank required
    // input and puts the cursor in the first.
    virtual void ValidateRequired();
    void InsertRecord() override = 0;
    void UpdateRecord(const QString &id) override = 0;
    virtual void LoadRecord();
    virtual void ResetControls(bool clear);

    void done(int result) override;
    // Closing by the back button or the close box: with inputs changed since the last load
    // or save, the operator is asked first whether to save them.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The inputs as they stand now.
    LicenseInputs inputs() const;
    // Each input's text by its column as the field catalogue names the inputs (a box's
    // as "1" / "0"); the storehouse column stays null, its four inputs being apart.
    LicenseRow inputRow() const;
    // Shows the row in the inputs, the storehouse addresses split into the four.
    void showRow(const LicenseRow &row);
    // Sends every key of the window's controls through the key handling; called once the
    // controls are complete.
    void watchKeys();
    void setTabOrderOf(const QList<QWidget *> &chain);

    virtual void FormShow();
    void btnSaveClick();
    void btnCancelClick();
    void IS_LOGOUTClick();
    void DateTimePicker1Change();
    void DateTimePicker2Change();
    void DateTimePicker13Change();
    void StripSpaces();
    // The save of the inputs as they stand, every check included: a refusal is shown and
    // ends the command. Once written, the inputs count as saved. When another operator
    // changed the licence since it was loaded and the operator chose to see the latest,
    // it is loaded with the typed values shown beside (showTyped).
    LicenseSaveResult SaveInputs();
    // After the latest values were loaded over typed ones: every input the operator had
    // changed (its typed text not as loaded) and whose typed text differs from what it
    // shows now is marked, the typed text in its tooltip, and lblTyped says so. The next
    // load takes the marks away.
    void showTyped(const QMap<QString, QString> &typed);
    // The inputs' texts by their names, the check box's as 已注销 / 未注销.
    QMap<QString, QString> inputTexts() const;
    // The inputs' texts as the window was shown or last loaded.
    QMap<QString, QString> m_loadedTexts;

    QLineEdit *addEdit(const QString &name, const QRect &geometry, int maxLength);
    // The input of a column, named as the field catalogue says.
    QLineEdit *addEdit(LicenseColumn column, const QRect &geometry, int maxLength);
    DatePicker *addPicker(const QString &name, const QRect &geometry, bool tabStop);
    QPushButton *addButton(const QString &name, const QString &caption, const QRect &geometry);
    static void showText(QLineEdit *edit, const QString &text);

    // The row read by the last LoadRecord as stored, every column; nothing when there was
    // none. A save compares the register's row with it.
    std::optional<LicenseRow> LoadedRow;
    // Whether a save wrote to S_license; the main list is reloaded on close when it did.
    bool DataChanged = false;
    // The inputs as the last load, reset or save left them: closing asks only when they
    // differ from these.
    LicenseInputs Unchanged;

    QLineEdit *LICENSE_NUM = nullptr;
    QLineEdit *CORP_NAME = nullptr;
    QLineEdit *REG_ADDRESS = nullptr;
    QLineEdit *CORPORATION = nullptr;
    QLineEdit *PRINCIPAL = nullptr;
    QLineEdit *QUALITY_PRINCIPAL = nullptr;
    QLineEdit *STOREHOUSE_ADDRESS[4] = {};
    QPlainTextEdit *WORKING_SCOPE = nullptr;
    QLineEdit *LICENSE_END_DATE = nullptr;
    QLineEdit *MONITOR_ORG_NAME = nullptr;
    QLineEdit *LICENSE_DATE = nullptr;
    QPushButton *btnSave = nullptr;         // saves the record
    QPushButton *btnCancel = nullptr;       // closes the editor
    DatePicker *DateTimePicker1 = nullptr;  // picks the licence end date
    QPushButton *btnPrint_fb = nullptr;     // prints the duplicate certificate (副本)
    QPushButton *btnPrint_zb = nullptr;     // prints the original certificate (正本)
    DatePicker *DateTimePicker2 = nullptr;  // picks the issue date
    QLineEdit *Logout_date = nullptr;       // the cancellation date
    DatePicker *DateTimePicker13 = nullptr; // picks the cancellation date
    QCheckBox *IS_LOGOUT = nullptr;         // whether the licence is cancelled
    // How much of the certificates' scope boxes the business scope fills.
    QLabel *lblScopeFill = nullptr;
    QLabel *lblLastReport = nullptr;
    // Tells that the latest values were loaded over typed ones.
    QLabel *lblTyped = nullptr;

    // The certificate's values: the inputs as they stand, saved or not.
    CertificateValues certificateValues() const;
    void btnPrint_zbClick();
    void btnPrint_fbClick();
    void printCertificate(CertificateCopy copy);

private:
    // Keys of every control, seen before the control itself; `handled` swallows the key.
    void FormKeyPress(QWidget *watched, QKeyEvent *event, bool &handled);
    void FormKeyUp(QKeyEvent *event, bool &handled);
    void showScopeFill();
    // A required input (a direct control of the window) left blank.
    bool IsBlankRequired(const QWidget *control) const;

    // The editor's own statement object, for the deletion after an overwrite.
    std::unique_ptr<QSqlQuery> qryOwn;
    // The two certificate templates for this window's life; the designer changes them here only.
    std::unique_ptr<CertificatePrinter> m_printer;
    bool m_shown = false;
};
