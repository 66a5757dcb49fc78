/*
 * Reads and writes the choice of database as two values, a kind and a connection text, through
 * DataDirectoryStore. The environment variable, when it holds more than blanks, wins over the
 * stored pair in current() without changing it.
 */
#include "core/DatabaseLocation.h"

#include "core/DataDirectoryStore.h"

#include <QtGlobal>

namespace {
const QString kKindName = QStringLiteral("DatabaseKind");
const QString kConnectionName = QStringLiteral("DatabaseConnection");
const QString kSharedKind = QStringLiteral("PostgreSQL");
const QString kLocalKind = QStringLiteral("DataFile");

QString environmentText()
{
    return qEnvironmentVariable(DatabaseLocationStore::EnvironmentVariable).trimmed();
}
} // namespace

namespace DatabaseLocationStore {

DatabaseLocation stored()
{
    // Any kind but the exact shared one, a missing value included, means the data file.
    if (DataDirectoryStore::readValue(kKindName) != kSharedKind)
        return DatabaseLocation::localFile();
    return DatabaseLocation::sharedServer(DataDirectoryStore::readValue(kConnectionName));
}

bool store(const DatabaseLocation &location, QString *errorText)
{
    // The text goes first: if it cannot be written, the kind is left as it was and no server is
    // newly chosen without its text.
    return DataDirectoryStore::writeValue(kConnectionName, location.connectionText, errorText) &&
           DataDirectoryStore::writeValue(kKindName, location.shared() ? kSharedKind : kLocalKind, errorText);
}

bool overriddenByEnvironment()
{
    return !environmentText().isEmpty();
}

DatabaseLocation current()
{
    const QString text = environmentText();
    return text.isEmpty() ? stored() : DatabaseLocation::sharedServer(text);
}

} // namespace DatabaseLocationStore
