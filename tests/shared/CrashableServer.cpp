/*
 * Drives a PostgreSQL cluster through bash: each operation is a command line given to run(), which
 * sources scripts/pg_cluster.sh first. The constructor starts the cluster and reads its directory
 * and connection text from the output. That directory then goes to the later commands as
 * PG_CLUSTER_DIR, so crash() and start() work on the same data and the destructor stops the same
 * cluster.
 */
#include "CrashableServer.h"

#include <QProcess>
#include <QRegularExpression>

CrashableServer::CrashableServer()
{
    QString output;
    // The server is already running when the setting is appended, so the restart makes it take
    // effect. The commands' own standard output is dropped, and the two echoed lines carry the
    // answer.
    if (!run(QStringLiteral("pg_cluster_start --durable >/dev/null && "
                            "echo 'wal_writer_delay = 10000ms' >> \"$PG_CLUSTER_DIR/data/postgresql.conf\" && "
                            "pg_cluster_as_owner \"$pg_cluster_bin/pg_ctl\" -D \"$PG_CLUSTER_DIR/data\" -w restart "
                            "-l \"$PG_CLUSTER_DIR/server.log\" >/dev/null && "
                            "echo \"dir=$PG_CLUSTER_DIR\" && echo \"text=$MERVANTA_TEST_POSTGRES\""),
             &output)) {
        m_error = QStringLiteral("the crashable cluster did not start: ") + output;
        return;
    }
    // MultilineOption lets ^ and $ match at each line, so the marker is found among other merged
    // output; without a match captured(1) is empty.
    m_dir =
        QRegularExpression(QStringLiteral("^dir=(.*)$"), QRegularExpression::MultilineOption).match(output).captured(1);
    m_connectionText = QRegularExpression(QStringLiteral("^text=(.*)$"), QRegularExpression::MultilineOption)
                           .match(output)
                           .captured(1);
    if (m_dir.isEmpty() || m_connectionText.isEmpty())
        m_error = QStringLiteral("the crashable cluster did not say where it is: ") + output;
}

CrashableServer::~CrashableServer()
{
    if (!m_dir.isEmpty())
        run(QStringLiteral("pg_cluster_stop"));
}

bool CrashableServer::crash()
{
    return run(QStringLiteral("pg_cluster_as_owner \"$pg_cluster_bin/pg_ctl\" -D \"$PG_CLUSTER_DIR/data\" -m immediate "
                              "stop >/dev/null"));
}

bool CrashableServer::start()
{
    // -w returns once the server accepts connections, that is after its recovery.
    return run(QStringLiteral("pg_cluster_as_owner \"$pg_cluster_bin/pg_ctl\" -D \"$PG_CLUSTER_DIR/data\" -w start "
                              "-l \"$PG_CLUSTER_DIR/server.log\" >/dev/null"));
}

bool CrashableServer::run(const QString &commands, QString *output)
{
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each bash is a new process and learns the directory only from here; during the constructor's
    // call m_dir is still empty.
    if (!m_dir.isEmpty())
        environment.insert(QStringLiteral("PG_CLUSTER_DIR"), m_dir);
    bash.setProcessEnvironment(environment);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    // Both texts go into one arg() call, so a %1 or %2 inside them is not replaced in turn.
    bash.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("source '%1/scripts/pg_cluster.sh' && %2").arg(QStringLiteral(MERVANTA_SOURCE_DIR), commands)});
    const bool ended = bash.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(bash.readAll());
    return ended && bash.exitStatus() == QProcess::NormalExit && bash.exitCode() == 0;
}
