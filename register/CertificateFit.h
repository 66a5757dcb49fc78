#pragma once

#include "register/CertificateTemplate.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

// How the certificate's values are set into their boxes. A value printed at the
// template's face size that would run past its box is set in steps of a smaller face and
// tighter lines until it fits, down to a floor; what still does not fit is reported
// before anything is printed. Every length is in millimetres on the sheet.

constexpr qreal kCertificateFloorPointSize = 9;  // the smallest face a value is set in
constexpr qreal kCertificatePointSizeStep = 0.5; // the steps down from the template's size

// One character (or surrogate pair) of a set value, with the point of its baseline.
struct SetGlyph {
    QString text;
    QPointF at;
};

struct BoxSetting {
    qreal pointSize = 0;   // the face size the value is set in
    qreal lineSpacing = 0; // the space added between two lines, shrunk with the face
    int lineCount = 0;
    QRectF textRect;  // the block of lines, as placed by the box's vertical alignment
    bool fits = true; // every line within the inset's width, the block within the box
    // The share of the box's height the value takes at the template's own face size:
    // above 1 the value is set smaller, or does not fit at all.
    qreal fill = 0;
    QList<SetGlyph> glyphs;
};

// The face of every box, at the given size.
QFont CertificateFont(const CertificateTemplate &sheet, qreal pointSize);

// The box's room for text: the box less the text inset at each edge.
QRectF TextArea(const CertificateTemplate &sheet, const CertificateTemplate::Box &box);

// Sets one value in its box, at the largest face size from the template's own down to the
// floor at which it fits; at the floor when it fits at none.
BoxSetting SetBox(const CertificateTemplate &sheet, const CertificateTemplate::Box &box, const QString &text);
// Every box of the sheet with its text (the texts in box order).
QList<BoxSetting> SetCertificate(const CertificateTemplate &sheet, const QStringList &texts);

// The certificate's own word for the value a box holds ("经营范围" for WORKING_SCOPE).
QString CertificateFieldLabel(const QString &valueName);
// The labels of the boxes whose value does not fit, in box order, each once.
QStringList OverflowingFields(const CertificateTemplate &sheet, const QList<BoxSetting> &settings);
// "以下内容超出打印区域：经营范围、注册地址"
QString OverflowMessage(const QStringList &labels);
// How full one copy's box is, for the editor: "副本 83%", "副本 130%（以 12 磅打印）" or
// "副本 超出打印区域".
QString FillText(const CertificateTemplate &sheet, const BoxSetting &setting);
