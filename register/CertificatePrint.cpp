#include "register/CertificatePrint.h"

#include "core/Errors.h"
#include "core/Share.h"
#include "register/LicenseDates.h"

#include <QDate>
#include <QDir>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

namespace {
// Nothing left once leading and trailing characters up to code 32 are removed.
bool IsBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 32; });
}

QString StorehouseText(const CertificateValues &values)
{
    QStringList printed;
    for (const QString &address : values.storehouses)
        if (!IsBlank(address))
            printed << address;
    return printed.join(QStringLiteral("；"));
}

QString ScopeText(const CertificateValues &values)
{
    return QString(17, QLatin1Char(' ')) + values.workingScope + QStringLiteral("***");
}

// A date input holds year, month and day in that order, as the editor writes yyyy-mm-dd,
// and lies within the licence dates (a negative or five-digit year reads as a date too).
QDate ReadDate(const QString &text)
{
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-M-d"));
    if (!IsLicenseDate(date))
        throw MervantaError(CertificateDateMessage());
    return date;
}

QString DateText(const QString &input, int gap, bool chinese)
{
    const QDate date = ReadDate(input);
    if (chinese)
        return date.toString(QStringLiteral("yyyy年MM月dd日"));
    const QString spaces(gap, QLatin1Char(' '));
    return date.toString(QStringLiteral("yyyy")) + spaces + date.toString(QStringLiteral("MM")) + spaces
        + date.toString(QStringLiteral("dd")) + QLatin1Char(' ');
}

QFont CertificateFont(const CertificateTemplate &sheet)
{
    QFont font;
    // The Song face the certificate was designed for stands behind the template's face.
    font.setFamilies({sheet.fontFamily, QStringLiteral("SimSun")});
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(sheet.pointSize);
    return font;
}

// One piece of a printed line: a character (or surrogate pair) and its advance.
struct Piece {
    QString text;
    qreal width = 0;
    bool halfWidth = false; // an ASCII character, drawn centred in its half-em cell
    bool space = false;
};
using Pieces = QList<Piece>;

// Characters that never begin a line, and those that never end one.
bool NeverBeginsLine(const QString &c)
{
    return QStringLiteral("，。、；：？！）】」』》〉”’…·").contains(c);
}

bool NeverEndsLine(const QString &c)
{
    return QStringLiteral("（【「『《〈“‘").contains(c);
}

// Splits a value into the runs a line may not break inside: a word of ASCII letters, one
// CJK character with the punctuation that holds on to it, one space. An empty run stands
// for a forced line break. 宋体 sets every ASCII character half an em wide and the value
// forms count on it (the date forms' spaces put month and day under the printed 年 月 日,
// the scope's leading spaces clear its printed label), so ASCII characters get half an em
// whatever the advance of the face standing in.
// Other control characters (a tab) print as a space.
QList<Pieces> BreakRuns(const QString &text, const QFontMetricsF &metrics, qreal em)
{
    QList<Pieces> runs;
    bool inWord = false;
    bool holdNext = false;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, length);
        i += length;
        const char16_t code = c.at(0).unicode();
        if (code == QChar::LineSeparator || code == u'\n' || code == u'\r') {
            if (code == u'\r' && i < text.size() && text.at(i) == QLatin1Char('\n'))
                ++i;
            runs << Pieces();
            inWord = holdNext = false;
            continue;
        }
        Piece piece{c, 0, code <= 0x7e, code <= 0x20};
        piece.width = piece.halfWidth ? em / 2 : metrics.horizontalAdvance(c);
        const bool word = piece.halfWidth && !piece.space;
        const bool joins = !runs.isEmpty() && !runs.last().isEmpty() && !runs.last().last().space
            && (holdNext || (inWord && word) || (!piece.space && NeverBeginsLine(c)));
        if (joins)
            runs.last() << piece;
        else
            runs << Pieces{piece};
        inWord = word;
        holdNext = !piece.space && NeverEndsLine(c);
    }
    return runs;
}

qreal Width(const Pieces &pieces)
{
    qreal width = 0;
    for (const Piece &piece : pieces)
        width += piece.width;
    return width;
}

// Words wrap at the line width; a run wider than a whole line is cut where it fills it.
// Spaces where a line wraps are dropped; leading spaces of the value stay.
QList<Pieces> WrapLines(const QList<Pieces> &runs, qreal lineWidth)
{
    QList<Pieces> lines{Pieces()};
    qreal x = 0;
    bool wrapped = false;
    auto newLine = [&](bool byWrap) {
        lines << Pieces();
        x = 0;
        wrapped = byWrap;
    };
    for (const Pieces &run : runs) {
        if (run.isEmpty()) {
            newLine(false);
            continue;
        }
        const bool space = run.first().space;
        if (space && x == 0 && wrapped)
            continue;
        const qreal width = Width(run);
        if (x > 0 && x + width > lineWidth) {
            newLine(true);
            if (space)
                continue;
        }
        for (const Piece &piece : run) {
            if (x > 0 && x + piece.width > lineWidth)
                newLine(true);
            lines.last() << piece;
            x += piece.width;
        }
    }
    return lines;
}

