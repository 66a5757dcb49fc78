/*
 * Keeps the time limits for the register's server and turns them into session statements and the
 * client's own waiting time. ServerTimeoutsFromSettings only builds a value; it takes effect once
 * UseServerTimeouts stores it in the one static instance, which CurrentServerTimeouts hands out by
 * reference.
 */
#include "core/ServerTimeouts.h"

#include "core/Errors.h"
#include "core/SystemInfo.h"

namespace {
// The longest limit a setting can give: its milliseconds still fit an int.
constexpr int kMaximumSeconds = 2000000;
// The margin for an answer's way back once the server's own limit has passed.
constexpr int kAnswerMarginMs = 3000;

ServerTimeouts &current()
{
    static ServerTimeouts timeouts;
    return timeouts;
}

int secondsSetting(const char *name, int defaultSeconds)
{
    bool ok = false;
    const int seconds = SystemInfo().GetConfig(QString::fromLatin1(name)).trimmed().toInt(&ok);
    return ok && seconds > 0 && seconds <= kMaximumSeconds ? seconds : defaultSeconds;
}
} // namespace

int ServerTimeouts::answerMilliseconds() const
{
    // The larger limit counts, so the server's own time-out can report first: the defaults 30 and
    // 10 give 33000 ms. At the maximum setting the sum is 2000003000, still within an int.
    return 1000 * qMax(statementSeconds, lockSeconds) + kAnswerMarginMs;
}

QString ServerTimeouts::lockTimeoutStatement() const
{
    // PostgreSQL reads a bare number here as milliseconds, so 10 seconds become 10000.
    return QStringLiteral("SET lock_timeout = %1").arg(qint64(lockSeconds) * 1000);
}

QString ServerTimeouts::statementTimeoutStatement() const
{
    return QStringLiteral("SET statement_timeout = %1").arg(qint64(statementSeconds) * 1000);
}

ServerTimeouts ServerTimeoutsFromSettings()
{
    const ServerTimeouts defaults;
    if (!SystemInfo().SettingsQuery)
        return defaults;
    ServerTimeouts timeouts;
    timeouts.connectSeconds = secondsSetting("DB_CONNECT_TIMEOUT", defaults.connectSeconds);
    timeouts.lockSeconds = secondsSetting("DB_LOCK_TIMEOUT", defaults.lockSeconds);
    timeouts.statementSeconds = secondsSetting("DB_STATEMENT_TIMEOUT", defaults.statementSeconds);
    return timeouts;
}

const ServerTimeouts &CurrentServerTimeouts()
{
    return current();
}

void UseServerTimeouts(const ServerTimeouts &timeouts)
{
    current() = timeouts;
}
