#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The words of a PDF file with their boxes, read back through poppler's `pdftotext -bbox`.
// Lengths are millimetres from the top-left corner of the page.
struct PdfWord {
    QString text;
    QRectF rect;
};

struct PdfPage {
    QSizeF size;
    QList<PdfWord> words;
};

// The pages of the file; empty when pdftotext is missing or fails (the reason is logged).
QList<PdfPage> ReadPdfWords(const QString &fileName);
