/*
 * Lets the operator move, resize and align the text boxes of a certificate template, with lengths
 * in millimetres. The dialog works on its own copy of the template, m_sheet, so the caller's
 * object stays untouched whatever is entered. Selecting a grid row loads that box into the editors
 * (grdBoxesCurrentRowChanged); a change in an editor goes back into the box and its grid row
 * (BoxEdited, then ShowRow). The flag m_showing separates the two directions, so that loading a
 * box is not taken for an edit.
 */
#include "register/TemplateDesigner.h"

#include "core/Messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Grid column numbers, in the order of the header labels; ColumnCount comes last and so equals 6.
// A new column needs its enumerator before ColumnCount, a label, and a line in ShowRow().
enum Column { ColValue, ColLeft, ColTop, ColWidth, ColHeight, ColAlignment, ColumnCount };

// The position in this array is also the index in cbxAlignment: the combo box is filled from it,
// and both directions of the conversion use it. Middle is index 1 in either place.
const CertificateTemplate::Alignment kAlignments[] = {CertificateTemplate::Alignment::Top,
                                                      CertificateTemplate::Alignment::Middle,
                                                      CertificateTemplate::Alignment::Bottom};

QString AlignmentCaption(CertificateTemplate::Alignment alignment)
{
    switch (alignment) {
    case CertificateTemplate::Alignment::Middle: return QStringLiteral("居中");
    case CertificateTemplate::Alignment::Bottom: return QStringLiteral("底端");
    case CertificateTemplate::Alignment::Top: break;
    }
    // Top leaves the switch and ends here, as would a value outside the enumeration, so a caption
    // is always returned.
    return QStringLiteral("顶端");
}

QString Millimetres(qreal value)
{
    return QString::number(value, 'f', 1);
}

QDoubleSpinBox *LengthEdit(const QString &name, qreal minimum, qreal maximum, QWidget *parent)
{
    auto *edit = new QDoubleSpinBox(parent);
    edit->setObjectName(name);
    // Set before the range, because QDoubleSpinBox rounds its limits to the decimals in force.
    edit->setDecimals(1);
    edit->setSingleStep(0.1);
    edit->setRange(minimum, maximum);
    edit->setSuffix(QStringLiteral(" mm"));
    return edit;
}
} // namespace

TfrmTemplateDesigner::TfrmTemplateDesigner(const CertificateTemplate &sheet, QWidget *parent)
    : QDialog(parent), m_sheet(sheet)
{
    setObjectName(QStringLiteral("frmTemplateDesigner"));
    setWindowTitle(QStringLiteral("证书模板设计 - %1").arg(m_sheet.title));

    auto *page = new QLabel(
        Messages::TemplatePage(
            m_sheet.paperName, Millimetres(m_sheet.sheetSize.width()), Millimetres(m_sheet.sheetSize.height()),
            m_sheet.orientation == QPageLayout::Landscape ? QStringLiteral("横向") : QStringLiteral("纵向"),
            Millimetres(m_sheet.margins.left()), Millimetres(m_sheet.margins.top()),
            Millimetres(m_sheet.margins.right()), Millimetres(m_sheet.margins.bottom())),
        this);
    page->setObjectName(QStringLiteral("lblPage"));

    grdBoxes = new QTableWidget(int(m_sheet.boxes.size()), ColumnCount, this);
    grdBoxes->setObjectName(QStringLiteral("grdBoxes"));
    grdBoxes->setHorizontalHeaderLabels({QStringLiteral("值"), QStringLiteral("左"), QStringLiteral("上"),
                                         QStringLiteral("宽"), QStringLiteral("高"), QStringLiteral("垂直对齐")});
    grdBoxes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdBoxes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdBoxes->setSelectionMode(QAbstractItemView::SingleSelection);
    grdBoxes->verticalHeader()->hide();
    grdBoxes->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    grdBoxes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grdBoxes->horizontalHeader()->setStretchLastSection(true);
    // ShowRow() writes through item(), which returns null for a cell without an item, so the cells
    // get empty items up front.
    for (int row = 0; row < m_sheet.boxes.size(); ++row)
        for (int column = 0; column < ColumnCount; ++column)
            grdBoxes->setItem(row, column, new QTableWidgetItem);

    const QSizeF size = m_sheet.sheetSize;
    edtLeft = LengthEdit(QStringLiteral("edtLeft"), 0, size.width(), this);
    edtTop = LengthEdit(QStringLiteral("edtTop"), 0, size.height(), this);
    // Width and height start at 0.1, one step, so a box cannot be given an empty area here; left
    // and top may be 0, the sheet's edge.
    edtWidth = LengthEdit(QStringLiteral("edtWidth"), 0.1, size.width(), this);
    edtHeight = LengthEdit(QStringLiteral("edtHeight"), 0.1, size.height(), this);
    cbxAlignment = new QComboBox(this);
    cbxAlignment->setObjectName(QStringLiteral("cbxAlignment"));
    for (CertificateTemplate::Alignment alignment : kAlignments)
        cbxAlignment->addItem(AlignmentCaption(alignment));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("左(&L)"), edtLeft);
    form->addRow(QStringLiteral("上(&T)"), edtTop);
    form->addRow(QStringLiteral("宽(&W)"), edtWidth);
    form->addRow(QStringLiteral("高(&H)"), edtHeight);
    form->addRow(QStringLiteral("垂直对齐(&A)"), cbxAlignment);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *selected = new QGroupBox(QStringLiteral("所选文本框"), this);
    selected->setLayout(form);
    auto *side = new QVBoxLayout;
    side->addWidget(selected);
    side->addStretch(1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(grdBoxes, 1);
    middle->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(page);
    layout->addLayout(middle, 1);
    layout->addWidget(new QLabel(Messages::TemplateChangesHere(), this));
    layout->addWidget(buttons);
    resize(900, 520);

    // The grid is filled first, then the signals are connected, and the first row is selected
    // last: that selection has to reach grdBoxesCurrentRowChanged(), which loads the first box
    // into the editors.
    for (int row = 0; row < m_sheet.boxes.size(); ++row)
        ShowRow(row);
    // The signal also comes when the current cell moves within a row; the same box is then simply
    // loaded again.
    connect(grdBoxes, &QTableWidget::currentCellChanged, this, &TfrmTemplateDesigner::grdBoxesCurrentRowChanged);
    for (QDoubleSpinBox *edit : {edtLeft, edtTop, edtWidth, edtHeight})
        connect(edit, &QDoubleSpinBox::valueChanged, this, &TfrmTemplateDesigner::BoxEdited);
    connect(cbxAlignment, &QComboBox::currentIndexChanged, this, &TfrmTemplateDesigner::BoxEdited);
    if (!m_sheet.boxes.isEmpty())
        grdBoxes->selectRow(0);
}

