/*
 * Turns a PDF into pages of positioned words by running pdftotext and walking its markup output in
 * document order. A page element opens a new entry and each later word joins the newest entry, so
 * the order of the tags alone decides which page a word belongs to.
 */
#include "PdfWords.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <QtGlobal>

namespace {
qreal Millimetres(const QXmlStreamAttributes &attributes, const QString &name)
{
    // The attributes are in points, 72 to the inch: a width of 595 gives 595 * 25.4 / 72 = 209.9
    // mm.
    return attributes.value(name).toDouble() * 25.4 / 72.0;
}
} // namespace

QList<PdfPage> ReadPdfWords(const QString &fileName)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                                QStringLiteral("UTF-8"), fileName, QStringLiteral("-")});
    // waitForFinished also returns false when the program could not be started, so this covers a
    // missing tool as well as a run over 30 seconds.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("pdftotext failed on %s: %s", qPrintable(fileName), process.readAllStandardError().constData());
        return {};
    }
    QList<PdfPage> pages;
    QXmlStreamReader xml(process.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            pages.append(PdfPage{QSizeF(Millimetres(attributes, QStringLiteral("width")),
                                        Millimetres(attributes, QStringLiteral("height"))),
                                 {}});
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
            const QPointF topLeft(Millimetres(attributes, QStringLiteral("xMin")),
                                  Millimetres(attributes, QStringLiteral("yMin")));
            const QPointF bottomRight(Millimetres(attributes, QStringLiteral("xMax")),
                                      Millimetres(attributes, QStringLiteral("yMax")));
            // readElementText moves the reader on to the word's end tag, and the loop resumes from
            // there.
            pages.last().words.append(PdfWord{xml.readElementText(), QRectF(topLeft, bottomRight)});
        }
    }
    // Malformed output ends the loop too; the pages read before it are still returned.
    if (xml.hasError())
        qWarning("pdftotext output of %s unreadable: %s", qPrintable(fileName), qPrintable(xml.errorString()));
    return pages;
}
