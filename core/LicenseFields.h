#pragma once

#include "core/LicenseRow.h"

#include <QString>

// The catalogue of the register's fields: one entry per column of S_license with every
// name the column goes by. The uses (the record list, the workbooks, the upload document)
// each keep their own order as a list of columns and take the texts from here; a text
// changes in this one place for every use that shows it.
struct LicenseField {
    const char *name;             // the column's name in S_license
    const char16_t *listTitle;    // the record list's column title; nullptr when not listed
    const char16_t *excelHeading; // the heading in exported and imported workbooks; nullptr when none
    const char *uploadElement;    // the element of a <corp> in the upload document; nullptr when not sent
    const char16_t *label;        // the field's Chinese label, as messages name it
};

// The column's entry.
const LicenseField &Field(LicenseColumn column);

// A text of the catalogue as a QString; nullptr gives a null string.
QString FieldText(const char16_t *text);
