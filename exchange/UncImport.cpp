#include "exchange/UncImport.h"

#include "core/DirectoryRemoval.h"
#include "core/DiskSpace.h"
#include "core/Errors.h"
#include "core/FileIdentity.h"
#include "core/FileWrite.h"
#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"
#include "exchange/UncDocument.h"
#include "exchange/ZipPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#include <zip.h>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {
// Octal values of the Unix mode word, equal to S_IFMT and S_IFLNK.
constexpr unsigned kUnixFileTypeMask = 0170000;
constexpr unsigned kUnixSymbolicLink = 0120000;

// Discarding closes the archive without writing anything back, which fits an archive opened
// read-only.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The archive library's reason in the program's language where it is a common one.
QString zipErrorText(int code)
{
    switch (code) {
    case ZIP_ER_NOZIP: return Messages::NotZip();
    case ZIP_ER_INCONS: return Messages::ZipDamaged();
    case ZIP_ER_NOENT: return Messages::FileMissing();
    case ZIP_ER_OPEN:
    case ZIP_ER_READ: return Messages::FileUnreadable();
    default: break;
    }
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

ZipArchive openArchive(const QString &packagePath)
{
    int code = 0;
    zip_t *archive = zip_open(ZipFileName(packagePath).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw MervantaError(Messages::PackageNotOpened(QDir::toNativeSeparators(packagePath), zipErrorText(code)));
    return ZipArchive(archive);
}

// The stored path split into its folder steps, or an empty list when the entry must not
// be extracted: an absolute path, a drive, a ".." step, or nothing left.
QStringList safeSteps(const QString &storedName)
{
    // A leading separator of either kind marks an absolute path, and a colon in second place a
    // drive, as in "C:x.xml".
    if (storedName.startsWith(QLatin1Char('/')) || storedName.startsWith(QLatin1Char('\\')) ||
        (storedName.size() >= 2 && storedName.at(1) == QLatin1Char(':')))
        return {};
    QStringList steps;
    const QStringList parts = QString(storedName).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // One ".." refuses the whole name, even where it would stay inside: "a/../b.xml" gives no
        // steps. Empty and "." steps are merely dropped, so "a\.\b//c.xml" gives a, b, c.xml.
        if (part == QLatin1String(".."))
            return {};
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // The test above sees only the second character of the whole name; this one also refuses a
        // colon deeper in the path, which on Windows could name a drive or an alternate stream.
        if (part.contains(QLatin1Char(':')))
            return {};
        steps << part;
    }
    return steps;
}

bool isSymbolicLink(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // An entry whose attributes cannot be read counts as an ordinary one.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    // The upper 16 bits of the attributes hold the Unix mode, but only when the entry was made on
    // Unix. A mode of 0120777 masked with 0170000 leaves 0120000, a link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

// The longest file name and path the file system takes in the directory, in the units it
// measures names in: bytes of the local encoding, UTF-16 units on Windows.
struct NameLimits {
    qsizetype name = 255;
    qsizetype path = 4096;
};

NameLimits nameLimits(const QString &directory)
{
    NameLimits limits;
#ifdef Q_OS_WIN
    Q_UNUSED(directory);
    limits.path = 32767;
#else
    const QByteArray encoded = QFile::encodeName(directory);
    const long name = ::pathconf(encoded.constData(), _PC_NAME_MAX);
    const long path = ::pathconf(encoded.constData(), _PC_PATH_MAX);
    // pathconf returns -1 both on failure and when there is no limit; the defaults of 255 and 4096
    // then stay.
    if (name > 0)
        limits.name = name;
    if (path > 0)
        limits.path = path;
#endif
    return limits;
}

qsizetype nameLength(const QString &name)
{
#ifdef Q_OS_WIN
    return name.size();
#else
    // The encoded length can be well above the character count: in UTF-8, 100 Chinese characters
    // take 300 bytes and pass a limit of 255, while on Windows they count as 100 units.
    return QFile::encodeName(name).size();
#endif
}

// Whether the file system takes the target's name: an entry whose name it cannot hold is
// skipped like an unsafe one.
bool fitsFileSystem(const QString &target, const QStringList &steps, const NameLimits &limits)
{
    for (const QString &step : steps)
        if (nameLength(step) > limits.name)
            return false;
    // The comparison is strict because the path limit includes the terminating null: with 4096, at
    // most 4095 bytes fit. The target counts in full, extraction directory included.
    return nameLength(target) < limits.path;
}

// What unpacking one package may write: in all no more than 100 times the package plus
// 100 MB, and never so much that less than 500 MB stay free on the disk.
class ExtractionBudget {
public:
    ExtractionBudget(const QString &packagePath, const QString &directory)
        : m_package(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath())), m_directory(directory),
          m_limit(UncExtractionLimit(QFileInfo(packagePath).size()))
    {
    }

    // Raises UncExtractionStopped when writing this many more bytes would pass a limit.
    void check(qint64 bytes) const
    {
        if (bytes > m_limit - m_written)
            throw UncExtractionStopped(Messages::UncTooLarge(m_package, m_limit / (1024 * 1024)));
        const qint64 free = FreeDiskBytes(m_directory);
        if (free >= 0 && free - bytes < UncFreeSpaceFloor)
            throw UncExtractionStopped(Messages::UncDiskFull(m_package, UncFreeSpaceFloor / (1024 * 1024)));
    }
    void wrote(qint64 bytes) { m_written += bytes; }
    const QString &package() const { return m_package; }

private:
    QString m_package;
    QString m_directory;
    qint64 m_limit;
    qint64 m_written = 0;
};

// The owner's permissions stored with a Unix entry, applied to the extracted file.
void keepAttributes(zip_t *archive, zip_uint64_t index, QFile &file)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return;
    const unsigned mode = attributes >> 16;
    // Reading is granted whatever the stored mode says, because the import has to open the
    // document afterwards. Group and other bits are ignored: 0755 gives the owner read, write and
    // execute, 0444 only read.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    file.setPermissions(permissions);
}

