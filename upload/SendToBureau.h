#pragma once

#include "core/RegisterStore.h"
#include "core/UploadHistory.h"
#include "upload/UploadProtocol.h"

#include <functional>
#include <memory>
#include <vector>

class CommandHost;
class Progress;

// The command "传送到国家局... &S": writes every pending record into an upload package,
// offers to send it to the bureau and marks what the bureau accepted (or, on the
// operator's word, what was packed without sending).
class SendToBureauRun {
public:
    explicit SendToBureauRun(CommandHost &host);

    // Makes the run's progress window; by default a new, shown TfrmImportProgress.
    std::function<std::unique_ptr<Progress>()> newProgress;

    // actSendToNelvorExecute. Refusals and failures end it with their message (through
    // TShare, RunCommand showing errors); every path destroys the progress window.
    void execute();

private:
    void send(Progress &progress, PendingRecords &pending, SendLock &sending);
    // Writes the run down in the upload history.
    void recordRun(const QString &package, const std::vector<SentRecord> &sent, UploadHistory::Outcome outcome,
                   const QString &detail = {});
    void reloadList();

    CommandHost &m_host;
};

// The outcome of an upload that was not accepted, for the upload history: refused with
// the server's status when it answered, otherwise not sent with the reason.
std::pair<UploadHistory::Outcome, QString> UploadFailureOutcome(const UploadProtocol &protocol);
// The warning of a send that was not accepted: "上传失败，请稍后重试！", then a line that says
// whether the bureau refused the package (its answer's status) or why the transfer failed.
QString UploadFailureText(const UploadProtocol &protocol);

// The main window's handler of actSendToNelvor.
void SendToBureauCommand(CommandHost &host);
