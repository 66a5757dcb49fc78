#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;
struct pg_conn; // libpq's PGconn

// The register on the office's PostgreSQL server (through Qt's QPSQL driver): the same
// three tables with the same columns as the data file, the region list, the recycle table
// and the upload history, and a schema version in S_schema_version. Every change of
// S_license NOTIFYs NotificationChannel (a statement-level trigger), so the other
// operators' windows can tell the register has changed.
namespace SharedRegister {

inline constexpr const char *NotificationChannel = "mervanta_register";
// The schema version a register made by this program has.
inline constexpr int SchemaVersion = 5;
// The oldest version the program works on; the first whose change notices carry the mark
// of the program that made the change (the setting OriginSetting of its session); and the
// first that keeps the one-send-at-a-time lock as a lease in a table (SendLease).
inline constexpr int OldestVersion = 2;
inline constexpr int OriginNoticeVersion = 3;
inline constexpr int SendLeaseVersion = 5;
inline constexpr const char *OriginSetting = "mervanta.origin";
// The first version whose schema itself keeps licence numbers single: a unique index over
// the number in the form of LicenseText::LicenceKey (the function LicenceKeyFunction).
inline constexpr int UniqueLicenceVersion = 4;
inline constexpr const char *LicenceKeyFunction = "mervanta_licence_key";

// The first key of the program's advisory locks; the second names what is locked: one
// send at a time, the register's schema while it is made or upgraded (the licence
// numbers' locks use hashes of the numbers).
inline constexpr int LockClass = 28022;
inline constexpr int SendingLock = 1;
inline constexpr int SchemaLock = 2;

// This program's mark, the same on every connection it opens to the register for itself
// (an import's extra connections); a change notice carrying it is the program's own.
const QString &ProgramOrigin();

// Why a connection text cannot be used, or empty: libpq cannot read it, or it carries a
// password anywhere libpq would take one (a dbname that is itself a connection text or an
// address included). The program never takes a password from a text it keeps or is given.
QString TextRefusal(const QString &connectionText, int depth = 0);

// The connection text with the network limits every connection to the register has, for
// each it does not set itself: the connect time-out and TCP keepalives that find a dead
// server or network within 30 s (kKeepalivesIdle … kTcpUserTimeoutMs). The same
// connection, written as key=value pairs.
QString WithNetworkLimits(const QString &connectionText, int connectSeconds);

// Opens a QPSQL connection with the libpq connection text under the connection name, with
// the network limits and the session's statement and lock time-outs of
// CurrentServerTimeouts(). False with libpq's text; the connection is then closed (still
// registered under the name).
bool Open(const QString &connectionText, const QString &connectionName, QString *errorText);

// Tries the connection text on a connection of its own: true with a short result text
// ("连接成功：…", naming the server's version and whether the register is there), false
// with libpq's text.
bool TestConnection(const QString &connectionText, QString *resultText);

// Whether the register's tables are in the database the connection is on.
bool Exists(QSqlDatabase &db);

// Creates the tables, the region list, the change trigger and the schema version in one
// transaction; on failure nothing is left and DatabaseError is thrown. Two programs
// creating it at once: the second waits for the first and finds the register made.
void Create(QSqlDatabase &db);

// Brings a register of an older version the program works on to SchemaVersion in one
// transaction, one numbered step after another (one program at a time; one that finds it
// done does nothing); DatabaseError when the role may not, Refusal naming them when rows
// already hold the same licence number (nothing is changed then).
void Upgrade(QSqlDatabase &db);

// libpq's connection under a QPSQL connection; null for another driver or none.
pg_conn *Handle(const QSqlDatabase &db);

// Whether the connection has ended (the server or the network closed it), as libpq last
// found it; nothing is sent to the server.
bool Ended(const QSqlDatabase &db);

// A cheap token of the register's licences as they are now (their count, latest change and
// pending count): it differs after another operator has added, changed, deleted or marked
// a licence.
QString Fingerprint(QSqlDatabase &db);

// The schema version the register holds (0 when there is none).
int StoredVersion(QSqlDatabase &db);

// The statements that create the register, in order.
QStringList CreateStatements();

} // namespace SharedRegister
