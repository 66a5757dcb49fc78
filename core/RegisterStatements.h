#pragma once

#include "core/HickeyInfo.h"
#include "core/LicenseRow.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <vector>

class QSqlQuery;

// The pieces the register's stores build their statements from, and the runs of a
// statement on a QSqlQuery that both back ends share.
namespace RegisterStatements {

// LAST_UPDATE_TIME's place among the columns a write gives a value (WrittenColumns of the
// field catalogue).
int LastUpdateTimeValue();
// Whether the column holds a number (STATUS, IS_LOGOUT) rather than text.
bool IsNumberColumn(LicenseColumn column);
// The columns' names joined by ", ", for a statement's column list.
QString ColumnList(const std::vector<LicenseColumn> &columns);

// The insert of a row (ID, then every written column) and the update of every written
// column (up to " WHERE ", the caller's condition to follow), built from the field
// catalogue. placeholder gives the n-th bound value's mark ("?", "$n"); fixed gives the
// SQL a column takes instead of a bound value (empty for a bound one). The update's
// number is that of its first placeholder and becomes that of the next after it.
using Placeholder = QString (*)(int number);
using FixedValue = std::function<QString(LicenseColumn column)>;
QString InsertStatement(Placeholder placeholder, const FixedValue &fixed);
QString UpdateStatement(Placeholder placeholder, const FixedValue &fixed, int &number);
QString QuestionMark(int number);

// What an imported record gives a written column, as the field catalogue says: its text
// field, or the empty text the import always writes there; null for a Flag (IS_LOGOUT) and
// the store's own columns (STATUS, LAST_UPDATE_TIME), which the caller gives as numbers and
// the time. A pointer into the record, so that the value is bound without a copy.
const QString *WrittenField(const THickeyInfo &record, LicenseColumn column);

// A text column always receives text, never NULL.
QVariant TextValue(const QString &value);

// The statement with its "?" values written out, as the log shows a failed statement.
QString StatementWithValues(const QString &sql, const QVariantList &values);

// Each column's field in the query's result, -1 for a column the result lacks; and the
// current result row read through them (each column's text, NULL as a null string).
void FieldIndexes(const QSqlQuery &query, int (&fields)[std::size_t(LicenseColumn::Count)]);
void ReadRow(const QSqlQuery &query, const int (&fields)[std::size_t(LicenseColumn::Count)], LicenseRow &row);

// The runs of a statement on a statement object: prepared with the values bound in
// order; a refusal throws DatabaseError with the database's text. Exec finishes the
// statement; Open leaves its rows to read and says whether there is one; SelectInteger
// returns the first column of the first row (0 for none).
void Exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
bool Open(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
int SelectInteger(QSqlQuery &query, const QString &sql, const QVariantList &values = {});

} // namespace RegisterStatements
