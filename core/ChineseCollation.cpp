#include "core/ChineseCollation.h"

#include "core/PinyinWords.h"

#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <numeric>
#include <thread>

#include <unicode/ucol.h>

namespace {

struct CollatorClose {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorClose>;

Collator openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open("zh_CN", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_PRIMARY, &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    return U_FAILURE(status) ? nullptr : std::move(collator);
}

// A text's sort key in its part's buffer, padded with zeros to whole pieces of eight
// bytes; a key holds no zero byte but its terminator.
struct Key {
    quint64 piece;  // the eight bytes being compared, as a number; once sorted, the first eight
    quint64 second; // once sorted, the next eight, or zero when the key ends in the first
    const char *bytes;
    int text;
};

// The sort keys of a stretch of the texts, side by side in large blocks. A block is only
// reserved, its pages taken as the keys fill it; at this size the C library maps each
// block by itself and gives it back whole when it goes, rather than keeping the room in
// the heap of the thread that made it.
struct KeyPart {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<Key> keys;
};
constexpr std::size_t KeyBlockBytes = std::size_t(64) << 20;

// Sorts keys that agree up to the depth by their bytes from there on, eight at a time, so
// the comparisons are of numbers; only keys that agree in a piece look at the next one.
void sortKeys(Key *first, Key *last, std::size_t depth)
{
    for (Key *key = first; key != last; ++key)
        key->piece = qFromBigEndian<quint64>(key->bytes + depth);
    std::sort(first, last, [](const Key &a, const Key &b) { return a.piece < b.piece; });
    for (Key *run = first; run != last;) {
        Key *end = run + 1;
        while (end != last && end->piece == run->piece)
            ++end;
        // A piece that ends in a zero byte holds its key's terminator: the keys are equal.
        if (end - run > 1 && (run->piece & 0xff) != 0)
            sortKeys(run, end, depth + 8);
        run = end;
    }
}

// Without the collation (no ICU data), code-point order with letter case ignored.
std::vector<int> plainPlaces(const std::vector<QStringView> &texts)
{
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    const auto compare = [&texts](int a, int b) {
        return texts[std::size_t(a)].compare(texts[std::size_t(b)], Qt::CaseInsensitive);
    };
    std::sort(order.begin(), order.end(), [&compare](int a, int b) { return compare(a, b) < 0; });
    std::vector<int> places(texts.size());
    int place = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || compare(order[i - 1], order[i]) != 0)
            ++place;
        places[std::size_t(order[i])] = place;
    }
    return places;
}

// The sort keys of texts [begin, end), made with a collator of the part's own.
KeyPart partKeys(const UCollator *shared, const std::vector<QStringView> &texts, std::size_t begin, std::size_t end,
                 const std::atomic<bool> *stop)
{
    KeyPart part;
    UErrorCode status = U_ZERO_ERROR;
    const Collator collator(ucol_clone(shared, &status));
    if (U_FAILURE(status) || !collator)
        throw std::bad_alloc();
    std::vector<Key> &keys = part.keys;
    keys.resize(end - begin);
    std::size_t blockUsed = 0;
    std::size_t blockSize = 0;
    // Room for a key of this many bytes and its padding, in the last block or a new one.
    const auto room = [&](std::size_t size) {
        size += 8;
        if (blockSize - blockUsed < size) {
            blockSize = std::max(KeyBlockBytes, size);
            part.blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
            blockUsed = 0;
        }
        return part.blocks.back().get() + blockUsed;
    };
    QString readAlike;
    for (std::size_t i = begin; i < end; ++i) {
        if (stop && i % 256 == 0 && stop->load())
            return {};
        const QStringView text = PinyinWordsReadAlike(texts[i], readAlike);
        const auto *units = reinterpret_cast<const UChar *>(text.utf16());
        const int length = int(qMin<qsizetype>(text.size(), INT_MAX / 8));
        // Room for a usual key; a longer one is asked for again with the room it needs.
        std::size_t size = std::size_t(length) * 4 + 16;
        char *at = room(size);
        const std::size_t made =
            std::size_t(ucol_getSortKey(collator.get(), units, length, reinterpret_cast<uint8_t *>(at), int(size)));
        if (made > size) {
            at = room(made);
            ucol_getSortKey(collator.get(), units, length, reinterpret_cast<uint8_t *>(at), int(made));
        }
        // The size counts the terminator; zero means ICU failed, and the key is empty.
        size = qMax<std::size_t>(made, 1);
        at[size - 1] = 0;
        const std::size_t padded = (size + 7) / 8 * 8;
        std::fill(at + size, at + padded, char(0));
        blockUsed += padded;
        keys[i - begin] = {0, 0, at, int(i)};
    }
    sortKeys(keys.data(), keys.data() + keys.size(), 0);
    // The merge compares the first sixteen bytes as numbers, read here beside the others.
    for (Key &key : keys) {
        key.piece = qFromBigEndian<quint64>(key.bytes);
        key.second = (key.piece & 0xff) != 0 ? qFromBigEndian<quint64>(key.bytes + 8) : 0;
    }
    return part;
}

