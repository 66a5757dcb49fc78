#pragma once

#include <QFile>
#include <QString>

// A file written under a temporary name beside its target and renamed over the target once
// whole, so that the target is never seen half-written and an earlier file of that name
// stays as it was until then. While the file is written, a note in the data directory's
// "unfinished" folder names it, held locked by the writing program; the next start
// (RemoveUnfinishedFiles) removes what the notes nobody holds name: their writer was
// killed or the machine went down while it wrote.
class UnfinishedFile {
public:
    // A new temporary name beside target ("." + its name + a random part + ".tmp"), noted
    // in the data directory dataDir. Without a note (the data directory cannot be written)
    // the file is still written; only a kill would then leave it behind.
    UnfinishedFile(const QString &target, const QString &dataDir);
    ~UnfinishedFile(); // the temporary file, unless renamed, and the note are removed
    UnfinishedFile(const UnfinishedFile &) = delete;
    UnfinishedFile &operator=(const UnfinishedFile &) = delete;

    // Where the file is written.
    const QString &path() const { return m_path; }
    // Renames the written file over the target. False with the system's reason (the
    // temporary file is then removed).
    bool finish(QString *errorText);

private:
    QString m_target;
    QString m_path;
    QFile m_note;
    bool m_finished = false;
};

// Removes the temporary files named by the notes in dataDir's "unfinished" folder that no
// running program holds, and those notes. Run at start.
void RemoveUnfinishedFiles(const QString &dataDir);
