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
