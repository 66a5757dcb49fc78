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
// A character's UTF-8 bytes and their count; a count of 0 for no character, Lead for a
// byte that starts a pair.
struct Utf8 {
    unsigned char bytes[3];
    unsigned char length;
};
static_assert(sizeof(Utf8) == 4);

constexpr unsigned char Lead = 0xFF;

struct Table {
    std::array<Utf8, 128> single{};     // bytes 0x80..0xFF: a character, a lead byte or invalid
    std::array<Utf8, 128 * 256> pair{}; // lead 0x80..0xFF, then the second byte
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
    const int error = errno;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    *incomplete = result == std::size_t(-1) && inLeft == length && length == 1 && error == EINVAL;
    const std::size_t written = sizeof out - outLeft;
    Utf8 value{};
    if (result == std::size_t(-1) || inLeft != 0 || written == 0 || written > 3)
        return value;
    // Exactly one character: UTF-8 continuation bytes after the first only.
    for (std::size_t i = 1; i < written; ++i)
        if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80)
            return value;
    std::memcpy(value.bytes, out, written);
    value.length = static_cast<unsigned char>(written);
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
        Utf8 &single = table.single[std::size_t(lead - 0x80)];
        single = convert(cd, &one, 1, &incomplete);
        if (!incomplete)
            continue;
        single.length = Lead;
        for (int second = 0; second <= 0xFF; ++second) {
            const char two[2] = {char(lead), char(second)};
            bool ignored = false;
            table.pair[std::size_t(lead - 0x80) * 256 + std::size_t(second)] = convert(cd, two, 2, &ignored);
        }
    }
    iconv_close(cd);
    return true;
}

bool put(unsigned char *&out, const unsigned char *outEnd, const Utf8 &value)
{
    const std::size_t room = std::size_t(outEnd - out);
    if (room >= sizeof(Utf8)) {
        std::memcpy(out, value.bytes, sizeof(Utf8)); // the byte after the character is written over later
    } else if (room >= value.length) {
        std::memcpy(out, value.bytes, value.length);
    } else {
        return false;
    }
    out += value.length;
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
        // Runs of ASCII (markup, digits) eight bytes at a time.
        while (inEnd - from >= 8 && outEnd - to >= 8) {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            if (word & 0x8080808080808080ull)
                break;
            std::memcpy(to, from, 8);
            from += 8;
            to += 8;
        }
        if (from == inEnd)
            break;
        const unsigned char byte = *from;
        if (byte < 0x80) {
            if (to == outEnd)
                break;
            *to++ = byte;
            ++from;
            continue;
        }
        const Utf8 &single = table.single[byte - 0x80];
        if (single.length == Lead) {
            if (inEnd - from < 2)
                break;
            const Utf8 &value = table.pair[std::size_t(byte - 0x80) * 256 + from[1]];
            if (value.length == 0) {
                result = -2;
                break;
            }
            if (!put(to, outEnd, value))
                break;
            from += 2;
        } else if (single.length == 0) {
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
