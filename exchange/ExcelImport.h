#pragma once

#include "core/HickeyInfo.h"
#include "exchange/ImportEngine.h"
#include "exchange/WorkbookReader.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class Progress;

// The import of licence records from an Excel workbook (.xls or .xlsx, told apart by the
// file's content): the first listed worksheet, headings in its first row, one licence per
// further row.

// The fourteen headings a sheet must have, in the order they are checked.
const QStringList &ExcelImportHeadings();

// The first worksheet of a workbook, opened and checked for import. The constructor shows
// the message of the failure (workbook without worksheets, unreadable workbook, missing
// heading) and throws SilentAbort; nothing is changed then.
class ExcelImportSheet {
public:
    explicit ExcelImportSheet(const QString &path);

    // Every row under the heading row, blank rows included.
    int recordCount() const { return m_reader->rowCount() > 0 ? m_reader->rowCount() - 1 : 0; }
    // Fills the import record from record number index (0-based): control characters and
    // spaces removed, "NULL" as empty, the licence number in half width, "是" exactly as
    // cancelled, a fresh ID.
    void fill(int index, THickeyInfo &record) const;

    // The sheet column of each required heading, in the order of ExcelImportHeadings().
    using Columns = std::array<int, 14>;

private:
    std::unique_ptr<WorkbookReader> m_reader;
    Columns m_columns{};
};

// Merges every record of the sheet through the engine, reporting on the progress and
// stopping when the operator aborts; returns the counts for the summary. A full disk ends
// it with ImportStopped.
ImportResult RunExcelImport(const ExcelImportSheet &sheet, Progress &progress, ImportEngine &engine);
