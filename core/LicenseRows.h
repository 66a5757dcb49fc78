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
// costs a separately allocated string a column. The rows may hold a choice of the
// columns only (the record list keeps those it shows and searches); the others are then
// not held at all.
class LicenseRows {
public:
    static constexpr std::size_t Columns = std::size_t(LicenseColumn::Count);

    // Rows of every column, or of the columns given (in any order; held in table order).
    LicenseRows();
    explicit LicenseRows(const std::vector<LicenseColumn> &columns);

    // The columns held, in table order.
    const std::vector<LicenseColumn> &columns() const { return m_columns; }
    bool holds(LicenseColumn column) const { return m_slot[std::size_t(column)] >= 0; }

    // Appends a row: the held columns' texts in the order of columns(), a null view for NULL.
    void append(const QStringView *values);
    // Appends the held columns of the row.
    void append(const LicenseRow &row);
    void reserve(std::size_t rows) { m_rows.reserve(rows); }
    void shrinkToFit() { m_rows.shrink_to_fit(); }

    std::size_t size() const { return m_rows.size(); }
    // The column's text: a null view for NULL, an empty view that is not null for "".
    // A column the rows do not hold reads as NULL.
    QStringView value(std::size_t row, LicenseColumn column) const;
    // The row as a LicenseRow of its own, the columns not held null.
    LicenseRow row(std::size_t row) const;
    // The size of all the rows' texts, in units of UTF-16.
    std::size_t textUnits() const { return m_textUnits; }

private:
    // Where a row of this many units goes: the last block, or a new one when it is full.
    char16_t *room(std::size_t units);

    std::vector<LicenseColumn> m_columns;
    std::array<std::int8_t, Columns> m_slot; // column -> its place among the held ones, -1 when not held
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    std::size_t m_blockUsed = 0; // units used of the last block
    std::size_t m_blockSize = 0; // units of the last block
    // Where each row begins: one word of 32 bits a held column (the end of the column's
    // text, counted from the texts' beginning, times two, plus one for NULL), then the texts.
    std::vector<const char16_t *> m_rows;
    std::size_t m_textUnits = 0;
};

// The columns the record list holds in memory (LicenseField::listHeld), in table order.
const std::vector<LicenseColumn> &ListHeldColumns();