[[noreturn]] void writeFailed(const ExtractionBudget &budget, const QString &reason)
{
    throw UncExtractionStopped(Messages::UncExtractFailed(budget.package(), reason));
}

// Writes one entry within the budget; raises MervantaError on damaged or unreadable data,
// UncExtractionStopped when the file cannot be written or a limit would be passed.
void extractEntry(zip_t *archive, zip_uint64_t index, const QString &target, ExtractionBudget &budget)
{
    ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        throw MervantaError(QString::fromLocal8Bit(zip_strerror(archive)));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeFailed(budget, file.errorString());
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (read < 0)
            throw MervantaError(QString::fromLocal8Bit(zip_file_strerror(entry.get())));
        if (read == 0)
            break;
        // The budget is asked with the bytes really unpacked and before they are written, so an
        // entry that holds more than its header declares is still stopped.
        budget.check(read);
        if (!WriteAll(file, buffer.constData(), read))
            writeFailed(budget, file.errorString());
        budget.wrote(read);
    }
    // QFile buffers its writes, so a full disk may show only here; without the flush the error
    // would go unnoticed at the close.
    if (!file.flush())
        writeFailed(budget, file.errorString());
    file.close();
    // Permissions come last, so that a read-only mode cannot get in the way of writing the data.
    keepAttributes(archive, index, file);
}

// One entry chosen for extraction: its index in the archive, its full path below the extraction
// directory and whether it is a folder.
struct PlannedEntry {
    zip_uint64_t index;
    QString target;
    bool folder;
};

// The entries to extract and where each goes. Left out: a name that would lead outside
// the directory, a symbolic link, a name the file system cannot hold.
std::vector<PlannedEntry> planExtraction(zip_t *archive, zip_int64_t entries, const QString &directory)
{
    const NameLimits limits = nameLimits(directory);
    std::vector<PlannedEntry> planned;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = zip_uint64_t(i);
        const char *name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
        if (!name)
            throw MervantaError(QString::fromLocal8Bit(zip_strerror(archive)));
        const QString storedName = QString::fromUtf8(name);
        const QStringList steps = safeSteps(storedName);
        if (steps.isEmpty() || isSymbolicLink(archive, index))
            continue;
        const QString target = directory + QLatin1Char('/') + steps.join(QLatin1Char('/'));
        if (!fitsFileSystem(target, steps, limits))
            continue;
        planned.push_back(
            {index, target, storedName.endsWith(QLatin1Char('/')) || storedName.endsWith(QLatin1Char('\\'))});
    }
    return planned;
}

