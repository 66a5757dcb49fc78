/*
 * Stores send runs and their records through RegisterStore and answers questions about them. The
 * two writing functions put the run row in first, because its new id ties the record rows to it,
 * and commit both together. The reading functions build a Run through readRun, which depends on
 * the column order of the SELECT. Records and OutdatedRecordCount set what was sent against the
 * register's current state, matching the two lists by index.
 */
#include "core/UploadHistory.h"

#include "core/Messages.h"
#include "core/RegisterStore.h"
#include "core/SqlTransaction.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

namespace {
// readRun fetches these by position, so a change of order or number here must be made there and in
// LastReport's own column list too.
const QString kRunColumns = QStringLiteral("RUN_ID, PACKAGE_PATH, RUN_TIME, RECORD_COUNT, OUTCOME, DETAIL");

// Reads the row the statement stands on; next() must have returned true before. The outcome is
// cast unchecked from the stored number.
UploadHistory::Run readRun(const SqlStatement &select)
{
    UploadHistory::Run run;
    run.runId = select.number(0);
    run.packagePath = select.text(1);
    run.runTime = select.text(2);
    run.recordCount = int(select.number(3));
    run.outcome = UploadHistory::Outcome(select.number(4));
    run.detail = select.text(5);
    return run;
}

// run.runId is not written; the id of the new row comes back from the store. The name is stored
// beside the path, derived from it.
qint64 insertRun(RegisterStore &store, const UploadHistory::Run &run)
{
    return store.InsertUploadRun(
        QStringLiteral("INSERT INTO S_upload_run (PACKAGE_PATH, PACKAGE_NAME, RUN_TIME, "
                       "RECORD_COUNT, OUTCOME, DETAIL) VALUES (?, ?, ?, ?, ?, ?)"),
        {run.packagePath, run.packageName(), run.runTime, run.recordCount, int(run.outcome), run.detail});
}
} // namespace

