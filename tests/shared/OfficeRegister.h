#pragma once

#include "OfficeGate.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

class PostgresTestDatabase;

// The shared register as the tests watch it while the operators' programs work on it: a
// connection of the test's own to the database, the gates the workers wait at, the
// sessions waiting for a lock, and the end of another session's connection.
class OfficeRegister {
public:
    explicit OfficeRegister(PostgresTestDatabase &database);
    ~OfficeRegister();
    OfficeRegister(const OfficeRegister &) = delete;
    OfficeRegister &operator=(const OfficeRegister &) = delete;

    // The first column of the statement's first row; an invalid value on error (warned).
    QVariant value(const QString &sql, const QVariantList &values = {});
    bool exec(const QString &sql, const QVariantList &values = {});
    // The licences whose number is the given one, and all of them.
    int licences(const QString &licenseNum);
    int licences();
    int distinctLicenceNumbers();

    // Shuts the gate (the workers reaching it wait) and opens it again.
    void closeGate(OfficeGate::Key key);
    void openGate(OfficeGate::Key key);
    // Every session may read the licence table, and every write to it waits, until the
    // writes are released.
    bool holdLicenceWrites();
    bool releaseLicenceWrites();
    // Sessions of the register waiting for a lock, the gates' waiting not counted.
    int waitingSessions();
    // The server process of one of the connections an import opens beside the program's
    // (0 when there is none).
    int importConnectionBeside();
    // Ends another session's connection as the server's administrator would; true once the
    // session has ended.
    bool terminate(int backendPid);

private:
    QSqlDatabase m_db;
    QString m_name;
};
