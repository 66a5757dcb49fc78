#pragma once

#include <QString>

// Whether paths name the same thing on this file system: other spellings of a path, links,
// and letter case only where the file system itself ignores it. Nothing is opened; the
// answers come from the file system's own identity of files (device and file number).

// Whether both paths name one and the same existing directory.
bool SameDirectory(const QString &first, const QString &second);

// Whether both paths name one and the same existing file.
bool SameFile(const QString &first, const QString &second);

// Whether the path lies inside the existing directory, at any depth (links resolved).
bool IsInsideDirectory(const QString &path, const QString &directory);

// Whether file names in this existing directory are told apart regardless of letter case:
// the existing file there, named with its letter case swapped, is the same file.
bool IgnoresLetterCase(const QString &existingFile);
