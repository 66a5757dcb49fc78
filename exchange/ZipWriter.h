#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "core/DeflateBlock.h"

#include <deque>
#include <future>
#include <memory>
#include <vector>

// Writes a zip archive front to back in one pass: whole entries deflated at once, and one
// entry at a time streamed, its bytes deflated in blocks of their own on worker threads
// while more come, and written in order. The blocks join into one standard deflate
// stream (each but the last ends on a byte boundary, as after a full flush), so any zip
// reader reads the entry. Sizes past 4 GiB take the ZIP64 fields; smaller archives are
// plain zip.
class ZipWriter {
public:
    // Creates (or empties) the file; ok() tells whether it could.
    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    // The system's reason of the first failure.
    const QString &errorText() const { return m_error; }

    // A whole entry.
    void addEntry(const QByteArray &name, const QByteArray &data);
    // The streamed entry: begin, append its bytes in any pieces, end.
    void beginEntry(const QByteArray &name);
    void append(const char *data, qsizetype size);
    void append(const QByteArray &data) { append(data.constData(), data.size()); }
    void endEntry();
    // Writes the central directory and closes the file; false with errorText() when
    // anything failed.
    bool finish();

    // The deflate level of the streamed entry's blocks: the fastest, as the blocks are
    // many.
    static constexpr int StreamLevel = 1;

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        qint64 size = 0, deflatedSize = 0;
        qint64 offset = 0;
        bool reserved64 = false; // the local header has room for the ZIP64 sizes
    };
    void write(const QByteArray &bytes);
    void writeLocalHeader(Entry &entry);
    void startBlock(bool last);
    void collect(std::future<DeflatedBlock> &pending);

    QFile m_file;
    QString m_error;
    std::vector<Entry> m_entries;
    // The streamed entry.
    bool m_streaming = false;
    QByteArray m_pending;                            // bytes of the block being filled
    std::deque<std::future<DeflatedBlock>> m_blocks; // blocks being deflated, in order
    std::size_t m_maxBlocks = 2;
};
