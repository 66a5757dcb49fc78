#pragma once

#include "core/Errors.h"
#include "core/LicenseRow.h"
#include "register/CertificateTemplate.h"

#include <QString>
#include <QStringList>
#include <optional>

class QPagedPaintDevice;
class QPainter;

// The values of one certificate, taken as they stand in the licence editor's inputs: each
// input's text by its column, the storehouse addresses as the four inputs.
struct CertificateValues {
    LicenseRow inputs;
    QString storehouses[4];

    QString &operator[](LicenseColumn column) { return inputs.value(column); }
    const QString &operator[](LicenseColumn column) const { return inputs.value(column); }
};

enum class CertificateCopy { Main, Duplicate };

// The message of a date input that does not hold a yyyy-mm-dd date from 1900-01-01 to
// 2099-12-31.
QString CertificateDateMessage(); // "日期格式不正确，请重新选择日期"
// The same, followed by a line that names the input and says what it should hold:
// "日期格式不正确，请重新选择日期\r\n许可期限至“2010-13-01”不是 yyyy-mm-dd 形式的日期".
QString CertificateDateMessage(LicenseColumn input, const QString &text);

// A date input of the editor (named by its column) that is not a date.
class CertificateDateError : public MervantaError {
public:
    CertificateDateError(LicenseColumn input, const QString &text);
    LicenseColumn input() const { return m_input; }

private:
    LicenseColumn m_input;
};

// The stored template of a copy, as built into the program.
CertificateTemplate StoredCertificateTemplate(CertificateCopy copy);

// The text printed for a value name; names are compared without regard to letter case.
// The certificate knows the columns the field catalogue gives a certificate label, and
// LICENSE_DATE_FB (the issue date as the duplicate prints it); another name gives no
// answer (the box stays empty). A date value
// whose input is not a yyyy-mm-dd date throws CertificateDateError.
std::optional<QString> CertificateValue(const CertificateValues &values, const QString &name);

// The texts of the template's boxes, in box order; only the values the template names are
// read. Throws as CertificateValue does, before anything is painted.
QStringList CertificateTexts(const CertificateTemplate &sheet, const CertificateValues &values);

// Paints one sheet: sets the device's page to the template's and draws each box's text,
// set to fit its box (CertificateFit).
void PaintCertificate(QPagedPaintDevice &device, const CertificateTemplate &sheet, const QStringList &texts);
// The same on a painter already active on a device whose origin is the sheet's corner.
void PaintCertificate(QPainter &painter, const CertificateTemplate &sheet, const QStringList &texts);

// The file name the PDF save suggests: "<licence number>_正本.pdf" or "_副本.pdf". A
// character that a file name cannot hold on Windows or Linux (a folder separator among
// them) becomes "_", so the name stays one file in the folder the dialog opens.
QString CertificatePdfName(const QString &licenseNum, const CertificateTemplate &sheet);

// Writes the painted sheet as a PDF file, replacing the file only once it is complete.
// Throws MervantaError when the file cannot be written.
void SaveCertificatePdf(const CertificateTemplate &sheet, const QStringList &texts, const QString &fileName);
