#pragma once

#include <QString>

// Where the program directory of the last start is remembered: the registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\S_License on Windows, the user's settings store elsewhere
// (group SOFTWARE/S_License), value MdbDataDirectory_Hickey.
class DataDirectoryStore {
public:
    // The remembered directory, or empty text when none is stored.
    static QString read();
    // Stores the directory; on failure returns false and sets the error text. A settings
    // file that cannot be read is replaced by a new one (the old one kept beside it); the
    // replaced text then says so, naming both.
    static bool write(const QString &directory, QString *errorText, QString *replacedText = nullptr);

    // Another value kept in the same place, beside the directory (for instance where the
    // register lives); empty text when none is stored.
    static QString readValue(const QString &name);
    static bool writeValue(const QString &name, const QString &value, QString *errorText,
                           QString *replacedText = nullptr);
};
