#pragma once

#include <QString>
#include <optional>

class Progress;
class RegisterStore;

// What stands against sending the package of an earlier run again. A package holding an
// outdated record is never sent again: the bureau would get back the record's old values.
// A package the bureau accepted before goes again only on the operator's word.
struct ResendCheck {
    int outdated = 0;                  // UploadHistory::OutdatedRecordCount
    std::optional<QString> acceptedAt; // the time of the package's last acceptance

    bool operator==(const ResendCheck &) const = default;
};
ResendCheck CheckResend(RegisterStore &store, qint64 runId);

// Sends the package of an earlier send run again, through the same protocol, and writes
// the new run down in the upload history. On acceptance it marks as uploaded only the
// records that have not been written since that package was made.
struct ResendOutcome {
    enum Kind {
        NoSuchRun,   // the run is not in the history
        PackageGone, // the package file is no longer on disk: nothing sent
        Unsendable,  // GBK cannot hold the package's path: nothing sent
        Busy,        // another operator's send runs (a shared register): nothing sent
        Changed,     // the check differs from the one the operator agreed to: nothing sent
        Unreachable, // the connectivity check failed
        NotAccepted, // sent, not accepted (refused, aborted, failed)
        Accepted,
    } kind = NoSuchRun;
    QString packagePath;
    int marked = 0;      // records marked as uploaded, on acceptance
    QString failureText; // when NotAccepted: the warning that says why
    ResendCheck check;   // the check made before sending (the new one, when Changed)
};

// agreed: the check the operator answered (made before the question). It is made again
// once no other send can run; when it no longer is what the operator agreed to, nothing
// is sent (Changed) and the operator decides again.
ResendOutcome ResendPackage(Progress &progress, qint64 runId, const ResendCheck &agreed);
