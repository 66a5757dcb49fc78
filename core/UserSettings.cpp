/*
 * Opens the operator's settings as a new QSettings object owned by the caller: a registry key on
 * Windows, Qt's native per-user store elsewhere.
 */
#include "core/UserSettings.h"

std::unique_ptr<QSettings> OpenUserSettings()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\S_License"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Mervanta"),
                                       QStringLiteral("Mervanta"));
#endif
}
