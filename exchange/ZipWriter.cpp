/*
 * Writes a zip archive from front to back, keeping in m_entries what the central directory at the
 * end needs. A whole entry is deflated on the spot; a streamed one is gathered into blocks that
 * are deflated concurrently, collected oldest first and written in that order, after which its
 * header is patched in place. Calls run beginEntry(), append(), endEntry(), with no other entry
 * begun in between, since collected blocks are credited to the newest entry. finish() comes last.
 * The first failure stays in m_error and turns later writes into no-ops.
 */
#include "exchange/ZipWriter.h"

#include "core/DeflateBlock.h"
#include "core/FileWrite.h"
#include "exchange/LittleEndian.h"

#include <algorithm>
#include <thread>

#include <zlib.h>

namespace {
constexpr qsizetype BlockSize = 1 << 20; // bytes of one streamed block before deflate
constexpr quint32 Max32 = 0xFFFFFFFFu;
constexpr quint16 Zip64Id = 0x0001;
constexpr quint16 PaddingId = 0xD935; // an extra field readers skip: room not needed for ZIP64
constexpr quint16 DosTime = 0;        // 00:00:00
constexpr quint16 DosDate = 0x0021;   // 1980-01-01

quint32 low32(qint64 value)
{
    // Max32 itself counts as too large, because zip readers take that value as a sign that the
    // real one is in a ZIP64 field: 4294967294 is kept, while 4294967295 and 5 GiB both give
    // 0xFFFFFFFF.
    return value >= qint64(Max32) ? Max32 : quint32(value);
}

} // namespace

