#include "BenchProgram.h"

#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <sys/resource.h>

void PrepareBenchProgram(const QString &appDir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, appDir + QStringLiteral("settings"));
    QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), appDir + QStringLiteral("data.db"));
    QFile::setPermissions(appDir + QStringLiteral("data.db"), QFile::ReadOwner | QFile::WriteOwner);
    SystemInfo().setAppDir(appDir);
}

void OpenBenchProgram(const QString &appDir, UserInterface &ui, TfrmDm &dm)
{
    PrepareBenchProgram(appDir);
    Share().setUserInterface(&ui);
    if (!dm.DataModuleCreate())
        BenchFail(QStringLiteral("the data module did not open"));
}

long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QString LoadAverage()
{
    double loads[3] = {0, 0, 0};
    if (getloadavg(loads, 3) != 3)
        return QStringLiteral("unknown");
    return QStringLiteral("%1 %2 %3").arg(loads[0], 0, 'f', 2).arg(loads[1], 0, 'f', 2).arg(loads[2], 0, 'f', 2);
}

void SilentProgress::processEvents()
{
    QCoreApplication::processEvents();
}

int PrintingUi::messageBox(const QString &text, const QString &, unsigned)
{
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return 1;
}

void BenchFail(const QString &what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}
