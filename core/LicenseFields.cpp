/*
 * Holds one constant table with an entry for each column of the licence register and answers from
 * it what the rest of the program asks about a column. Compile-time checks tie the table to
 * LicenseColumn, to gapless positions in each ordered use and to matching record fields, so a bad
 * edit stops the build. Field finds an entry by plain indexing; the other lookups walk the table.
 * Values pass between a THickeyInfo and a LicenseRow through the member pointers kept in the
 * entries, so the copying functions need no change when a column is added.
 */
#include "core/LicenseFields.h"

#include <algorithm>
#include <iterator>

namespace {
// In the order of LicenseColumn.
constexpr LicenseField kFields[] = {
    {.column = LicenseColumn::ID,
     .name = "ID",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::ID,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"记录编号",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = true,
     .excelPosition = kNotUsed,
     .excelImportPosition = kNotUsed,
     .excelHeading = nullptr,
     .uploadPosition = 0,
     .uploadElement = "ID",
     .uploadEmpty = false,
     .uncElement = nullptr,
     .formPosition = kNotUsed,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::CORP_NAME,
     .name = "CORP_NAME",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::CORP_NAME,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"企业名称",
     .listPosition = 0,
     .listTitle = u"企业名称",
     .listHeld = true,
     .excelPosition = 0,
     .excelImportPosition = 0,
     .excelHeading = u"企业名称",
     .uploadPosition = 1,
     .uploadElement = "CORP_NAME",
     .uploadEmpty = false,
     .uncElement = "corp_name",
     .formPosition = 1,
     .editorWidget = "CORP_NAME",
     .certificateLabel = u"企业名称"},
    {.column = LicenseColumn::REG_ADDRESS,
     .name = "REG_ADDRESS",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::REG_ADDRESS,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"注册地址",
     .listPosition = 2,
     .listTitle = u"注册地址",
     .listHeld = true,
     .excelPosition = 1,
     .excelImportPosition = 8,
     .excelHeading = u"注册地址",
     .uploadPosition = 2,
     .uploadElement = "REG_ADDRESS",
     .uploadEmpty = false,
     .uncElement = "reg_address",
     .formPosition = 2,
     .editorWidget = "REG_ADDRESS",
     .certificateLabel = u"注册地址"},
    {.column = LicenseColumn::CORPORATION,
     .name = "CORPORATION",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::CORPORATION,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"法定代表人",
     .listPosition = 3,
     .listTitle = u"法人代表",
     .listHeld = true,
     .excelPosition = 2,
     .excelImportPosition = 2,
     .excelHeading = u"法定代表人",
     .uploadPosition = 3,
     .uploadElement = "CORPORATION",
     .uploadEmpty = false,
     .uncElement = "corporation_name",
     .formPosition = 3,
     .editorWidget = "CORPORATION",
     .certificateLabel = u"法定代表人"},
    {.column = LicenseColumn::PRINCIPAL,
     .name = "PRINCIPAL",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::PRINCIPAL,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"企业负责人",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 3,
     .excelImportPosition = 3,
     .excelHeading = u"企业负责人",
     .uploadPosition = 4,
     .uploadElement = "PRINCIPAL",
     .uploadEmpty = false,
     .uncElement = "corp_principal_name",
     .formPosition = 4,
     .editorWidget = "PRINCIPAL",
     .certificateLabel = u"企业负责人"},
    {.column = LicenseColumn::QUALITY_PRINCIPAL,
     .name = "QUALITY_PRINCIPAL",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::QUALITY_PRINCIPAL,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"质量负责人",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 4,
     .excelImportPosition = 9,
     .excelHeading = u"质量负责人",
     .uploadPosition = 5,
     .uploadElement = "QUALITY_PRINCIPAL",
     .uploadEmpty = false,
     .uncElement = "quality_principal_name",
     .formPosition = 5,
     .editorWidget = "QUALITY_PRINCIPAL",
     .certificateLabel = u"质量负责人"},
    {.column = LicenseColumn::WORKING_MODE,
     .name = "WORKING_MODE",
     .kind = FieldKind::Text,
     .write = FieldWrite::Empty,
     .text = &THickeyInfo::WORKING_MODE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"经营方式",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 5,
     .excelImportPosition = kNotUsed,
     .excelHeading = u"经营方式",
     .uploadPosition = 6,
     .uploadElement = "WORKING_MODE",
     .uploadEmpty = false,
     .uncElement = nullptr,
     .formPosition = 14,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::LICENSE_NUM,
     .name = "LICENSE_NUM",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::LICENSE_NUM,
     .flag = nullptr,
     .halfWidth = true,
     .label = u"许可证号",
     .listPosition = 1,
     .listTitle = u"许可证号",
     .listHeld = true,
     .excelPosition = 8,
     .excelImportPosition = 1,
     .excelHeading = u"许可证号",
     .uploadPosition = 9,
     .uploadElement = "LICENSE_NUM",
     .uploadEmpty = false,
     .uncElement = "inst_license_num",
     .formPosition = 0,
     .editorWidget = "LICENSE_NUM",
     .certificateLabel = u"证号"},
    {.column = LicenseColumn::MONITOR_ORG_NAME,
     .name = "MONITOR_ORG_NAME",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::MONITOR_ORG_NAME,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"发证机关",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = true,
     .excelPosition = 9,
     .excelImportPosition = 5,
     .excelHeading = u"发证机关",
     .uploadPosition = 10,
     .uploadElement = "MONITOR_ORG_NAME",
     .uploadEmpty = false,
     .uncElement = "monitor_org_id",
     .formPosition = 10,
     .editorWidget = "MONITOR_ORG_NAME",
     .certificateLabel = u"发证机关"},
    {.column = LicenseColumn::LICENSE_DATE,
     .name = "LICENSE_DATE",
     .kind = FieldKind::Date,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::LICENSE_DATE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"发证日期",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 10,
     .excelImportPosition = 6,
     .excelHeading = u"发证日期",
     .uploadPosition = 11,
     .uploadElement = "LICENSE_DATE",
     .uploadEmpty = false,
     .uncElement = "inst_date",
     .formPosition = 11,
     .editorWidget = "LICENSE_DATE",
     .certificateLabel = u"发证日期"},
    {.column = LicenseColumn::STOREHOUSE_ADDRESS,
     .name = "STOREHOUSE_ADDRESS",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::STOREHOUSE_ADDRESS,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"仓库地址",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 7,
     .excelImportPosition = 10,
     .excelHeading = u"仓库地址",
     .uploadPosition = 8,
     .uploadElement = "STOREHOUSE_ADDRESS",
     .uploadEmpty = false,
     .uncElement = nullptr,
     .formPosition = 6,
     .editorWidget = "STOREHOUSE_ADDRESS",
     .certificateLabel = u"仓库地址"},
    {.column = LicenseColumn::LICENSE_START_DATE,
     .name = "LICENSE_START_DATE",
     .kind = FieldKind::Date,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::LICENSE_START_DATE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"许可期限起",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 11,
     .excelImportPosition = 11,
     .excelHeading = u"许可期限起",
     .uploadPosition = 12,
     .uploadElement = "LICENSE_START_DATE",
     .uploadEmpty = false,
     .uncElement = "inst_begin_date",
     .formPosition = 8,
     .editorWidget = "LICENSE_START_DATE",
     .certificateLabel = u"有效期限（自）"},
    {.column = LicenseColumn::LICENSE_END_DATE,
     .name = "LICENSE_END_DATE",
     .kind = FieldKind::Date,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::LICENSE_END_DATE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"许可期限至",
     .listPosition = 7,
     .listTitle = u"许可证有效期止",
     .listHeld = true,
     .excelPosition = 12,
     .excelImportPosition = 7,
     .excelHeading = u"许可期限至",
     .uploadPosition = 13,
     .uploadElement = "LICENSE_END_DATE",
     .uploadEmpty = false,
     .uncElement = "inst_end_date",
     .formPosition = 9,
     .editorWidget = "LICENSE_END_DATE",
     .certificateLabel = u"有效期限（至）"},
    {.column = LicenseColumn::STATUS,
     .name = "STATUS",
     .kind = FieldKind::Number,
     .write = FieldWrite::Store,
     .text = nullptr,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"是否上传",
     .listPosition = 5,
     .listTitle = u"是否上传",
     .listHeld = true,
     .excelPosition = kNotUsed,
     .excelImportPosition = kNotUsed,
     .excelHeading = nullptr,
     .uploadPosition = kNotUsed,
     .uploadElement = nullptr,
     .uploadEmpty = false,
     .uncElement = nullptr,
     .formPosition = kNotUsed,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::WORKING_SCOPE,
     .name = "WORKING_SCOPE",
     .kind = FieldKind::Text,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::WORKING_SCOPE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"经营范围",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 6,
     .excelImportPosition = 4,
     .excelHeading = u"经营范围",
     .uploadPosition = 7,
     .uploadElement = "WORKING_SCOPE",
     .uploadEmpty = false,
     .uncElement = "working_scope",
     .formPosition = 7,
     .editorWidget = "WORKING_SCOPE",
     .certificateLabel = u"经营范围"},
    {.column = LicenseColumn::LAST_UPDATE_TIME,
     .name = "LAST_UPDATE_TIME",
     .kind = FieldKind::Time,
     .write = FieldWrite::Store,
     .text = nullptr,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"最近更新时间",
     .listPosition = 6,
     .listTitle = u"最近更新时间",
     .listHeld = true,
     .excelPosition = kNotUsed,
     .excelImportPosition = kNotUsed,
     .excelHeading = nullptr,
     .uploadPosition = kNotUsed,
     .uploadElement = nullptr,
     .uploadEmpty = false,
     .uncElement = nullptr,
     .formPosition = kNotUsed,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::GSP_NUM,
     .name = "GSP_NUM",
     .kind = FieldKind::Text,
     .write = FieldWrite::Empty,
     .text = &THickeyInfo::GSP_NUM,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"GSP证书编号",
     .listPosition = 4,
     .listTitle = u"GSP证书号",
     .listHeld = true,
     .excelPosition = 13,
     .excelImportPosition = kNotUsed,
     .excelHeading = u"GSP证书编号",
     .uploadPosition = 16,
     .uploadElement = "GSP_NUM",
     .uploadEmpty = true,
     .uncElement = nullptr,
     .formPosition = 15,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::GSP_DATE,
     .name = "GSP_DATE",
     .kind = FieldKind::Date,
     .write = FieldWrite::Empty,
     .text = &THickeyInfo::GSP_DATE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"GSP认证日期",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 14,
     .excelImportPosition = kNotUsed,
     .excelHeading = u"GSP认证日期",
     .uploadPosition = 17,
     .uploadElement = "GSP_DATE",
     .uploadEmpty = true,
     .uncElement = nullptr,
     .formPosition = 16,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::GSP_END_DATE,
     .name = "GSP_END_DATE",
     .kind = FieldKind::Date,
     .write = FieldWrite::Empty,
     .text = &THickeyInfo::GSP_END_DATE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"GSP证书有效期至",
     .listPosition = 8,
     .listTitle = u"GSP有效期止",
     .listHeld = true,
     .excelPosition = 15,
     .excelImportPosition = kNotUsed,
     .excelHeading = u"GSP证书有效期至",
     .uploadPosition = 18,
     .uploadElement = "GSP_END_DATE",
     .uploadEmpty = true,
     .uncElement = nullptr,
     .formPosition = 17,
     .editorWidget = nullptr,
     .certificateLabel = nullptr},
    {.column = LicenseColumn::IS_LOGOUT,
     .name = "IS_LOGOUT",
     .kind = FieldKind::Flag,
     .write = FieldWrite::Value,
     .text = nullptr,
     .flag = &THickeyInfo::IS_LOGOUT,
     .halfWidth = false,
     .label = u"是否注销",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = true,
     .excelPosition = 16,
     .excelImportPosition = 12,
     .excelHeading = u"是否注销",
     .uploadPosition = 14,
     .uploadElement = "IS_LOGOUT",
     .uploadEmpty = false,
     .uncElement = "status",
     .formPosition = 12,
     .editorWidget = "IS_LOGOUT",
     .certificateLabel = nullptr},
    {.column = LicenseColumn::LOGOUT_DATE,
     .name = "LOGOUT_DATE",
     .kind = FieldKind::Date,
     .write = FieldWrite::Value,
     .text = &THickeyInfo::LOGOUT_DATE,
     .flag = nullptr,
     .halfWidth = false,
     .label = u"注销日期",
     .listPosition = kNotUsed,
     .listTitle = nullptr,
     .listHeld = false,
     .excelPosition = 17,
     .excelImportPosition = 13,
     .excelHeading = u"注销日期",
     .uploadPosition = 15,
     .uploadElement = "LOGOUT_DATE",
     .uploadEmpty = false,
     .uncElement = nullptr,
     .formPosition = 13,
     .editorWidget = "Logout_date",
     .certificateLabel = nullptr},
};
// Field uses the column's number as the index, so there has to be an entry for each number below
// Count. A column added to LicenseColumn without an entry here, or the reverse, does not compile.
static_assert(std::size(kFields) == std::size_t(LicenseColumn::Count));

// Completes the size check above: a table of the right length could still have two entries
// swapped, and Field would then return another column's names and member pointers with no sign of
// it.
constexpr bool inColumnOrder()
{
    // Entry c must describe column number c: 0 is ID, 1 is CORP_NAME, 7 is LICENSE_NUM. With
    // entries 7 and 8 swapped, the loop would stop at c = 7 and return false.
    for (std::size_t c = 0; c < std::size(kFields); ++c)
        if (kFields[c].column != LicenseColumn(c))
            return false;
    return true;
}
// The order of the entries is fixed by the enum and says nothing about a sheet, form or document.
// To move a column within one use, renumber that use's positions and leave the entries where they
// are.
static_assert(inColumnOrder(), "the catalogue lists the columns in the order of LicenseColumn");

// Whether the positions of a use number its columns 0, 1, 2, ... each once.
constexpr bool numbersEachOnce(int LicenseField::*position)
{
    // The number of columns taking part sets the range to test: with n of them, the valid
    // positions are 0 to n - 1.
    int used = 0;
    for (const LicenseField &field : kFields)
        used += field.*position != kNotUsed ? 1 : 0;
    // Testing that range is enough to catch strays as well. Positions 0, 1, 3 give used = 3, and
    // position 2 has no holder; positions 0, 1, 1 also give 3, and position 1 has two holders.
    // Both return false.
    for (int at = 0; at < used; ++at) {
        int holders = 0;
        for (const LicenseField &field : kFields)
            holders += field.*position == at ? 1 : 0;
        // Zero holders means a gap and two or more a repeat. A column left out holds -1, which at
        // never reaches, so it is not counted here.
        if (holders != 1)
            return false;
    }
    return true;
}
// Nine columns have a place in the list, 0 (CORP_NAME) to 8 (GSP_END_DATE). Taking one out means
// closing the gap by renumbering those after it.
static_assert(numbersEachOnce(&LicenseField::listPosition));
// Eighteen columns are exported, 0 to 17; ID, STATUS and LAST_UPDATE_TIME are not.
static_assert(numbersEachOnce(&LicenseField::excelPosition));
// The import numbers its headings independently of the export: REG_ADDRESS is 1 in an exported
// sheet but 8 here. WORKING_MODE and the three GSP columns are exported and have no import
// position, which leaves fourteen, 0 to 13.
static_assert(numbersEachOnce(&LicenseField::excelImportPosition));
// Nineteen columns are uploaded, 0 to 18, including ID; STATUS and LAST_UPDATE_TIME are left out.
static_assert(numbersEachOnce(&LicenseField::uploadPosition));
// Positions 0 to 13 belong to columns that have an editor input; 14 to 17 are WORKING_MODE and the
// GSP columns, which have none.
static_assert(numbersEachOnce(&LicenseField::formPosition));

// A column of the record has exactly one field for it, a Flag's being its integer.
constexpr bool recordFieldsFit()
{
    // The copying functions below test text first and flag second and trust the entry to be
    // consistent, so each contradictory combination is ruled out here.
    for (const LicenseField &field : kFields) {
        const bool isFlag = field.kind == FieldKind::Flag;
        // With both pointers set, RecordText and SetRecordText would use the text and silently
        // ignore the integer.
        if (field.text && field.flag)
            return false;
        // The kind and the pointer must agree: a Flag may not point to a text, and any other kind
        // may not point to an integer.
        if (isFlag ? field.text != nullptr : field.flag != nullptr)
            return false;
        // Both sides are truth values, and they must differ. STATUS has no field and is written by
        // the store (false and true), so it passes; a Text column with a field and
        // FieldWrite::Value (true and false) passes too. A Store column with a field, or a Value
        // or Empty column without one, fails.
        if ((field.text || field.flag) == (field.write == FieldWrite::Store))
            return false;
    }
    return true;
}
// A new column that the store fills itself therefore takes FieldWrite::Store with both pointers
// null; any other new column needs a member in THickeyInfo first.
static_assert(recordFieldsFit(), "a field of the record for every column but the store's own");

// A use that shows a column has its name for it, and a column an import fills has a field
// of the record (a flag's being its integer).
constexpr bool usesNamed()
{
    // The list title and upload element must be present exactly when their position is. The Excel
    // heading is tested one way only: a column with either workbook position needs it, since
    // export and import share the one heading. The editor and certificate names are not compared
    // with a position.
    for (const LicenseField &field : kFields) {
        // An imported value needs somewhere to go: without a record field, SetRecordText would
        // drop it without a word. This covers both the workbook import and the Unc import.
        const bool recordField = field.text || field.flag;
        if ((field.listPosition != kNotUsed) != (field.listTitle != nullptr) ||
            (field.uploadPosition != kNotUsed) != (field.uploadElement != nullptr) ||
            ((field.excelPosition != kNotUsed || field.excelImportPosition != kNotUsed) && !field.excelHeading) ||
            ((field.excelImportPosition != kNotUsed || field.uncElement) && !recordField))
            return false;
    }
    return true;
}
static_assert(usesNamed());
} // namespace

