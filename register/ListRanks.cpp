/*
 * Works out for each text column where every list row stands in the Chinese order, on a background
 * thread for the columns named ahead and on the caller's thread for the rest. start() clears the
 * results and launches the thread, which takes one column after another and hands each result over
 * through Shared under its mutex. ranks() moves a finished column into m_taken, waits for one in
 * progress, or pauses the thread and makes the column itself. m_taken is touched on the caller's
 * side alone, so it needs no lock.
 */
#include "register/ListRanks.h"

#include "core/ChineseCollation.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr std::size_t ColumnCount = std::size_t(LicenseColumn::Count);

// The column's ranks in list order; empty when stopped on the way.
std::vector<int> ranksOf(const LicenseRows &rows, const std::vector<int> &order, LicenseColumn column,
                         const std::atomic<bool> *stop)
{
    // The values are read in the order they were loaded, which is the order of their
    // texts in memory.
    std::vector<int> listRowOf(rows.size());
    // Inverts order: with order {2, 0, 1} list row 0 shows loaded row 2, so listRowOf becomes {1,
    // 2, 0}.
    for (std::size_t row = 0; row < order.size(); ++row)
        listRowOf[std::size_t(order[row])] = int(row);
    std::vector<int> listRows;
    std::vector<QStringView> values;
    listRows.reserve(rows.size());
    values.reserve(rows.size());
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const QStringView value = rows.value(at, column);
        if (!value.isNull()) {
            listRows.push_back(listRowOf[at]);
            values.push_back(value);
        }
    }
    listRowOf = {};
    const std::vector<int> places = ChineseOrderPlaces(values, stop);
    // A stopped sort gives no usable places; the empty result differs in size from rows, by which
    // the worker knows the column is not made.
    if (stop && stop->load())
        return {};
    std::vector<int> ranks(rows.size(), -1);
    for (std::size_t i = 0; i < listRows.size(); ++i)
        ranks[std::size_t(listRows[i])] = places[i];
    return ranks;
}

} // namespace

// What the thread working ahead and the list's own thread share.
struct ListRanks::Shared {
    // Waiting also covers a column given up on a stop or an exception. The thread begins only
    // Waiting columns, so a Taken one is not made twice.
    enum Progress { Waiting, Working, Made, Taken };
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> stop = false;
    std::array<Progress, ColumnCount> progress{};
    std::array<std::vector<int>, ColumnCount> made;
};

ListRanks::ListRanks() = default;

ListRanks::~ListRanks()
{
    stop();
}

void ListRanks::start(const LicenseRows &rows, const std::vector<int> &order, const std::vector<LicenseColumn> &ahead)
{
    // The old thread reads the old rows by reference and stop() uses m_shared, so it must end
    // before either is replaced.
    stop();
    m_shared.reset();
    for (std::size_t c = 0; c < ColumnCount; ++c) {
        m_taken[c] = {};
        m_isTaken[c] = false;
    }
    m_rows = &rows;
    m_order = &order;
    m_ahead = ahead;
    if (ahead.empty() || rows.size() == 0)
        return;
    m_shared = std::make_shared<Shared>();
    resume();
}

void ListRanks::resume()
{
    m_shared->stop = false;
    m_working =
        std::async(std::launch::async, [shared = m_shared, &rows = *m_rows, &order = *m_order, ahead = m_ahead] {
            for (LicenseColumn column : ahead) {
                const std::size_t c = std::size_t(column);
                {
                    const std::lock_guard lock(shared->mutex);
                    if (shared->stop || shared->progress[c] != Shared::Waiting)
                        continue;
                    shared->progress[c] = Shared::Working;
                }
                std::vector<int> ranks;
                try {
                    ranks = ranksOf(rows, order, column, &shared->stop);
                } catch (...) {
                    // Out of memory, say: the column is made when it is asked for.
                }
                {
                    const std::lock_guard lock(shared->mutex);
                    const bool made = ranks.size() == rows.size() && !shared->stop;
                    shared->made[c] = made ? std::move(ranks) : std::vector<int>();
                    shared->progress[c] = made ? Shared::Made : Shared::Waiting;
                }
                // Also after a failure: ranks() may be waiting for Working to end, whatever came
                // of it.
                shared->changed.notify_all();
            }
        });
}

void ListRanks::stop()
{
    if (!m_working.valid())
        return;
    m_shared->stop = true;
    m_working.wait();
    m_working = {};
}

const std::vector<int> &ListRanks::ranks(LicenseColumn column)
{
    const std::size_t c = std::size_t(column);
    std::vector<int> &taken = m_taken[c];
    if (m_isTaken[c] || !m_rows)
        return taken;
    if (m_shared) {
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->changed.wait(lock, [&] { return m_shared->progress[c] != Shared::Working; });
            const bool made = m_shared->progress[c] == Shared::Made;
            // Set even when nothing is made: it keeps the thread from beginning this column once
            // the lock is released.
            m_shared->progress[c] = Shared::Taken;
            if (made) {
                taken = std::move(m_shared->made[c]);
                m_isTaken[c] = true;
                return taken;
            }
        }
        // Not begun yet: the work ahead waits meanwhile, so that its keys and these do not
        // take the processors and the memory at once.
        const bool wasWorking = m_working.valid();
        stop();
        // No stop flag here: stop() has just set it, and the sort would end with nothing.
        taken = ranksOf(*m_rows, *m_order, column, nullptr);
        m_isTaken[c] = true;
        if (wasWorking)
            resume();
        return taken;
    }
    taken = ranksOf(*m_rows, *m_order, column, nullptr);
    m_isTaken[c] = true;
    return taken;
}
