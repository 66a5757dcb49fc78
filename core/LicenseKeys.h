#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

struct sqlite3;

// The licence numbers the data file holds, kept by an import run so that it asks the
// register only about a number the register may hold. Each stored LICENSE_NUM text is
// kept as a hash of its characters with ASCII letters made upper case (the column's
// NOCASE rule): a number whose hash is not among them is certainly not stored; one whose
// hash is may be, and is asked of the register. A number holding a NUL or a surrogate
// (whose stored form SQLite may read differently) is always asked of the register.
//
// The keys are true only as long as no other connection writes: they are read under the
// write lock, and every group that opens it again checks the file's data version; once
// another connection has committed, the keys are dropped and every number is asked for
// the rest of the run.
class LicenseKeys {
public:
    // Reads the keys of every stored licence; runs inside the open write transaction.
    // Raises DatabaseError when they cannot be read.
    void read(sqlite3 *db);
    // Drops the keys when another connection has committed since they were read; runs at
    // the start of every write transaction of the run.
    void checkUnchanged(sqlite3 *db);
    bool held() const { return m_held; }
    // False only when no stored row can hold this number (as typed or half-width).
    bool mayBeStored(const QString &licenseNum) const;
    // A number the run has just stored.
    void stored(const QString &licenseNum);

private:
    static qint64 dataVersion(sqlite3 *db);

    QSet<quint64> m_hashes;
    qint64 m_version = 0;
    bool m_held = false;
};
