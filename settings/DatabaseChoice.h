#pragma once

#include "core/DatabaseLocation.h"

#include <QGroupBox>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The group "数据库": where the register lives, the data file data.db or a shared
// PostgreSQL database named by a libpq connection text, with a test of the connection and
// the copy of the local data file into an empty shared register and its reverse, the export
// of the shared register into a new data file. The options dialog holds
// it, and so does the small dialog the start shows when no register can be reached.
// The choice is kept only by save(); it takes effect at the next start.
class DatabaseChoiceGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit DatabaseChoiceGroup(QWidget *parent = nullptr);

    // The choice as the group shows it.
    DatabaseLocation chosen() const;
    // Whether it differs from the stored one.
    bool changed() const;
    // Why the shown choice cannot be kept (DatabaseChoiceRules::Refusal); empty when it can.
    QString refusal() const;
    // Keeps a changed choice and tells the operator when it takes effect; true when it
    // stored one. A choice that cannot be kept throws Refusal and keeps nothing.
    bool save();

    // The group's height as laid out.
    static constexpr int Height = 242;

private:
    void showLocation(const DatabaseLocation &location);
    void kindChanged();
    void btnTestConnectionClick();
    void btnCopyRegisterClick();
    void btnExportRegisterClick();
    void showResult(bool good, const QString &text);

    QRadioButton *rbLocalFile = nullptr;      // the data file data.db
    QRadioButton *rbSharedServer = nullptr;   // a shared PostgreSQL database
    QLineEdit *edtConnection = nullptr;       // its libpq connection text
    QPushButton *btnTestConnection = nullptr; // tries the connection text
    QPushButton *btnCopyRegister = nullptr;   // copies data.db into an empty shared register
    QPushButton *btnExportRegister = nullptr; // copies the shared register into a new data file
    QLabel *lblTestResult = nullptr;          // what the last test or copy found
    QLabel *lblEffect = nullptr;              // when the choice takes effect
    DatabaseLocation m_stored;
};
