#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

// The columns of S_license, in the table's order.
enum class LicenseColumn {
    ID,
    CORP_NAME,
    REG_ADDRESS,
    CORPORATION,
    PRINCIPAL,
    QUALITY_PRINCIPAL,
    WORKING_MODE,
    LICENSE_NUM,
    MONITOR_ORG_NAME,
    LICENSE_DATE,
    STOREHOUSE_ADDRESS,
    LICENSE_START_DATE,
    LICENSE_END_DATE,
    STATUS,
    WORKING_SCOPE,
    LAST_UPDATE_TIME,
    GSP_NUM,
    GSP_DATE,
    GSP_END_DATE,
    IS_LOGOUT,
    LOGOUT_DATE,
    Count
};

// The column's name in S_license (its entry in the field catalogue, core/LicenseFields).
QString LicenseColumnName(LicenseColumn column);
// Every column's name in table order, joined by ", ", for a statement's column list.
QString LicenseColumnList();

// One row of the record list as loaded: each column's text, a NULL column as a null
// string, the integer columns as decimal text.
struct LicenseRow {
    std::array<QString, std::size_t(LicenseColumn::Count)> values;

    const QString &value(LicenseColumn column) const { return values[std::size_t(column)]; }
    QString &value(LicenseColumn column) { return values[std::size_t(column)]; }
};

// Whether the two rows hold the same values in the columns (every column when none are
// named): the test of a write that must not go over another operator's change. A NULL
// counts as empty text.
bool SameValues(const LicenseRow &a, const LicenseRow &b, const std::vector<LicenseColumn> &columns = {});
// Whether the two lists hold the same rows, in the same order, with the same values.
bool SameRows(const std::vector<LicenseRow> &a, const std::vector<LicenseRow> &b);
// Of the rows as stored now, those not as the rows read before say (same ID; compared on
// the columns, every column when none are named). A row no longer stored is not among them.
std::vector<LicenseRow> ChangedRows(const std::vector<LicenseRow> &before,
                                    const std::vector<std::optional<LicenseRow>> &now,
                                    const std::vector<LicenseColumn> &columns = {});

// "待上传" for STATUS 0, "已上传" for 1, empty for anything else (NULL included).
QString StatusName(const LicenseRow &row);
// The same from STATUS's stored text.
QString StatusName(QStringView status);
// The list's copy of the business scope: WORKING_SCOPE cut at 2048 bytes in GBK.
QString ScopeCopy(const LicenseRow &row);
// The list's copy of the storehouse addresses, "$$" separators kept, at most 2048 characters.
QString StorehouseCopy(const LicenseRow &row);

// The longest prefix of the text that takes at most maxBytes bytes in GBK, never ending
// inside a character. A character GBK cannot hold counts as the one byte of its "?".
QString CutToGbkBytes(const QString &text, int maxBytes);
