#include "core/DataDirectory.h"

#include "core/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kDataFile = QStringLiteral("data.db");

QString withSlash(const QString &directory)
{
    QString result = QDir::fromNativeSeparators(directory);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

// Copies the empty register into the user's directory; the file appears whole or not at all.
bool copyEmptyRegister(const QString &source, const QString &target, QString *errorText)
{
    const QString temporary = target + QStringLiteral(".new");
    QFile::remove(temporary);
    QFile file(source);
    if (file.copy(temporary)) {
        QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QFile copy(temporary);
        if (copy.rename(target))
            return true;
        *errorText = copy.errorString();
    } else {
        *errorText = file.errorString();
    }
    QFile::remove(temporary);
    return false;
}
} // namespace

QString DataDirectory::installedRegister(const QString &programDir)
{
    return QDir::cleanPath(withSlash(programDir) + QStringLiteral(MERVANTA_INSTALLED_REGISTER));
}

QString DataDirectory::locate(const QString &programDir, const QString &userDir, QString *errorText)
{
    const QString program = withSlash(programDir);
    const QString installed = installedRegister(program);
    const bool isInstalled = QFileInfo::exists(installed);
    if (!isInstalled && QFileInfo(program).isWritable())
        return program;

    const QString user = withSlash(userDir);
    const QString target = user + kDataFile;
    if (QFileInfo::exists(target))
        return user;
    if (!QDir().mkpath(user)) {
        *errorText = Messages::DataDirectoryNotMade(QDir::toNativeSeparators(user));
        return QString();
    }
    // A program in a directory it cannot write that came without an installation (a
    // read-only copy) starts from the register beside it.
    const QString source = isInstalled ? installed : program + kDataFile;
    if (!QFileInfo::exists(source))
        return user; // the start reports the missing data file
    QString reason;
    if (!copyEmptyRegister(source, target, &reason)) {
        *errorText = Messages::DataFileNotMade(QDir::toNativeSeparators(user), kDataFile, reason);
        return QString();
    }
    return user;
}
