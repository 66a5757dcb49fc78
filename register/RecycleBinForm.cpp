/*
 * Shows the deleted licences in a table and puts the selected ones back into the register or
 * deletes them for good. reload() reads the entries into m_entries and fills the table from them,
 * so table row i and m_entries[i] stand for the same licence. The two button handlers turn the
 * selected rows into recycle IDs through selectedEntries(), refuse a read-only register, write,
 * and then read the window's list again. A restore also reloads the main window's list, because it
 * changes the register itself.
 */
#include "register/RecycleBinForm.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/NewerChange.h"
#include "core/Share.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The values for table columns 1 to 4, in the order of the header labels; column 0 is the deletion
// time. kShown[2], the issuing authority, therefore lands in column 3. A change here must go along
// with the labels, the column count of 5 and the loop limit of 4 in reload().
const LicenseColumn kShown[] = {LicenseColumn::CORP_NAME, LicenseColumn::LICENSE_NUM, LicenseColumn::MONITOR_ORG_NAME,
                                LicenseColumn::LICENSE_END_DATE};
} // namespace

QString RestoreOverQuestion(const RecycleBin::Clash &clash)
{
    return Messages::RestoreOverQuestion(clash.corpName);
}

TfrmRecycleBin::TfrmRecycleBin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRecycleBin"));
    setWindowTitle(QStringLiteral("回收站"));
    resize(820, 480);
    auto *column = new QVBoxLayout(this);
    tblRecycle = new QTableWidget(0, 5, this);
    tblRecycle->setObjectName(QStringLiteral("tblRecycle"));
    tblRecycle->setHorizontalHeaderLabels({QStringLiteral("删除时间"), QStringLiteral("企业名称"),
                                           QStringLiteral("许可证号"), QStringLiteral("发证机关"),
                                           QStringLiteral("许可期限至")});
    tblRecycle->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRecycle->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRecycle->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tblRecycle->verticalHeader()->setVisible(false);
    tblRecycle->horizontalHeader()->setStretchLastSection(true);
    tblRecycle->setWordWrap(false);
    tblRecycle->setColumnWidth(0, 140);
    tblRecycle->setColumnWidth(1, 250);
    tblRecycle->setColumnWidth(2, 140);
    tblRecycle->setColumnWidth(3, 160);
    column->addWidget(tblRecycle);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnRestore = new QPushButton(QStringLiteral("恢复 &R"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnPurge = new QPushButton(QStringLiteral("永久删除 &D"), this);
    btnPurge->setObjectName(QStringLiteral("btnPurge"));
    btnClose = new QPushButton(QStringLiteral("关闭 &C"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *button : {btnRestore, btnPurge, btnClose}) {
        // Buttons in a QDialog are auto-default, so Enter in the table could press one. With this
        // off, a restore or purge needs a click or a shortcut.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(btnRestore, &QPushButton::clicked, this, [this] { RunCommand([this] { btnRestoreClick(); }); });
    connect(btnPurge, &QPushButton::clicked, this, [this] { RunCommand([this] { btnPurgeClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    reload();
}

void TfrmRecycleBin::reload()
{
    m_entries = RecycleBin::Entries(Dm().store());
    tblRecycle->clearSelection();
    tblRecycle->setRowCount(int(m_entries.size()));
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const RecycleBin::Entry &entry = m_entries[std::size_t(row)];
        // setItem hands the item to the table, which deletes the one it replaces, so repeated
        // reloads do not pile up items.
        tblRecycle->setItem(row, 0, new QTableWidgetItem(entry.deletedTime));
        for (int c = 0; c < 4; ++c)
            tblRecycle->setItem(row, c + 1, new QTableWidgetItem(entry.row.value(kShown[c])));
    }
    // The buttons depend on there being entries, not on a selection; with nothing selected the
    // handlers return without a word.
    const bool any = !m_entries.empty();
    btnRestore->setEnabled(any);
    btnPurge->setEnabled(any);
}

std::vector<qint64> TfrmRecycleBin::selectedEntries() const
{
    std::vector<int> rows;
    for (const QModelIndex &index : tblRecycle->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows() promises no order, so the rows are sorted to handle the entries from top to
    // bottom: rows 4 and 1 picked in that order give the IDs of rows 1 and 4.
    std::sort(rows.begin(), rows.end());
    std::vector<qint64> ids;
    for (int row : rows)
        if (row >= 0 && row < int(m_entries.size()))
            ids.push_back(m_entries[std::size_t(row)].recycleId);
    return ids;
}

void TfrmRecycleBin::btnRestoreClick()
{
    const std::vector<qint64> ids = selectedEntries();
    if (ids.empty())
        return;
    RefuseWriteToReadOnlyRegister();
    RegisterStore &store = Dm().store();
    try {
        // Each entry goes back through its own call, so when the third of five fails, the first
        // two have already been dealt with. That is why the error path below also reads both lists
        // again before it shows the message.
        for (qint64 id : ids)
            if (!restoreEntry(store, id))
                break;
    } catch (const DatabaseError &) {
        reload();
        Share().ReloadMainList();
        Share().AbortWithMessage(Messages::RestoreFailed(), Messages::FailedCaption());
    }
    reload();
    Share().ReloadMainList();
}

// The entry back into the register. A licence number another row holds is asked about
// with nothing held; Yes overwrites those rows if they are still the ones asked about, as
// they were (else the question comes again: about other rows, or about a change another
// operator made meanwhile), No leaves the entry in the recycle bin. False when the
// operator chose to see the latest: the other selected entries wait.
bool TfrmRecycleBin::restoreEntry(RegisterStore &store, qint64 id)
{
    // The first try writes only if the number is free. If it is taken and the operator says Yes,
    // the second try runs with Overwrite and the rows asked about in confirmed.
    auto mode = RecycleBin::Restore::IfFree;
    std::optional<std::vector<LicenseRow>> confirmed;
    for (;;) {
        RecycleBin::RestoreOutcome outcome =
            RecycleBin::RestoreEntry(store, id, mode, Share().NowText(), Share().NewId(), confirmed);
        // Past this point clashes has at least one row, which the front() below relies on.
        if (outcome.restored || outcome.clashes.empty())
            return true;
        if (outcome.changedSinceAsked) {
            switch (AskAboutNewerChange(NewerChangeWrite::Restore)) {
            case NewerChangeAnswer::ShowLatest: return false;
            case NewerChangeAnswer::Cancel: return true;
            // Proceed keeps the mode and takes the rows just returned as the confirmed ones, so
            // the next try is measured against the newer state. Cancel gives up this entry alone;
            // ShowLatest ends the whole run.
            case NewerChangeAnswer::Proceed: confirmed = std::move(outcome.clashRows); continue;
            }
        }
        if (!Share().Confirm(RestoreOverQuestion(outcome.clashes.front()), Messages::ConfirmCaption(), false))
            return true;
        mode = RecycleBin::Restore::Overwrite;
        confirmed = std::move(outcome.clashRows);
    }
}

void TfrmRecycleBin::btnPurgeClick()
{
    const std::vector<qint64> ids = selectedEntries();
    if (ids.empty())
        return;
    RefuseWriteToReadOnlyRegister();
    // One question, with the number of entries, covers the whole selection, and one Purge call
    // then takes all the IDs. The main list needs no reload, as these entries were not in it.
    if (!Share().Confirm(Messages::PurgeQuestion(ids.size()), Messages::ConfirmCaption(), false))
        return;
    try {
        RecycleBin::Purge(Dm().store(), ids);
    } catch (const DatabaseError &) {
        Share().AbortWithMessage(Messages::PurgeFailed(), Messages::FailedCaption());
    }
    reload();
}

void RecycleBinCommand(QWidget *parent)
{
    TfrmRecycleBin window(parent);
    Share().ExecDialog(&window);
}
