#pragma once

#include "core/Progress.h"

#include <QCoreApplication>
#include <QStringList>
#include <functional>

// A progress sink for tests: records what a long operation reports and can press the
// abort button after a given number of event passes. Like the real progress window it
// lets pending events run at each pass (timers, sockets, queued calls), so an operation
// that cannot bear that fails here as it would on screen; and like its memo it keeps the
// last MemoLineLimit lines (and counter lines) only, so a run over millions of records
// holds no more here than there.
class RecordingProgress : public Progress {
public:
    void setTitle(const QString &text) override { title = text; }
    void setCounterText(const QString &text) override
    {
        counter = text;
        keepLast(counters, text);
    }
    void setCounterVisible(bool visible) override { counterVisible = visible; }
    void setGaugeVisible(bool visible) override { gaugeVisible = visible; }
    void setMaximum(qint64 value) override { max = value; }
    void setPosition(qint64 value) override { pos = value; }
    qint64 maximum() const override { return max; }
    qint64 position() const override { return pos; }
    void appendLine(const QString &line) override { keepLast(lines, line); }
    void processEvents() override
    {
        QCoreApplication::processEvents();
        ++eventPasses;
        if (abortAfterPasses >= 0 && eventPasses >= abortAfterPasses)
            abortRequested = true;
        if (onEvents)
            onEvents(eventPasses);
    }
    bool aborted() const override { return abortRequested; }

    QString title;
    QString counter;
    QStringList counters;
    QStringList lines;
    bool counterVisible = true;
    bool gaugeVisible = true;
    qint64 max = 0;
    qint64 pos = 0;
    int eventPasses = 0;
    int abortAfterPasses = -1; // press abort at this event pass; -1: never
    bool abortRequested = false;
    std::function<void(int pass)> onEvents;

private:
    static void keepLast(QStringList &list, const QString &text)
    {
        if (list.size() >= MemoLineLimit)
            list.removeFirst();
        list << text;
    }
};
