#include "exchange/UncImport.h"

#include "core/Errors.h"
#include "core/FileWrite.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"
#include "exchange/UncDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <zip.h>

#include <memory>

namespace {
constexpr unsigned kUnixFileTypeMask = 0170000;
constexpr unsigned kUnixSymbolicLink = 0120000;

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
    case ZIP_ER_NOZIP:
        return QStringLiteral("不是 zip 压缩文件");
    case ZIP_ER_INCONS:
        return QStringLiteral("压缩文件已损坏");
    case ZIP_ER_NOENT:
        return QStringLiteral("文件不存在");
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        return QStringLiteral("无法读取文件");
    default:
        break;
    }
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The file name as the archive library takes it: UTF-8 on Windows, the local encoding
// elsewhere.
QByteArray zipFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

ZipArchive openArchive(const QString &packagePath)
{
    int code = 0;
    zip_t *archive = zip_open(zipFileName(packagePath).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw MervantaError(QStringLiteral("无法打开压缩包 %1：%2")
                                .arg(QDir::toNativeSeparators(packagePath), zipErrorText(code)));
    return ZipArchive(archive);
}

// The stored path split into its folder steps, or an empty list when the entry must not
// be extracted: an absolute path, a drive, a ".." step, or nothing left.
QStringList safeSteps(const QString &storedName)
{
    if (storedName.startsWith(QLatin1Char('/')) || storedName.startsWith(QLatin1Char('\\')) ||
        (storedName.size() >= 2 && storedName.at(1) == QLatin1Char(':')))
        return {};
    QStringList steps;
    const QStringList parts = QString(storedName).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return {};
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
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
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

// The owner's permissions stored with a Unix entry, applied to the extracted file.
void keepAttributes(zip_t *archive, zip_uint64_t index, QFile &file)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return;
    const unsigned mode = attributes >> 16;
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    file.setPermissions(permissions);
}

// Writes one entry; raises on damaged or unreadable data.
void extractEntry(zip_t *archive, zip_uint64_t index, const QString &target)
{
    ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        throw MervantaError(QString::fromLocal8Bit(zip_strerror(archive)));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw MervantaError(file.errorString());
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (read < 0)
            throw MervantaError(QString::fromLocal8Bit(zip_file_strerror(entry.get())));
        if (read == 0)
            break;
        if (!WriteAll(file, buffer.constData(), read))
            throw MervantaError(file.errorString());
    }
    if (!file.flush())
        throw MervantaError(file.errorString());
    file.close();
    keepAttributes(archive, index, file);
}

// Extracts every entry that stays inside the directory; returns the number of files.
int extractAll(zip_t *archive, zip_int64_t entries, const QString &directory)
{
    int extracted = 0;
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
        if (storedName.endsWith(QLatin1Char('/')) || storedName.endsWith(QLatin1Char('\\'))) {
            QDir().mkpath(target);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw MervantaError(QStringLiteral("无法创建目录 %1").arg(QDir::toNativeSeparators(target)));
        extractEntry(archive, index, target);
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
    return value.size() == 4 && NullToEmpty(value).isEmpty();
}

// Deletes the document file when the run ends, whichever way it ends.
struct DocumentFileRemover {
    QString path;
    ~DocumentFileRemover()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};
} // namespace

QString UncExtractionDir()
{
    return SystemInfo().AppDir() + QStringLiteral("tempdir");
}

bool DeleteDirTree(const QString &directory)
{
    QDir dir(directory);
    return !dir.exists() || dir.removeRecursively();
}

QString FindFirstXml(const QString &directory)
{
    QDir dir(directory);
    dir.setNameFilters({QStringLiteral("*.xml")});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name);
    const QStringList names = dir.entryList();
    return names.isEmpty() ? QString() : directory + QLatin1Char('/') + names.first();
}

QString ExtractUncPackage(const QString &packagePath)
{
    const QString directory = UncExtractionDir();
    DeleteDirTree(directory);
    if (!QDir().mkpath(directory))
        throw MervantaError(QStringLiteral("无法创建目录 %1").arg(QDir::toNativeSeparators(directory)));

    ZipArchive archive = openArchive(packagePath);
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries <= 0)
        throw MervantaError(QStringLiteral("压缩包 %1 中没有任何文件。").arg(QDir::toNativeSeparators(packagePath)));

    QString result = directory + QStringLiteral("/tmp.xml");
    try {
        if (extractAll(archive.get(), entries, directory) < 1)
            result.clear();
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
}