ZipWriter::ZipWriter(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        m_error = m_file.errorString();
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 2 here; 16
    // becomes 8. The bound also limits how many blocks are held in memory at once.
    m_maxBlocks = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

ZipWriter::~ZipWriter()
{
    // Blocks are left here when a streamed entry was begun but not ended; their results are
    // dropped.
    for (std::future<DeflatedBlock> &pending : m_blocks)
        pending.wait();
}

void ZipWriter::write(const QByteArray &bytes)
{
    if (ok() && !WriteAll(m_file, bytes))
        m_error = m_file.errorString();
}

void ZipWriter::writeLocalHeader(Entry &entry)
{
    // Both the patching in endEntry() and the central directory find the header by this position,
    // so it is taken before any header byte is written.
    entry.offset = m_file.pos();
    QByteArray header;
    put32(header, 0x04034b50);
    put16(header, 20); // version needed; 45 once the ZIP64 fields are used
    put16(header, 0);  // no flags
    put16(header, 8);  // deflate
    put16(header, DosTime);
    put16(header, DosDate);
    put32(header, entry.crc);
    put32(header, low32(entry.deflatedSize));
    put32(header, low32(entry.size));
    put16(header, quint16(entry.name.size()));
    // 20 bytes are a 2-byte id, a 2-byte length and room for two 64-bit sizes.
    put16(header, entry.reserved64 ? 20 : 0);
    header.append(entry.name);
    if (entry.reserved64) { // filled in at the entry's end
        put16(header, PaddingId);
        put16(header, 16);
        header.append(16, '\0');
    }
    write(header);
}

void ZipWriter::addEntry(const QByteArray &name, const QByteArray &data)
{
    Entry entry;
    entry.name = name;
    const DeflatedBlock packed = DeflateBlock(data, Z_DEFAULT_COMPRESSION, true);
    if (!packed.ok && ok())
        m_error = QStringLiteral("deflate");
    entry.crc = packed.crc;
    entry.size = data.size();
    entry.deflatedSize = packed.bytes.size();
    entry.reserved64 = entry.size >= qint64(Max32);
    writeLocalHeader(entry);
    write(packed.bytes);
    m_entries.push_back(entry);
}

void ZipWriter::beginEntry(const QByteArray &name)
{
    Entry entry;
    entry.name = name;
    entry.reserved64 = true; // its size is known only at its end
    writeLocalHeader(entry);
    m_entries.push_back(entry);
    m_streaming = true;
    m_pending.reserve(BlockSize);
}

void ZipWriter::append(const char *data, qsizetype size)
{
    while (size > 0) {
        const qsizetype take = std::min(size, BlockSize - m_pending.size());
        m_pending.append(data, take);
        data += take;
        size -= take;
        // With nothing pending, 2.5 MiB starts two blocks and leaves 0.5 MiB for the next call or
        // for endEntry().
        if (m_pending.size() == BlockSize)
            startBlock(false);
    }
}

void ZipWriter::startBlock(bool last)
{
    // The oldest block is written once as many are on their way as there are workers.
    while (m_blocks.size() >= m_maxBlocks) {
        // Waits if the oldest block is still being deflated, which holds the caller back to the
        // speed of the workers.
        collect(m_blocks.front());
        m_blocks.pop_front();
    }
    m_blocks.push_back(
        StartDeflate([data = std::move(m_pending), last] { return DeflateBlock(data, StreamLevel, last); }));
    // A moved-from array has no promised content, and append() relies on the size starting at 0.
    m_pending = QByteArray();
    m_pending.reserve(BlockSize);
}

void ZipWriter::collect(std::future<DeflatedBlock> &pending)
{
    // get() empties the future, so a block can be collected once only.
    const DeflatedBlock block = pending.get();
    Entry &entry = m_entries.back();
    if (!block.ok) {
        if (ok())
            m_error = QStringLiteral("deflate");
        return;
    }
    write(block.bytes);
    // The checksum depends on the order of the bytes, so blocks must be combined in stream order.
    entry.crc = CombineCrc(entry.crc, block);
    entry.size += block.size;
    entry.deflatedSize += block.bytes.size();
}

void ZipWriter::endEntry()
{
    // Started even when no bytes are pending, as the block marked last is what ends the deflate
    // stream.
    startBlock(true);
    for (std::future<DeflatedBlock> &pending : m_blocks)
        collect(pending);
    m_blocks.clear();
    m_streaming = false;
    // The local header's sizes, and the ZIP64 ones when they need them.
    Entry &entry = m_entries.back();
    const bool large = entry.size >= qint64(Max32) || entry.deflatedSize >= qint64(Max32);
    QByteArray fields;
    put32(fields, entry.crc);
    put32(fields, low32(entry.deflatedSize));
    put32(fields, low32(entry.size));
    QByteArray extra;
    put16(extra, large ? Zip64Id : PaddingId);
    put16(extra, 16);
    put64(extra, quint64(entry.size));
    put64(extra, quint64(entry.deflatedSize));
    QByteArray version;
    put16(version, large ? 45 : 20);
    const qint64 end = m_file.pos();
    // Counted from the header's start, the version is at 4, the checksum and sizes at 14, and the
    // extra field after the 30 fixed bytes and the name: at 54 for a 24-byte name. Each write
    // replaces exactly as many bytes as were reserved, and the last seek returns to the end so
    // that what follows does not overwrite the entry.
    if (ok() && !(m_file.seek(entry.offset + 4) && WriteAll(m_file, version) && m_file.seek(entry.offset + 14) &&
                  WriteAll(m_file, fields) && m_file.seek(entry.offset + 30 + entry.name.size()) &&
                  WriteAll(m_file, extra) && m_file.seek(end)))
        m_error = m_file.errorString();
}

bool ZipWriter::finish()
{
    const qint64 directoryStart = m_file.pos();
    QByteArray directory;
    for (const Entry &entry : m_entries) {
        // The offset counts here too: a tiny entry that begins beyond 4 GiB needs the ZIP64 fields
        // although its sizes fit.
        const bool large =
            entry.size >= qint64(Max32) || entry.deflatedSize >= qint64(Max32) || entry.offset >= qint64(Max32);
        QByteArray extra;
        if (large) {
            put16(extra, Zip64Id);
            put16(extra, 24);
            put64(extra, quint64(entry.size));
            put64(extra, quint64(entry.deflatedSize));
            put64(extra, quint64(entry.offset));
        }
        put32(directory, 0x02014b50);
        put16(directory, large ? 45 : 20); // made by
        put16(directory, large ? 45 : 20); // needed
        put16(directory, 0);
        put16(directory, 8);
        put16(directory, DosTime);
        put16(directory, DosDate);
        put32(directory, entry.crc);
        // All three values are set to Max32 together, even those that would fit, because the extra
        // field above carries all three and readers look there just for the ones marked so.
        put32(directory, large ? Max32 : quint32(entry.deflatedSize));
        put32(directory, large ? Max32 : quint32(entry.size));
        put16(directory, quint16(entry.name.size()));
        put16(directory, quint16(extra.size()));
        put16(directory, 0); // no comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, large ? Max32 : quint32(entry.offset));
        directory.append(entry.name);
        directory.append(extra);
    }
    write(directory);
    const qint64 directoryEnd = directoryStart + directory.size();
    QByteArray end;
    // Neither the directory's start nor its size can exceed its end, so this one test covers both.
    if (directoryEnd >= qint64(Max32)) { // the ZIP64 end of the directory and its locator
        put32(end, 0x06064b50);
        // The record's length without its signature and this field: 4 bytes of versions, 8 of disk
        // numbers and four 64-bit values.
        put64(end, 44);
        put16(end, 45);
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, m_entries.size());
        put64(end, m_entries.size());
        put64(end, quint64(directory.size()));
        put64(end, quint64(directoryStart));
        put32(end, 0x07064b50);
        put32(end, 0);
        // The ZIP64 end record begins right where the directory ends.
        put64(end, quint64(directoryEnd));
        put32(end, 1);
    }
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint16(m_entries.size()));
    put16(end, quint16(m_entries.size()));
    put32(end, low32(directory.size()));
    put32(end, low32(directoryStart));
    put16(end, 0);
    write(end);
    // close() returns no result, so buffered bytes are flushed first to let a late write failure
    // reach the caller.
    if (ok() && !m_file.flush())
        m_error = m_file.errorString();
    m_file.close();
    return ok();
}
