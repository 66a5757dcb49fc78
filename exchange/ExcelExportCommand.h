#pragma once

#include "exchange/ExcelExport.h"

class CommandHost;
class QDate;

// The export's target for a chosen file name: the format's extension added when it has
// none; the data file and its companions are refused (Refusal); an existing file is
// replaced only after the operator confirms (otherwise SilentAbort).
QString ChooseExportTarget(const QString &fileName, ExportFormat format = ExportFormat::Xls);

// The file name the export's dialog suggests: "许可证登记簿_<yyyymmdd>.xlsx".
QString SuggestedExportName(const QDate &today);
// The status bar's word after a finished export: "已导出 N 条记录到 <file>".
QString ExportDoneText(int written, const QString &path);

// The main window's "导出Excel" command: writes the record list, as listed, into a workbook.
void ExcelExportCommand(CommandHost &host);
