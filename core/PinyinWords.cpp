#include "core/PinyinWords.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace {

struct Word {
    QString word;
    QString standIn;
};

// The words by their first two code units, the longest first; every word has two or more.
struct WordTable {
    std::vector<Word> words;
    std::vector<int> start = std::vector<int>(0x10001, 0); // first unit -> first word; one more at the end

    WordTable()
    {
        QFile file(QStringLiteral(":/pinyin/pinyin_words.txt"));
        if (file.open(QIODevice::ReadOnly)) {
            // "长春 常春 chang2-chun1": the word, its stand-ins, its reading.
            const QString text = QString::fromUtf8(file.readAll());
            for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1Char('#')))
                    continue;
                const QList<QStringView> fields = line.split(QLatin1Char(' '));
                // The sort and BySecondUnit read word[1] unchecked, so a shorter word must not
                // enter the table. The reading in the third field is not used.
                if (fields.size() < 2 || fields[0].size() < 2 || fields[1].isEmpty())
                    continue;
                words.push_back({fields[0].toString(), fields[1].toString()});
            }
        }
        std::sort(words.begin(), words.end(), [](const Word &a, const Word &b) {
            if (a.word[0] != b.word[0])
                return a.word[0] < b.word[0];
            if (a.word[1] != b.word[1])
                return a.word[1] < b.word[1];
            return a.word.size() != b.word.size() ? a.word.size() > b.word.size() : a.word < b.word;
        });
        // Counts go one slot up, so that the running sum turns them into bounds. With two words
        // under unit 5 and one under 7, start[5] is 0, start[6] and start[7] are 2 and start[8] is
        // 3: unit 5 owns words 0 to 1, unit 7 word 2.
        for (const Word &word : words)
            ++start[std::size_t(word.word.front().unicode()) + 1];
        for (std::size_t unit = 1; unit < start.size(); ++unit)
            start[unit] += start[unit - 1];
    }
};

// Orders the words of one first unit by their second.
struct BySecondUnit {
    bool operator()(const Word &word, QChar unit) const { return word.word[1] < unit; }
    bool operator()(QChar unit, const Word &word) const { return unit < word.word[1]; }
};

const WordTable &table()
{
    // C++ initialises a local static once even when threads race here; afterwards the table is
    // only read.
    static const WordTable loaded;
    return loaded;
}

} // namespace

QStringView PinyinWordsReadAlike(QStringView text, QString &buffer)
{
    const WordTable &words = table();
    qsizetype copied = 0; // units of the text taken into the buffer so far
    bool replaced = false;
    for (qsizetype at = 0; at < text.size();) {
        const std::size_t unit = text[at].unicode();
        const Word *match = nullptr;
        if (words.start[unit] != words.start[unit + 1] && at + 1 < text.size()) {
            const QChar second = text[at + 1];
            const auto [first, last] =
                std::equal_range(words.words.begin() + words.start[unit], words.words.begin() + words.start[unit + 1],
                                 second, BySecondUnit());
            const QStringView rest = text.sliced(at);
            // Words sharing both units are sorted by falling length, so the first hit is the
            // longest.
            for (auto word = first; word != last && !match; ++word)
                if (rest.startsWith(word->word))
                    match = &*word;
        }
        if (!match) {
            ++at;
            continue;
        }
        if (!replaced) {
            buffer.clear();
            replaced = true;
        }
        buffer.append(text.sliced(copied, at - copied));
        buffer.append(match->standIn);
        at += match->word.size();
        copied = at;
    }
    if (!replaced)
        return text;
    buffer.append(text.sliced(copied));
    // The view returned points into the buffer, so it holds only until the caller changes or
    // destroys that.
    return buffer;
}
