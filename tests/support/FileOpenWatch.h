#pragma once

#include <QString>
#include <QStringList>

// The files opened in one directory while the watch lasts, by any process (Linux inotify):
// a test's proof that an operation never opened a file.
class FileOpenWatch {
public:
    explicit FileOpenWatch(const QString &directory);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The names of the files opened since the watch began or since the last call, in order.
    QStringList openedNames();

private:
    int m_fd = -1;
};
