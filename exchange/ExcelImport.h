#pragma once

#include "core/HickeyInfo.h"
#include "exchange/ImportEngine.h"
#include "exchange/WorkbookReader.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Progress;

// The import of licence records from an Excel workbook (.xls or .xlsx, told apart by the
// file's content): the first visible worksheet, headings in its first row, one licence per
// further row. Hidden sheets (notes, look-up lists) are never read.

// The headings a sheet must have, in the order they are checked.
const QStringList &ExcelImportHeadings();

// The first visible worksheet of a workbook, opened and checked for import. The
// constructor throws a Refusal with the message of the failure (workbook without visible
// worksheets, unreadable workbook, missing heading); nothing is changed then.
class ExcelImportSheet {
public:
    explicit ExcelImportSheet(const QString &path);

    // The name of the sheet read, and how many visible sheets the workbook has.
    const QString &sheetName() const { return m_sheetName; }
    int visibleSheets() const { return m_visibleSheets; }
    // What the operator is told of the sheet when the workbook has other visible sheets,
    // which are not imported: its name; empty when it is the only one.
    QString sheetNote() const;

    // Every row under the heading row, blank rows included.
    int recordCount() const { return m_reader->rowCount() > 0 ? m_reader->rowCount() - 1 : 0; }
    // Fills the import record from record number index (0-based): control characters and
    // spaces removed, "NULL" as empty, the licence number in half width, "是" exactly as
    // cancelled, a fresh ID.
    void fill(int index, THickeyInfo &record) const;

    // The sheet column of each required heading, in the order of ExcelImportHeadings().
    using Columns = std::vector<int>;

private:
    std::unique_ptr<WorkbookReader> m_reader;
    QString m_sheetName;
    int m_visibleSheets = 0;
    Columns m_columns{};
};

// Merges every record of the sheet through the engine, reporting on the progress and
// stopping when the operator aborts; returns the counts for the summary, with the sheet's
// note (also the memo's first line). A full disk ends it with ImportStopped.
ImportResult RunExcelImport(const ExcelImportSheet &sheet, Progress &progress, ImportEngine &engine);
