/*
 * Opens a short-lived connection, takes and releases the gate's lock in one statement, and drops
 * the connection whatever the outcome. The wait happens inside query.exec(), which blocks the
 * calling thread.
 */
#include "OfficeGate.h"

#include "core/SharedRegister.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace OfficeGate {

bool Pass(Key key, QString *errorText)
{
    const QString name = QStringLiteral("office_gate");
    bool passed = false;
    // The gate's own way to the server, where the register's way is the one under test.
    const QString text = qEnvironmentVariableIsSet("MERVANTA_GATE_DATABASE")
                             ? qEnvironmentVariable("MERVANTA_GATE_DATABASE")
                             : qEnvironmentVariable("MERVANTA_DATABASE");
    if (SharedRegister::Open(text, name, errorText)) {
        QSqlQuery query(QSqlDatabase::database(name, false));
        // Shared locks do not exclude each other, so the workers waiting at one key go on
        // together. Import binds 16016, 1, 16016, 1.
        query.prepare(QStringLiteral("SELECT pg_advisory_lock_shared(?, ?), pg_advisory_unlock_shared(?, ?)"));
        for (const int value : {kClass, int(key), kClass, int(key)})
            query.addBindValue(value);
        passed = query.exec();
        if (!passed)
            *errorText = query.lastError().text();
    }
    // The query's scope has ended, as removeDatabase() needs.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    return passed;
}

} // namespace OfficeGate
