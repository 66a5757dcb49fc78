#include "exchange/XlsReader.h"

#include "core/Messages.h"
#include "exchange/WorkbookContainer.h"
#include "exchange/XlsWriter.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

namespace {
QString freexlReason(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return Messages::FileMissingOrUnreadable();
    case FREEXL_INSUFFICIENT_MEMORY: return Messages::OutOfMemory();
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return Messages::NotXlsWorkbook();
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return Messages::NoWorkbookInFile();
    default: return Messages::WorkbookDamagedCode(code);
    }
}

bool failWith(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}

// ---------------------------------------------------------------------------------------
// FreeXL gives no value for booleans, error values and formula results, misreads texts
// that run through more than two records of the string table, and gives texts as C strings,
// which a NUL character cuts. For those cells the reader walks the BIFF8 records of the
// workbook stream itself.

QByteArray readWorkbookStream(const QString &path)
{
    GError *error = nullptr;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    g_clear_error(&error);
    if (!input)
        return {};
    GsfInfile *compound = gsf_infile_msole_new(input, &error);
    g_clear_error(&error);
    g_object_unref(input);
    if (!compound)
        return {};
    QByteArray data;
    if (GsfInput *stream = gsf_infile_child_by_name(compound, "Workbook")) {
        const gsf_off_t size = gsf_input_size(stream);
        if (size > 0 && size < (gsf_off_t(1) << 31)) {
            data.resize(qsizetype(size));
            gsf_off_t done = 0;
            while (done < size) {
                const gsize chunk = gsize(std::min<gsf_off_t>(size - done, 1 << 16));
                if (!gsf_input_read(stream, chunk, reinterpret_cast<guint8 *>(data.data() + done))) {
                    data.clear();
                    break;
                }
                done += gsf_off_t(chunk);
            }
        }
        g_object_unref(stream);
    }
    g_object_unref(compound);
    return data;
}

struct Record {
    quint16 type = 0;
    const uchar *data = nullptr;
    quint16 size = 0;
};

class RecordWalk {
public:
    RecordWalk(const QByteArray &stream, qsizetype from) : m_stream(stream), m_pos(from) {}
    bool next(Record &record)
    {
        if (m_pos < 0 || m_pos + 4 > m_stream.size())
            return false;
        const auto *bytes = reinterpret_cast<const uchar *>(m_stream.constData()) + m_pos;
        record.type = qFromLittleEndian<quint16>(bytes);
        record.size = qFromLittleEndian<quint16>(bytes + 2);
        if (m_pos + 4 + record.size > m_stream.size())
            return false;
        record.data = bytes + 4;
        m_pos += 4 + record.size;
        return true;
    }

private:
    const QByteArray &m_stream;
    qsizetype m_pos;
};

quint16 get16(const Record &record, int at)
{
    return at + 2 <= record.size ? qFromLittleEndian<quint16>(record.data + at) : 0;
}

quint32 get32(const Record &record, int at)
{
    return at + 4 <= record.size ? qFromLittleEndian<quint32>(record.data + at) : 0;
}

// A BIFF8 string of count characters starting with its flag byte at the offset.
QString unicodeText(const Record &record, int at, int count)
{
    if (at >= record.size)
        return {};
    const bool wide = record.data[at] & 0x01;
    const int skip = (record.data[at] & 0x08 ? 2 : 0) + (record.data[at] & 0x04 ? 4 : 0);
    int from = at + 1 + skip;
    QString text;
    for (int i = 0; i < count && from + (wide ? 2 : 1) <= record.size; ++i) {
        text.append(QChar(wide ? qFromLittleEndian<quint16>(record.data + from) : record.data[from]));
        from += wide ? 2 : 1;
    }
    return text;
}

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#N/A");
    }
}

quint64 cellKey(quint32 row, quint32 column)
{
    return quint64(row) << 16 | column;
}

// The shared string table spread over an SST record and its CONTINUE records.
class SharedStringReader {
public:
    void addSegment(const Record &record) { m_segments.push_back({record.data, int(record.size)}); }
    bool isEmpty() const { return m_segments.empty(); }

