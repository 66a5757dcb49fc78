#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

// A Mervanta fault worker (mervanta_fault_worker) started as a separate process, so that a
// test can kill it mid-work, limit the size of the files it writes, or let it run without
// the right to write into its program directory. The worker reports what happens on its
// standard output, one line an event ("opened", "box <caption>|<text>", "error <text>", ...).
class WorkerProcess {
public:
    struct Limits {
        qint64 fileSizeLimit = -1; // RLIMIT_FSIZE in bytes; -1: none
        bool unprivileged = false; // when started as root: run as "nobody", so that file
                                   // permissions bind the worker as they bind an operator;
                                   // it then runs from a copy in the temporary directory
    };

    explicit WorkerProcess(const QStringList &arguments, Limits limits);
    explicit WorkerProcess(const QStringList &arguments) : WorkerProcess(arguments, Limits{}) {}
    ~WorkerProcess();

    // Waits until a line starting with the prefix has arrived; false on time-out or exit.
    // Events keep running meanwhile (a test's server goes on serving).
    bool waitForLine(const QString &prefix, int timeoutMs = 30000);
    // Runs events until the condition holds; false on time-out or when the worker ended.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);
    // Waits for the worker's end; false when it did not end in time.
    bool finish(int timeoutMs = 60000);
    void kill(); // SIGKILL, and waits for the end

    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() != QProcess::NormalExit; }
    QStringList lines() const { return m_lines; }
    QStringList linesStartingWith(const QString &prefix) const;
    QString errorOutput() const { return QString::fromLocal8Bit(m_errors); }
    // Everything the worker wrote, for a failure message.
    QString transcript() const;

    static QString executable();
    // Lets a worker running as "nobody" into a test's folder: the folder and its parents
    // up to the temporary directory become traversable, its files readable.
    static void openToOthers(const QString &folder);
    // Whether "nobody" mode is in effect (the tests run as root).
    static bool runningAsRoot();

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_errors;
    QStringList m_lines;
};

// PRAGMA integrity_check of a database file, through a connection of its own: "ok" when sound.
QString IntegrityCheck(const QString &databaseFile);
// The first column of a statement's first row, through a connection of its own.
QVariant PeekValue(const QString &databaseFile, const QString &sql, const QVariantList &values = {});
