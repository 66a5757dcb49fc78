/*
 * Compares an import record with the row already stored for its licence, column by column, as
 * texts. CompareWithStored finds the holders of the licence, reads the first of them and hands it
 * to DifferingFields, which lists the columns whose value would change.
 */
#include "exchange/DuplicateDifferences.h"

#include "core/LicenseFields.h"
#include "core/RegisterStore.h"

#include <QStringList>
#include <vector>

namespace {
// The compared columns: the certificate's order, then the columns the certificate does not
// show.
const std::vector<LicenseColumn> &comparedColumns()
{
    static const std::vector<LicenseColumn> columns = ColumnsInOrder(&LicenseField::formPosition);
    return columns;
}

QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The pairs must be replaced first: "a\r\nb" becomes "a\nb", whereas replacing single returns
    // first would make two breaks of it.
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
} // namespace

std::vector<FieldDifference> DifferingFields(const LicenseRow &stored, const THickeyInfo &incoming)
{
    std::vector<FieldDifference> differences;
    for (const LicenseColumn column : comparedColumns()) {
        const QString label = FieldText(Field(column).label);
        const QString &storedText = stored.value(column);
        const QString written = WrittenText(incoming, column);
        if (Field(column).kind == FieldKind::Flag) {
            // Flags are compared by meaning: empty text converts to 0, so a NULL and "0" are both
            // unset and no difference is reported.
            const bool storedSet = storedText.toInt() == 1;
            const bool incomingSet = written.toInt() == 1;
            if (storedSet != incomingSet)
                differences.push_back({label, FlagText(storedSet), FlagText(incomingSet)});
            continue;
        }
        // Line breaks are evened out for the comparison only; the difference carries both texts
        // unchanged.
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
    // No transaction spans the two reads, so the row may be gone by now. stored is then empty
    // although holders is not zero.
    std::vector<std::optional<LicenseRow>> rows = store.ReadByIds({holders.front().id});
    comparison.stored = std::move(rows.front());
    if (comparison.stored)
        comparison.differences = DifferingFields(*comparison.stored, incoming);
    return comparison;
}
