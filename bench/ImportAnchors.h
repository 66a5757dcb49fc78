#pragma once

#include "core/HickeyInfo.h"

#include <QFile>
#include <QString>
#include <QStringList>

// The anchors the imports are measured against: the sqlite3 shell inserting the rows an
// import writes into an empty copy of the register's table in one transaction, and then
// writing over them by licence number in one transaction. The scripts are made before
// anything is timed; the shell's run of each is timed.
class ImportAnchorScripts {
public:
    // The scripts and the anchor's database go into dir; the table is made as the
    // program's register has it.
    explicit ImportAnchorScripts(const QString &dir);
    ~ImportAnchorScripts();

    void add(const THickeyInfo &record);
    void close();
    // Wall seconds of the shell running the insert, then the update script.
    double runInsert();
    double runUpdate();
    // The anchor's table empty again, as it was made (not timed).
    void emptyDatabase();

private:
    QString m_dir;
    QFile m_inserts, m_updates;
    QString m_now;
};

// Runs a program with its standard input from a file (or none), its output discarded;
// returns its wall time in seconds. A failure ends the benchmark.
double TimedRun(const QString &program, const QStringList &arguments, const QString &input = QString());
