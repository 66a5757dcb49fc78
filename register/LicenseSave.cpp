#include "register/LicenseSave.h"

#include "core/Errors.h"
#include "core/Share.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {
// A text column always receives text, never NULL, even for an input nobody filled in.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QString storehouses(const LicenseInputs &inputs)
{
    return JoinStorehouseAddresses(
        QStringList(inputs.STOREHOUSE_ADDRESS.begin(), inputs.STOREHOUSE_ADDRESS.end()));
}

// The write table without ID, in column order.
QVariantList writtenValues(const LicenseInputs &inputs)
{
    const QVariant empty = text(QString());
    return {
        text(inputs.CORP_NAME),
        text(inputs.REG_ADDRESS),
        text(inputs.CORPORATION),
        text(inputs.PRINCIPAL),
        text(inputs.QUALITY_PRINCIPAL),
        empty, // WORKING_MODE
        text(inputs.WORKING_SCOPE),
        text(storehouses(inputs)),
        text(TSystemInfo::ToHalfWidth(inputs.LICENSE_NUM)),
        text(inputs.MONITOR_ORG_NAME),
        text(inputs.LICENSE_DATE),
        text(inputs.LICENSE_START_DATE),
        text(inputs.LICENSE_END_DATE),
        0, // STATUS: pending upload again
        Share().NowText(),
        empty, // GSP_NUM
        empty, // GSP_DATE
        empty, // GSP_END_DATE
        inputs.IS_LOGOUT ? 1 : 0,
        text(inputs.LOGOUT_DATE),
    };
}

QString columnText(const QSqlQuery &query, const char *column)
{
    const QVariant value = query.value(QString::fromLatin1(column));
    return value.isNull() ? QString() : value.toString();
}
} // namespace

