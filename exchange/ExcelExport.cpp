/*
 * Writes register rows to an .xls or .xlsx workbook. WriteExportWorkbook checks the limit, then
 * fetches rows one at a time through the caller's function, turns them into cell texts and passes
 * them to SheetOutput, which hides the difference between the formats. The output goes to an
 * UnfinishedFile and takes the target's name only after the writer has closed it. Headings and
 * values both follow exportColumns(), which keeps them aligned.
 */
#include "exchange/ExcelExport.h"

#include "core/Errors.h"
#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/SystemInfo.h"
#include "core/UnfinishedFile.h"
#include "exchange/XlsWriter.h"
#include "exchange/XlsxWriter.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace {
// Puts the general advice first and the writer's or system's reason on a line of its own. Never
// returns, as it always throws.
[[noreturn]] void failExport(const QString &reason)
{
    throw Refusal(Messages::ExportKeepFileClosed() + QStringLiteral("\r\n") + reason, Messages::FailedCaption());
}

// A Flag as a workbook shows it: "否" also for a NULL, nothing for a value that is no flag.
QString flagText(const QString &value)
{
    if (value.isEmpty() || value == QStringLiteral("0"))
        return FlagText(false);
    if (value == QStringLiteral("1"))
        return FlagText(true);
    return {};
}

// The sheet being written in either format: an .xls is encoded in memory and saved at the
// end, an .xlsx streams its rows into the file as they come.
class SheetOutput {
public:
    // Exactly one of the two writers is created, and the other methods choose by whether m_xlsx is
    // set.
    SheetOutput(ExportFormat format, const QString &path) : m_path(path)
    {
        if (format == ExportFormat::Xlsx)
            m_xlsx = std::make_unique<XlsxWriter>(path);
        else
            m_xls = std::make_unique<XlsWriter>();
    }
    void appendRow(const QStringList &cells)
    {
        // The casts give both branches the type void, whatever the two writers return.
        m_xlsx ? void(m_xlsx->appendRow(cells)) : void(m_xls->appendRow(cells));
    }
    bool finish(QString *reason) { return m_xlsx ? m_xlsx->close(reason) : m_xls->save(m_path, reason); }

private:
    QString m_path;
    std::unique_ptr<XlsWriter> m_xls;
    std::unique_ptr<XlsxWriter> m_xlsx;
};
} // namespace

namespace {
// The workbook's columns, left to right.
const std::vector<LicenseColumn> &exportColumns()
{
    static const std::vector<LicenseColumn> columns = ColumnsInOrder(&LicenseField::excelPosition);
    return columns;
}

// The long texts go as the list's copies of them.
QString exportValue(const LicenseRow &row, LicenseColumn column)
{
    // Flags become words, the two long texts come from their list copies, and other columns go out
    // as stored.
    switch (column) {
    case LicenseColumn::WORKING_SCOPE: return ScopeCopy(row);
    case LicenseColumn::STOREHOUSE_ADDRESS: return StorehouseCopy(row);
    default: return Field(column).kind == FieldKind::Flag ? flagText(row.value(column)) : row.value(column);
    }
}
} // namespace

const QStringList &ExcelExportHeadings()
{
    static const QStringList headings = [] {
        QStringList list;
        for (const LicenseColumn column : exportColumns())
            list << FieldText(Field(column).excelHeading);
        return list;
    }();
    return headings;
}

QStringList ExcelExportValues(const LicenseRow &row)
{
    QStringList values;
    const std::vector<LicenseColumn> &columns = exportColumns();
    values.reserve(qsizetype(columns.size()));
    for (const LicenseColumn column : columns)
        values << exportValue(row, column);
    return values;
}

QString ExcelExportFilters()
{
    return Messages::ExportFileFilter();
}

ExportFormat ChosenExportFormat(const QString &fileName, const QString &selectedFilter)
{
    // An extension typed by the operator outranks the chosen file type: "list.XLSX" is an .xlsx
    // even with the .xls type selected. For plain "list" or an unknown extension the type decides.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QStringLiteral("xlsx"))
        return ExportFormat::Xlsx;
    if (suffix == QStringLiteral("xls"))
        return ExportFormat::Xls;
    return selectedFilter.contains(QStringLiteral("*.xlsx")) ? ExportFormat::Xlsx : ExportFormat::Xls;
}

QString WithExportExtension(const QString &fileName, ExportFormat format)
{
    // A name that already has an extension, known or not, is kept as it is.
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + (format == ExportFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xls"));
}

void CheckExportLimit(int count, ExportFormat format)
{
    // A count equal to the limit still passes.
    if (format == ExportFormat::Xls && count > MaxExportRecords)
        throw Refusal(Messages::ExportTooManyForXls(count, MaxExportRecords), Messages::FailedCaption());
    if (format == ExportFormat::Xlsx && count > MaxXlsxExportRecords)
        throw Refusal(Messages::ExportTooManyForXlsx(count, MaxXlsxExportRecords), Messages::FailedCaption());
}

QString ExportAbortedText(int written, const QString &path)
{
    return Messages::ExportAbortedPartial(written) + QDir::toNativeSeparators(path);
}

int WriteExportWorkbook(const QString &path, int count, const ExportRowFn &row, Progress &progress, ExportFormat format)
{
    // Checked before any file is created, so a refused export leaves nothing on disk.
    CheckExportLimit(count, format);
    progress.setTitle(Messages::ExportingTitle());
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    progress.setMaximum(count);

    // Written beside the target under a name the next start removes should the program be
    // killed before it is renamed over the target.
    UnfinishedFile temporary(path, SystemInfo().AppDir());
    // Declared after the temporary file and so destroyed before it: if fetching a row throws, the
    // writer is gone by the time the temporary file is removed.
    SheetOutput writer(format, temporary.path());
    writer.appendRow(ExcelExportHeadings());
    int written = 0;
    for (int i = 0; i < count; ++i) {
        progress.setCounterText(Messages::Counter(count, i + 1));
        // Lets a click on cancel be handled, so that the check below sees it before the next row
        // is fetched.
        progress.processEvents();
        // Stopping is not a failure: the rows written so far are still finished and renamed over
        // the target. Cancelled before the third of ten rows, the workbook holds two and the
        // function returns 2.
        if (progress.aborted())
            break;
        writer.appendRow(ExcelExportValues(row(i)));
        ++written;
        progress.setPosition(i + 1);
    }

    QString reason;
    // The order matters: the writer must finish the file before it is renamed. If the writer
    // fails, the rename is not tried, the target stays as it was and reason holds the writer's
    // message.
    if (!writer.finish(&reason) || !temporary.finish(&reason))
        failExport(reason);
    return written;
}