// The sizes the archive declares for the files to extract.
qint64 declaredSize(zip_t *archive, const std::vector<PlannedEntry> &planned)
{
    // The sum is capped at a quarter of the 64-bit range. A declared size near the maximum would
    // otherwise wrap to a negative total and pass the budget; the cap also leaves room for the
    // subtraction from the free space.
    constexpr qint64 huge = std::numeric_limits<qint64>::max() / 4;
    qint64 total = 0;
    for (const PlannedEntry &entry : planned) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Folders and entries without a declared size add nothing here; the data of the latter is
        // still measured block by block in extractEntry.
        if (entry.folder || zip_stat_index(archive, entry.index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            continue;
        const qint64 size = stat.size > zip_uint64_t(huge) ? huge : qint64(stat.size);
        total = total > huge - size ? huge : total + size;
    }
    return total;
}

// Extracts the planned entries; returns the number of files. A budget the declared sizes
// already pass stops it before anything is written.
int extractAll(zip_t *archive, const std::vector<PlannedEntry> &planned, ExtractionBudget &budget)
{
    budget.check(declaredSize(archive, planned));
    int extracted = 0;
    for (const PlannedEntry &entry : planned) {
        if (entry.folder) {
            QDir().mkpath(entry.target);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(entry.target).absolutePath()))
            throw MervantaError(Messages::DirectoryNotMade(QDir::toNativeSeparators(entry.target)));
        extractEntry(archive, entry.index, entry.target, budget);
        ++extracted;
    }
    return extracted;
}

QString cleaned(const QString &value)
{
    return NullToEmpty(Share().RemoveSpaces(value));
}

bool isAsciiNull(const QString &value)
{
    // The length test keeps an empty text from counting as a null word, since NullToEmpty gives an
    // empty result for that too.
    return value.size() == 4 && NullToEmpty(value).isEmpty();
}

// Removes what the import unpacked when the run ends, whichever way it ends.
class ExtractionDirRemover {
public:
    ExtractionDirRemover() = default;
    ~ExtractionDirRemover() { removeNow(); }
    ExtractionDirRemover(const ExtractionDirRemover &) = delete;
    ExtractionDirRemover &operator=(const ExtractionDirRemover &) = delete;
    void removeNow()
    {
        if (m_armed)
            RemoveUncExtraction();
        m_armed = false;
    }

private:
    bool m_armed = true;
};
} // namespace

namespace {
const QString kRunPrefix = QStringLiteral("run-");
const QString kLockSuffix = QStringLiteral(".lock");

QString runName()
{
    return kRunPrefix + QString::number(QCoreApplication::applicationPid());
}

// The lock this process holds on its run folder's name for as long as it runs, so that
// another Mervanta importing from the same data directory leaves the folder alone.
QLockFile &runLock()
{
    static QLockFile lock(UncTempRoot() + QLatin1Char('/') + runName() + kLockSuffix);
    return lock;
}

// Whether another running process holds the lock of the run folder with this name; a lock
// left by a process that is gone is taken and given back (removed).
bool heldByAnotherRun(const QString &root, const QString &name)
{
    QLockFile lock(root + QLatin1Char('/') + name + kLockSuffix);
    lock.setStaleLockTime(0); // a live holder's lock is never taken for its age
    if (!lock.tryLock(0))
        return true;
    lock.unlock();
    return false;
}

// Makes tempdir a folder of the program's own, ready for this process's run: a link in its
// place goes as a link; what stands in it goes, but the folders of other processes'
// imports that are still running.
void prepareTempRoot()
{
    const QString root = UncTempRoot();
    if (IsLink(root))
        RemoveTree(root);
    if (!QDir().mkpath(root))
        throw MervantaError(Messages::DirectoryNotMade(QDir::toNativeSeparators(root)));
    QLockFile &own = runLock();
    if (!own.isLocked()) {
        own.setStaleLockTime(0);
        own.tryLock(0);
    }
    const QString ownLock = runName() + kLockSuffix;
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == ownLock)
            continue;
        QString run = name;
        if (run.endsWith(kLockSuffix))
            run.chop(kLockSuffix.size());
        if (run != runName() && run.startsWith(kRunPrefix) && heldByAnotherRun(root, run))
            continue;
        RemoveTree(root + QLatin1Char('/') + name);
    }
}
} // namespace

