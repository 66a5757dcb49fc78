#pragma once

#include "core/FileLock.h"
#include "core/Notice.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

class QSqlQuery;

// How start-up went: true when the data file is open; otherwise `refusal` is the box that
// tells the operator why the program ends.
struct StartOutcome {
    std::optional<Notice> refusal;
    explicit operator bool() const { return !refusal; }
};

// The data module: finds the data file, carries it over from the directory of an earlier
// start, and owns the one database connection with its two scratch statement objects.
class TfrmDm {
public:
    TfrmDm();
    ~TfrmDm();
    TfrmDm(const TfrmDm &) = delete;
    TfrmDm &operator=(const TfrmDm &) = delete;

    // Locates, carries over and opens the data file. False when start-up must end; the
    // outcome's refusal is then the reason, which the program's start shows to the operator.
    [[nodiscard]] StartOutcome DataModuleCreate();

    QSqlDatabase &adoConn() { return m_connection; }             // the one database connection
    QSqlQuery &adoqryLocalTemp() { return *m_localTemp; }       // scratch statement for writes
    QSqlQuery &adoqryTmp() { return *m_tmp; }                   // scratch statement for reads

private:
    bool create();
    // Keeps why start-up must end, for DataModuleCreate to hand back; always false.
    bool refuseStart(const QString &text, const QString &caption, unsigned flags);
    bool locateDataFile();
    bool carryOver(const QString &oldFile);
    bool keepDataFileBeside(const QString &oldFile);
    bool openConnection();

    QString m_connectionName;
    QSqlDatabase m_connection;
    std::unique_ptr<QSqlQuery> m_localTemp;
    std::unique_ptr<QSqlQuery> m_tmp;
    DataFileLock m_lock;
    std::optional<Notice> m_startRefusal;
};

// The data module of the run (the one most recently created).
TfrmDm &Dm();

// Copies a database file through SQLite into a temporary file beside the target and
// replaces the target only when the copy is complete. False with the reason on failure;
// the target is then untouched.
bool CopyDatabaseFile(const QString &source, const QString &target, QString *errorText);
