#pragma once

#include <QString>

// The running memo keeps its last lines only, so a run over millions of records holds no
// more than this many of them, whatever it reports.
constexpr int MemoLineLimit = 10000;

// What a long operation (an import run, an export, a package build, an upload) reports
// while it works. The progress window implements it; tests use a recording one.
class Progress {
public:
    Progress();
    virtual ~Progress();
    // A copy is a progress of its own; what is assigned leaves the object where it is.
    Progress(const Progress &) : Progress() {}
    Progress &operator=(const Progress &) { return *this; }

    // The progress of the operation running now: the one made last of those that exist (a
    // wait for the server lets its events run and sees its abort); null when none runs.
    static Progress *Innermost();

    virtual void setTitle(const QString &text) = 0;       // the title line
    virtual void setCounterText(const QString &text) = 0; // the counter line
    virtual void setCounterVisible(bool visible) = 0;
    virtual void setGaugeVisible(bool visible) = 0;
    virtual void setMaximum(qint64 maximum) = 0;
    virtual void setPosition(qint64 position) = 0;
    virtual qint64 maximum() const = 0;
    virtual qint64 position() const = 0;
    virtual void appendLine(const QString &line) = 0; // one line of the running memo (its last MemoLineLimit kept)
    virtual void processEvents() = 0;                 // lets pending window events run
    virtual bool aborted() const = 0;                 // the operator pressed the abort button
    virtual void flush() {}                           // puts what is pending on screen at once
};
