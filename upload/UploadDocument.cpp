#include "upload/UploadDocument.h"

#include "core/Errors.h"
#include "core/FileWrite.h"
#include "core/LicenseFields.h"
#include "core/Messages.h"

#include <QFile>

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <memory>
#include <vector>

namespace {

const char *const kEncoding = "gbk";

// The elements of a <corp> in the bureau's order, by the column each one carries.
const std::vector<LicenseColumn> &corpElements()
{
    static const std::vector<LicenseColumn> columns = ColumnsInOrder(&LicenseField::uploadPosition);
    return columns;
}

const xmlChar *xml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

struct WriterDeleter {
    void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
};

// Where the encoded bytes libxml2 hands over go: a byte array, or a file whose first
// failure is kept.
struct Sink {
    QByteArray *bytes = nullptr;
    QFile *file = nullptr;
    QString failure;
};

int writeToSink(void *context, const char *buffer, int length)
{
    auto *sink = static_cast<Sink *>(context);
    if (sink->bytes) {
        sink->bytes->append(buffer, length);
        return length;
    }
    if (WriteAll(*sink->file, buffer, length))
        return length;
    if (sink->failure.isEmpty())
        sink->failure = sink->file->errorString();
    return -1;
}

UploadRowSource fromVector(const std::vector<LicenseRow> &rows)
{
    return [&rows, at = rows.begin()](LicenseRow &row) mutable {
        if (at == rows.end())
            return false;
        row = *at++;
        return true;
    };
}

[[noreturn]] void failWriting()
{
    throw MervantaError(Messages::UploadXmlFailed());
}

void check(int result)
{
    if (result < 0)
        failWriting();
}

// The first character XML 1.0 cannot carry, even as a reference (control characters but
// tab and line breaks, U+FFFE, U+FFFF, a lone surrogate); -1 when there is none.
qsizetype firstUnwritable(const QString &value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t u = value.at(i).unicode();
        if (u >= 0x20 && u < 0xD800)
            continue;
        if (u < 0x20) {
            if (u != 0x09 && u != 0x0A && u != 0x0D)
                return i;
        } else if (QChar::isHighSurrogate(u)) {
            if (i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
                ++i;
            else
                return i;
        } else if (QChar::isLowSurrogate(u) || u == 0xFFFE || u == 0xFFFF) {
            return i;
        }
    }
    return -1;
}

// A document the bureau could not parse helps nobody: name the record, the field by its
// label and the character.
void refuseUnwritable(const LicenseRow &row, LicenseColumn column, QChar character)
{
    throw MervantaError(Messages::UnsendableCharacter(
        row.value(LicenseColumn::CORP_NAME), row.value(LicenseColumn::LICENSE_NUM), FieldText(Field(column).label),
        QString::number(character.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper()));
}

void writeDocument(Sink &sink, const QString &zoneCode, const UploadRowSource &next)
{
    // The writer owns the output buffer; the encoding is attached by StartDocument.
    xmlOutputBufferPtr output = xmlOutputBufferCreateIO(writeToSink, nullptr, &sink, nullptr);
    if (!output)
        failWriting();
    std::unique_ptr<xmlTextWriter, WriterDeleter> writer(xmlNewTextWriter(output));
    if (!writer) {
        xmlOutputBufferClose(output);
        failWriting();
    }
    xmlTextWriterPtr w = writer.get();
    check(xmlTextWriterStartDocument(w, "1.0", kEncoding, nullptr));
    check(xmlTextWriterStartElement(w, xml("data")));
    check(xmlTextWriterWriteAttribute(w, xml("ZoneCode"), xml(zoneCode.toUtf8().constData())));

    LicenseRow row;
    QByteArray value;
    while (next(row)) {
        check(xmlTextWriterStartElement(w, xml("corp")));
        for (const LicenseColumn column : corpElements()) {
            value.clear();
            if (column == LicenseColumn::ID)
                value = "B_";
            if (!Field(column).uploadEmpty) {
                const QString &text = row.value(column);
                if (const qsizetype at = firstUnwritable(text); at >= 0)
                    refuseUnwritable(row, column, text.at(at));
                value += text.toUtf8();
            }
            check(xmlTextWriterWriteElement(w, xml(Field(column).uploadElement), xml(value.constData())));
        }
        check(xmlTextWriterEndElement(w));
    }
    check(xmlTextWriterEndElement(w));
    check(xmlTextWriterEndDocument(w));
    check(xmlTextWriterFlush(w));
}

} // namespace

QByteArray BuildUploadDocument(const QString &zoneCode, const std::vector<LicenseRow> &rows)
{
    QByteArray bytes;
    Sink sink;
    sink.bytes = &bytes;
    writeDocument(sink, zoneCode, fromVector(rows));
    return bytes;
}

void SaveUploadDocument(const QString &path, const QString &zoneCode, const UploadRowSource &next)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw MervantaError(Messages::OldFileNotDeleted(path, file.errorString()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw MervantaError(Messages::FileNotWritten(path, file.errorString()));
    Sink sink;
    sink.file = &file;
    try {
        writeDocument(sink, zoneCode, next);
        if (!file.flush() && sink.failure.isEmpty())
            sink.failure = file.errorString();
        if (!sink.failure.isEmpty())
            failWriting();
    } catch (...) {
        // Nothing half-written stays: a refused record or a failed write leaves no file.
        file.close();
        file.remove();
        if (!sink.failure.isEmpty())
            throw MervantaError(Messages::FileNotWritten(path, sink.failure));
        throw;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        file.remove();
        throw MervantaError(Messages::FileNotWritten(path, file.errorString()));
    }
}

void SaveUploadDocument(const QString &path, const QString &zoneCode, const std::vector<LicenseRow> &rows)
{
    SaveUploadDocument(path, zoneCode, fromVector(rows));
}
