#pragma once

#include "core/Errors.h"

#include <libpq-fe.h>
#include <memory>
#include <optional>

// Waits for the office's server without blocking the program on its socket: libpq is asked
// only once what it needs has arrived. Each wait ends with the answer, once the answer is
// overdue (ServerTimeouts::answerMilliseconds, also when the network stalls without closing
// the connection), or, where the wait may be aborted, within a second of the operator's
// 中止 in the innermost progress window (whose events run meanwhile, as between records).
// A connection whose wait did not end with the answer is given up: its socket is shut, so
// that libpq and the server take it as ended, and the next command connects anew.
namespace ServerWait {

enum class Abort { No, Yes };
enum class End { Answer, Overdue, Aborted };

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Sends what libpq still holds and waits until PQgetResult can be called without blocking.
// Anything but Answer gives the connection up.
End ForResult(PGconn *connection, Abort abort);

// ForResult for a connection whose waits end together: false, without waiting, once one
// has ended otherwise than with the answer (kept in `ended`).
bool Arrived(PGconn *connection, std::optional<End> &ended, Abort abort);

// The loss of a connection given up for the end of its wait, as the operator is told it.
DatabaseError Failure(End end);

// Shuts the connection's socket and lets libpq find it ended.
void GiveUp(PGconn *connection);

// The statement on the connection, waited for as above; its last result. A wait that did
// not end with the answer throws Failure.
Result Exec(PGconn *connection, const char *sql, Abort abort = Abort::No);
Result Prepare(PGconn *connection, const char *name, const char *sql, Abort abort = Abort::No);
Result ExecParams(PGconn *connection, const char *sql, int count, const char *const *values, Abort abort = Abort::No);

} // namespace ServerWait
