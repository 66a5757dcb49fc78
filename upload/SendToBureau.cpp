#include "upload/SendToBureau.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportProgress.h"
#include "register/CommandHost.h"
#include "settings/Option.h"
#include "upload/UploadDocument.h"
#include "upload/UploadPackage.h"

namespace {

// A plain Yes/No question without an icon; with yesIsDefault false, No is the default
// button (Enter answers No).
bool Ask(const QString &text, const QString &caption, bool yesIsDefault = true)
{
    return Share().ShowMessageBox(text, caption, mb::YesNo | (yesIsDefault ? 0u : mb::DefButton2)) == mb::IdYes;
}

// The store's mark of the uploaded records, on a connection opened anew when the send's own ended while it
// posted; a database error is told as a failed marking.
void MarkSent(const std::vector<SentRecord> &sent)
{
    try {
        ReconnectBeforeCommand();
        Dm().store().MarkUploaded(sent);
    } catch (const DatabaseError &error) {
        throw MervantaError(Messages::MarkUploadedFailed(error.text()));
    }
}
} // namespace

SendToBureauRun::SendToBureauRun(CommandHost &host) : m_host(host)
{
    newProgress = [&host]() -> std::unique_ptr<Progress> {
        auto window = std::make_unique<TfrmImportProgress>(host.commandParent());
        window->ShowProgress();
        return window;
    };
}

void SendToBureauRun::execute()
{
    const QString zoneCode = SystemInfo().GetZoneCode();
    if (zoneCode.isEmpty()) {
        Share().ShowWarning(Messages::ZoneNotSet(), Messages::FailedCaption());
        Share().ShowOptions<TfrmOption>();
        return;
    }
    // The code names the package file: nothing but a region code may go into that name.
    if (!IsRegionCode(zoneCode))
        Share().AbortWithMessage(Messages::RegionCodeInvalid(), Messages::FailedCaption());
    // A role that may only read is told before anything is made or asked.
    if (!Dm().store().MaySend())
        Share().AbortWithMessage(Messages::NoWritePermission(), Messages::FailedCaption());
    // Held until the sent records are marked: a second operator's send makes no package.
    const std::unique_ptr<SendLock> sending = Dm().store().takeSendLock();
    if (!sending->held())
        Share().AbortWithMessage(Messages::SendBusy(), Messages::NoticeCaption());
    const std::unique_ptr<PendingRecords> pending = Dm().store().pendingRecords();
    if (pending->empty()) {
        Share().ShowInfo(Messages::NothingToUpload(), Messages::NoticeCaption());
        return;
    }
    std::unique_ptr<Progress> progress = newProgress();
    progress->setCounterVisible(false);
    progress->setGaugeVisible(false);
    send(*progress, *pending, *sending);
}

void SendToBureauRun::send(Progress &progress, PendingRecords &pending, SendLock &sending)
{
    const QString preparing = Messages::PreparingData();
    progress.setTitle(preparing);
    progress.appendLine(preparing);

    // The records go into data.xml as they are read; what marking them needs is kept.
    const QString dataXml = SystemInfo().AppDir() + QStringLiteral("data.xml");
    std::vector<SentRecord> sent;
    SaveUploadDocument(dataXml, SystemInfo().GetZoneCode(), [&](LicenseRow &row) {
        if (!pending.next(row))
            return false;
        sent.push_back({row.value(LicenseColumn::ID), row.value(LicenseColumn::LAST_UPDATE_TIME)});
        return true;
    });
    // A failed packing stops here: nothing to offer, nothing marked, data.xml kept.
    QString reason;
    const QString package = ZipUploadPackage(dataXml, &reason);
    if (package.isEmpty())
        throw MervantaError(Messages::PackageNotMade(reason));
    progress.appendLine(Messages::DataPrepared(qint64(sent.size()), package));

    // Each box below comes after the memo line it follows on screen.
    progress.flush();
    using UploadHistory::Outcome;
    if (Ask(Messages::UploadNowQuestion(package), Messages::PackageMadeCaption())) {
        // The send still holds the office's lease (its renewal may have failed for long).
        if (!sending.renew()) {
            recordRun(package, sent, Outcome::NotSent, Messages::SendBusyNote());
            Share().AbortWithMessage(Messages::SendBusy(), Messages::NoticeCaption());
        }
        if (!UploadProtocol::ToGbk(package)) {
            recordRun(package, sent, Outcome::NotSent, Messages::UnsendablePathNote());
            Share().AbortWithMessage(UploadProtocol::UnsendablePathText(package), Messages::FailedCaption());
        }
        UploadProtocol protocol(progress, UploadTimeouts());
        if (!protocol.CheckNetwork()) {
            progress.flush();
            recordRun(package, sent, Outcome::NotSent, Messages::ConnectFailedNote());
            Share().AbortWithMessage(Messages::ConnectFailed(), Messages::FailedCaption());
        }
        progress.appendLine(Messages::PreparedUploadStarting());
        const bool accepted = protocol.UploadPackage(package);
        progress.flush();
        if (accepted) {
            recordRun(package, sent, Outcome::Accepted);
            MarkSent(sent);
            Share().ShowInfo(Messages::UploadSucceeded(), Messages::NoticeCaption());
            reloadList();
        } else {
            const auto [outcome, detail] = UploadFailureOutcome(protocol);
            recordRun(package, sent, outcome, detail);
            Share().ShowWarning(UploadFailureText(protocol), Messages::FailedCaption());
        }
    } else if (Ask(Messages::MarkUploadedQuestion(), Messages::UpdateDataCaption(), false)) {
        // Marks records that were not sent: only on a deliberate Yes.
        recordRun(package, sent, Outcome::MarkedWithoutSending);
        MarkSent(sent);
        reloadList();
    } else {
        recordRun(package, sent, Outcome::NotSent, Messages::NotSentByChoiceNote());
    }
}

