#pragma once

#include "core/Progress.h"
#include "core/UserInterface.h"

#include <QString>
#include <vector>

#include <vector>

// What every benchmark needs around the program: a program directory of its own with a
// fresh empty register, a progress sink, and the process's peak memory.

class TfrmDm;

// Copies the empty database into the directory (ending in "/"), points the settings store
// and the program directory there.
void PrepareBenchProgram(const QString &appDir);

// PrepareBenchProgram, then the user seam installed and the data module opened; a data
// module that does not open ends the benchmark.
void OpenBenchProgram(const QString &appDir, UserInterface &ui, TfrmDm &dm);

// The peak resident memory of this process so far, in megabytes.
long PeakMegabytes();

// A progress sink that keeps only what a summary needs and lets pending events run.
class SilentProgress : public Progress {
public:
    void setTitle(const QString &) override {}
    void setCounterText(const QString &) override {}
    void setCounterVisible(bool) override {}
    void setGaugeVisible(bool) override {}
    void setMaximum(qint64 value) override { max = value; }
    void setPosition(qint64 value) override { pos = value; }
    qint64 maximum() const override { return max; }
    qint64 position() const override { return pos; }
    void appendLine(const QString &) override { ++lines; }
    void processEvents() override;
    bool aborted() const override { return false; }

    qint64 max = 0;
    qint64 pos = 0;
    int lines = 0;
};

// A user seam for benchmarks: every message box is printed and answered with its first
// button; no file is chosen and no dialog shown.
class PrintingUi : public UserInterface {
public:
    int messageBox(const QString &text, const QString &, unsigned) override;
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    int execDialog(QObject *) override { return 0; }
};

// Prints what went wrong and ends the benchmark.
[[noreturn]] void BenchFail(const QString &what);

// The median of the times (the mean of the middle two for an even number).
double Median(std::vector<double> seconds);

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg tells it.
QString LoadAverage();

// One row of the table of workloads against their anchors: the medians of the runs, their
// ratio, the target, the number of runs and the load at the start and the end.
void PrintAnchorRow(const QString &workload, const std::vector<double> &now, const std::vector<double> &anchor,
                    const QString &anchorName, double target, const QString &loadBefore);
