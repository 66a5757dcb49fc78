/*
 * Turns SQLite result codes and PostgreSQL SQLSTATEs into the operator's sentences, and ends the
 * program when the data file is damaged. A driver error or bare text is first reduced to a code or
 * a state, with -1 or empty text for unknown; the sentence functions then choose by it. The
 * DatabaseError constructors meet in one that builds the text and checks the code for damage, so
 * creating such an error can end the process before anything is thrown. The teller called then is
 * shared by the whole process and must be installed beforehand to be heard.
 */
#include "core/DatabaseFailure.h"

#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Messages.h"

#include <QRegularExpression>
#include <QSqlError>
#include <cstdlib>
#include <sqlite3.h>

int SqliteCode(const QSqlError &error)
{
    // The PostgreSQL driver's native code is the server's SQLSTATE, which the text carries.
    if (error.driverText().startsWith(QLatin1String("QPSQL")))
        return -1;
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    // A native code that is no number, an empty one included, leaves the wording as the only clue.
    return isNumber ? code : SqliteCodeOfText(error.databaseText());
}

int SqliteCodeOfText(const QString &databaseText)
{
    // The texts SQLite gives for its results, most particular first.
    for (const int code : {SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_LOCKED, SQLITE_BUSY, SQLITE_FULL, SQLITE_READONLY,
                           SQLITE_IOERR, SQLITE_CANTOPEN, SQLITE_CONSTRAINT})
        if (databaseText.contains(QLatin1String(sqlite3_errstr(code))))
            return code;
    return -1;
}

bool IsDataFileDamage(int sqliteCode)
{
    // An extended code carries its primary code in the low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = sqliteCode & 0xff;
    return sqliteCode >= 0 && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
}

QString DatabaseFailureSentence(int sqliteCode)
{
    // Extended codes share their primary's sentence: 517 & 0xff is 5, SQLITE_BUSY. An unknown code
    // stays -1 and falls to the default.
    switch (sqliteCode < 0 ? -1 : sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Messages::DatabaseBusy();
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Messages::DataFileDamaged();
    case SQLITE_FULL: return Messages::SaveFailedDiskFull();
    case SQLITE_READONLY:
    case SQLITE_PERM: return Messages::SaveFailedNotWritable();
    case SQLITE_IOERR: return Messages::SaveFailedDiskError();
    case SQLITE_CONSTRAINT: return Messages::SaveFailedConstraint();
    case SQLITE_CANTOPEN: return Messages::DataFileNotOpened();
    default: return Messages::DatabaseOperationFailed();
    }
}

QString DatabaseFailureText(int sqliteCode, const QString &databaseText)
{
    const QString sentence = DatabaseFailureSentence(sqliteCode);
    const QString detail = databaseText.trimmed();
    return detail.isEmpty() ? sentence : sentence + QStringLiteral("\r\n") + detail;
}

namespace {
std::function<void(const Notice &)> &damagedDataFileTeller()
{
    // Created at first use, so it is ready whenever a teller is installed, whatever the order in
    // which static objects are set up.
    static std::function<void(const Notice &)> teller;
    return teller;
}
} // namespace

void SetDamagedDataFileTeller(std::function<void(const Notice &notice)> teller)
{
    damagedDataFileTeller() = std::move(teller);
}

void EndOnDamagedDataFile(const QString &databaseText)
{
    // Ended at once: no destructor, no close of the connection (which would copy the log
    // back into the damaged file), nothing the command would still write.
    static bool told = false;
    if (!told) {
        // Set before the teller runs: if damage shows again while the teller is at work, the
        // nested call skips it and ends the program.
        told = true;
        // An exception from the teller is swallowed, since this function must not return or throw
        // and the exit below has to be reached.
        try {
            if (damagedDataFileTeller())
                damagedDataFileTeller()(
                    Notice{DatabaseFailureText(SQLITE_CORRUPT, databaseText), Messages::ErrorCaption(), mb::IconError});
        } catch (...) {
        }
    }
    std::_Exit(EXIT_FAILURE);
}

