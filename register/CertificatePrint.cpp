/*
 * Turns the values typed in the editor into the texts of a certificate's boxes and draws them on a
 * printer, a preview or a PDF file. A template names a value for each box; the name is resolved to
 * a formatted text, and the list of texts keeps box order so that the layout can pair them again.
 * Dates are checked while the texts are built, so a bad one throws before painting starts. Layout
 * works in millimetres, and conversion to device dots happens at the moment of drawing.
 */
#include "register/CertificatePrint.h"

#include "core/Errors.h"
#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "register/CertificateFit.h"
#include "register/LicenseDates.h"

#include <QDate>
#include <QDir>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

namespace {
// Nothing left once leading and trailing characters up to code 32 are removed.
bool IsBlank(const QString &text)
{
    // An empty text counts as blank too, since all_of is true for an empty range.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 32; });
}

QString StorehouseText(const CertificateValues &values)
{
    QStringList printed;
    // Blank inputs are skipped so that no stray separators appear: "A", "", "B", " " prints "A；B".
    // The addresses kept are not trimmed.
    for (const QString &address : values.storehouses)
        if (!IsBlank(address))
            printed << address;
    return printed.join(QStringLiteral("；"));
}

QString ScopeText(const CertificateValues &values)
{
    // The spaces and the "***" are added even to an empty scope, so this text is 20 characters
    // long at the least and takes room in its box.
    return QString(17, QLatin1Char(' ')) + values[LicenseColumn::WORKING_SCOPE] + QStringLiteral("***");
}

// A date input holds year, month and day in that order, as the editor writes yyyy-mm-dd,
// and lies within the licence dates (a negative or five-digit year reads as a date too).
QDate ReadDate(const QString &text, LicenseColumn input)
{
    // The single M and d accept one or two digits, so "2010-3-1" and "2010-03-01" read as the same
    // day; surrounding spaces are dropped.
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-M-d"));
    if (!IsLicenseDate(date))
        throw CertificateDateError(input, text);
    return date;
}

QString DateText(const QString &input, LicenseColumn column, int gap, bool chinese)
{
    const QDate date = ReadDate(input, column);
    if (chinese)
        return date.toString(QStringLiteral("yyyy年MM月dd日"));
    // The gap stands between the parts, with one more space after the day: 2010-03-01 with gap 4
    // gives "2010", four spaces, "03", four spaces, "01" and a space. The Chinese form above
    // ignores the gap.
    const QString spaces(gap, QLatin1Char(' '));
    return date.toString(QStringLiteral("yyyy")) + spaces + date.toString(QStringLiteral("MM")) + spaces +
           date.toString(QStringLiteral("dd")) + QLatin1Char(' ');
}

} // namespace

QString CertificateDateMessage()
{
    return Messages::CertificateDateWrong();
}

QString CertificateDateMessage(LicenseColumn input, const QString &text)
{
    const QString label = FieldText(Field(input).label);
    QString why;
    // The order sorts the causes: a blank input is missing, a real calendar day that reaches the
    // second test is out of range ("1850-01-01"), and what remains is no date at all
    // ("2010-13-01").
    if (IsBlank(text))
        why = Messages::DateMissing(label);
    else if (QDate::fromString(text.trimmed(), QStringLiteral("yyyy-M-d")).isValid())
        why = Messages::DateOutOfRange(label, text.trimmed(), LicenseDateText(FirstLicenseDate()),
                                       LicenseDateText(LastLicenseDate()));
    else
        why = Messages::DateNotADate(label, text.trimmed());
    return CertificateDateMessage() + QStringLiteral("\r\n") + why;
}

CertificateDateError::CertificateDateError(LicenseColumn input, const QString &text)
    : MervantaError(CertificateDateMessage(input, text)), m_input(input)
{
}

QString CertificatePdfName(const QString &licenseNum, const CertificateTemplate &sheet)
{
    // Works on a trimmed copy and replaces character by character, so the length stays the same:
    // "A/12:3" becomes "A_12_3", and with the title "正本" the name is "A_12_3_正本.pdf".
    QString name = licenseNum.trimmed();
    for (QChar &c : name)
        if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // Without a licence number (or with dots alone) the name says what the file holds.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c == QLatin1Char('.'); }))
        name = QStringLiteral("许可证");
    return name + QLatin1Char('_') + sheet.title + QStringLiteral(".pdf");
}

