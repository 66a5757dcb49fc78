#pragma once

#include "core/LicenseRows.h"

#include <QString>
#include <optional>

// What a data file is, found without a write of any kind: the file is opened read-only
// (and, when no journal lies beside it, as a file nothing else changes, so that not even
// a companion file is made), its pages are checked, then its version and its schema.
// Only a file found Sound may then be opened for writing, have its journal mode set or
// be migrated; any other is left exactly as it was.
struct RegisterCheck {
    enum Kind {
        Sound,      // a register of this program, of a version it knows
        Unreadable, // SQLite could not read it (sqliteCode, databaseText)
        Damaged,    // its pages or its schema are damaged (sqliteCode, databaseText)
        TooNew,     // a register of a version newer than the program's (version)
        Foreign,    // its schema is not the program's (difference)
    } kind = Sound;
    int version = 0; // PRAGMA user_version
    int sqliteCode = -1;
    QString databaseText;
    QString difference; // RegisterSchema::Difference

    // Why the file cannot be used, in the operator's words, for a message that names it.
    QString reason() const;
};

RegisterCheck CheckRegister(const QString &file);

// The rows of S_license, of the columns the rows are made for, read as the check reads the
// file: through a read-only handle that writes nothing. Nothing when a log or journal lies
// beside the file (it is then not the whole database by itself) or the rows cannot be read.
std::optional<LicenseRows> ReadRowsOfUnopenedFile(const QString &file, LicenseRows rows);
