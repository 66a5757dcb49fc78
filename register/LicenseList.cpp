#include "register/LicenseList.h"

#include "core/ChineseCollation.h"
#include "core/LicenseFields.h"
#include "core/PinyinInitials.h"
#include "core/RegisterStore.h"

#include <QColor>
#include <QSqlDatabase>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>

LicenseColumn ListColumnField(ListColumn column)
{
    // The grid's columns are the catalogue's listed ones, in the grid's order.
    static const std::vector<LicenseColumn> shown = ColumnsInOrder(&LicenseField::listPosition);
    return std::size_t(column) < shown.size() ? shown[std::size_t(column)] : shown.back();
}

bool ListColumnSortable(ListColumn column)
{
    return (column >= ListColumn::CORP_NAME && column <= ListColumn::StatusName) ||
           column == ListColumn::LICENSE_END_DATE;
}

QColor ExpiredRowText()
{
    return QColor(0xc0, 0x00, 0x00);
}

QColor ExpiringRowBackground()
{
    return QColor(0xff, 0xe8, 0xb0);
}

QString ListColumnTitle(ListColumn column)
{
    return column == ListColumn::Count ? QString() : FieldText(Field(ListColumnField(column)).listTitle);
}

QString ListColumnText(QStringView stored, ListColumn column)
{
    if (column == ListColumn::StatusName)
        return StatusName(stored);
    if (column == ListColumn::LAST_UPDATE_TIME) {
        // Stored as "yyyy-mm-dd hh:nn:ss"; the list shows the date part.
        const qsizetype space = stored.indexOf(QLatin1Char(' '));
        return (space < 0 ? stored : stored.left(space)).toString();
    }
    return stored.toString();
}

// Whether letter case cannot matter for the text: none of its characters has another case
// (Chinese characters, digits, signs). Such a text is searched the faster, exact way.
static bool hasNoLetterCase(const QString &text)
{
    for (QChar c : text)
        if (c.isSurrogate() || c.toLower() != c || c.toUpper() != c || c.toCaseFolded() != c)
            return false;
    return true;
}

static char16_t halfWidthUnit(char16_t unit)
{
    if (unit >= 0xFF01 && unit <= 0xFF5E)
        return char16_t(unit - 0xFEE0);
    return unit == 0x3000 ? u' ' : unit;
}