CertificateTemplate StoredCertificateTemplate(CertificateCopy copy)
{
    return CertificateTemplate::load(copy == CertificateCopy::Main ? QStringLiteral(":/templates/main.json")
                                                                   : QStringLiteral(":/templates/duplicate.json"));
}

std::optional<QString> CertificateValue(const CertificateValues &values, const QString &name)
{
    const QString key = name.toUpper();
    // Tested before the column lookup because this name is a second printed form of LICENSE_DATE:
    // digits with gaps of four spaces, where the column's own name gives the Chinese form.
    if (key == QLatin1String("LICENSE_DATE_FB"))
        return DateText(values[LicenseColumn::LICENSE_DATE], LicenseColumn::LICENSE_DATE, 4, false);
    const std::optional<LicenseColumn> column = ColumnNamed(key);
    // No answer means that the certificate does not know the name; a known column with an empty
    // input still returns an empty text, or throws if it is a date.
    if (!column || !Field(*column).certificateLabel)
        return std::nullopt;
    switch (*column) {
    // Read from the separate address inputs, not from the column's own text.
    case LicenseColumn::STOREHOUSE_ADDRESS: return StorehouseText(values);
    case LicenseColumn::WORKING_SCOPE: return ScopeText(values);
    case LicenseColumn::LICENSE_DATE: return DateText(values[*column], *column, 0, true);
    default: break;
    }
    // The licence dates as numbers with room between them, the other texts as typed.
    if (Field(*column).kind == FieldKind::Date)
        return DateText(values[*column], *column, 5, false);
    return values[*column];
}

QStringList CertificateTexts(const CertificateTemplate &sheet, const CertificateValues &values)
{
    QStringList texts;
    for (const CertificateTemplate::Box &box : sheet.boxes)
        texts << CertificateValue(values, box.value).value_or(QString());
    return texts;
}

void PaintCertificate(QPainter &painter, const CertificateTemplate &sheet, const QStringList &texts)
{
    const QPaintDevice *device = painter.device();
    // An inch is 25.4 mm, so at 1200 dpi a glyph 50.8 mm from the left edge lands at dot 2400. The
    // two axes are converted separately because their resolutions may differ.
    const qreal dotsX = device->logicalDpiX() / 25.4;
    const qreal dotsY = device->logicalDpiY() / 25.4;
    painter.save();
    painter.setPen(Qt::black);
    const QList<BoxSetting> settings = SetCertificate(sheet, texts);
    for (const BoxSetting &setting : settings) {
        // Set for each box, since fitting may have chosen a smaller size for one box than for
        // another.
        painter.setFont(CertificateFont(sheet, setting.pointSize));
        for (const SetGlyph &glyph : setting.glyphs)
            painter.drawText(QPointF(glyph.at.x() * dotsX, glyph.at.y() * dotsY), glyph.text);
    }
    painter.restore();
}

void PaintCertificate(QPagedPaintDevice &device, const CertificateTemplate &sheet, const QStringList &texts)
{
    // Must come before the painter is opened, so that the first page already has the template's
    // size and orientation.
    device.setPageLayout(sheet.pageLayout());
    QPainter painter(&device);
    PaintCertificate(painter, sheet, texts);
}

void SaveCertificatePdf(const CertificateTemplate &sheet, const QStringList &texts, const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(); leaving without a
    // commit keeps an existing file as it was.
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(QStringLiteral("许可证%1").arg(sheet.title));
        writer.setCreator(QStringLiteral("Mervanta"));
        writer.setPageLayout(sheet.pageLayout());
        // Painter and writer live inside this block, so both are finished with the file before
        // commit() runs below. The results of begin() and end() are kept because either can fail.
        QPainter painter;
        written = painter.begin(&writer);
        if (written) {
            PaintCertificate(painter, sheet, texts);
            written = painter.end();
        }
    }
    // After a failed step commit() is not called, so an incomplete PDF does not replace the
    // target.
    if (!written || !file.commit())
        throw MervantaError(Messages::FileNotWritten(QDir::toNativeSeparators(fileName), file.errorString()));
}
