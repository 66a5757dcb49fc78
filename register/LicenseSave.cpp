#include "register/LicenseSave.h"

#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SqlTransaction.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"

#include <QStringList>

namespace {
QString storehouses(const LicenseInputs &inputs)
{
    return JoinStorehouseAddresses(QStringList(inputs.STOREHOUSE_ADDRESS.begin(), inputs.STOREHOUSE_ADDRESS.end()));
}

// The row a save writes: the inputs, STATUS 0 (pending upload again), the current time,
// the half-width licence number and empty text for the columns the editor does not show.
LicenseRow writtenRow(const LicenseInputs &inputs)
{
    LicenseRow row;
    // ID is deliberately not among the columns set below: an insert adds a fresh one afterwards
    // and an update must keep the one the row has.
    const auto set = [&row](LicenseColumn column, const QString &value) { row.value(column) = value; };
    set(LicenseColumn::CORP_NAME, inputs.CORP_NAME);
    set(LicenseColumn::REG_ADDRESS, inputs.REG_ADDRESS);
    set(LicenseColumn::CORPORATION, inputs.CORPORATION);
    set(LicenseColumn::PRINCIPAL, inputs.PRINCIPAL);
    set(LicenseColumn::QUALITY_PRINCIPAL, inputs.QUALITY_PRINCIPAL);
    set(LicenseColumn::WORKING_SCOPE, inputs.WORKING_SCOPE);
    set(LicenseColumn::STOREHOUSE_ADDRESS, storehouses(inputs));
    set(LicenseColumn::LICENSE_NUM, TSystemInfo::ToHalfWidth(inputs.LICENSE_NUM));
    set(LicenseColumn::MONITOR_ORG_NAME, inputs.MONITOR_ORG_NAME);
    set(LicenseColumn::LICENSE_DATE, inputs.LICENSE_DATE);
    set(LicenseColumn::LICENSE_START_DATE, inputs.LICENSE_START_DATE);
    set(LicenseColumn::LICENSE_END_DATE, inputs.LICENSE_END_DATE);
    set(LicenseColumn::STATUS, QStringLiteral("0"));
    set(LicenseColumn::LAST_UPDATE_TIME, Share().NowText());
    set(LicenseColumn::IS_LOGOUT, inputs.IS_LOGOUT ? QStringLiteral("1") : QStringLiteral("0"));
    set(LicenseColumn::LOGOUT_DATE, inputs.LOGOUT_DATE);
    return row;
}

// In modify mode the edited row does not count as another one.
std::optional<QString> exceptEdited(int editMode, const QString &recordId)
{
    // Any mode other than 1 counts as adding; recordId is then ignored and the lookups consider
    // all rows.
    return editMode == 1 ? std::optional<QString>(recordId) : std::nullopt;
}
} // namespace

