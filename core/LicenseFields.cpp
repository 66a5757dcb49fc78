/*
 * Holds the constant table of names for the register's columns and looks entries up by using the
 * LicenseColumn value as the index. The table's order must therefore follow the enum exactly, and
 * a null text marks a use in which the column does not appear.
 */
#include "core/LicenseFields.h"

#include <iterator>

namespace {
// In the order of LicenseColumn.
constexpr LicenseField kFields[] = {
    {"ID", nullptr, nullptr, "ID", u"记录编号"},
    {"CORP_NAME", u"企业名称", u"企业名称", "CORP_NAME", u"企业名称"},
    {"REG_ADDRESS", u"注册地址", u"注册地址", "REG_ADDRESS", u"注册地址"},
    {"CORPORATION", u"法人代表", u"法定代表人", "CORPORATION", u"法定代表人"},
    {"PRINCIPAL", nullptr, u"企业负责人", "PRINCIPAL", u"企业负责人"},
    {"QUALITY_PRINCIPAL", nullptr, u"质量负责人", "QUALITY_PRINCIPAL", u"质量负责人"},
    {"WORKING_MODE", nullptr, u"经营方式", "WORKING_MODE", u"经营方式"},
    {"LICENSE_NUM", u"许可证号", u"许可证号", "LICENSE_NUM", u"许可证号"},
    {"MONITOR_ORG_NAME", nullptr, u"发证机关", "MONITOR_ORG_NAME", u"发证机关"},
    {"LICENSE_DATE", nullptr, u"发证日期", "LICENSE_DATE", u"发证日期"},
    {"STOREHOUSE_ADDRESS", nullptr, u"仓库地址", "STOREHOUSE_ADDRESS", u"仓库地址"},
    {"LICENSE_START_DATE", nullptr, u"许可期限起", "LICENSE_START_DATE", u"许可期限起"},
    {"LICENSE_END_DATE", u"许可证有效期止", u"许可期限至", "LICENSE_END_DATE", u"许可期限至"},
    {"STATUS", u"是否上传", nullptr, nullptr, u"是否上传"},
    {"WORKING_SCOPE", nullptr, u"经营范围", "WORKING_SCOPE", u"经营范围"},
    {"LAST_UPDATE_TIME", u"最近更新时间", nullptr, nullptr, u"最近更新时间"},
    {"GSP_NUM", u"GSP证书号", u"GSP证书编号", "GSP_NUM", u"GSP证书编号"},
    {"GSP_DATE", nullptr, u"GSP认证日期", "GSP_DATE", u"GSP认证日期"},
    {"GSP_END_DATE", u"GSP有效期止", u"GSP证书有效期至", "GSP_END_DATE", u"GSP证书有效期至"},
    {"IS_LOGOUT", nullptr, u"是否注销", "IS_LOGOUT", u"是否注销"},
    {"LOGOUT_DATE", nullptr, u"注销日期", "LOGOUT_DATE", u"注销日期"},
};
// Stops the build when a column is added without an entry. It compares only the counts, so two
// entries in the wrong order would pass.
static_assert(std::size(kFields) == std::size_t(LicenseColumn::Count));
} // namespace

const LicenseField &Field(LicenseColumn column)
{
    // There is no range check: Count itself is one past the last entry and must not be passed.
    return kFields[std::size_t(column)];
}

QString FieldText(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}
