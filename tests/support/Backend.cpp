/*
 * Runs the same storage tests on SQLite and on PostgreSQL, with the choice carried by the row's
 * name: rows get a back-end prefix, and opening the register reads it back from the running row.
 * Once a server database object exists, it, and no longer the name, decides how the second
 * operator connects.
 */
#include "Backend.h"

#include <QSqlError>
#include <QSqlQuery>

namespace Backend {

const QStringList &Names()
{
    static const QStringList names{QStringLiteral("sqlite"), QStringLiteral("postgres")};
    return names;
}

QTestData &newRow(const QString &backend, const char *name)
{
    return QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QString::fromUtf8(name)));
}

void addRows()
{
    QTest::addColumn<bool>("unused");
    for (const QString &backend : Names())
        newRow(backend, "register") << true;
}

QString Current()
{
    const char *tag = QTest::currentDataTag();
    // Outside a data row the tag is null, which counts as sqlite, as does a name with no known
    // prefix.
    return tag && QByteArray(tag).startsWith("postgres") ? QStringLiteral("postgres") : QStringLiteral("sqlite");
}

QString Register::open(TestEnv &env)
{
    if (Current() != QLatin1String("postgres")) {
        env.openReady();
        return QString();
    }
    m_database = std::make_unique<PostgresTestDatabase>();
    if (!m_database->ready())
        return m_database->error();
    env.openReadyOn(m_database->connectionText());
    return QString();
}

QString Register::otherOperatorRuns(TestEnv &env, const QStringList &statements)
{
    const QString name = QStringLiteral("other-operator");
    QString failure;
    {
        // The inner block destroys the connection handle and its queries before removeDatabase
        // below, which needs the connection to be out of use.
        QSqlDatabase other;
        if (m_database) {
            other = m_database->connect(name);
            QSqlQuery open(other);
            if (!open.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                          "AND state LIKE 'idle in transaction%'")) ||
                !open.next())
                failure = open.lastError().text();
            else if (open.value(0).toInt() != 0)
                failure = QStringLiteral("a session is idle in a transaction");
        } else {
            other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(env.path(QStringLiteral("data.db")));
            // With a zero busy timeout a locked file fails the statement at once instead of
            // waiting.
            other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            if (!other.open())
                failure = other.lastError().text();
        }
        QSqlQuery query(other);
        for (const QString &statement : statements)
            if (failure.isEmpty() && !query.exec(statement))
                failure = statement + QStringLiteral(": ") + query.lastError().text();
        query.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

} // namespace Backend
