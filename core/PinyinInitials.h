#pragma once

#include <QStringView>
#include <QtGlobal>

// The pinyin initials of the Chinese characters, read from the table generated from the
// Unihan readings (resources/pinyin_initials.txt) on first use.

// A character's initials as a set of bits, bit 0 for "a" to bit 25 for "z": every reading's
// initial for a Chinese character (a polyphonic one has several), its own letter for an
// ASCII or full-width letter of either case, none for anything else.
quint32 PinyinInitialsOf(char32_t character);

// Whether the text is made only of ASCII letters, and not empty: a search text that can
// stand for pinyin initials.
bool IsPinyinInitialsText(QStringView text);

// Whether the text holds a run of consecutive characters whose initials spell the letters
// (ASCII letters, case ignored), one character for each letter: "bjkt" in "北京康泰医疗".
bool ContainsPinyinInitials(QStringView text, QStringView letters);
