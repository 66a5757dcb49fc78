#include "exchange/XlsWriter.h"

#include "core/FileWrite.h"
#include "core/Messages.h"
#include "exchange/LittleEndian.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

namespace {
// Record types of BIFF8.
constexpr quint16 RecBof = 0x0809;
constexpr quint16 RecEof = 0x000A;
constexpr quint16 RecCodePage = 0x0042;
constexpr quint16 RecDateMode = 0x0022;
constexpr quint16 RecWindow1 = 0x003D;
constexpr quint16 RecFont = 0x0031;
constexpr quint16 RecXf = 0x00E0;
constexpr quint16 RecStyle = 0x0293;
constexpr quint16 RecBoundSheet = 0x0085;
constexpr quint16 RecSst = 0x00FC;
constexpr quint16 RecContinue = 0x003C;
constexpr quint16 RecExtSst = 0x00FF;
constexpr quint16 RecDimensions = 0x0200;
constexpr quint16 RecWindow2 = 0x023E;
constexpr quint16 RecLabelSst = 0x00FD;

constexpr int MaxRecordData = 8224; // data bytes one BIFF8 record holds
constexpr quint16 CellXf = 15;      // the first cell format after the 15 style formats

void putRecord(QByteArray &out, quint16 type, const QByteArray &data)
{
    put16(out, type);
    put16(out, quint16(data.size()));
    out.append(data);
}

// Characters in[from, from + count) as UTF-16LE, or as one byte each when narrow.
void putChars(QByteArray &out, const QString &text, qsizetype from, qsizetype count, bool wide)
{
    const auto *chars = reinterpret_cast<const char16_t *>(text.constData()) + from;
    const qsizetype at = out.size();
    out.resize(at + count * (wide ? 2 : 1));
    char *to = out.data() + at;
    if (wide) {
        qToLittleEndian<quint16>(chars, count, to);
    } else {
        for (qsizetype i = 0; i < count; ++i)
            to[i] = char(chars[i]);
    }
}

bool needsWide(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; });
}

// A short sheet or font name: one byte count, one flag byte, UTF-16LE characters.
QByteArray shortUnicode(const QString &text)
{
    QByteArray out;
    out.append(char(text.size()));
    out.append(char(1));
    putChars(out, text, 0, text.size(), true);
    return out;
}

QByteArray bof(quint16 kind)
{
    QByteArray data;
    put16(data, 0x0600); // BIFF8
    put16(data, kind);   // 0x0005 workbook globals, 0x0010 worksheet
    put16(data, 0x0DBB); // build
    put16(data, 0x07CC); // year
    put32(data, 0);      // file history
    put32(data, 0x06);   // lowest BIFF version that reads the file
    return data;
}

QByteArray font()
{
    QByteArray data;
    put16(data, 200);     // height in twips: 10 points
    put16(data, 0);       // no attributes
    put16(data, 0x7FFF);  // automatic colour
    put16(data, 400);     // normal weight
    put16(data, 0);       // no escapement
    data.append(char(0)); // no underline
    data.append(char(0)); // family
    data.append(char(0)); // character set
    data.append(char(0));
    data.append(shortUnicode(QStringLiteral("Arial")));
    return data;
}

QByteArray xf(bool style)
{
    QByteArray data;
    put16(data, 0);                       // font 0
    put16(data, 0);                       // format "General"
    put16(data, style ? 0xFFF5 : 0x0001); // style format / locked cell with parent 0
    data.append(char(0x20));              // bottom aligned
    data.append(char(0));                 // no rotation
    data.append(char(0));                 // no indent
    data.append(char(style ? 0xF4 : 0));  // attributes taken from this format
    put32(data, 0);                       // no borders
    put32(data, 0);
    put16(data, 0x20C0); // default pattern colours
    return data;
}

// Writes bytes into a libgsf output.
class StreamSink {
public:
    explicit StreamSink(GsfOutput *output) : m_output(output) {}
    bool write(const QByteArray &bytes)
    {
        return bytes.isEmpty() ||
               gsf_output_write(m_output, gsize(bytes.size()), reinterpret_cast<const guint8 *>(bytes.constData()));
    }

private:
    GsfOutput *m_output;
};

QString gsfErrorText(GsfOutput *output, const QString &fallback)
{
    const GError *error = output ? gsf_output_error(output) : nullptr;
    return error && error->message ? QString::fromUtf8(error->message) : fallback;
}
} // namespace

XlsWriter::XlsWriter(const QString &sheetName)
    : m_sheetName(sheetName.left(31).isEmpty() ? QStringLiteral("Sheet1") : sheetName.left(31))
{
}

