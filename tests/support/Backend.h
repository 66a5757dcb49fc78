#pragma once

#include "PostgresTestDatabase.h"
#include "TestEnv.h"

#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

// The register's two back ends for the storage tests: the data file ("sqlite") and a
// database of its own on the suite's PostgreSQL cluster ("postgres"). A test's _data adds
// each of its rows once per back end, the row's name starting with the back end's; the
// test's init() then opens the register on the back end of the row:
//     for (const QString &backend : Backend::Names())
//         Backend::newRow(backend, "accepted") << ...;
//     ...
//     if (const QString failure = register.open(*env); !failure.isEmpty()) QFAIL(qPrintable(failure));
namespace Backend {

const QStringList &Names();
QTestData &newRow(const QString &backend, const char *name);
// The _data of a case without columns of its own: one row for each back end.
void addRows();
// The back end of the running row: "postgres" when the row's name says so, else "sqlite".
QString Current();

// Opens a test environment's register on the running row's back end (openReady or
// openReadyOn); empty, or why the server's database could not be made.
class Register {
public:
    QString open(TestEnv &env);
    bool onServer() const { return bool(m_database); }
    // Another operator's change, made on a connection of its own without waiting for a
    // lock: on the data file it fails while the environment's connection holds the write
    // lock; on the server it fails while any session of the database is idle in a
    // transaction. Empty, or what failed.
    QString otherOperatorRuns(TestEnv &env, const QStringList &statements);
    PostgresTestDatabase *database() const { return m_database.get(); }

private:
    std::unique_ptr<PostgresTestDatabase> m_database;
};

} // namespace Backend