void SendToBureauRun::recordRun(const QString &package, const std::vector<SentRecord> &sent,
                                UploadHistory::Outcome outcome, const QString &detail)
{
    UploadHistory::Run run;
    run.packagePath = package;
    run.runTime = Share().NowText();
    run.outcome = outcome;
    run.detail = detail;
    try {
        // The run is written down also when the send's connection ended while it posted.
        ReconnectBeforeCommand();
        UploadHistory::RecordRun(Dm().store(), run, sent);
    } catch (const DatabaseError &error) {
        throw MervantaError(Messages::UploadRunNotRecorded(error.text()));
    }
}

std::pair<UploadHistory::Outcome, QString> UploadFailureOutcome(const UploadProtocol &protocol)
{
    using UploadHistory::Outcome;
    switch (protocol.lastFailure()) {
    case UploadProtocol::Failure::Refused:
    case UploadProtocol::Failure::HttpStatus: return {Outcome::Refused, protocol.lastAnswerStatus()};
    case UploadProtocol::Failure::Aborted: return {Outcome::NotSent, Messages::AbortedNote()};
    case UploadProtocol::Failure::TimedOut: return {Outcome::NotSent, Messages::TimedOutNote()};
    case UploadProtocol::Failure::HeadersTooLarge: return {Outcome::NotSent, Messages::AnswerTooLongNote()};
    case UploadProtocol::Failure::Malformed: return {Outcome::NotSent, Messages::AnswerMalformedNote()};
    case UploadProtocol::Failure::Network:
    case UploadProtocol::Failure::None: break;
    }
    return {Outcome::NotSent, Messages::NetworkErrorNote()};
}

QString UploadFailureText(const UploadProtocol &protocol)
{
    QString reason;
    switch (protocol.lastFailure()) {
    case UploadProtocol::Failure::Refused:
    case UploadProtocol::Failure::HttpStatus: reason = Messages::BureauRefused(protocol.lastAnswerStatus()); break;
    case UploadProtocol::Failure::Network: reason = Messages::NetworkFailed(protocol.lastNetworkError()); break;
    case UploadProtocol::Failure::TimedOut: reason = Messages::BureauTimedOut(); break;
    case UploadProtocol::Failure::HeadersTooLarge: reason = Messages::BureauAnswerTooLong(); break;
    case UploadProtocol::Failure::Malformed: reason = Messages::BureauAnswerMalformed(); break;
    case UploadProtocol::Failure::Aborted: reason = Messages::UploadAborted(); break;
    case UploadProtocol::Failure::None: break;
    }
    const QString first = Messages::UploadFailed();
    return reason.isEmpty() ? first : first + QStringLiteral("\r\n") + reason;
}

// Reloads the record list with the grid's display suspended, resumed also when the
// reload fails.
void SendToBureauRun::reloadList()
{
    const ListUpdatesPaused paused(m_host);
    m_host.ReloadList();
}

void SendToBureauCommand(CommandHost &host)
{
    SendToBureauRun(host).execute();
}