    // Reads the table: every string when collect is set, else only the texts of strings
    // that run through more than two records or would not fit into two when written anew
    // (longStrings) and of strings holding a NUL character (cutStrings). False when the
    // table is malformed.
    bool read(bool collect, QStringList &strings, QHash<quint32, QString> &longStrings,
              QHash<quint32, QString> &cutStrings)
    {
        m_segment = 0;
        m_pos = 8; // the counts of references and of strings
        if (m_segments.empty() || m_segments[0].second < 8)
            return false;
        const quint32 count = qFromLittleEndian<quint32>(m_segments[0].first + 4);
        for (quint32 i = 0; i < count; ++i) {
            const std::size_t segment = m_segment;
            const int pos = m_pos;
            QString text;
            bool isLong = false, hasNul = false;
            if (!readString(collect ? &text : nullptr, isLong, hasNul))
                return false;
            if ((isLong || hasNul) && !collect) { // read it again, this time keeping its text
                m_segment = segment;
                m_pos = pos;
                if (!readString(&text, isLong, hasNul))
                    return false;
            }
            if (isLong)
                longStrings.insert(i, text);
            else if (hasNul)
                cutStrings.insert(i, text);
            if (collect)
                strings.append(text);
        }
        return true;
    }

private:
    // One string from the current place; its characters go to text when given. A string
    // is long when it runs through more than two records or takes more than two records'
    // worth of bytes; hasNul tells whether it holds a NUL character.
    bool readString(QString *text, bool &isLong, bool &hasNul)
    {
        const std::size_t first = m_segment + (atSegmentEnd() ? 1 : 0);
        quint8 low = 0, high = 0, flags = 0;
        if (!byte(low) || !byte(high) || !byte(flags))
            return false;
        const int length = low | high << 8;
        quint32 runs = 0, extension = 0;
        if ((flags & 0x08) && !number(2, runs))
            return false;
        if ((flags & 0x04) && !number(4, extension))
            return false;
        bool wide = flags & 0x01;
        bool anyWide = wide;
        if (text)
            text->reserve(length);
        hasNul = false;
        for (int c = 0; c < length; ++c) {
            if (atSegmentEnd()) { // the characters go on in the next record, with a new flag
                if (++m_segment >= m_segments.size())
                    return false;
                m_pos = 0;
                quint8 continued = 0;
                if (!byte(continued))
                    return false;
                wide = continued & 0x01;
                anyWide = anyWide || wide;
            }
            quint8 a = 0, b = 0;
            if (!byte(a) || (wide && !byte(b)))
                return false;
            hasNul = hasNul || (a == 0 && b == 0);
            if (text)
                text->append(QChar(char16_t(a | b << 8)));
        }
        isLong = m_segment > first + 1 || qsizetype(length) * (anyWide ? 2 : 1) > 2 * XlsWriter::TwoRecordChars;
        return skip(qint64(runs) * 4 + extension);
    }

    bool atSegmentEnd() const { return m_segment >= m_segments.size() || m_pos >= m_segments[m_segment].second; }
    bool byte(quint8 &value)
    {
        while (m_segment < m_segments.size() && m_pos >= m_segments[m_segment].second) {
            ++m_segment;
            m_pos = 0;
        }
        if (m_segment >= m_segments.size())
            return false;
        value = m_segments[m_segment].first[m_pos++];
        return true;
    }
    bool number(int bytes, quint32 &value)
    {
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            quint8 part = 0;
            if (!byte(part))
                return false;
            value |= quint32(part) << (8 * i);
        }
        return true;
    }
    bool skip(qint64 count)
    {
        quint8 ignored = 0;
        for (qint64 i = 0; i < count; ++i)
            if (!byte(ignored))
                return false;
        return true;
    }

    std::vector<std::pair<const uchar *, int>> m_segments;
    std::size_t m_segment = 0;
    int m_pos = 0;
};

} // namespace

// What the reader needs to know of a BIFF8 workbook stream beyond what FreeXL gives.
struct XlsWorkbookScan {
    bool encrypted = false;
    struct Sheet {
        QString name;
        qsizetype offset;
        qsizetype recordAt; // where the BOUNDSHEET record lies
        bool hidden;        // hidden or very hidden
    };
    std::vector<Sheet> sheets;
    QHash<quint16, QString> formats;
    std::vector<quint16> xfFormats;
    bool mode1904 = false;
    qsizetype stringsBegin = -1, stringsEnd = -1; // the SST, its CONTINUE and EXTSST records
    quint32 references = 0;
    QHash<quint32, QString> longStrings; // texts that run through more than two records
    QHash<quint32, QString> cutStrings;  // other texts that FreeXL cuts at a NUL character
    // The texts the reader gives their cells itself, by their place in the table.
    const QString *ownString(quint32 index) const
    {
        for (const QHash<quint32, QString> *own : {&longStrings, &cutStrings}) {
            const auto text = own->constFind(index);
            if (text != own->constEnd())
                return &text.value();
        }
        return nullptr;
    }
};

