/*
 * Takes a licence's values from the editor to paper, a preview or a PDF file. The direct print and
 * the preview share one path: the box texts are built, a bad date ends the attempt, the operator
 * is asked about overflowing boxes, and then the same texts are painted. The preview builds its
 * texts once, before the dialog opens, and both the page painting and the PDF save reuse them. The
 * two templates held in memory are the shared state: the designer replaces one after it is
 * accepted, and later previews and scope measurements read the replacement.
 */
#include "register/CertificatePreview.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "register/CertificateFit.h"
#include "register/TemplateDesigner.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

QString SavedAsText(const QString &path)
{
    return Messages::SavedAs(QDir::toNativeSeparators(path));
}

bool ConfirmOverflow(const CertificateTemplate &sheet, const QStringList &texts)
{
    // The texts are laid out here just to learn which boxes overflow; PaintCertificate() lays them
    // out again when it draws. The texts must come from this same template, one for each box in
    // box order.
    const QStringList overflowing = OverflowingFields(sheet, SetCertificate(sheet, texts));
    if (overflowing.isEmpty())
        return true;
    return Share().Confirm(Messages::PrintAnywayQuestion(OverflowMessage(overflowing)), Messages::ConfirmCaption(),
                           false);
}

bool PrintCertificate(QPagedPaintDevice &device, const CertificateTemplate &sheet, const CertificateValues &values)
{
    QStringList texts;
    try {
        // The texts come first because a date error surfaces here, before the device is touched or
        // the operator is asked anything.
        texts = CertificateTexts(sheet, values);
    } catch (const CertificateDateError &error) {
        Share().ShowError(error.text());
        return false;
    }
    if (!ConfirmOverflow(sheet, texts))
        return false;
    // This overload also puts the template's page on the device, so a caller need not prepare the
    // layout.
    PaintCertificate(device, sheet, texts);
    return true;
}

namespace {
// Saves the certificate as a PDF file; returns the file, empty when nothing was saved.
QString SavePdf(const CertificateTemplate &page, const QStringList &texts, const QString &licenseNum)
{
    QString path =
        Share().SaveFileName(Messages::SavePdfCaption(), Messages::PdfFilter(), CertificatePdfName(licenseNum, page));
    if (path.isEmpty())
        return QString();
    // The suffix is completed before the existence check, so the question concerns the file really
    // written: a typed "A12" is checked and saved as "A12.pdf", while "A12.PDF" stays as it is.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (QFileInfo::exists(path) && !Share().Confirm(Messages::FileExistsQuestion(QDir::toNativeSeparators(path))))
        return QString();
    // Throws MervantaError when writing fails, so a returned path means that the file was
    // completed.
    SaveCertificatePdf(page, texts, path);
    return path;
}
} // namespace

CertificatePrinter::CertificatePrinter()
    : m_main(StoredCertificateTemplate(CertificateCopy::Main)),
      m_duplicate(StoredCertificateTemplate(CertificateCopy::Duplicate))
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

std::optional<LicenseColumn> CertificatePrinter::preview(CertificateCopy copy, const CertificateValues &values,
                                                         QWidget *parent)
{
    // A reference to the member, not a copy: the template must not be replaced while the dialog is
    // open, because painting and saving read it through this reference.
    const CertificateTemplate &page = sheet(copy);
    QStringList texts;
    try {
        texts = CertificateTexts(page, values);
    } catch (const CertificateDateError &error) {
        Share().ShowError(error.text());
        // The one path that returns a column. A declined overflow question and a closed preview
        // both give nullopt, so the caller cannot tell those two apart.
        return error.input();
    }
    // A value that runs past its box even in the smallest face would spoil the sheet:
    // the operator is told first and may go back.
    if (!ConfirmOverflow(page, texts))
        return std::nullopt;

    // The system's default printer; its print dialog also offers printing into a PDF file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("许可证%1").arg(page.title));
    printer.setPageLayout(page.pageLayout());
    // Without full-page mode the painter's origin would move in by the margins and shift the boxes
    // on the pre-printed sheet.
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
    // Saving the prepared certificate as a PDF file, beside printing; the file saved is
    // told below the page and in the main window's status bar.
    if (auto *tools = dialog.findChild<QToolBar *>()) {
        tools->addSeparator();
        QAction *savePdf = tools->addAction(QStringLiteral("保存为 PDF"));
        savePdf->setObjectName(QStringLiteral("actSavePdf"));
        savePdf->setToolTip(Messages::SavePdfTip());
        auto *saved = new QLabel(&dialog);
        saved->setObjectName(QStringLiteral("lblPreviewStatus"));
        saved->setTextInteractionFlags(Qt::TextSelectableByMouse);
        saved->setContentsMargins(6, 2, 6, 2);
        // Hidden until the first successful save, so the empty label takes no room. A later save
        // replaces its text.
        saved->hide();
        if (dialog.layout())
            dialog.layout()->addWidget(saved);
        QObject::connect(savePdf, &QAction::triggered, &dialog, [&page, &texts, &values, saved] {
            // Saving can throw MervantaError, and Qt does not support exceptions that leave a
            // slot, so the work is handed to RunCommand.
            RunCommand([&] {
                const QString path = SavePdf(page, texts, values[LicenseColumn::LICENSE_NUM]);
                if (path.isEmpty())
                    return;
                const QString done = SavedAsText(path);
                saved->setText(done);
                saved->show();
                Share().ShowStatus(done);
            });
        });
    }
    Share().ExecDialog(&dialog);
    return std::nullopt;
}

CertificatePrinter::ScopeFill CertificatePrinter::scopeFill(const QString &scope) const
{
    CertificateValues values;
    // The other values stay empty because just the scope boxes are read below. CertificateValue()
    // adds the leading spaces and the closing "***", so the measurement covers what is printed,
    // not merely what was typed.
    values[LicenseColumn::WORKING_SCOPE] = scope;
    ScopeFill fill;
    QStringList copies;
    for (const CertificateCopy copy : {CertificateCopy::Main, CertificateCopy::Duplicate}) {
        const CertificateTemplate &page = sheet(copy);
        for (const CertificateTemplate::Box &box : page.boxes) {
            // Compared without regard to case, as CertificateValue() looks names up; a box written
            // "working_scope" counts too.
            if (box.value.compare(QLatin1String("WORKING_SCOPE"), Qt::CaseInsensitive) != 0)
                continue;
            const BoxSetting setting = SetBox(page, box, CertificateValue(values, box.value).value_or(QString()));
            copies << FillText(page, setting);
            // One box that does not fit is enough, and a later box that fits does not clear the
            // flag.
            fill.overflows = fill.overflows || !setting.fits;
        }
    }
    fill.text = Messages::ScopeFill(copies.join(QStringLiteral("，")));
    return fill;
}

void CertificatePrinter::design(CertificateCopy copy, QWidget *parent)
{
    TfrmTemplateDesigner designer(sheet(copy), parent);
    // The designer starts from the current template, and its result is taken over on acceptance
    // alone. The change stays in this object; the stored template is not written.
    if (Share().ExecDialog(&designer) == QDialog::Accepted)
        sheet(copy) = designer.edited();
}
