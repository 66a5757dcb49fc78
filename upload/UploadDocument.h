#pragma once

#include "core/LicenseRow.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// The upload document data.xml: one <corp> per record under <data ZoneCode="...">, in GBK.
// Each <corp> holds its 19 elements in the bureau's order; values are the stored texts
// unchanged, a NULL column giving an empty element, the GSP elements always empty.
// Characters GBK cannot hold are written as numeric character references; a value with a
// character XML cannot carry at all (a control character other than tab and line breaks)
// is refused with MervantaError naming the record and the field's label; no document is
// left behind then.

// Hands the document's records over one at a time: fills row and returns true, or returns
// false after the last.
using UploadRowSource = std::function<bool(LicenseRow &row)>;

// The document's bytes, declaration included.
QByteArray BuildUploadDocument(const QString &zoneCode, const std::vector<LicenseRow> &rows);

// Writes the document to path as the records come, replacing an older file there; a
// register of any size takes no more memory than one record. Throws MervantaError with
// the reason when the file cannot be removed or written, or a record is refused; then no
// file is left at path.
void SaveUploadDocument(const QString &path, const QString &zoneCode, const UploadRowSource &next);
void SaveUploadDocument(const QString &path, const QString &zoneCode, const std::vector<LicenseRow> &rows);
