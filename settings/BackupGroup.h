#pragma once

#include <QGroupBox>

class QCheckBox;
class QLineEdit;

// The group "备份" of the options dialog: the folder of the register's automatic copies
// (empty: "backup/" in the data directory) and whether the program makes them. Kept on
// this machine (BackupCopies::Store) by save().
class BackupGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit BackupGroup(QWidget *parent = nullptr);

    void save();

    static constexpr int Height = 84;

private:
    QLineEdit *edtBackupFolder = nullptr;
    QCheckBox *chkAutomaticBackup = nullptr;
};
