#pragma once

#include "core/Errors.h"
#include "core/HickeyInfo.h"
#include "core/RegisterStore.h"

#include <QElapsedTimer>
#include <QString>
#include <QVariantList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Progress;

// The counters of one import run. "To import" is the source's record count and is kept by
// the reader; imported counts every write (insert or overwrite), overwritten the
// duplicates written over, ignored the records skipped, failed the refused statements.
struct ImportCounters {
    int overwritten = 0, ignored = 0, imported = 0, failed = 0;
};

// LicenseText::NullToEmpty: empty text for "NULL" in any ASCII letter case.
QString NullToEmpty(const QString &value);

// Whether a row holds the same licence (the register store's rule). Database errors are thrown
// (they end the run).
bool LicenseNumExists(const QString &licenseNum);

// Asks the operator what to do with a duplicate: returns the decision dialog's result
// (1 overwrites this record, anything else ignores it). The dialog itself sets
// SystemInfo().OverrideAll / IgnoreAll for the rest of the run.
using AskOverrideOrIgnoreFn = std::function<int(const THickeyInfo &record)>;

// Merges import records into the register one at a time through the register store's import
// statements: the same-licence test, insert or overwrite, the counters and the memo and log lines of the run.
//
// The writes are committed in groups: a group is committed once it has held the run for
// kGroupMilliseconds or holds kGroupRecords writes, before the decision dialog opens, and
// by commitGroup(), which a run calls before it honours an abort and at its end (an engine
// that goes commits what is open as well). A killed process so loses at most the last
// open group, and a re-import merges it again.
//
// On a server each record is a transaction of its own, and the new records go to the
// server without waiting for it: once 2 * kSentRecords are on their way, what became of
// the oldest kSentRecords is read and handled in their order (the counters, the memo lines, the operator's decision
// for a licence the register holds). Before the decision dialog opens, before an ignored
// record's memo line, before an abort is honoured and at the end (commitGroup), nothing
// sent is left unread. After an abort no decision is asked: a record whose licence the
// register holds is then left alone (ignored), unless the operator chose to overwrite all.
// The decision dialog opens with no transaction open and nothing locked; the rows of the
// licence as they were when it opened are tested again with the overwrite, and should they
// have been written meanwhile, the operator is asked again. On a server each commitGroup()
// returns once what the run committed is on the server's disk, so the summary and the
// saved count of a stopped run tell only what a crash of the server cannot take back.
class ImportEngine {
public:
    // Each commit writes every index page its group changed to the log, and the new keys
    // (random ids, names) land all over the indexes: a group of a second writes each page
    // once for many records. Another process waits for the write lock at most that long,
    // well within its busy timeout.
    static constexpr qint64 kGroupMilliseconds = 1000;
    static constexpr int kGroupRecords = 50000;
    static constexpr int kSentRecords = 100;

    ImportEngine(Progress &progress, AskOverrideOrIgnoreFn ask);
    ~ImportEngine();

    // Starts a run: the remembered duplicate choice is forgotten, the counters are zero.
    void begin();
    // The number of records the source holds, told once it is known (before the first merge).
    void expectRecords(qint64 records) { m_expected = records; }
    // A refused insert or update is counted, logged and reported in the memo; an error of
    // the duplicate test itself is thrown. A write refused for a full disk ends the run:
    // the open group is committed, the record list is reloaded, one warning tells how
    // many records were saved, and SilentAbort follows.
    void MergeImportRecord(const THickeyInfo &record);
    // A record without licence number or enterprise name: counted as ignored, with its memo line.
    void IgnoreEmptyRecord();
    // Handles what became of the records sent, then commits the open group. Should the database refuse (or have rolled
    // it back), the group's records are written again one at a time; what still cannot be written is taken off the
    // counters and the memo tells how many; a full disk ends the run as a refused write does.
    void commitGroup();
    ImportCounters &counters() { return m_counters; }

private:
    RegisterImport &statements();
    void receiveSent(std::size_t oldest);
    void mergeFound(const THickeyInfo &record);
    bool overwriteDecided(const THickeyInfo &record, bool askAgain, std::optional<std::vector<LicenseRow>> &asked);
    bool insertIfNew(const THickeyInfo &record);
    void insertRefused(const THickeyInfo &record, const LicenseWriteError &error);
    bool overwriteRecord(const THickeyInfo &record, const std::optional<std::vector<LicenseRow>> &asked);
    [[noreturn]] void stopOnLostConnection(const DatabaseError &error);
    void written(const THickeyInfo &record, bool overwritten);
    void foundOnRewrite(const THickeyInfo &record);
    std::optional<LicenseWriteError> closeGroup();
    void rewriteLostGroup();
    void afterFailedWrite(const LicenseWriteError &error);
    void stopIfDiskFull(const LicenseWriteError &error);
    void reportFailure(const QString &logLabel, const QString &statement, const QString &memoLabel,
                       const THickeyInfo &record);

    Progress &m_progress;
    AskOverrideOrIgnoreFn m_ask;
    ImportCounters m_counters;
    // The writes of the open group, kept until it is committed, and since when it is open.
    struct GroupRecord {
        THickeyInfo record;
        bool overwritten;
    };
    std::vector<GroupRecord> m_group;
    QElapsedTimer m_groupTimer;
    // The records sent to the server and not yet received, in their order.
    std::deque<THickeyInfo> m_sent;
    // The run's statements, made at the first duplicate test.
    std::unique_ptr<RegisterImport> m_statements;
    qint64 m_expected = 0;
};

// How a run ended: its counts and the number of records it had to import.
struct ImportResult {
    ImportCounters counters;
    int toImport = 0;
    QString note = QString(); // told in the notice box after the counts (which sheet was read); may be empty
};

// A run a full disk ended: the records merged before stay written, so the list is reloaded
// before the warning is shown.
class ImportStopped : public Refusal {
public:
    using Refusal::Refusal;
};

// The end of a run: the summary lines in the memo and the gauge full. Returns the text of
// the notice box with every count (shown by ShowImportSummary).
QString ImportSummary(Progress &progress, const ImportCounters &counters, int toImport);
