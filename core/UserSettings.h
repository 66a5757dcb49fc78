#pragma once

#include <QSettings>
#include <memory>

// The operator's own settings: how the windows were laid out, where each kind of file
// dialog was left. They live in the settings store that also remembers the data directory:
// the user's settings file (QSettings, user scope, "Mervanta"); on Windows the key
// HKEY_CURRENT_USER\SOFTWARE\S_License, the user's counterpart of the machine-wide key.
std::unique_ptr<QSettings> OpenUserSettings();