// The reference points into the constant table and stays valid for the whole run, so callers may
// keep it. The column must be a real one, below Count, because the index is not checked.
const LicenseField &Field(LicenseColumn column)
{
    return kFields[std::size_t(column)];
}

// Compares with the S_license name alone; labels, headings and upload or Unc element names are not
// looked at, so "corp_principal_name" finds nothing although PRINCIPAL has it as its Unc element.
std::optional<LicenseColumn> ColumnNamed(QStringView name)
{
    for (const LicenseField &field : kFields)
        if (name == QLatin1String(field.name))
            return field.column;
    return std::nullopt;
}

// Takes a pointer to the position member, so one function serves all the uses:
// ColumnsInOrder(&LicenseField::listPosition) gives the list's columns. The vector is built anew
// on each call.
std::vector<LicenseColumn> ColumnsInOrder(int LicenseField::*position)
{
    std::vector<LicenseColumn> columns;
    // The columns are gathered in table order first. For the list that begins CORP_NAME (0),
    // REG_ADDRESS (2), CORPORATION (3), LICENSE_NUM (1), which the sort turns into CORP_NAME,
    // LICENSE_NUM, REG_ADDRESS, CORPORATION.
    for (const LicenseField &field : kFields)
        if (field.*position != kNotUsed)
            columns.push_back(field.column);
    // std::sort does not keep the order of equal elements, but the checks above leave no two
    // columns with the same position. For the same reason, the index of a column in the result
    // equals its position in the use.
    std::sort(columns.begin(), columns.end(),
              [position](LicenseColumn a, LicenseColumn b) { return Field(a).*position < Field(b).*position; });
    return columns;
}

