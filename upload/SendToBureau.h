#pragma once

#include "core/LicenseStore.h"
#include "upload/UploadProtocol.h"

#include <functional>
#include <memory>
#include <vector>

class Progress;
class QSqlQuery;
class TfrmMain;

// The command "传送到国家局... &S": writes every pending record into an upload package,
// offers to send it to the bureau and marks what the bureau accepted (or, on the
// operator's word, what was packed without sending).
class SendToBureauRun {
public:
    explicit SendToBureauRun(TfrmMain &main);

    // Makes the run's progress window; by default a new, shown TfrmImportProgress.
    std::function<std::unique_ptr<Progress>()> newProgress;

    // actSendToNelvorExecute. Refusals and failures end it with their message (through
    // TShare, RunCommand showing errors); every path destroys the progress window and
    // enables the command again when the list has rows.
    void execute();

private:
    void send(Progress &progress, PendingRecords &pending);
    void reloadList();

    TfrmMain &m_main;
};

// The main window's handler of actSendToNelvor.
void SendToBureauCommand(TfrmMain &main);
