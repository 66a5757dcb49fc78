#pragma once

#include <QString>

class Progress;

// Sends the package of an earlier send run again, through the same protocol, and writes
// the new run down in the upload history. On acceptance it marks as uploaded only the
// records that have not been written since that package was made.
struct ResendOutcome {
    enum Kind {
        NoSuchRun,    // the run is not in the history
        PackageGone,  // the package file is no longer on disk: nothing sent
        Unsendable,   // GBK cannot hold the package's path: nothing sent
        Busy,         // another operator's send runs (a shared register): nothing sent
        Unreachable,  // the connectivity check failed
        NotAccepted,  // sent, not accepted (refused, aborted, failed)
        Accepted,
    } kind = NoSuchRun;
    QString packagePath;
    int marked = 0; // records marked as uploaded, on acceptance
};

ResendOutcome ResendPackage(Progress &progress, qint64 runId);
