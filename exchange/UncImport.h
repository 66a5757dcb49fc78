#pragma once

#include "exchange/ImportEngine.h"

#include <QString>
#include <functional>

class Progress;
class TfrmMain;
class TXMLForImportCorpDetailType;

// Import of a Unc package: a zip archive (*.unc, *.zip) holding the national system's XML
// document. The package is unpacked into the extraction directory beside the program, its
// first top-level XML file is read one CorpDetail at a time and every admitted item is
// merged through the import engine.

// AppDir + "tempdir": replaced at the start of every Unc import.
QString UncExtractionDir();

// Deletes a directory with everything in it; false when something stayed.
bool DeleteDirTree(const QString &directory);

// The first "*.xml" file directly in the directory (any letter case), or empty text.
QString FindFirstXml(const QString &directory);

// Unpacks the package into a fresh extraction directory, stored folders recreated. An
// entry that would land outside it (an absolute path, a ".." step) and a symbolic link
// are skipped. Returns the path of the document to read (extraction directory +
// "/tmp.xml"), or empty text when nothing could be extracted or the document could not
// be put in place. Raises MervantaError with the archive library's text for a file that
// is not a readable zip archive or has no entries.
QString ExtractUncPackage(const QString &packagePath);

// The admission test: licence number, enterprise name and business scope present and not
// "NULL".
bool AdmitCorpDetail(const TXMLForImportCorpDetailType &item);

// Fills the import record from one CorpDetail.
void MapCorpDetail(const TXMLForImportCorpDetailType &item, THickeyInfo &record);

// The issue date from an inst_date value: the date part of "date time"; a value without
// a space is kept whole.
QString LicenseDateFromInstDate(const QString &instDate);

// One Unc import run over a chosen package, reporting to a progress window that is
// already shown. closeProgress destroys that window; it is called before the read-failure
// warning is shown. Ends with the summary; a refusal ends it with SilentAbort, any other
// failure with its exception. The document file is deleted on every path.
void ImportUncPackage(const QString &packagePath, Progress &progress, AskOverrideOrIgnoreFn ask,
                      const std::function<void()> &closeProgress);

// The main window's command actImportUnc: asks for the package, then runs the import with
// its progress window and decision dialog, the action disabled meanwhile.
void UncImportCommand(TfrmMain &main);
