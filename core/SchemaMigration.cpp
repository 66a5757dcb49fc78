/*
 * Compares the version stored in a SQLite data file with the program's own and brings an older
 * file up step by step. Migrate reads the version, makes the copy and only then opens the
 * transaction; the list from StepStatements ends with the new version number, so tables and number
 * are committed together. A DatabaseError on the way ends in the Outcome instead of being thrown,
 * and RefusalText words it for the operator.
 */
#include "core/SchemaMigration.h"

#include "core/RecycleBin.h"
#include "core/SqlTransaction.h"
#include "core/UploadHistory.h"

#include <QDir>
#include <QFileInfo>

namespace {
int userVersion(QSqlDatabase &db)
{
    SqlStatement select(db, QStringLiteral("PRAGMA user_version"));
    select.exec();
    return select.next() ? int(select.number(0)) : 0;
}

// The statements of the step from version - 1 to version.
QStringList stepTo(int version)
{
    switch (version) {
    case 2: return RecycleBin::CreateStatements() + UploadHistory::CreateStatements();
    default: return {};
    }
}
} // namespace

namespace SchemaMigration {

Outcome Migrate(QSqlDatabase &db, const QString &dataFile, const QDateTime &now)
{
    Outcome outcome;
    try {
        outcome.fileVersion = userVersion(db);
        if (outcome.fileVersion > CurrentVersion) {
            outcome.kind = Outcome::TooNew;
            return outcome;
        }
        if (outcome.fileVersion == CurrentVersion)
            return outcome;

        QString backup = dataFile + QLatin1Char('.') + now.toString(QStringLiteral("yyyyMMddHHmmss")) +
                         QStringLiteral(".bak");
        // VACUUM INTO refuses a target that already has content, so a taken name gets a counter: a
        // second copy within the same second ends in "-2.bak", a third in "-3.bak".
        for (int n = 2; QFileInfo::exists(backup); ++n)
            backup = dataFile + QLatin1Char('.') + now.toString(QStringLiteral("yyyyMMddHHmmss")) +
                     QStringLiteral("-%1.bak").arg(n);
        // SQLite cannot run VACUUM inside a transaction, so the copy has to come before the
        // transaction below.
        SqlStatement(db, QStringLiteral("VACUUM INTO ?")).exec({backup});
        // Set only once the copy exists, so a failed copy leaves it empty and RefusalText names no
        // backup.
        outcome.backup = backup;

        SqlTransaction transaction(db, SqlTransaction::Begin::Immediate);
        for (const QString &statement : StepStatements(outcome.fileVersion))
            SqlStatement(db, statement).exec();
        transaction.commit();
        outcome.kind = Outcome::Migrated;
    } catch (const DatabaseError &error) {
        outcome.kind = Outcome::Failed;
        outcome.error = error.databaseText();
    }
    return outcome;
}

QStringList StepStatements(int fileVersion, int toVersion)
{
    QStringList statements;
    // A file that reports 0 is treated as version 1: with toVersion 2 both 0 and 1 run just step
    // 2.
    for (int version = qMax(fileVersion, 1) + 1; version <= toVersion; ++version)
        statements += stepTo(version);
    statements << QStringLiteral("PRAGMA user_version = %1").arg(toVersion);
    return statements;
}

QString RefusalText(const Outcome &outcome)
{
    if (outcome.kind == Outcome::TooNew)
        return QStringLiteral("数据文件的版本为 %1，比本程序所能识别的版本 %2 新。\r\n"
                              "请使用更新版本的程序打开它；数据文件未作任何改动。")
            .arg(outcome.fileVersion)
            .arg(CurrentVersion);
    QString text = QStringLiteral("数据文件从版本 %1 升级到版本 %2 失败，数据文件未作改动。")
                       .arg(outcome.fileVersion)
                       .arg(CurrentVersion);
    if (!outcome.backup.isEmpty())
        text += QStringLiteral("\r\n升级前的备份：%1").arg(QDir::toNativeSeparators(outcome.backup));
    return text + QStringLiteral("\r\n") + outcome.error;
}

} // namespace SchemaMigration
