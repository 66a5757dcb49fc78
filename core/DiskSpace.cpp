/*
 * Gives the free bytes on the disk that holds a path, from an installed probe or else from the
 * operating system. A failed system query gives -1, which callers must tell apart from 0, a full
 * disk.
 */
#include "core/DiskSpace.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace {
std::function<qint64(const QString &)> &probe()
{
    static std::function<qint64(const QString &)> installed;
    return installed;
}

qint64 systemFreeBytes(const QString &path)
{
#ifdef Q_OS_WIN
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), &available,
                             nullptr, nullptr))
        return -1;
    return qint64(available.QuadPart);
#else
    struct statvfs info;
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // first: 2,000,000 blocks of 4,096 bytes make 8,192,000,000, too much for 32 bits.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
#endif
}
} // namespace

qint64 FreeDiskBytes(const QString &path)
{
    return probe() ? probe()(path) : systemFreeBytes(path);
}

void SetFreeDiskBytesProbe(std::function<qint64(const QString &path)> installed)
{
    // Installing an empty function brings the system's own answer back.
    probe() = std::move(installed);
}
