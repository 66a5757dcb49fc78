#pragma once

#include "core/LicenseRow.h"

#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

// Inserts one S_license row on the data module's connection, with the given columns set
// and the rest defaulted: a fresh ID, STATUS 0, LAST_UPDATE_TIME now, IS_LOGOUT 0, other
// columns NULL. A null QVariant stores NULL. Returns the row's ID; fails the test on error.
QString InsertLicense(std::initializer_list<std::pair<LicenseColumn, QVariant>> values);

// The number of S_license rows in a data file, read through a connection of its own;
// -1 when the file cannot be read as a register.
int LicenceCountInFile(const QString &file);
// Inserts a pending row with the given licence number (also its name) into a data file,
// through a connection of its own; fails the test on error.
void AddLicenceToFile(const QString &file, const QString &licenseNum);
// The STATUS of the row with the ID on the data module's connection; -1 when there is none.
int LicenseStatus(const QString &id);
