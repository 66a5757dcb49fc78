#pragma once

#include "core/LicenseRow.h"

#include <QString>
#include <QStringList>
#include <functional>

class Progress;

// The export of the record list, as searched and sorted, to an Excel workbook: one
// worksheet, the heading row and one row per record, every value as text.

// The workbook's file format: Excel 97-2003 (.xls, the default) or Excel 2007 (.xlsx).
enum class ExportFormat { Xls, Xlsx };

// Records one worksheet holds under its heading row.
constexpr int MaxExportRecords = 65535;       // .xls
constexpr int MaxXlsxExportRecords = 1048575; // .xlsx

// The save dialog's file types, .xls first.
QString ExcelExportFilters();
// The format for the name and file type chosen in the save dialog: the name's own
// extension .xls or .xlsx when it has one, else the chosen file type.
ExportFormat ChosenExportFormat(const QString &fileName, const QString &selectedFilter);

// The 18 headings of the exported sheet, in column order.
const QStringList &ExcelExportHeadings();
// A record's 18 cell texts: the list's copies of the scope and the storehouse addresses,
// "是"/"否"/empty for the cancellation flag, every other column as stored.
QStringList ExcelExportValues(const LicenseRow &row);

// The chosen file name with the format's extension (".xls", ".xlsx") added when it has none.
QString WithExportExtension(const QString &fileName, ExportFormat format = ExportFormat::Xls);

// Refuses (Refusal) a list longer than one worksheet of the format
// holds; for .xls the message suggests .xlsx.
void CheckExportLimit(int count, ExportFormat format = ExportFormat::Xls);

using ExportRowFn = std::function<const LicenseRow &(int row)>;

// Writes the heading row and rows 0..count-1 to the workbook at the path, reporting on
// the progress and stopping when the operator aborts. The workbook is written beside the
// target (an UnfinishedFile, which the next start removes should the program be killed
// meanwhile) and renamed over it when complete, also after an abort (it then holds the
// rows written so far). A failure to write, save or rename is refused (Refusal) with
// "导出期间请不要打开正在导出的Excel文件！" and the system's reason; an earlier file of that
// name is left untouched. Returns the records written.
int WriteExportWorkbook(const QString &path, int count, const ExportRowFn &row, Progress &progress,
                        ExportFormat format = ExportFormat::Xls);

// What the operator is told after an export the abort button ended early: the file holds
// only its first `written` records.
QString ExportAbortedText(int written, const QString &path);