// STATUS and LAST_UPDATE_TIME are in the list although WrittenText gives a null string for them,
// so a caller that walks it has to supply those two values itself.
const std::vector<LicenseColumn> &WrittenColumns()
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // happen once even when threads call together. The returned reference stays valid until the
    // program ends.
    static const std::vector<LicenseColumn> columns = [] {
        std::vector<LicenseColumn> list;
        for (const LicenseField &field : kFields)
            if (field.column != LicenseColumn::ID)
                list.push_back(field.column);
        return list;
    }();
    return columns;
}

QString FieldText(const char16_t *text)
{
    // The text has to end with a zero unit, as the u"" literals of the table do, since no length
    // is passed. The null test lets callers pass an optional name such as listTitle directly.
    return text ? QString::fromUtf16(text) : QString();
}

// This is not the form a LicenseRow holds: there a flag is decimal text such as "1", as RecordText
// gives it.
QString FlagText(bool set)
{
    return set ? QStringLiteral("是") : QStringLiteral("否");
}

// Reads through the entry's member pointer; record.*field.text means record.*(field.text).
// SetRecordText is its inverse, and the two must keep the same text form for a flag.
QString RecordText(const THickeyInfo &record, LicenseColumn column)
{
    const LicenseField &field = Field(column);
    if (field.text)
        return record.*field.text;
    // The integer is written as it stands, so IS_LOGOUT = 1 gives "1" and the default gives "0"; a
    // flag's text is thus never null.
    if (field.flag)
        return QString::number(record.*field.flag);
    return QString();
}