namespace UploadHistory {

QString OutcomeText(Outcome outcome, const QString &detail)
{
    switch (outcome) {
    case Outcome::Accepted: return QStringLiteral("已接收");
    case Outcome::Refused:
        return detail.isEmpty() ? QStringLiteral("被拒绝") : QStringLiteral("被拒绝（%1）").arg(detail);
    case Outcome::NotSent:
        return detail.isEmpty() ? QStringLiteral("未发送") : QStringLiteral("未发送（%1）").arg(detail);
    case Outcome::MarkedWithoutSending: return QStringLiteral("未发送，已标记为已上传");
    }
    // Reached when the database held a number outside the enum, since readRun casts it as it is.
    return QString();
}

QString Run::packageName() const
{
    return QFileInfo(packagePath).fileName();
}

qint64 RecordRun(RegisterStore &store, Run run, const std::vector<SentRecord> &records)
{
    QSqlDatabase &db = store.connection();
    // The count is taken from the list itself, so whatever the caller put in run.recordCount is
    // overwritten.
    run.recordCount = int(records.size());
    SqlTransaction transaction = store.beginWrite();
    const qint64 runId = insertRun(store, run);
    {
        SqlStatement insert(db, QStringLiteral("INSERT INTO S_upload_record (RUN_ID, ID, LAST_UPDATE_TIME) "
                                               "VALUES (?, ?, ?)"));
        // A null time is stored as NULL.
        for (const SentRecord &record : records)
            insert.exec(
                {runId, record.id, record.lastUpdateTime.isNull() ? QVariant() : QVariant(record.lastUpdateTime)});
    }
    // The block above ends first, so the insert statement is destroyed before the commit.
    transaction.commit();
    return runId;
}

qint64 RecordResend(RegisterStore &store, qint64 earlierRunId, const QString &runTime, Outcome outcome,
                    const QString &detail)
{
    QSqlDatabase &db = store.connection();
    // The earlier run serves as the template: its path and record count are kept, while time,
    // outcome and detail are replaced. Its old runId stays in the copy but insertRun ignores it.
    std::optional<Run> run = FindRun(store, earlierRunId);
    if (!run)
        throw DatabaseError(QStringLiteral("no upload run %1").arg(earlierRunId));
    run->runTime = runTime;
    run->outcome = outcome;
    run->detail = detail;
    SqlTransaction transaction = store.beginWrite();
    const qint64 runId = insertRun(store, *run);
    {
        // Copied inside the database, so the new run carries the times the package was made with,
        // not those the register holds now.
        SqlStatement copy(db, QStringLiteral("INSERT INTO S_upload_record (RUN_ID, ID, LAST_UPDATE_TIME) "
                                             "SELECT ?, ID, LAST_UPDATE_TIME FROM S_upload_record WHERE RUN_ID = ?"));
        copy.exec({runId, earlierRunId});
    }
    transaction.commit();
    return runId;
}

std::vector<Run> Runs(RegisterStore &store)
{
    QSqlDatabase &db = store.connection();
    std::vector<Run> runs;
    // Times are compared as text, which is chronological because the year comes first and the
    // parts have fixed widths. Runs of the same second fall back on the higher id.
    SqlStatement select(
        db, QStringLiteral("SELECT %1 FROM S_upload_run ORDER BY RUN_TIME DESC, RUN_ID DESC").arg(kRunColumns));
    select.exec();
    while (select.next())
        runs.push_back(readRun(select));
    return runs;
}

std::optional<Run> FindRun(RegisterStore &store, qint64 runId)
{
    QSqlDatabase &db = store.connection();
    SqlStatement select(db, QStringLiteral("SELECT %1 FROM S_upload_run WHERE RUN_ID = ?").arg(kRunColumns));
    select.exec({runId});
    if (!select.next())
        return std::nullopt;
    return readRun(select);
}

std::vector<RunRecord> Records(RegisterStore &store, qint64 runId)
{
    std::vector<RunRecord> records;
    QStringList ids;
    for (const SentRecord &sent : SentRecords(store, runId)) {
        records.push_back({sent, {}, {}, {}, false});
        ids << sent.id;
    }
    // Results are matched by position: states[i] belongs to ids[i] and so to records[i]. An empty
    // entry leaves the record with present false.
    const std::vector<std::optional<LicenseState>> states = store.CurrentStates(ids);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const std::optional<LicenseState> &state = states[i]) {
            records[i].corpName = state->corpName;
            records[i].licenseNum = state->licenseNum;
            records[i].lastUpdateTime = state->lastUpdateTime;
            records[i].present = true;
        }
    }
    return records;
}

QString RunRecord::stateText() const
{
    if (!present)
        return QStringLiteral("已删除");
    // Any difference in the text counts as a change, a newer or an older time alike. QString
    // treats null and empty as equal, so a record sent without a time and still without one is
    // unmodified.
    return lastUpdateTime == sent.lastUpdateTime ? QStringLiteral("未修改") : QStringLiteral("已修改");
}

std::vector<SentRecord> SentRecords(RegisterStore &store, qint64 runId)
{
    QSqlDatabase &db = store.connection();
    std::vector<SentRecord> records;
    SqlStatement select(db, QStringLiteral("SELECT ID, LAST_UPDATE_TIME FROM S_upload_record WHERE RUN_ID = ? "
                                           "ORDER BY ") +
                                store.UploadRecordOrder());
    select.exec({runId});
    while (select.next())
        records.push_back({select.text(0), select.text(1)});
    return records;
}