QString PostgresStateOfText(const QString &databaseText)
{
    // Takes the first five digits or capitals in parentheses: "permission denied (42501)" gives
    // 42501.
    static const QRegularExpression state(QStringLiteral("\\(([0-9A-Z]{5})\\)"));
    if (const QRegularExpressionMatch match = state.match(databaseText); match.hasMatch())
        return match.captured(1);
    // libpq's words for a connection that is gone, which the driver reports without a state.
    for (const char *lost :
         {"server closed the connection unexpectedly", "no connection to the server", "connection to server was lost",
          "could not send data to server", "could not receive data from server"})
        if (databaseText.contains(QLatin1String(lost)))
            return QStringLiteral("08000");
    return QString();
}

bool IsConnectionLoss(const QString &sqlState)
{
    // Besides class 08, the three 57P codes count: the server shut the session down, crashed, or
    // cannot accept connections yet.
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01") ||
           sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

namespace {
const QString kNoWriteRights = QStringLiteral("42501");
}

QString PostgresFailureSentence(const QString &sqlState)
{
    if (sqlState == kNoWriteRights)
        return Messages::NoWritePermission();
    if (IsConnectionLoss(sqlState))
        return Messages::ServerConnectionLost();
    // Serialization failure, deadlock and lock not available all pass with a later try, so they
    // share the busy sentence.
    if (sqlState == QLatin1String("40001") || sqlState == QLatin1String("40P01") || sqlState == QLatin1String("55P03"))
        return DatabaseFailureSentence(SQLITE_BUSY);
    if (sqlState == QLatin1String("57014"))
        return Messages::ServerStatementTimedOut();
    if (sqlState.startsWith(QLatin1String("53")))
        return Messages::SaveFailedServerResources();
    // Class 23 is a broken constraint and class 22 a value the server cannot take; both mean the
    // data was refused.
    if (sqlState.startsWith(QLatin1String("23")) || sqlState.startsWith(QLatin1String("22")))
        return DatabaseFailureSentence(SQLITE_CONSTRAINT);
    return DatabaseFailureSentence(-1);
}

QString WriteFailureText(const std::exception &error, const QString &otherwise)
{
    // Gives null for any other kind of exception, which then gets the command's own text.
    const auto *database = dynamic_cast<const DatabaseError *>(&error);
    if (database && database->writeRefused())
        return PostgresFailureSentence(kNoWriteRights);
    if (database && database->connectionLost())
        return PostgresFailureSentence(database->sqlState());
    return otherwise;
}

namespace {
QString failureText(int sqliteCode, const QString &sqlState, const QString &databaseText)
{
    // Without a state the failure is worded by its SQLite code, where -1 gives the general
    // sentence.
    if (sqlState.isEmpty())
        return DatabaseFailureText(sqliteCode, databaseText);
    const QString detail = databaseText.trimmed();
    const QString sentence = PostgresFailureSentence(sqlState);
    return detail.isEmpty() ? sentence : sentence + QStringLiteral("\r\n") + detail;
}
} // namespace

DatabaseError::DatabaseError(int sqliteCode, const QString &sqlState, const QString &databaseText)
    : MervantaError(failureText(sqliteCode, sqlState, databaseText)), m_code(sqliteCode), m_databaseText(databaseText),
      m_sqlState(sqlState)
{
    // The base class already holds the full text here. For a damaged file the next call does not
    // return, so no catch block sees this error.
    if (IsDataFileDamage(sqliteCode))
        EndOnDamagedDataFile(databaseText);
}

// A known SQLite code leaves the state empty; the text is searched for a SQLSTATE only when the
// code is negative.
DatabaseError::DatabaseError(int sqliteCode, const QString &databaseText)
    : DatabaseError(sqliteCode, sqliteCode < 0 ? PostgresStateOfText(databaseText) : QString(), databaseText)
{
}

// A SQLSTATE found in the text wins and sets the code to -1, so a server's message is not also
// matched against SQLite's wordings.
DatabaseError::DatabaseError(const QString &databaseText)
    : DatabaseError(PostgresStateOfText(databaseText).isEmpty() ? SqliteCodeOfText(databaseText) : -1,
                    PostgresStateOfText(databaseText), databaseText)
{
}

bool DatabaseError::writeRefused() const
{
    // A connection opened read-only answers every write with SQLite's plain read-only result.
    return m_sqlState == kNoWriteRights || m_code == SQLITE_READONLY;
}

bool DatabaseError::connectionLost() const
{
    return IsConnectionLoss(m_sqlState);
}

void KeepDataFileAsItIs(sqlite3 *db)
{
    // The setting belongs to this connection and must be made before it is closed. A null handle
    // is passed over.
    if (db)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}
