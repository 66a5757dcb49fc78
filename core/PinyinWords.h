#pragma once

#include <QString>
#include <QStringView>

// The words that the Chinese order reads otherwise than character by character: place
// names and common words of enterprise names (长春 is Chángchūn, though 长 alone sorts
// under zhǎng; 厦门 is Xiàmén, 银行 yínháng). The table, generated from CC-CEDICT
// (resources/pinyin_words.txt), names for each word characters of one reading alone that
// stand in for its characters; it is read on first use, from any thread.

// The text with each word of the table, the longest first from left to right, replaced by
// its stand-ins, so that its collation key sorts the word under its own reading. The text
// itself when it holds no such word; else the buffer, which holds the replaced text.
QStringView PinyinWordsReadAlike(QStringView text, QString &buffer);
