#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// The licence editor's background: a blank certificate drawn from the layout file
// resources/certificate_background.json (frames, lines, the two title lines and the
// printed labels), compiled into the program.

struct CertificateLabel {
    QString text;
    QString forInput; // object name of the input that follows the label on the window
    QRect rect;
};

// The labels of the compiled-in layout.
QList<CertificateLabel> CertificateLabels();
// The compiled-in layout painted at its own size.
QImage CertificatePicture();
