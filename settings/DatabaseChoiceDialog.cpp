/*
 * Wraps the database group in a dialog with a save and a close button; save() in the group does
 * the checking and storing, and its answer decides between accept and reject.
 */
#include "settings/DatabaseChoiceDialog.h"

#include "core/Errors.h"
#include "core/Share.h"
#include "settings/DatabaseChoice.h"

#include <QPushButton>

TfrmDatabaseChoice::TfrmDatabaseChoice(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDatabaseChoice"));
    setWindowTitle(QStringLiteral("数据库"));
    m_group = new DatabaseChoiceGroup(this);
    m_group->move(8, 8);
    // With a Height of 212 the buttons start at 8 + 212 + 8 = 228, and the dialog is 228 + 27 + 10
    // = 265 high.
    const int buttonsTop = 8 + DatabaseChoiceGroup::Height + 8;
    setFixedSize(394, buttonsTop + 27 + 10);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    BitBtn1 = new QPushButton(QStringLiteral("保存 &S"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(228, buttonsTop, 75, 27);
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("关闭 &C"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(311, buttonsTop, 75, 27);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunCommand([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDatabaseChoice::BitBtn1Click()
{
    // A Refusal thrown by save() skips both accept and reject, so the dialog stays open for a
    // correction.
    TellRefusals([this] {
        if (m_group->save())
            accept();
        else
            reject(); // nothing changed, nothing to keep
    });
}
