#include "core/RegisterSchema.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/SqliteHandle.h"
#include "core/SqliteSchema.h"

#include <QFile>
#include <QStringList>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

using Row = QStringList;

// The rows of a statement on the handle, with the text bound to its one parameter (if
// any); each value as text, "NULL" for none. False when the statement failed.
bool readRows(sqlite3 *db, const QString &sql, const QString &argument, std::vector<Row> *rows)
{
    int code = SQLITE_OK;
    const SqliteStatement statement(db, sql, &code);
    if (code != SQLITE_OK)
        return false;
    sqlite3_stmt *prepared = statement.get();
    const QByteArray bound = argument.toUtf8();
    if (!argument.isNull())
        sqlite3_bind_text(prepared, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
    while ((code = sqlite3_step(prepared)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(prepared); ++i)
            row << (sqlite3_column_type(prepared, i) == SQLITE_NULL
                        ? QStringLiteral("NULL")
                        : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(prepared, i))));
        rows->push_back(row);
    }
    return code == SQLITE_DONE;
}

// One column of a table or an index: its name and everything else that defines it.
struct Part {
    QString name;
    QString definition;
};

// One object of the schema.
struct Object {
    QString type;  // table, index, view or trigger
    QString name;  // as the database spells it
    QString table; // the table it belongs to, without regard to letter case
    QString definition;
    std::vector<Part> parts;
};

// By name without regard to letter case, as SQLite tells names apart.
using Schema = std::map<QString, Object>;

// SQLite's own tables, which it makes and fills itself (ANALYZE, AUTOINCREMENT).
bool isSqlitesOwn(const QString &lowerName)
{
    return lowerName.startsWith(QLatin1String("sqlite_stat")) || lowerName == QLatin1String("sqlite_sequence");
}

