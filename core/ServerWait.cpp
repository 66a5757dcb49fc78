#include "core/ServerWait.h"

#include "core/Messages.h"
#include "core/Progress.h"
#include "core/ServerTimeouts.h"

#include <QElapsedTimer>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace {
// How often a wait looks at the window's events and its abort button.
constexpr int kSliceMs = 50;
// How long an aborted wait still takes an answer that is on its way.
constexpr int kAbortGraceMs = 800;

// Waits up to the given time until the socket can be read (or written, when asked).
void waitForSocket(int socket, bool write, int milliseconds)
{
#ifdef _WIN32
    WSAPOLLFD entry{SOCKET(socket), short(POLLRDNORM | (write ? POLLWRNORM : 0)), 0};
    WSAPoll(&entry, 1, milliseconds);
#else
    pollfd entry{socket, short(POLLIN | (write ? POLLOUT : 0)), 0};
    poll(&entry, 1, milliseconds);
#endif
}

void shutSocket(int socket)
{
#ifdef _WIN32
    shutdown(SOCKET(socket), SD_BOTH);
#else
    shutdown(socket, SHUT_RDWR);
#endif
}

ServerWait::Result lastResult(PGconn *connection, ServerWait::Abort abort)
{
    ServerWait::Result last(nullptr, PQclear);
    for (;;) {
        if (const ServerWait::End end = ServerWait::ForResult(connection, abort); end != ServerWait::End::Answer)
            throw ServerWait::Failure(end);
        PGresult *result = PQgetResult(connection);
        if (!result)
            return last;
        last.reset(result);
    }
}
} // namespace

namespace ServerWait {

End ForResult(PGconn *connection, Abort abort)
{
    const int socket = PQsocket(connection);
    if (socket < 0 || PQstatus(connection) != CONNECTION_OK)
        return End::Answer; // libpq reports the loss itself, without waiting
    const int limit = CurrentServerTimeouts().answerMilliseconds();
    QElapsedTimer waited;
    waited.start();
    qint64 abortedAt = -1;
    for (;;) {
        const int unsent = PQflush(connection);
        if (unsent < 0 || (PQconsumeInput(connection) == 0) || (unsent == 0 && !PQisBusy(connection)))
            return End::Answer;
        if (waited.elapsed() >= limit) {
            GiveUp(connection);
            return End::Overdue;
        }
        if (abort == Abort::Yes) {
            if (Progress *progress = Progress::Innermost()) {
                progress->processEvents();
                if (abortedAt < 0 && progress->aborted())
                    abortedAt = waited.elapsed();
            }
            if (abortedAt >= 0 && waited.elapsed() - abortedAt >= kAbortGraceMs) {
                GiveUp(connection);
                return End::Aborted;
            }
            // The events may have run a statement of their own on another connection.
            if (PQstatus(connection) != CONNECTION_OK)
                return End::Answer;
        }
        waitForSocket(socket, unsent == 1, kSliceMs);
    }
}

bool Arrived(PGconn *connection, std::optional<End> &ended, Abort abort)
{
    if (ended)
        return false;
    if (const End end = ForResult(connection, abort); end != End::Answer)
        ended = end;
    return !ended;
}

DatabaseError Failure(End end)
{
    const int seconds = (CurrentServerTimeouts().answerMilliseconds() + 999) / 1000;
    // SQLSTATE 08006: the connection ended, as the server's own loss of it is told.
    return DatabaseError(end == End::Aborted ? Messages::ServerWaitAborted() : Messages::ServerWaitTimedOut(seconds));
}

void GiveUp(PGconn *connection)
{
    const int socket = PQsocket(connection);
    if (socket < 0)
        return;
    shutSocket(socket);
    // libpq reads the end of the connection and takes it as lost.
    PQconsumeInput(connection);
}

Result Exec(PGconn *connection, const char *sql, Abort abort)
{
    if (!PQsendQuery(connection, sql))
        return Result(PQmakeEmptyPGresult(connection, PGRES_FATAL_ERROR), PQclear);
    return lastResult(connection, abort);
}

Result Prepare(PGconn *connection, const char *name, const char *sql, Abort abort)
{
    if (!PQsendPrepare(connection, name, sql, 0, nullptr))
        return Result(PQmakeEmptyPGresult(connection, PGRES_FATAL_ERROR), PQclear);
    return lastResult(connection, abort);
}

Result ExecParams(PGconn *connection, const char *sql, int count, const char *const *values, Abort abort)
{
    if (!PQsendQueryParams(connection, sql, count, nullptr, values, nullptr, nullptr, 0))
        return Result(PQmakeEmptyPGresult(connection, PGRES_FATAL_ERROR), PQclear);
    return lastResult(connection, abort);
}

} // namespace ServerWait
