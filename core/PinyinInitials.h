#pragma once

#include <QStringView>
#include <QVarLengthArray>
#include <QtGlobal>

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

private:
    QVarLengthArray<quint32, 16> m_letters; // the letters' bits, in order
};
