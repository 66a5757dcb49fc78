#pragma once

#include <QStringView>
#include <QVarLengthArray>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The pinyin initials of the Chinese characters, read from the table generated from the
// Unihan readings (resources/pinyin_initials.txt) on first use.

// A search text read as pinyin initials: "bjkt" is found in "北京康泰医疗", one character
// for each letter. Only a text made of ASCII letters alone can be read so. A Chinese
// character stands for the initial of each of its readings (a polyphonic one for several),
// an ASCII or full-width letter of either case for itself (so do the Kelvin sign and the
// long s for the letters they fold to), anything else for none.
class PinyinInitials {
public:
    explicit PinyinInitials(QStringView letters);

    // Whether the text was made of ASCII letters alone, and not empty.
    bool isValid() const { return !m_letters.isEmpty(); }
    // Whether the text holds a run of consecutive characters whose initials spell the
    // letters, letter case ignored. An ASCII letter spells itself, so a text that holds
    // the letters themselves is found too.
    bool foundIn(QStringView text) const;

    // The letters' bits, in order, bit 0 for "a" to bit 25 for "z".
    const QVarLengthArray<quint32, 16> &letterBits() const { return m_letters; }

private:
    QVarLengthArray<quint32, 16> m_letters; // the letters' bits, in order
};

// Many texts' initials in one stretch of memory, for a search through them all at once that
// finds what PinyinInitials::foundIn finds in each. A byte a character names its initials:
// a letter's own name for a single one, a name for each set of several the texts hold, and
// a zero byte ends each text. Should the texts hold more different sets of several initials
// than a byte can name, the ones met last share one name; a text found through it is
// looked at again as text.
class PinyinInitialsIndex {
public:
    // How many of the letters the vector instructions look at together.
    static constexpr std::size_t VectorLetters = 4;

    PinyinInitialsIndex() = default;
    // The index of the texts given by number, 0 to count - 1.
    PinyinInitialsIndex(std::size_t count, const std::function<QStringView(std::size_t)> &text);

    std::size_t count() const { return m_count; }
    // The memory it takes, in bytes.
    std::size_t bytes() const;
    // A search of the index for the letters: which names spell each letter, worked out once
    // for all the parts of the texts it goes through.
    class Search {
    public:
        Search(const PinyinInitialsIndex &index, const PinyinInitials &letters);

    private:
        friend class PinyinInitialsIndex;
        std::vector<std::array<bool, 256>> m_spells; // letter -> name -> whether it spells it
        // The first letters' names again, for vector instructions: by the high bit of the
        // name and its low four bits, a bit for each value of bits 4 to 6.
        std::array<std::array<std::array<std::uint8_t, 16>, 2>, VectorLetters> m_byLowBits{};
        std::size_t m_vectorLetters = 0; // how many letters they are
    };

    // Appends to found the numbers of the texts from first to before last in which the search's
    // letters are found, in order. recheck(number) is PinyinInitials::foundIn over that text,
    // asked only for a text found through a shared name.
    void find(const Search &search, std::size_t first, std::size_t last, std::vector<int> &found,
              const std::function<bool(std::size_t)> &recheck) const;

private:
    // Where the text's codes begin; the end of the last for the count.
    const std::uint8_t *codesOf(std::size_t number) const;
    // Whether the processor has the vector instructions SkipAvx2 uses.
    static bool HasAvx2();
    // Passes over places that cannot begin a find, many at a time, and adds the texts' ends
    // passed over to ends.
    static const std::uint8_t *SkipAvx2(const Search &search, const std::uint8_t *at, const std::uint8_t *end,
                                        std::size_t &ends);

    std::vector<std::uint8_t> m_codes; // each text's characters' names, then a zero; VectorLetters zeros more
    std::vector<std::size_t> m_starts; // where every 1024th text begins
    std::vector<quint32> m_initials;   // name -> the initials' bits
    std::size_t m_count = 0;
};
