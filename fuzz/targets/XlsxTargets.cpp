// The .xlsx reader on arbitrary bytes (a zip package or not), with the Excel import's sheet
// check and record filling over it.
#include "FuzzProgram.h"
#include "FuzzTarget.h"
#include "Targets.h"
#include "core/Errors.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/XlsxReader.h"
#include "exchange/XlsxWriter.h"

#include <QFile>

#include <zip.h>

namespace {

// Stores the input as an .xlsx file and gives it to two consumers in turn: XlsxReader, whose sheet
// sizes, row widths and state after a refusal are checked, and ExcelImportSheet, whose filled
// records are checked. Refusing the input is an accepted outcome. The seeds are well-formed
// packages, one exported by XlsxWriter and the others zipped here from XML parts, so that mutation
// starts from files with real structure inside the zip.
constexpr int kMaxCellsRead = 20000; // a few cells may claim a row a million rows down

void runXlsxReader(const uint8_t *data, size_t size)
{
    const QString path = FuzzProgram::instance().writeScratch(
        QStringLiteral("book.xlsx"), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    {
        // Lives in its own block so that it is gone before the import opens the same file.
        XlsxReader reader;
        QString error;
        if (reader.open(path, &error)) {
            const QStringList sheets = reader.sheetNames();
            for (int s = 0; s < std::min<int>(int(sheets.size()), 4); ++s) {
                if (!reader.selectSheet(s, &error)) {
                    FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused sheet without a reason"));
                    // A refused sheet must leave the reader empty; otherwise the rows of the sheet
                    // selected before it could pass for this one's.
                    FUZZ_CHECK(reader.rowCount() == 0 && reader.columnCount() == 0, QString::number(reader.rowCount()));
                    continue;
                }
                FUZZ_CHECK(reader.rowCount() <= XlsxReader::MaxRows && reader.columnCount() <= XlsxReader::MaxColumns,
                           QStringLiteral("%1 x %2").arg(reader.rowCount()).arg(reader.columnCount()));
                int cells = 0;
                // The budget is tested before each row, so the last row may overrun it: at 16384
                // columns two rows are read, 32768 cells. Rows without cells count 1 each, which
                // bounds a sheet that has rows but no columns.
                for (int r = 0; r < reader.rowCount() && cells < kMaxCellsRead; ++r) {
                    const QStringList row = reader.rowTexts(r);
                    FUZZ_CHECK(row.size() == reader.columnCount(), QString::number(row.size()));
                    cells += std::max(1, int(row.size()));
                }
                // rowCount() is the first index past the last row; on an empty sheet this asks for
                // row 0.
                FUZZ_CHECK(reader.cellText(reader.rowCount(), 0).isEmpty(), QStringLiteral("a cell past the end"));
            }
        } else {
            FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused package without a reason"));
            FUZZ_CHECK(reader.sheetNames().isEmpty(), reader.sheetNames().join(QLatin1Char(',')));
        }
    }
    // The import's own path: the sheet check, then every record filled.
    try {
        const ExcelImportSheet sheet(path);
        // Caps the pass at 1428 records, 20000 / 14 rounded down.
        const int records = std::min(sheet.recordCount(), kMaxCellsRead / 14);
        for (int i = 0; i < records; ++i) {
            // A new record for each row, so no field checked below can be left over from the row
            // before.
            THickeyInfo record;
            sheet.fill(i, record);
            FUZZ_CHECK(record.ID.size() == 32, record.ID);
            FUZZ_CHECK(!record.LICENSE_NUM.contains(QLatin1Char(' ')), record.LICENSE_NUM);
            FUZZ_CHECK(record.IS_LOGOUT == 0 || record.IS_LOGOUT == 1, QString::number(record.IS_LOGOUT));
        }
    } catch (const Refusal &) {
        // refused with the operator's text
    } catch (const MervantaError &) {
    }
}

// A file that cannot be opened gives the same empty bytes as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A package of the given parts, written with libzip.
QByteArray packageOf(const QList<std::pair<const char *, QByteArray>> &parts)
{
    const QString path = FuzzProgram::instance().writeScratch(QStringLiteral("seed.xlsx"), {});
    // Only the path is wanted: whatever stands there is removed so that ZIP_CREATE starts a new
    // archive.
    QFile::remove(path);
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return {};
    for (const auto &[name, content] : parts) {
        // libzip reads a source's data when the archive is closed, so each part needs a copy that
        // outlives this loop. It must come from malloc because libzip releases it with free(). The
        // extra byte keeps the request above zero for an empty part.
        void *copy = malloc(size_t(content.size()) + 1);
        memcpy(copy, content.constData(), size_t(content.size()));
        // The final 1 hands the copy over to the source, so it is not freed here.
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        // The archive owns the source only once zip_file_add succeeds; after a failure it still
        // has to be freed here.
        if (!source || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
    }
    // The package is written at this point. A failed close leaves the archive open, hence the
    // discard; after a successful one the handle is gone and the file can be read.
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        return {};
    }
    return fileBytes(path);
}

// sheetData goes into the sheet part as it stands, so the caller supplies complete row elements
// and any escaping.
QByteArray handMadePackage(const QByteArray &sheetData, bool mode1904)
{
    // The package's XML namespace names: identifiers a reader compares, never addresses
    // anything contacts (the parsers run without network access).
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    // The parts must agree by id and path: the root relationships lead to xl/workbook.xml, whose
    // sheet rId1 leads to worksheets/sheet1.xml, relative to xl/. Cells refer by zero-based index:
    // t="s" with 1 means the rich string 许可 + 证号, and s="2" means the third xf, whose format
    // 00000000 shows 123 as 00000123.
    return packageOf(
        {{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
         {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\">" +
                                 (mode1904 ? QByteArray("<workbookPr date1904=\"1\"/>") : QByteArray()) +
                                 "<sheets><sheet name=\"许可证\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
              "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
              "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
              "/styles\" Target=\"styles.xml\"/></Relationships>"},
         {"xl/sharedStrings.xml", "<sst xmlns=\"" + main +
                                      "\"><si><t>企业名称</t></si><si><r><t>许可</t></r><r><t>证号</t></r>"
                                      "<rPh><t>x</t></rPh></si><si><t>甲_x000D_乙</t></si></sst>"},
         {"xl/styles.xml", "<styleSheet xmlns=\"" + main +
                               "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"00000000\"/>"
                               "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"31\"/><xf numFmtId=\"164\"/>"
                               "<xf numFmtId=\"22\"/></cellXfs></styleSheet>"},
         {"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheetData + "</sheetData></worksheet>"}});
}

QList<QByteArray> xlsxReaderSeeds()
{
    QList<QByteArray> seeds;
    // A workbook of our own export: the import headings and one record, strings inline.
    const QString exported = FuzzProgram::instance().writeScratch(QStringLiteral("export.xlsx"), {});
    {
        XlsxWriter writer(exported);
        writer.appendRow(ExcelImportHeadings());
        writer.appendRow({QStringLiteral("南京医疗器械有限公司"), QStringLiteral("苏（宁） 20150001"),
                          QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("第二类"),
                          QStringLiteral("南京市局"), QStringLiteral("2015-03-01"), QStringLiteral("2020-02-28"),
                          QStringLiteral("南京市"), QStringLiteral("王五"), QStringLiteral("甲仓$$乙仓"),
                          QStringLiteral("2015-03-01"), QStringLiteral("是"), QStringLiteral("2016-01-01")});
        QString error;
        // The export is read back only after a successful close. On failure this seed is left out,
        // whereas a hand-made package that fails still adds an empty one.
        if (writer.close(&error))
            seeds << fileBytes(exported);
    }
    // Hand-made packages: shared, rich and inline strings, dates, digit formats, formulas,
    // booleans, errors, cells without references, the 1904 date system.
    const QByteArray cells =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>甲</t></r><r><t>公司</t></r></is></c>"
        "<c r=\"B2\" s=\"2\"><v>123</v></c><c s=\"1\"><v>42434</v></c><c s=\"3\"><v>42434.6</v></c>"
        "<c t=\"str\"><f>A2</f><v>甲公司</v></c><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c>"
        "<c t=\"d\"><v>2016-03-05T14:30:00</v></c><c t=\"s\"><v>2</v></c></row><row><c><v>1.5E3</v></c></row>";
    // The same cells under both date systems: serial 42434 is 2016-03-05 counted from 1900 and
    // 2020-03-06 counted from 1904, 1462 days later. The last package holds one cell in the
    // format's bottom right corner, row 1048576 and column 16384 (XFD), so a tiny file claims the
    // largest sheet.
    seeds << handMadePackage(cells, false) << handMadePackage(cells, true)
          << handMadePackage("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>", false);
    return seeds;
}

} // namespace

const FuzzTarget kXlsxReaderTarget{"xlsx_reader", runXlsxReader, xlsxReaderSeeds};
