#pragma once

#include "FuzzTarget.h"

// Every fuzz target, by the file that holds it.
extern const FuzzTarget kHalfWidthTarget;    // targets/TextTargets.cpp
extern const FuzzTarget kRemoveSpacesTarget; // targets/TextTargets.cpp
extern const FuzzTarget kStorehouseTarget;   // targets/TextTargets.cpp
