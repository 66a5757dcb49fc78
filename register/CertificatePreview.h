#pragma once

#include "register/CertificatePrint.h"
#include "register/CertificateTemplate.h"

#include <optional>

// The word after a PDF save: "已保存为 <file>".
QString SavedAsText(const QString &path);

// When a value does not fit its box even at the smallest face, tells the operator which
// fields overflow and asks whether to print anyway (No is the default). True when nothing
// overflows or the operator chose to print.
bool ConfirmOverflow(const CertificateTemplate &sheet, const QStringList &texts);

// Prepares the texts, asks about overflowing fields, and paints them. A bad date shows
// CertificateDateMessage() as an error and paints nothing; so does a No to the overflow
// question. Returns whether the sheet was painted.
bool PrintCertificate(QPagedPaintDevice &device, const CertificateTemplate &sheet, const CertificateValues &values);

class QWidget;

// Certificate printing for one licence editor window. It holds its own copy of the two
// templates for the window's life: the template designer changes that copy only, so a
// change lasts for later printing from the same window, and every new window starts from
// the stored templates.
class CertificatePrinter {
public:
    CertificatePrinter();

    // Prepares the copy with the values and opens the print preview, from which the operator
    // prints on the default printer or into a PDF file. A bad date shows the date message
    // and no preview opens; then the date's input is returned, for the cursor. A value
    // that does not fit its box is named first, and the operator may print anyway or go back.
    std::optional<LicenseColumn> preview(CertificateCopy copy, const CertificateValues &values, QWidget *parent);
    // How much of each copy's business scope box the scope takes, for the editor:
    // "经营范围占打印框：正本 45%，副本 62%"; overflows when it does not fit one of them.
    struct ScopeFill {
        QString text;
        bool overflows = false;
    };
    ScopeFill scopeFill(const QString &scope) const;

    // Opens the template designer on the copy's template.
    void design(CertificateCopy copy, QWidget *parent);

    const CertificateTemplate &sheet(CertificateCopy copy) const;
    CertificateTemplate &sheet(CertificateCopy copy);

private:
    CertificateTemplate m_main;
    CertificateTemplate m_duplicate;
};
