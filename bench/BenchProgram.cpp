/*
 * Sets up the program in a benchmark's own directory and reports what was measured. The settings
 * path, register and program directory are in place before the user seam is installed, and that
 * before the data module opens. Failures end the process with status 1, so callers need no error
 * handling.
 */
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
    // QFile::copy does not overwrite, so a register already in the directory is kept; bench_excel
    // fills one in one process and exports from it in later ones.
    QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), appDir + QStringLiteral("data.db"));
    // The copy takes over the source's permissions, and a read-only source would leave a register
    // that cannot be written.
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
    // Linux gives ru_maxrss in kilobytes.
    return usage.ru_maxrss / 1024;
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

double Median(std::vector<double> seconds)
{
    if (seconds.empty())
        return 0;
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    // With 1, 2, 4, 9 the middle index is 2 and the result (2 + 4) / 2 = 3; with three values it
    // is index 1 alone.
    return seconds.size() % 2 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
}

QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    // The file holds more fields after the three averages, so "0.52 0.58 0.59 1/345 6789" gives
    // "0.52 0.58 0.59".
    return fields.size() < 3 ? QStringLiteral("?") : QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]);
}

void PrintAnchorRow(const QString &workload, const std::vector<double> &now, const std::vector<double> &anchor,
                    const QString &anchorName, double target, const QString &loadBefore)
{
    const double program = Median(now), other = Median(anchor);
    // The second load is read here, so the row should be printed right after the last run. An
    // anchor median of 0, as from no runs, prints the ratio 0.00 instead of dividing by zero.
    std::printf(
        "| %s | %.2f s | %s %.2f s | %.2f | <= %.2f | medians of %zu / %zu runs, alternately; load %s -> %s |\n",
        qPrintable(workload), program, qPrintable(anchorName), other, other > 0 ? program / other : 0.0, target,
        now.size(), anchor.size(), qPrintable(loadBefore), qPrintable(LoadAverage()));
    std::fflush(stdout);
}
