#include "exchange/ImportEngine.h"

#include "core/Dm.h"
#include "core/Errors.h"
#include "core/LicenseText.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QDateTime>

namespace {
// The program's time text for a record written now; the clock is read for every record,
// the text formed again only when the second has changed.
QString nowText()
{
    static qint64 second = -1;
    static QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        text = Share().NowText();
        second = now;
    }
    return text;
}

QString recordLabel(const THickeyInfo &record)
{
    return Messages::ImportRecordLabel(record.LICENSE_NUM, record.CORP_NAME);
}
} // namespace

QString NullToEmpty(const QString &value)
{
    return LicenseText::NullToEmpty(value);
}

bool LicenseNumExists(const QString &licenseNum)
{
    return Dm().store().SameLicenceExists(Dm().adoqryLocalTemp(), licenseNum);
}

ImportEngine::ImportEngine(Progress &progress, AskOverrideOrIgnoreFn ask) : m_progress(progress), m_ask(std::move(ask))
{
}

ImportEngine::~ImportEngine() = default;

void ImportEngine::commitGroup()
{
    receiveSent(m_sent.size());
    if (const std::optional<LicenseWriteError> refused = closeGroup())
        stopIfDiskFull(*refused);
    if (!m_statements || !m_statements->commitsEachRecord())
        return;
    try {
        m_statements->makeDurable();
    } catch (const LicenseWriteError &error) {
        stopIfDiskFull(error);
    }
}

std::optional<LicenseWriteError> ImportEngine::closeGroup()
{
    if (!m_statements)
        return std::nullopt;
    if (!m_group.empty() && !m_statements->groupOpen()) {
        rewriteLostGroup();
        return std::nullopt;
    }
    try {
        m_statements->commit();
    } catch (const LicenseWriteError &error) {
        rewriteLostGroup();
        return error;
    }
    m_group.clear();
    return std::nullopt;
}

// The database rolled the open group back (a refused write or commit may make it do
// that): its records are written again one at a time, each committed on its own. Those
// that still cannot be written are taken off the counters, and the memo tells how many.
void ImportEngine::rewriteLostGroup()
{
    const std::vector<GroupRecord> lost = std::move(m_group);
    m_group.clear();
    std::size_t saved = 0;
    for (; saved < lost.size(); ++saved) {
        const GroupRecord &entry = lost[saved];
        try {
            // Another process may have stored the licence since the group was tested: the
            // test is made again with the write.
            if (entry.overwritten)
                m_statements->overwrite(entry.record, nowText());
            else if (!m_statements->insertIfNew(entry.record, nowText()))
                foundOnRewrite(entry.record);
            m_statements->commit();
        } catch (const LicenseWriteError &) {
            try {
                m_statements->commit();
            } catch (const LicenseWriteError &) {
            }
            break;
        }
    }
    if (saved == lost.size())
        return;
    for (std::size_t i = saved; i < lost.size(); ++i) {
        --m_counters.imported;
        ++m_counters.failed;
        if (lost[i].overwritten)
            --m_counters.overwritten;
    }
    m_progress.appendLine(Messages::ImportLostRecords(lost.size() - saved));
}

// A record of a lost group whose licence another process stored before it was written
// again: it is not written over without the operator, and counts as ignored.
void ImportEngine::foundOnRewrite(const THickeyInfo &record)
{
    --m_counters.imported;
    ++m_counters.ignored;
    m_progress.appendLine(Messages::DuplicateIgnored() + recordLabel(record));
}

void ImportEngine::written(const THickeyInfo &record, bool overwritten)
{
    ++m_counters.imported;
    if (overwritten)
        ++m_counters.overwritten;
    // On a server the record is already committed: there is no group to keep.
    if (m_statements->commitsEachRecord())
        return;
    if (m_group.empty())
        m_groupTimer.start();
    m_group.push_back({record, overwritten});
}

void ImportEngine::begin()
{
    SystemInfo().OverrideAll = false;
    SystemInfo().IgnoreAll = false;
    m_counters = ImportCounters();
}

