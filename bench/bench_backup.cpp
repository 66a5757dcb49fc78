// A copy of a 100,000-record register through the program (the online backup in steps,
// the window's events running between them, the copy checked) against the sqlite3 program's
// ".backup" of the same file, alternately, five times each: the medians, their ratio
// (target: at most 2), and the longest gap between two passes of the event loop during the
// program's copy, which says how long the window could not answer.
#include "BenchProgram.h"
#include "PendingLicenses.h"
#include "core/Dm.h"
#include "core/RegisterStore.h"
#include "core/SystemInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kRecords = 100000;
constexpr int kRounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The program's copy, with a timer that fires on every pass of the event loop measuring
// the gaps between passes.
double programCopy(const QString &target, qint64 *longestGapMs)
{
    QFile::remove(target);
    QElapsedTimer sinceLastPass;
    qint64 longest = 0;
    QTimer pass;
    pass.setInterval(0);
    QObject::connect(&pass, &QTimer::timeout, [&] { longest = std::max(longest, sinceLastPass.restart()); });
    SilentProgress progress;
    QElapsedTimer timer;
    timer.start();
    sinceLastPass.start();
    pass.start();
    Dm().store().Backup(target, progress);
    pass.stop();
    longest = std::max(longest, sinceLastPass.elapsed());
    *longestGapMs = std::max(*longestGapMs, longest);
    return double(timer.nsecsElapsed()) / 1e6;
}

double shellCopy(const QString &source, const QString &target)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {source, QStringLiteral(".backup '%1'").arg(target)});
    if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
        BenchFail(QStringLiteral("sqlite3 .backup failed: ") + QString::fromLocal8Bit(shell.readAllStandardError()));
    return double(timer.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    PrintingUi ui;
    TfrmDm dm;
    OpenBenchProgram(dir.path() + QLatin1Char('/'), ui, dm);
    InsertPendingLicenses(kRecords);
    const QString dataFile = SystemInfo().DataFileName();
    std::printf("register: %d records, %lld bytes\n", kRecords, static_cast<long long>(QFile(dataFile).size()));

    std::vector<double> program;
    std::vector<double> shell;
    qint64 longestGap = 0;
    for (int round = 0; round < kRounds; ++round) {
        program.push_back(programCopy(dir.filePath(QStringLiteral("program.db")), &longestGap));
        shell.push_back(shellCopy(dataFile, dir.filePath(QStringLiteral("shell.db"))));
        std::printf("round %d: program %.1f ms, sqlite3 .backup %.1f ms\n", round + 1, program.back(), shell.back());
    }
    const double ratio = median(program) / median(shell);
    std::printf("median: program %.1f ms, sqlite3 .backup %.1f ms, ratio %.2f (target <= 2) %s\n", median(program),
                median(shell), ratio, ratio <= 2 ? "ok" : "SLOW");
    std::printf("longest gap between event-loop passes during the program's copy: %lld ms\n",
                static_cast<long long>(longestGap));
    return 0;
}
