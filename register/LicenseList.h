#pragma once

#include "core/LicenseRow.h"
#include "core/LicenseRows.h"
#include "core/PinyinInitials.h"
#include "register/LicenseExpiry.h"
#include "register/ListRanks.h"

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <optional>
#include <vector>

class RegisterStore;
struct ListSearch;

// The columns of the record list's grid, in the grid's order.
enum class ListColumn {
    CORP_NAME,
    LICENSE_NUM,
    REG_ADDRESS,
    CORPORATION,
    GSP_NUM,
    StatusName,
    LAST_UPDATE_TIME,
    LICENSE_END_DATE,
    GSP_END_DATE,
    Count
};

// The list's colours: the text of an expired licence's row, the background of the row of
// one that expires within 90 days. The main window's legend shows the same.
QColor ExpiredRowText();
QColor ExpiringRowBackground();

// The S_license column a grid column shows; the calculated StatusName shows STATUS.
LicenseColumn ListColumnField(ListColumn column);
// Whether a click on the column's title sorts the list.
bool ListColumnSortable(ListColumn column);
// The column's title in the grid.
QString ListColumnTitle(ListColumn column);
// The text the grid shows for a stored text of the column's field: StatusName for the
// status column, the date part of LAST_UPDATE_TIME, the stored text elsewhere.
QString ListColumnText(QStringView stored, ListColumn column);

// The record list: every row of S_license, loaded once into memory (compactly, LicenseRows),
// newest first.
class LicenseListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit LicenseListModel(QObject *parent = nullptr);

    // Reads every row through the register store and replaces the rows by its result, newest
    // first and equal times by name in the Chinese order (ChineseOrderPlaces). A database
    // error is thrown as DatabaseError and leaves the rows as they were.
    void load(RegisterStore &store);
    void clear();
    bool isOpen() const { return m_open; }

    // The whole rows, every column: those the list holds as loaded, the others read from
    // the register by the row's ID; nothing for a row written or deleted since the load.
    // A database error is thrown as DatabaseError.
    std::vector<std::optional<LicenseRow>> records(const std::vector<int> &sourceRows) const;
    // The whole row as records() reads it; for a row written or deleted since the load,
    // the columns the list holds, the others null.
    LicenseRow record(int sourceRow) const;
    // The row as loaded: the columns the list holds (listedColumns), the others null. What
    // the operator saw of it, for a write that must not go over a change made since.
    LicenseRow listed(int sourceRow) const;
    static const std::vector<LicenseColumn> &listedColumns();
    // A column the list holds (the grid's, the searched ones, ID and IS_LOGOUT) as loaded;
    // any other column reads as null.
    QStringView value(int sourceRow, LicenseColumn column) const
    {
        return m_rows.value(std::size_t(m_order[std::size_t(sourceRow)]), column);
    }
    int recordCount() const { return int(m_rows.size()); }
    // STATUS as a number; false for a null or a value that is not a number.
    bool statusNumber(int sourceRow, qlonglong *number) const;
    // The day LICENSE_END_DATE names (EndDateDay).
    qint64 endDay(int sourceRow) const;
    // For every row, in list order, whether it passes the search (ListSearch::matches).
    std::vector<char> searchPasses(const ListSearch &search) const;
    // The rows that pass the search (ListSearch::matches), in list order.
    std::vector<int> searchFound(const ListSearch &search) const;
    // How many licences, cancelled ones left out, expire within 90 days of the day. Counted
    // once for the rows and the day, and again only after a load or for another day.
    int expiringWithin90Days(QDate today) const;
    // For every row, in list order, the place of its value of the text column in the
    // Chinese order (ChineseOrderPlaces); null comes before all at -1. Kept until the next
    // load; the sortable columns the grid shows are worked out ahead after each load
    // (ListRanks).
    const std::vector<int> &collatedRanks(LicenseColumn column) const;
    // The size of the loaded rows' text, in bytes of UTF-16.
    qsizetype textBytes() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Works out the status, expiry and searched texts of the rows (a search and a sort
    // need no more), and drops them.
    void workOut();
    void dropWorkedOut();
    // The value of a row (index in m_rows) in a searched column (0 to 2), in the search's form.
    QStringView searchedValue(int searched, std::size_t row) const;
    const PinyinInitialsIndex &initialsOf(int searched) const;

    LicenseRows m_rows;            // as the statement delivered them
    std::vector<int> m_order;      // list row -> index in m_rows
    std::vector<qint32> m_status;  // list row -> STATUS, NoStatus for none
    std::vector<qint64> m_endDay;  // index in m_rows -> EndDateDay of LICENSE_END_DATE
    std::vector<char> m_cancelled; // index in m_rows -> IsCancelled
    // The three searched columns, each in one text: the rows' values in the order of m_rows,
    // each followed by a NUL, so a search runs through one stretch of memory.
    struct SearchedColumn {
        QString text;
        std::vector<int> start; // index in m_rows -> offset of its value; one more at the end
    };
    SearchedColumn m_searched[3]; // in the search's form (ListSearchText)
    // The searched columns' pinyin initials, in the order of m_rows: the name's made with
    // the rows, the others' on the first search by initials in their field.
    mutable std::optional<PinyinInitialsIndex> m_initials[3];
    std::vector<int> m_listRowOf; // index in m_rows -> list row
    // expiringWithin90Days of the rows, and the day it was counted for; null when not counted.
    mutable QDate m_expiringCountedFor;
    mutable int m_expiring = 0;
    mutable CurrentDay m_today;       // the day the rows' colours are for
    RegisterStore *m_store = nullptr; // the rows came from it, where the rest of a row is read
    bool m_open = false;
    // Declared last: its work ahead reads the rows and the order, and ends before they go.
    mutable ListRanks m_ranks;
};

