#pragma once

#include "core/HickeyInfo.h"
#include "core/LicenseRow.h"

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

class RegisterStore;

// One field an overwrite would change: its Chinese label, the value the register holds and
// the value the import would write.
struct FieldDifference {
    QString label;
    QString stored;
    QString incoming;

    bool operator==(const FieldDifference &) const = default;
};

// The fields, in the certificate's order, in which the stored row and the import record
// differ as an overwrite would write them: every column but ID, STATUS and
// LAST_UPDATE_TIME, the business mode and the GSP columns being written empty. A NULL
// counts as empty text, the form of a line break does not count, the cancellation flag
// shows as "是" / "否".
std::vector<FieldDifference> DifferingFields(const LicenseRow &stored, const THickeyInfo &incoming);

// What the register holds for the licence of an import record, read when the duplicate
// question is asked, outside any transaction: the rows with the same licence and how the
// most recently written one differs from the record.
struct DuplicateComparison {
    std::optional<LicenseRow> stored; // the most recently written row; nothing when none is left
    std::size_t holders = 0;          // the rows holding the licence, all overwritten together
    std::vector<FieldDifference> differences;
};

// Throws DatabaseError when the register cannot be read.
DuplicateComparison CompareWithStored(RegisterStore &store, const THickeyInfo &incoming);
