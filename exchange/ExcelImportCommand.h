#pragma once

class CommandHost;

// The main window's "导入Excel" command: asks for a workbook and merges its first sheet.
void ExcelImportCommand(CommandHost &host);
