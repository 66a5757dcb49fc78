/*
 * Builds and runs the SQL that both back ends share for S_license, leaving to virtual hooks what
 * differs between them: the licence and name conditions, the row lock, fixed column values and the
 * upload mark. Single-row calls run on the caller's QSqlQuery; bulk reads, recycle moves and
 * upload work make their own statements on the store's connection. Writes take their column order
 * from WrittenColumns(), so statement text and bound values must be built from the same catalogue.
 * MarkUploaded opens its own transaction, while the other writes rely on the caller's.
 */
#include "core/RegisterStore.h"

#include "core/LicenseFields.h"
#include "core/LicenseText.h"
#include "core/RegisterStatements.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

using namespace RegisterStatements;

RegisterStore::~RegisterStore() = default;

QString RegisterStore::CountStatement()
{
    return QStringLiteral("SELECT count(*) FROM S_license");
}

// Naming the columns makes the statement fail on a table that lacks one of them, while an empty
// table still passes with no row.
QString RegisterStore::ShapeCheckStatement()
{
    return QStringLiteral("SELECT ID, STATUS, LAST_UPDATE_TIME FROM S_license LIMIT 1");
}

// ---------------------------------------------------------------------------------------
// The writes, built from the field catalogue

QString RegisterStore::insertStatement() const
{
    return InsertStatement(QuestionMark, [this](LicenseColumn column) { return fixedValue(column); });
}

QString RegisterStore::updateStatement(const QString &condition) const
{
    // UpdateStatement advances this counter past the marks it used; the condition here has a plain
    // "?", so the final number is not needed.
    int number = 1;
    return UpdateStatement(
               QuestionMark, [this](LicenseColumn column) { return fixedValue(column); }, number) +
           condition;
}

// Gives the values in WrittenColumns() order, without ID, which Insert puts in front and Update
// appends for its WHERE.
QVariantList RegisterStore::boundValues(const LicenseRow &row) const
{
    QVariantList values;
    for (const LicenseColumn column : WrittenColumns()) {
        // A column with fixed SQL has no "?" in the statement, so a value for it would shift each
        // later one onto the wrong column.
        if (!fixedValue(column).isEmpty())
            continue;
        // Text that is not a number, empty text included, becomes 0 here.
        if (IsNumberColumn(column))
            values << QVariant(row.value(column).toLongLong());
        else
            values << TextValue(row.value(column));
    }
    return values;
}

namespace {
std::optional<LicenseRow> firstRow(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    std::optional<LicenseRow> found;
    if (Open(query, sql, values) && query.next()) {
        int fields[std::size_t(LicenseColumn::Count)];
        FieldIndexes(query, fields);
        ReadRow(query, fields, found.emplace());
    }
    // The statement object is the caller's and is used again, so the result is released even when
    // rows after the first remain unread.
    query.finish();
    return found;
}
} // namespace

// Splits the IDs into batches and puts each row at its ID's index, since IN returns rows in no
// promised order. With 1200 IDs the batches hold 500, 500 and 200; the row for ids[700] comes from
// the second and lands in rows[700]. Indexes with no row stay empty.
std::vector<std::optional<LicenseRow>> RegisterStore::ReadByIds(const QStringList &ids, bool lockRows)
{
    // A few hundred IDs to a statement.
    constexpr qsizetype PerStatement = 500;
    std::vector<std::optional<LicenseRow>> rows(std::size_t(ids.size()));
    QHash<QString, std::size_t> placeOf; // the table's key: an ID is stored once
    for (qsizetype begin = 0; begin < ids.size(); begin += PerStatement) {
        const qsizetype count = qMin(PerStatement, ids.size() - begin);
        QStringList marks(count, QStringLiteral("?"));
        SqlStatement select(m_connection, QStringLiteral("SELECT * FROM S_license WHERE ID IN (") +
                                              marks.join(QLatin1Char(',')) + QLatin1Char(')') +
                                              (lockRows ? rowLockClause() : QString()));
        // Places count from the start of ids, not of the batch, so the map can be emptied for each
        // batch while rows keeps filling.
        placeOf.clear();
        QVariantList values;
        for (qsizetype i = begin; i < begin + count; ++i) {
            placeOf.insert(ids[i], std::size_t(i));
            values << ids[i];
        }
        QSqlQuery &query = select.exec(values);
        int fields[std::size_t(LicenseColumn::Count)];
        FieldIndexes(query, fields);
        while (select.next()) {
            LicenseRow row;
            ReadRow(query, fields, row);
            const auto at = placeOf.constFind(row.value(LicenseColumn::ID));
            if (at != placeOf.cend())
                rows[at.value()] = std::move(row);
        }
    }
    return rows;
}

