#pragma once

#include "core/BackupCopies.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

// The window "从备份恢复": the copies in the copies' folder, the newest first, with their
// time, licences and size; "恢复" puts the chosen copy back, "其他文件..." any data file the
// operator names. Each asks first (No the default: Yes replaces the register), then
// restores (RegisterRestore), reloads the main window's list and the window's own.
class TfrmRestoreBackup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRestoreBackup(QWidget *parent = nullptr);

    void reload();
    void btnRestoreClick();
    void btnChooseFileClick();

private:
    // By value: the list it may come from is read anew on the way.
    void restoreFrom(QString file);

    QLabel *lblFolder = nullptr;
    QTableWidget *tblCopies = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnChooseFile = nullptr;
    QPushButton *btnClose = nullptr;
    std::vector<BackupCopies::Copy> m_copies;
};

// The main window's handler of actRestoreBackup.
void RestoreBackupCommand(QWidget *parent);
// The main window's handler of actBackup: a copy of the register to a file the operator
// chooses, confirmed in the status bar with its path.
void BackupCommand(QWidget *parent);
