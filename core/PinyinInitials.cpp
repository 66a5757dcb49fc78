#include "core/PinyinInitials.h"

#include <QFile>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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
            // 0x20 leads from lower to upper case, 0xFEE0 from ASCII to full width: "a" (0x61)
            // sets 0x61, 0x41, 0xFF21 and 0xFF41, all to bit 0.
            basic[c] = basic[c - 0x20] = basic[c - 0x20 + 0xFEE0] = basic[c + 0xFEE0] = bit;
        }
        basic[0x212A] = letterBit(u'k'); // KELVIN SIGN
        basic[0x017F] = letterBit(u's'); // LATIN SMALL LETTER LONG S
        QFile file(QStringLiteral(":/pinyin/pinyin_initials.txt"));
        // The letters entered above stay usable without the resource; Chinese characters then
        // match nothing.
        if (!file.open(QIODevice::ReadOnly))
            return;
        // "957F cz": the code point in hexadecimal, a space, the initials.
        const QByteArray data = file.readAll();
        for (qsizetype at = 0; at < data.size();) {
            qsizetype end = data.indexOf('\n', at);
            // A last line without a line feed runs to the end of the data; the next offset is then
            // past the size and ends the loop.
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
            // "cz" gives bits 2 and 25, 0x2000004, so either letter matches. A character that is
            // no letter, such as a carriage return, adds nothing.
            for (const char letter : line.sliced(space + 1))
                bits |= letterBit(char16_t(uchar(letter)));
            if (code < 0x10000)
                basic[code] = bits;
            else
                supplementary.emplace_back(char32_t(code), bits);
        }
        // The binary search in of() needs this order.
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
    // An unpaired surrogate falls through and counts as one unit, so a walk moves on over
    // malformed text too. The offset must lie inside the text.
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
            // One other character voids the whole query: "bj1" is not searched as "bj".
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
        // The next try starts one character on, not behind the failed run: "aab" is found in
        // "aaab" only from the second "a".
        start += width;
    }
    return false;
}

// ---------------------------------------------------------------------------------------

namespace {

// The names of the index: a text's end; a letter's own (1 for "a" to 26 for "z") for a
// character of one initial; none; and from FirstSeveral on, the sets of several initials the
// texts hold, those met after the last name is taken sharing that one.
constexpr std::uint8_t EndOfText = 0;
constexpr std::uint8_t NoInitials = 27;
constexpr std::uint8_t FirstSeveral = 28;
constexpr std::uint8_t SharedName = 255;
constexpr std::size_t TextsAStart = 1024;
constexpr std::size_t Padding = PinyinInitialsIndex::VectorLetters;

} // namespace

PinyinInitialsIndex::PinyinInitialsIndex(std::size_t count, const std::function<QStringView(std::size_t)> &text)
    : m_initials(FirstSeveral, 0), m_count(count)
{
    for (std::uint8_t letter = 1; letter < NoInitials; ++letter)
        m_initials[letter] = quint32(1) << (letter - 1);
    const InitialsTable &initials = table();
    // The name of each character of the basic plane, 0 until it is first met.
    std::vector<std::uint8_t> nameOf(0x10000, 0);
    const auto named = [this](quint32 bits) {
        if (!bits)
            return NoInitials;
        if (std::has_single_bit(bits))
            return std::uint8_t(1 + std::countr_zero(bits));
        for (std::size_t name = FirstSeveral; name < m_initials.size(); ++name)
            if (m_initials[name] == bits)
                return std::uint8_t(name);
        if (m_initials.size() == SharedName)
            return SharedName;
        m_initials.push_back(bits);
        return std::uint8_t(m_initials.size() - 1);
    };
    std::size_t units = 0;
    for (std::size_t number = 0; number < count; ++number)
        units += std::size_t(text(number).size()) + 1;
    // A few zeros more end the codes, so that the bytes after any place can be read.
    m_codes.resize(units + Padding);
    std::uint8_t *code = m_codes.data();
    m_starts.reserve(count / TextsAStart + 1);
    for (std::size_t number = 0; number < count; ++number) {
        if (number % TextsAStart == 0)
            m_starts.push_back(std::size_t(code - m_codes.data()));
        const QStringView characters = text(number);
        for (qsizetype at = 0; at < characters.size();) {
            const auto [character, width] = characterAt(characters, at);
            at += width;
            if (character < 0x10000) {
                std::uint8_t &name = nameOf[character];
                if (!name)
                    name = named(initials.of(character));
                *code++ = name;
            } else {
                *code++ = named(initials.of(character));
            }
        }
        *code++ = EndOfText;
    }
    std::fill_n(code, Padding, EndOfText);
    m_codes.resize(std::size_t(code - m_codes.data()) + Padding);
    m_codes.shrink_to_fit();
    m_initials.resize(SharedName + 1, 0);
}