// Text is stored unchanged, with no trimming, date check or half-width conversion, so that has to
// be done before the call if it is wanted.
void SetRecordText(THickeyInfo &record, LicenseColumn column, const QString &text)
{
    const LicenseField &field = Field(column);
    // toInt gives 0 for text that is not an integer, so "1" sets the flag, while a null text or
    // the word "是" leaves it 0. Words from a workbook must be turned into digits first.
    if (field.text)
        record.*field.text = text;
    else if (field.flag)
        record.*field.flag = text.toInt();
}

// Differs from RecordText for the columns marked Empty: a WORKING_MODE or GSP value present in the
// record is still readable there but is not what gets written.
QString WrittenText(const THickeyInfo &record, LicenseColumn column)
{
    // There is no default case, so a compiler can warn when a kind of write is added to FieldWrite
    // and not handled here.
    switch (Field(column).write) {
    case FieldWrite::Value: return RecordText(record, column);
    // Empty text and the null string returned at the end compare equal in QString; only isNull()
    // tells a column to be blanked from one the store fills.
    case FieldWrite::Empty: return QStringLiteral("");
    case FieldWrite::Store: break;
    }
    return QString();
}

// Uses RecordText rather than WrittenText, so the row shows what the record holds and not what an
// import would write.
LicenseRow RowOfRecord(const THickeyInfo &record)
{
    LicenseRow row;
    for (const LicenseField &field : kFields)
        row.value(field.column) = RecordText(record, field.column);
    return row;
}

// STATUS and LAST_UPDATE_TIME of the row are lost here, as the record has no field for them. A
// record turned into a row and back comes out equal; a row turned into a record and back loses
// those two, and an empty IS_LOGOUT becomes "0".
THickeyInfo RecordOfRow(const LicenseRow &row)
{
    THickeyInfo record;
    for (const LicenseField &field : kFields)
        SetRecordText(record, field.column, row.value(field.column));
    return record;
}
