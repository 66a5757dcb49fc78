/*
 * Gives a test a database of its own by way of two named Qt connections: an admin one to the
 * cluster, which creates and drops databases and roles, and an own one to the new database, which
 * runs the test's SQL. The constructor opens them in that order and stops at the first failure,
 * keeping the reason. The destructor closes the connections to the database first, then drops it
 * over the admin one.
 */
#include "PostgresTestDatabase.h"

#include "core/Errors.h"
#include "core/PostgresSchema.h"
#include "core/SharedRegister.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QVariant>
#include <QtGlobal>

namespace {
int g_counter = 0;

QString uniqueName(const QString &prefix)
{
    // The third name made in process 4321 with the prefix pg-own is pg-own_4321_3. The process
    // number keeps test programs that share a cluster apart, the counter the objects within one
    // program.
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++g_counter);
}
} // namespace

QString PostgresTestDatabase::clusterText()
{
    return qEnvironmentVariable("MERVANTA_TEST_POSTGRES");
}

quint16 PostgresTestDatabase::tcpPort()
{
    static const QRegularExpression port(QStringLiteral("\\bport=(\\d+)"));
    // "port=5433" gives 5433; without a match the captured text is empty and toUInt returns 0.
    return quint16(port.match(qEnvironmentVariable("MERVANTA_TEST_POSTGRES_TCP")).captured(1).toUInt());
}

PostgresTestDatabase::PostgresTestDatabase()
{
    if (clusterText().isEmpty()) {
        m_error = QStringLiteral("MERVANTA_TEST_POSTGRES is not set: the PostgreSQL test cluster (./test.sh starts "
                                 "it, or source scripts/pg_cluster.sh; pg_cluster_start) is missing");
        return;
    }
    m_name = uniqueName(QStringLiteral("mervanta_test"));
    m_admin = uniqueName(QStringLiteral("pg-admin"));
    if (!SharedRegister::Open(clusterText(), m_admin, &m_error)) {
        m_error = QStringLiteral("cannot reach the PostgreSQL test cluster: ") + m_error;
        return;
    }
    // The name goes into the SQL unquoted, so its prefix must be a plain lower-case identifier; a
    // hyphen as in pg-admin would be a syntax error here.
    if (!adminExec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_name)))
        return;
    m_own = uniqueName(QStringLiteral("pg-own"));
    if (!SharedRegister::Open(connectionText(), m_own, &m_error))
        return;
    m_ready = true;
}

PostgresTestDatabase::~PostgresTestDatabase()
{
    for (const QString &connection : m_connections + QStringList{m_own}) {
        if (connection.isEmpty())
            continue;
        // The handle from database() is a temporary that is gone when this statement ends, so none
        // is left from here when removeDatabase runs. The false keeps Qt from opening the
        // connection just to close it.
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    if (!m_admin.isEmpty() && QSqlDatabase::contains(m_admin)) {
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        if (!m_name.isEmpty())
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        // Roles go after the database: PostgreSQL refuses to drop a role while grants in a
        // database still refer to it.
        for (const QString &role : m_roles)
            adminExec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        QSqlDatabase::database(m_admin, false).close();
        QSqlDatabase::removeDatabase(m_admin);
    }
}

bool PostgresTestDatabase::adminExec(const QString &sql)
{
    QSqlDatabase db = QSqlDatabase::database(m_admin, false);
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    m_error = sql + QStringLiteral(": ") + query.lastError().text();
    return false;
}

QString PostgresTestDatabase::connectionText() const
{
    // libpq takes the last value of a keyword given twice.
    return clusterText() + QStringLiteral(" dbname=") + m_name;
}

QString PostgresTestDatabase::tcpConnectionText(const QString &sslMode) const
{
    return qEnvironmentVariable("MERVANTA_TEST_POSTGRES_TCP") + QStringLiteral(" dbname=") + m_name +
           QStringLiteral(" sslmode=") + sslMode;
}

bool PostgresTestDatabase::createRegister(QString *errorText)
{
    QSqlDatabase db = QSqlDatabase::database(m_own, false);
    try {
        // Create reports failure by throwing; a MervantaError becomes a false result here, and
        // other exceptions pass through.
        PostgresSchema::Create(db);
    } catch (const MervantaError &error) {
        if (errorText)
            *errorText = error.text();
        return false;
    }
    return true;
}

QString PostgresTestDatabase::readOnlyRole()
{
    const QString role = uniqueName(QStringLiteral("mervanta_reader"));
    // Noted before it is made, so the destructor cleans up even when a later grant fails; IF
    // EXISTS covers a role that was never created.
    m_roles << role;
    // The schema and table grants act on the database of the connection they run on, hence exec
    // and not adminExec. ALL TABLES covers just the tables that exist at this moment.
    const bool made = adminExec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)) &&
                      exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(m_name, role)) &&
                      exec(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role)) &&
                      exec(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(role));
    if (!made)
        qWarning("PostgresTestDatabase: %s", qPrintable(m_error));
    return connectionText() + QStringLiteral(" user=") + role;
}

bool PostgresTestDatabase::exec(const QString &sql, QString *errorText)
{
    QSqlDatabase db = QSqlDatabase::database(m_own, false);
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    m_error = sql + QStringLiteral(": ") + query.lastError().text();
    if (errorText)
        *errorText = m_error;
    return false;
}

QVariant PostgresTestDatabase::value(const QString &sql)
{
    QSqlDatabase db = QSqlDatabase::database(m_own, false);
    QSqlQuery query(db);
    // A statement that succeeds without a row also ends in the invalid QVariant below.
    if (query.exec(sql) && query.next())
        return query.value(0);
    m_error = sql + QStringLiteral(": ") + query.lastError().text();
    return QVariant();
}

QSqlDatabase PostgresTestDatabase::connect(const QString &connectionName, const QString &connectionText)
{
    QString error;
    // Noted before opening, so that the destructor also removes a name whose opening failed.
    m_connections << connectionName;
    if (!SharedRegister::Open(connectionText.isEmpty() ? this->connectionText() : connectionText, connectionName,
                              &error))
        qWarning("PostgresTestDatabase: %s", qPrintable(error));
    return QSqlDatabase::database(connectionName, false);
}

QString PostgresTestDatabase::closedPortText()
{
    QTcpServer probe;
    // With no port given the system picks a free one, which close() then gives back.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("host=127.0.0.1 port=%1 user=mervanta dbname=postgres connect_timeout=5").arg(port);
}
