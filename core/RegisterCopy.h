#pragma once

#include <QString>
#include <optional>

class Progress;
class QSqlDatabase;

// Copies the register of the local data file into an empty shared register: licences,
// regions, settings, the recycle table and the upload history. The data file is read
// through a read-only SQLite connection of its own and never changed; the shared register
// is written in one transaction, checked by counts before it commits, so it ends either
// with all of it or with nothing of it.
namespace RegisterCopy {

// The rows of each table, as read from the data file and as found in the shared register.
struct Counts {
    qint64 licences = 0;
    qint64 regions = 0;
    qint64 settings = 0;
    qint64 recycled = 0;
    qint64 uploadRuns = 0;
    qint64 uploadRecords = 0;
    friend bool operator==(const Counts &, const Counts &) = default;
};

// Copies dataFile into the shared register open on target (its tables must be there).
// Nothing when the operator aborted through the progress; the shared register is then as
// it was. Throws Refusal when the shared register is not empty (it holds licences, deleted
// licences or upload history) or the data file cannot be read as a register of this
// program's version; DatabaseError when the server refuses a statement; MervantaError when
// the counts do not agree. In every such case nothing is copied.
std::optional<Counts> Copy(const QString &dataFile, QSqlDatabase &target, Progress &progress);

// The reverse: the shared register open on server copied into a new data file at target, a
// register of this program's version with every table of it, read from the server as one
// state. The file is written under a temporary name, its counts and pages checked, and
// only then renamed to target. Throws Refusal when the operator aborted or the file cannot
// be written (nothing is left at target but what was there), DatabaseError when the
// server refuses a statement, MervantaError when the counts do not agree.
Counts Export(QSqlDatabase &server, const QString &target, Progress &progress);

// "许可证 … 条，地区 … 条，…", the counts as the operator reads them.
QString SummaryText(const Counts &counts);

} // namespace RegisterCopy
