#include "register/CertificateFit.h"

#include "core/LicenseFields.h"
#include "core/Messages.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace {
// Advances are measured once on a face this many pixels high and kept in ems, so a value
// is set the same way at every size and on every device.
constexpr int kMeasuringPixels = 1000;
constexpr qreal kTolerance = 1e-6; // mm

// One piece of a set line: a character (or surrogate pair) and its advance, in ems.
struct Piece {
    QString text;
    qreal width = 0;
    qreal offset = 0; // where the glyph starts inside its advance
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
// whatever the advance of the face standing in, drawn centred in that half em.
// Other control characters (a tab) print as a space.
QList<Pieces> BreakRuns(const QString &text, const QFontMetricsF &metrics)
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
        const bool halfWidth = code <= 0x7e;
        Piece piece{c, 0, 0, code <= 0x20};
        const qreal advance = metrics.horizontalAdvance(c) / kMeasuringPixels;
        piece.width = halfWidth ? 0.5 : advance;
        piece.offset = halfWidth ? (0.5 - advance) / 2 : 0;
        const bool word = halfWidth && !piece.space;
        const bool joins = !runs.isEmpty() && !runs.last().isEmpty() && !runs.last().last().space &&
                           (holdNext || (inWord && word) || (!piece.space && NeverBeginsLine(c)));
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

qreal EmMm(qreal pointSize)
{
    return pointSize * 25.4 / 72;
}

// The block's height, mm: lines one em high plus the spacing between them, as in the
// Song face the boxes were measured for.
qreal BlockHeight(int lines, qreal pointSize, qreal spacing)
{
    return lines > 0 ? lines * (EmMm(pointSize) + spacing) - spacing : 0;
}

// The face sizes tried, largest first: the template's own, then down in steps to the floor.
QList<qreal> PointSizes(qreal own)
{
    QList<qreal> sizes{own};
    for (qreal size = own - kCertificatePointSizeStep; size > kCertificateFloorPointSize + kTolerance;
         size -= kCertificatePointSizeStep)
        sizes << size;
    if (own > kCertificateFloorPointSize + kTolerance)
        sizes << kCertificateFloorPointSize;
    return sizes;
}

BoxSetting Place(const CertificateTemplate &sheet, const CertificateTemplate::Box &box, const QList<Pieces> &lines,
                 qreal pointSize)
{
    const QRectF area = TextArea(sheet, box);
    const qreal em = EmMm(pointSize);
    BoxSetting setting;
    setting.pointSize = pointSize;
    setting.lineSpacing = sheet.lineSpacing * pointSize / sheet.pointSize;
    setting.lineCount = int(lines.size());
    const qreal height = BlockHeight(setting.lineCount, pointSize, setting.lineSpacing);
    qreal top = area.top();
    if (box.alignment == CertificateTemplate::Alignment::Middle)
        top += (area.height() - height) / 2;
    else if (box.alignment == CertificateTemplate::Alignment::Bottom)
        top += area.height() - height;
    qreal widest = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // CJK faces draw their ideographs in an em box reaching 0.88 em above the baseline,
        // so the baseline lies 0.88 em below the top of the line.
        const qreal baseline = top + i * (em + setting.lineSpacing) + 0.88 * em;
        qreal x = 0;
        for (const Piece &piece : lines.at(i)) {
            if (!piece.space)
                setting.glyphs << SetGlyph{piece.text, QPointF(area.left() + (x + piece.offset) * em, baseline)};
            x += piece.width;
        }
        widest = std::max(widest, x * em);
    }
    setting.textRect = QRectF(area.left(), top, widest, height);
    // Lines wrap within the inset; the block may use the inset's room above and below, as
    // a single line of the template's face does in the boxes of the dates.
    setting.fits = top >= box.rect.top() - kTolerance && top + height <= box.rect.bottom() + kTolerance &&
                   widest <= area.width() + kTolerance;
    return setting;
}
} // namespace

QFont CertificateFont(const CertificateTemplate &sheet, qreal pointSize)
{
    QFont font;
    // The Song face the certificate was designed for stands behind the template's face.
    font.setFamilies({sheet.fontFamily, QStringLiteral("SimSun")});
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(pointSize);
    return font;
}

QRectF TextArea(const CertificateTemplate &sheet, const CertificateTemplate::Box &box)
{
    return QRectF(box.rect.left() + sheet.insetLeft, box.rect.top() + sheet.insetTop,
                  std::max<qreal>(0, box.rect.width() - 2 * sheet.insetLeft),
                  std::max<qreal>(0, box.rect.height() - 2 * sheet.insetTop));
}

BoxSetting SetBox(const CertificateTemplate &sheet, const CertificateTemplate::Box &box, const QString &text)
{
    const QRectF area = TextArea(sheet, box);
    if (text.isEmpty()) {
        BoxSetting empty;
        empty.pointSize = sheet.pointSize;
        empty.lineSpacing = sheet.lineSpacing;
        empty.textRect = QRectF(area.topLeft(), QSizeF());
        return empty;
    }
    QFont measuring = CertificateFont(sheet, sheet.pointSize);
    measuring.setPixelSize(kMeasuringPixels);
    const QList<Pieces> runs = BreakRuns(text, QFontMetricsF(measuring));

    BoxSetting setting;
    qreal fill = 0;
    for (const qreal size : PointSizes(sheet.pointSize)) {
        setting = Place(sheet, box, WrapLines(runs, area.width() / EmMm(size)), size);
        if (size == sheet.pointSize)
            fill = area.height() > 0 ? setting.textRect.height() / area.height() : 1;
        if (setting.fits)
            break;
    }
    setting.fill = fill;
    return setting;
}

QList<BoxSetting> SetCertificate(const CertificateTemplate &sheet, const QStringList &texts)
{
    QList<BoxSetting> settings;
    for (qsizetype i = 0; i < sheet.boxes.size(); ++i)
        settings << SetBox(sheet, sheet.boxes.at(i), texts.value(i));
    return settings;
}

QString CertificateFieldLabel(const QString &valueName)
{
    const QString key = valueName.toUpper();
    if (key == QLatin1String("LICENSE_DATE_FB"))
        return FieldText(Field(LicenseColumn::LICENSE_DATE).certificateLabel);
    if (const std::optional<LicenseColumn> column = ColumnNamed(key); column && Field(*column).certificateLabel)
        return FieldText(Field(*column).certificateLabel);
    return valueName;
}

QStringList OverflowingFields(const CertificateTemplate &sheet, const QList<BoxSetting> &settings)
{
    QStringList labels;
    for (qsizetype i = 0; i < sheet.boxes.size() && i < settings.size(); ++i)
        if (!settings.at(i).fits && !labels.contains(CertificateFieldLabel(sheet.boxes.at(i).value)))
            labels << CertificateFieldLabel(sheet.boxes.at(i).value);
    return labels;
}

QString OverflowMessage(const QStringList &labels)
{
    return Messages::OverflowingFields(labels.join(QStringLiteral("、")));
}

QString FillText(const CertificateTemplate &sheet, const BoxSetting &setting)
{
    if (!setting.fits)
        return Messages::CopyOverflows(sheet.title);
    const QString share = QStringLiteral("%1 %2%").arg(sheet.title).arg(qRound(setting.fill * 100));
    if (setting.pointSize < sheet.pointSize)
        return share + Messages::PrintedAtSize(setting.pointSize);
    return share;
}