void PaintBox(QPainter &painter, const QFontMetricsF &metrics, const CertificateTemplate &sheet,
              const CertificateTemplate::Box &box, const QString &value)
{
    if (value.isEmpty())
        return;
    const QPaintDevice *device = painter.device();
    const qreal dotsX = device->logicalDpiX() / 25.4;
    const qreal dotsY = device->logicalDpiY() / 25.4;
    const QRectF content((box.rect.left() + sheet.insetLeft) * dotsX, (box.rect.top() + sheet.insetTop) * dotsY,
                         std::max<qreal>(0, box.rect.width() - 2 * sheet.insetLeft) * dotsX,
                         std::max<qreal>(0, box.rect.height() - 2 * sheet.insetTop) * dotsY);

    // Lines are one em high plus the extra spacing, as in the Song face the boxes were
    // measured for. CJK faces draw their ideographs in an em box reaching 0.88 em above the
    // baseline, so the baseline lies 0.88 em below the top of the line.
    const qreal em = sheet.pointSize / 72.0 * device->logicalDpiY();
    const qreal step = em + sheet.lineSpacing * dotsY;
    const qreal emAcross = sheet.pointSize / 72.0 * device->logicalDpiX();
    const QList<Pieces> lines = WrapLines(BreakRuns(value, metrics, emAcross), content.width());

    const qreal height = lines.size() * step - (step - em);
    qreal top = content.top();
    if (box.alignment == CertificateTemplate::Alignment::Middle)
        top += (content.height() - height) / 2;
    else if (box.alignment == CertificateTemplate::Alignment::Bottom)
        top += content.height() - height;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qreal baseline = top + i * step + 0.88 * em;
        qreal x = content.left();
        for (const Piece &piece : lines.at(i)) {
            if (!piece.space) {
                const qreal offset = piece.halfWidth ? (piece.width - metrics.horizontalAdvance(piece.text)) / 2 : 0;
                painter.drawText(QPointF(x + offset, baseline), piece.text);
            }
            x += piece.width;
        }
    }
}
} // namespace

QString CertificateDateMessage()
{
    return QStringLiteral("日期格式不正确，请重新选择日期");
}

CertificateTemplate StoredCertificateTemplate(CertificateCopy copy)
{
    return CertificateTemplate::load(copy == CertificateCopy::Main ? QStringLiteral(":/templates/main.json")
                                                                    : QStringLiteral(":/templates/duplicate.json"));
}

std::optional<QString> CertificateValue(const CertificateValues &values, const QString &name)
{
    const QString key = name.toUpper();
    if (key == QLatin1String("CORP_NAME"))
        return values.corpName;
    if (key == QLatin1String("REG_ADDRESS"))
        return values.regAddress;
    if (key == QLatin1String("CORPORATION"))
        return values.corporation;
    if (key == QLatin1String("PRINCIPAL"))
        return values.principal;
    if (key == QLatin1String("QUALITY_PRINCIPAL"))
        return values.qualityPrincipal;
    if (key == QLatin1String("LICENSE_NUM"))
        return values.licenseNum;
    if (key == QLatin1String("MONITOR_ORG_NAME"))
        return values.monitorOrgName;
    if (key == QLatin1String("STOREHOUSE_ADDRESS"))
        return StorehouseText(values);
    if (key == QLatin1String("WORKING_SCOPE"))
        return ScopeText(values);
    if (key == QLatin1String("LICENSE_START_DATE"))
        return DateText(values.startDate, 5, false);
    if (key == QLatin1String("LICENSE_END_DATE"))
        return DateText(values.endDate, 5, false);
    if (key == QLatin1String("LICENSE_DATE"))
        return DateText(values.licenseDate, 0, true);
    if (key == QLatin1String("LICENSE_DATE_FB"))
        return DateText(values.licenseDate, 4, false);
    return std::nullopt;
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
    const QFont font = CertificateFont(sheet);
    painter.save();
    painter.setPen(Qt::black);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    for (qsizetype i = 0; i < sheet.boxes.size() && i < texts.size(); ++i)
        PaintBox(painter, metrics, sheet, sheet.boxes.at(i), texts.at(i));
    painter.restore();
}

void PaintCertificate(QPagedPaintDevice &device, const CertificateTemplate &sheet, const QStringList &texts)
{
    device.setPageLayout(sheet.pageLayout());
    QPainter painter(&device);
    PaintCertificate(painter, sheet, texts);
}

void SaveCertificatePdf(const CertificateTemplate &sheet, const QStringList &texts, const QString &fileName)
{
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(QStringLiteral("许可证%1").arg(sheet.title));
        writer.setCreator(QStringLiteral("Mervanta"));
        writer.setPageLayout(sheet.pageLayout());
        QPainter painter;
        written = painter.begin(&writer);
        if (written) {
            PaintCertificate(painter, sheet, texts);
            written = painter.end();
        }
    }
    if (!written || !file.commit())
        throw MervantaError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

bool PrintCertificate(QPagedPaintDevice &device, const CertificateTemplate &sheet, const CertificateValues &values)
{
    QStringList texts;
    try {
        texts = CertificateTexts(sheet, values);
    } catch (const MervantaError &error) {
        Share().ShowError(error.text());
        return false;
    }
    PaintCertificate(device, sheet, texts);
    return true;
}