RegisterImport &ImportEngine::statements()
{
    if (!m_statements) {
        m_statements = Dm().store().importRun();
        m_statements->expectRecords(m_expected);
    }
    return *m_statements;
}

void ImportEngine::MergeImportRecord(const THickeyInfo &record)
{
    if (record.CORP_NAME.isEmpty() || record.LICENSE_NUM.isEmpty()) {
        IgnoreEmptyRecord();
        return;
    }
    if (statements().pipelines()) {
        m_statements->sendIfNew(record);
        m_sent.push_back(record);
        // The server has the next records to work on while the oldest are received.
        if (m_sent.size() >= 2 * std::size_t(kSentRecords))
            receiveSent(kSentRecords);
        return;
    }
    if (!insertIfNew(record))
        mergeFound(record);
    if (!m_group.empty() &&
        (m_group.size() >= std::size_t(kGroupRecords) || m_groupTimer.elapsed() >= kGroupMilliseconds))
        commitGroup();
}

void ImportEngine::IgnoreEmptyRecord()
{
    // The memo tells of the records in their order.
    receiveSent(m_sent.size());
    ++m_counters.ignored;
    m_progress.appendLine(Messages::EmptyKeyIgnored());
}

// What became of the oldest records sent, handled in their order. A found record may need
// the operator and the connection: every record still sent is received before it is handled.
void ImportEngine::receiveSent(std::size_t oldest)
{
    if (m_sent.empty())
        return;
    std::vector<THickeyInfo> sent;
    std::vector<SentImportRecord> received;
    const auto receive = [&](std::size_t count) {
        for (SentImportRecord &outcome : m_statements->receive(count)) {
            received.push_back(std::move(outcome));
            sent.push_back(std::move(m_sent.front()));
            m_sent.pop_front();
        }
    };
    receive(oldest);
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i].refused) {
            // The run stops here. Records sent after this one through the server's other
            // connections may still have been written: they count among those saved.
            if (received[i].refused->connectionLost()) {
                receive(m_sent.size());
                for (std::size_t later = i + 1; later < received.size(); ++later)
                    if (received[later].written)
                        written(sent[later], false);
            }
            insertRefused(sent[i], *received[i].refused);
        } else if (received[i].written) {
            written(sent[i], false);
        } else {
            receive(m_sent.size());
            mergeFound(sent[i]);
        }
    }
}

// A record whose licence the register holds: overwritten or ignored, as decided; asked
// again when the rows the operator decided on were written while the question was open.
void ImportEngine::mergeFound(const THickeyInfo &record)
{
    for (bool askAgain = false;; askAgain = true) {
        std::optional<std::vector<LicenseRow>> asked;
        if (!overwriteDecided(record, askAgain, asked)) {
            ++m_counters.ignored;
            m_progress.appendLine(Messages::DuplicateIgnored() + recordLabel(record));
            return;
        }
        if (overwriteRecord(record, asked))
            return;
    }
}

bool ImportEngine::overwriteDecided(const THickeyInfo &record, bool askAgain,
                                    std::optional<std::vector<LicenseRow>> &asked)
{
    if (!askAgain && SystemInfo().OverrideAll)
        return true;
    if (!askAgain && SystemInfo().IgnoreAll)
        return false;
    if (!m_ask || m_progress.aborted())
        return false;
    // The operator may take a while: what was merged is written first, and nothing is
    // held while the question is open. The rows are read as the question shows them.
    commitGroup();
    try {
        asked = Dm().store().SameLicenceRows(record.LICENSE_NUM);
    } catch (const DatabaseError &error) {
        if (error.connectionLost())
            stopOnLostConnection(error);
        throw;
    }
    return m_ask(record) == 1;
}

// The duplicate test of LicenseNumExists and the insert, on the run's prepared statements:
// false, writing nothing, when a row holds the record's licence. A refused write is told
// and counted, and the record handled.
bool ImportEngine::insertIfNew(const THickeyInfo &record)
{
    try {
        if (!m_statements->insertIfNew(record, nowText()))
            return false;
    } catch (const LicenseWriteError &error) {
        insertRefused(record, error);
        return true;
    }
    written(record, false);
    return true;
}

