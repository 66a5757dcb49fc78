/*
 * Asks the user what to do with one duplicate record. The click handlers first store the two "all"
 * flags in SystemInfo() and then close the dialog with a result code, so code and flags have to be
 * read together: ResultOk comes both from overwriting one record and from overwriting all, and
 * only OverrideAll tells them apart.
 */
#include "exchange/OverrideOrIgnore.h"

#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {
QLineEdit *readOnlyEdit(QWidget *parent, const QString &name, int y)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(120, y, 241, 21);
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    // The button colour as background marks the field as not editable.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    return edit;
}

void addLabel(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Takes its row from the buddy, whose geometry must therefore be set before this call.
    label->setGeometry(8, buddy->y(), 108, 21);
    label->setBuddy(buddy);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int x, int width)
{
    auto *result = new QPushButton(caption, parent);
    result->setObjectName(name);
    result->setGeometry(x, 80, width, 25);
    // With auto-default off, a focused button does not take over the Enter key, which stays with
    // the dialog's default button.
    result->setAutoDefault(false);
    return result;
}

void remember(bool overrideAll, bool ignoreAll)
{
    // Both flags are written on each answer, so a choice left from an earlier dialog cannot linger
    // beside the new one.
    SystemInfo().OverrideAll = overrideAll;
    SystemInfo().IgnoreAll = ignoreAll;
}
} // namespace

TfrmOverrideOrIgnore::TfrmOverrideOrIgnore(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmOverrideOrIgnore"));
    setFixedSize(416, 125);
    setModal(true);

    // Created in tab order: the three wide buttons, overwrite, ignore, then the two edits.
    BitBtn1 = button(this, QStringLiteral("BitBtn1"), QStringLiteral("全部覆盖 &O"), 152, 89);
    BitBtn2 = button(this, QStringLiteral("BitBtn2"), QStringLiteral("全部忽略 &I"), 248, 89);
    BitBtn3 = button(this, QStringLiteral("BitBtn3"), QStringLiteral("取消 &C"), 344, 65);
    BitBtn4 = button(this, QStringLiteral("BitBtn4"), QStringLiteral("覆盖"), 8, 65);
    BitBtn5 = button(this, QStringLiteral("BitBtn5"), QStringLiteral("忽略"), 80, 65);
    // Enter therefore overwrites just this record and sets neither flag.
    BitBtn4->setDefault(true);
    Edit1 = readOnlyEdit(this, QStringLiteral("Edit1"), 8);
    Edit2 = readOnlyEdit(this, QStringLiteral("Edit2"), 40);
    addLabel(this, QStringLiteral("许可证号："), Edit1);
    addLabel(this, QStringLiteral("企业名称："), Edit2);

    connect(BitBtn1, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TfrmOverrideOrIgnore::BitBtn5Click);
}

void TfrmOverrideOrIgnore::setRecord(const THickeyInfo &record)
{
    Edit1->setText(record.LICENSE_NUM);
    Edit2->setText(record.CORP_NAME);
}

void TfrmOverrideOrIgnore::reject()
{
    // QDialog sends Escape and a window close here. Going through the button handler instead of
    // QDialog::reject returns ResultNoToAll and sets IgnoreAll.
    BitBtn2Click();
}

void TfrmOverrideOrIgnore::BitBtn1Click()
{
    remember(true, false);
    done(ResultOk);
}

void TfrmOverrideOrIgnore::BitBtn2Click()
{
    remember(false, true);
    done(ResultNoToAll);
}

void TfrmOverrideOrIgnore::BitBtn3Click()
{
    // Leaves the same flags and result as BitBtn5Click, so the caller sees both answers alike.
    remember(false, false);
    done(ResultCancel);
}

void TfrmOverrideOrIgnore::BitBtn4Click()
{
    remember(false, false);
    done(ResultOk);
}

void TfrmOverrideOrIgnore::BitBtn5Click()
{
    remember(false, false);
    done(ResultCancel);
}

int AskOverrideOrIgnore(const THickeyInfo &record)
{
    // Owned by the active window (the progress window during a run), so it stays above it
    // and is centred over it.
    auto dialog = std::make_unique<TfrmOverrideOrIgnore>(QApplication::activeWindow());
    dialog->setRecord(record);
    return Share().ExecDialog(dialog.get());
}
