#pragma once

#include <QString>

// While the register is open the data file belongs to SQLite alone: on Linux, closing any
// handle a process holds on a file drops every lock the process has on it, so a command
// that opened the data file or its companions as a file of its own (to read it as a
// package or a workbook, to write an export over it) would let another process corrupt
// the register. These refuse such a path before anything opens it.

// Whether the path is the data file or one of its companions (-wal, -shm, -journal),
// whether the companion exists yet or not.
bool IsDataFileOrCompanion(const QString &path);

// Refuses (throws Refusal) the data file chosen as the file to import.
void RefuseDataFileAsSource(const QString &path);
// Refuses (throws Refusal) the data file chosen as the file to write.
void RefuseDataFileAsTarget(const QString &path);