void ImportEngine::insertRefused(const THickeyInfo &record, const LicenseWriteError &error)
{
    reportFailure(Messages::ImportFailedSql(), error.statement(), Messages::ImportFailed(), record);
    afterFailedWrite(error);
}

// False, writing nothing, when the rows asked about were written since the question.
bool ImportEngine::overwriteRecord(const THickeyInfo &record, const std::optional<std::vector<LicenseRow>> &asked)
{
    using Overwrite = RegisterImport::Overwrite;
    Overwrite outcome = Overwrite::Overwritten;
    try {
        // Written under the write lock, which the decision was made without: should the
        // licence be gone meanwhile, the record is written as a new one.
        if (asked)
            outcome = m_statements->overwriteAsAsked(record, nowText(), *asked);
        else
            outcome = m_statements->overwrite(record, nowText()) ? Overwrite::Overwritten : Overwrite::Inserted;
    } catch (const LicenseWriteError &error) {
        reportFailure(Messages::OverrideFailedSql(), error.statement(), Messages::OverrideFailed(), record);
        afterFailedWrite(error);
        return true;
    }
    if (outcome == Overwrite::Changed) {
        m_progress.appendLine(Messages::ChangedWhileAsked() + recordLabel(record));
        return false;
    }
    written(record, outcome == Overwrite::Overwritten);
    if (outcome == Overwrite::Overwritten)
        m_progress.appendLine(Messages::DuplicateOverridden() + recordLabel(record));
    return true;
}

void ImportEngine::reportFailure(const QString &logLabel, const QString &statement, const QString &memoLabel,
                                 const THickeyInfo &record)
{
    ++m_counters.failed;
    try {
        Share().WriteLog(logLabel + statement);
    } catch (const MervantaError &error) {
        // A log that cannot be written does not stop the run; the memo still tells.
        m_progress.appendLine(error.text());
    }
    m_progress.appendLine(memoLabel + recordLabel(record));
}

// A refused write may have made the database roll the whole group back.
void ImportEngine::afterFailedWrite(const LicenseWriteError &error)
{
    if (!m_group.empty() && !m_statements->groupOpen())
        rewriteLostGroup();
    stopIfDiskFull(error);
}

// On a full disk every further record would fail as well: the run ends at the first such
// failure with one message, the records merged before staying written and listed.
void ImportEngine::stopIfDiskFull(const LicenseWriteError &error)
{
    // A role that may not write would fail every record alike.
    if (error.writeRefused()) {
        closeGroup();
        throw ImportStopped(error.text(), Messages::FailedCaption());
    }
    if (error.connectionLost())
        stopOnLostConnection(error);
    if (!error.diskFull())
        return;
    // What the group merged before the refused write is written first; the warning counts
    // only what was saved.
    closeGroup();
    m_progress.appendLine(Messages::DiskFullImportStoppedLine());
    throw ImportStopped(Messages::DiskFullImportStopped(m_counters.imported) + error.text(), Messages::FailedCaption());
}

void ImportEngine::stopOnLostConnection(const DatabaseError &error)
{
    throw ImportStopped(Messages::ConnectionLostImportStopped(m_counters.imported) + error.text(),
                        Messages::FailedCaption());
}

QString ImportSummary(Progress &progress, const ImportCounters &counters, int toImport)
{
    if (progress.aborted())
        progress.appendLine(Messages::UserAborted());
    progress.appendLine(QString());
    progress.appendLine(Messages::ImportDoneHeading());
    progress.appendLine(Messages::ImportToImportLine(toImport));
    progress.appendLine(Messages::ImportImportedLine(counters.imported));
    progress.appendLine(Messages::ImportOverwrittenLine(counters.overwritten));
    progress.appendLine(Messages::ImportIgnoredLine(counters.ignored));
    progress.setPosition(progress.maximum());

    return Messages::ImportSummaryText(toImport, counters.imported, counters.overwritten, counters.ignored,
                                       counters.failed);
}
