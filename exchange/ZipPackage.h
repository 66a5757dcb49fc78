#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

// What the readers of zip packages (Unc packages, .xlsx workbooks) share.

// The file name as the archive library takes it: UTF-8 on Windows, the local encoding
// elsewhere.
inline QByteArray ZipFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// The most a package may unpack to: 100 times its size plus 100 MB.
constexpr qint64 PackageExpansionLimit(qint64 packageSize)
{
    return 100 * packageSize + 100 * 1024 * 1024;
}
