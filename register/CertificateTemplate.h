#pragma once

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QByteArray;

// A certificate template: one sheet and the text boxes printed onto it. Each box holds one
// value, named in the box as "[NAME]". The sheet is pre-printed paper, so a template holds
// values only: no lines, pictures or fixed words. Every length is in millimetres and every
// position is measured from the top-left corner of the sheet.
struct CertificateTemplate {
    enum class Alignment { Top, Middle, Bottom };

    struct Box {
        QString value; // the value name, as written between the brackets
        QRectF rect;   // position and size on the sheet, mm
        Alignment alignment = Alignment::Top;

        bool operator==(const Box &) const = default;
    };

    QString report;    // the template's name ("frReportZB", "frReportFB")
    QString title;     // the copy it prints ("正本", "副本")
    QString paperName; // "A3", "B4"
    QSizeF sheetSize;  // as the sheet lies: width × height, mm
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QMarginsF margins; // mm

    // Common to every box: the face, its size, the text inset from the box's edges and
    // the space added between two lines.
    QString fontFamily;
    qreal pointSize = 15;
    qreal insetLeft = 0;   // mm, at the left and right edges
    qreal insetTop = 0;    // mm, at the top and bottom edges
    qreal lineSpacing = 0; // mm

    QList<Box> boxes;

    // The page for a printer or PDF writer: the sheet and its margins, painted in full-page
    // mode so that painting starts at the sheet's corner as the box positions do.
    QPageLayout pageLayout() const;

    bool operator==(const CertificateTemplate &) const = default;

    // Reads a template from its data file (JSON). Throws MervantaError when the file is
    // missing or not a complete template.
    static CertificateTemplate fromJson(const QByteArray &json);
    static CertificateTemplate load(const QString &fileName);
};

QString AlignmentName(CertificateTemplate::Alignment alignment); // "top", "middle", "bottom"
