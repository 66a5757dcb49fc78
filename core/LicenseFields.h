#pragma once

#include "core/HickeyInfo.h"
#include "core/LicenseRow.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// The catalogue of the register's fields: one entry per column of S_license with every
// name the column goes by and its part in each use outside the store: the record list, the
// workbooks, the upload document, the Unc import, the editor and the certificate. The uses
// each keep their own order, given here as the column's position in it; a column a use
// leaves out has the position kNotUsed. A column is described in this one place.

// The kind of value a column holds, where a use treats it apart.
enum class FieldKind {
    Text,
    Date,   // a yyyy-mm-dd date as typed
    Time,   // the time of the last write, "yyyy-mm-dd hh:nn:ss"
    Number, // an integer, kept as decimal text in a LicenseRow
    Flag,   // 1 set, 0 not set; "是" / "否" in workbooks and comparisons
};

// What a write of the program (a save of the editor, an import) puts into the column.
enum class FieldWrite {
    Value, // the value typed or imported
    Empty, // empty text: a column the program keeps but fills nowhere
    Store, // the store's own: STATUS 0 (to be sent) and the time of the write
};

// A position of a column that a use leaves out.
constexpr int kNotUsed = -1;

struct LicenseField {
    LicenseColumn column;
    const char *name; // the column's name in S_license
    FieldKind kind;
    FieldWrite write;
    // The import record's field: its text, or for a Flag its integer; both nullptr for a
    // column the record has no field for (STATUS, LAST_UPDATE_TIME).
    QString THickeyInfo::*text;
    qint32 THickeyInfo::*flag;
    bool halfWidth;        // written in half-width form (TSystemInfo::ToHalfWidth)
    const char16_t *label; // the field's Chinese label, as messages name it

    // The record list: the grid column (ListColumn) showing it and its title; whether the
    // list holds the column in memory (the grid's, the searched ones, ID, the time and
    // IS_LOGOUT).
    int listPosition;
    const char16_t *listTitle;
    bool listHeld;

    // The workbooks: the column of an exported sheet, the place among the headings an
    // imported sheet must have (the order they are checked in), the heading of both.
    int excelPosition;
    int excelImportPosition;
    const char16_t *excelHeading;

    // The upload document: the element's place in a <corp>, its name, whether it is always
    // sent empty.
    int uploadPosition;
    const char *uploadElement;
    bool uploadEmpty;

    // The Unc import: the element of a CorpDetail whose text the column takes; nullptr
    // when none does.
    const char *uncElement;

    // The certificate form: the order of the editor's fields as the certificate shows
    // them, then those it does not show (the order of the duplicate comparison); the name
    // of the editor's input (nullptr when it has none); the label of a value the
    // certificate prints (nullptr when it prints none).
    int formPosition;
    const char *editorWidget;
    const char16_t *certificateLabel;
};

// The column's entry.
const LicenseField &Field(LicenseColumn column);
// The column with the name in S_license (letter case counts); nothing for another name.
std::optional<LicenseColumn> ColumnNamed(QStringView name);
// The columns of one use in its order: those whose position (a position member of
// LicenseField) is not kNotUsed.
std::vector<LicenseColumn> ColumnsInOrder(int LicenseField::*position);
// Every column a write gives a value (all but ID), in the table's order.
const std::vector<LicenseColumn> &WrittenColumns();

// A text of the catalogue as a QString; nullptr gives a null string.
QString FieldText(const char16_t *text);
// A Flag's text in workbooks and comparisons: "是" set, "否" not.
QString FlagText(bool set);

// The import record's value of the column as a LicenseRow holds it: a Flag as decimal
// text; a null string for a column the record has no field for.
QString RecordText(const THickeyInfo &record, LicenseColumn column);
// Sets the record's field of the column from its text as a LicenseRow holds it; a column
// the record has no field for is left alone.
void SetRecordText(THickeyInfo &record, LicenseColumn column, const QString &text);
// What an import writes into the column from the record: the record's value, empty text
// for a column the program never fills; a null string for the store's own columns.
QString WrittenText(const THickeyInfo &record, LicenseColumn column);

// The record as a row (STATUS and LAST_UPDATE_TIME null) and a row as a record.
LicenseRow RowOfRecord(const THickeyInfo &record);
THickeyInfo RecordOfRow(const LicenseRow &row);