// The keys' order, by their first sixteen bytes as numbers and only then by the rest; a
// piece that ends in a zero byte holds its key's terminator.
int compareKeys(const Key &a, const Key &b)
{
    if (a.piece != b.piece)
        return a.piece < b.piece ? -1 : 1;
    if ((a.piece & 0xff) == 0)
        return 0;
    if (a.second != b.second)
        return a.second < b.second ? -1 : 1;
    return (a.second & 0xff) == 0 ? 0 : std::strcmp(a.bytes + 16, b.bytes + 16);
}

// A stretch of a sorted part's keys.
struct Run {
    const Key *key;
    const Key *end;
};

// Merges the runs through a heap of their next keys and gives each key's text its place
// among them, counted from 0: the place of the key before it, or the next when it differs.
// Returns the number of places.
int placeRuns(std::vector<Run> fronts, std::vector<int> &places)
{
    std::erase_if(fronts, [](const Run &run) { return run.key == run.end; });
    // std::push_heap keeps the greatest first: the heap is ordered by "comes later".
    const auto later = [](const Run &a, const Run &b) { return compareKeys(*a.key, *b.key) > 0; };
    std::make_heap(fronts.begin(), fronts.end(), later);
    int place = -1;
    const Key *previous = nullptr;
    while (!fronts.empty()) {
        std::pop_heap(fronts.begin(), fronts.end(), later);
        Run &next = fronts.back();
        if (!previous || compareKeys(*previous, *next.key) != 0)
            ++place;
        places[std::size_t(next.key->text)] = place;
        previous = next.key;
        if (++next.key != next.end)
            std::push_heap(fronts.begin(), fronts.end(), later);
        else
            fronts.pop_back();
    }
    return place + 1;
}

void shiftPlaces(const std::vector<Run> &runs, int by, std::vector<int> &places)
{
    for (const Run &run : runs)
        for (const Key *key = run.key; key != run.end; ++key)
            places[std::size_t(key->text)] += by;
}

} // namespace

std::vector<int> ChineseOrderPlaces(const std::vector<QStringView> &texts, const std::atomic<bool> *stop)
{
    const Collator collator = openCollator();
    if (!collator)
        return plainPlaces(texts);

    // Making the keys is most of the work: a large column is shared out among a few
    // threads, each making and sorting the keys of a stretch of the texts, with a collator
    // of its own; the sorted stretches are then merged.
    constexpr std::size_t TextsPerPart = 50000;
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t parts = std::clamp<std::size_t>(texts.size() / TextsPerPart, 1, threads);
    std::vector<std::future<KeyPart>> running;
    for (std::size_t p = 1; p < parts; ++p)
        running.push_back(std::async(std::launch::async, partKeys, collator.get(), std::cref(texts),
                                     texts.size() * p / parts, texts.size() * (p + 1) / parts, stop));
    std::vector<KeyPart> keyParts;
    keyParts.push_back(partKeys(collator.get(), texts, 0, texts.size() / parts, stop));
    for (std::future<KeyPart> &part : running)
        keyParts.push_back(part.get());
    if (stop && stop->load())
        return {};

    // The sorted parts are merged in as many ranges of keys, side by side: the ranges are
    // cut at keys of the first part, and every part at the first of its keys not before
    // the cut, so that equal keys fall into one range. Each range places its texts from 0;
    // then the places of the ranges before are added.
    const std::vector<Key> &first = keyParts.front().keys;
    std::vector<std::vector<Run>> ranges(first.empty() ? 1 : parts);
    std::vector<const Key *> from;
    for (const KeyPart &part : keyParts)
        from.push_back(part.keys.data());
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const bool last = r + 1 == ranges.size();
        for (std::size_t p = 0; p < keyParts.size(); ++p) {
            const std::vector<Key> &keys = keyParts[p].keys;
            const Key *to = keys.data() + keys.size();
            if (!last) {
                const Key &cut = first[first.size() * (r + 1) / ranges.size()];
                to = std::lower_bound(from[p], to, cut,
                                      [](const Key &key, const Key &at) { return compareKeys(key, at) < 0; });
            }
            ranges[r].push_back({from[p], to});
            from[p] = to;
        }
    }
    std::vector<int> places(texts.size());
    std::vector<int> counts(ranges.size());
    {
        std::vector<std::future<int>> placing;
        for (std::size_t r = 1; r < ranges.size(); ++r)
            placing.push_back(std::async(std::launch::async, placeRuns, ranges[r], std::ref(places)));
        counts[0] = placeRuns(ranges[0], places);
        for (std::size_t r = 1; r < ranges.size(); ++r)
            counts[r] = placing[r - 1].get();
    }
    {
        std::vector<std::future<void>> shifting;
        int before = counts[0];
        for (std::size_t r = 1; r < ranges.size(); before += counts[r++])
            shifting.push_back(
                std::async(std::launch::async, shiftPlaces, std::cref(ranges[r]), before, std::ref(places)));
        for (std::future<void> &shifted : shifting)
            shifted.get();
    }
    return places;
}
