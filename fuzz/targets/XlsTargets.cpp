// The workbook reader on arbitrary bytes (the Excel import's sheet check and record
// filling over it), and the workbook writer on arbitrary rows, read back through the reader.
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "FuzzTarget.h"
#include "Targets.h"
#include "core/Errors.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelImport.h"
#include "exchange/XlsReader.h"
#include "exchange/XlsWriter.h"

#include <QFile>

namespace {

// Puts the .xls code under two fuzz targets. The first stores the input as a workbook file and
// walks it twice, through XlsReader and then through ExcelImportSheet; a refusal is an accepted
// outcome there, a broken count or field is not. The second decodes the input into rows, saves
// them with XlsWriter and compares the cells read back with the text expected of them. Both go
// through scratch files because reader, writer and import work on paths.
constexpr int kMaxCellsRead = 20000; // a damaged dimension may claim millions of cells

void runXlsReader(const uint8_t *data, size_t size)
{
    const QString path = FuzzProgram::instance().writeScratch(
        QStringLiteral("book.xls"), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    {
        // The inner block destroys this reader before ExcelImportSheet opens the same path below.
        XlsReader reader;
        QString error;
        if (reader.open(path, &error)) {
            const QStringList sheets = reader.sheetNames();
            for (int s = 0; s < std::min<int>(int(sheets.size()), 4); ++s) {
                if (!reader.selectSheet(s, &error))
                    continue;
                FUZZ_CHECK(reader.rowCount() >= 0 && reader.columnCount() >= 0, QString());
                int cells = 0;
                // The budget counts cells, not rows: at 256 columns the loop ends after 79 rows
                // (20224 cells). A row without cells still costs 1, so a sheet of no columns ends
                // after 20000 rows.
                for (int r = 0; r < reader.rowCount() && cells < kMaxCellsRead; ++r) {
                    const QStringList row = reader.rowTexts(r);
                    FUZZ_CHECK(row.size() == reader.columnCount(), QString::number(row.size()));
                    cells += std::max(1, int(row.size()));
                }
                (void)reader.cellText(reader.rowCount(), reader.columnCount()); // past the end: empty
            }
        } else {
            FUZZ_CHECK(!error.isEmpty(), QStringLiteral("a refused workbook without a reason"));
        }
    }
    // The import's own path: the sheet check, then every record filled.
    try {
        // Constructing the sheet and filling from it share one try block, so a refusal at either
        // step ends the pass for this input. An exception of an unrelated type is not caught here.
        const ExcelImportSheet sheet(path);
        // 20000 / 14 rounds down to 1428 records, 14 being the number of cells in a seed record.
        const int records = std::min(sheet.recordCount(), kMaxCellsRead / 14);
        for (int i = 0; i < records; ++i) {
            THickeyInfo record;
            sheet.fill(i, record);
            FUZZ_CHECK(record.ID.size() == 32, record.ID);
            // Comparing the number with its own half-width form shows that the import has already
            // converted it: a full-width digit left in it would make the two differ.
            FUZZ_CHECK(!record.LICENSE_NUM.contains(QLatin1Char(' ')) &&
                           TSystemInfo::ToHalfWidth(record.LICENSE_NUM) == record.LICENSE_NUM,
                       record.LICENSE_NUM);
            FUZZ_CHECK(record.IS_LOGOUT == 0 || record.IS_LOGOUT == 1, QString::number(record.IS_LOGOUT));
        }
    } catch (const Refusal &) {
        // refused with the operator's text
    } catch (const MervantaError &) {
    }
}

// Builds a seed by running rows through the real writer. A failed save or open gives empty bytes,
// so the seed list keeps its length.
QByteArray workbookOf(const QList<QStringList> &rows)
{
    XlsWriter writer;
    for (const QStringList &row : rows)
        writer.appendRow(row);
    // Called without content just to get a path, which save() then writes.
    const QString path = FuzzProgram::instance().writeScratch(QStringLiteral("seed.xls"), {});
    QString error;
    if (!writer.save(path, &error))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> xlsReaderSeeds()
{
    const QStringList record = {QStringLiteral("南京医疗器械有限公司"),
                                QStringLiteral("苏（宁） 20150001"),
                                QStringLiteral("张三"),
                                QStringLiteral("李四"),
                                QStringLiteral("第二类"),
                                QStringLiteral("南京市局"),
                                QStringLiteral("2015-03-01"),
                                QStringLiteral("2020-02-28"),
                                QStringLiteral("南京市"),
                                QStringLiteral("王五"),
                                QStringLiteral("甲仓$$乙仓"),
                                QStringLiteral("2015-03-01"),
                                QStringLiteral("是"),
                                QStringLiteral("2016-01-01")};
    QStringList shuffled = ExcelImportHeadings();
    std::reverse(shuffled.begin(), shuffled.end());
    // Four shapes: a full record followed by an empty row and a row of NULL texts; headings
    // reversed over an unreversed record, so the company name stands under what was the last
    // heading; a single column; and no rows.
    return {workbookOf({ExcelImportHeadings(), record, {}, QStringList(14, QStringLiteral("NULL"))}),
            workbookOf({shuffled, record}), workbookOf({{QStringLiteral("企业名称")}, {QStringLiteral("a")}}),
            workbookOf({})};
}

// Cell text from the input: characters from a mix of scripts, supplementary ones included.
QString cellText(FuzzInput &input)
{
    static const char16_t alphabet[] = u"aZ09 .-$()（）南京市医疗器械有限公司仓库\t\r\n\u00e9\u3000\uff10\ufffd";
    // The literal's size includes its terminating zero, which must not be picked as a character.
    constexpr int letters = int(std::size(alphabet)) - 1;
    const int selector = input.byte();
    int length = selector % 24;
    // Gives MaxCellChars - 2 to MaxCellChars + 2, replacing the 0 to 23 that other selectors
    // choose.
    if (selector == 255)
        length = XlsWriter::MaxCellChars - 2 + input.byte() % 5; // around a cell's limit
    QString text;
    for (int i = 0; i < length && !input.empty(); ++i) {
        const int pick = input.byte();
        if (pick == 0)
            text += QString::fromUcs4(U"\U0001F600\U00020000"); // two surrogate pairs
        else
            text += QChar(alphabet[pick % letters]);
    }
    // Padding reaches the limit even when the input runs out early. The pair goes last so that it
    // can straddle the limit: after MaxCellChars - 1 units its high half is the last unit that
    // fits, and expectedText() drops that half too.
    if (selector == 255)
        text = text.leftJustified(length, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600");
    return text;
}

// The text a cell gives back: cut at a cell's limit, never inside a surrogate pair.
QString expectedText(const QString &text)
{
    if (text.size() <= XlsWriter::MaxCellChars)
        return text;
    qsizetype cut = XlsWriter::MaxCellChars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

void runXlsWriter(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    // These draws consume the input in a fixed order (rows, columns, sheet name flag, then each
    // row's cell count and texts), so reordering them changes what existing inputs and seeds mean.
    const int rows = input.intInRange(0, 60);
    const int columns = input.intInRange(1, 40);
    QList<QStringList> written;
    XlsWriter writer(input.flag() ? QStringLiteral("许可证") : QStringLiteral("Sheet1"));
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        const int cells = input.intInRange(0, columns);
        for (int c = 0; c < cells; ++c)
            row << cellText(input);
        FUZZ_CHECK(writer.appendRow(row), QStringLiteral("row %1").arg(r));
        written << row;
    }
    FUZZ_CHECK(writer.rowCount() == rows, QString::number(writer.rowCount()));
    const QString path = FuzzProgram::instance().writeScratch(QStringLiteral("written.xls"), {});
    QString error;
    FUZZ_CHECK(writer.save(path, &error), error);

    XlsReader reader;
    FUZZ_CHECK(reader.open(path, &error), error);
    FUZZ_CHECK(reader.sheetNames().size() == 1, reader.sheetNames().join(QLatin1Char(',')));
    FUZZ_CHECK(reader.selectSheet(0, &error), error);
    // The larger count is used so that rows lost and rows invented are both compared;
    // written.value(r) is an empty row past the end.
    const int readRows = std::max(reader.rowCount(), rows);
    for (int r = 0; r < readRows; ++r) {
        const QStringList row = written.value(r);
        // Same rule across a row: a cell beyond those written must read back empty, so short rows
        // may be padded but not filled.
        for (int c = 0; c < std::max<int>(reader.columnCount(), int(row.size())); ++c) {
            const QString expected = expectedText(row.value(c));
            const QString got = reader.cellText(r, c);
            FUZZ_CHECK(got == expected, QStringLiteral("row %1 column %2: %3 characters, expected %4")
                                            .arg(r)
                                            .arg(c)
                                            .arg(got.size())
                                            .arg(expected.size()));
        }
    }
}

QList<QByteArray> xlsWriterSeeds()
{
    // These are raw inputs for the draws in runXlsWriter, not workbooks. The third passes its
    // length, 7, because it holds zero bytes and would otherwise end at the first.
    return {QByteArray::fromHex("0503010305616263646502010200") + QByteArray(1, char(0x10)), QByteArray(12, char(7)),
            QByteArray("\x01\x00\x00\x01\xc8\x01\x01", 7), QByteArray(300, char(0x41))};
}

} // namespace

const FuzzTarget kXlsReaderTarget{"xls_reader", runXlsReader, xlsReaderSeeds};
const FuzzTarget kXlsWriterTarget{"xls_writer", runXlsWriter, xlsWriterSeeds};
