#pragma once

#include "exchange/ImportEngine.h"

#include <functional>

class Progress;

// The end of a run: the summary lines in the memo, the notice box with every count (and
// the run's note after them, when it has one), the gauge full and the main window's record
// list reloaded.
void ShowImportSummary(Progress &progress, const ImportCounters &counters, int toImport,
                       const QString &note = QString());

// Runs an import for its command while its progress window is up: a refusal is shown at
// once (then SilentAbort); a run a full disk ended reloads the list before its warning; a
// run that ends is summed up by ShowImportSummary.
void RunImportShowingOutcome(Progress &progress, const std::function<ImportResult()> &run);
