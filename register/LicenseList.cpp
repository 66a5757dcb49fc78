#include "register/LicenseList.h"

#include "core/Errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

LicenseColumn ListColumnField(ListColumn column)
{
    switch (column) {
    case ListColumn::CORP_NAME: return LicenseColumn::CORP_NAME;
    case ListColumn::LICENSE_NUM: return LicenseColumn::LICENSE_NUM;
    case ListColumn::REG_ADDRESS: return LicenseColumn::REG_ADDRESS;
    case ListColumn::CORPORATION: return LicenseColumn::CORPORATION;
    case ListColumn::GSP_NUM: return LicenseColumn::GSP_NUM;
    case ListColumn::StatusName: return LicenseColumn::STATUS;
    case ListColumn::LAST_UPDATE_TIME: return LicenseColumn::LAST_UPDATE_TIME;
    case ListColumn::LICENSE_END_DATE: return LicenseColumn::LICENSE_END_DATE;
    case ListColumn::GSP_END_DATE:
    case ListColumn::Count: break;
    }
    return LicenseColumn::GSP_END_DATE;
}

bool ListColumnSortable(ListColumn column)
{
    return column >= ListColumn::CORP_NAME && column <= ListColumn::StatusName;
}

QString ListColumnTitle(ListColumn column)
{
    switch (column) {
    case ListColumn::CORP_NAME: return QStringLiteral("企业名称");
    case ListColumn::LICENSE_NUM: return QStringLiteral("许可证号");
    case ListColumn::REG_ADDRESS: return QStringLiteral("注册地址");
    case ListColumn::CORPORATION: return QStringLiteral("法人代表");
    case ListColumn::GSP_NUM: return QStringLiteral("GSP证书号");
    case ListColumn::StatusName: return QStringLiteral("是否上传");
    case ListColumn::LAST_UPDATE_TIME: return QStringLiteral("最近更新时间");
    case ListColumn::LICENSE_END_DATE: return QStringLiteral("许可证有效期止");
    case ListColumn::GSP_END_DATE: return QStringLiteral("GSP有效期止");
    case ListColumn::Count: break;
    }
    return QString();
}

QString ListColumnText(const LicenseRow &row, ListColumn column)
{
    if (column == ListColumn::StatusName)
        return StatusName(row);
    const QString &text = row.value(ListColumnField(column));
    if (column == ListColumn::LAST_UPDATE_TIME) {
        // Stored as "yyyy-mm-dd hh:nn:ss"; the list shows the date part.
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        return space < 0 ? text : text.left(space);
    }
    return text;
}

// ---------------------------------------------------------------------------------------

const QString LicenseListModel::Statement =
    QStringLiteral("select * from S_license order by LAST_UPDATE_TIME desc,CORP_NAME asc");

LicenseListModel::LicenseListModel(QObject *parent) : QAbstractTableModel(parent) {}

static DatabaseError queryError(const QSqlQuery &query)
{
    return DatabaseError(query.lastError().text());
}

void LicenseListModel::load(QSqlDatabase &connection)
{
    std::vector<LicenseRow> rows;
    {
        QSqlQuery count(connection);
        if (!count.exec(QStringLiteral("select count(*) from S_license")))
            throw queryError(count);
        if (count.next())
            rows.reserve(std::size_t(qMax(0LL, count.value(0).toLongLong())));
    }

    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.exec(Statement))
        throw queryError(query);
    // Every column is read by its name.
    int fieldIndex[std::size_t(LicenseColumn::Count)];
    const QSqlRecord fields = query.record();
    for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c)
        fieldIndex[c] = fields.indexOf(LicenseColumnName(LicenseColumn(c)));
    while (query.next()) {
        LicenseRow &row = rows.emplace_back();
        for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c) {
            if (fieldIndex[c] < 0)
                continue;
            const QVariant value = query.value(fieldIndex[c]);
            if (!value.isNull())
                row.values[c] = value.toString();
        }
    }
    if (query.lastError().isValid())
        throw queryError(query);
    rows.shrink_to_fit();

    beginResetModel();
    m_rows = std::move(rows);
    m_open = true;
    endResetModel();
}

void LicenseListModel::clear()
{
    beginResetModel();
    m_rows = {};
    m_open = false;
    endResetModel();
}

qsizetype LicenseListModel::textBytes() const
{
    qsizetype bytes = 0;
    for (const LicenseRow &row : m_rows)
        for (const QString &value : row.values)
            bytes += value.size() * qsizetype(sizeof(QChar));
    return bytes;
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
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return ListColumnText(record(index.row()), ListColumn(index.column()));
}

QVariant LicenseListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= int(ListColumn::Count))
        return {};
    return ListColumnTitle(ListColumn(section));
}

// ---------------------------------------------------------------------------------------

bool ListSearch::matches(const LicenseRow &row) const
{
    const auto contains = [&row](LicenseColumn column, const QString &text) {
        return text.isEmpty() || row.value(column).contains(text, Qt::CaseInsensitive);
    };
    return contains(LicenseColumn::CORP_NAME, corpName) && contains(LicenseColumn::LICENSE_NUM, licenseNum)
           && contains(LicenseColumn::MONITOR_ORG_NAME, monitorOrgName);
}

QString TrimSearchText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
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

LicenseListProxy::LicenseListProxy(QObject *parent) : QSortFilterProxyModel(parent) {}

void LicenseListProxy::setListModel(LicenseListModel *model)
{
    m_model = model;
    setSourceModel(model);
}

void LicenseListProxy::setSearch(const ListSearch &search)
{
    m_search = search;
    invalidateFilter();
}

void LicenseListProxy::sortByColumn(int column, Qt::SortOrder order)
{
    sort(column, order);
}

const LicenseRow &LicenseListProxy::record(int proxyRow) const
{
    return m_model->record(sourceRowOf(proxyRow));
}

int LicenseListProxy::sourceRowOf(int proxyRow) const
{
    return mapToSource(index(proxyRow, 0)).row();
}

bool LicenseListProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return m_search.isEmpty() || m_search.matches(m_model->record(sourceRow));
}

// The database's text order (letter case ignored for ASCII), so a sort by a text column
// agrees with the list statement's own order; a null value comes first.
static int compareText(const QString &left, const QString &right)
{
    if (left.isNull() || right.isNull())
        return left.isNull() == right.isNull() ? 0 : (left.isNull() ? -1 : 1);
    const qsizetype size = qMin(left.size(), right.size());
    const QChar *a = left.constData();
    const QChar *b = right.constData();
    for (qsizetype i = 0; i < size; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

bool LicenseListProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const LicenseColumn field = ListColumnField(ListColumn(left.column()));
    const QString &a = m_model->record(left.row()).value(field);
    const QString &b = m_model->record(right.row()).value(field);
    if (field == LicenseColumn::STATUS) {
        bool aIsNumber = false;
        bool bIsNumber = false;
        const qlonglong x = a.toLongLong(&aIsNumber);
        const qlonglong y = b.toLongLong(&bIsNumber);
        if (aIsNumber != bIsNumber)
            return bIsNumber;
        return aIsNumber && x < y;
    }
    return compareText(a, b) < 0;
}
