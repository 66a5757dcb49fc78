#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;
struct pg_conn; // libpq's PGconn

// The connections to the register on the office's PostgreSQL server (through Qt's QPSQL
// driver), whose schema is PostgresSchema's. Every change of S_license NOTIFYs
// NotificationChannel (a statement-level trigger), so the other operators' windows can
// tell the register has changed.
namespace SharedRegister {

inline constexpr const char *NotificationChannel = "mervanta_register";
// The setting of a session that marks the change notices of its changes (from
// PostgresSchema::OriginNoticeVersion).
inline constexpr const char *OriginSetting = "mervanta.origin";
// The function that folds a licence number to the form of LicenseText::LicenceKey, over
// which a unique index keeps numbers single (from PostgresSchema::UniqueLicenceVersion).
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

// libpq's connection under a QPSQL connection; null for another driver or none.
pg_conn *Handle(const QSqlDatabase &db);

// Whether the connection has ended (the server or the network closed it), as libpq last
// found it; nothing is sent to the server.
bool Ended(const QSqlDatabase &db);

// A cheap token of the register's licences as they are now (their count, latest change and
// pending count): it differs after another operator has added, changed, deleted or marked
// a licence.
QString Fingerprint(QSqlDatabase &db);

} // namespace SharedRegister
