/*
 * Deflates one block into a growing buffer and takes the CRC-32 of its input, so that blocks made
 * apart can be joined. It keeps no shared state, so calls can run side by side. CombineCrc must be
 * applied in the blocks' order.
 */
#include "core/DeflateBlock.h"

#include <zlib.h>

DeflatedBlock DeflateBlock(QByteArrayView input, int level, bool last, QByteArrayView primer)
{
    DeflatedBlock block;
    block.size = input.size();
    block.crc = quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(input.data()), uInt(input.size())));
    z_stream stream{};
    // Negative window bits give raw deflate without header or trailer. On refusal ok stays false,
    // though size and crc are set.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return block;
    // Only the primer's tail counts: of 100000 bytes the last 32768 are used, from offset 67232.
    const qsizetype primed = std::min(primer.size(), kDeflateWindow);
    if (primed == 0 ||
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(primer.data() + primer.size() - primed),
                             uInt(primed)) == Z_OK) {
        block.bytes.resize(qsizetype(deflateBound(&stream, uLong(input.size()))) + 16);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef *>(block.bytes.data());
        stream.avail_out = uInt(block.bytes.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        int result = Z_OK;
        for (;;) {
            result = deflate(&stream, flush);
            // Room left in the output means the flush is complete; a full buffer may hide more.
            if (result == Z_STREAM_ERROR || stream.avail_out != 0)
                break;
            const qsizetype written = block.bytes.size();
            block.bytes.resize(written * 2);
            // Resizing may move the buffer, so the output pointer is set anew behind the bytes
            // already written.
            stream.next_out = reinterpret_cast<Bytef *>(block.bytes.data() + written);
            stream.avail_out = uInt(block.bytes.size() - written);
        }
        block.ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
        block.bytes.truncate(qsizetype(stream.total_out));
    }
    deflateEnd(&stream);
    return block;
}

quint32 CombineCrc(quint32 before, const DeflatedBlock &block)
{
    return quint32(crc32_combine(uLong(before), uLong(block.crc), z_off_t(block.size)));
}
