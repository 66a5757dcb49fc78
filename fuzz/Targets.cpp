#include "Targets.h"

const QList<FuzzTarget> &FuzzTargets()
{
    static const QList<FuzzTarget> targets = {
        kHalfWidthTarget,
        kRemoveSpacesTarget,
        kStorehouseTarget,
    };
    return targets;
}
