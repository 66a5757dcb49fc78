#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <future>
#include <system_error>

// One block of a raw deflate stream that is cut into blocks deflated apart, on several
// threads at once, and joined in order: primed with the bytes before it (up to 32 KiB; none
// for the first block, nor where a block need not refer back), ended on a byte boundary (a
// sync flush) unless it is the last, which ends the stream. Any zip reader reads the joined
// blocks as one standard deflate stream.
struct DeflatedBlock {
    QByteArray bytes;
    quint32 crc = 0; // the CRC-32 of the block's input
    qint64 size = 0; // the block's input bytes
    bool ok = false; // false when zlib refused (nothing else may be used then)
};

// The most of the bytes before a block that its deflate can refer to.
constexpr qsizetype kDeflateWindow = qsizetype(1) << 15;

DeflatedBlock DeflateBlock(QByteArrayView input, int level, bool last, QByteArrayView primer = {});

// The CRC-32 of everything before the block followed by the block's input.
quint32 CombineCrc(quint32 before, const DeflatedBlock &block);

// Runs a block's deflate on a thread of its own; when no thread is to be had, when its
// result is asked for.
template <typename Work> std::future<DeflatedBlock> StartDeflate(Work work)
{
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, std::move(work));
    }
}
