#pragma once

#include <QStringList>

// The data file's schema steps, one for each version after the one resources/schema.sql
// makes, up to RegisterSchemaVersion. A step's statements are never changed once a
// program has made files with them: a later change of the schema is a new step.
namespace SqliteSchemaSteps {

// The version of the register resources/schema.sql makes.
inline constexpr int BaseVersion = 1;

// The statements of the step from version - 1 to version (BaseVersion < version <=
// RegisterSchemaVersion); none for a step that changes nothing in a data file, or for a
// version outside that range.
QStringList Statements(int version);

} // namespace SqliteSchemaSteps
