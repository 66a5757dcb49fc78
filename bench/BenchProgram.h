#pragma once

#include "core/Progress.h"

#include <QString>

// What every benchmark needs around the program: a program directory of its own with a
// fresh empty register, a progress sink, and the process's peak memory.

// Copies the empty database into the directory (ending in "/"), points the settings store
// and the program directory there.
void PrepareBenchProgram(const QString &appDir);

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
