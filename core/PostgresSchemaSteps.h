#pragma once

#include <QStringList>

class QSqlQuery;

// The server's register schema: the register as a new one is made, and the numbered steps
// that bring an older register up to RegisterSchemaVersion, one for each version after
// PostgresSchema::OldestVersion. A step's statements are never changed once a program has
// made registers with them: a later change of the schema is a new step, which also runs
// after the base statements when a register is made. Every statement that fails throws
// DatabaseError with the server's text.
namespace PostgresSchemaSteps {

// The version of the register BaseStatements make.
inline constexpr int BaseVersion = 5;

// The statements that make the register as BaseVersion has it, without its region list and
// without the row of S_schema_version.
QStringList BaseStatements();

// Runs the steps after that version up to RegisterSchemaVersion, in order; Refusal
// (nothing changed by it) when a step cannot take the register's rows as they are.
void RunAfter(QSqlQuery &query, int version);

// Runs the statements in order.
void ExecAll(QSqlQuery &query, const QStringList &statements);

} // namespace PostgresSchemaSteps
