#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

// True when a file exists at the path and another running program holds it: on Windows
// the exclusive open fails; elsewhere the advisory lock that every running Mervanta holds
// on its data file cannot be taken exclusively, or the file cannot be opened for reading
// and writing.
bool IsFileLocked(const QString &path);

// Takes the lock IsFileLocked finds on a file this program has open, held until the file
// is closed: on Windows the open handle itself is that lock; elsewhere an exclusive
// flock() on its descriptor. False when it cannot be had.
bool LockOpenFile(QFile &file);

// The advisory lock a running Mervanta holds on its data file for the whole run, shared
// with other Mervanta processes on the same file. Its one handle on the file is closed
// only by release (or the destructor), which must come after the database is closed.
class DataFileLock {
public:
    DataFileLock() = default;
    ~DataFileLock();
    DataFileLock(const DataFileLock &) = delete;
    DataFileLock &operator=(const DataFileLock &) = delete;

    bool acquire(const QString &path);
    void release();

private:
    intptr_t m_handle = -1;
};
