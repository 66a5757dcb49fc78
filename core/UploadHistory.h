#pragma once

#include "core/SentRecord.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class RegisterStore;

// The upload history: every send run with its package, time, record count and outcome
// (S_upload_run), and the records each package carried (S_upload_record). Every function
// throws DatabaseError when the database refuses a statement; a write then changes nothing.
namespace UploadHistory {

enum class Outcome {
    Accepted = 1,             // the bureau accepted the package
    Refused = 2,              // the bureau answered, but not with acceptance; detail: its status
    NotSent = 3,              // the package was not sent, or did not arrive; detail: why
    MarkedWithoutSending = 4, // not sent; the operator marked the records as uploaded
};
// The outcome as the history window shows it, with its detail.
QString OutcomeText(Outcome outcome, const QString &detail);

struct Run {
    qint64 runId = 0;
    QString packagePath; // full path of the package file
    QString runTime;     // "yyyy-mm-dd hh:nn:ss"
    int recordCount = 0;
    Outcome outcome = Outcome::NotSent;
    QString detail;

    QString packageName() const;
};

// Writes down a run and the records of its package. Returns the run's id.
qint64 RecordRun(RegisterStore &store, Run run, const std::vector<SentRecord> &records);
// Writes down a new run that sent again the package of an earlier run: same package and
// records. Returns the new run's id.
qint64 RecordResend(RegisterStore &store, qint64 earlierRunId, const QString &runTime, Outcome outcome,
                    const QString &detail);

// Every run, the newest first.
std::vector<Run> Runs(RegisterStore &store);
std::optional<Run> FindRun(RegisterStore &store, qint64 runId);

// A record of a run, with what the register holds for it now: its enterprise, licence
// number and LAST_UPDATE_TIME, all null when the row is gone.
struct RunRecord {
    SentRecord sent;
    QString corpName;
    QString licenseNum;
    QString lastUpdateTime;
    bool present = false;

    // "已删除", "未修改" since the package, or "已修改".
    QString stateText() const;
};
std::vector<RunRecord> Records(RegisterStore &store, qint64 runId);
std::vector<SentRecord> SentRecords(RegisterStore &store, qint64 runId);

// The records of a run's package that sending the package again would set back at the
// bureau: changed or deleted in the register since the package was made, or reported by a
// later package (accepted, or marked without sending).
int OutdatedRecordCount(RegisterStore &store, qint64 runId);
// The latest run in which the bureau accepted the run's package (the run itself or another
// run of the same package), if any.
std::optional<Run> LastAcceptance(RegisterStore &store, qint64 runId);

// The latest run that reported the record (accepted, or marked without sending), if any.
std::optional<Run> LastReport(RegisterStore &store, const QString &id);
// "最近上报：2026-12-20 10:31，包 33010000_20261220103100.dat", or "最近上报：无".
QString LastReportText(const std::optional<Run> &run);

} // namespace UploadHistory
