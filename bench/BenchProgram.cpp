/*
 * Lets program code run unattended in a benchmark: it gives the program its own directory, answers
 * for the user and ends the process on failure. OpenBenchProgram does this in a fixed order, first
 * the directory, then the user interface, then the data module.
 */
#include "BenchProgram.h"

#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

void PrepareBenchProgram(const QString &appDir)
{
    // setPath affects only QSettings objects created later, so it has to come before code that
    // reads settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, appDir + QStringLiteral("settings"));
    QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), appDir + QStringLiteral("data.db"));
    // QFile::copy carries over the source's permissions, so a read-only template would otherwise
    // give a database that can't be written.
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
    // Linux reports ru_maxrss in kilobytes: 307200 becomes 300.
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