void RemoveUncExtraction()
{
    RemoveTree(UncExtractionDir());
    if (runLock().isLocked())
        runLock().unlock();
    // tempdir goes too when no other import is using it (never through a link).
    if (!IsLink(UncTempRoot()))
        QDir().rmdir(UncTempRoot());
}

QString UncTempRoot()
{
    return SystemInfo().AppDir() + QStringLiteral("tempdir");
}

QString UncExtractionDir()
{
    return UncTempRoot() + QLatin1Char('/') + runName();
}

QString FindFirstXml(const QString &directory)
{
    QDir dir(directory);
    // QDir matches name filters without regard to case, so DATA.XML is found as well.
    // Subdirectories are not searched.
    dir.setNameFilters({QStringLiteral("*.xml")});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name);
    const QStringList names = dir.entryList();
    return names.isEmpty() ? QString() : directory + QLatin1Char('/') + names.first();
}

qint64 UncExtractionLimit(qint64 packageSize)
{
    return PackageExpansionLimit(packageSize);
}

QString ExtractUncPackage(const QString &packagePath)
{
    const QString directory = UncExtractionDir();
    // Only a folder of the program's own is emptied: a link in its place is taken away
    // as a link, so what it leads to is safe, the package too.
    if (!IsLink(UncTempRoot()) && IsInsideDirectory(packagePath, UncTempRoot()))
        throw UncExtractionStopped(
            Messages::UncInTempDirectory(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath())));
    prepareTempRoot();
    if (!QDir().mkpath(directory)) {
        RemoveUncExtraction();
        throw MervantaError(Messages::DirectoryNotMade(QDir::toNativeSeparators(directory)));
    }
    try {
        ZipArchive archive = openArchive(packagePath);
        const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
        if (entries <= 0)
            throw MervantaError(Messages::PackageEmpty(QDir::toNativeSeparators(packagePath)));

        ExtractionBudget budget(packagePath, directory);
        QString result = directory + QStringLiteral("/tmp.xml");
        try {
            if (extractAll(archive.get(), planExtraction(archive.get(), entries, directory), budget) < 1)
                result.clear();
        } catch (const UncExtractionStopped &) {
            throw;
        } catch (const MervantaError &) {
            result.clear();
        }
        if (result.isEmpty())
            return result;

        const QString found = FindFirstXml(directory);
        if (!found.isEmpty() && found != result) {
            QFile::remove(result);
            if (!QFile::rename(found, result))
                result.clear();
        }
        return result;
    } catch (...) {
        // What was written so far goes; the import then shows why it stopped.
        RemoveUncExtraction();
        throw;
    }
}

bool AdmitCorpDetail(const UncImportItem &item)
{
    // An item needs a licence number, a name and a working scope. Spaces are removed first, so a
    // text of blanks counts as missing.
    const QString licenseNum = Share().RemoveSpaces(item.inst_license_num());
    const QString corpName = Share().RemoveSpaces(item.corp_name());
    const QString scope = Share().RemoveSpaces(item.working_scope());
    return !isAsciiNull(licenseNum) && !licenseNum.isEmpty() && !corpName.isEmpty() && !isAsciiNull(corpName) &&
           !scope.isEmpty() && scope != QLatin1String("NULL");
}

bool SkippedByAdmission(const UncImportItem &item)
{
    try {
        return !AdmitCorpDetail(item);
    } catch (const UncDocumentError &) {
        return false;
    }
}

QString LicenseDateFromInstDate(const QString &instDate)
{
    // Trimming first keeps a leading space from being taken for the separator, which would give an
    // empty date. "2015-06-01 00:00:00" becomes "2015-06-01"; a value without a space is returned
    // whole.
    const QString value = NullToEmpty(instDate).trimmed();
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    return space < 0 ? value : value.left(space).trimmed();
}

