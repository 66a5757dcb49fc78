#include "core/LicenseRows.h"

#include <algorithm>
#include <cstring>

namespace {

// The table of ends takes two units of UTF-16 a column.
constexpr std::size_t HeaderUnits = LicenseRows::Columns * 2;
// New blocks grow from a few pages to 2 MB, so a small list stays small and a large one
// is held in few allocations.
constexpr std::size_t FirstBlockUnits = std::size_t(1) << 12;
constexpr std::size_t LargestBlockUnits = std::size_t(1) << 20;

std::uint32_t endWord(const char16_t *row, std::size_t column)
{
    std::uint32_t word;
    std::memcpy(&word, row + column * 2, sizeof word);
    return word;
}

} // namespace

char16_t *LicenseRows::room(std::size_t units)
{
    if (m_blocks.empty() || m_blockSize - m_blockUsed < units) {
        const std::size_t next = m_blocks.empty() ? FirstBlockUnits : std::min(m_blockSize * 2, LargestBlockUnits);
        m_blockSize = std::max(next, units);
        m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(m_blockSize));
        m_blockUsed = 0;
    }
    char16_t *at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += units;
    return at;
}

void LicenseRows::append(const std::array<QStringView, Columns> &values)
{
    std::size_t text = 0;
    for (QStringView value : values)
        text += std::size_t(value.size());
    char16_t *row = room(HeaderUnits + text);
    char16_t *out = row + HeaderUnits;
    std::size_t end = 0;
    for (std::size_t c = 0; c < Columns; ++c) {
        const QStringView value = values[c];
        if (!value.isEmpty())
            std::memcpy(out + end, value.utf16(), std::size_t(value.size()) * sizeof(char16_t));
        end += std::size_t(value.size());
        const std::uint32_t word = std::uint32_t(end * 2 + (value.isNull() ? 1 : 0));
        std::memcpy(row + c * 2, &word, sizeof word);
    }
    m_rows.push_back(row);
    m_textUnits += text;
}

void LicenseRows::append(const LicenseRow &row)
{
    std::array<QStringView, Columns> values;
    for (std::size_t c = 0; c < Columns; ++c)
        values[c] = row.values[c];
    append(values);
}

QStringView LicenseRows::value(std::size_t row, LicenseColumn column) const
{
    const char16_t *at = m_rows[row];
    const std::size_t c = std::size_t(column);
    const std::uint32_t word = endWord(at, c);
    if (word & 1)
        return {};
    const std::size_t begin = c == 0 ? 0 : endWord(at, c - 1) / 2;
    return QStringView(at + HeaderUnits + begin, qsizetype(word / 2 - begin));
}

LicenseRow LicenseRows::row(std::size_t row) const
{
    LicenseRow copy;
    for (std::size_t c = 0; c < Columns; ++c) {
        const QStringView text = value(row, LicenseColumn(c));
        if (!text.isNull())
            copy.values[c] = text.isEmpty() ? QString(QLatin1String("")) : text.toString();
    }
    return copy;
}
