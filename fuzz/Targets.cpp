/*
 * Collects the separately defined targets into one list, built once on the first call.
 */
#include "Targets.h"

const QList<FuzzTarget> &FuzzTargets()
{
    static const QList<FuzzTarget> targets = {
        kHalfWidthTarget, kRemoveSpacesTarget, kStorehouseTarget, kUncDocumentTarget,    kUncPackageTarget,
        kXlsReaderTarget, kXlsWriterTarget,    kXlsxReaderTarget, kUploadResponseTarget,
    };
    return targets;
}
