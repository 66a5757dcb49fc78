#include "BenchProgram.h"

#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <sys/resource.h>

void PrepareBenchProgram(const QString &appDir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, appDir + QStringLiteral("settings"));
    QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), appDir + QStringLiteral("data.db"));
    QFile::setPermissions(appDir + QStringLiteral("data.db"), QFile::ReadOwner | QFile::WriteOwner);
    SystemInfo().setAppDir(appDir);
}

long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void SilentProgress::processEvents()
{
    QCoreApplication::processEvents();
}
