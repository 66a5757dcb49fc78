#pragma once

#include "register/CertificatePrint.h"
#include "register/CertificateTemplate.h"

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
    // and no preview opens.
    void preview(CertificateCopy copy, const CertificateValues &values, QWidget *parent);
    // Opens the template designer on the copy's template.
    void design(CertificateCopy copy, QWidget *parent);

    const CertificateTemplate &sheet(CertificateCopy copy) const;
    CertificateTemplate &sheet(CertificateCopy copy);

private:
    CertificateTemplate m_main;
    CertificateTemplate m_duplicate;
};
