#pragma once

#include "core/FileLock.h"
#include "core/Notice.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QSqlQuery;
class RegisterStore;
struct RegisterCheck;

// How start-up went: true when the register is open; otherwise `refusal` is the box that
// tells the operator why the program ends, or, for a register on a server, `shared` says
// that the server could not be reached (with libpq's own text) or holds no register yet.
struct StartOutcome {
    // What the operator is told on the way, before the refusal or the main window: a
    // settings file replaced, an earlier directory's data file not carried over, a data
    // file that can only be read.
    std::vector<Notice> notices;
    std::optional<Notice> refusal;
    enum class Shared { Ok, Unreachable, NoRegister };
    Shared shared = Shared::Ok;
    QString serverText; // libpq's own text, for Unreachable
    explicit operator bool() const { return !refusal && shared == Shared::Ok; }
};

// The data module: finds the data file, carries it over from the directory of an earlier
// start, and owns the one database connection with its two scratch statement objects. When
// the register lives on the office's server (DatabaseLocationStore::current()), the
// connection is one to the server and no data file is used.
class TfrmDm {
public:
    TfrmDm();
    ~TfrmDm();
    TfrmDm(const TfrmDm &) = delete;
    TfrmDm &operator=(const TfrmDm &) = delete;

    // Locates, carries over and opens the data file. False when start-up must end; the
    // outcome's refusal is then the reason, which the program's start shows to the operator.
    // A failed start on a server may be tried again.
    [[nodiscard]] StartOutcome DataModuleCreate();
    // After Shared::NoRegister: creates the register on the server, then opens it.
    [[nodiscard]] StartOutcome CreateSharedRegister();
    // Whether this run's register is on a server.
    bool shared() const { return m_shared; }
    // Whether the data file could only be opened for reading (it is read-only): the run
    // shows the register, and commands that write refuse (RefuseWriteToReadOnlyRegister).
    bool readOnly() const { return m_readOnly; }
    // What the last start that went on has to tell the operator (also given with its outcome).
    const std::vector<Notice> &startNotices() const { return m_startNotices; }
    // Before a command: a connection to the server found lost is opened again (what the
    // connection was listening to is listened to again). False when the server cannot be
    // reached; the text then says why. Nothing to do for the data file.
    bool reconnectIfLost(QString *errorText);

    QSqlDatabase &adoConn() { return m_connection; } // the one database connection
    // The register's store on that connection, made where the connection is opened (the
    // data file or the server); MervantaError while the register is not open.
    RegisterStore &store();
    QSqlQuery &adoqryLocalTemp() { return *m_localTemp; } // scratch statement for writes
    QSqlQuery &adoqryTmp() { return *m_tmp; }             // scratch statement for reads

private:
    bool create();
    // Keeps why start-up must end, for DataModuleCreate to hand back; always false.
    bool refuseStart(const QString &text, const QString &caption, unsigned flags);
    bool locateDataFile();
    bool refuseRegister(const QString &file, const RegisterCheck &inspection, const QStringList &companions);
    bool carryOver(const QString &oldFile);
    bool keepDataFileBeside(const QString &oldFile);
    bool openConnection();
    StartOutcome openShared();
    StartOutcome takeSharedRegister();
    void dropConnection();

    QString m_connectionName;
    QSqlDatabase m_connection;
    std::unique_ptr<RegisterStore> m_store; // declared after the connection: gone before it
    std::unique_ptr<QSqlQuery> m_localTemp;
    std::unique_ptr<QSqlQuery> m_tmp;
    DataFileLock m_lock;
    std::optional<Notice> m_startRefusal;
    std::vector<Notice> m_startNotices;
    bool m_shared = false;
    bool m_readOnly = false;
    QString m_connectionText;
};

// The data module of the run (the one most recently created).
TfrmDm &Dm();

// Before a command: a lost connection to the register's server is opened again; when the
// server cannot be reached, MervantaError ("无法连接数据库服务器：…") ends the command before
// it starts. Nothing happens without a data module or for the data file.
void ReconnectBeforeCommand();
// The same for a connection that may be the data module's; nothing for another one.
void ReconnectBeforeCommand(const QSqlDatabase &connection);

// Before a command that writes to the register: when the run's data file is read-only the
// command is refused at once with "没有写入权限。" (AbortWithMessage), as a role of the
// shared register that may only read is refused.
void RefuseWriteToReadOnlyRegister();

// Copies a database file through SQLite into a temporary file beside the target and
// replaces the target only when the copy is complete. False with the reason on failure;
// the target is then untouched.
bool CopyDatabaseFile(const QString &source, const QString &target, QString *errorText);