// The row must be a valid index of m_sheet.boxes, and its cells must already have their items.
void TfrmTemplateDesigner::ShowRow(int row)
{
    const CertificateTemplate::Box &box = m_sheet.boxes.at(row);
    grdBoxes->item(row, ColValue)->setText(QLatin1Char('[') + box.value + QLatin1Char(']'));
    grdBoxes->item(row, ColLeft)->setText(Millimetres(box.rect.left()));
    grdBoxes->item(row, ColTop)->setText(Millimetres(box.rect.top()));
    grdBoxes->item(row, ColWidth)->setText(Millimetres(box.rect.width()));
    grdBoxes->item(row, ColHeight)->setText(Millimetres(box.rect.height()));
    grdBoxes->item(row, ColAlignment)->setText(AlignmentCaption(box.alignment));
}

void TfrmTemplateDesigner::grdBoxesCurrentRowChanged()
{
    const int row = grdBoxes->currentRow();
    const bool valid = row >= 0 && row < m_sheet.boxes.size();
    // With no current box the editors are disabled, as there is nothing their values could be
    // written to.
    for (QWidget *edit : std::initializer_list<QWidget *>{edtLeft, edtTop, edtWidth, edtHeight, cbxAlignment})
        edit->setEnabled(valid);
    if (!valid)
        return;
    const CertificateTemplate::Box &box = m_sheet.boxes.at(row);
    // Each setValue below may emit valueChanged, and BoxEdited() stores all the editors at once.
    // Without the flag, going from a box at left 10, top 20 to one at left 50, top 60 would first
    // store left 50 with the old top 20 in the new box, and the next line would then read that 20
    // back.
    m_showing = true;
    edtLeft->setValue(box.rect.left());
    edtTop->setValue(box.rect.top());
    edtWidth->setValue(box.rect.width());
    edtHeight->setValue(box.rect.height());
    // The pointer difference is the array index: Bottom is found at position 2, the third item of
    // the combo box.
    cbxAlignment->setCurrentIndex(
        int(std::find(std::begin(kAlignments), std::end(kAlignments), box.alignment) - std::begin(kAlignments)));
    m_showing = false;
}

void TfrmTemplateDesigner::BoxEdited()
{
    const int row = grdBoxes->currentRow();
    if (m_showing || row < 0 || row >= m_sheet.boxes.size())
        return;
    CertificateTemplate::Box &box = m_sheet.boxes[row];
    // The whole rectangle is rebuilt from the four editors, so a length kept with finer digits
    // becomes its one-decimal value when another field is edited: a left of 12.34 turns into 12.3
    // when the top changes.
    box.rect = QRectF(edtLeft->value(), edtTop->value(), edtWidth->value(), edtHeight->value());
    // currentIndex() is -1 for a combo box without a selection; the bound turns that into 0, Top,
    // and keeps the index inside the three entries.
    box.alignment = kAlignments[qBound(0, cbxAlignment->currentIndex(), 2)];
    ShowRow(row);
}