quint32 XlsWriter::intern(const QString &text)
{
    const auto found = m_index.constFind(text);
    if (found != m_index.constEnd())
        return found.value();
    const quint32 index = quint32(m_strings.size());
    m_index.insert(text, index);
    m_strings.append(text);
    return index;
}

bool XlsWriter::appendRow(const QStringList &cells)
{
    if (m_rowCount >= MaxRows)
        return false;
    const int columns = int(std::min<qsizetype>(cells.size(), MaxColumns));
    for (int column = 0; column < columns; ++column) {
        QString text = cells.at(column);
        if (text.isEmpty())
            continue;
        if (text.size() > MaxCellChars) {
            qsizetype keep = MaxCellChars;
            if (text.at(keep - 1).isHighSurrogate())
                --keep;
            text.truncate(keep);
        }
        // The LABELSST record: row, column, format, place in the string table.
        char record[4 + 10];
        qToLittleEndian<quint16>(RecLabelSst, record);
        qToLittleEndian<quint16>(10, record + 2);
        qToLittleEndian<quint16>(quint16(m_rowCount), record + 4);
        qToLittleEndian<quint16>(quint16(column), record + 6);
        qToLittleEndian<quint16>(CellXf, record + 8);
        qToLittleEndian<quint32>(intern(text), record + 10);
        m_cells.append(record, sizeof record);
        ++m_references;
        m_columnCount = std::max(m_columnCount, column + 1);
    }
    ++m_rowCount;
    return true;
}

QByteArray XlsWriter::sharedStrings(quint32 streamOffset) const
{
    return EncodeSharedStrings(m_strings, m_references, streamOffset);
}

QByteArray EncodeSharedStrings(const QStringList &strings, quint32 references, quint32 streamOffset)
{
    QByteArray out;
    qsizetype bytes = 64;
    for (const QString &text : strings)
        bytes += 3 + 2 * text.size();
    out.reserve(bytes + bytes / 1024 * 8); // with the record headers, at most one a kilobyte
    QByteArray record;
    record.reserve(MaxRecordData);
    quint16 type = RecSst;
    put32(record, references);
    put32(record, quint32(strings.size()));
    const auto flush = [&] {
        putRecord(out, type, record);
        record.clear();
        type = RecContinue;
    };

    // The lookup table of every bucket-th string's place, for readers that seek.
    const quint32 count = quint32(strings.size());
    const quint32 maxBuckets = (MaxRecordData - 2) / 8;
    const quint16 bucket = quint16(std::max<quint32>(8, (count + maxBuckets - 1) / maxBuckets));
    QByteArray lookup;
    put16(lookup, bucket);

    for (quint32 i = 0; i < count; ++i) {
        const QString &text = strings.at(qsizetype(i));
        const bool wide = needsWide(text);
        const int charBytes = wide ? 2 : 1;
        // A string that does not fit into what is left of the record starts a new one: a
        // text of up to TwoRecordChars characters then lies in at most two records.
        // The SST record itself always holds the first string: readers (xlrd) expect one there.
        const bool holdsStrings = record.size() > (type == RecSst ? 8 : 0);
        if (record.size() + 3 + text.size() * charBytes > MaxRecordData && holdsStrings)
            flush();
        if (i % bucket == 0) {
            put32(lookup, streamOffset + quint32(out.size()) + 4 + quint32(record.size()));
            put16(lookup, quint16(4 + record.size()));
            put16(lookup, 0);
        }
        put16(record, quint16(text.size()));
        record.append(char(wide ? 1 : 0));
        qsizetype from = 0;
        for (;;) {
            qsizetype take = std::min<qsizetype>((MaxRecordData - record.size()) / charBytes, text.size() - from);
            if (take < text.size() - from && take > 0 && text.at(from + take - 1).isHighSurrogate())
                --take; // a surrogate pair stays in one record
            putChars(record, text, from, take, wide);
            from += take;
            if (from == text.size())
                break;
            flush();
            record.append(char(wide ? 1 : 0)); // a continued string repeats its flag
        }
    }
    flush();
    putRecord(out, RecExtSst, lookup);
    return out;
}

