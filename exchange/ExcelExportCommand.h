#pragma once

class CommandHost;

// The main window's "导出Excel" command: writes the record list, as listed, into a workbook.
void ExcelExportCommand(CommandHost &host);
