/*
 * Collects the names of files opened in one directory from a non-blocking inotify descriptor that
 * lives as long as the object.
 */
#include "FileOpenWatch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

FileOpenWatch::FileOpenWatch(const QString &directory)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(directory).constData(), IN_OPEN) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

FileOpenWatch::~FileOpenWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList FileOpenWatch::openedNames()
{
    QStringList names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : -1;
        // With no events queued the non-blocking read fails with EAGAIN, which ends the loop; an
        // invalid watch yields an empty list.
        if (length <= 0)
            return names;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            if (event->len > 0 && !(event->mask & IN_ISDIR))
                names << QFile::decodeName(event->name);
            // Records vary in size, since len counts the padded name after the header.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}
