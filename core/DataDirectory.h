#pragma once

#include <QString>

// Which directory holds the register (data.db), the log, tempdir and the upload files.
//
// A program that may write into its own directory (a build folder, a folder copied by
// hand) keeps everything there, as it always has. An installed program (its directory
// cannot be written, or the installation's empty register lies beside it in
// ../share/mervanta) uses the user's application data directory instead; at the first
// start the empty register that came with the program is copied there.
class DataDirectory {
public:
    // The data directory for a program in programDir, with a trailing "/"; userDir is the
    // user's application data directory. Empty text, with the reason, when the user's
    // directory cannot be made ready.
    static QString locate(const QString &programDir, const QString &userDir, QString *errorText);
    // The empty register an installation brings for a program in programDir.
    static QString installedRegister(const QString &programDir);
};