bool describeTable(sqlite3 *db, Object &table, const QString &sql)
{
    // A virtual table's module may be missing here; its statement is all that defines it.
    if (sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
        table.definition = sql.simplified().toLower();
        return true;
    }
    std::vector<Row> flags;
    std::vector<Row> columns;
    if (!readRows(db, QStringLiteral("SELECT type, wr, strict FROM pragma_table_list(?1) WHERE schema = 'main'"),
                  table.name, &flags) ||
        !readRows(
            db,
            QStringLiteral("SELECT name, upper(type), \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1)"),
            table.name, &columns))
        return false;
    table.definition = flags.empty() ? QString() : flags.front().join(QLatin1Char('|'));
    for (const Row &column : columns) {
        const QByteArray tableName = table.name.toUtf8();
        const QByteArray columnName = column.value(0).toUtf8();
        const char *collation = nullptr;
        if (sqlite3_table_column_metadata(db, "main", tableName.constData(), columnName.constData(), nullptr,
                                          &collation, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        table.parts.push_back({column.value(0), column.mid(1).join(QLatin1Char('|')) + QLatin1Char('|') +
                                                    QString::fromUtf8(collation).toUpper()});
    }
    return true;
}

bool describeIndex(sqlite3 *db, Object &index, const QString &table)
{
    // pragma_index_list takes the table; the index is found among the table's.
    std::vector<Row> all;
    std::vector<Row> columns;
    if (!readRows(db, QStringLiteral("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)"), table,
                  &all) ||
        !readRows(db, QStringLiteral("SELECT cid, lower(name), \"desc\", upper(coll), key FROM pragma_index_xinfo(?1)"),
                  index.name, &columns))
        return false;
    index.definition = table.toLower();
    for (const Row &row : all)
        if (row.value(0).compare(index.name, Qt::CaseInsensitive) == 0)
            index.definition += QLatin1Char('|') + row.mid(1).join(QLatin1Char('|'));
    // A column of the table by its name; the row id and an expression by their numbers.
    for (const Row &column : columns)
        index.parts.push_back({column.value(1), (column.value(0).toInt() < 0 ? column.value(0) : QString()) +
                                                    QLatin1Char('|') + column.mid(2).join(QLatin1Char('|'))});
    return true;
}

// The schema of the database; false with SQLite's text when it cannot be read.
bool readSchema(sqlite3 *db, Schema *schema, QString *errorText)
{
    std::vector<Row> objects;
    if (!readRows(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"), QString(), &objects)) {
        *errorText = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    for (const Row &row : objects) {
        Object object{row.value(0), row.value(1), row.value(2).toLower(), QString(), {}};
        const QString key = object.name.toLower();
        if (isSqlitesOwn(key))
            continue;
        bool described = true;
        if (object.type == QLatin1String("table"))
            described = describeTable(db, object, row.value(3));
        else if (object.type == QLatin1String("index"))
            described = describeIndex(db, object, row.value(2));
        else
            object.definition = row.value(3).simplified().toLower();
        // What cannot be read is compared as what it is, so it differs from the program's.
        if (!described)
            object.definition = QStringLiteral("unreadable: ") + QString::fromUtf8(sqlite3_errmsg(db));
        (*schema)[key] = object;
    }
    return true;
}

// The schema the program makes for a version: schema.sql, then the steps up to it.
const Schema &programSchema(int version)
{
    static std::map<int, Schema> schemas;
    if (const auto found = schemas.find(version); found != schemas.end())
        return found->second;
    QFile file(QStringLiteral(":/schema/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw MervantaError(QStringLiteral("the register's schema is missing from the program"));
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(opened, sqlite3_close);
    QString script = QString::fromUtf8(file.readAll());
    for (const QString &statement : SqliteSchema::UpgradeStatements(1, version))
        script += QLatin1Char('\n') + statement + QLatin1Char(';');
    Schema schema;
    QString error;
    if (!db || sqlite3_exec(db.get(), script.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        !readSchema(db.get(), &schema, &error))
        throw MervantaError(QStringLiteral("the register's schema cannot be made: ") +
                            QString::fromUtf8(sqlite3_errmsg(db.get())));
    return schemas[version] = schema;
}

QString typeName(const QString &type)
{
    if (type == QLatin1String("table"))
        return Messages::SchemaTable();
    if (type == QLatin1String("index"))
        return Messages::SchemaIndex();
    if (type == QLatin1String("view"))
        return Messages::SchemaView();
    if (type == QLatin1String("trigger"))
        return Messages::SchemaTrigger();
    return type;
}

const Part *findPart(const std::vector<Part> &parts, const QString &name)
{
    for (const Part &part : parts)
        if (part.name.compare(name, Qt::CaseInsensitive) == 0)
            return &part;
    return nullptr;
}

QStringList partNames(const std::vector<Part> &parts)
{
    QStringList names;
    for (const Part &part : parts)
        names << part.name.toLower();
    return names;
}

// How the columns of a table (or an index) of both schemas differ.
void compareParts(const Object &found, const Object &own, QStringList *differences)
{
    const QString owner = typeName(own.type) + QLatin1Char(' ') + own.name;
    const qsizetype before = differences->size();
    for (const Part &part : own.parts) {
        const Part *other = findPart(found.parts, part.name);
        if (!other)
            *differences << Messages::SchemaColumnMissing(owner, part.name);
        else if (other->definition != part.definition)
            *differences << Messages::SchemaColumnDiffers(owner, part.name);
    }
    for (const Part &part : found.parts)
        if (!findPart(own.parts, part.name))
            *differences << Messages::SchemaColumnExtra(owner, part.name);
    if (differences->size() == before && partNames(found.parts) != partNames(own.parts))
        *differences << Messages::SchemaColumnOrder(owner);
}

} // namespace

namespace RegisterSchema {

QString Difference(sqlite3 *db, int version)
{
    Schema found;
    QString error;
    if (!readSchema(db, &found, &error))
        return Messages::SchemaUnreadable(error);
    const Schema &own = programSchema(qBound(1, version, RegisterSchemaVersion));

    // Told in this order: another program's triggers and views (they would run on the
    // program's statements), then tables, columns and indexes.
    QStringList code, tables, columns, indexes;
    const auto bucket = [&](const QString &type) -> QStringList & {
        if (type == QLatin1String("table"))
            return tables;
        if (type == QLatin1String("index"))
            return indexes;
        return code;
    };
    for (const auto &[key, object] : found) {
        const auto mine = own.find(key);
        if (mine == own.end())
            bucket(object.type) << Messages::SchemaObjectExtra(typeName(object.type), object.name);
        else if (mine->second.type != object.type || mine->second.definition != object.definition)
            bucket(object.type) << Messages::SchemaObjectDiffers(typeName(object.type), object.name);
        else
            compareParts(object, mine->second, object.type == QLatin1String("table") ? &columns : &indexes);
    }
    // An index of a missing table is not told apart from its table.
    for (const auto &[key, object] : own)
        if (!found.count(key) && (object.type == QLatin1String("table") || found.count(object.table)))
            bucket(object.type) << Messages::SchemaObjectMissing(typeName(object.type), object.name);

    const QStringList differences = tables + columns + indexes;
    constexpr qsizetype kMostTold = 4;
    QString text = (code + differences.mid(0, kMostTold)).join(QStringLiteral("；"));
    if (differences.size() > kMostTold)
        text += Messages::SchemaDifferenceCount(code.size() + differences.size());
    return text;
}

} // namespace RegisterSchema
