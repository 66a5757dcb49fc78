#include "upload/DeflatedFileSource.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Large enough that the 32 KiB each block is primed with and the few bytes that end it
// cost next to nothing; small enough that a package of a few megabytes still keeps
// several threads busy.
constexpr qint64 kBlockSize = qint64(1) << 20;
constexpr std::size_t kWindowSize = std::size_t(1) << MAX_WBITS;

struct DeflatedBlock {
    Bytes bytes;
    uLong crc = 0;
    uLong size = 0;
    bool ok = false;
};

// Deflates one block as a piece of the whole stream: primed with the bytes before it, and
// ended on a byte boundary with an empty stored block (sync flush), or, for the last,
// with the final block.
DeflatedBlock deflateBlock(Bytes input, const Bytes &primer, bool last)
{
    DeflatedBlock block;
    block.size = uLong(input.size());
    block.crc = crc32(crc32(0, nullptr, 0), input.data(), uInt(input.size()));
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return block;
    if (primer.empty() || deflateSetDictionary(&stream, primer.data(), uInt(primer.size())) == Z_OK) {
        block.bytes.resize(deflateBound(&stream, uLong(input.size())) + 16);
        stream.next_in = input.data();
        stream.avail_in = uInt(input.size());
        stream.next_out = block.bytes.data();
        stream.avail_out = uInt(block.bytes.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        int result = Z_OK;
        for (;;) {
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR || stream.avail_out != 0)
                break;
            const std::size_t written = block.bytes.size();
            block.bytes.resize(written * 2);
            stream.next_out = block.bytes.data() + written;
            stream.avail_out = uInt(block.bytes.size() - written);
        }
        block.ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
        block.bytes.resize(stream.total_out);
    }
    deflateEnd(&stream);
    return block;
}

struct BlockJob {
    Bytes input;
    Bytes primer;
    bool last;
};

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
        m_crc = crc32(0, nullptr, 0);
        m_size = 0;
        m_queuedAll = false;
        if (!readBlock(m_next))
            return -1;
        return queueBlocks() ? 0 : -1;
    }

    // Reads the next block of the file into block, empty at its end.
    bool readBlock(Bytes &block)
    {
        block.resize(std::size_t(kBlockSize));
        qint64 filled = 0;
        while (filled < kBlockSize) {
            const qint64 got = m_file.read(reinterpret_cast<char *>(block.data()) + filled, kBlockSize - filled);
            if (got < 0) {
                zip_error_set(&m_error, ZIP_ER_READ, errno != 0 ? errno : EIO);
                return false;
            }
            if (got == 0)
                break;
            filled += got;
        }
        block.resize(std::size_t(filled));
        return true;
    }

    // Hands blocks to the workers until enough are in flight or the file is all queued.
    // A file's first block is deflated even when empty: it makes the stream's final block.
    bool queueBlocks()
    {
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        while (!m_queuedAll && m_inFlight.size() < 2 * std::size_t(workers)) {
            Bytes block = std::move(m_next);
            m_next = Bytes();
            if (!block.empty() && !readBlock(m_next))
                return false;
            const bool last = m_next.empty();
            Bytes primer = std::move(m_primer);
            m_primer.assign(block.end() - std::ptrdiff_t(std::min(block.size(), kWindowSize)), block.end());
            // Shared, so that the block is still there for the second way should the first fail.
            const auto job = std::make_shared<BlockJob>(BlockJob{std::move(block), std::move(primer), last});
            const auto work = [job] { return deflateBlock(std::move(job->input), job->primer, job->last); };
            try {
                m_inFlight.push_back(std::async(std::launch::async, work));
            } catch (const std::system_error &) {
                // No thread to be had: this block is deflated when its turn comes.
                m_inFlight.push_back(std::async(std::launch::deferred, work));
            }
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
                m_crc = crc32_combine(m_crc, m_current.crc, z_off_t(m_current.size));
                m_size += m_current.size;
                if (!queueBlocks())
                    return -1;
                continue;
            }
            const std::size_t part =
                std::size_t(std::min<zip_uint64_t>(length - copied, m_current.bytes.size() - m_at));
            std::memcpy(data + copied, m_current.bytes.data() + m_at, part);
            copied += part;
            m_at += part;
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
    Bytes m_next;   // the block after the last one queued, read ahead to know which is last
    Bytes m_primer; // the end of the last block queued
    bool m_queuedAll = false;
    DeflatedBlock m_current; // handed over from m_at on
    std::size_t m_at = 0;
    uLong m_crc = 0;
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