namespace {
using WorkbookScan = XlsWorkbookScan;

WorkbookScan scanGlobals(const QByteArray &stream)
{
    WorkbookScan scan;
    Record record;
    RecordWalk globals(stream, 0);
    if (!globals.next(record) || record.type != 0x0809 || get16(record, 0) != 0x0600)
        return scan; // BIFF8 only; older workbooks keep what FreeXL gives
    SharedStringReader strings;
    bool inStrings = false;
    qsizetype at = 4 + record.size;
    while (globals.next(record) && record.type != 0x000A) {
        const qsizetype here = at;
        at += 4 + record.size;
        if (record.type == 0x00FC || (inStrings && (record.type == 0x003C || record.type == 0x00FF))) {
            if (record.type == 0x00FC) {
                scan.stringsBegin = here;
                scan.references = get32(record, 0);
            }
            inStrings = record.type != 0x00FF;
            if (record.type != 0x00FF)
                strings.addSegment(record);
            scan.stringsEnd = at;
            continue;
        }
        inStrings = false;
        switch (record.type) {
        case 0x002F: // FILEPASS
            scan.encrypted = true;
            return scan;
        case 0x0022: // DATEMODE
            scan.mode1904 = get16(record, 0) == 1;
            break;
        case 0x041E: // FORMAT
            scan.formats.insert(get16(record, 0), unicodeText(record, 4, get16(record, 2)));
            break;
        case 0x00E0: // XF
            scan.xfFormats.push_back(get16(record, 2));
            break;
        case 0x0085: // BOUNDSHEET
            if (record.size >= 8)
                scan.sheets.push_back({unicodeText(record, 7, record.data[6]), qsizetype(get32(record, 0)), here,
                                       (record.data[4] & 0x03) != 0});
            break;
        default: break;
        }
    }
    QStringList unused;
    if (!strings.isEmpty() && !strings.read(false, unused, scan.longStrings, scan.cutStrings)) {
        scan.longStrings.clear();
        scan.cutStrings.clear();
    }
    return scan;
}

// The stream with its shared strings written anew so that none runs through more than
// two records: the long texts of the scan are cut at XlsWriter::TwoRecordChars (the
// reader gives their cells the whole text itself). The sheets' offsets move with the table's new size.
QByteArray withShortStrings(const QByteArray &stream, const WorkbookScan &scan)
{
    SharedStringReader reader;
    Record record;
    RecordWalk walk(stream, scan.stringsBegin);
    while (walk.next(record) && (record.type == 0x00FC || record.type == 0x003C))
        reader.addSegment(record);
    QStringList strings;
    QHash<quint32, QString> unusedLong, unusedCut;
    if (!reader.read(true, strings, unusedLong, unusedCut))
        return stream;
    for (auto it = scan.longStrings.cbegin(); it != scan.longStrings.cend(); ++it) {
        if (qsizetype(it.key()) >= strings.size())
            continue;
        QString &text = strings[qsizetype(it.key())];
        if (text.size() > XlsWriter::TwoRecordChars)
            text.truncate(text.at(XlsWriter::TwoRecordChars - 1).isHighSurrogate() ? XlsWriter::TwoRecordChars - 1
                                                                                   : XlsWriter::TwoRecordChars);
    }
    const QByteArray table = EncodeSharedStrings(strings, scan.references, quint32(scan.stringsBegin));
    const qsizetype growth = table.size() - (scan.stringsEnd - scan.stringsBegin);
    QByteArray result = stream.left(scan.stringsBegin) + table + stream.mid(scan.stringsEnd);
    for (const WorkbookScan::Sheet &sheet : scan.sheets)
        if (sheet.offset >= scan.stringsEnd && sheet.recordAt + 8 <= scan.stringsBegin)
            qToLittleEndian<quint32>(quint32(sheet.offset + growth), result.data() + sheet.recordAt + 4);
    return result;
}

// The number format of each cell format (XF) of the workbook.
class CellFormats {
public:
    explicit CellFormats(const WorkbookScan &scan)
    {
        m_formats.reserve(scan.xfFormats.size());
        for (const quint16 id : scan.xfFormats)
            m_formats.push_back(NumberFormat::of(id, scan.formats.value(id)));
    }
    const NumberFormat &of(quint16 xf) const { return xf < m_formats.size() ? m_formats[xf] : m_general; }

private:
    std::vector<NumberFormat> m_formats;
    NumberFormat m_general;
};

// The value of an RK number: a whole number or the high bits of a double, perhaps times 100.
double rkValue(quint32 rk)
{
    double value = 0;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 0x01 ? value / 100 : value;
}

// Texts of the named sheet's cells that FreeXL gets wrong or leaves empty: booleans, error
// values, formula results, texts running through more than two string records and texts
// holding a NUL character.
QHash<quint64, QString> computedCells(const QByteArray &stream, const WorkbookScan &scan, const QString &sheetName)
{
    QHash<quint64, QString> texts;
    const auto found = std::find_if(scan.sheets.cbegin(), scan.sheets.cend(),
                                    [&](const WorkbookScan::Sheet &sheet) { return sheet.name == sheetName; });
    if (found == scan.sheets.cend())
        return texts;
    Record record;
    RecordWalk sheet(stream, found->offset);
    if (!sheet.next(record) || record.type != 0x0809)
        return texts;
    qint64 pendingString = -1; // the formula cell whose text follows in a STRING record
    const CellFormats formats(scan);
    // FreeXL shows a number cell in its plain form and knows only some date formats; a
    // cell whose format shows it otherwise gets the text of that format.
    const auto shownNumber = [&](quint16 row, quint16 column, quint16 xf, double value) {
        const NumberFormat &format = formats.of(xf);
        if (format.kind() != NumberFormat::Kind::Number)
            texts.insert(cellKey(row, column), format.text(value, scan.mode1904));
    };
    while (sheet.next(record) && record.type != 0x000A) {
        if (record.type == 0x0205 && record.size >= 8) { // BOOLERR
            const quint8 value = record.data[6];
            texts.insert(cellKey(get16(record, 0), get16(record, 2)), record.data[7] ? errorText(value)
                                                                      : value        ? QStringLiteral("TRUE")
                                                                                     : QStringLiteral("FALSE"));
        } else if (record.type == 0x0006 && record.size >= 14) { // FORMULA
            const quint64 key = cellKey(get16(record, 0), get16(record, 2));
            const quint16 xf = get16(record, 4);
            const uchar *value = record.data + 6;
            pendingString = -1;
            if (qFromLittleEndian<quint16>(value + 6) == 0xFFFF) {
                switch (value[0]) {
                case 0: pendingString = qint64(key); break;
                case 1: texts.insert(key, value[2] ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); break;
                case 2: texts.insert(key, errorText(value[2])); break;
                default: texts.insert(key, QString()); break;
                }
            } else {
                texts.insert(key, formats.of(xf).text(qFromLittleEndian<double>(value), scan.mode1904));
            }
        } else if (record.type == 0x0203 && record.size >= 14) { // NUMBER
            shownNumber(get16(record, 0), get16(record, 2), get16(record, 4),
                        qFromLittleEndian<double>(record.data + 6));
        } else if (record.type == 0x027E && record.size >= 10) { // RK
            shownNumber(get16(record, 0), get16(record, 2), get16(record, 4), rkValue(get32(record, 6)));
        } else if (record.type == 0x00BD && record.size >= 6) { // MULRK: row, first column, (xf, rk)..., last
            const quint16 row = get16(record, 0);
            const quint16 first = get16(record, 2);
            for (int at = 4, column = first; at + 6 <= record.size - 2; at += 6, ++column)
                shownNumber(row, quint16(column), get16(record, at), rkValue(get32(record, at + 2)));
        } else if (record.type == 0x0207 && pendingString >= 0) { // STRING
            texts.insert(quint64(pendingString), unicodeText(record, 2, get16(record, 0)));
            pendingString = -1;
        } else if (record.type == 0x00FD && record.size >= 10) { // LABELSST
            if (const QString *text = scan.ownString(get32(record, 6)))
                texts.insert(cellKey(get16(record, 0), get16(record, 2)), *text);
        } else if (record.type == 0x0204 && record.size >= 9) { // LABEL: row, column, xf, string
            const QString text = unicodeText(record, 8, get16(record, 6));
            if (text.contains(QChar(0)))
                texts.insert(cellKey(get16(record, 0), get16(record, 2)), text);
        }
    }
    return texts;
}
} // namespace

