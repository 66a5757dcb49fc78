/*
 * Starts the worker with its limits applied in the child process and turns its standard output
 * into a list of complete lines that tests wait for and search. readOutput() is the single place
 * that drains the pipes, and the waiting methods and kill() go through it, so the lines are as
 * fresh as the last such call. The functions at the end look into a database file from the test's
 * own process, beside whatever the worker left there.
 */
#include "WorkerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
int g_peekCounter = 0;

// A copy of the worker, and of the sanitizer's suppression list, in a folder "nobody" can
// enter: the build folder may lie in a home only its owner may enter (root's /root).
// Made once for the test program and removed at its end.
struct ReachableWorker {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/mervanta-worker-XXXXXX")};
    QString executable;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    ReachableWorker()
    {
        // QTemporaryDir creates its folder for the owner alone, so the folder needs the wider mode
        // as much as the executable does.
        executable = folder.filePath(QStringLiteral("mervanta_fault_worker"));
        if (!folder.isValid() || !QFile::copy(WorkerProcess::executable(), executable))
            qFatal("WorkerProcess: cannot copy the worker into %s", qPrintable(folder.path()));
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
        ::chmod(QFile::encodeName(executable).constData(), 0755);
        reachSuppressions();
    }

    // LSAN_OPTIONS=...:suppressions=<file>:... names a file the worker must read.
    void reachSuppressions()
    {
        // Only the suppressions entry changes: "a=1:suppressions=/x/y:b=2" becomes
        // "a=1:suppressions=<folder>/lsan.supp:b=2". An unset variable splits into one empty
        // entry, matches nothing and stays unset.
        QStringList options = environment.value(QStringLiteral("LSAN_OPTIONS")).split(QLatin1Char(':'));
        for (QString &option : options) {
            if (!option.startsWith(QStringLiteral("suppressions=")))
                continue;
            const QString copy = folder.filePath(QStringLiteral("lsan.supp"));
            if (!QFile::copy(option.mid(13), copy))
                qFatal("WorkerProcess: cannot copy %s", qPrintable(option.mid(13)));
            ::chmod(QFile::encodeName(copy).constData(), 0644);
            option = QStringLiteral("suppressions=") + copy;
        }
        if (environment.contains(QStringLiteral("LSAN_OPTIONS")))
            environment.insert(QStringLiteral("LSAN_OPTIONS"), options.join(QLatin1Char(':')));
    }
};

const ReachableWorker &reachableWorker()
{
    // Built on first use, so runs that never drop root make no copy.
    static const ReachableWorker worker;
    return worker;
}
} // namespace

// A worker that fails to start gives only a warning here; the test notices when its first wait
// returns false.
WorkerProcess::WorkerProcess(const QStringList &arguments, Limits limits)
{
    m_process.setProgram(executable());
    // Without root there is no user to switch to, so the worker runs in place under the current
    // user.
    if (limits.unprivileged && runningAsRoot()) {
        m_process.setProgram(reachableWorker().executable);
        m_process.setProcessEnvironment(reachableWorker().environment);
    }
    m_process.setArguments(arguments);
    m_process.setChildProcessModifier([limits] {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        if (limits.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
            // Soft and hard limit are both set, so the worker cannot raise it again. It holds for
            // each file written, not for the output pipes. Both it and the ignored signal survive
            // exec.
            const rlimit limit{rlim_t(limits.fileSizeLimit), rlim_t(limits.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.unprivileged && ::geteuid() == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it. If either fails the child exits with 99, a code the worker itself does
            // not use, rather than run as root.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(99);
        }
    });
    m_process.start();
    if (!m_process.waitForStarted(30000))
        qWarning("WorkerProcess: %s did not start", qPrintable(executable()));
}

WorkerProcess::~WorkerProcess()
{
    // A failed QVERIFY leaves the test function early, and this keeps its worker from living on.
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

QString WorkerProcess::executable()
{
    return QStringLiteral(MERVANTA_FAULT_WORKER);
}

bool WorkerProcess::runningAsRoot()
{
    return ::geteuid() == 0;
}

void WorkerProcess::openToOthers(const QString &folder)
{
    const QString tempRoot = QDir::cleanPath(QDir::tempPath());
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // For /tmp/a/b this opens /tmp/a/b and /tmp/a and stops at /tmp, whose own mode is left alone.
    // A folder outside the temporary directory gets no parents opened.
    while (path.startsWith(tempRoot) && path != tempRoot) {
        ::chmod(QFile::encodeName(path).constData(), 0755);
        path = QFileInfo(path).path();
    }
    const QDir dir(folder);
    // Files become 0644, so "nobody" can read but not write them. Hidden entries are not listed
    // and keep their mode.
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        ::chmod(QFile::encodeName(file.absoluteFilePath()).constData(), file.isDir() ? 0755 : 0644);
        if (file.isDir())
            openToOthers(file.absoluteFilePath());
    }
}

void WorkerProcess::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    m_errors += m_process.readAllStandardError();
    qsizetype end;
    // Output may arrive cut anywhere: "opened\nbox a" yields the line "opened" and keeps "box a"
    // for the next read. Decoding waits for the newline so that a multi-byte character is not
    // split.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
}

bool WorkerProcess::waitForLine(const QString &prefix, int timeoutMs)
{
    // Starts from the first line ever received, so a line that came before the call counts too,
    // and repeating a call finds the same line again. The index only spares rescanning on each
    // turn.
    qsizetype checked = 0;
    return waitUntil(
        [&] {
            for (; checked < m_lines.size(); ++checked)
                if (m_lines[checked].startsWith(prefix))
                    return true;
            return false;
        },
        timeoutMs);
}

bool WorkerProcess::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Output is read and the condition tested before the exit check, so the last lines of a
        // worker that has just ended still count.
        readOutput();
        if (condition())
            return true;
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        QEventLoop loop;
        // Wakes the loop at least every 20 ms, for the deadline and for conditions that do not
        // depend on output.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool WorkerProcess::finish(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, hence the state check.
    // Unlike waitUntil() it runs no event loop, so a server in the test's thread is not served
    // meanwhile.
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    readOutput();
    return ended;
}

void WorkerProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
    // Collects what was written before the kill, so a test can tell how far the worker got.
    readOutput();
}

QStringList WorkerProcess::linesStartingWith(const QString &prefix) const
{
    QStringList found;
    // Returns what follows the prefix: "wrote 3" searched with "wrote " gives "3".
    for (const QString &line : m_lines)
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
    return found;
}

QString WorkerProcess::transcript() const
{
    return m_lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr:\n") + errorOutput().right(4000);
}

QVariant PeekValue(const QString &databaseFile, const QString &sql, const QVariantList &values)
{
    // Qt knows connections by name, so a fresh number keeps this one apart from the others. The
    // block below ends the query and the handle before removeDatabase(), which must not run while
    // they are in use. A failed open or statement, or an empty result, returns an invalid
    // QVariant.
    const QString name = QStringLiteral("peek%1").arg(++g_peekCounter);
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (query.exec() && query.next())
                result = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QString IntegrityCheck(const QString &databaseFile)
{
    // Only the first row is read, so of several problems just the first is reported.
    const QVariant answer = PeekValue(databaseFile, QStringLiteral("PRAGMA integrity_check"));
    return answer.isValid() ? answer.toString() : QStringLiteral("(the database did not open)");
}
