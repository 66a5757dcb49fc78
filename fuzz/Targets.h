#pragma once

#include "FuzzTarget.h"

// Every fuzz target, by the file that holds it.
extern const FuzzTarget kHalfWidthTarget;      // targets/TextTargets.cpp
extern const FuzzTarget kRemoveSpacesTarget;   // targets/TextTargets.cpp
extern const FuzzTarget kStorehouseTarget;     // targets/TextTargets.cpp
extern const FuzzTarget kUncDocumentTarget;    // targets/UncTargets.cpp
extern const FuzzTarget kUncPackageTarget;     // targets/UncTargets.cpp
extern const FuzzTarget kXlsReaderTarget;      // targets/XlsTargets.cpp
extern const FuzzTarget kXlsWriterTarget;      // targets/XlsTargets.cpp
extern const FuzzTarget kXlsxReaderTarget;     // targets/XlsxTargets.cpp
extern const FuzzTarget kUploadResponseTarget; // targets/UploadTargets.cpp
