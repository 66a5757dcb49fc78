/*
 * Grants, renews and ends the send lease with single SQL statements, so competing connections are
 * settled by the server and not by a read followed by a write. A send gets its mark from NewMark,
 * passes it to Take and uses the same mark for Renew and End. Those two match the row by
 * HOLDER_MARK, so a send whose lease was taken over cannot touch its successor's row.
 */
#include "core/SendLease.h"

#include "core/PostgresSchema.h"
#include "core/SharedRegister.h"
#include "core/SqlTransaction.h"
#include "core/SystemInfo.h"

#include <QSqlDatabase>
#include <QStringList>

namespace {
// The longest lease a setting gives: a week.
constexpr int kMaximumMinutes = 7 * 24 * 60;
} // namespace

namespace SendLease {

bool InRegister(QSqlDatabase &db)
{
    return PostgresSchema::StoredVersion(db) >= PostgresSchema::SendLeaseVersion;
}

int Minutes()
{
    bool ok = false;
    const int minutes = SystemInfo().SettingsQuery
                            ? SystemInfo().GetConfig(QStringLiteral("UPLOAD_LEASE_MINUTES")).trimmed().toInt(&ok)
                            : 0;
    // Without a settings query, or with text that is no number, ok stays false and the default
    // applies. So it does outside 1 to 10080: 10081 gives 10, not the maximum.
    return ok && minutes > 0 && minutes <= kMaximumMinutes ? minutes : kDefaultMinutes;
}

QString NewMark()
{
    // Counts within this run only, so marks from different programs differ only through
    // ProgramOrigin.
    static int sends = 0;
    return SharedRegister::ProgramOrigin() + QStringLiteral("/%1").arg(++sends);
}

bool Take(QSqlDatabase &db, const QString &mark, int minutes)
{
    // One statement: the row is made, or taken over from a lease that has expired, or left
    // to the send that holds it. The server's clock decides.
    SqlStatement take(
        db, QStringLiteral("INSERT INTO S_send_lease (LEASE_ID, HOLDER_LOGIN, HOLDER_MARK, TAKEN_AT, RENEWED_AT) "
                           "VALUES (1, session_user, ?, now(), now()) ON CONFLICT (LEASE_ID) DO UPDATE SET "
                           "HOLDER_LOGIN = EXCLUDED.HOLDER_LOGIN, HOLDER_MARK = EXCLUDED.HOLDER_MARK, "
                           "TAKEN_AT = EXCLUDED.TAKEN_AT, RENEWED_AT = EXCLUDED.RENEWED_AT "
                           "WHERE S_send_lease.RENEWED_AT < now() - make_interval(mins => ?::integer) "
                           "RETURNING HOLDER_MARK"));
    take.exec({mark, minutes});
    // LEASE_ID is always 1, so a second insert conflicts with the existing row. While that lease
    // is still live the WHERE fails, nothing is returned and the result is false.
    return take.next() && take.text(0) == mark;
}

bool Renew(QSqlDatabase &db, const QString &mark)
{
    SqlStatement renew(db, QStringLiteral("UPDATE S_send_lease SET RENEWED_AT = now() WHERE HOLDER_MARK = ? "
                                          "RETURNING HOLDER_MARK"));
    renew.exec({mark});
    return renew.next();
}

void End(QSqlDatabase &db, const QString &mark)
{
    SqlStatement(db, QStringLiteral("DELETE FROM S_send_lease WHERE HOLDER_MARK = ?")).exec({mark});
}

} // namespace SendLease
