#pragma once

// Starts the program: services, application object, data module, main window, message
// loop. Returns the program's exit code.
int RunProgram(int argc, char *argv[]);
