// Writes the schema steps from version 1 to the current version as an SQL script, for the
// build to run on the empty register made from resources/schema.sql.
#include "core/SqliteSchema.h"

#include <cstdio>

int main()
{
    std::fputs("BEGIN;\n", stdout);
    for (const QString &statement : SqliteSchema::UpgradeStatements(1))
        std::printf("%s;\n", statement.toUtf8().constData());
    std::fputs("COMMIT;\n", stdout);
    return 0;
}
