#pragma once

#include "core/Notice.h"

#include <QString>
#include <exception>
#include <functional>

class QSqlError;
struct sqlite3;

// What the operator is told when the database refuses: first a Chinese sentence that says
// what failed and what to do ("数据库正忙，请稍后重试。", "数据文件已损坏，请从备份恢复。",
// "保存失败：…"), then the database's own text on a second line.

// SQLite's result code of a Qt driver error (its native code); -1 when it has none.
int SqliteCode(const QSqlError &error);
// The result code SQLite words this way, found from the text alone; -1 when none is known.
int SqliteCodeOfText(const QString &databaseText);

// The SQLSTATE of a PostgreSQL server's error as the QPSQL driver words it ("…(42501)"),
// "08000" for a connection the driver found lost without one; empty for any other text.
QString PostgresStateOfText(const QString &databaseText);
// The sentence for a PostgreSQL server's SQLSTATE: "没有写入权限。" for 42501, the lost
// connection for class 08 and ended sessions, a statement the server cancelled at its
// time-out (57014), and the sentences of the data file's failures
// where they mean the same.
QString PostgresFailureSentence(const QString &sqlState);
bool IsConnectionLoss(const QString &sqlState);
// What a command that wrote tells for its failure: for a role without write rights or a lost
// connection to the server the database's sentence ("没有写入权限。"), otherwise the
// command's own text.
QString WriteFailureText(const std::exception &error, const QString &otherwise);

// Whether the result code (primary or extended) says the data file itself is damaged:
// SQLite's corrupt or not-a-database results.
bool IsDataFileDamage(int sqliteCode);

// The sentence for the result code, and the operator's whole text.
QString DatabaseFailureSentence(int sqliteCode);
QString DatabaseFailureText(int sqliteCode, const QString &databaseText);

// Where a damaged data file shows itself while the program works: has the teller show
// "数据文件已损坏，请从备份恢复。" with the database's text (once) and ends the program at
// once, without another write to the file (no statement, no copy of the log back into it).
[[noreturn]] void EndOnDamagedDataFile(const QString &databaseText);

// Who tells the operator of a damaged data file before the program ends. The program's
// start installs one that shows the notice's box; with none installed the program ends
// without a word.
void SetDamagedDataFileTeller(std::function<void(const Notice &notice)> teller);

// Keeps SQLite from copying the write-ahead log into the data file when the handle is
// closed, for a file found damaged.
void KeepDataFileAsItIs(sqlite3 *db);
