#pragma once

#include "core/LicenseRow.h"
#include "core/NewerChange.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QSqlQuery;

// The texts of the licence editor's inputs, one field per input.
struct LicenseInputs {
    QString LICENSE_NUM;
    QString CORP_NAME;
    QString REG_ADDRESS;
    QString CORPORATION;
    QString PRINCIPAL;
    QString QUALITY_PRINCIPAL;
    std::array<QString, 4> STOREHOUSE_ADDRESS;
    QString WORKING_SCOPE; // lines separated by CR LF, no line break at the end
    QString LICENSE_START_DATE;
    QString LICENSE_END_DATE;
    QString MONITOR_ORG_NAME;
    QString LICENSE_DATE;
    bool IS_LOGOUT = false;
    QString LOGOUT_DATE;

    bool operator==(const LicenseInputs &) const = default;
};

// Whether an input counts as blank: empty once leading and trailing characters with codes
// up to 32 are removed. An ideographic space is not blank.
bool IsBlankInput(const QString &text);
// The label an editor input goes by in messages, from the field catalogue: the input of a
// column bears the column's name ("CORP_NAME" is "企业名称"; the four storehouse inputs are
// "仓库地址"). The name itself for an input that edits no column.
QString InputLabel(const QString &inputName);
// Refuses a save with blank required inputs, named by their labels (Refusal):
// "除仓库地址、法人外，其它均为必填！\r\n未填写：企业名称、注册地址".
[[noreturn]] void RefuseBlankInputs(const QStringList &labels);
// The status bar's word after a save: "已保存 <licence number>".
QString SavedText(const QString &licenseNum);

// Refuses the licence number when another row holds it, either as typed (spaces removed)
// or in the half-width form that would be stored (Refusal). In modify mode the row being
// modified does not count.
void CheckLicenseNumUnique(QSqlQuery &query, const QString &licenseNum, int editMode, const QString &recordId);

// Inserts a row from the inputs with a fresh id, STATUS 0 and the current time. Any failure
// refuses (Refusal) with "添加失败，请稍后重试！".
void InsertLicense(QSqlQuery &query, const LicenseInputs &inputs);
// Overwrites every column but ID of the row with the id. Any failure refuses
// (Refusal) with "修改失败，请稍后重试！"; an id that matches no row writes nothing.
void UpdateLicense(QSqlQuery &query, const QString &id, const LicenseInputs &inputs);

// The row as the editor shows it (storehouse addresses split into the four inputs).
LicenseInputs LicenseInputsOf(const LicenseRow &row);
// The row with the id as the editor shows it; nothing when there is no such row. With
// `stored` given, the row itself goes there as read (every column).
std::optional<LicenseInputs> LoadLicense(QSqlQuery &query, const QString &id,
                                         std::optional<LicenseRow> *stored = nullptr);

// The editor's two writes, implemented by the editor window from its inputs.
class LicenseWriter {
public:
    virtual ~LicenseWriter() = default;
    virtual void InsertRecord() = 0;
    virtual void UpdateRecord(const QString &id) = 0;
};

struct LicenseSaveRequest {
    int editMode = 0;   // 0 add, 1 modify
    QString recordId;   // the row being modified
    QString licenseNum; // the inputs as they stand after the spaces were removed
    QString corpName;
    // Modify mode: the row as the editor loaded it, every column. When given, a save that
    // finds the stored row changed since (by another operator or program) writes nothing
    // before the operator has been asked, and a row deleted meanwhile is refused.
    std::optional<LicenseRow> loaded = std::nullopt;
};

enum class LicenseSaveResult {
    Inserted,    // add mode: a new row
    Updated,     // modify mode: the edited row
    Overwritten, // the operator chose to overwrite the row with the same enterprise name
    ShowLatest,  // the row was changed since it was loaded: nothing written, the latest to be shown
    Kept,        // the row was changed since it was loaded: nothing written, the inputs kept
};

// Whether the save wrote the inputs.
inline bool Written(LicenseSaveResult result)
{
    return result == LicenseSaveResult::Inserted || result == LicenseSaveResult::Updated ||
           result == LicenseSaveResult::Overwritten;
}

// A save after the required check and the space removal: the licence-number test, the
// question about another row with the same enterprise name, asked through confirmOverwrite
// (true overwrites that row and, in modify mode, deletes the edited one), then the insert
// or the update. In modify mode with the row as loaded, the stored row is compared with it
// first, every column: should it differ, askChanged decides (查看最新内容, 仍然保存, 取消).
// The tests and the writes are one write transaction, all written or none; every question
// is asked with no transaction open, and the tests are made again after it (asked again
// should another row now hold the name, the row asked about be changed again, or the
// edited row change once more). `dataChanged` turns true once the save is committed. A
// refusal throws Refusal; the editor shows it.
LicenseSaveResult SaveLicense(
    LicenseWriter &writer, const LicenseSaveRequest &request, QSqlQuery &query, QSqlQuery &ownQuery, bool &dataChanged,
    const std::function<bool(const QString &question)> &confirmOverwrite,
    const std::function<NewerChangeAnswer()> &askChanged = [] { return AskAboutNewerChange(NewerChangeWrite::Save); });
