/*
 * Lays out the folder edit and the check box, fills both from BackupCopies::Stored when built, and
 * writes both back through BackupCopies::Store in save(). Folders are shown with the platform's
 * separators and stored with forward slashes.
 */
#include "settings/BackupGroup.h"

#include "core/BackupCopies.h"
#include "core/Messages.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

BackupGroup::BackupGroup(QWidget *parent) : QGroupBox(QStringLiteral("备份"), parent)
{
    setObjectName(QStringLiteral("GroupBox5"));
    resize(378, Height);
    auto *label = new QLabel(QStringLiteral("备份目录："), this);
    label->setObjectName(QStringLiteral("Label7"));
    label->setGeometry(16, 22, 90, 22);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtBackupFolder = new QLineEdit(this);
    edtBackupFolder->setObjectName(QStringLiteral("edtBackupFolder"));
    edtBackupFolder->setGeometry(112, 22, 249, 22);
    // Shown while the edit is empty, so the operator sees the folder used when none is entered.
    edtBackupFolder->setPlaceholderText(QDir::toNativeSeparators(BackupCopies::DefaultFolder()));
    edtBackupFolder->setToolTip(Messages::BackupFolderTip());
    label->setBuddy(edtBackupFolder);
    chkAutomaticBackup = new QCheckBox(QStringLiteral("自动备份"), this);
    chkAutomaticBackup->setToolTip(Messages::AutomaticBackupTip());
    chkAutomaticBackup->setObjectName(QStringLiteral("chkAutomaticBackup"));
    chkAutomaticBackup->setGeometry(112, 52, 249, 22);

    const BackupCopies::Settings stored = BackupCopies::Stored();
    edtBackupFolder->setText(QDir::toNativeSeparators(stored.folder));
    chkAutomaticBackup->setChecked(stored.automatic);
}

void BackupGroup::save()
{
    // On Windows D:\copies is stored as D:/copies. Blanks alone are trimmed and stored as an empty
    // folder.
    BackupCopies::Store(
        {QDir::fromNativeSeparators(edtBackupFolder->text().trimmed()), chkAutomaticBackup->isChecked()});
}
