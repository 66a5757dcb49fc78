#pragma once

#include "exchange/ExcelExport.h"

class CommandHost;

// The export's target for a chosen file name: the format's extension added when it has
// none; the data file and its companions are refused (Refusal); an existing file is
// replaced only after the operator confirms (otherwise SilentAbort).
QString ChooseExportTarget(const QString &fileName, ExportFormat format = ExportFormat::Xls);

// The main window's "导出Excel" command: writes the record list, as listed, into a workbook.
void ExcelExportCommand(CommandHost &host);
