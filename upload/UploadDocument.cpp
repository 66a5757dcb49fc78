#include "upload/UploadDocument.h"

#include "core/Errors.h"
#include "core/FileWrite.h"
#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "upload/GbkXmlText.h"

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

// libxml2 takes NUL-terminated UTF-8 here. The result points into the caller's buffer, so a
// temporary QByteArray is good only within the same full expression.
const xmlChar *xml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}

// Freeing the writer also closes its output buffer, which may still hand bytes to writeToSink, so
// the Sink and its target must outlive the writer.
struct WriterDeleter {
    void operator()(xmlTextWriterPtr writer) const { xmlFreeTextWriter(writer); }
};

// Where the encoded bytes libxml2 hands over go: a byte array, or a file whose first
// failure is kept.
struct Sink {
    // Either bytes or file is set before writing starts; writeToSink looks at bytes first and
    // otherwise dereferences file unchecked.
    QByteArray *bytes = nullptr;
    QFile *file = nullptr;
    // Empty as long as no write has failed.
    QString failure;
};

// The callback libxml2 calls with encoded output: the length taken means success, -1 an error. An
// exception must not unwind through libxml2's C code, so the reason is stored in the Sink for
// SaveUploadDocument to throw later.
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

// The source keeps a reference to rows and its own position, so the vector must stay alive and
// unchanged while it is used. An empty vector ends at the first call and gives a document without
// any corp.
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

// The writer functions return a byte count or -1. Zero is a success, since output may only have
// been buffered.
void check(int result)
{
    if (result < 0)
        failWriting();
}

// The first character XML 1.0 cannot carry, even as a reference (control characters but
// tab and line breaks, U+FFFE, U+FFFF, a lone surrogate); -1 when there is none.
qsizetype firstUnwritable(const QString &value)
{
    // Works on UTF-16 units and returns a unit index: "AB" followed by U+0001 gives 2, while
    // U+1F600, stored as D83D DE00, passes as one pair.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t u = value.at(i).unicode();
        if (u >= 0x20 && u < 0xD800)
            continue;
        if (u < 0x20) {
            if (u != 0x09 && u != 0x0A && u != 0x0D)
                return i;
        } else if (QChar::isHighSurrogate(u)) {
            // Stepping over the low half matters: the next round would otherwise take it for a
            // lone surrogate.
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

// Writes the <corp> elements straight into the sink, as libxml2's writer would write them:
// <NAME>text</NAME> for each of the 19, no whitespace between, text through GbkXmlText.
class CorpWriter {
public:
    explicit CorpWriter(Sink &sink) : m_sink(sink)
    {
        for (const LicenseColumn column : corpElements()) {
            const QByteArray name = Field(column).uploadElement;
            m_elements.push_back({column, '<' + name + '>', "</" + name + '>', Field(column).uploadEmpty});
        }
        m_buffer.reserve(kFlushAt + 64 * 1024);
    }

    void write(const LicenseRow &row)
    {
        m_buffer += "<corp>";
        for (const Element &element : m_elements) {
            m_buffer += element.start;
            if (element.column == LicenseColumn::ID)
                m_buffer += "B_";
            if (!element.alwaysEmpty) {
                const QString &text = row.value(element.column);
                if (const qsizetype at = firstUnwritable(text); at >= 0)
                    refuseUnwritable(row, element.column, text.at(at));
                m_text.append(m_buffer, text);
            }
            m_buffer += element.end;
        }
        m_buffer += "</corp>";
        if (m_buffer.size() >= kFlushAt)
            flush();
    }

    void flush()
    {
        if (!m_buffer.isEmpty() && writeToSink(&m_sink, m_buffer.constData(), int(m_buffer.size())) < 0)
            failWriting();
        m_buffer.resize(0);
    }

private:
    static constexpr qsizetype kFlushAt = 1024 * 1024;
    struct Element {
        LicenseColumn column;
        QByteArray start;
        QByteArray end;
        bool alwaysEmpty;
    };
    Sink &m_sink;
    std::vector<Element> m_elements;
    GbkXmlText m_text;
    QByteArray m_buffer;
};

void writeDocument(Sink &sink, const QString &zoneCode, const UploadRowSource &next)
{
    // libxml2 writes the frame: the declaration, the root with its attribute and its end;
    // the writer owns the output buffer, the encoding is attached by StartDocument.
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
    if (next(row)) {
        // The root's start tag closed and all of it out before the corps follow it.
        check(xmlTextWriterWriteRaw(w, xml("")));
        check(xmlTextWriterFlush(w));
        CorpWriter corps(sink);
        do
            corps.write(row);
        while (next(row));
        corps.flush();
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
    // Complete by now, because writeDocument has flushed and freed its writer before returning.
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
