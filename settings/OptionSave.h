#pragma once

#include <QString>
#include <functional>

// The rules by which the options dialog stores its three settings.

// Whether the address, trimmed, is the built-in upload URL.
bool IsDefaultAddress(const QString &address);

// The region code to store for the selected list items ("name|code", empty when nothing is
// selected): a municipality stores its district, any other province its city; without
// that level the province's own code; without a province nothing.
QString ChosenZoneCode(const QString &provinceItem, const QString &cityItem, const QString &districtItem);

struct OptionValues {
    QString authority;
    QString address;
    QString provinceItem;
    QString cityItem;
    QString districtItem;
};

enum class OptionSaveResult {
    Saved,           // all three settings written
    AddressDeclined, // the operator kept the default address; nothing written
};

// Checks the address (a blank one is refused: Refusal), asks through confirm before
// leaving the default address, then writes authority, address and region
// code with every space removed. With the values the dialog opened with, a setting whose
// input still shows them keeps what is stored and is not written again. A database error
// ends the save where it happened.
OptionSaveResult SaveOptions(const OptionValues &values, const OptionValues *opened,
                             const std::function<bool(const QString &question)> &confirm);
