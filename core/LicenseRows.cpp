/*
 * Packs rows of S_license into shared blocks of UTF-16 and reads them back. The constructor
 * settles which columns are held and the place of each; append() and value() both rely on that
 * layout, so it stays fixed once made. append() takes space from room() and writes a table of ends
 * with the texts behind it, and value() finds a text again from two neighbouring ends.
 */
#include "core/LicenseRows.h"

#include "core/LicenseFields.h"

#include <algorithm>
#include <cstring>

namespace {

// New blocks grow from a few pages to 2 MB, so a small list stays small and a large one
// is held in few allocations.
constexpr std::size_t FirstBlockUnits = std::size_t(1) << 12;
constexpr std::size_t LargestBlockUnits = std::size_t(1) << 20;

// Copied out with memcpy because a row may begin at any char16_t, so its words need not be aligned
// for 32 bits.
std::uint32_t endWord(const char16_t *row, std::size_t column)
{
    std::uint32_t word;
    std::memcpy(&word, row + column * 2, sizeof word);
    return word;
}

std::vector<LicenseColumn> everyColumn()
{
    std::vector<LicenseColumn> columns;
    for (std::size_t c = 0; c < LicenseRows::Columns; ++c)
        columns.push_back(LicenseColumn(c));
    return columns;
}

} // namespace

LicenseRows::LicenseRows() : LicenseRows(everyColumn()) {}

LicenseRows::LicenseRows(const std::vector<LicenseColumn> &columns)
{
    m_slot.fill(-1);
    // Zero only marks a column as wanted; the loop below replaces it with the real place. A column
    // named twice is thus held once, and the order given does not matter.
    for (LicenseColumn column : columns)
        m_slot[std::size_t(column)] = 0;
    for (std::size_t c = 0; c < Columns; ++c)
        if (m_slot[c] == 0) {
            m_slot[c] = std::int8_t(m_columns.size());
            m_columns.push_back(LicenseColumn(c));
        }
}

char16_t *LicenseRows::room(std::size_t units)
{
    // A row never spans two blocks: what is left of the last one is given up. Full blocks are
    // never moved, so the pointers in m_rows stay valid.
    if (m_blocks.empty() || m_blockSize - m_blockUsed < units) {
        const std::size_t next = m_blocks.empty() ? FirstBlockUnits : std::min(m_blockSize * 2, LargestBlockUnits);
        // A row larger than the usual block gets one of exactly its own size.
        m_blockSize = std::max(next, units);
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(m_blockSize));
        m_blockUsed = 0;
    }
    char16_t *at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += units;
    return at;
}

void LicenseRows::append(const QStringView *values)
{
    const std::size_t held = m_columns.size();
    // The table of ends takes two units of UTF-16 a column.
    const std::size_t header = held * 2;
    std::size_t text = 0;
    for (std::size_t c = 0; c < held; ++c)
        text += std::size_t(values[c].size());
    char16_t *row = room(header + text);
    char16_t *out = row + header;
    std::size_t end = 0;
    for (std::size_t c = 0; c < held; ++c) {
        const QStringView value = values[c];
        if (!value.isEmpty())
            std::memcpy(out + end, value.utf16(), std::size_t(value.size()) * sizeof(char16_t));
        end += std::size_t(value.size());
        // For "AB", NULL, "C" the ends 2, 2, 3 are stored as 4, 5, 6.
        const std::uint32_t word = std::uint32_t(end * 2 + (value.isNull() ? 1 : 0));
        std::memcpy(row + c * 2, &word, sizeof word);
    }
    m_rows.push_back(row);
    m_textUnits += text;
}

void LicenseRows::append(const LicenseRow &row)
{
    std::array<QStringView, Columns> values;
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        values[c] = row.value(m_columns[c]);
    append(values.data());
}

QStringView LicenseRows::value(std::size_t row, LicenseColumn column) const
{
    const int slot = m_slot[std::size_t(column)];
    if (slot < 0)
        return {};
    const char16_t *at = m_rows[row];
    const std::size_t c = std::size_t(slot);
    const std::uint32_t word = endWord(at, c);
    if (word & 1)
        return {};
    // Halving drops the neighbour's NULL bit: in 4, 5, 6 the third text begins at 5 / 2 = 2 and is
    // 3 - 2 = 1 long.
    const std::size_t begin = c == 0 ? 0 : endWord(at, c - 1) / 2;
    return QStringView(at + m_columns.size() * 2 + begin, qsizetype(word / 2 - begin));
}

LicenseRow LicenseRows::row(std::size_t row) const
{
    LicenseRow copy;
    for (LicenseColumn column : m_columns) {
        const QStringView text = value(row, column);
        // NULL stays the null string of a new LicenseRow, while empty text must become a string
        // that is not null.
        if (!text.isNull())
            copy.value(column) = text.isEmpty() ? QString(QLatin1String("")) : text.toString();
    }
    return copy;
}

const std::vector<LicenseColumn> &ListHeldColumns()
{
    static const std::vector<LicenseColumn> columns = [] {
        std::vector<LicenseColumn> held;
        for (std::size_t c = 0; c < LicenseRows::Columns; ++c)
            if (Field(LicenseColumn(c)).listHeld)
                held.push_back(LicenseColumn(c));
        return held;
    }();
    return columns;
}
