#pragma once

#include "core/RecycleBin.h"

#include <QDialog>
#include <vector>

class QPushButton;
class RegisterStore;
class QTableWidget;

// The window "回收站": the deleted licences, the most recently deleted first, with
// "恢复" (back into the register) and "永久删除" (gone for good, after a question).
class TfrmRecycleBin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRecycleBin(QWidget *parent = nullptr);

    void reload();
    void btnRestoreClick();
    void btnPurgeClick();

private:
    std::vector<qint64> selectedEntries() const;
    bool restoreEntry(RegisterStore &store, qint64 id);

    QTableWidget *tblRecycle = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnPurge = nullptr;
    QPushButton *btnClose = nullptr;
    std::vector<RecycleBin::Entry> m_entries;
};

// The question before a deleted licence goes back over a register row holding its
// number, in the words of the editor's question about an enterprise name in use.
QString RestoreOverQuestion(const RecycleBin::Clash &clash);

// The main window's handler of actRecycleBin.
void RecycleBinCommand(QWidget *parent);