bool IsBlankInput(const QString &text)
{
    // One character above code 32 settles it, so empty text and "\t \r\n" are blank, while the
    // ideographic space, code 12288, is not.
    for (const QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString InputLabel(const QString &inputName)
{
    QString name = inputName.toUpper();
    if (name.startsWith(QLatin1String("STOREHOUSE_ADDRESS_")))
        name = QStringLiteral("STOREHOUSE_ADDRESS");
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        if (name == QLatin1String(Field(LicenseColumn(c)).name))
            return FieldText(Field(LicenseColumn(c)).label);
    return inputName;
}

void RefuseBlankInputs(const QStringList &labels)
{
    throw Refusal(Messages::RequiredInputsBlank(labels.join(QStringLiteral("、"))), Messages::FailedCaption());
}

QString SavedText(const QString &licenseNum)
{
    return Messages::LicenceSaved(TSystemInfo::ToHalfWidth(licenseNum));
}

void CheckLicenseNumUnique(QSqlQuery &query, const QString &licenseNum, int editMode, const QString &recordId)
{
    if (Dm().store().SameLicenceExists(query, licenseNum, exceptEdited(editMode, recordId)))
        throw Refusal(Messages::LicenceNumberExists(), Messages::FailedCaption());
}

void InsertLicense(QSqlQuery &query, const LicenseInputs &inputs)
{
    LicenseRow row = writtenRow(inputs);
    row.value(LicenseColumn::ID) = Share().NewId();
    try {
        Dm().store().Insert(query, row);
    } catch (const std::exception &error) {
        throw Refusal(WriteFailureText(error, Messages::AddFailed()), Messages::FailedCaption());
    }
}

void UpdateLicense(QSqlQuery &query, const QString &id, const LicenseInputs &inputs)
{
    try {
        Dm().store().Update(query, id, writtenRow(inputs));
    } catch (const std::exception &error) {
        throw Refusal(WriteFailureText(error, Messages::ModifyFailed()), Messages::FailedCaption());
    }
}

std::optional<LicenseInputs> LoadLicense(QSqlQuery &query, const QString &id, std::optional<LicenseRow> *stored)
{
    std::optional<LicenseRow> row = Dm().store().FindById(query, id);
    if (stored)
        *stored = row;
    if (!row)
        return std::nullopt;
    return LicenseInputsOf(*row);
}

LicenseInputs LicenseInputsOf(const LicenseRow &row)
{
    const auto value = [&row](LicenseColumn column) { return row.value(column); };
    LicenseInputs inputs;
    inputs.LOGOUT_DATE = value(LicenseColumn::LOGOUT_DATE);
    inputs.LICENSE_NUM = value(LicenseColumn::LICENSE_NUM);
    inputs.CORP_NAME = value(LicenseColumn::CORP_NAME);
    inputs.REG_ADDRESS = value(LicenseColumn::REG_ADDRESS);
    inputs.CORPORATION = value(LicenseColumn::CORPORATION);
    inputs.PRINCIPAL = value(LicenseColumn::PRINCIPAL);
    inputs.QUALITY_PRINCIPAL = value(LicenseColumn::QUALITY_PRINCIPAL);
    inputs.IS_LOGOUT = value(LicenseColumn::IS_LOGOUT).toInt() == 1;
    const QStringList pieces = SplitStorehouseAddresses(value(LicenseColumn::STOREHOUSE_ADDRESS), 4);
    for (int i = 0; i < 4; ++i)
        inputs.STOREHOUSE_ADDRESS[std::size_t(i)] = pieces.value(i);
    inputs.LICENSE_END_DATE = value(LicenseColumn::LICENSE_END_DATE);
    inputs.WORKING_SCOPE = value(LicenseColumn::WORKING_SCOPE);
    inputs.MONITOR_ORG_NAME = value(LicenseColumn::MONITOR_ORG_NAME);
    inputs.LICENSE_DATE = value(LicenseColumn::LICENSE_DATE);
    inputs.LICENSE_START_DATE = value(LicenseColumn::LICENSE_START_DATE);
    return inputs;
}

namespace {
// The operator's answer to the question about another row with the enterprise name: for
// that row as it was asked about, whether to overwrite it.
struct OverwriteAnswer {
    LicenseRow other;
    bool overwrite = false;
};

// What the operator has answered so far: about the row with the enterprise name, and the
// edited row as it stood when the operator chose to save over another's change.
struct SaveAnswers {
    std::optional<OverwriteAnswer> overwrite;
    std::optional<LicenseRow> editedAccepted;
};

// What one pass of a save found under the write lock: the save written, or a question to
// ask first (with no transaction open): about the row with the enterprise name, or about
// the edited row changed since it was loaded (as stored now).
struct SavePass {
    std::optional<LicenseSaveResult> result;
    QString question;
    LicenseRow other;
    std::optional<LicenseRow> changed;
};

SavePass saveChecked(LicenseWriter &writer, const LicenseSaveRequest &request, QSqlQuery &query, QSqlQuery &ownQuery,
                     const SaveAnswers &answers);
} // namespace

LicenseSaveResult SaveLicense(LicenseWriter &writer, const LicenseSaveRequest &request, QSqlQuery &query,
                              QSqlQuery &ownQuery, bool &dataChanged,
                              const std::function<bool(const QString &question)> &confirmOverwrite,
                              const std::function<NewerChangeAnswer()> &askChanged)
{
    // Each pass is one write transaction: the same-licence test and the write have no
    // write of another process or operator between them (on a server the number's lock is
    // taken before the test). A question is asked between passes, with nothing held; the
    // pass after it tests again, and asks again should the facts have changed.
    SaveAnswers answers;
    for (;;) {
        SavePass pass;
        {
            SqlTransaction transaction = Dm().store().beginWrite();
            Dm().store().LockLicence(query, request.licenseNum);
            pass = saveChecked(writer, request, query, ownQuery, answers);
            if (pass.result) {
                transaction.commit();
                dataChanged = true;
                return *pass.result;
            }
        }
        if (pass.changed) {
            switch (askChanged()) {
            case NewerChangeAnswer::ShowLatest: return LicenseSaveResult::ShowLatest;
            case NewerChangeAnswer::Cancel: return LicenseSaveResult::Kept;
            case NewerChangeAnswer::Proceed: answers.editedAccepted = std::move(pass.changed); continue;
            }
        }
        answers.overwrite = OverwriteAnswer{pass.other, confirmOverwrite(pass.question)};
    }
}

namespace {
// In modify mode: the edited row as stored now when it is no longer as the editor loaded it
// (or as the operator agreed to save over); a row deleted meanwhile refuses the save.
std::optional<LicenseRow> changedSinceLoaded(const LicenseSaveRequest &request, QSqlQuery &query,
                                             const SaveAnswers &answers)
{
    const std::optional<LicenseRow> &baseline = answers.editedAccepted ? answers.editedAccepted : request.loaded;
    if (request.editMode != 1 || !baseline)
        return std::nullopt;
    std::optional<LicenseRow> stored = Dm().store().FindById(query, request.recordId, true);
    if (!stored)
        throw Refusal(Messages::DeletedByOthers(), Messages::FailedCaption());
    if (SameValues(*stored, *baseline))
        return std::nullopt;
    return stored;
}

SavePass saveChecked(LicenseWriter &writer, const LicenseSaveRequest &request, QSqlQuery &query, QSqlQuery &ownQuery,
                     const SaveAnswers &answers)
{
    if (std::optional<LicenseRow> changed = changedSinceLoaded(request, query, answers)) {
        SavePass ask;
        ask.changed = std::move(changed);
        return ask;
    }

    CheckLicenseNumUnique(query, request.licenseNum, request.editMode, request.recordId);

    if (const auto other =
            Dm().store().FindByCorpName(query, request.corpName, exceptEdited(request.editMode, request.recordId))) {
        const QString otherId = other->value(LicenseColumn::ID);
        const std::optional<OverwriteAnswer> &answer = answers.overwrite;
        // Asked again when another row bears the name now, or the row asked about was
        // written since: the operator answered for that row as it was.
        if (!answer || answer->other.value(LicenseColumn::ID) != otherId || !SameValues(answer->other, *other)) {
            SavePass ask;
            ask.other = *other;
            ask.question = Messages::CorpNameExistsQuestion(other->value(LicenseColumn::LICENSE_NUM));
            return ask;
        }
        if (answer->overwrite) {
            writer.UpdateRecord(otherId);
            if (request.editMode == 1)
                Share().DeleteLicense(Dm().store(), ownQuery, request.recordId);
            return {LicenseSaveResult::Overwritten, {}, {}, {}};
        }
    }

    if (request.editMode == 1) {
        writer.UpdateRecord(request.recordId);
        return {LicenseSaveResult::Updated, {}, {}, {}};
    }
    writer.InsertRecord();
    return {LicenseSaveResult::Inserted, {}, {}, {}};
}
} // namespace
