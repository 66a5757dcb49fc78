/*
 * Picks the reader from the file's first four bytes; an unreadable or shorter file gets XlsReader,
 * whose open then reports the reason.
 */
#include "exchange/WorkbookReader.h"

#include "exchange/XlsReader.h"
#include "exchange/XlsxReader.h"

#include <QFile>

std::unique_ptr<WorkbookReader> WorkbookReaderFor(const QString &path)
{
    QFile file(path);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(4);
    if (head == QByteArrayLiteral("PK\x03\x04") || head == QByteArrayLiteral("PK\x05\x06"))
        return std::make_unique<XlsxReader>();
    return std::make_unique<XlsReader>();
}