QByteArray XlsWriter::globals(quint32 sheetOffset) const
{
    QByteArray out;
    putRecord(out, RecBof, bof(0x0005));
    QByteArray codePage;
    put16(codePage, 1200); // strings are UTF-16
    putRecord(out, RecCodePage, codePage);
    QByteArray window;
    put16(window, 0); // position
    put16(window, 0);
    put16(window, 0x3A5C); // size
    put16(window, 0x2454);
    put16(window, 0x0038); // scroll bars and sheet tabs shown
    put16(window, 0);      // active sheet
    put16(window, 0);      // first visible tab
    put16(window, 1);      // selected sheets
    put16(window, 0x0258); // tab bar width ratio
    putRecord(out, RecWindow1, window);
    putRecord(out, RecDateMode, QByteArray(2, '\0'));
    // Font 4 does not exist in BIFF; five records make fonts 0-3 and 5.
    for (int i = 0; i < 5; ++i)
        putRecord(out, RecFont, font());
    for (int i = 0; i < 15; ++i)
        putRecord(out, RecXf, xf(true));
    putRecord(out, RecXf, xf(false));
    QByteArray style;
    put16(style, 0x8000);  // built-in style of format 0
    style.append(char(0)); // "Normal"
    style.append(char(char(0xFF)));
    putRecord(out, RecStyle, style);

    QByteArray sheet;
    put32(sheet, sheetOffset);
    put16(sheet, 0); // visible worksheet
    sheet.append(shortUnicode(m_sheetName));
    putRecord(out, RecBoundSheet, sheet);
    return out;
}

QByteArray XlsWriter::worksheetHead() const
{
    QByteArray out;
    putRecord(out, RecBof, bof(0x0010));
    QByteArray dimensions;
    put32(dimensions, 0);
    put32(dimensions, quint32(m_rowCount));
    put16(dimensions, 0);
    put16(dimensions, quint16(m_columnCount));
    put16(dimensions, 0);
    putRecord(out, RecDimensions, dimensions);
    QByteArray window;
    put16(window, 0x06B6); // grid, headers, zeros shown; sheet selected
    put16(window, 0);
    put16(window, 0);
    put32(window, 0x40); // automatic grid colour
    put16(window, 0);
    put16(window, 0);
    put32(window, 0);
    putRecord(out, RecWindow2, window);
    return out;
}

QList<QByteArray> XlsWriter::workbookParts() const
{
    // The globals' size does not depend on the sheet's offset, so a first pass measures it.
    const quint32 sstOffset = quint32(globals(0).size());
    const QByteArray strings = sharedStrings(sstOffset);
    const quint32 sheetOffset = sstOffset + quint32(strings.size()) + 4;
    QByteArray end;
    putRecord(end, RecEof, {});
    // The cell records are handed on as they are, without a copy.
    return {globals(sheetOffset), strings, end, worksheetHead(), m_cells, end};
}

QByteArray XlsWriter::workbookStream() const
{
    QByteArray stream;
    for (const QByteArray &part : workbookParts())
        stream.append(part);
    return stream;
}

bool XlsWriter::save(const QString &path, QString *errorText) const
{
    return WriteCompoundFile(path, QStringLiteral("Workbook"), workbookParts(), errorText);
}

bool WriteCompoundFile(const QString &path, const QString &streamName, const QByteArray &data, QString *errorText)
{
    return WriteCompoundFile(path, streamName, QList<QByteArray>{data}, errorText);
}

bool WriteCompoundFile(const QString &path, const QString &streamName, const QList<QByteArray> &parts,
                       QString *errorText)
{
    const auto fail = [&](const QString &reason) {
        if (errorText)
            *errorText = reason;
        return false;
    };
    // Written straight into the file: libgsf's own save would first write a hidden
    // ".gsf-save-" file beside it, which a killed program leaves behind.
    std::FILE *file = CreateFileForWriting(path);
    if (!file)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    GsfOutput *sink = gsf_output_stdio_new_FILE(QFile::encodeName(path).constData(), file, FALSE);
    if (!sink) {
        std::fclose(file);
        return fail(Messages::FileNotCreated());
    }
    GsfOutfile *compound = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    GsfOutput *stream = gsf_outfile_new_child(compound, streamName.toUtf8().constData(), FALSE);
    bool written = stream != nullptr;
    for (qsizetype i = 0; written && i < parts.size(); ++i)
        written = StreamSink(stream).write(parts.at(i));
    QString reason;
    if (stream) {
        if (!written)
            reason = gsfErrorText(stream, Messages::FileWriteFailed());
        if (!gsf_output_close(stream) && written) {
            written = false;
            reason = gsfErrorText(stream, Messages::FileWriteFailed());
        }
        g_object_unref(stream);
    }
    GsfOutput *whole = GSF_OUTPUT(compound);
    if (!gsf_output_close(whole) && written) {
        written = false;
        reason = gsfErrorText(whole, Messages::FileWriteFailed());
    }
    g_object_unref(compound);
    if (!written)
        return fail(reason.isEmpty() ? Messages::FileWriteFailed() : reason);
    return true;
}