std::size_t PinyinInitialsIndex::bytes() const
{
    return m_codes.capacity() + m_starts.capacity() * sizeof(std::size_t) + m_initials.capacity() * sizeof(quint32);
}

const std::uint8_t *PinyinInitialsIndex::codesOf(std::size_t number) const
{
    if (number >= m_count)
        return m_codes.data() + m_codes.size() - Padding;
    const std::uint8_t *at = m_codes.data() + m_starts[number / TextsAStart];
    const std::uint8_t *const end = m_codes.data() + m_codes.size();
    for (std::size_t skipped = number % TextsAStart; skipped; --skipped)
        at = static_cast<const std::uint8_t *>(std::memchr(at, EndOfText, std::size_t(end - at))) + 1;
    return at;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

bool PinyinInitialsIndex::HasAvx2()
{
    return __builtin_cpu_supports("avx2");
}

namespace {

// The sixteen bytes in both halves.
__attribute__((target("avx2"))) inline __m256i BothHalves(const std::array<std::uint8_t, 16> &values)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values.data())));
}

// Zero where the name is none of the set, by its tables of the low four bits (for high four
// bits of 0 to 7 and of 8 to 15).
__attribute__((target("avx2"))) inline __m256i InSet(__m256i names, __m256i lowTable, __m256i highTable)
{
    const __m256i fourBits = _mm256_set1_epi8(0x0F);
    const __m256i bitOfHigh = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 1, 2, 4, 8, 16, 32, 64, char(128), 1,
                                               2, 4, 8, 16, 32, 64, char(128), 1, 2, 4, 8, 16, 32, 64, char(128));
    const __m256i low = _mm256_and_si256(names, fourBits);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(names, 4), fourBits);
    const __m256i group = _mm256_blendv_epi8(_mm256_shuffle_epi8(highTable, low), _mm256_shuffle_epi8(lowTable, low),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8(8), high));
    return _mm256_and_si256(group, _mm256_shuffle_epi8(bitOfHigh, high));
}

} // namespace

// Thirty-two places at a time, up to the first whose name and the next ones spell the first
// letters, while 32 places are left; counts the texts' ends passed over.
__attribute__((target("avx2"))) const std::uint8_t *
PinyinInitialsIndex::SkipAvx2(const Search &search, const std::uint8_t *at, const std::uint8_t *end, std::size_t &ends)
{
    const std::size_t letters = search.m_vectorLetters;
    __m256i low[VectorLetters];
    __m256i high[VectorLetters];
    for (std::size_t letter = 0; letter < letters; ++letter) {
        low[letter] = BothHalves(search.m_byLowBits[letter][0]);
        high[letter] = BothHalves(search.m_byLowBits[letter][1]);
    }
    const __m256i zero = _mm256_setzero_si256();
    for (; end - at >= 32; at += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        __m256i fails = _mm256_cmpeq_epi8(InSet(here, low[0], high[0]), zero);
        for (std::size_t letter = 1; letter < letters; ++letter) {
            const __m256i names = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + letter));
            fails = _mm256_or_si256(fails, _mm256_cmpeq_epi8(InSet(names, low[letter], high[letter]), zero));
        }
        const unsigned textEnds = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, zero)));
        if (const unsigned places = ~unsigned(_mm256_movemask_epi8(fails))) {
            const int place = std::countr_zero(places);
            ends += std::size_t(std::popcount(textEnds & ((1u << place) - 1)));
            return at + place;
        }
        ends += std::size_t(std::popcount(textEnds));
    }
    return at;
}

