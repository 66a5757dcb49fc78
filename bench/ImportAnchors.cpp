/*
 * Writes two SQL scripts from the records an import handles and times the sqlite3 shell running
 * them on a database of its own. The constructor copies the table's definition from the open
 * register and begins both scripts, add() appends one statement to each, and close() ends them.
 * Only then can they be run, the insert before the update, since the update needs the rows in
 * place. A failed step ends the process.
 */
#include "ImportAnchors.h"

#include "core/Dm.h"
#include "core/LicenseFields.h"
#include "core/Share.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>

namespace {
// The columns the import writes, by their names.
QStringList writtenNames()
{
    QStringList names;
    for (const LicenseColumn column : WrittenColumns())
        names << LicenseColumnName(column);
    return names;
}

[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::exit(1);
}

QString sqlText(const QString &value)
{
    // Doubling each quote keeps it inside the literal: O'Neil becomes 'O''Neil'.
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The written columns of a record as SQL values, in the order of WrittenColumns(): what
// the import writes.
QStringList values(const THickeyInfo &r, const QString &now)
{
    QStringList list;
    for (const LicenseColumn column : WrittenColumns()) {
        // Number and flag texts go in without quotes, so WrittenText() has to give a valid SQL
        // literal for them.
        const LicenseField &field = Field(column);
        if (column == LicenseColumn::STATUS)
            list << QStringLiteral("0"); // not yet sent to the bureau
        else if (column == LicenseColumn::LAST_UPDATE_TIME)
            list << sqlText(now);
        else if (field.kind == FieldKind::Number || field.kind == FieldKind::Flag)
            list << WrittenText(r, column);
        else
            list << sqlText(WrittenText(r, column));
    }
    return list;
}
} // namespace

ImportAnchorScripts::ImportAnchorScripts(const QString &dir)
    : m_dir(dir), m_inserts(dir + QStringLiteral("anchor-insert.sql")),
      m_updates(dir + QStringLiteral("anchor-update.sql")), m_now(Share().NowText())
{
    QFile schema(dir + QStringLiteral("anchor-schema.sql"));
    if (!schema.open(QIODevice::WriteOnly) || !m_inserts.open(QIODevice::WriteOnly) ||
        !m_updates.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write the anchor scripts"));
    // The register's table and its indexes, with the data file's journal settings.
    QSqlQuery &query = Dm().adoqryTmp();
    // Indexes SQLite makes by itself for constraints have a NULL sql; they come back with the
    // table's own statement.
    Share().OpenQuery(query,
                      QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = 'S_license' AND sql IS NOT NULL"));
    schema.write("PRAGMA journal_mode=WAL;\n");
    while (query.next())
        schema.write(query.value(0).toString().toUtf8() + ";\n");
    // The query is the data module's shared one, so its result is released before others use it.
    query.finish();
    // Closing flushes the buffered text; emptyDatabase() has the shell read this file next.
    schema.close();
    emptyDatabase();
    // The transaction opened here is ended by the COMMIT in close(), so the rows share one commit
    // instead of paying for one each.
    m_inserts.write("PRAGMA synchronous=NORMAL;\nBEGIN;\n");
    m_updates.write("PRAGMA synchronous=NORMAL;\nBEGIN;\n");
}

void ImportAnchorScripts::emptyDatabase()
{
    // The -wal and -shm files belong to the old database and must go with it, or they would lie
    // beside the new one.
    for (const char *name : {"anchor.db", "anchor.db-wal", "anchor.db-shm"})
        QFile::remove(m_dir + QLatin1String(name));
    TimedRun(QStringLiteral("sqlite3"), {m_dir + QStringLiteral("anchor.db")},
             m_dir + QStringLiteral("anchor-schema.sql"));
}

ImportAnchorScripts::~ImportAnchorScripts()
{
    for (const char *name :
         {"anchor-schema.sql", "anchor-insert.sql", "anchor-update.sql", "anchor.db", "anchor.db-wal", "anchor.db-shm"})
        QFile::remove(m_dir + QLatin1String(name));
}

void ImportAnchorScripts::add(const THickeyInfo &record)
{
    static const QStringList columns = writtenNames();
    const QStringList written = values(record, m_now);
    m_inserts.write((QStringLiteral("INSERT INTO S_license (ID,") + columns.join(QLatin1Char(',')) +
                     QStringLiteral(") VALUES (") + sqlText(record.ID) + QLatin1Char(',') +
                     written.join(QLatin1Char(',')) + QStringLiteral(");\n"))
                        .toUtf8());
    // The same values written over the row found by its licence number, as the overwrite does.
    QStringList set;
    // Names and values pair by index, which holds because both lists walk WrittenColumns() in the
    // same order.
    for (qsizetype c = 0; c < columns.size(); ++c)
        set << columns[c] + QStringLiteral(" = ") + written[c];
    // The number stands twice in the IN list, which finds the same rows as once.
    const QString num = sqlText(record.LICENSE_NUM);
    m_updates.write((QStringLiteral("UPDATE S_license SET ") + set.join(QLatin1Char(',')) +
                     QStringLiteral(" WHERE LICENSE_NUM IN (") + num + QLatin1Char(',') + num + QStringLiteral(");\n"))
                        .toUtf8());
}

void ImportAnchorScripts::close()
{
    // Until this runs, the scripts lack their COMMIT and may still be partly in the file buffers.
    m_inserts.write("COMMIT;\n");
    m_updates.write("COMMIT;\n");
    m_inserts.close();
    m_updates.close();
}

double ImportAnchorScripts::runInsert()
{
    // Running this again needs emptyDatabase() first, or the same records are inserted over those
    // already there.
    return TimedRun(QStringLiteral("sqlite3"), {m_dir + QStringLiteral("anchor.db")}, m_inserts.fileName());
}

double ImportAnchorScripts::runUpdate()
{
    // Without a runInsert() before it the updates match no rows, and the time means nothing.
    return TimedRun(QStringLiteral("sqlite3"), {m_dir + QStringLiteral("anchor.db")}, m_updates.fileName());
}

double TimedRun(const QString &program, const QStringList &arguments, const QString &input)
{
    QProcess process;
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    // Only the output is discarded; the error stream stays readable for the failure message below.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process, so the time includes launching the program.
    timer.start();
    process.start(program, arguments);
    // -1 waits without a limit. A program that cannot be started also makes the wait return false
    // and ends here.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    return double(timer.nsecsElapsed()) / 1e9;
}