bool AdmitCorpDetail(const TXMLForImportCorpDetailType &item)
{
    const QString licenseNum = Share().RemoveSpaces(item.S_c_corp_add().inst_license_num());
    const QString corpName = Share().RemoveSpaces(item.C_c_corp_info().corp_name());
    const QString scope = Share().RemoveSpaces(item.C_c_corp_info().working_scope());
    return !isAsciiNull(licenseNum) && !licenseNum.isEmpty() && !corpName.isEmpty() && !isAsciiNull(corpName) &&
           !scope.isEmpty() && scope != QLatin1String("NULL");
}

QString LicenseDateFromInstDate(const QString &instDate)
{
    const QString value = NullToEmpty(instDate).trimmed();
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    return space < 0 ? value : value.left(space).trimmed();
}

void MapCorpDetail(const TXMLForImportCorpDetailType &item, THickeyInfo &record)
{
    const TXMLForImportC_c_corp_infoType corp = item.C_c_corp_info();
    const TXMLForImportS_c_corp_addType license = item.S_c_corp_add();

    record.ID = Share().NewId();
    record.CORP_NAME = cleaned(corp.corp_name());
    record.REG_ADDRESS = cleaned(corp.reg_address());
    record.CORPORATION = cleaned(corp.corporation_name());
    record.PRINCIPAL = cleaned(corp.corp_principal_name());
    record.QUALITY_PRINCIPAL = cleaned(corp.quality_principal_name());
    record.WORKING_SCOPE = cleaned(corp.working_scope());
    record.IS_LOGOUT = Share().RemoveSpaces(license.status()) == QLatin1String("4") ? 1 : 0;

    const TXMLForImportC_c_storehouse_info_listType storehouses = item.C_c_storehouse_info_list();
    QStringList addresses;
    const int count = storehouses.count();
    for (int i = 0; i < count; ++i)
        addresses << cleaned(storehouses.item(i).address());
    record.STOREHOUSE_ADDRESS = JoinStorehouseAddresses(addresses);

    record.MONITOR_ORG_NAME = cleaned(license.monitor_org_id());
    record.WORKING_MODE.clear();
    record.LICENSE_NUM = TSystemInfo::ToHalfWidth(cleaned(license.inst_license_num()));
    record.LICENSE_DATE = LicenseDateFromInstDate(license.inst_date());
    record.LICENSE_START_DATE = cleaned(license.inst_begin_date());
    record.LICENSE_END_DATE = cleaned(license.inst_end_date());
    record.GSP_NUM.clear();
    record.GSP_DATE.clear();
    record.GSP_END_DATE.clear();
}

void ImportUncPackage(const QString &packagePath, Progress &progress, AskOverrideOrIgnoreFn ask,
                      const std::function<void()> &closeProgress)
{
    ImportEngine engine(progress, std::move(ask));
    engine.begin();
    progress.setTitle(QStringLiteral("预处理..."));
    progress.setGaugeVisible(false);
    progress.appendLine(QStringLiteral("正在预处理，请稍等..."));
    progress.processEvents();

    DocumentFileRemover remover{ExtractUncPackage(packagePath)};
    progress.appendLine(QStringLiteral("读入数据..."));
    std::unique_ptr<UncDocumentReader> document;
    if (!remover.path.isEmpty()) {
        try {
            document = LoadImportData(remover.path);
        } catch (const UncDocumentError &) {
        }
    }
    if (!document) {
        if (!remover.path.isEmpty())
            QFile::remove(remover.path);
        progress.appendLine(QStringLiteral("读入数据出错"));
        closeProgress();
        Share().AbortWithMessage(QStringLiteral("数据文件格式不正确！请重新选择导入文件。发生错误的文件为：\r") +
                                     QDir::toNativeSeparators(QFileInfo(packagePath).absoluteFilePath()),
                                 QStringLiteral("失败"));
    }

    THickeyInfo record;
    progress.appendLine(QStringLiteral("开始导入..."));
    progress.setTitle(QStringLiteral("正在导入，请稍候..."));
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    const int total = document->count();
    progress.setMaximum(total);
    for (int i = 0; i < total; ++i) {
        progress.processEvents();
        progress.setCounterText(QStringLiteral("（共 %1 条，当前第 %2 条）").arg(total).arg(i + 1));
        if (progress.aborted())
            break;
        if (!document->next())
            throw UncDocumentError(QStringLiteral("XML 文档在读入时发生了变化。"));
        const TXMLForImportCorpDetailType item = document->current();
        if (!AdmitCorpDetail(item)) {
            progress.appendLine(QStringLiteral("许可证号或企业名称为空，忽略此记录"));
            ++engine.counters().ignored;
            progress.setPosition(i);
            continue;
        }
        MapCorpDetail(item, record);
        engine.MergeImportRecord(record);
        progress.setPosition(i);
    }
    ShowImportSummary(progress, engine.counters(), total);
}
