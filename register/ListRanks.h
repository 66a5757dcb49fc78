#pragma once

#include "core/LicenseRow.h"
#include "core/LicenseRows.h"

#include <array>
#include <future>
#include <memory>
#include <vector>

// The places in the Chinese order (ChineseOrderPlaces) of the values of a list's text
// columns, for every row in list order, null before all at -1. The columns a sort is most
// likely asked for are worked out ahead, one after another on a thread of their own, as
// soon as the list is loaded, so that the first click on a title of a large list finds
// them made; a column asked for before its turn is made there and then.
class ListRanks {
public:
    ListRanks();
    ~ListRanks();
    ListRanks(const ListRanks &) = delete;
    ListRanks &operator=(const ListRanks &) = delete;

    // Forgets the ranks of the rows before and starts on these rows (order: list row ->
    // index in rows), making the ranks of the columns given ahead. The rows and the order
    // must not change until stop() or the next start(), and must outlive this object.
    void start(const LicenseRows &rows, const std::vector<int> &order, const std::vector<LicenseColumn> &ahead);
    // Stops the work ahead: what is made stays, the columns not yet made are made when
    // asked for. The rows may change after it, before the next start().
    void stop();
    // The column's ranks: taken when made ahead, waited for while being made, else made now.
    const std::vector<int> &ranks(LicenseColumn column);

private:
    struct Shared;
    // Starts a thread on the columns ahead not yet made.
    void resume();

    const LicenseRows *m_rows = nullptr;
    const std::vector<int> *m_order = nullptr;
    std::vector<LicenseColumn> m_ahead;
    std::shared_ptr<Shared> m_shared;
    std::future<void> m_working;
    std::array<std::vector<int>, std::size_t(LicenseColumn::Count)> m_taken;
    std::array<bool, std::size_t(LicenseColumn::Count)> m_isTaken{};
};
