#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A fresh database of its own on the test cluster named by MERVANTA_TEST_POSTGRES (which
// ./test.sh starts), dropped again, with the roles made for it, when the object goes. A
// test that needs the server and does not find it fails:
//     MERVANTA_POSTGRES_DATABASE(pg);   // QFAIL when the cluster is missing
//     env.openReadyOn(pg.connectionText());
class PostgresTestDatabase {
public:
    PostgresTestDatabase();
    ~PostgresTestDatabase();
    PostgresTestDatabase(const PostgresTestDatabase &) = delete;
    PostgresTestDatabase &operator=(const PostgresTestDatabase &) = delete;

    // Whether the database was made; error() says why not.
    bool ready() const { return m_ready; }
    const QString &error() const { return m_error; }

    const QString &name() const { return m_name; }
    // The libpq connection text of the database over the cluster's Unix socket, as the
    // cluster's superuser.
    QString connectionText() const;
    // The same over 127.0.0.1 (MERVANTA_TEST_POSTGRES_TCP), with the given sslmode.
    QString tcpConnectionText(const QString &sslMode = QStringLiteral("require")) const;

    // Makes the register in the database (PostgresSchema::Create) through a connection of
    // its own; false with the reason.
    bool createRegister(QString *errorText = nullptr);
    // Makes a login role that may read every table of the database and write none; returns
    // the connection text that logs in as it. Call after the register exists.
    QString readOnlyRole();
    // Runs a statement as the superuser on the database; false with the reason.
    bool exec(const QString &sql, QString *errorText = nullptr);
    // The first column of the statement's first row, as the superuser on the database.
    QVariant value(const QString &sql);

    // A QPSQL connection of its own to the database under the name (SharedRegister::Open),
    // with the given connection text (the superuser's when empty). Removed with the object.
    QSqlDatabase connect(const QString &connectionName, const QString &connectionText = QString());

    static QString clusterText(); // MERVANTA_TEST_POSTGRES
    // The port of the cluster on 127.0.0.1 (MERVANTA_TEST_POSTGRES_TCP); 0 when unknown.
    static quint16 tcpPort();
    // A connection text naming a port on 127.0.0.1 where nothing listens.
    static QString closedPortText();

private:
    bool adminExec(const QString &sql);

    bool m_ready = false;
    QString m_error;
    QString m_name;
    QString m_admin; // the connection to the cluster's postgres database
    QString m_own;   // the superuser's connection to this database
    QStringList m_roles;
    QStringList m_connections;
};

#define MERVANTA_POSTGRES_DATABASE(variable)                                                                           \
    PostgresTestDatabase variable;                                                                                     \
    if (!variable.ready())                                                                                             \
    QFAIL(qPrintable(variable.error()))
