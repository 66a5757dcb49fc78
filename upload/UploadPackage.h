#pragma once

#include <QDateTime>
#include <QString>

// The upload package: a zip archive holding data.xml alone (deflate, level 9), named
// <region code>_<yyyymmddhhnnss>.dat after the moment of packing, in the program directory.

// Whether the text is a region code as a package's name carries it: exactly 8 ASCII digits.
bool IsRegionCode(const QString &text);

// The package's file name for a region and a moment, e.g. 11000000_20070330142501.dat.
QString UploadPackageName(const QString &zoneCode, const QDateTime &moment);

// Packs the file at dataXmlPath into a new package in AppDir and deletes data.xml once
// the package is complete; with a setting ZONE_CODE that is no region code nothing is
// written. A package of the same name is never replaced: the name waits for the next
// second. Returns the package's full path, or empty text when packing failed
// (then data.xml stays and errorText, when given, holds the reason).
QString ZipUploadPackage(const QString &dataXmlPath, QString *errorText = nullptr);

// Whether the file name is one the packing writes a package under before it renames it
// into place: a package's name followed by "." and six letters or digits.
bool IsPackingLeftoverName(const QString &fileName);

// Removes from the directory what packings killed before the given moment left behind:
// files named as IsPackingLeftoverName says and last written before it (a packing under
// way in another Mervanta keeps writing its file). Links are left alone, never followed.
// Returns how many were removed.
int RemovePackingLeftovers(const QString &directory, const QDateTime &before);
