#pragma once

#include <QString>

// A PostgreSQL cluster of the test's own that it may crash: started by scripts/pg_cluster.sh
// with its commits kept on disk (--durable), stopped at once as a crash would stop it
// (pg_ctl stop -m immediate: no checkpoint, what is only in the server's memory is gone)
// and started again, which recovers from the log. Its log writer waits long between its
// rounds, so that a commit not waited for stays in memory long enough for the crash to
// take it. Removed with the object.
class CrashableServer {
public:
    CrashableServer();
    ~CrashableServer();
    CrashableServer(const CrashableServer &) = delete;
    CrashableServer &operator=(const CrashableServer &) = delete;

    bool ready() const { return !m_dir.isEmpty(); }
    const QString &error() const { return m_error; }
    // The libpq connection text of its postgres database, as its superuser.
    const QString &connectionText() const { return m_connectionText; }

    bool crash();
    bool start();

private:
    // Runs the script's commands in bash with the cluster's directory; false with the output.
    bool run(const QString &commands, QString *output = nullptr);

    QString m_dir;
    QString m_connectionText;
    QString m_error;
};