bool RegisterStore::SameLicenceExists(QSqlQuery &query, const QString &licenseNum,
                                      const std::optional<QString> &exceptId)
{
    // More text is joined on with AND, so the back end's condition must hold together as one term:
    // a bare OR in it would let the ID exclusion apply to its last alternative only.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM S_license WHERE ") + sameLicenceCondition();
    QVariantList values = sameLicenceValues(licenseNum);
    if (exceptId) {
        sql += QStringLiteral(" AND ID <> ?");
        values << *exceptId;
    }
    return SelectInteger(query, sql, values) > 0;
}

std::optional<LicenseRow> RegisterStore::FindById(QSqlQuery &query, const QString &id, bool lockRow)
{
    return firstRow(
        query, QStringLiteral("SELECT * FROM S_license WHERE ID = ?") + (lockRow ? rowLockClause() : QString()), {id});
}

std::optional<LicenseRow> RegisterStore::FindByCorpName(QSqlQuery &query, const QString &corpName,
                                                        const std::optional<QString> &exceptId)
{
    QString sql = QStringLiteral("SELECT * FROM S_license WHERE ") + corpNameCondition();
    QVariantList values{corpName};
    if (exceptId) {
        sql += QStringLiteral(" AND ID <> ?");
        values << *exceptId;
    }
    return firstRow(query, sql, values);
}

void RegisterStore::Insert(QSqlQuery &query, const LicenseRow &row)
{
    Exec(query, insertStatement(), QVariantList{row.value(LicenseColumn::ID)} + boundValues(row));
}

void RegisterStore::Update(QSqlQuery &query, const QString &id, const LicenseRow &row)
{
    // The id goes last because the WHERE mark follows those of the SET list.
    Exec(query, updateStatement(QStringLiteral("ID = ?")), boundValues(row) << id);
}

void RegisterStore::Delete(QSqlQuery &query, const QString &id)
{
    Exec(query, QStringLiteral("DELETE FROM S_license WHERE ID = ?"), {id});
}

std::vector<LicenseHolder> RegisterStore::SameLicenceHolders(const QString &licenseNum)
{
    std::vector<LicenseHolder> holders;
    // An empty number would otherwise match rows whose own licence number is empty, and report
    // unrelated enterprises as holders of one licence.
    if (LicenseText::ToHalfWidth(licenseNum).isEmpty())
        return holders;
    SqlStatement select(m_connection, QStringLiteral("SELECT ID, CORP_NAME FROM S_license WHERE %1 "
                                                     "ORDER BY LAST_UPDATE_TIME DESC")
                                          .arg(sameLicenceCondition()));
    select.exec(sameLicenceValues(licenseNum));
    while (select.next())
        holders.push_back({select.text(0), select.text(1)});
    return holders;
}

std::vector<LicenseRow> RegisterStore::SameLicenceRows(const QString &licenseNum)
{
    std::vector<LicenseRow> rows;
    if (LicenseText::ToHalfWidth(licenseNum).isEmpty())
        return rows;
    SqlStatement select(
        m_connection,
        QStringLiteral("SELECT * FROM S_license WHERE %1 ORDER BY ID%2").arg(sameLicenceCondition(), rowLockClause()));
    QSqlQuery &query = select.exec(sameLicenceValues(licenseNum));
    int fields[std::size_t(LicenseColumn::Count)];
    FieldIndexes(query, fields);
    while (select.next())
        ReadRow(query, fields, rows.emplace_back());
    return rows;
}

// ---------------------------------------------------------------------------------------
// The recycle bin's moves

namespace {
// Copies before deleting, as the copy reads the row from S_license. An unknown ID, or one repeated
// in the list, copies nothing the second time and returns before the delete, so it is not counted.
void moveRow(SqlStatement &copy, SqlStatement &remove, const QString &id, const QString &deletedTime, int &moved)
{
    copy.exec({deletedTime, id});
    if (copy.rowsAffected() == 0)
        return;
    remove.exec({id});
    moved += remove.rowsAffected();
}
} // namespace

int RegisterStore::MoveToRecycle(const QStringList &ids, const QString &deletedTime)
{
    SqlStatement copy(m_connection, QStringLiteral("INSERT INTO S_recycle (DELETED_TIME, %1) SELECT ?, %1 FROM "
                                                   "S_license WHERE ID = ?")
                                        .arg(LicenseColumnList()));
    SqlStatement remove(m_connection, QStringLiteral("DELETE FROM S_license WHERE ID = ?"));
    int moved = 0;
    for (const QString &id : ids)
        moveRow(copy, remove, id, deletedTime, moved);
    return moved;
}

bool RegisterStore::RestoreFromRecycle(qint64 recycleId, const QString &freshId)
{
    const QString columns = LicenseColumnList();
    QString selected = columns;
    // Replaces the first two characters, so the column list must begin with "ID". The list of
    // target columns stays untouched, and only the selected value changes: the old ID when it is
    // free, freshId when it is taken.
    selected.replace(0, 2,
                     QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM S_license l WHERE l.ID = r.ID) "
                                    "THEN ? ELSE r.ID END"));
    SqlStatement insert(m_connection, QStringLiteral("INSERT INTO S_license (%1) SELECT %2 FROM S_recycle r "
                                                     "WHERE r.RECYCLE_ID = ?")
                                          .arg(columns, selected));
    // freshId is bound first because its mark stands in the select list, ahead of the WHERE.
    insert.exec({freshId, recycleId});
    return insert.rowsAffected() > 0;
}

