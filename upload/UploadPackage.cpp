#include "upload/UploadPackage.h"

#include "core/Messages.h"
#include "core/SystemInfo.h"
#include "upload/DeflatedFileSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

#include <zip.h>

namespace {

QString zipErrorText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// Writes the archive at packagePath, which must not exist yet. False with the reason.
bool writeArchive(const QString &packagePath, const QString &dataXmlPath, bool *nameTaken, QString *reason)
{
    *nameTaken = false;
    int openError = 0;
    zip_t *archive = zip_open(QFile::encodeName(packagePath).constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        if (openError == ZIP_ER_EXISTS) {
            *nameTaken = true;
            return false;
        }
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        *reason = zipErrorText(&error);
        zip_error_fini(&error);
        return false;
    }
    auto fail = [&](zip_error_t *error) {
        *reason = zipErrorText(error);
        zip_discard(archive);
        return false;
    };
    // data.xml arrives deflated already (on several threads); the archive stores it as is.
    zip_source_t *source = DeflatedFileSource(archive, dataXmlPath, reason);
    if (!source) {
        zip_discard(archive);
        return false;
    }
    const zip_int64_t index = zip_file_add(archive, "data.xml", source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return fail(zip_get_error(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0)
        return fail(zip_get_error(archive));
    // zip_close writes to a temporary file and renames it into place; on failure the
    // archive is still open and must be discarded.
    if (zip_close(archive) < 0)
        return fail(zip_get_error(archive));
    return true;
}

} // namespace

bool IsRegionCode(const QString &text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString UploadPackageName(const QString &zoneCode, const QDateTime &moment)
{
    return zoneCode + QLatin1Char('_') + moment.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".dat");
}

bool IsPackingLeftoverName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{8}_[0-9]{14}\\.dat\\.[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

int RemovePackingLeftovers(const QString &directory, const QDateTime &before)
{
    int removed = 0;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !IsPackingLeftoverName(entry.fileName()) || !(entry.lastModified() < before))
            continue;
        // Removing a name never follows it, should a link have taken the file's place since.
        removed += QFile::remove(entry.filePath()) ? 1 : 0;
    }
    return removed;
}

QString ZipUploadPackage(const QString &dataXmlPath, QString *errorText)
{
    const QString directory = SystemInfo().AppDir();
    const QString zoneCode = SystemInfo().GetZoneCode();
    QString reason;
    if (!IsRegionCode(zoneCode)) {
        reason = Messages::RegionCodeInvalid();
    } else if (!QFileInfo(dataXmlPath).isFile()) {
        reason = Messages::FileNotFound(dataXmlPath);
    } else {
        // A package made within the same second has this name already: wait for the next.
        for (;;) {
            const QDateTime now = QDateTime::currentDateTime();
            const QString packagePath = directory + UploadPackageName(zoneCode, now);
            bool nameTaken = false;
            if (writeArchive(packagePath, dataXmlPath, &nameTaken, &reason)) {
                QFile::remove(dataXmlPath);
                return packagePath;
            }
            if (!nameTaken)
                break;
            const qint64 intoSecond = now.time().msec();
            QThread::msleep(static_cast<unsigned long>(1000 - intoSecond + 1));
        }
    }
    if (errorText)
        *errorText = reason;
    return QString();
}