// Appends the text without the characters that the search's form trims.
static void appendTrimmed(QString &joined, QStringView text)
{
    const auto trimmed = [](QChar c) { return halfWidthUnit(c.unicode()) <= 32; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    joined.append(text.mid(begin, end - begin));
}

static void toHalfWidth(QString &text)
{
    for (QChar &c : text)
        c = QChar(halfWidthUnit(c.unicode()));
}

QString ListSearchText(QStringView text)
{
    QString form;
    appendTrimmed(form, text);
    toHalfWidth(form);
    return form;
}

// Whether a value in the search's form passes a search text in that form. A text of ASCII
// letters is looked for as initials alone: each letter spells itself too, so that finds
// the text itself without regard to case as well.
static bool valuePasses(QStringView value, const QString &text)
{
    const PinyinInitials initials(text);
    if (initials.isValid())
        return initials.foundIn(value);
    return value.contains(text, hasNoLetterCase(text) ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------
// Sorting row numbers by a column, stable: text in the database's order, with the letter
// case of ASCII ignored (as the text columns compare; the list's own order, that of its
// statement), numbers by value (the status, and the places of the Chinese order); null
// first when ascending and last when descending.

namespace {

char16_t foldedUnit(QChar unit)
{
    const char16_t code = unit.unicode();
    return code >= u'A' && code <= u'Z' ? char16_t(code + 32) : code;
}

struct TextKey {
    quint64 chunk;     // four folded units from the current offset, zero-padded
    const QChar *text; // the row's text, read directly while sorting
    int size;
    int rest; // units left from the offset, at most 5 (5: the text goes on)
    int row;
};

// Sorts the keys by their texts from the offset on: by four units at a time, so most
// comparisons are of numbers; only rows whose texts begin alike look further.
void sortTextKeys(TextKey *first, TextKey *last, int offset, bool ascending)
{
    for (TextKey *key = first; key != last; ++key) {
        quint64 chunk = 0;
        for (int i = offset; i < offset + 4; ++i)
            chunk = (chunk << 16) | (i < key->size ? foldedUnit(key->text[i]) : 0);
        key->chunk = chunk;
        key->rest = qBound(0, key->size - offset, 5);
    }
    std::stable_sort(first, last, [ascending](const TextKey &a, const TextKey &b) {
        if (a.chunk != b.chunk)
            return ascending ? a.chunk < b.chunk : a.chunk > b.chunk;
        return ascending ? a.rest < b.rest : a.rest > b.rest;
    });
    for (TextKey *run = first; run != last;) {
        TextKey *end = run + 1;
        while (end != last && end->chunk == run->chunk && end->rest == run->rest)
            ++end;
        if (end - run > 1 && run->rest == 5)
            sortTextKeys(run, end, offset + 4, ascending);
        run = end;
    }
}

template <class Text> void StableSortByText(std::vector<int> &rows, const Text &text, bool ascending)
{
    std::vector<TextKey> keys;
    keys.reserve(rows.size());
    std::vector<int> nulls;
    for (int row : rows) {
        const QStringView value = text(row);
        if (value.isNull())
            nulls.push_back(row);
        else
            keys.push_back({0, value.data(), int(value.size()), 0, row});
    }
    sortTextKeys(keys.data(), keys.data() + keys.size(), 0, ascending);
    rows.clear();
    if (ascending)
        rows.insert(rows.end(), nulls.begin(), nulls.end());
    for (const TextKey &key : keys)
        rows.push_back(key.row);
    if (!ascending)
        rows.insert(rows.end(), nulls.begin(), nulls.end());
}

template <class Number> void StableSortByNumber(std::vector<int> &rows, const Number &numberOf, bool ascending)
{
    struct NumberKey {
        qlonglong number;
        int row;
    };
    std::vector<NumberKey> keys;
    keys.reserve(rows.size());
    std::vector<int> nulls;
    qlonglong least = 0;
    qlonglong most = 0;
    for (int row : rows) {
        qlonglong number = 0;
        if (numberOf(row, &number)) {
            least = keys.empty() ? number : std::min(least, number);
            most = keys.empty() ? number : std::max(most, number);
            keys.push_back({number, row});
        } else {
            nulls.push_back(row);
        }
    }
    rows.clear();
    if (ascending)
        rows.insert(rows.end(), nulls.begin(), nulls.end());
    // Numbers of a narrow range (the places of the Chinese order, the status) are counted
    // into their places, in a few passes over the rows; others are sorted by their bits.
    const std::size_t begin = rows.size();
    const quint64 range = quint64(most) - quint64(least);
    const auto place = [&](const NumberKey &key) {
        return ascending ? quint64(key.number) - quint64(least) : quint64(most) - quint64(key.number);
    };
    if (!keys.empty() && range < quint64(keys.size()) * 4 + 1024) {
        std::vector<int> start(std::size_t(range) + 2, 0);
        for (const NumberKey &key : keys)
            ++start[std::size_t(place(key)) + 1];
        for (std::size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        rows.resize(begin + keys.size());
        for (const NumberKey &key : keys)
            rows[begin + std::size_t(start[std::size_t(place(key))]++)] = key.row;
    } else {
        // Others by their place sixteen bits at a time, the lowest first: each pass keeps
        // the order of the one before among equal bits, so the whole stays stable.
        std::vector<NumberKey> sorted(keys.size());
        std::vector<std::size_t> start(std::size_t(1) << 16 | 1);
        for (int shift = 0; shift < 64 && (range >> shift) != 0; shift += 16) {
            const auto bits = [&](const NumberKey &key) { return std::size_t((place(key) >> shift) & 0xFFFF); };
            std::fill(start.begin(), start.end(), 0);
            for (const NumberKey &key : keys)
                ++start[bits(key) + 1];
            for (std::size_t i = 1; i < start.size(); ++i)
                start[i] += start[i - 1];
            for (const NumberKey &key : keys)
                sorted[start[bits(key)]++] = key;
            keys.swap(sorted);
        }
        for (const NumberKey &key : keys)
            rows.push_back(key.row);
    }
    if (!ascending)
        rows.insert(rows.end(), nulls.begin(), nulls.end());
}

} // namespace

// ---------------------------------------------------------------------------------------
// The search's passes over the rows, in parts side by side.

namespace {

// The rows of a part of a pass: small enough that a part left on a thread the system holds
// back costs little, large enough that taking one costs nothing.
constexpr std::size_t RowsAPart = 4096;

// What the threads of a pass share: kept by each thread it was given to, so that one
// starting only after the pass ended finds no part left and ends without touching the rest.
struct PassParts {
    std::size_t parts = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::vector<std::vector<int>> found;
};

// The function a pass runs over each part: appends to found what it finds among the rows
// from first to before last.
using PartFind = std::function<void(std::size_t first, std::size_t last, std::vector<int> &found)>;

// Takes parts of the pass and runs find over each until none is left; with placeOf, what a
// part found is given as its places.
void RunParts(PassParts &pass, std::size_t count, const PartFind *find, const std::vector<int> *placeOf)
{
    for (std::size_t part = pass.next++; part < pass.parts; part = pass.next++) {
        std::vector<int> &found = pass.found[part];
        (*find)(part * RowsAPart, std::min(count, (part + 1) * RowsAPart), found);
        if (placeOf)
            for (int &row : found)
                row = (*placeOf)[std::size_t(row)];
        if (++pass.done == pass.parts)
            pass.done.notify_all();
    }
}

// Runs find over parts of the rows 0 to count - 1, on this thread and on up to a few free
// threads of the program's pool, and returns what they found, part after part (each row
// found given as its place in placeOf where that is given). A pass does not wait for a
// thread to start: what no other thread has taken, this one runs.
std::vector<int> FoundInParts(std::size_t count, const PartFind &find, const std::vector<int> *placeOf = nullptr)
{
    const auto pass = std::make_shared<PassParts>();
    pass->parts = std::max<std::size_t>(1, (count + RowsAPart - 1) / RowsAPart);
    pass->found.resize(pass->parts);
    // More threads than these cost more to wake than they take off a pass over a million rows.
    constexpr std::size_t MostHelpers = 8;
    QThreadPool *pool = QThreadPool::globalInstance();
    const std::size_t helpers =
        std::min<std::size_t>({pass->parts - 1, std::size_t(std::max(0, pool->maxThreadCount() - 1)), MostHelpers});
    for (std::size_t helper = 0; helper < helpers; ++helper)
        pool->start([pass, count, find = &find, placeOf] { RunParts(*pass, count, find, placeOf); });
    RunParts(*pass, count, &find, placeOf);
    for (std::size_t done = pass->done; done < pass->parts; done = pass->done)
        pass->done.wait(done);
    std::size_t total = 0;
    for (const std::vector<int> &part : pass->found)
        total += part.size();
    std::vector<int> all;
    all.reserve(total);
    for (const std::vector<int> &part : pass->found)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// ---------------------------------------------------------------------------------------

// The columns the search looks in, in the order of the search fields.
static const LicenseColumn SearchedColumns[3] = {LicenseColumn::CORP_NAME, LicenseColumn::LICENSE_NUM,
                                                 LicenseColumn::MONITOR_ORG_NAME};

// A STATUS that is null or no number.
constexpr qint32 NoStatus = std::numeric_limits<qint32>::min();

// The columns the list holds in memory: those the grid shows, the search and the expiry
// filter look at, and the ID and time that name a row as loaded. The rest of a row (the
// business scope, the storehouses, the principals, most dates) stays in the register and
// is read by the row's ID when a whole row is wanted.
static const std::vector<LicenseColumn> &ListedColumns = ListHeldColumns();

// The columns whose Chinese order is worked out ahead: the sortable text columns the grid
// shows.
static const std::vector<LicenseColumn> RankedAhead = {LicenseColumn::CORP_NAME, LicenseColumn::LICENSE_NUM,
                                                       LicenseColumn::REG_ADDRESS, LicenseColumn::CORPORATION};

// A LAST_UPDATE_TIME in the form the program writes it, "yyyy-mm-dd hh:nn:ss", as the
// number its digits spell; -1 for a text of any other form.
static qint64 writtenTimeNumber(QStringView text)
{
    static constexpr char16_t form[] = u"0000-00-00 00:00:00";
    if (text.size() != qsizetype(std::size(form)) - 1)
        return -1;
    qint64 number = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (form[i] != u'0') {
            if (unit != form[i])
                return -1;
        } else if (unit >= u'0' && unit <= u'9') {
            number = number * 10 + (unit - u'0');
        } else {
            return -1;
        }
    }
    return number;
}

// The list's order of the rows, that of "order by LAST_UPDATE_TIME desc,CORP_NAME asc":
// newest first, no time last, equal times by name in the Chinese order.
static std::vector<int> listOrder(const LicenseRows &rows)
{
    std::vector<int> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const auto time = [&rows](int row) { return rows.value(std::size_t(row), LicenseColumn::LAST_UPDATE_TIME); };
    // Times as the program writes them order as the numbers their digits spell; only a
    // register holding a time in another form is sorted by the texts.
    std::vector<qint64> numbers(rows.size());
    bool allWritten = true;
    for (std::size_t i = 0; i < rows.size() && allWritten; ++i) {
        const QStringView text = time(int(i));
        numbers[i] = text.isNull() ? 0 : writtenTimeNumber(text);
        allWritten = numbers[i] >= 0;
    }
    if (allWritten)
        StableSortByNumber(
            order,
            [&](int row, qlonglong *number) {
                *number = numbers[std::size_t(row)];
                return !time(row).isNull();
            },
            false);
    else
        StableSortByText(order, time, false);
    numbers = {};
    // Equal times by name in the Chinese order, the null name first: only the rows that
    // share their time with another are placed, all in one go.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<QStringView> names;
    for (std::size_t begin = 0; begin < order.size();) {
        std::size_t end = begin + 1;
        const QStringView first = time(order[begin]);
        while (end < order.size() && time(order[end]).isNull() == first.isNull() && time(order[end]) == first)
            ++end;
        if (end - begin > 1) {
            runs.emplace_back(begin, end);
            for (std::size_t i = begin; i < end; ++i)
                names.push_back(rows.value(std::size_t(order[i]), LicenseColumn::CORP_NAME));
        }
        begin = end;
    }
    if (runs.empty())
        return order;
    std::vector<QStringView> named;
    for (QStringView name : names)
        if (!name.isNull())
            named.push_back(name);
    const std::vector<int> places = ChineseOrderPlaces(named);
    std::vector<int> placeOf(rows.size(), -1);
    std::size_t next = 0, place = 0;
    for (const auto &[begin, end] : runs)
        for (std::size_t i = begin; i < end; ++i, ++next)
            if (!names[next].isNull())
                placeOf[std::size_t(order[i])] = places[place++];
    for (const auto &[begin, end] : runs)
        std::stable_sort(order.begin() + qsizetype(begin), order.begin() + qsizetype(end),
                         [&placeOf](int a, int b) { return placeOf[std::size_t(a)] < placeOf[std::size_t(b)]; });
    return order;
}

LicenseListModel::LicenseListModel(QObject *parent) : QAbstractTableModel(parent) {}

void LicenseListModel::load(RegisterStore &store)
{
    // The work ahead on the rows before ends first: its keys would lie beside both lists.
    m_ranks.stop();
    // The rows stay while the new ones are read, so that a failed read leaves them as they
    // were; what is worked out of them goes meanwhile (nothing reads it during the read)
    // and is worked out again should the read fail.
    dropWorkedOut();
    LicenseRows rows(ListedColumns);
    try {
        store.ReadAll(rows);
    } catch (...) {
        workOut();
        throw;
    }
    rows.shrinkToFit();
    // The rows come from the store in no order and are put in the list's order, "order by
    // LAST_UPDATE_TIME desc,CORP_NAME asc", in memory.
    std::vector<int> order = listOrder(rows);

    beginResetModel();
    m_rows = std::move(rows);
    m_order = std::move(order);
    workOut();
    m_store = &store;
    m_open = true;
    m_ranks.start(m_rows, m_order, RankedAhead);
    endResetModel();
}

void LicenseListModel::workOut()
{
    // What is worked out of every row is read in the order the rows lie in memory.
    std::vector<qint32> statusAt(m_rows.size());
    for (std::size_t at = 0; at < m_rows.size(); ++at) {
        bool isNumber = false;
        const int number = m_rows.value(at, LicenseColumn::STATUS).toInt(&isNumber);
        statusAt[at] = isNumber ? number : NoStatus;
    }
    m_status.resize(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_status[i] = statusAt[std::size_t(m_order[i])];
    statusAt = {};
    m_endDay.resize(m_rows.size());
    m_cancelled.resize(m_rows.size());
    for (std::size_t at = 0; at < m_rows.size(); ++at) {
        m_endDay[at] = EndDateDay(m_rows.value(at, LicenseColumn::LICENSE_END_DATE));
        m_cancelled[at] = IsCancelled(m_rows.value(at, LicenseColumn::IS_LOGOUT));
    }

    for (int c = 0; c < 3; ++c) {
        SearchedColumn &searched = m_searched[c];
        qsizetype size = qsizetype(m_rows.size());
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            size += m_rows.value(row, SearchedColumns[c]).size();
        searched.text.reserve(size);
        searched.start.reserve(m_rows.size() + 1);
        for (std::size_t at = 0; at < m_rows.size(); ++at) {
            searched.start.push_back(int(searched.text.size()));
            appendTrimmed(searched.text, m_rows.value(at, SearchedColumns[c]));
            searched.text.append(QChar(0));
        }
        toHalfWidth(searched.text);
        searched.start.push_back(int(searched.text.size()));
    }
    m_initials[0].reset();
    initialsOf(0);
    m_listRowOf.resize(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_listRowOf[std::size_t(m_order[i])] = int(i);
}

void LicenseListModel::dropWorkedOut()
{
    m_expiringCountedFor = QDate();
    m_status = {};
    m_endDay = {};
    m_cancelled = {};
    for (SearchedColumn &column : m_searched)
        column = {};
    for (std::optional<PinyinInitialsIndex> &index : m_initials)
        index.reset();
    m_listRowOf = {};
}

void LicenseListModel::clear()
{
    m_ranks.stop();
    beginResetModel();
    m_rows = {};
    m_order = {};
    dropWorkedOut();
    m_ranks.start(m_rows, m_order, {});
    m_open = false;
    endResetModel();
}

std::vector<std::optional<LicenseRow>> LicenseListModel::records(const std::vector<int> &sourceRows) const
{
    QStringList ids;
    ids.reserve(qsizetype(sourceRows.size()));
    for (int row : sourceRows)
        ids << value(row, LicenseColumn::ID).toString();
    std::vector<std::optional<LicenseRow>> records = m_store->ReadByIds(ids);
    for (std::size_t i = 0; i < sourceRows.size(); ++i) {
        std::optional<LicenseRow> &stored = records[i];
        if (!stored)
            continue;
        // Every write gives the row a new LAST_UPDATE_TIME: the same time means the row is
        // stored as it was loaded.
        const QStringView loadedTime = value(sourceRows[i], LicenseColumn::LAST_UPDATE_TIME);
        const QString &storedTime = stored->value(LicenseColumn::LAST_UPDATE_TIME);
        if (loadedTime.isNull() != storedTime.isNull() || loadedTime != storedTime) {
            stored.reset();
            continue;
        }
        for (LicenseColumn column : ListedColumns) {
            const QStringView listed = value(sourceRows[i], column);
            stored->value(column) = listed.isNull()    ? QString()
                                    : listed.isEmpty() ? QString(QLatin1String(""))
                                                       : listed.toString();
        }
    }
    return records;
}

LicenseRow LicenseListModel::listed(int sourceRow) const
{
    return m_rows.row(std::size_t(m_order[std::size_t(sourceRow)]));
}

const std::vector<LicenseColumn> &LicenseListModel::listedColumns()
{
    return ListedColumns;
}

LicenseRow LicenseListModel::record(int sourceRow) const
{
    std::optional<LicenseRow> whole = std::move(records({sourceRow}).front());
    return whole ? std::move(*whole) : listed(sourceRow);
}

qint64 LicenseListModel::endDay(int sourceRow) const
{
    return m_endDay[std::size_t(m_order[std::size_t(sourceRow)])];
}

bool LicenseListModel::statusNumber(int sourceRow, qlonglong *number) const
{
    const qint32 status = m_status[std::size_t(sourceRow)];
    *number = status;
    return status != NoStatus;
}

std::vector<char> LicenseListModel::searchPasses(const ListSearch &search) const
{
    std::vector<char> passes(m_rows.size(), 0);
    for (int row : searchFound(search))
        passes[std::size_t(row)] = 1;
    return passes;
}

std::vector<int> LicenseListModel::searchFound(const ListSearch &search) const
{
    // The rows are looked at by their place in memory (the order of m_rows), in parts side
    // by side. The first condition goes through all the rows, with what is kept with them
    // where it can; each other one through the rows the ones before kept, by the row alone.
    // The last gives the rows it keeps as list rows, put in order at the end.
    const std::size_t count = m_rows.size();
    if (count == 0)
        return {};
    struct Condition {
        std::function<bool(std::size_t)> passes; // by the row alone
        PartFind findAll;                        // through all the rows at once, where there is a way
    };
    std::vector<Condition> conditions;
    const QString *typed[3] = {&search.corpName, &search.licenseNum, &search.monitorOrgName};
    QString needles[3];
    std::optional<PinyinInitials> initials[3];
    std::optional<PinyinInitialsIndex::Search> letters[3];
    for (int c = 0; c < 3; ++c) {
        const QString &needle = needles[c] = ListSearchText(*typed[c]);
        if (needle.isEmpty())
            continue;
        const auto value = [this, c](std::size_t row) { return searchedValue(c, row); };
        const PinyinInitials &spelt = initials[c].emplace(needle);
        if (spelt.isValid()) {
            const auto foundIn = [value, &spelt](std::size_t row) { return spelt.foundIn(value(row)); };
            PartFind findAll;
            if (conditions.empty()) {
                const PinyinInitialsIndex &index = initialsOf(c);
                const PinyinInitialsIndex::Search &spelling = letters[c].emplace(index, spelt);
                findAll = [&index, &spelling, foundIn](std::size_t first, std::size_t last, std::vector<int> &found) {
                    index.find(spelling, first, last, found, foundIn);
                };
            }
            conditions.push_back({foundIn, findAll});
            continue;
        }
        const Qt::CaseSensitivity sensitivity = hasNoLetterCase(needle) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const auto contains = [value, &needle, sensitivity](std::size_t row) {
            return value(row).contains(needle, sensitivity);
        };
        PartFind findAll;
        // A text with a NUL could reach over a value's end in the joined text.
        if (!needle.contains(QChar(0)))
            findAll = [&column = m_searched[c], &needle, sensitivity](std::size_t first, std::size_t last,
                                                                      std::vector<int> &found) {
                // The part's values alone: a value's NUL ends every match.
                const QStringView text = QStringView(column.text).first(column.start[last]);
                std::size_t row = first;
                for (qsizetype from = column.start[first];;) {
                    const qsizetype at = text.indexOf(needle, from, sensitivity);
                    if (at < 0)
                        break;
                    while (column.start[row + 1] <= at)
                        ++row;
                    found.push_back(int(row));
                    from = column.start[++row];
                }
            };
        conditions.push_back({contains, findAll});
    }
    if (search.expiry != ExpiryFilter::All)
        conditions.push_back({[this, &search](std::size_t row) {
                                  return ExpiryPasses(search.expiry, m_endDay[row], m_cancelled[row], search.today);
                              },
                              {}});

    std::vector<int> rows;
    if (conditions.empty()) {
        rows.resize(count);
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    std::vector<int> kept; // ascending
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const Condition &condition = conditions[i];
        const std::vector<int> *placeOf = i + 1 == conditions.size() ? &m_listRowOf : nullptr;
        if (i == 0 && condition.findAll) {
            kept = FoundInParts(count, condition.findAll, placeOf);
        } else if (i == 0) {
            kept = FoundInParts(
                count,
                [&condition](std::size_t first, std::size_t last, std::vector<int> &found) {
                    for (std::size_t row = first; row < last; ++row)
                        if (condition.passes(row))
                            found.push_back(int(row));
                },
                placeOf);
        } else {
            const std::vector<int> was = std::move(kept);
            kept = FoundInParts(
                was.size(),
                [&](std::size_t first, std::size_t last, std::vector<int> &found) {
                    for (std::size_t at = first; at < last; ++at)
                        if (condition.passes(std::size_t(was[at])))
                            found.push_back(was[at]);
                },
                placeOf);
        }
    }
    // The list rows in order, through one bit a row.
    std::vector<quint64> listed((count + 63) / 64, 0);
    for (int place : kept)
        listed[std::size_t(place) / 64] |= quint64(1) << (std::size_t(place) % 64);
    rows.reserve(kept.size());
    for (std::size_t word = 0; word < listed.size(); ++word)
        for (quint64 bits = listed[word]; bits; bits &= bits - 1)
            rows.push_back(int(word * 64 + std::size_t(std::countr_zero(bits))));
    return rows;
}

QStringView LicenseListModel::searchedValue(int searched, std::size_t row) const
{
    const SearchedColumn &column = m_searched[searched];
    return QStringView(column.text).mid(column.start[row], column.start[row + 1] - column.start[row] - 1);
}

const PinyinInitialsIndex &LicenseListModel::initialsOf(int searched) const
{
    std::optional<PinyinInitialsIndex> &index = m_initials[searched];
    if (!index) {
        index.emplace(m_rows.size(), [this, searched](std::size_t row) { return searchedValue(searched, row); });
    }
    return *index;
}

int LicenseListModel::expiringWithin90Days(QDate today) const
{
    if (m_expiringCountedFor.isValid() && m_expiringCountedFor == today)
        return m_expiring;
    int count = 0;
    for (std::size_t row = 0; row < m_endDay.size(); ++row)
        count += ExpiryPasses(ExpiryFilter::Within90Days, m_endDay[row], m_cancelled[row], today);
    m_expiringCountedFor = today;
    m_expiring = count;
    return count;
}

const std::vector<int> &LicenseListModel::collatedRanks(LicenseColumn column) const
{
    return m_ranks.ranks(column);
}

qsizetype LicenseListModel::textBytes() const
{
    return qsizetype(m_rows.textUnits() * sizeof(QChar));
}

int LicenseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LicenseListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ListColumn::Count);
}

QVariant LicenseListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::size_t at = std::size_t(m_order[std::size_t(index.row())]);
    // Expired licences in red, those expiring within 90 days on pale amber; cancelled
    // ones and dates that cannot be read stay plain.
    if (role == Qt::ForegroundRole || role == Qt::BackgroundRole) {
        if (m_cancelled[at])
            return {};
        const ExpiryState state = LicenseExpiryState(m_endDay[at], m_today.date());
        if (role == Qt::ForegroundRole && state == ExpiryState::Expired)
            return ExpiredRowText();
        if (role == Qt::BackgroundRole && (state == ExpiryState::Within30Days || state == ExpiryState::Within90Days))
            return ExpiringRowBackground();
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const ListColumn column = ListColumn(index.column());
    if (role == Qt::ToolTipRole && column == ListColumn::LICENSE_END_DATE && m_endDay[at] == UnreadableEndDate)
        return UnreadableEndDateTip(value(index.row(), LicenseColumn::LICENSE_END_DATE).toString());
    return ListColumnText(value(index.row(), ListColumnField(column)), column);
}

QVariant LicenseListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The rows' titles are the grid's row indicator, which shows no text.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString();
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= int(ListColumn::Count))
        return {};
    return ListColumnTitle(ListColumn(section));
}

// ---------------------------------------------------------------------------------------

bool ListSearch::matches(const LicenseRow &row) const
{
    const auto contains = [&row](LicenseColumn column, const QString &typed) {
        const QString text = ListSearchText(typed);
        return text.isEmpty() || valuePasses(ListSearchText(row.value(column)), text);
    };
    return contains(LicenseColumn::CORP_NAME, corpName) && contains(LicenseColumn::LICENSE_NUM, licenseNum) &&
           contains(LicenseColumn::MONITOR_ORG_NAME, monitorOrgName) &&
           ExpiryPasses(expiry, EndDateDay(row.value(LicenseColumn::LICENSE_END_DATE)),
                        IsCancelled(row.value(LicenseColumn::IS_LOGOUT)), today);
}

// ---------------------------------------------------------------------------------------

ListSortMarkers::Marker ListSortMarkers::marker(int column) const
{
    return column >= 0 && column < int(ListColumn::Count) ? m_markers[column] : None;
}

Qt::SortOrder ListSortMarkers::click(int column, bool ctrl)
{
    const Marker was = marker(column);
    const Qt::SortOrder order = was == Up ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (!ctrl)
        clear();
    if (column >= 0 && column < int(ListColumn::Count))
        m_markers[column] = was == Up ? (ctrl ? None : Down) : Up;
    return order;
}

void ListSortMarkers::clear()
{
    for (Marker &marker : m_markers)
        marker = None;
}

// ---------------------------------------------------------------------------------------

LicenseListProxy::LicenseListProxy(QObject *parent) : QAbstractProxyModel(parent) {}

void LicenseListProxy::setListModel(LicenseListModel *model)
{
    setSourceModel(model);
}

void LicenseListProxy::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = qobject_cast<LicenseListModel *>(model);
    QAbstractProxyModel::setSourceModel(m_model);
    if (m_model) {
        // The list only ever changes as a whole.
        connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
            layOut();
            endResetModel();
        });
    }
    layOut();
    endResetModel();
}