// ---------------------------------------------------------------------------------------
// The upload's reads and marks

std::vector<std::optional<LicenseState>> RegisterStore::CurrentStates(const QStringList &ids)
{
    // One entry is added per id, found or not, so the result can be matched to ids by index.
    std::vector<std::optional<LicenseState>> states;
    states.reserve(std::size_t(ids.size()));
    SqlStatement select(m_connection,
                        QStringLiteral("SELECT CORP_NAME, LICENSE_NUM, LAST_UPDATE_TIME FROM S_license WHERE ID = ?"));
    for (const QString &id : ids) {
        select.exec({id});
        if (select.next())
            states.emplace_back(LicenseState{select.text(0), select.text(1), select.text(2)});
        else
            states.emplace_back();
    }
    return states;
}

std::unique_ptr<PendingRecords> RegisterStore::pendingRecords()
{
    return std::make_unique<PendingRecords>(m_connection, streamsReads());
}

int RegisterStore::MarkUploaded(const std::vector<SentRecord> &sent)
{
    // An exception before the commit leaves the transaction uncommitted, and its destruction rolls
    // back the marks already made. The inner block ends the update statement before the commit
    // runs.
    SqlTransaction transaction = beginWrite();
    int marked = 0;
    {
        SqlStatement update(m_connection, markUploadedStatement());
        // A null time is bound as SQL NULL, not as empty text, so that it can match a row whose
        // LAST_UPDATE_TIME is NULL. A row rewritten since the send matches nothing and adds 0 to
        // the count.
        for (const SentRecord &record : sent)
            marked +=
                update.exec({record.id, record.lastUpdateTime.isNull() ? QVariant() : QVariant(record.lastUpdateTime)})
                    .numRowsAffected();
    }
    transaction.commit();
    return marked;
}

// Steps onto the first row at once, so empty() can answer before anything is read. The
// forward-only setting has to come before exec to take effect.
PendingRecords::PendingRecords(QSqlDatabase &connection, bool streams)
    : m_query(std::make_unique<QSqlQuery>(connection))
{
    // Forward only: the driver keeps no copy of the rows already read.
    m_query->setForwardOnly(streams);
    if (!m_query->exec(QStringLiteral("select * from S_license where Status=0")))
        throw DatabaseError(m_query->lastError().text());
    FieldIndexes(*m_query, m_fields);
    m_hasRow = m_query->next();
    if (!m_hasRow && m_query->lastError().isValid())
        throw DatabaseError(m_query->lastError().text());
}

PendingRecords::~PendingRecords()
{
    // Ends a read the caller gave up before its last record.
    m_query->finish();
}

// Hands out the row the query already stands on, then steps ahead. With two records waiting, the
// first call fills the first; the second fills the second, finds the end and still returns true;
// the third returns false.
bool PendingRecords::next(LicenseRow &row)
{
    if (!m_hasRow)
        return false;
    ReadRow(*m_query, m_fields, row);
    m_hasRow = m_query->next();
    if (!m_hasRow) {
        // A failed step also returns false, so the error is checked to keep a broken read from
        // passing as the end of the records.
        if (m_query->lastError().isValid())
            throw DatabaseError(m_query->lastError().text());
        m_query->finish(); // the read ends with the last record
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The import run

RegisterImport::Overwrite RegisterImport::overwriteAsAsked(const THickeyInfo &record, const QString &now,
                                                           const std::vector<LicenseRow> &asked)
{
    // The lock comes before the second read, so that no other writer can change the rows between
    // the comparison and the overwrite.
    try {
        lockForOverwrite(record.LICENSE_NUM);
        // None left: the record is new now, and inserted without asking.
        const std::vector<LicenseRow> stored = m_store.SameLicenceRows(record.LICENSE_NUM);
        if (!stored.empty() && !SameRows(stored, asked)) {
            // Ends the group or transaction that the lock opened, so the lock is not held while
            // the caller deals with the change; earlier records of an open group are committed
            // with it.
            commit(); // nothing written
            return Overwrite::Changed;
        }
    } catch (const LicenseWriteError &) {
        // LicenseWriteError derives from DatabaseError, so it is caught first; the handler below
        // would replace its statement and disk-full flag.
        throw;
    } catch (const DatabaseError &error) {
        commit();
        throw LicenseWriteError(error, QStringLiteral("SELECT * FROM S_license"), false);
    }
    // With no stored row left, overwrite() inserts the record and returns false, which is reported
    // as Inserted.
    return overwrite(record, now) ? Overwrite::Overwritten : Overwrite::Inserted;
}