// A text in the form the search compares: full-width forms (U+FF01 to U+FF5E) and the
// ideographic space as their half-width forms, then leading and trailing characters of
// codes 0 to 32 removed.
QString ListSearchText(QStringView text);

// The search condition: the three search fields' texts in the search's form; empty means none.
struct ListSearch {
    QString corpName;
    QString licenseNum;
    QString monitorOrgName;
    // The expiry filter, applied on the day given.
    ExpiryFilter expiry = ExpiryFilter::All;
    QDate today = {};

    bool isEmpty() const
    {
        return corpName.isEmpty() && licenseNum.isEmpty() && monitorOrgName.isEmpty() && expiry == ExpiryFilter::All;
    }
    // Whether the row passes: each non-empty text is contained, literally and without
    // regard to letter case, in its column, both compared in the search's form; a text
    // of ASCII letters alone also passes where it spells the pinyin initials of
    // consecutive characters of the column (PinyinInitials); and the row passes the
    // expiry filter (ExpiryPasses).
    bool matches(const LicenseRow &row) const;
};

// Three-state sort markers of the grid's titles, advanced after a click.
class ListSortMarkers {
public:
    enum Marker { None, Down, Up };

    Marker marker(int column) const;
    // Handles a title click: returns the order to sort the column by, and moves the
    // markers on (none and down → up, up → down; the other columns' markers cleared;
    // with Ctrl the other markers stay and up → none).
    Qt::SortOrder click(int column, bool ctrl);
    void clear();

private:
    Marker m_markers[int(ListColumn::Count)] = {};
};

// Search and sort of the loaded rows, in memory and without a new statement. Each change
// of the search or the sort lays the rows out anew (a model reset of the proxy).
class LicenseListProxy : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit LicenseListProxy(QObject *parent = nullptr);

    void setListModel(LicenseListModel *model);
    LicenseListModel *listModel() const { return m_model; }

    void setSearch(const ListSearch &search);
    const ListSearch &search() const { return m_search; }

    // Sorts the rows by a grid column's field (STATUS by its number for StatusName,
    // LICENSE_END_DATE by the day it names with the dates that cannot be read and then the
    // empty ones last either way, text in the Chinese order of ChineseOrderPlaces with a
    // null value first), or drops the sort for a column of -1: the rows come back in the
    // statement's order. Rows with equal values keep the statement's order.
    void sortByColumn(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The row as LicenseListModel::record reads it.
    LicenseRow record(int proxyRow) const;
    // The row as LicenseListModel::listed holds it.
    LicenseRow listed(int proxyRow) const { return m_model->listed(sourceRowOf(proxyRow)); }
    // Every row in the proxy's order, as LicenseListModel::records reads them.
    std::vector<std::optional<LicenseRow>> records() const;
    // A column the list holds, as LicenseListModel::value.
    QStringView value(int proxyRow, LicenseColumn column) const
    {
        return m_model->value(sourceRowOf(proxyRow), column);
    }
    int sourceRowOf(int proxyRow) const;
    // The row's place in the proxy, -1 when the search hides it.
    int proxyRowOf(int sourceRow) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    void setSourceModel(QAbstractItemModel *model) override;
    void layOut();
    void sortRows();

    LicenseListModel *m_model = nullptr;
    ListSearch m_search;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_rows;       // proxy row -> source row
    std::vector<int> m_proxyRowOf; // source row -> proxy row or -1, while sorted by a column
};
