/*
 * Asks what to do with one duplicate licence and hands the answer back in two parts: a modal
 * result and a pair of flags in SystemInfo(). AskOverrideOrIgnore builds the dialog, fills in the
 * record, then either the comparison or the reason it could not be made, and runs it. Each button
 * handler writes both flags before it closes the dialog with done(). Overwrite and overwrite all
 * end with the same result, so only the flags tell them apart.
 */
#include "exchange/OverrideOrIgnore.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/DuplicateDifferences.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <memory>

namespace {
// The layout: the two edits, the comparison beneath them, the buttons in one row below.
constexpr int kTableTop = 88;
constexpr int kTableHeight = 150;
// 88 + 150 + 8 = 246. The constructor adds the 25 of a button and a margin of 10, so the fixed
// dialog height is 281 and follows a change of the table's height.
constexpr int kButtonsTop = kTableTop + kTableHeight + 8;
constexpr int kLabelColumnWidth = 84;

// The field takes the button colour as its background, so it looks as little editable as it is.
// The parent owns it.
QLineEdit *readOnlyEdit(QWidget *parent, const QString &name, int y)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(120, y, 241, 21);
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    return edit;
}

// Takes its height from the buddy, which must therefore have its geometry already: the constructor
// creates both edits before their labels.
void addLabel(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(8, buddy->y(), 108, 21);
    label->setBuddy(buddy);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int x, int width)
{
    auto *result = new QPushButton(caption, parent);
    result->setObjectName(name);
    result->setGeometry(x, kButtonsTop, width, 25);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever has the focus. With this off, Enter goes to the dialog's one default button,
    // BitBtn4.
    result->setAutoDefault(false);
    return result;
}

// Both flags are written every time, so an answer for a single record also clears an "all" choice
// left from before.
void remember(bool overrideAll, bool ignoreAll)
{
    SystemInfo().OverrideAll = overrideAll;
    SystemInfo().IgnoreAll = ignoreAll;
}
} // namespace

TfrmOverrideOrIgnore::TfrmOverrideOrIgnore(QWidget *parent)
    // Shown over the run's progress window, which owns it while it is open.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmOverrideOrIgnore"));
    setFixedSize(416, kButtonsTop + 25 + 10);
    setModal(true);

    // Created in tab order: the three wide buttons, overwrite, ignore, then the two edits.
    BitBtn1 = button(this, QStringLiteral("BitBtn1"), QStringLiteral("全部覆盖 &O"), 152, 89);
    BitBtn2 = button(this, QStringLiteral("BitBtn2"), QStringLiteral("全部忽略 &I"), 248, 89);
    BitBtn3 = button(this, QStringLiteral("BitBtn3"), QStringLiteral("取消 &C"), 344, 65);
    BitBtn4 = button(this, QStringLiteral("BitBtn4"), QStringLiteral("覆盖"), 8, 65);
    BitBtn5 = button(this, QStringLiteral("BitBtn5"), QStringLiteral("忽略"), 80, 65);
    BitBtn4->setDefault(true);
    Edit1 = readOnlyEdit(this, QStringLiteral("Edit1"), 8);
    Edit2 = readOnlyEdit(this, QStringLiteral("Edit2"), 40);
    addLabel(this, QStringLiteral("许可证号："), Edit1);
    addLabel(this, QStringLiteral("企业名称："), Edit2);

    lblDifferences = new QLabel(this);
    lblDifferences->setObjectName(QStringLiteral("lblDifferences"));
    lblDifferences->setGeometry(8, 68, 400, 17);
    tblDifferences = new QTableWidget(0, 3, this);
    tblDifferences->setObjectName(QStringLiteral("tblDifferences"));
    tblDifferences->setGeometry(8, kTableTop, 400, kTableHeight);
    tblDifferences->setHorizontalHeaderLabels(
        {QStringLiteral("项目"), QStringLiteral("原有记录"), QStringLiteral("导入记录")});
    tblDifferences->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblDifferences->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblDifferences->setSelectionMode(QAbstractItemView::SingleSelection);
    tblDifferences->setWordWrap(false);
    // The columns are fixed and sized to fill the table exactly, and the vertical bar is always
    // shown, so the width left for the values does not depend on the number of rows.
    tblDifferences->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblDifferences->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tblDifferences->verticalHeader()->setVisible(false);
    tblDifferences->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblDifferences->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblDifferences->horizontalHeader()->setHighlightSections(false);
    // The two values share what the label column and the scroll bar leave.
    const int values = tblDifferences->width() - 2 * tblDifferences->frameWidth() - kLabelColumnWidth -
                       tblDifferences->verticalScrollBar()->sizeHint().width();
    tblDifferences->setColumnWidth(0, kLabelColumnWidth);
    tblDifferences->setColumnWidth(1, values / 2);
    // Takes the odd pixel: 297 left for the values gives 148 and 149.
    tblDifferences->setColumnWidth(2, values - values / 2);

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