void LicenseListProxy::setSearch(const ListSearch &search)
{
    beginResetModel();
    m_search = search;
    layOut();
    endResetModel();
}

void LicenseListProxy::sortByColumn(int column, Qt::SortOrder order)
{
    beginResetModel();
    m_sortColumn = column >= 0 && column < int(ListColumn::Count) ? column : -1;
    m_sortOrder = order;
    sortRows();
    endResetModel();
}

void LicenseListProxy::layOut()
{
    const int count = m_model ? m_model->recordCount() : 0;
    if (m_search.isEmpty()) {
        m_rows.resize(std::size_t(count));
        std::iota(m_rows.begin(), m_rows.end(), 0);
    } else {
        m_rows = m_model->searchFound(m_search);
    }
    sortRows();
}

void LicenseListProxy::sortRows()
{
    if (m_sortColumn < 0) {
        // The statement's order is that of the source rows: the listed ones in turn (as a
        // search lays them out).
        if (!std::is_sorted(m_rows.begin(), m_rows.end())) {
            std::vector<char> listed(std::size_t(m_model ? m_model->recordCount() : 0), 0);
            for (int row : m_rows)
                listed[std::size_t(row)] = 1;
            m_rows.clear();
            for (std::size_t row = 0; row < listed.size(); ++row)
                if (listed[row])
                    m_rows.push_back(int(row));
        }
    } else {
        const LicenseColumn field = ListColumnField(ListColumn(m_sortColumn));
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        if (field == LicenseColumn::STATUS) {
            StableSortByNumber(
                m_rows, [this](int row, qlonglong *number) { return m_model->statusNumber(row, number); }, ascending);
        } else if (field == LicenseColumn::LICENSE_END_DATE) {
            // By the day the date names; then, either way, the dates that cannot be read
            // and the empty ones.
            std::vector<int> unreadable;
            std::vector<int> empty;
            std::erase_if(m_rows, [&](int row) {
                const qint64 day = m_model->endDay(row);
                if (day == UnreadableEndDate)
                    unreadable.push_back(row);
                else if (day == NoEndDate)
                    empty.push_back(row);
                return day == UnreadableEndDate || day == NoEndDate;
            });
            StableSortByNumber(
                m_rows,
                [this](int row, qlonglong *number) {
                    *number = m_model->endDay(row);
                    return true;
                },
                ascending);
            m_rows.insert(m_rows.end(), unreadable.begin(), unreadable.end());
            m_rows.insert(m_rows.end(), empty.begin(), empty.end());
        } else {
            const std::vector<int> &ranks = m_model->collatedRanks(field);
            StableSortByNumber(
                m_rows,
                [&ranks](int row, qlonglong *number) {
                    *number = ranks[std::size_t(row)];
                    return *number >= 0;
                },
                ascending);
        }
    }
    // In the statement's order a row's place is found by halving; a sorted list keeps them.
    m_proxyRowOf.clear();
    if (m_sortColumn >= 0) {
        m_proxyRowOf.assign(std::size_t(m_model ? m_model->recordCount() : 0), -1);
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_proxyRowOf[std::size_t(m_rows[i])] = int(i);
    }
}

