#pragma once

#include "core/UploadHistory.h"
#include "register/LicenseRow.h"
#include "upload/UploadProtocol.h"

#include <functional>
#include <memory>
#include <vector>

class Progress;
class QSqlQuery;
class TfrmMain;

// The records waiting to be reported (STATUS 0), read one at a time in the order the
// database returns them, none kept: a register of any size goes through in the memory of
// one record. A database error throws DatabaseError.
class PendingRecords {
public:
    PendingRecords();
    ~PendingRecords();
    PendingRecords(const PendingRecords &) = delete;
    PendingRecords &operator=(const PendingRecords &) = delete;

    bool empty() const { return !m_hasRow; }
    // Fills row with the next record; false after the last.
    bool next(LicenseRow &row);

private:
    std::unique_ptr<QSqlQuery> m_query;
    int m_fields[std::size_t(LicenseColumn::Count)] = {};
    bool m_hasRow = false;
};

// Marks as uploaded, in one transaction, exactly the records that were sent and have not
// been written since: same ID and same LAST_UPDATE_TIME. Returns how many were marked;
// a database error rolls everything back and reaches the caller.
int MarkRecordsUploaded(const std::vector<SentRecord> &sent);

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
    // Writes the run down in the upload history.
    void recordRun(const QString &package, const std::vector<SentRecord> &sent, UploadHistory::Outcome outcome,
                   const QString &detail = {});
    void reloadList();

    TfrmMain &m_main;
};

// The outcome of an upload that was not accepted, for the upload history: refused with
// the server's status when it answered, otherwise not sent with the reason.
std::pair<UploadHistory::Outcome, QString> UploadFailureOutcome(const UploadProtocol &protocol);

// The main window's handler of actSendToNelvor.
void SendToBureauCommand(TfrmMain &main);
