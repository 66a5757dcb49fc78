#pragma once

#include "core/LicenseRow.h"

#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Many rows of S_license held compactly: each row's texts lie one after another in one
// stretch of UTF-16 behind a table of where each column's text ends, and the rows fill
// large shared blocks. A row costs its text and four bytes a column, where a LicenseRow
// costs a separately allocated string a column.
class LicenseRows {
public:
    static constexpr std::size_t Columns = std::size_t(LicenseColumn::Count);

    // Appends a row: each column's text, a null view for NULL.
    void append(const std::array<QStringView, Columns> &values);
    void append(const LicenseRow &row);
    void reserve(std::size_t rows) { m_rows.reserve(rows); }
    void shrinkToFit() { m_rows.shrink_to_fit(); }

    std::size_t size() const { return m_rows.size(); }
    // The column's text: a null view for NULL, an empty view that is not null for "".
    QStringView value(std::size_t row, LicenseColumn column) const;
    // The row as a LicenseRow of its own.
    LicenseRow row(std::size_t row) const;
    // The size of all the rows' texts, in units of UTF-16.
    std::size_t textUnits() const { return m_textUnits; }

private:
    // Where a row of this many units goes: the last block, or a new one when it is full.
    char16_t *room(std::size_t units);

    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    std::size_t m_blockUsed = 0; // units used of the last block
    std::size_t m_blockSize = 0; // units of the last block
    // Where each row begins: Columns words of 32 bits (each the end of the column's text,
    // counted from the texts' beginning, times two, plus one for NULL), then the texts.
    std::vector<const char16_t *> m_rows;
    std::size_t m_textUnits = 0;
};