LicenseRow LicenseListProxy::record(int proxyRow) const
{
    return m_model->record(sourceRowOf(proxyRow));
}

std::vector<std::optional<LicenseRow>> LicenseListProxy::records() const
{
    return m_model->records(m_rows);
}

int LicenseListProxy::sourceRowOf(int proxyRow) const
{
    return proxyRow >= 0 && proxyRow < int(m_rows.size()) ? m_rows[std::size_t(proxyRow)] : -1;
}

int LicenseListProxy::proxyRowOf(int sourceRow) const
{
    if (m_sortColumn >= 0)
        return sourceRow >= 0 && sourceRow < int(m_proxyRowOf.size()) ? m_proxyRowOf[std::size_t(sourceRow)] : -1;
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), sourceRow);
    return at != m_rows.end() && *at == sourceRow ? int(at - m_rows.begin()) : -1;
}

int LicenseListProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LicenseListProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_model ? 0 : m_model->columnCount();
}

QModelIndex LicenseListProxy::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex LicenseListProxy::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex LicenseListProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this)
        return {};
    return m_model->index(sourceRowOf(proxyIndex.row()), proxyIndex.column());
}

QModelIndex LicenseListProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != m_model)
        return {};
    const int row = proxyRowOf(sourceIndex.row());
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}
