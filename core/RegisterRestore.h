#pragma once

#include "core/Notice.h"

#include <QDateTime>
#include <QString>
#include <optional>

class Progress;

// Putting a copy of the register back: a copy from the copies' folder or any data file
// the operator names. The file is checked first (its pages, that it is a register of this
// program, its version: an older one is upgraded once restored, a newer one refused), the
// register as it is now is kept as a copy, and only then is it replaced. A failure at any
// point leaves the register as it was.
namespace RegisterRestore {

struct Restored {
    qint64 records = 0;
    QString keptAs; // the copy of the register as it was (or, at a damaged start, the damaged file)
};

// Replaces the run's register (the data file open in the data module) by the file's and
// brings it up to the program's version. Throws Refusal with the operator's text.
Restored Restore(const QString &file, Progress &progress);

// At a start that found the data file damaged, so that it is not open: the file is copied
// and checked beside the data file, the damaged file (and its companions) is kept beside
// it as "data.db.<yyyymmddhhnnss>.damaged", and the copy takes its place. Throws Refusal.
Restored RestoreDamaged(const QString &file, const QString &dataFile, Progress &progress);

// The newest copy in the copies' folder that is a sound register of a version the program
// knows, with its licences; nothing when there is none.
struct Offer {
    QString file;
    QDateTime time;
    qint64 records = 0;
};
std::optional<Offer> NewestSoundCopy();

// After the start's refusal: when it says the data file is damaged and a sound copy is
// there, asks "是否用 <time> 的备份（N 条记录）恢复？" (No the default) and, on Yes, restores
// it. True when the register was restored and the start is to be tried again.
bool OfferAtDamagedStart(const Notice &refusal);

} // namespace RegisterRestore
