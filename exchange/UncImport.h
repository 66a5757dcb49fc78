#pragma once

#include "core/Errors.h"
#include "exchange/ImportEngine.h"

#include <QString>
#include <functional>

class Progress;
class UncImportItem;

// Import of a Unc package: a zip archive (*.unc, *.zip) holding the national system's XML
// document. The package is unpacked into the extraction directory beside the program, its
// first top-level XML file is read in one pass that keeps what the import reads of each
// CorpDetail, and every admitted item is merged through the import engine.

// AppDir + "tempdir": the program's temporary folder of Unc imports, emptied at each import
// but for the folders of other Mervanta processes' imports still running from the same
// data directory.
QString UncTempRoot();
// The folder this process unpacks into, inside UncTempRoot(): made anew for every Unc
// import and removed when it ends.
QString UncExtractionDir();
// Removes this process's extraction folder, and tempdir when no other import uses it.
void RemoveUncExtraction();

// The first "*.xml" file directly in the directory (any letter case), or empty text.
QString FindFirstXml(const QString &directory);

// Unpacking stops before it would leave less than this free on the disk.
constexpr qint64 UncFreeSpaceFloor = 500LL * 1024 * 1024;
// The most a package may unpack to: 100 times its size plus 100 MB.
qint64 UncExtractionLimit(qint64 packageSize);

// Unpacking refused or stopped: the package lies in the extraction directory, its data
// would pass UncExtractionLimit or UncFreeSpaceFloor, or a file cannot be written. The
// text is the operator's message.
class UncExtractionStopped : public MervantaError {
public:
    using MervantaError::MervantaError;
};

// Unpacks the package into a fresh extraction directory, stored folders recreated. An
// entry that would land outside it (an absolute path, a ".." step), a symbolic link and
// an entry whose name the file system cannot hold are skipped. Returns the path of the
// document to read (extraction directory + "/tmp.xml"), or empty text when nothing could
// be extracted or the document could not be put in place. Raises MervantaError with the
// archive library's text for a file that is not a readable zip archive or has no entries,
// UncExtractionStopped as said there; a package inside the extraction directory is
// refused before anything is cleared, and otherwise what was written is removed again
// whenever it raises. An extraction directory that is a link is taken away as the link,
// so a package where it leads is imported and stays.
QString ExtractUncPackage(const QString &packagePath);

// The admission test: licence number, enterprise name and business scope present and not
// "NULL".
bool AdmitCorpDetail(const UncImportItem &item);

// Whether the admission test turns the item away for certain: false also when reading one
// of its texts raises, which the run reports when it comes to the item.
bool SkippedByAdmission(const UncImportItem &item);

// Fills the import record from one CorpDetail.
void MapCorpDetail(const UncImportItem &item, THickeyInfo &record);

// The issue date from an inst_date value: the date part of "date time"; a value without
// a space is kept whole.
QString LicenseDateFromInstDate(const QString &instDate);

// One Unc import run over a chosen package, reporting to a progress window that is
// already shown. closeProgress destroys that window; it is called before a refused package
// or an unreadable document is refused (Refusal). Returns the counts for the summary; a
// full disk ends it with ImportStopped, any other failure with its exception. What the run
// unpacked is removed on every path.
ImportResult ImportUncPackage(const QString &packagePath, Progress &progress, AskOverrideOrIgnoreFn ask,
                              const std::function<void()> &closeProgress);
