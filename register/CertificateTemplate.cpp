/*
 * Reads a certificate template from JSON and turns its sheet description into a Qt page layout.
 * Reading is strict: small helpers fetch one key each and throw on a missing or unusable value, so
 * a caller receives a complete template or an exception, not a partly filled one. The defaults in
 * the structure therefore do not stand in for absent keys. Lengths stay in millimetres throughout.
 */
#include "register/CertificateTemplate.h"

#include "core/Errors.h"
#include "core/Messages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>

namespace {
// Marked noreturn because callers rely on it: the helpers go on to use the value, and
// AlignmentFromName() ends with this call instead of a return.
[[noreturn]] void Malformed(const QString &what)
{
    throw MervantaError(Messages::TemplateWrong(what));
}

qreal Length(const QJsonObject &object, const QString &key, bool positive)
{
    const QJsonValue value = object.value(key);
    // An absent key and a number written as a string ("297") both fail here, since neither is a
    // JSON number.
    if (!value.isDouble())
        Malformed(Messages::TemplateKeyMissing(key));
    const qreal length = value.toDouble();
    // Sizes must be above zero, while positions, margins and insets may be zero: 0 passes for
    // "left" but not for "width".
    if (positive ? length <= 0 : length < 0)
        Malformed(Messages::TemplateKeyIncorrect(key));
    return length;
}

QString Text(const QJsonObject &object, const QString &key)
{
    // A value that is not a string reads as empty, so a missing key, a wrong type and "" are all
    // reported as missing.
    const QString text = object.value(key).toString();
    if (text.isEmpty())
        Malformed(Messages::TemplateKeyMissing(key));
    return text;
}

CertificateTemplate::Alignment AlignmentFromName(const QString &name)
{
    using Alignment = CertificateTemplate::Alignment;
    // Searches through AlignmentName() so that the spelling is kept in one place. The match is
    // exact, "Top" is refused, and a new alignment must be added to this list to be readable.
    for (Alignment alignment : {Alignment::Top, Alignment::Middle, Alignment::Bottom})
        if (AlignmentName(alignment) == name)
            return alignment;
    Malformed(Messages::TemplateAlignmentIncorrect(name));
}
} // namespace

QString AlignmentName(CertificateTemplate::Alignment alignment)
{
    switch (alignment) {
    case CertificateTemplate::Alignment::Middle: return QStringLiteral("middle");
    case CertificateTemplate::Alignment::Bottom: return QStringLiteral("bottom");
    // Top leaves the switch for the return below, which also gives the function a result on every
    // path.
    case CertificateTemplate::Alignment::Top: break;
    }
    return QStringLiteral("top");
}

QPageLayout CertificateTemplate::pageLayout() const
{
    // The paper is named by its portrait size; a standard size within the fuzzy tolerance is
    // taken as that standard size, so the printer is asked for its own paper.
    const QSizeF portrait = orientation == QPageLayout::Landscape ? sheetSize.transposed() : sheetSize;
    const QPageSize size(portrait, QPageSize::Millimeter, paperName);
    QPageLayout layout(size, orientation, margins, QPageLayout::Millimeter);
    // In this mode the margins are kept in the layout but do not move the painting origin, which
    // the box positions depend on.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

CertificateTemplate CertificateTemplate::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        Malformed(error.errorString());
    const QJsonObject root = document.object();

    CertificateTemplate result;
    result.report = Text(root, QStringLiteral("report"));
    result.title = Text(root, QStringLiteral("title"));

    // A missing "paper" section gives an empty object, so the error names the first key looked for
    // inside it. The sections below behave the same way.
    const QJsonObject paper = root.value(QStringLiteral("paper")).toObject();
    result.paperName = Text(paper, QStringLiteral("name"));
    result.sheetSize =
        QSizeF(Length(paper, QStringLiteral("widthMm"), true), Length(paper, QStringLiteral("heightMm"), true));
    const QString orientation = Text(paper, QStringLiteral("orientation"));
    // Orientation is stated in the data and not derived from width and height; pageLayout() relies
    // on the two agreeing.
    if (orientation == QLatin1String("landscape"))
        result.orientation = QPageLayout::Landscape;
    else if (orientation == QLatin1String("portrait"))
        result.orientation = QPageLayout::Portrait;
    else
        Malformed(Messages::TemplateOrientationIncorrect(orientation));

    const QJsonObject margins = root.value(QStringLiteral("marginsMm")).toObject();
    // All four margins are required, even when they are zero.
    result.margins =
        QMarginsF(Length(margins, QStringLiteral("left"), false), Length(margins, QStringLiteral("top"), false),
                  Length(margins, QStringLiteral("right"), false), Length(margins, QStringLiteral("bottom"), false));

    const QJsonObject text = root.value(QStringLiteral("text")).toObject();
    result.fontFamily = Text(text, QStringLiteral("font"));
    // The point size must be above zero; the insets and the line spacing may be zero, but their
    // keys must be present.
    result.pointSize = Length(text, QStringLiteral("pointSize"), true);
    result.insetLeft = Length(text, QStringLiteral("insetLeftMm"), false);
    result.insetTop = Length(text, QStringLiteral("insetTopMm"), false);
    result.lineSpacing = Length(text, QStringLiteral("lineSpacingMm"), false);

    // An absent key or a value of another type reads as an empty array, so it fails in the same
    // way as an empty list.
    const QJsonArray boxes = root.value(QStringLiteral("boxes")).toArray();
    if (boxes.isEmpty())
        Malformed(Messages::TemplateNoTextBoxes());
    for (const QJsonValue &value : boxes) {
        const QJsonObject object = value.toObject();
        Box box;
        // Checked for presence, not for meaning: a name the certificate does not know loads
        // without error and its box prints empty.
        box.value = Text(object, QStringLiteral("value"));
        box.rect =
            QRectF(Length(object, QStringLiteral("left"), false), Length(object, QStringLiteral("top"), false),
                   Length(object, QStringLiteral("width"), true), Length(object, QStringLiteral("height"), true));
        box.alignment = AlignmentFromName(Text(object, QStringLiteral("align")));
        // File order is kept, and the texts are later matched to the boxes by that order.
        result.boxes << box;
    }
    return result;
}

CertificateTemplate CertificateTemplate::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw MervantaError(Messages::TemplateNotRead(fileName));
    // Parsing errors pass through to the caller as MervantaError, the same type as an unreadable
    // file.
    return fromJson(file.readAll());
}
