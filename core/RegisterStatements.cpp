#include "core/RegisterStatements.h"

#include "core/DatabaseFailure.h"
#include "core/Errors.h"
#include "core/LicenseFields.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace RegisterStatements {

int LastUpdateTimeValue()
{
    static const int place =
        int(std::find(WrittenColumns().begin(), WrittenColumns().end(), LicenseColumn::LAST_UPDATE_TIME) -
            WrittenColumns().begin());
    return place;
}

bool IsNumberColumn(LicenseColumn column)
{
    const FieldKind kind = Field(column).kind;
    return kind == FieldKind::Number || kind == FieldKind::Flag;
}

QString ColumnList(const std::vector<LicenseColumn> &columns)
{
    QStringList names;
    for (LicenseColumn column : columns)
        names << QString::fromLatin1(Field(column).name);
    return names.join(QStringLiteral(", "));
}

QString QuestionMark(int)
{
    return QStringLiteral("?");
}

QString InsertStatement(Placeholder placeholder, const FixedValue &fixed)
{
    QStringList values{placeholder(1)};
    int number = 2;
    for (const LicenseColumn column : WrittenColumns()) {
        const QString value = fixed(column);
        values << (value.isEmpty() ? placeholder(number++) : value);
    }
    return QStringLiteral("INSERT INTO S_license (ID, %1) VALUES (%2)")
        .arg(ColumnList(WrittenColumns()), values.join(QStringLiteral(", ")));
}

QString UpdateStatement(Placeholder placeholder, const FixedValue &fixed, int &number)
{
    QStringList sets;
    for (const LicenseColumn column : WrittenColumns()) {
        const QString value = fixed(column);
        sets << QString::fromLatin1(Field(column).name) + QStringLiteral(" = ") +
                    (value.isEmpty() ? placeholder(number++) : value);
    }
    return QStringLiteral("UPDATE S_license SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ");
}

const QString *WrittenField(const THickeyInfo &record, LicenseColumn column)
{
    static const QString empty = QStringLiteral("");
    const LicenseField &field = Field(column);
    switch (field.write) {
    case FieldWrite::Value: return field.text ? &(record.*field.text) : nullptr;
    case FieldWrite::Empty: return &empty;
    case FieldWrite::Store: break;
    }
    return nullptr;
}

QVariant TextValue(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

namespace {
QString sqlLiteral(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toString();
    QString quoted = value.toString();
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

[[noreturn]] void throwQueryError(const QSqlQuery &query)
{
    throw DatabaseError(SqliteCode(query.lastError()), query.lastError().text());
}

void prepareAndBind(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    query.finish();
    if (!query.prepare(sql))
        throwQueryError(query);
    for (const QVariant &value : values)
        query.addBindValue(value);
}
} // namespace

QString StatementWithValues(const QString &sql, const QVariantList &values)
{
    // The statements of the merge carry no quoted text, so every "?" is a placeholder.
    QString result;
    result.reserve(sql.size() + 32 * values.size());
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?') && next < values.size())
            result += sqlLiteral(values.at(next++));
        else
            result += c;
    }
    return result;
}

void FieldIndexes(const QSqlQuery &query, int (&fields)[std::size_t(LicenseColumn::Count)])
{
    const QSqlRecord record = query.record();
    for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c)
        fields[c] = record.indexOf(LicenseColumnName(LicenseColumn(c)));
}

void ReadRow(const QSqlQuery &query, const int (&fields)[std::size_t(LicenseColumn::Count)], LicenseRow &row)
{
    for (std::size_t c = 0; c < std::size_t(LicenseColumn::Count); ++c) {
        QString &value = row.values[c];
        value = QString();
        if (fields[c] < 0)
            continue;
        const QVariant field = query.value(fields[c]);
        if (!field.isNull())
            value = field.toString();
    }
}

void Exec(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (sql.isEmpty())
        return;
    prepareAndBind(query, sql, values);
    if (!query.exec())
        throwQueryError(query);
    query.finish();
}

bool Open(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    prepareAndBind(query, sql, values);
    if (!query.exec())
        throwQueryError(query);
    const bool hasRow = query.first();
    if (query.lastError().isValid())
        throwQueryError(query);
    if (hasRow)
        query.seek(QSql::BeforeFirstRow);
    return hasRow;
}

int SelectInteger(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    int result = 0;
    if (Open(query, sql, values) && query.next())
        result = query.value(0).toInt();
    query.finish();
    return result;
}

} // namespace RegisterStatements
