#include "exchange/GbkDecoding.h"

#include <libxml/encoding.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(LIBXML_ICONV_ENABLED) && __has_include(<iconv.h>)
#include <iconv.h>
#define MERVANTA_GBK_TABLE 1
#endif

#ifdef MERVANTA_GBK_TABLE
namespace {
// A character's UTF-8 bytes in the low three bytes, their count in the top byte; zero for
// no character.
using Utf8 = std::uint32_t;

enum : Utf8 { Invalid = 0, Lead = 0xFF000000u };

struct Table {
    std::array<Utf8, 128> single{};             // bytes 0x80..0xFF: a character, a lead byte or invalid
    std::array<Utf8, 128 * 256> pair{};         // lead 0x80..0xFF, then the second byte
};

Table *g_table = nullptr;

// The converter's UTF-8 for the bytes when they are exactly one character.
Utf8 convert(iconv_t cd, const char *bytes, std::size_t length, bool *incomplete)
{
    char in[2];
    std::memcpy(in, bytes, length);
    char out[8];
    char *inPtr = in;
    char *outPtr = out;
    std::size_t inLeft = length, outLeft = sizeof out;
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    *incomplete = result == std::size_t(-1) && inLeft == length && length == 1 && errno == EINVAL;
    const std::size_t written = sizeof out - outLeft;
    if (result == std::size_t(-1) || inLeft != 0 || written == 0 || written > 3)
        return Invalid;
    // Exactly one character: UTF-8 continuation bytes after the first only.
    for (std::size_t i = 1; i < written; ++i)
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80)
            return Invalid;
    Utf8 value = Utf8(written) << 24;
    for (std::size_t i = 0; i < written; ++i)
        value |= Utf8(static_cast<unsigned char>(out[i])) << (8 * i);
    return value;
}

bool buildTable(Table &table)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == iconv_t(-1))
        return false;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const char one = char(lead);
        bool incomplete = false;
        const Utf8 single = convert(cd, &one, 1, &incomplete);
        table.single[std::size_t(lead - 0x80)] = incomplete ? Lead : single;
        if (!incomplete)
            continue;
        for (int second = 0; second <= 0xFF; ++second) {
            const char two[2] = {char(lead), char(second)};
            bool ignored = false;
            table.pair[std::size_t(lead - 0x80) * 256 + std::size_t(second)] = convert(cd, two, 2, &ignored);
        }
    }
    iconv_close(cd);
    return true;
}

bool put(unsigned char *&out, const unsigned char *outEnd, Utf8 value)
{
    const unsigned length = value >> 24;
    if (std::size_t(outEnd - out) < length)
        return false;
    for (unsigned i = 0; i < length; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i));
    return true;
}

// The parser's input function: converts as far as input and room go, stops before an
// incomplete last character, and reports the first invalid sequence with -2 (what was
// converted before it counted), as the converter does.
int gbkToUtf8(unsigned char *out, int *outLength, const unsigned char *in, int *inLength)
{
    const Table &table = *g_table;
    const unsigned char *from = in;
    const unsigned char *const inEnd = in + *inLength;
    unsigned char *to = out;
    unsigned char *const outEnd = out + *outLength;
    int result = 0;
    while (from < inEnd) {
        const unsigned char byte = *from;
        if (byte < 0x80) {
            if (to == outEnd)
                break;
            *to++ = byte;
            ++from;
            continue;
        }
        const Utf8 single = table.single[byte - 0x80];
        if (single == Lead) {
            if (inEnd - from < 2)
                break;
            const Utf8 value = table.pair[std::size_t(byte - 0x80) * 256 + from[1]];
            if (value == Invalid) {
                result = -2;
                break;
            }
            if (!put(to, outEnd, value))
                break;
            from += 2;
        } else if (single == Invalid) {
            result = -2;
            break;
        } else {
            if (!put(to, outEnd, single))
                break;
            ++from;
        }
    }
    *inLength = int(from - in);
    *outLength = int(to - out);
    return result < 0 ? result : *outLength;
}
} // namespace
#endif

void UseGbkDecodingTable()
{
#ifdef MERVANTA_GBK_TABLE
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    // The converter's own handler keeps the writing direction.
    xmlCharEncodingHandlerPtr converter = xmlFindCharEncodingHandler("GBK");
    if (!converter)
        return;
    if (!converter->iconv_out || converter->input || converter->output) {
        xmlCharEncCloseFunc(converter);
        return;
    }
    static Table table;
    if (!buildTable(table)) {
        xmlCharEncCloseFunc(converter);
        return;
    }
    g_table = &table;
    // Registered handlers are found before the converter and never closed by the parser.
    xmlCharEncodingHandlerPtr handler = xmlNewCharEncodingHandler("GBK", gbkToUtf8, nullptr);
    if (!handler) {
        xmlCharEncCloseFunc(converter);
        return;
    }
    handler->iconv_out = converter->iconv_out;
    converter->iconv_out = nullptr;
    xmlCharEncCloseFunc(converter);
#endif
}
