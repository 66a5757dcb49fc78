#pragma once

#include "WorkerProcess.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a shared worker told on its standard output.

// The counters of one import run ("counts <imported> <overwritten> <ignored> <failed>").
struct ImportCounts {
    int imported = 0, overwritten = 0, ignored = 0, failed = 0;
};

// The counts of every import run that came to its end, in order.
inline QList<ImportCounts> CountsOf(const WorkerProcess &worker)
{
    QList<ImportCounts> runs;
    for (const QString &line : worker.linesStartingWith(QStringLiteral("counts "))) {
        const QStringList n = line.split(QLatin1Char(' '));
        runs.append({n.value(0).toInt(), n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt()});
    }
    return runs;
}

// The message boxes the worker showed, as "<caption>|<text>".
inline QStringList BoxesOf(const WorkerProcess &worker)
{
    return worker.linesStartingWith(QStringLiteral("box "));
}

// Whether the worker showed a box with the text.
inline bool hasBox(const WorkerProcess &worker, const QString &text)
{
    for (const QString &box : BoxesOf(worker))
        if (box.section(QLatin1Char('|'), 1) == text)
            return true;
    return false;
}

// The backend process of the worker's register connection; 0 when it did not say.
inline int BackendOf(const WorkerProcess &worker)
{
    return worker.linesStartingWith(QStringLiteral("backend ")).value(0).toInt();
}

// The worker ended normally with exit code 0.
inline bool EndedWell(const WorkerProcess &worker)
{
    return !worker.crashed() && worker.exitCode() == 0;
}
