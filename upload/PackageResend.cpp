#include "upload/PackageResend.h"

#include "core/Dm.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/UploadHistory.h"
#include "upload/SendToBureau.h"
#include "upload/UploadProtocol.h"

#include <QFileInfo>

ResendCheck CheckResend(RegisterStore &store, qint64 runId)
{
    ResendCheck check;
    check.outdated = UploadHistory::OutdatedRecordCount(store, runId);
    if (const std::optional<UploadHistory::Run> accepted = UploadHistory::LastAcceptance(store, runId))
        check.acceptedAt = accepted->runTime;
    return check;
}

ResendOutcome ResendPackage(Progress &progress, qint64 runId, const ResendCheck &agreed)
{
    RegisterStore &store = Dm().store();
    ResendOutcome outcome;
    const std::optional<UploadHistory::Run> run = UploadHistory::FindRun(store, runId);
    if (!run)
        return outcome;
    outcome.packagePath = run->packagePath;
    if (!QFileInfo(run->packagePath).isFile()) {
        outcome.kind = ResendOutcome::PackageGone;
        return outcome;
    }
    if (!UploadProtocol::ToGbk(run->packagePath)) {
        outcome.kind = ResendOutcome::Unsendable;
        return outcome;
    }
    // One send for the office at a time, a re-send as well, held until the records are marked.
    const std::unique_ptr<SendLock> sending = store.takeSendLock();
    if (!sending->held()) {
        outcome.kind = ResendOutcome::Busy;
        return outcome;
    }
    // Decided again now that no other send can run: the register or the history may have
    // changed while the question was open.
    outcome.check = CheckResend(store, runId);
    if (outcome.check != agreed) {
        outcome.kind = ResendOutcome::Changed;
        return outcome;
    }
    using UploadHistory::Outcome;
    UploadProtocol protocol(progress, UploadTimeouts());
    if (!protocol.CheckNetwork()) {
        UploadHistory::RecordResend(store, runId, Share().NowText(), Outcome::NotSent, Messages::ConnectFailedNote());
        outcome.kind = ResendOutcome::Unreachable;
        return outcome;
    }
    progress.appendLine(Messages::ResendStarting(run->packageName()));
    const bool accepted = protocol.UploadPackage(run->packagePath);
    // What became of the post is written down also when the connection ended while it
    // posted: on a connection opened anew.
    ReconnectBeforeCommand(store.connection());
    if (!accepted) {
        const auto [failure, detail] = UploadFailureOutcome(protocol);
        UploadHistory::RecordResend(store, runId, Share().NowText(), failure, detail);
        outcome.kind = ResendOutcome::NotAccepted;
        outcome.failureText = UploadFailureText(protocol);
        return outcome;
    }
    UploadHistory::RecordResend(store, runId, Share().NowText(), Outcome::Accepted, QString());
    outcome.marked = store.MarkUploaded(UploadHistory::SentRecords(store, runId));
    outcome.kind = ResendOutcome::Accepted;
    return outcome;
}
