/*
 * Reads this process's resident memory, now and at its peak, from the text files Linux keeps under
 * /proc/self.
 */
#include "PeakMemory.h"

#include <QByteArray>
#include <QFile>

#if defined(__SANITIZE_ADDRESS__)
#define MERVANTA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVANTA_ASAN 1
#endif
#endif

namespace {
// A "Vm…:  1234 kB" line of /proc/self/status, in bytes; -1 when there is none.
qint64 statusBytes(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = key + ':';
    // For "VmRSS:   2048 kB" the text after the prefix is trimmed and its first field, 2048, gives
    // 2097152 bytes.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
} // namespace

qint64 RestartPeakMemory()
{
#if defined(MERVANTA_ASAN) || !defined(Q_OS_LINUX)
    return -1;
#else
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 sets VmHWM back to the current resident size, so the value returned below is where
    // the new peak starts.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusBytes("VmRSS");
#endif
}

qint64 PeakMemoryBytes()
{
    return statusBytes("VmHWM");
}
