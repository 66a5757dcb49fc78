#include "exchange/DuplicateDifferences.h"

#include "core/LicenseFields.h"
#include "core/RegisterStore.h"

#include <QStringList>

namespace {
// A compared column and the record's field written into it; nullptr for a column an
// import writes empty.
struct Compared {
    LicenseColumn column;
    QString THickeyInfo::*field;
};

// The certificate's order, then the columns the certificate does not show.
constexpr Compared kCompared[] = {
    {LicenseColumn::LICENSE_NUM, &THickeyInfo::LICENSE_NUM},
    {LicenseColumn::CORP_NAME, &THickeyInfo::CORP_NAME},
    {LicenseColumn::REG_ADDRESS, &THickeyInfo::REG_ADDRESS},
    {LicenseColumn::CORPORATION, &THickeyInfo::CORPORATION},
    {LicenseColumn::PRINCIPAL, &THickeyInfo::PRINCIPAL},
    {LicenseColumn::QUALITY_PRINCIPAL, &THickeyInfo::QUALITY_PRINCIPAL},
    {LicenseColumn::STOREHOUSE_ADDRESS, &THickeyInfo::STOREHOUSE_ADDRESS},
    {LicenseColumn::WORKING_SCOPE, &THickeyInfo::WORKING_SCOPE},
    {LicenseColumn::LICENSE_START_DATE, &THickeyInfo::LICENSE_START_DATE},
    {LicenseColumn::LICENSE_END_DATE, &THickeyInfo::LICENSE_END_DATE},
    {LicenseColumn::MONITOR_ORG_NAME, &THickeyInfo::MONITOR_ORG_NAME},
    {LicenseColumn::LICENSE_DATE, &THickeyInfo::LICENSE_DATE},
    {LicenseColumn::IS_LOGOUT, nullptr},
    {LicenseColumn::LOGOUT_DATE, &THickeyInfo::LOGOUT_DATE},
    {LicenseColumn::WORKING_MODE, nullptr},
    {LicenseColumn::GSP_NUM, nullptr},
    {LicenseColumn::GSP_DATE, nullptr},
    {LicenseColumn::GSP_END_DATE, nullptr},
};

QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString logoutText(bool cancelled)
{
    return cancelled ? QStringLiteral("是") : QStringLiteral("否");
}
} // namespace

std::vector<FieldDifference> DifferingFields(const LicenseRow &stored, const THickeyInfo &incoming)
{
    std::vector<FieldDifference> differences;
    for (const Compared &compared : kCompared) {
        const QString label = FieldText(Field(compared.column).label);
        const QString &storedText = stored.value(compared.column);
        if (compared.column == LicenseColumn::IS_LOGOUT) {
            const bool storedCancelled = storedText.toInt() == 1;
            const bool incomingCancelled = incoming.IS_LOGOUT == 1;
            if (storedCancelled != incomingCancelled)
                differences.push_back({label, logoutText(storedCancelled), logoutText(incomingCancelled)});
            continue;
        }
        const QString written = compared.field ? incoming.*compared.field : QString();
        if (withLineFeeds(storedText) != withLineFeeds(written))
            differences.push_back({label, storedText, written});
    }
    return differences;
}

DuplicateComparison CompareWithStored(RegisterStore &store, const THickeyInfo &incoming)
{
    DuplicateComparison comparison;
    const std::vector<LicenseHolder> holders = store.SameLicenceHolders(incoming.LICENSE_NUM);
    comparison.holders = holders.size();
    if (holders.empty())
        return comparison;
    std::vector<std::optional<LicenseRow>> rows = store.ReadByIds({holders.front().id});
    comparison.stored = std::move(rows.front());
    if (comparison.stored)
        comparison.differences = DifferingFields(*comparison.stored, incoming);
    return comparison;
}
