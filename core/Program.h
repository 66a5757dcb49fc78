#pragma once

// Starts the program: services, application object, data module, main window, message
// loop. Returns the program's exit code.
int RunProgram(int argc, char *argv[]);

class TfrmDm;

// Creates the data module's register connection as the start does: a refusal is shown and
// ends the start; a shared server that cannot be reached offers to try again, to choose
// another database or to quit; a shared database without a register asks once whether to
// create it there. True when the register is open.
bool StartDataModule(TfrmDm &dm);
