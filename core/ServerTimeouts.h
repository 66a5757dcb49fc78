#pragma once

#include <QString>

// How long the program waits for the office's PostgreSQL server, from the S_config settings
// DB_CONNECT_TIMEOUT, DB_LOCK_TIMEOUT and DB_STATEMENT_TIMEOUT (seconds; a missing or bad
// value takes the default). Every connection to the register carries them: libpq's connect
// time-out and TCP keepalives (a dead server or network is found within 30 s), and the
// session's lock and statement time-outs on the server.
struct ServerTimeouts {
    int connectSeconds = 10;
    int lockSeconds = 10;
    int statementSeconds = 30;

    // How long the program waits for an answer before it takes the connection for lost:
    // the server's own limit for the statement and the way back.
    int answerMilliseconds() const;
    // The statements that give a session these limits.
    QString lockTimeoutStatement() const;
    QString statementTimeoutStatement() const;

    bool operator==(const ServerTimeouts &) const = default;
};

// The limits the settings give (through SystemInfo's settings; the defaults before the
// register is open).
ServerTimeouts ServerTimeoutsFromSettings();

// The limits every new connection to the register gets; the defaults until the data module
// has read the settings.
const ServerTimeouts &CurrentServerTimeouts();
void UseServerTimeouts(const ServerTimeouts &timeouts);

// The TCP keepalive settings libpq is given (seconds): the first probe after kKeepalivesIdle
// idle seconds, kKeepalivesCount probes kKeepalivesInterval apart; sent data unacknowledged
// for kTcpUserTimeoutMs ends the connection as well.
inline constexpr int kKeepalivesIdle = 10;
inline constexpr int kKeepalivesInterval = 5;
inline constexpr int kKeepalivesCount = 3;
inline constexpr int kTcpUserTimeoutMs = 25000;
