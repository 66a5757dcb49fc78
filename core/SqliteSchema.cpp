/*
 * Reads the version stored in an open data file and carries the file forward to the program's
 * version, or reports why it could not. Upgrade compares the versions, keeps copies when tables
 * will change, then runs the list from UpgradeStatements in one transaction. HasCurrentTables
 * counts that same list, so the decision to copy and the work done cannot disagree. The Outcome
 * gathers what is known along the way, and RefusalText turns it into the operator's message.
 */
#include "core/SqliteSchema.h"

#include "core/Messages.h"
#include "core/RegisterBackup.h"
#include "core/SqlTransaction.h"
#include "core/SqliteHandle.h"
#include "core/SqliteSchemaSteps.h"

#include <QDir>
#include <QFileInfo>

namespace {
int userVersion(QSqlDatabase &db)
{
    SqlStatement select(db, QStringLiteral("PRAGMA user_version"));
    select.exec();
    return select.next() ? int(select.number(0)) : 0;
}

// A copy of the open data file through SQLite, named after the moment; its name.
QString keepBackup(QSqlDatabase &db, const QString &dataFile, const QDateTime &now)
{
    QString backup =
        dataFile + QLatin1Char('.') + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".bak");
    // A second copy within the same second gets "-2" before ".bak", a third "-3". VACUUM INTO
    // refuses a target file that already has content, so the name must be free.
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = dataFile + QLatin1Char('.') + now.toString(QStringLiteral("yyyyMMddHHmmss")) +
                 QStringLiteral("-%1.bak").arg(n);
    SqlStatement(db, QStringLiteral("VACUUM INTO ?")).exec({backup});
    return backup;
}
} // namespace

namespace SqliteSchema {

Outcome Upgrade(QSqlDatabase &db, const QString &dataFile, const QDateTime &now)
{
    Outcome outcome;
    try {
        outcome.fileVersion = userVersion(db);
        if (outcome.fileVersion > RegisterSchemaVersion) {
            outcome.kind = Outcome::TooNew;
            return outcome;
        }
        if (outcome.fileVersion == RegisterSchemaVersion)
            return outcome;

        // Both copies are made before the transaction begins, because SQLite does not run VACUUM
        // inside one.
        if (!HasCurrentTables(outcome.fileVersion)) {
            outcome.backup = keepBackup(db, dataFile, now);
            RegisterBackup::AutomaticCopy(SqliteHandle(db));
        }

        SqlTransaction transaction(db, SqlTransaction::Begin::Immediate);
        for (const QString &statement : UpgradeStatements(outcome.fileVersion))
            SqlStatement(db, statement).exec();
        transaction.commit();
        outcome.kind = Outcome::Migrated;
    } catch (const DatabaseError &error) {
        // The fields set so far stay, so a step that fails after the copy was made still leaves
        // its name for RefusalText.
        outcome.kind = Outcome::Failed;
        outcome.error = error.databaseText();
    }
    return outcome;
}

QStringList UpgradeStatements(int fileVersion, int toVersion)
{
    QStringList statements;
    // A file at version 0 or 1 starts with step 2; a file at version 3 runs only steps 4 and 5.
    for (int version = qMax(fileVersion, SqliteSchemaSteps::BaseVersion) + 1; version <= toVersion; ++version)
        statements += SqliteSchemaSteps::Statements(version);
    statements << QStringLiteral("PRAGMA user_version = %1").arg(toVersion);
    return statements;
}

bool HasCurrentTables(int fileVersion)
{
    // One statement means only the setting of user_version is left, as for versions 2 to 5. The
    // first test is needed because a newer file, say version 6, also skips the loop and would
    // count one.
    return fileVersion <= RegisterSchemaVersion && UpgradeStatements(fileVersion).size() == 1;
}

QString RefusalText(const Outcome &outcome)
{
    if (outcome.kind == Outcome::TooNew)
        return Messages::DataFileTooNew(outcome.fileVersion, RegisterSchemaVersion);
    QString text = Messages::DataFileUpgradeFailed(outcome.fileVersion, RegisterSchemaVersion);
    if (!outcome.backup.isEmpty())
        text += Messages::UpgradeBackupLine(QDir::toNativeSeparators(outcome.backup));
    return text + QStringLiteral("\r\n") + outcome.error;
}

} // namespace SqliteSchema