bool IsBlankInput(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

void RefuseBlankInput()
{
    Share().AbortWithMessage(QStringLiteral("除仓库地址、法人外，其它均为必填！"), QStringLiteral("失败"));
}

void CheckLicenseNumUnique(QSqlQuery &query, const QString &licenseNum, int editMode,
                           const QString &recordId)
{
    QString sql = QStringLiteral("SELECT COUNT(ID) FROM S_license WHERE LICENSE_NUM IN (?, ?)");
    QVariantList values{licenseNum, TSystemInfo::ToHalfWidth(licenseNum)};
    if (editMode == 1) {
        sql += QStringLiteral(" AND ID <> ?");
        values << recordId;
    }
    if (Share().SelectInteger(query, sql, values) > 0)
        Share().AbortWithMessage(QStringLiteral("许可证号已经存在！"), QStringLiteral("失败"));
}

void InsertLicense(QSqlQuery &query, const LicenseInputs &inputs)
{
    try {
        Share().ExecSql(query,
                        QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS, CORPORATION, "
                                       "PRINCIPAL, QUALITY_PRINCIPAL, WORKING_MODE, WORKING_SCOPE, "
                                       "STOREHOUSE_ADDRESS, LICENSE_NUM, MONITOR_ORG_NAME, LICENSE_DATE, "
                                       "LICENSE_START_DATE, LICENSE_END_DATE, STATUS, LAST_UPDATE_TIME, "
                                       "GSP_NUM, GSP_DATE, GSP_END_DATE, IS_LOGOUT, LOGOUT_DATE) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        QVariantList{Share().NewId()} + writtenValues(inputs));
    } catch (const std::exception &) {
        Share().AbortWithMessage(QStringLiteral("添加失败，请稍后重试！"), QStringLiteral("失败"));
    }
}

void UpdateLicense(QSqlQuery &query, const QString &id, const LicenseInputs &inputs)
{
    try {
        Share().ExecSql(query,
                        QStringLiteral("UPDATE S_license SET CORP_NAME = ?, REG_ADDRESS = ?, CORPORATION = ?, "
                                       "PRINCIPAL = ?, QUALITY_PRINCIPAL = ?, WORKING_MODE = ?, "
                                       "WORKING_SCOPE = ?, STOREHOUSE_ADDRESS = ?, LICENSE_NUM = ?, "
                                       "MONITOR_ORG_NAME = ?, LICENSE_DATE = ?, LICENSE_START_DATE = ?, "
                                       "LICENSE_END_DATE = ?, STATUS = ?, LAST_UPDATE_TIME = ?, GSP_NUM = ?, "
                                       "GSP_DATE = ?, GSP_END_DATE = ?, IS_LOGOUT = ?, LOGOUT_DATE = ? "
                                       "WHERE ID = ?"),
                        writtenValues(inputs) << id);
    } catch (const std::exception &) {
        Share().AbortWithMessage(QStringLiteral("修改失败，请稍后重试！"), QStringLiteral("失败"));
    }
}

std::optional<LicenseInputs> LoadLicense(QSqlQuery &query, const QString &id)
{
    if (!Share().OpenQuery(query, QStringLiteral("SELECT * FROM S_license WHERE ID = ?"), {id}) || !query.next()) {
        query.finish();
        return std::nullopt;
    }
    LicenseInputs inputs;
    inputs.LOGOUT_DATE = columnText(query, "LOGOUT_DATE");
    inputs.LICENSE_NUM = columnText(query, "LICENSE_NUM");
    inputs.CORP_NAME = columnText(query, "CORP_NAME");
    inputs.REG_ADDRESS = columnText(query, "REG_ADDRESS");
    inputs.CORPORATION = columnText(query, "CORPORATION");
    inputs.PRINCIPAL = columnText(query, "PRINCIPAL");
    inputs.QUALITY_PRINCIPAL = columnText(query, "QUALITY_PRINCIPAL");
    inputs.IS_LOGOUT = query.value(QStringLiteral("IS_LOGOUT")).toInt() == 1;
    const QStringList pieces = SplitStorehouseAddresses(columnText(query, "STOREHOUSE_ADDRESS"), 4);
    for (int i = 0; i < 4; ++i)
        inputs.STOREHOUSE_ADDRESS[std::size_t(i)] = pieces.value(i);
    inputs.LICENSE_END_DATE = columnText(query, "LICENSE_END_DATE");
    inputs.WORKING_SCOPE = columnText(query, "WORKING_SCOPE");
    inputs.MONITOR_ORG_NAME = columnText(query, "MONITOR_ORG_NAME");
    inputs.LICENSE_DATE = columnText(query, "LICENSE_DATE");
    inputs.LICENSE_START_DATE = columnText(query, "LICENSE_START_DATE");
    query.finish();
    return inputs;
}

namespace {
struct SameNameRecord {
    QString id;
    QString licenseNum;
};

std::optional<SameNameRecord> findSameCorpName(QSqlQuery &query, const QString &corpName, int editMode,
                                               const QString &recordId)
{
    QString sql = QStringLiteral("SELECT * FROM S_license WHERE CORP_NAME = ?");
    QVariantList values{corpName};
    if (editMode == 1) {
        sql += QStringLiteral(" AND ID <> ?");
        values << recordId;
    }
    std::optional<SameNameRecord> found;
    if (Share().OpenQuery(query, sql, values) && query.next())
        found = SameNameRecord{columnText(query, "ID"), columnText(query, "LICENSE_NUM")};
    query.finish();
    return found;
}
} // namespace

LicenseSaveResult SaveLicense(LicenseWriter &writer, const LicenseSaveRequest &request,
                              QSqlQuery &query, QSqlQuery &ownQuery, bool &dataChanged)
{
    CheckLicenseNumUnique(query, request.licenseNum, request.editMode, request.recordId);

    if (const auto other = findSameCorpName(query, request.corpName, request.editMode, request.recordId)) {
        const QString question = QStringLiteral("企业名称已经存在！其许可证号为：") + other->licenseNum +
                                 QStringLiteral("\r\n覆盖它吗？");
        if (Share().Confirm(question, QStringLiteral("确认"), true)) {
            writer.UpdateRecord(other->id);
            // The other row holds the new values from here on, whatever follows.
            dataChanged = true;
            if (request.editMode == 1)
                Share().DeleteLicense(ownQuery, request.recordId);
            return LicenseSaveResult::Overwritten;
        }
    }

    if (request.editMode == 1) {
        writer.UpdateRecord(request.recordId);
        dataChanged = true;
        return LicenseSaveResult::Updated;
    }
    writer.InsertRecord();
    dataChanged = true;
    return LicenseSaveResult::Inserted;
}
