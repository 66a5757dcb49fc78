#pragma once

#include <QIcon>

// The program's icon at every size the desktop entry ships; the application's window icon,
// which every window without one of its own shows.
QIcon ProgramIcon();
