#pragma once

#include "register/LicenseRow.h"
#include "upload/UploadProtocol.h"

#include <functional>
#include <memory>
#include <vector>

class Progress;
class TfrmMain;

// The records waiting to be reported (STATUS 0), in the order the database returns them.
std::vector<LicenseRow> ReadPendingRecords();
// Marks as uploaded, in one transaction, exactly the rows that were sent and have not
// been written since: same ID and same LAST_UPDATE_TIME. Returns how many were marked;
// a database error rolls everything back and reaches the caller.
int MarkRecordsUploaded(const std::vector<LicenseRow> &sent);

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
    void send(Progress &progress, const std::vector<LicenseRow> &rows);
    void reloadList();

    TfrmMain &m_main;
};

// The main window's handler of actSendToNelvor.
void SendToBureauCommand(TfrmMain &main);
