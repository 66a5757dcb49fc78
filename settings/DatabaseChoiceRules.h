#pragma once

#include "core/DatabaseLocation.h"

#include <QString>

// The rules by which the options dialog's group "数据库" keeps the operator's choice of
// where the register lives.
namespace DatabaseChoiceRules {

// Why the choice can be neither tried nor kept; empty text when it can. A shared server
// needs a connection text libpq can read, and one without a password: passwords belong
// in ~/.pgpass or pg_service.conf, never in the program's settings or on its screen.
QString Refusal(const DatabaseLocation &location);

// Keeps the choice for the next start; a choice Refusal names, or a settings store that
// cannot be written, throws Refusal with the reason and keeps nothing.
void Store(const DatabaseLocation &location);

// The line under the choice: when it takes effect, and whether MERVANTA_DATABASE sets
// the register of this run instead.
QString EffectText();

// What the operator is told after a save that changed the choice.
QString ChangedText();

} // namespace DatabaseChoiceRules
