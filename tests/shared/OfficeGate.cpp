/*
 * Waits at a gate on a named connection that is opened and removed within the call.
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
    if (SharedRegister::Open(qEnvironmentVariable("MERVANTA_DATABASE"), name, errorText)) {
        // Scoped to this block so that the query is gone before removeDatabase.
        QSqlQuery query(QSqlDatabase::database(name, false));
        query.prepare(QStringLiteral("SELECT pg_advisory_lock_shared(?, ?), pg_advisory_unlock_shared(?, ?)"));
        for (const int value : {kClass, int(key), kClass, int(key)})
            query.addBindValue(value);
        passed = query.exec();
        if (!passed)
            *errorText = query.lastError().text();
    }
    // Also reached after a failed open; false keeps database() from opening the connection again.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    return passed;
}

} // namespace OfficeGate
