#include "core/ChineseCollation.h"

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
    quint64 piece; // the eight bytes being compared, as a number
    std::size_t offset;
    int text;
};

// The sort keys of a stretch of the texts, side by side in one buffer.
struct KeyPart {
    std::vector<char> bytes;
    std::vector<Key> keys; // offsets into bytes
};

// Sorts keys that agree up to the depth by their bytes from there on, eight at a time, so
// the comparisons are of numbers; only keys that agree in a piece look at the next one.
void sortKeys(Key *first, Key *last, std::size_t depth, const char *bytes)
{
    for (Key *key = first; key != last; ++key)
        key->piece = qFromBigEndian<quint64>(bytes + key->offset + depth);
    std::sort(first, last, [](const Key &a, const Key &b) { return a.piece < b.piece; });
    for (Key *run = first; run != last;) {
        Key *end = run + 1;
        while (end != last && end->piece == run->piece)
            ++end;
        // A piece that ends in a zero byte holds its key's terminator: the keys are equal.
        if (end - run > 1 && (run->piece & 0xff) != 0)
            sortKeys(run, end, depth + 8, bytes);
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
KeyPart partKeys(const UCollator *shared, const std::vector<QStringView> &texts, std::size_t begin, std::size_t end)
{
    KeyPart part;
    UErrorCode status = U_ZERO_ERROR;
    const Collator collator(ucol_clone(shared, &status));
    if (U_FAILURE(status) || !collator)
        throw std::bad_alloc();
    std::vector<char> &bytes = part.bytes;
    std::vector<Key> &keys = part.keys;
    keys.resize(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const QStringView text = texts[i];
        const auto *units = reinterpret_cast<const UChar *>(text.utf16());
        const int length = int(qMin<qsizetype>(text.size(), INT_MAX / 8));
        const std::size_t offset = bytes.size();
        // Room for a usual key; a longer one is asked for again with the room it needs.
        std::size_t room = std::size_t(length) * 4 + 16;
        bytes.resize(offset + room);
        std::size_t size = std::size_t(
            ucol_getSortKey(collator.get(), units, length, reinterpret_cast<uint8_t *>(bytes.data() + offset), int(room)));
        if (size > room) {
            room = size;
            bytes.resize(offset + room);
            size = std::size_t(ucol_getSortKey(collator.get(), units, length,
                                               reinterpret_cast<uint8_t *>(bytes.data() + offset), int(room)));
        }
        // The size counts the terminator; zero means ICU failed, and the key is empty.
        size = qMax<std::size_t>(size, 1);
        bytes[offset + size - 1] = 0;
        const std::size_t padded = (size + 7) / 8 * 8;
        bytes.resize(offset + padded);
        std::fill(bytes.begin() + std::ptrdiff_t(offset + size), bytes.end(), char(0));
        keys[i - begin] = {0, offset, int(i)};
    }
    return part;
}

} // namespace

std::vector<int> ChineseOrderPlaces(const std::vector<QStringView> &texts)
{
    const Collator collator = openCollator();
    if (!collator)
        return plainPlaces(texts);

    // Making the keys is most of the work: a large column is shared out among a few
    // threads, each over a stretch of the texts; the keys then go into one buffer.
    constexpr std::size_t TextsPerPart = 50000;
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    const std::size_t parts = std::clamp<std::size_t>(texts.size() / TextsPerPart, 1, threads);
    std::vector<std::future<KeyPart>> running;
    for (std::size_t p = 1; p < parts; ++p)
        running.push_back(std::async(std::launch::async, partKeys, collator.get(), std::cref(texts),
                                     texts.size() * p / parts, texts.size() * (p + 1) / parts));
    KeyPart whole = partKeys(collator.get(), texts, 0, texts.size() / parts);
    std::vector<char> &bytes = whole.bytes;
    std::vector<Key> &keys = whole.keys;
    for (std::future<KeyPart> &part : running) {
        KeyPart next = part.get();
        const std::size_t base = bytes.size();
        bytes.insert(bytes.end(), next.bytes.begin(), next.bytes.end());
        next.bytes = {};
        for (Key &key : next.keys)
            key.offset += base;
        keys.insert(keys.end(), next.keys.begin(), next.keys.end());
    }

    sortKeys(keys.data(), keys.data() + keys.size(), 0, bytes.data());
    std::vector<int> places(texts.size());
    int place = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || std::strcmp(bytes.data() + keys[i - 1].offset, bytes.data() + keys[i].offset) != 0)
            ++place;
        places[std::size_t(keys[i].text)] = place;
    }
    return places;
}