namespace {
// The column taking the text of a CorpDetail's element; nothing for an element no column takes.
std::optional<LicenseColumn> columnOfElement(const char *element)
{
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        if (const char *taken = Field(LicenseColumn(c)).uncElement; taken && std::strcmp(taken, element) == 0)
            return LicenseColumn(c);
    return std::nullopt;
}

// The column each text of an item goes to, in the item's order.
const std::vector<std::optional<LicenseColumn>> &itemColumns()
{
    static const std::vector<std::optional<LicenseColumn>> columns = [] {
        std::vector<std::optional<LicenseColumn>> list;
        for (int f = 0; f < UncImportItem::FieldCount; ++f)
            list.push_back(columnOfElement(UncImportItem::fieldName(UncImportItem::Field(f))));
        return list;
    }();
    return columns;
}
} // namespace

void MapCorpDetail(const UncImportItem &item, THickeyInfo &record)
{
    // Every field of the record is set: a column the document does not give is empty.
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        SetRecordText(record, LicenseColumn(c), QString());
    record.ID = Share().NewId();
    for (int f = 0; f < UncImportItem::FieldCount; ++f) {
        const std::optional<LicenseColumn> column = itemColumns()[std::size_t(f)];
        if (!column)
            continue;
        const QString text = item.text(UncImportItem::Field(f));
        switch (*column) {
        case LicenseColumn::IS_LOGOUT: // the licence's state, 4 for a cancelled one
            record.IS_LOGOUT = Share().RemoveSpaces(text) == QLatin1String("4") ? 1 : 0;
            break;
        case LicenseColumn::LICENSE_DATE: // the issue time
            record.LICENSE_DATE = LicenseDateFromInstDate(text);
            break;
        default: {
            const LicenseField &field = Field(*column);
            record.*field.text = field.halfWidth ? TSystemInfo::ToHalfWidth(cleaned(text)) : cleaned(text);
        }
        }
    }

    QStringList addresses;
    const int count = item.storehouseCount();
    for (int i = 0; i < count; ++i)
        addresses << cleaned(item.storehouseAddress(i));
    record.STOREHOUSE_ADDRESS = JoinStorehouseAddresses(addresses);
}

ImportResult ImportUncPackage(const QString &packagePath, Progress &progress, AskOverrideOrIgnoreFn ask,
                              const std::function<void()> &closeProgress)
{
    ImportEngine engine(progress, std::move(ask));
    engine.begin();
    progress.setTitle(Messages::PreprocessingTitle());
    progress.setGaugeVisible(false);
    progress.appendLine(Messages::Preprocessing());
    progress.processEvents();

    QString documentPath;
    try {
        documentPath = ExtractUncPackage(packagePath);
    } catch (const UncExtractionStopped &stopped) {
        closeProgress();
        throw Refusal(stopped.text(), Messages::FailedCaption());
    }
    ExtractionDirRemover remover;
    progress.appendLine(Messages::ReadingData());
    std::unique_ptr<UncImportReader> document;
    if (!documentPath.isEmpty()) {
        try {
            // A skipped item keeps nothing: the run needs no more of it than its place.
            document = std::make_unique<UncImportReader>(documentPath, SkippedByAdmission);
        } catch (const UncDocumentError &) {
        }
    }
    if (!document) {
        remover.removeNow();
        progress.appendLine(Messages::ReadingDataFailed());
        closeProgress();
        throw Refusal(Messages::UncFormatWrong(QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath())),
                      Messages::FailedCaption());
    }

    THickeyInfo record;
    progress.appendLine(Messages::ImportStarting());
    progress.setTitle(Messages::ImportingTitle());
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    const int total = document->count();
    engine.expectRecords(total);
    progress.setMaximum(total);
    for (int i = 0; i < total; ++i) {
        progress.processEvents();
        progress.setCounterText(Messages::Counter(total, i + 1));
        if (progress.aborted())
            break;
        document->next(); // the pass kept a place for every counted item
        const UncImportItem &item = document->current();
        if (!AdmitCorpDetail(item)) {
            engine.IgnoreEmptyRecord();
            progress.setPosition(i);
            continue;
        }
        MapCorpDetail(item, record);
        engine.MergeImportRecord(record);
        progress.setPosition(i);
    }
    // What was merged is written before the summary, also when the run was aborted.
    engine.commitGroup();
    return {engine.counters(), total};
}
