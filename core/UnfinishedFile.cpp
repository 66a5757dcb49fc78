/*
 * Each object picks a hidden name beside its target, writes that path into a locked note and, in
 * finish(), renames the file over the target. The destructor clears up whatever was not renamed.
 * RemoveUnfinishedFiles works from the notes alone: a note that is still locked belongs to a live
 * writer and is skipped, and the path in an unlocked one is checked before anything is deleted.
 */
#include "core/UnfinishedFile.h"

#include "core/FileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <filesystem>
#include <system_error>

namespace {
QString notesFolder(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("unfinished"));
}

std::filesystem::path fsPath(const QString &path)
{
    // UTF-16 carries Chinese file names over without a detour through the local 8-bit encoding.
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

// Whether the name is one UnfinishedFile gives: only such files are ever removed for a note.
bool isTemporaryName(const QString &fileName)
{
    // ".list.xls.1a2b3c4d.tmp" matches; "list.tmp" does not. The pattern must stay in step with
    // the name built in the constructor.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.tmp$"));
    return pattern.match(fileName).hasMatch();
}
} // namespace

UnfinishedFile::UnfinishedFile(const QString &target, const QString &dataDir) : m_target(target)
{
    const QFileInfo info(target);
    // Id128 gives 32 hex digits without braces or dashes: the first eight go into the temporary
    // name, all of them into the note's.
    const QString random = QUuid::createUuid().toString(QUuid::Id128);
    m_path = info.absoluteDir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".") + random.left(8) +
                                         QStringLiteral(".tmp"));
    const QString folder = notesFolder(dataDir);
    if (QFileInfo(folder).isSymLink() || !QDir().mkpath(folder))
        return;
    m_note.setFileName(QDir(folder).filePath(random + QStringLiteral(".note")));
    if (!m_note.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    // A note that could not be locked or fully written is dropped at once. remove() also closes
    // it, so the destructor then finds it not open.
    if (!LockOpenFile(m_note) || m_note.write(QFileInfo(m_path).absoluteFilePath().toUtf8()) < 0 || !m_note.flush())
        m_note.remove();
}

UnfinishedFile::~UnfinishedFile()
{
    if (!m_finished)
        QFile::remove(m_path);
    if (m_note.isOpen())
        m_note.remove();
}

bool UnfinishedFile::finish(QString *errorText)
{
    std::error_code error;
    // Replaces an existing target, which QFile::rename would refuse to do.
    std::filesystem::rename(fsPath(m_path), fsPath(m_target), error);
    if (error) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(error.message());
        QFile::remove(m_path);
        return false;
    }
    m_finished = true;
    return true;
}

void RemoveUnfinishedFiles(const QString &dataDir)
{
    const QString folder = notesFolder(dataDir);
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || folderInfo.isSymLink())
        return;
    const QDir notes(folder);
    for (const QFileInfo &note : notes.entryInfoList({QStringLiteral("*.note")}, QDir::Files | QDir::Hidden)) {
        if (note.isSymLink() || IsFileLocked(note.absoluteFilePath()))
            continue; // a running program writes that file
        QFile file(note.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString noted = QString::fromUtf8(file.read(64 * 1024));
        file.close();
        const QFileInfo temporary(noted);
        // The note's text is not taken on faith: a relative path, a foreign name, a link or a
        // folder is left alone, and only the note goes.
        if (temporary.isAbsolute() && isTemporaryName(temporary.fileName()) && !temporary.isSymLink() &&
            temporary.isFile()) {
            QFile::remove(temporary.absoluteFilePath());
            // A database written there (a copy of the register) may have left its journal.
            for (const QString &suffix : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
                if (const QFileInfo companion(temporary.absoluteFilePath() + suffix);
                    companion.isFile() && !companion.isSymLink())
                    QFile::remove(companion.absoluteFilePath());
        }
        QFile::remove(note.absoluteFilePath());
    }
}
