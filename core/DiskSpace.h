#pragma once

#include <QString>
#include <functional>

// Bytes the program may still write on the disk that holds the existing path; -1 when the
// system does not tell.
qint64 FreeDiskBytes(const QString &path);

// Replaces the disk's answer, so that a test can play a nearly full disk without filling
// one; an empty function gives the disk's own answer again.
void SetFreeDiskBytesProbe(std::function<qint64(const QString &path)> probe);