#else

bool PinyinInitialsIndex::HasAvx2()
{
    return false;
}

const std::uint8_t *PinyinInitialsIndex::SkipAvx2(const Search &, const std::uint8_t *at, const std::uint8_t *,
                                                  std::size_t &)
{
    return at;
}

#endif

PinyinInitialsIndex::Search::Search(const PinyinInitialsIndex &index, const PinyinInitials &letters)
{
    const QVarLengthArray<quint32, 16> &bits = letters.letterBits();
    m_spells.resize(std::size_t(bits.size()));
    for (std::size_t letter = 0; letter < m_spells.size(); ++letter) {
        for (std::size_t name = 0; name < 256; ++name)
            m_spells[letter][name] =
                name < index.m_initials.size() && (index.m_initials[name] & bits[qsizetype(letter)]);
        m_spells[letter][SharedName] = true;
    }
    // By a name's low four bits, the names of each group of eight values of its high four
    // bits that spell the letter, a bit each: the same sets, as vector instructions look up.
    m_vectorLetters = std::min(m_spells.size(), VectorLetters);
    for (std::size_t letter = 0; letter < m_vectorLetters; ++letter)
        for (std::size_t name = 0; name < 256; ++name)
            if (m_spells[letter][name])
                m_byLowBits[letter][name >> 7][name & 15] |= std::uint8_t(1u << (name >> 4 & 7));
}

void PinyinInitialsIndex::find(const Search &search, std::size_t first, std::size_t last, std::vector<int> &found,
                               const std::function<bool(std::size_t)> &recheck) const
{
    last = std::min(last, m_count);
    const std::vector<std::array<bool, 256>> &spells = search.m_spells;
    if (first >= last || spells.empty())
        return;
    const std::size_t second = spells.size() > 1 ? 1 : 0;
    const std::uint8_t *at = codesOf(first);
    const std::uint8_t *const end = codesOf(last);
    // A text's zero ends every run of letters, which can so never reach into the next text.
    // The texts' numbers are counted only up to where something is found. Most places fail
    // at the first letters, looked at together (the zeros at the codes' end leave names to
    // look at after every place).
    std::size_t number = first;
    const std::uint8_t *counted = at;
    const std::array<bool, 256> &spellsFirst = spells[0];
    const std::array<bool, 256> &spellsSecond = spells[second];
    static const bool vectors = HasAvx2();
    while (at < end) {
        if (vectors) {
            number += std::size_t(std::count(counted, at, EndOfText));
            at = SkipAvx2(search, at, end, number);
            counted = at;
        }
        // Eight places at a time, without a jump between them.
        for (; end - at >= 8; at += 8) {
            unsigned places = 0;
            for (unsigned i = 0; i < 8; ++i)
                places |= (unsigned(spellsFirst[at[i]]) & unsigned(spellsSecond[at[i + second]])) << i;
            if (places) {
                at += std::countr_zero(places);
                break;
            }
        }
        if (at >= end)
            break;
        if (!(spellsFirst[at[0]] && spellsSecond[at[second]])) {
            ++at;
            continue;
        }
        std::size_t matched = 1;
        bool shared = at[0] == SharedName;
        while (matched < spells.size() && spells[matched][at[matched]]) {
            shared |= at[matched] == SharedName;
            ++matched;
        }
        if (matched < spells.size()) {
            ++at;
            continue;
        }
        number += std::size_t(std::count(counted, at, EndOfText));
        // Found, or to be looked at again: either way the text is decided.
        if (!shared || recheck(number))
            found.push_back(int(number));
        at = static_cast<const std::uint8_t *>(std::memchr(at, EndOfText, std::size_t(end - at))) + 1;
        counted = at;
        ++number;
    }
}
