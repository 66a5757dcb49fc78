#pragma once

#include <QString>

// Removal of a folder the program clears. A symbolic link or a junction is removed as the
// link itself and never followed, wherever it stands: as the folder named or anywhere
// below it. So nothing outside the folder's own tree is ever deleted.

// Whether the path is a symbolic link or a junction, also one whose target is missing.
bool IsLink(const QString &path);

// Deletes the path: a file or a link as itself, a directory with everything in it. True
// when nothing is left of it (also when there was nothing).
bool RemoveTree(const QString &path);
