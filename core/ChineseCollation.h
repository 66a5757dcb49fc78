#pragma once

#include <QStringView>
#include <atomic>
#include <vector>

// The Chinese order of texts: ICU's zh collation for zh_CN, so Chinese sorts by pinyin,
// compared at its first level, where ASCII letter case and the difference of full-width
// and half-width forms do not count, with digit runs sorted as numbers. ICU places each
// character under one reading of its own; a word that reads a character otherwise (a
// place name, a common word of enterprise names: 长春, 厦门, 银行) sorts under the word's
// reading (PinyinWordsReadAlike). The collation is asked through ICU itself rather than
// QCollator, so that each sort key comes in one call and the keys lie side by side in
// one buffer: the 100,000 values of a column sort in a fraction of the time.
//
// Returns the places of the texts in that order, in the texts' own order: the first text
// in the order has place 0, equal texts share a place, and places follow without gaps.
// When stop is given and set on the way, the work ends early and the places are empty.
std::vector<int> ChineseOrderPlaces(const std::vector<QStringView> &texts, const std::atomic<bool> *stop = nullptr);