XlsReader::XlsReader() = default;

XlsReader::~XlsReader()
{
    close();
}

void XlsReader::close()
{
    if (m_handle)
        freexl_close(m_handle);
    m_handle = nullptr;
    m_path.clear();
    m_sheets.clear();
    m_hiddenSheets.clear();
    m_computed.clear();
    m_stream = QByteArray();
    m_scan.reset();
    m_rows = 0;
    m_columns = 0;
}

bool XlsReader::open(const QString &path, QString *errorText)
{
    close();
    // FreeXL reads a copy in a container of the program's own making (WorkbookContainer.h).
    const QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("workbook.xls"));
    QByteArray stream;
    if (!copyDir.isValid() || !CopyWorkbookStream(path, copy, errorText, &stream))
        return false;
    bool worksheets = false;
    QStringList hidden;
    {
        WorkbookScan scan = scanGlobals(stream);
        // An encrypted workbook is refused before FreeXL parses its scrambled records.
        if (scan.encrypted)
            return failWith(errorText, Messages::WorkbookEncrypted());
        // FreeXL misreads texts that run through more than two records: it gets a copy
        // whose string table holds them cut; selectSheet gives the cells their whole texts.
        if (!scan.longStrings.isEmpty() &&
            !WriteCompoundFile(copy, QStringLiteral("Workbook"), withShortStrings(stream, scan), errorText))
            return false;
        worksheets = !scan.sheets.empty();
        for (const WorkbookScan::Sheet &sheet : scan.sheets)
            if (sheet.hidden)
                hidden.append(sheet.name);
        // Kept for the selection of a sheet, which would otherwise read and scan it again.
        m_stream = std::move(stream);
        m_scan = std::make_unique<WorkbookScan>(std::move(scan));
    }
    const void *handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(copy).constData(), &handle);
    if (opened != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        return failWith(errorText, freexlReason(opened));
    }
    m_handle = handle;
    unsigned int password = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        close();
        return failWith(errorText, Messages::WorkbookEncrypted());
    }
    unsigned int count = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        count = 0;
    if (count == 0 && worksheets) { // FreeXL gave up on the workbook's records
        close();
        return failWith(errorText, freexlReason(FREEXL_BIFF_INVALID_SST));
    }
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle, (unsigned short)i, &name) != FREEXL_OK)
            break;
        m_sheets.append(QString::fromUtf8(name ? name : ""));
        if (hidden.contains(m_sheets.last()))
            m_hiddenSheets.append(int(i));
    }
    m_path = path;
    return true;
}

