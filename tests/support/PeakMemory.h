#pragma once

#include <QtGlobal>

// The peak resident memory of this test process, for tests that bound what an operation
// holds. On Linux it is VmHWM of /proc/self/status, started afresh through
// /proc/self/clear_refs; where that is refused the peak so far stays, which only makes a
// measured growth larger than it was.

// Starts a new peak; returns the resident bytes now, or -1 where nothing can be measured:
// on another system, or under AddressSanitizer, whose quarantine keeps freed memory.
qint64 RestartPeakMemory();

// The peak resident bytes since the last restart.
qint64 PeakMemoryBytes();
