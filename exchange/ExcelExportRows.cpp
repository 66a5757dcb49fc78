#include "exchange/ExcelExportRows.h"

#include "core/LicenseFields.h"
#include "core/RegisterStore.h"

#include <QStringList>
#include <algorithm>

namespace {
bool sameText(QStringView a, QStringView b)
{
    return a.isNull() == b.isNull() && a == b;
}

// The columns read from the register: the row's key and time, and what the export writes
// that the list does not hold.
std::vector<LicenseColumn> storedColumns(const LicenseRows &listed)
{
    std::vector<LicenseColumn> columns{LicenseColumn::ID, LicenseColumn::LAST_UPDATE_TIME};
    for (const LicenseColumn column : ColumnsInOrder(&LicenseField::excelPosition))
        if (!listed.holds(column))
            columns.push_back(column);
    return columns;
}

QString ownText(QStringView view)
{
    return view.isNull() ? QString() : view.isEmpty() ? QString(QLatin1String("")) : view.toString();
}
} // namespace

ExcelExportRows::ExcelExportRows(LicenseRows listed, int loadedRows, RegisterStore &store)
    : m_listed(std::move(listed)), m_stored(storedColumns(m_listed))
{
    const std::size_t count = m_listed.size();
    // The whole table in one pass when the list shows a good part of it; the rows by
    // their IDs when a search leaves a few.
    if (count * 4 >= std::size_t(loadedRows)) {
        store.ReadAll(m_stored);
    } else {
        QStringList ids;
        ids.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i)
            ids << m_listed.value(i, LicenseColumn::ID).toString();
        for (const std::optional<LicenseRow> &row : store.ReadByIds(ids))
            if (row)
                m_stored.append(*row);
    }
    QHash<QStringView, int> storedOf; // ID -> row in m_stored
    storedOf.reserve(qsizetype(m_stored.size()));
    for (std::size_t i = 0; i < m_stored.size(); ++i)
        storedOf.insert(m_stored.value(i, LicenseColumn::ID), int(i));
    m_storedAt.assign(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = storedOf.constFind(m_listed.value(i, LicenseColumn::ID));
        // Every write gives the row a new LAST_UPDATE_TIME: the same time means the row is
        // stored as it was loaded.
        if (found != storedOf.constEnd() &&
            sameText(m_stored.value(std::size_t(found.value()), LicenseColumn::LAST_UPDATE_TIME),
                     m_listed.value(i, LicenseColumn::LAST_UPDATE_TIME)))
            m_storedAt[i] = found.value();
        else
            ++m_changed;
    }
}

const LicenseRow &ExcelExportRows::row(int i)
{
    const std::size_t at = std::size_t(i);
    const int stored = m_storedAt[at];
    for (std::size_t c = 0; c < LicenseRows::Columns; ++c) {
        const auto column = LicenseColumn(c);
        if (m_listed.holds(column))
            m_row.value(column) = ownText(m_listed.value(at, column));
        else if (stored >= 0 && m_stored.holds(column))
            m_row.value(column) = ownText(m_stored.value(std::size_t(stored), column));
        else
            m_row.value(column) = QString();
    }
    return m_row;
}
