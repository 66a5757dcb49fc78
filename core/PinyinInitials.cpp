#include "core/PinyinInitials.h"

#include <QFile>
#include <QVarLengthArray>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

quint32 letterBit(char16_t letter)
{
    if (letter >= u'a' && letter <= u'z')
        return 1u << (letter - u'a');
    if (letter >= u'A' && letter <= u'Z')
        return 1u << (letter - u'A');
    return 0;
}

// Each character's initials as a set of bits, bit 0 for "a" to bit 25 for "z": a direct
// look-up for the basic plane and a sorted list for the rest.
struct InitialsTable {
    std::vector<quint32> basic = std::vector<quint32>(0x10000, 0);
    std::vector<std::pair<char32_t, quint32>> supplementary;

    InitialsTable()
    {
        for (char16_t c = u'a'; c <= u'z'; ++c) {
            const quint32 bit = letterBit(c);
            basic[c] = basic[c - 0x20] = basic[c - 0x20 + 0xFEE0] = basic[c + 0xFEE0] = bit;
        }
        basic[0x212A] = letterBit(u'k'); // KELVIN SIGN
        basic[0x017F] = letterBit(u's'); // LATIN SMALL LETTER LONG S
        QFile file(QStringLiteral(":/pinyin/pinyin_initials.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        // "957F cz": the code point in hexadecimal, a space, the initials.
        const QByteArray data = file.readAll();
        for (qsizetype at = 0; at < data.size();) {
            qsizetype end = data.indexOf('\n', at);
            if (end < 0)
                end = data.size();
            const QByteArrayView line(data.constData() + at, end - at);
            at = end + 1;
            const qsizetype space = line.indexOf(' ');
            if (line.startsWith('#') || space <= 0)
                continue;
            bool ok = false;
            const uint code = line.first(space).toUInt(&ok, 16);
            if (!ok || code > 0x10FFFF)
                continue;
            quint32 bits = 0;
            for (const char letter : line.sliced(space + 1))
                bits |= letterBit(char16_t(uchar(letter)));
            if (code < 0x10000)
                basic[code] = bits;
            else
                supplementary.emplace_back(char32_t(code), bits);
        }
        std::sort(supplementary.begin(), supplementary.end());
    }

    quint32 of(char32_t character) const
    {
        if (character < 0x10000)
            return basic[character];
        const auto found =
            std::lower_bound(supplementary.begin(), supplementary.end(), std::pair<char32_t, quint32>(character, 0));
        return found != supplementary.end() && found->first == character ? found->second : 0;
    }
};

const InitialsTable &table()
{
    static const InitialsTable loaded;
    return loaded;
}

// The character at the offset and the number of code units it takes.
std::pair<char32_t, qsizetype> characterAt(QStringView text, qsizetype at)
{
    const QChar unit = text[at];
    if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[at + 1]), 2};
    return {unit.unicode(), 1};
}

} // namespace

PinyinInitials::PinyinInitials(QStringView letters)
{
    for (QChar letter : letters) {
        const quint32 bit = letter.unicode() < 0x80 ? letterBit(letter.unicode()) : 0;
        if (!bit) {
            m_letters.clear();
            return;
        }
        m_letters.append(bit);
    }
}

bool PinyinInitials::foundIn(QStringView text) const
{
    if (m_letters.isEmpty())
        return false;
    const InitialsTable &initials = table();
    for (qsizetype start = 0; start < text.size();) {
        const auto [first, width] = characterAt(text, start);
        if (initials.of(first) & m_letters[0]) {
            qsizetype at = start + width;
            qsizetype matched = 1;
            while (matched < m_letters.size() && at < text.size()) {
                const auto [character, size] = characterAt(text, at);
                if (!(initials.of(character) & m_letters[matched]))
                    break;
                at += size;
                ++matched;
            }
            if (matched == m_letters.size())
                return true;
        }
        start += width;
    }
    return false;
}
