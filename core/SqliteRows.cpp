#include "core/SqliteRows.h"

#include "core/LicenseRows.h"
#include "core/RegisterStatements.h"

#include <QLocale>
#include <QStringDecoder>
#include <array>
#include <sqlite3.h>
#include <string>

namespace {
// Appends a column's value as the list keeps it to the text: text as stored, integers and
// reals as the Qt driver's values print. Returns false, appending nothing, for NULL.
bool appendColumnText(sqlite3_stmt *statement, int column, QStringDecoder &utf8, std::u16string &text)
{
    const auto append = [&text](const QString &value) {
        text.append(reinterpret_cast<const char16_t *>(value.utf16()), std::size_t(value.size()));
    };
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER: append(QString::number(sqlite3_column_int64(statement, column))); return true;
    case SQLITE_FLOAT:
        append(QLocale::c().toString(sqlite3_column_double(statement, column), 'g', QLocale::FloatingPointShortest));
        return true;
    case SQLITE_BLOB:
        append(QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                                 sqlite3_column_bytes(statement, column)));
        return true;
    default: {
        // Stored as UTF-8: decoded straight behind the text, an empty text staying empty
        // (not NULL).
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        if (size <= 0)
            return true;
        const std::size_t begin = text.size();
        text.resize(begin + std::size_t(utf8.requiredSpace(size)));
        QChar *out = reinterpret_cast<QChar *>(text.data() + begin);
        const QChar *end = utf8.appendToBuffer(out, QByteArrayView(bytes, size));
        text.resize(begin + std::size_t(end - out));
        return true;
    }
    }
}
} // namespace

QString SqliteRowsSelect(const LicenseRows &rows)
{
    return QStringLiteral("select ") + RegisterStatements::ColumnList(rows.columns()) +
           QStringLiteral(" from S_license");
}

int ReadSqliteRows(sqlite3_stmt *prepared, LicenseRows &rows)
{
    // Each row's values are decoded one after another into one text and go into the rows
    // from there, so no value is allocated on its own.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    std::u16string text;
    std::size_t ends[LicenseRows::Columns];
    bool present[LicenseRows::Columns];
    std::array<QStringView, LicenseRows::Columns> values;
    const int fields = int(rows.columns().size());
    int result;
    while ((result = sqlite3_step(prepared)) == SQLITE_ROW) {
        text.clear();
        for (int f = 0; f < fields; ++f) {
            present[f] = appendColumnText(prepared, f, utf8, text);
            ends[f] = text.size();
        }
        for (std::size_t f = 0, begin = 0; f < std::size_t(fields); begin = ends[f++])
            values[f] = present[f] ? QStringView(text.data() + begin, qsizetype(ends[f] - begin)) : QStringView();
        rows.append(values.data());
    }
    return result;
}
