/*
 * Paints the blank certificate shown behind the editor's inputs and lists the captions that belong
 * to inputs, both from one JSON layout built into the program. CertificatePicture and
 * CertificateLabels each read and parse that layout anew, so they share no state and may be called
 * in either order. Because the captions come from the same "texts" entries that are painted, their
 * words and rectangles agree with the picture. Absent values fall back to defaults instead of
 * raising errors.
 */
#include "register/HickeyInfoPicture.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPen>

namespace {
QByteArray compiledLayout()
{
    // The leading ":/" names a Qt resource. If it cannot be opened the layout is empty, which
    // parse turns into an empty object.
    QFile file(QStringLiteral(":/certificate/certificate_background.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QJsonObject parse(const QByteArray &layout)
{
    // Bytes that are no JSON, or whose root is no object, give an empty object, so callers need no
    // check of their own.
    return QJsonDocument::fromJson(layout).object();
}

QRect rectOf(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    // The order is left, top, width, height. An entry that is absent, no number or not whole
    // counts as 0, so 12.5 becomes 0 and not 12.
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

QPoint pointOf(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    return QPoint(a.at(0).toInt(), a.at(1).toInt());
}

QColor colorOf(const QJsonObject &item, const QColor &fallback)
{
    // An absent "color" gives an empty name, which makes an invalid colour just as an unknown name
    // does, and the fallback is used.
    const QColor color(item.value(QStringLiteral("color")).toString());
    return color.isValid() ? color : fallback;
}

Qt::Alignment alignmentOf(const QJsonObject &item)
{
    const QString align = item.value(QStringLiteral("align")).toString();
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (align == QStringLiteral("right"))
        horizontal = Qt::AlignRight;
    else if (align == QStringLiteral("center"))
        horizontal = Qt::AlignHCenter;
    // An absent or unknown "align" leaves the text at the left; vertically it is always centred.
    return horizontal | Qt::AlignVCenter;
}

void paintText(QPainter &painter, const QJsonObject &item, const QString &family, const QColor &ink)
{
    QFont font(family);
    font.setPixelSize(item.value(QStringLiteral("pixelSize")).toInt(14));
    font.setBold(item.value(QStringLiteral("bold")).toBool());
    // Only a positive spacing is applied, in pixels added after each character; 0, a negative or
    // an absent value keeps the font's own.
    const double spacing = item.value(QStringLiteral("spacing")).toDouble();
    if (spacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    painter.setFont(font);
    painter.setPen(colorOf(item, ink));

    const QString text = item.value(QStringLiteral("text")).toString();
    const QRect rect = rectOf(item.value(QStringLiteral("rect")));
    if (!item.value(QStringLiteral("vertical")).toBool()) {
        painter.drawText(rect, int(alignmentOf(item)), text);
        return;
    }
    // Written top to bottom, one character a line, spread over the rectangle's height.
    const int count = int(text.size());
    // Has to stand before the division below, which would otherwise divide by zero for an empty
    // text.
    if (count == 0)
        return;
    // Whole-number division: three characters in a height of 100 get 33 pixels each, at offsets 0,
    // 33 and 66, and the last pixel row stays unused.
    const int step = rect.height() / count;
    for (int i = 0; i < count; ++i)
        painter.drawText(QRect(rect.left(), rect.top() + i * step, rect.width(), step),
                         int(Qt::AlignHCenter | Qt::AlignVCenter), text.mid(i, 1));
}

QList<CertificateLabel> labelsOf(const QByteArray &layout)
{
    QList<CertificateLabel> labels;
    const QJsonArray texts = parse(layout).value(QStringLiteral("texts")).toArray();
    for (const QJsonValue &value : texts) {
        const QJsonObject item = value.toObject();
        const QString forInput = item.value(QStringLiteral("for")).toString();
        // Texts without a "for" are plain decoration: they are painted but not listed.
        if (!forInput.isEmpty())
            labels << CertificateLabel{item.value(QStringLiteral("text")).toString(), forInput,
                                       rectOf(item.value(QStringLiteral("rect")))};
    }
    return labels;
}

// An unreadable layout gives a blank picture.
QImage paintPicture(const QByteArray &layout)
{
    const QJsonObject root = parse(layout);
    // The default size equals the area the editor gives the picture, so a layout that cannot be
    // read still covers it.
    const QSize size(root.value(QStringLiteral("width")).toInt(799), root.value(QStringLiteral("height")).toInt(489));
    QImage picture(size, QImage::Format_RGB32);
    const QColor paper(root.value(QStringLiteral("paper")).toString());
    // A new QImage holds undefined pixels, so it has to be filled even when the layout names no
    // paper colour.
    picture.fill(paper.isValid() ? paper : QColor(Qt::white));

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink(root.value(QStringLiteral("ink")).toString(QStringLiteral("#000000")));
    const QString family = root.value(QStringLiteral("family")).toString();

    for (const QJsonValue &value : root.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject item = value.toObject();
        painter.setPen(QPen(colorOf(item, ink), item.value(QStringLiteral("pen")).toDouble(1)));
        // Without a brush a frame is drawn as an outline and does not cover what lies inside it.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rectOf(item.value(QStringLiteral("rect"))));
    }
    for (const QJsonValue &value : root.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject item = value.toObject();
        painter.setPen(QPen(colorOf(item, ink), item.value(QStringLiteral("pen")).toDouble(1)));
        painter.drawLine(pointOf(item.value(QStringLiteral("from"))), pointOf(item.value(QStringLiteral("to"))));
    }
    // Texts come last and so lie over the frames and lines where they meet. paintText sets its own
    // font and pen, so nothing carries over from one entry to the next.
    for (const QJsonValue &value : root.value(QStringLiteral("texts")).toArray())
        paintText(painter, value.toObject(), family, ink);
    return picture;
}

} // namespace

QList<CertificateLabel> CertificateLabels()
{
    return labelsOf(compiledLayout());
}

QImage CertificatePicture()
{
    return paintPicture(compiledLayout());
}
