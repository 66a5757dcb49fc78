#include "upload/HttpStatusLine.h"

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A reason phrase's characters: HTAB, SP, VCHAR and obs-text.
bool isReasonCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}
} // namespace

std::optional<int> HttpStatusCode(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    // "HTTP/1.1 200 " is the shortest: the reason phrase may be empty, its space may not.
    constexpr qsizetype kCodeAt = 9;
    if (line.size() < kCodeAt + 4 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ')
        return std::nullopt;
    for (qsizetype i = kCodeAt; i < kCodeAt + 3; ++i) {
        if (!isDigit(line[i]))
            return std::nullopt;
    }
    if (line[kCodeAt + 3] != ' ')
        return std::nullopt;
    for (qsizetype i = kCodeAt + 4; i < line.size(); ++i) {
        if (!isReasonCharacter(line[i]))
            return std::nullopt;
    }
    return (line[kCodeAt] - '0') * 100 + (line[kCodeAt + 1] - '0') * 10 + (line[kCodeAt + 2] - '0');
}
