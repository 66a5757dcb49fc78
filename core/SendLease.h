#pragma once

#include <QString>

class QSqlDatabase;

// The office's one send to the bureau at a time, as a lease in the register (S_send_lease,
// from register version 4): one row naming who sends (the login and a mark of the send) and
// since when, renewed while the send runs. A connection that ends does not end the lease:
// the sender records its run on a new connection and then ends it; a sender that is gone
// for good leaves a lease that expires UPLOAD_LEASE_MINUTES (default 10) after its last
// renewal. Statements go through the connection given; database errors are thrown as
// DatabaseError, except where said.
namespace SendLease {

inline constexpr int kDefaultMinutes = 10;
// How often a running send renews its lease.
inline constexpr int kRenewSeconds = 30;

// Whether the register keeps its send lock as a lease.
bool InRegister(QSqlDatabase &db);
// The lease's length the setting UPLOAD_LEASE_MINUTES gives.
int Minutes();
// A mark for a new send of this program: the program's own mark and the send's number.
QString NewMark();

// Takes the lease for the mark when no other send holds it (or the other's has expired):
// true when the mark holds it now.
bool Take(QSqlDatabase &db, const QString &mark, int minutes);
// Renews the mark's lease: false when the mark no longer holds it.
bool Renew(QSqlDatabase &db, const QString &mark);
// Ends the mark's lease (nothing when it holds none).
void End(QSqlDatabase &db, const QString &mark);

} // namespace SendLease
