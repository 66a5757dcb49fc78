#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdio>

// Writes all the bytes, or returns false with the device's error text naming the
// system's reason. A file that takes only part of a write (a full disk, a file size
// limit) is written to again, so that the failure comes back with its reason instead of
// a short count with none.
bool WriteAll(QIODevice &device, const char *data, qint64 size);
inline bool WriteAll(QIODevice &device, const QByteArray &bytes)
{
    return WriteAll(device, bytes.constData(), bytes.size());
}

// Creates (or empties) the file at the path for writing through the C library, whatever
// characters the path holds: a FILE the caller closes, or null with errno set.
std::FILE *CreateFileForWriting(const QString &path);
