#pragma once

class CommandHost;

// The main window's command actImportUnc: asks for the package, then runs the import with
// its progress window and decision dialog.
void UncImportCommand(CommandHost &host);
