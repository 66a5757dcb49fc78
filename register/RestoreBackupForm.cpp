/*
 * Makes copies of the register and puts one back in its place. The dialog's reload() lists the
 * copies' folder into m_copies, with table row i standing for m_copies[i]; the restore button, a
 * double click and the file chooser all end in restoreFrom(), which asks, restores, reloads the
 * main list and this window, and reports the result. BackupCommand works without a window of its
 * own: it asks for a target file, writes the copy and confirms it in the status bar. Both long
 * operations run under WaitCursor.
 */
#include "register/RestoreBackupForm.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/FileIdentity.h"
#include "core/Messages.h"
#include "core/RegisterBackup.h"
#include "core/RegisterRestore.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The wait cursor while a copy runs, on every path.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so the push here and the pop in the destructor must
    // stay paired.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copied object would pop a second time in its destructor and take away a cursor it had not
    // set.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}
} // namespace

TfrmRestoreBackup::TfrmRestoreBackup(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRestoreBackup"));
    setWindowTitle(QStringLiteral("从备份恢复"));
    resize(560, 400);
    auto *column = new QVBoxLayout(this);
    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(lblFolder);
    tblCopies = new QTableWidget(0, 3, this);
    tblCopies->setObjectName(QStringLiteral("tblCopies"));
    tblCopies->setHorizontalHeaderLabels(
        {QStringLiteral("备份时间"), QStringLiteral("记录数"), QStringLiteral("大小")});
    tblCopies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblCopies->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblCopies->setSelectionMode(QAbstractItemView::SingleSelection);
    tblCopies->verticalHeader()->setVisible(false);
    tblCopies->horizontalHeader()->setStretchLastSection(true);
    tblCopies->setColumnWidth(0, 180);
    tblCopies->setColumnWidth(1, 120);
    column->addWidget(tblCopies);
    auto *buttons = new QHBoxLayout;
    btnChooseFile = new QPushButton(QStringLiteral("其他文件... &F"), this);
    btnChooseFile->setObjectName(QStringLiteral("btnChooseFile"));
    buttons->addWidget(btnChooseFile);
    buttons->addStretch(1);
    btnRestore = new QPushButton(QStringLiteral("恢复 &R"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnClose = new QPushButton(QStringLiteral("关闭 &C"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *button : {btnChooseFile, btnRestore, btnClose})
        button->setAutoDefault(false);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnClose);
    column->addLayout(buttons);

    connect(btnRestore, &QPushButton::clicked, this, [this] { RunCommand([this] { btnRestoreClick(); }); });
    connect(btnChooseFile, &QPushButton::clicked, this, [this] { RunCommand([this] { btnChooseFileClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Going through click() gives a double click the same RunCommand path as the button, and does
    // nothing while the button is disabled. The double click has already made its row the current
    // one, which btnRestoreClick() reads.
    connect(tblCopies, &QTableWidget::cellDoubleClicked, this, [this] { btnRestore->click(); });
    reload();
}

void TfrmRestoreBackup::reload()
{
    const QString folder = BackupCopies::Folder();
    lblFolder->setText(QStringLiteral("备份目录：") + QDir::toNativeSeparators(folder));
    m_copies = BackupCopies::List(folder);
    // A fixed Chinese locale keeps the size format the same whatever the system's settings. The
    // traditional format counts in 1024s and one decimal is shown, so 1572864 bytes appear as 1.5
    // megabytes.
    const QLocale locale(QLocale::Chinese, QLocale::China);
    tblCopies->clearSelection();
    tblCopies->setRowCount(int(m_copies.size()));
    for (int row = 0; row < int(m_copies.size()); ++row) {
        const BackupCopies::Copy &copy = m_copies[std::size_t(row)];
        // No value means the records of this copy could not be counted. The copy stays in the
        // list, marked "无法读取", instead of being dropped.
        const std::optional<qint64> records = BackupCopies::Records(copy.path);
        tblCopies->setItem(row, 0, cell(copy.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        tblCopies->setItem(
            row, 1,
            cell(records ? QString::number(*records) : QStringLiteral("无法读取"), Qt::AlignRight | Qt::AlignVCenter));
        tblCopies->setItem(row, 2,
                           cell(locale.formattedDataSize(copy.size, 1, QLocale::DataSizeTraditionalFormat),
                                Qt::AlignRight | Qt::AlignVCenter));
    }
    // selectRow also makes the row current, so the restore button has the newest copy to work on
    // as soon as the window opens.
    if (!m_copies.empty())
        tblCopies->selectRow(0);
    btnRestore->setEnabled(!m_copies.empty());
}

void TfrmRestoreBackup::btnRestoreClick()
{
    // currentRow() is -1 when the table has no current row; the check also keeps the index within
    // m_copies.
    const int row = tblCopies->currentRow();
    if (row < 0 || row >= int(m_copies.size()))
        return;
    restoreFrom(m_copies[std::size_t(row)].path);
}

void TfrmRestoreBackup::btnChooseFileClick()
{
    const QString file = Share().OpenFileName(Messages::RestoreCaption(), Messages::RestoreFilter());
    // An empty name means that no file was chosen.
    if (!file.isEmpty())
        restoreFrom(file);
}

void TfrmRestoreBackup::restoreFrom(QString file)
{
    if (!Share().Confirm(Messages::RestoreFileQuestion(QDir::toNativeSeparators(file)), Messages::ConfirmCaption(),
                         false))
        return;
    // Declared outside the block because the closing message needs its record count and the path
    // of the kept copy.
    RegisterRestore::Restored restored;
    {
        // The block ends the wait cursor before the lists are reloaded and the message appears. If
        // the restore throws, the destructor still puts the cursor back, and neither the reloads
        // nor the success message run.
        const WaitCursor wait;
        RegisterBackup::QuietProgress progress;
        TellRefusals([&] { restored = RegisterRestore::Restore(file, progress); });
    }
    Share().ReloadMainList();
    reload();
    Share().ShowInfo(Messages::Restored(QDir::toNativeSeparators(file), restored.records) + QStringLiteral("\r\n") +
                         Messages::RestoreKeptCopy(QDir::toNativeSeparators(restored.keptAs)),
                     Messages::NoticeCaption());
}

void RestoreBackupCommand(QWidget *parent)
{
    // Checked before the window is built, so on a shared register the operator does not pick a
    // copy in vain. There is no return after the call: the code counts on AbortWithMessage not
    // coming back.
    if (Dm().shared())
        Share().AbortWithMessage(Messages::RestoreOnSharedRegister());
    TfrmRestoreBackup window(parent);
    Share().ExecDialog(&window);
}

void BackupCommand(QWidget *parent)
{
    Q_UNUSED(parent);
    const QString file = Share().SaveFileName(Messages::BackupCaption(), Messages::BackupFilter(),
                                              BackupCopies::FileName(BackupCopies::Now()));
    if (file.isEmpty())
        return;
    // The register's own data file is refused as the target before the copy starts. SameFile
    // decides this rather than a comparison of the two path strings here.
    if (SameFile(file, SystemInfo().DataFileName()))
        Share().AbortWithMessage(Messages::OwnDataFileNotWritten(QDir::toNativeSeparators(file)));
    {
        const WaitCursor wait;
        RegisterBackup::QuietProgress progress;
        TellRefusals([&] { Dm().store().Backup(file, progress); });
    }
    // The absolute path tells the operator where the copy lies even if the chosen name was
    // relative.
    Share().ShowStatus(Messages::BackedUp(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
}
