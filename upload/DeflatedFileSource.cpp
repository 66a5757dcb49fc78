#include "upload/DeflatedFileSource.h"

#include "core/DeflateBlock.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <thread>

namespace {

// Large enough that the 32 KiB each block is primed with and the few bytes that end it
// cost next to nothing; small enough that a package of a few megabytes still keeps
// several threads busy.
constexpr qint64 kBlockSize = qint64(1) << 20;
// The package's deflate: the best zlib gives.
constexpr int kLevel = 9;

// The file's permissions as a Unix mode, as a zip entry's external attributes carry them.
zip_uint32_t unixMode(QFileDevice::Permissions permissions)
{
    const auto bits = zip_uint32_t(permissions.toInt());
    return 0100000u | ((bits >> 12) & 7u) << 6 | ((bits >> 4) & 7u) << 3 | (bits & 7u);
}

class DeflatedFile {
public:
    explicit DeflatedFile(const QString &path) : m_file(path) { zip_error_init(&m_error); }
    ~DeflatedFile()
    {
        m_inFlight.clear(); // waits for the blocks still being deflated
        zip_error_fini(&m_error);
    }
    DeflatedFile(const DeflatedFile &) = delete;
    DeflatedFile &operator=(const DeflatedFile &) = delete;

    bool open(QString *reason)
    {
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            *reason = m_file.errorString();
            return false;
        }
        const QFileInfo info(m_file);
        m_fileSize = zip_uint64_t(info.size());
        m_mtime = time_t(info.lastModified().toSecsSinceEpoch());
        m_mode = unixMode(m_file.permissions());
        return true;
    }

    static zip_int64_t callback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *self = static_cast<DeflatedFile *>(state);
        // Nothing may be thrown back into libzip.
        try {
            return self->handle(data, length, command);
        } catch (const std::bad_alloc &) {
            zip_error_set(&self->m_error, ZIP_ER_MEMORY, 0);
        } catch (...) {
            zip_error_set(&self->m_error, ZIP_ER_INTERNAL, 0);
        }
        return -1;
    }

private:
    zip_int64_t handle(void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN: return start();
        case ZIP_SOURCE_READ: return read(static_cast<unsigned char *>(data), length);
        case ZIP_SOURCE_CLOSE: m_inFlight.clear(); return 0;
        case ZIP_SOURCE_STAT: return stat(data, length);
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: return attributes(data, length);
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE: delete this; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES,
                                                  -1);
        default: zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    zip_int64_t start()
    {
        if (!m_file.seek(0)) {
            zip_error_set(&m_error, ZIP_ER_SEEK, EIO);
            return -1;
        }
        m_inFlight.clear();
        m_primer.clear();
        m_current = DeflatedBlock();
        m_at = 0;
        m_crc = 0;
        m_size = 0;
        m_queuedAll = false;
        if (!readBlock(m_next))
            return -1;
        return queueBlocks() ? 0 : -1;
    }

    // Reads the next block of the file into block, empty at its end.
    bool readBlock(QByteArray &block)
    {
        block.resize(qsizetype(kBlockSize));
        qint64 filled = 0;
        while (filled < kBlockSize) {
            const qint64 got = m_file.read(block.data() + filled, kBlockSize - filled);
            if (got < 0) {
                zip_error_set(&m_error, ZIP_ER_READ, errno != 0 ? errno : EIO);
                return false;
            }
            if (got == 0)
                break;
            filled += got;
        }
        block.resize(qsizetype(filled));
        return true;
    }

    // Hands blocks to the workers until enough are in flight or the file is all queued.
    // A file's first block is deflated even when empty: it makes the stream's final block.
    bool queueBlocks()
    {
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        while (!m_queuedAll && m_inFlight.size() < 2 * std::size_t(workers)) {
            QByteArray block = std::move(m_next);
            m_next = QByteArray();
            if (!block.isEmpty() && !readBlock(m_next))
                return false;
            const bool last = m_next.isEmpty();
            QByteArray primer = std::exchange(m_primer, block.right(kDeflateWindow));
            m_inFlight.push_back(StartDeflate([block = std::move(block), primer = std::move(primer), last] {
                return DeflateBlock(block, kLevel, last, primer);
            }));
            m_queuedAll = last;
        }
        return true;
    }

    zip_int64_t read(unsigned char *data, zip_uint64_t length)
    {
        zip_uint64_t copied = 0;
        while (copied < length) {
            if (m_at == m_current.bytes.size()) {
                if (m_inFlight.empty())
                    break;
                m_current = m_inFlight.front().get();
                m_inFlight.pop_front();
                m_at = 0;
                if (!m_current.ok) {
                    zip_error_set(&m_error, ZIP_ER_ZLIB, 0);
                    return -1;
                }
                m_crc = CombineCrc(m_crc, m_current);
                m_size += zip_uint64_t(m_current.size);
                if (!queueBlocks())
                    return -1;
                continue;
            }
            const std::size_t part =
                std::size_t(std::min<zip_uint64_t>(length - copied, zip_uint64_t(m_current.bytes.size() - m_at)));
            std::memcpy(data + copied, m_current.bytes.data() + m_at, part);
            copied += part;
            m_at += qsizetype(part);
        }
        return zip_int64_t(copied);
    }

    // Before reading, the file's size; once all was read, what was read and its CRC-32.
    zip_int64_t stat(void *data, zip_uint64_t length)
    {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = m_queuedAll && m_inFlight.empty() ? m_size : m_fileSize;
        st->mtime = m_mtime;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = zip_uint32_t(m_crc);
        return sizeof(*st);
    }

    // Made on Unix with the file's permissions; general-purpose bits 1-2 say "maximum".
    zip_int64_t attributes(void *data, zip_uint64_t length)
    {
        auto *attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &m_error);
        if (!attributes)
            return -1;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                             ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes = m_mode << 16;
        attributes->general_purpose_bit_flags = 1u << 1;
        attributes->general_purpose_bit_mask = 3u << 1;
        return sizeof(*attributes);
    }

    QFile m_file;
    zip_uint64_t m_fileSize = 0;
    time_t m_mtime = 0;
    zip_uint32_t m_mode = 0;
    zip_error_t m_error;

    std::deque<std::future<DeflatedBlock>> m_inFlight;
    QByteArray m_next;   // the block after the last one queued, read ahead to know which is last
    QByteArray m_primer; // the end of the last block queued
    bool m_queuedAll = false;
    DeflatedBlock m_current; // handed over from m_at on
    qsizetype m_at = 0;
    quint32 m_crc = 0;
    zip_uint64_t m_size = 0;
};

} // namespace

zip_source_t *DeflatedFileSource(zip_t *archive, const QString &path, QString *reason)
{
    auto *file = new DeflatedFile(path);
    if (!file->open(reason)) {
        delete file;
        return nullptr;
    }
    zip_source_t *source = zip_source_function(archive, DeflatedFile::callback, file);
    if (!source) {
        *reason = QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive)));
        delete file;
    }
    return source;
}
