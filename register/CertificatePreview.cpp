#include "register/CertificatePreview.h"

#include "core/Errors.h"
#include "core/Share.h"
#include "register/TemplateDesigner.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

CertificatePrinter::CertificatePrinter()
    : m_main(StoredCertificateTemplate(CertificateCopy::Main))
    , m_duplicate(StoredCertificateTemplate(CertificateCopy::Duplicate))
{
}

const CertificateTemplate &CertificatePrinter::sheet(CertificateCopy copy) const
{
    return copy == CertificateCopy::Main ? m_main : m_duplicate;
}

CertificateTemplate &CertificatePrinter::sheet(CertificateCopy copy)
{
    return copy == CertificateCopy::Main ? m_main : m_duplicate;
}

void CertificatePrinter::preview(CertificateCopy copy, const CertificateValues &values, QWidget *parent)
{
    const CertificateTemplate &page = sheet(copy);
    QStringList texts;
    try {
        texts = CertificateTexts(page, values);
    } catch (const MervantaError &error) {
        Share().ShowError(error.text());
        return;
    }

    // The system's default printer; its print dialog also offers printing into a PDF file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("许可证%1").arg(page.title));
    printer.setPageLayout(page.pageLayout());
    printer.setFullPage(true);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgCertificatePreview"));
    dialog.setWindowTitle(QStringLiteral("打印预览 - 许可证%1").arg(page.title));
    dialog.resize(1000, 760);
    // The page was set above; a page setup the operator makes in the preview is kept. Box
    // positions stay measured from the corner of the paper.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&page, &texts](QPrinter *target) {
        QPainter painter(target);
        PaintCertificate(painter, page, texts);
    });
    Share().ExecDialog(&dialog);
}

void CertificatePrinter::design(CertificateCopy copy, QWidget *parent)
{
    TfrmTemplateDesigner designer(sheet(copy), parent);
    if (Share().ExecDialog(&designer) == QDialog::Accepted)
        sheet(copy) = designer.edited();
}