bool XlsReader::selectSheet(int index, QString *errorText)
{
    m_rows = 0;
    m_columns = 0;
    m_computed.clear();
    if (!m_handle || index < 0 || index >= m_sheets.size())
        return failWith(errorText, freexlReason(FREEXL_BIFF_ILLEGAL_SHEET_INDEX));
    int result = freexl_select_active_worksheet(m_handle, (unsigned short)index);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (result == FREEXL_OK)
        result = freexl_worksheet_dimensions(m_handle, &rows, &columns);
    if (result != FREEXL_OK)
        return failWith(errorText, freexlReason(result));
    m_rows = int(rows);
    m_columns = int(columns);
    if (!m_scan) {
        m_stream = readWorkbookStream(m_path);
        m_scan = std::make_unique<WorkbookScan>(scanGlobals(m_stream));
    }
    m_computed = computedCells(m_stream, *m_scan, m_sheets.at(index));
    // The cells are read through FreeXL from here: the stream is let go.
    m_stream = QByteArray();
    m_scan.reset();
    return true;
}

QString XlsReader::cellText(int row, int column) const
{
    if (!m_handle || row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return {};
    if (!m_computed.isEmpty()) {
        const auto computed = m_computed.constFind(cellKey(quint32(row), quint32(column)));
        if (computed != m_computed.constEnd())
            return computed.value();
    }
    FreeXL_CellValue cell;
    if (freexl_get_cell_value(m_handle, (unsigned int)row, (unsigned short)column, &cell) != FREEXL_OK)
        return {};
    switch (cell.type) {
    case FREEXL_CELL_INT: return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return NumberText(cell.value.double_value);
    case FREEXL_CELL_DATETIME: // "yyyy-mm-dd hh:mm:ss": the date, as every date cell reads
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value).left(10) : QString();
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME: return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default: return {};
    }
}

QStringList XlsReader::rowTexts(int row) const
{
    QStringList texts;
    texts.reserve(m_columns);
    for (int column = 0; column < m_columns; ++column)
        texts.append(cellText(row, column));
    return texts;
}
