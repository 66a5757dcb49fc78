/*
 * Turns what the dialog shows into stored settings in a fixed order: refusals first, then the
 * operator's question, then the writes. A stop at either of the first two stages therefore leaves
 * the stored values alone. The region stays list-item text until the last step, where RegionList
 * supplies its code.
 */
#include "settings/OptionSave.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "settings/RegionList.h"

bool IsDefaultAddress(const QString &address)
{
    return TShare::TrimControls(address) == TSystemInfo::DefaultUploadUrl();
}

QString ChosenZoneCode(const QString &provinceItem, const QString &cityItem, const QString &districtItem)
{
    const QString province = RegionList::CodeOf(provinceItem);
    if (provinceItem.isEmpty())
        return QString();
    // "江苏省|32000000" with "南京市|32010000" gives 32010000, and without a city 32000000;
    // "上海市|31000000" passes over the city and takes the district's code, such as 31010100.
    const QString &lower = RegionList::IsMunicipality(province) ? districtItem : cityItem;
    return lower.isEmpty() ? province : RegionList::CodeOf(lower);
}

OptionSaveResult SaveOptions(const OptionValues &values, const OptionValues *opened,
                             const std::function<bool(const QString &question)> &confirm)
{
    if (TShare::TrimControls(values.address).isEmpty())
        throw Refusal(Messages::EnterServerAddress(), Messages::FailedCaption());
    // A null opened leaves the three flags false, so everything is written. Texts are compared as
    // typed, before spaces are removed.
    const bool sameAuthority = opened && values.authority == opened->authority;
    const bool sameAddress = opened && values.address == opened->address;
    const bool sameRegion = opened && values.provinceItem == opened->provinceItem &&
                            values.cityItem == opened->cityItem && values.districtItem == opened->districtItem;
    // Only a save that writes to the register is refused for a data file that may only be read.
    if (!sameAuthority || !sameAddress || !sameRegion)
        RefuseWriteToReadOnlyRegister();
    // Judged by the address shown, not by sameAddress, so a custom address stored earlier is asked
    // about again.
    if (!IsDefaultAddress(values.address) && !confirm(Messages::ServerAddressChangedQuestion()))
        return OptionSaveResult::AddressDeclined;
    if (!sameAuthority)
        SystemInfo().SetMonitorOrgName(TShare::RemoveSpaces(values.authority));
    if (!sameAddress)
        SystemInfo().SetIp(TShare::RemoveSpaces(values.address));
    if (!sameRegion)
        SystemInfo().SetZoneCode(
            TShare::RemoveSpaces(ChosenZoneCode(values.provinceItem, values.cityItem, values.districtItem)));
    return OptionSaveResult::Saved;
}