int OutdatedRecordCount(RegisterStore &store, qint64 runId)
{
    QSqlDatabase &db = store.connection();
    const std::vector<SentRecord> sent = SentRecords(store, runId);
    QStringList ids;
    ids.reserve(qsizetype(sent.size()));
    for (const SentRecord &record : sent)
        ids << record.id;
    // Reported after this package was made: by a run of another package, later than the
    // first run of this one.
    QSet<QString> reportedLater;
    {
        // Outcomes 1 and 4 are Accepted and MarkedWithoutSending. p is the run asked about, and
        // the MIN finds the first run of its package. Say package A ran as 5 and 9 and package B
        // as 7, accepted: asked about run 9, the limit is 5, so B's records count as reported
        // later even though 7 is below 9. A resend of A itself never counts, its path being the
        // same.
        SqlStatement select(db, QStringLiteral("SELECT DISTINCT u.ID FROM S_upload_record u "
                                               "JOIN S_upload_run r ON r.RUN_ID = u.RUN_ID "
                                               "JOIN S_upload_run p ON p.RUN_ID = ? "
                                               "WHERE r.OUTCOME IN (1, 4) AND r.PACKAGE_PATH <> p.PACKAGE_PATH "
                                               "AND r.RUN_ID > (SELECT MIN(f.RUN_ID) FROM S_upload_run f "
                                               "WHERE f.PACKAGE_PATH = p.PACKAGE_PATH) "
                                               "AND u.ID IN (SELECT s.ID FROM S_upload_record s WHERE s.RUN_ID = ?)"));
        select.exec({runId, runId});
        while (select.next())
            reportedLater.insert(select.text(0));
    }
    const std::vector<std::optional<LicenseState>> states = store.CurrentStates(ids);
    int outdated = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::optional<LicenseState> &state = states[i];
        // The bool adds 0 or 1, so a record that is both changed and reported later is counted
        // once. The test for a missing state must come first, as the next one dereferences it.
        outdated += !state || state->lastUpdateTime != sent[i].lastUpdateTime || reportedLater.contains(sent[i].id);
    }
    return outdated;
}

std::optional<Run> LastAcceptance(RegisterStore &store, qint64 runId)
{
    QSqlDatabase &db = store.connection();
    // Only outcome 1 counts here; a package merely marked as uploaded was not accepted. For an
    // unknown runId the inner SELECT yields NULL, which equals no path, and the result is empty.
    SqlStatement select(db, QStringLiteral("SELECT %1 FROM S_upload_run WHERE OUTCOME = 1 AND PACKAGE_PATH = "
                                           "(SELECT PACKAGE_PATH FROM S_upload_run WHERE RUN_ID = ?) "
                                           "ORDER BY RUN_TIME DESC, RUN_ID DESC LIMIT 1")
                                .arg(kRunColumns));
    select.exec({runId});
    if (!select.next())
        return std::nullopt;
    return readRun(select);
}

std::optional<Run> LastReport(RegisterStore &store, const QString &id)
{
    QSqlDatabase &db = store.connection();
    // The columns are spelled out with their table because RUN_ID exists in both; they keep the
    // order of kRunColumns for readRun.
    SqlStatement select(db, QStringLiteral("SELECT r.RUN_ID, r.PACKAGE_PATH, r.RUN_TIME, r.RECORD_COUNT, r.OUTCOME, "
                                           "r.DETAIL FROM S_upload_run r JOIN S_upload_record u ON u.RUN_ID = r.RUN_ID "
                                           "WHERE u.ID = ? AND r.OUTCOME IN (1, 4) "
                                           "ORDER BY r.RUN_TIME DESC, r.RUN_ID DESC LIMIT 1"));
    select.exec({id});
    if (!select.next())
        return std::nullopt;
    return readRun(select);
}

QString LastReportText(const std::optional<Run> &run)
{
    if (!run)
        return Messages::LastReportNone();
    // The seconds are dropped for display: 10:31:45 shows as 10:31. A time that does not parse is
    // shown as it was stored.
    const QDateTime time = QDateTime::fromString(run->runTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString shown = time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : run->runTime;
    return Messages::LastReport(shown, run->packageName());
}

} // namespace UploadHistory
