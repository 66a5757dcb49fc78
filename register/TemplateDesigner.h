#pragma once

#include "register/CertificateTemplate.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QTableWidget;

// The template designer: lists a certificate template's text boxes and lets the operator
// move and resize each box and change its vertical alignment. It edits a copy; the caller
// takes edited() when the dialog is accepted.
class TfrmTemplateDesigner : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTemplateDesigner(const CertificateTemplate &sheet, QWidget *parent = nullptr);

    const CertificateTemplate &edited() const { return m_sheet; }

private:
    void grdBoxesCurrentRowChanged();
    void BoxEdited();
    void ShowRow(int row);

    CertificateTemplate m_sheet;
    QTableWidget *grdBoxes;
    QDoubleSpinBox *edtLeft;
    QDoubleSpinBox *edtTop;
    QDoubleSpinBox *edtWidth;
    QDoubleSpinBox *edtHeight;
    QComboBox *cbxAlignment;
    bool m_showing = false;
};
