#include "core/FileLock.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

bool IsFileLocked(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
#ifdef Q_OS_WIN
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(handle);
    return false;
#else
    const int fd = ::open(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    // flock() locks belong to the open file description, so this test never disturbs the
    // locks SQLite or this process hold through other descriptors.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
#endif
}

bool LockOpenFile(QFile &file)
{
#ifdef Q_OS_WIN
    return file.isOpen();
#else
    return file.isOpen() && ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
#endif
}

DataFileLock::~DataFileLock()
{
    release();
}

bool DataFileLock::acquire(const QString &path)
{
    release();
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true; // the open database file itself refuses an exclusive open on Windows
#else
    const int fd = ::open(QFileInfo(path).absoluteFilePath().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The handle stays open for the whole run even when the lock cannot be had: closing
    // it while the database is open would drop the locks SQLite holds on the file. The
    // lock test of another starting Mervanta holds the file exclusively only for a moment.
    m_handle = fd;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        ::usleep(20 * 1000);
    }
    return false;
#endif
}

void DataFileLock::release()
{
#ifndef Q_OS_WIN
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
#endif
    m_handle = -1;
}
