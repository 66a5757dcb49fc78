/*
 * Runs the tests' SQL on one connection, with value() and exec() beneath the counting, gate and
 * locking methods. The advisory and table locks belong to this connection's session, so the object
 * that took one must release it, and closing the connection frees what is left. Errors are only
 * warned about: a count of 0 can also mean a failed statement.
 */
#include "OfficeRegister.h"

#include "PostgresTestDatabase.h"
#include "core/PostgresRegisterStore.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// Qt tells connections apart by name, so each object gets its own: office_register_1, then
// office_register_2.
int g_registers = 0;
} // namespace

OfficeRegister::OfficeRegister(PostgresTestDatabase &database)
    : m_name(QStringLiteral("office_register_%1").arg(++g_registers))
{
    m_db = database.connect(m_name);
}

OfficeRegister::~OfficeRegister()
{
    m_db.close();
}

QVariant OfficeRegister::value(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    // A statement that runs but yields no row is warned about too, and gives the same invalid
    // value as an error.
    if (query.exec() && query.next())
        return query.value(0);
    qWarning("OfficeRegister: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return QVariant();
}

bool OfficeRegister::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    // The server prepares only queries and row changes: a statement without values
    // (LOCK, a transaction's end) runs as it is.
    bool done = false;
    if (values.isEmpty()) {
        done = query.exec(sql);
    } else {
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        done = query.exec();
    }
    if (done)
        return true;
    qWarning("OfficeRegister: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

int OfficeRegister::licences(const QString &licenseNum)
{
    return value(QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM = ?"), {licenseNum}).toInt();
}

int OfficeRegister::licences()
{
    return value(QStringLiteral("SELECT count(*) FROM S_license")).toInt();
}

int OfficeRegister::distinctLicenceNumbers()
{
    return value(QStringLiteral("SELECT count(DISTINCT LICENSE_NUM) FROM S_license")).toInt();
}

// Takes the lock exclusively, so it waits itself while a worker holds it shared. The server counts
// repeated locks of one session: each closing needs its own opening.
void OfficeRegister::closeGate(OfficeGate::Key key)
{
    value(QStringLiteral("SELECT pg_advisory_lock(?, ?)"), {OfficeGate::kClass, int(key)});
}

void OfficeRegister::openGate(OfficeGate::Key key)
{
    value(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"), {OfficeGate::kClass, int(key)});
}

// SHARE mode conflicts with the lock that inserts, updates and deletes take, but not with that of
// a plain SELECT. It lasts until the transaction ends, so the transaction stays open on return.
bool OfficeRegister::holdLicenceWrites()
{
    return m_db.transaction() && exec(QStringLiteral("LOCK TABLE S_license IN SHARE MODE"));
}

bool OfficeRegister::releaseLicenceWrites()
{
    return m_db.commit();
}

// Counts processes, not lock rows. The join finds the database through the session, because a wait
// for another transaction's end names no database in pg_locks.
int OfficeRegister::waitingSessions()
{
    // Two-key advisory locks carry objsubid 2, their first key in classid.
    return value(QStringLiteral("SELECT count(DISTINCT l.pid) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                                "WHERE NOT l.granted AND a.datname = current_database() AND l.pid <> pg_backend_pid() "
                                "AND NOT (l.locktype = 'advisory' AND l.objsubid = 2 AND l.classid = ?)"),
                 {OfficeGate::kClass})
        .toInt();
}

// With several such connections the lowest pid is chosen; min() over no rows is null, which
// becomes 0.
int OfficeRegister::importConnectionBeside()
{
    return value(QStringLiteral("SELECT coalesce(min(pid), 0) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND application_name = ?"),
                 {QLatin1String(PostgresRegisterStore::ImportRun::kApplicationName)})
        .toInt();
}

bool OfficeRegister::terminate(int backendPid)
{
    // Waits (up to 60 s) until the session has ended.
    return value(QStringLiteral("SELECT pg_terminate_backend(?, 60000)"), {backendPid}).toBool();
}
