/*
 * Checks, stores and describes the operator's choice of database. Store runs Refusal itself, so a
 * caller that skipped the check still cannot keep a refused text. The two message functions write
 * nothing and depend on whether the environment overrides the stored choice.
 */
#include "settings/DatabaseChoiceRules.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/SharedRegister.h"

namespace DatabaseChoiceRules {

QString Refusal(const DatabaseLocation &location)
{
    if (!location.shared())
        return QString();
    // Blanks alone count as a missing text.
    const QString text = location.connectionText.trimmed();
    if (text.isEmpty())
        return Messages::ConnectionTextMissing();
    return SharedRegister::TextRefusal(text);
}

void Store(const DatabaseLocation &location)
{
    // Inside this namespace Refusal names the function above, so the exception type needs the
    // leading colons.
    if (const QString refusal = Refusal(location); !refusal.isEmpty())
        throw ::Refusal(refusal, Messages::FailedCaption());
    DatabaseLocation kept = location;
    // Refusal judged the trimmed text, so that is the text to store.
    kept.connectionText = location.connectionText.trimmed();
    QString error;
    if (!DatabaseLocationStore::store(kept, &error))
        throw ::Refusal(Messages::DatabaseChoiceNotSaved(error), Messages::FailedCaption());
}

QString EffectText()
{
    if (DatabaseLocationStore::overriddenByEnvironment())
        return Messages::DatabaseChoiceOverridden(QString::fromLatin1(DatabaseLocationStore::EnvironmentVariable));
    return Messages::DatabaseChoiceNextStart();
}

QString ChangedText()
{
    QString text = Messages::DatabaseChoiceSaved();
    if (DatabaseLocationStore::overriddenByEnvironment())
        text +=
            Messages::DatabaseChoiceStillOverridden(QString::fromLatin1(DatabaseLocationStore::EnvironmentVariable));
    return text;
}

} // namespace DatabaseChoiceRules
