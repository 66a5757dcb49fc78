/*
 * Builds a one-sheet .xlsx package row by row, so a long table need not be held in memory as a
 * whole. The constructor opens the worksheet's zip entry and leaves it open; each appended row
 * goes as XML into a buffer, which is passed to the archive whenever it has grown large enough.
 * Closing ends that entry first, and only then adds the fixed parts and the workbook part that tie
 * the package together. Cell texts are written inline, so no shared string table is needed. After
 * closing, rows are refused.
 */
#include "exchange/XlsxWriter.h"

#include "core/Messages.h"
#include "exchange/ZipWriter.h"

#include <algorithm>

namespace {
constexpr qsizetype SheetChunk = 256 * 1024; // the sheet's XML goes to the archive in pieces this size

const char *const XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The part names here must match the entry names used in close(), with a leading slash added. The
// relationship parts need no override, because the rels extension has a default.
QByteArray contentTypes()
{
    return QByteArray(XmlDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
}

QByteArray packageRelationships()
{
    return QByteArray(XmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"xl/workbook.xml\"/></Relationships>";
}

// The ids are a contract with the workbook part: its sheet element refers to rId1, so that id has
// to stay on the worksheet. Targets are relative to the xl folder.
QByteArray workbookRelationships()
{
    return QByteArray(XmlDeclaration) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/></Relationships>";
}

// The cells are written without a style index and so fall to cell format 0, the only one defined
// here. The count attributes have to follow any element that is added or removed.
QByteArray styles()
{
    return QByteArray(XmlDeclaration) +
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
}

// Text as XML character data: &, < and > as entities, the control characters XML cannot
// carry (and CR, which a reader would drop) as _xHHHH_; tab and line feed as they are.
void appendEscaped(QByteArray &out, const QByteArray &text)
{
    for (const char c : text) {
        // Going through uchar keeps the bytes of multi-byte UTF-8 characters, 0x80 and up, out of
        // the control character branch where char is signed.
        const auto u = uchar(c);
        if (u >= 0x20 && c != '&' && c != '<' && c != '>') {
            out.append(c);
        } else if (c == '&') {
            out.append("&amp;");
        } else if (c == '<') {
            out.append("&lt;");
        } else if (c == '>') {
            out.append("&gt;");
        } else if (c == '\t' || c == '\n') {
            out.append(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            // Only bytes below 0x20 get here, so two hex digits after the fixed 00 are enough: a
            // vertical tab, 0x0B, becomes _x000B_. The array has no terminating zero, hence the
            // explicit size in the append.
            const char code[] = {'_', 'x', '0', '0', hex[u >> 4], hex[u & 0xF], '_'};
            out.append(code, sizeof code);
        }
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A cell's reference: its column's letters, then its row number from 1.
void appendReference(QByteArray &out, int column, int row)
{
    char letters[4];
    int count = 0;
    // Column letters count in base 26 without a zero digit, which is why 1 is taken off before
    // each remainder and division. They come out last letter first and are then appended in
    // reverse. Column 27 starts as n = 28, gives B, then n = 1 gives A, and so reads AB.
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters[count++] = char('A' + (n - 1) % 26);
    while (count > 0)
        out.append(letters[--count]);
    out.append(QByteArray::number(row + 1));
}
} // namespace

XlsxWriter::XlsxWriter(const QString &path, const QString &sheetName)
    : m_zip(std::make_unique<ZipWriter>(path)), m_sheetName(sheetName)
{
    m_sheet.reserve(SheetChunk + 64 * 1024);
    m_zip->beginEntry("xl/worksheets/sheet1.xml");
    m_sheet.append(XmlDeclaration);
    m_sheet.append("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                   "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>");
}

XlsxWriter::~XlsxWriter() = default;

void XlsxWriter::flushSheet()
{
    m_zip->append(m_sheet);
    m_sheet.clear();
}

bool XlsxWriter::appendRow(const QStringList &cells)
{
    // A refused row leaves the buffer and the row count untouched.
    if (m_closed || !m_zip->ok() || m_rowCount >= MaxRows)
        return false;
    // Cells from MaxColumns on are left out, and the row still counts as written.
    const qsizetype columns = std::min<qsizetype>(cells.size(), MaxColumns);
    bool open = false;
    for (qsizetype column = 0; column < columns; ++column) {
        QStringView text = cells.at(column);
        // An empty cell takes no XML, since each written cell carries its own reference: a first
        // row of "a", "", "b" yields only A1 and C1.
        if (text.isEmpty())
            continue;
        // The limit counts UTF-16 units. If the last unit kept were a high surrogate, the cut
        // would split a character in two, so the text ends one unit earlier.
        if (text.size() > MaxCellChars)
            text = text.left(text.at(MaxCellChars - 1).isHighSurrogate() ? MaxCellChars - 1 : MaxCellChars);
        // The row element is opened at the first cell with text, so a row of empty cells writes
        // nothing.
        if (!open) {
            m_sheet.append("<row r=\"");
            m_sheet.append(QByteArray::number(m_rowCount + 1));
            m_sheet.append("\">");
            open = true;
        }
        const QByteArray utf8 = text.toUtf8();
        m_sheet.append("<c r=\"");
        appendReference(m_sheet, int(column), m_rowCount);
        // Without xml:space="preserve" a reader may drop leading or trailing white space. The text
        // is known not to be empty here, so front() and back() are valid.
        m_sheet.append(isSpace(utf8.front()) || isSpace(utf8.back())
                           ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                           : "\" t=\"inlineStr\"><is><t>");
        appendEscaped(m_sheet, utf8);
        m_sheet.append("</t></is></c>");
    }
    if (open)
        m_sheet.append("</row>");
    // The size is checked only between rows, so the buffer can exceed SheetChunk by as much as one
    // row.
    if (m_sheet.size() >= SheetChunk)
        flushSheet();
    // Rows without text count too, which keeps later rows in place: after one empty row the next
    // is written with r="2".
    ++m_rowCount;
    return true;
}

bool XlsxWriter::close(QString *errorText)
{
    if (m_closed)
        return false;
    // Set before anything is written, so that even a failed close is final: a second call returns
    // false and leaves errorText alone.
    m_closed = true;
    m_sheet.append("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                   "header=\"0.3\" footer=\"0.3\"/></worksheet>");
    flushSheet();
    // The worksheet's entry has been open since the constructor and must end before the other
    // parts are added.
    m_zip->endEntry();
    QByteArray workbook = QByteArray(XmlDeclaration) +
                          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                          "<bookViews><workbookView/></bookViews><sheets><sheet name=\"";
    appendEscaped(workbook, m_sheetName.toUtf8());
    workbook.append("\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    m_zip->addEntry("[Content_Types].xml", contentTypes());
    m_zip->addEntry("_rels/.rels", packageRelationships());
    m_zip->addEntry("xl/workbook.xml", workbook);
    m_zip->addEntry("xl/_rels/workbook.xml.rels", workbookRelationships());
    m_zip->addEntry("xl/styles.xml", styles());
    if (m_zip->finish())
        return true;
    // The archive's own message comes first; the general one stands in when it has none.
    if (errorText)
        *errorText = m_zip->errorText().isEmpty() ? Messages::WorkbookNotCreated() : m_zip->errorText();
    return false;
}