namespace {
// A cell's text on one line, shortened to the cell's width; the whole text is its tooltip
// when it does not show whole.
QTableWidgetItem *valueItem(const QTableWidget &table, int column, const QString &value)
{
    QString line = value;
    // The pair goes first; otherwise each CR LF would turn into two spaces.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The cell's text margins: the style's focus frame and a little room on each side.
    const int width = table.columnWidth(column) - 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 3);
    const QString shown = table.fontMetrics().elidedText(line, Qt::ElideRight, width);
    auto *item = new QTableWidgetItem(shown);
    // Compared with the original value, not with the joined line: a text with line breaks gets its
    // tooltip even when it fits the cell.
    if (shown != value)
        item->setToolTip(value);
    return item;
}
} // namespace

// Relies on the column widths set in the constructor, since valueItem shortens each text to them.
// The table owns the items, and a second call replaces the rows of the first.
void TfrmOverrideOrIgnore::setComparison(const DuplicateComparison &comparison)
{
    const auto &differences = comparison.differences;
    tblDifferences->setRowCount(int(differences.size()));
    for (int row = 0; row < int(differences.size()); ++row) {
        const FieldDifference &difference = differences[std::size_t(row)];
        tblDifferences->setItem(row, 0, new QTableWidgetItem(difference.label));
        tblDifferences->setItem(row, 1, valueItem(*tblDifferences, 1, difference.stored));
        tblDifferences->setItem(row, 2, valueItem(*tblDifferences, 2, difference.incoming));
    }
    QString text;
    // The order matters: without a stored record the list of differences says nothing, and the
    // number of holders is named only when there is a difference to show.
    if (!comparison.stored)
        text = Messages::OriginalDeleted();
    else if (differences.empty())
        text = Messages::SameAsOriginal();
    else if (comparison.holders > 1)
        text = Messages::DifferencesFromNewest(comparison.holders);
    else
        text = Messages::DifferencesFromOriginal();
    lblDifferences->setText(text);
    // Depends on the number of holders alone: with 3 holders and no differences the label reports
    // sameness, yet the tooltip is still set.
    lblDifferences->setToolTip(comparison.holders > 1 ? Messages::OverrideRewritesAll(comparison.holders) : QString());
}

// Clears rows and tooltip of an earlier comparison. The buttons stay usable, so the question can
// still be answered.
void TfrmOverrideOrIgnore::setComparisonFailure(const QString &reason)
{
    tblDifferences->setRowCount(0);
    lblDifferences->setText(Messages::OriginalUnreadable());
    lblDifferences->setToolTip(reason);
}

// QDialog calls this for Escape and for a close request. The handler ends in done(), which does
// not come back here, so there is no recursion.
void TfrmOverrideOrIgnore::reject()
{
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

// Besides returning the result, the call changes SystemInfo().OverrideAll and IgnoreAll; a caller
// has to look at them to know whether the answer covers later duplicates.
int AskOverrideOrIgnore(const THickeyInfo &record)
{
    // Owned by the active window (the progress window during a run), so it stays above it
    // and is centred over it.
    auto dialog = std::make_unique<TfrmOverrideOrIgnore>(QApplication::activeWindow());
    dialog->setRecord(record);
    // Read now, outside any transaction: the run has committed what it merged before asking.
    try {
        dialog->setComparison(CompareWithStored(Dm().store(), record));
    } catch (const MervantaError &error) {
        // Only a MervantaError becomes a dialog without comparison; any other exception leaves the
        // function before a question is asked, and the unique_ptr frees the dialog.
        dialog->setComparisonFailure(error.text());
    }
    return Share().ExecDialog(dialog.get());
}
