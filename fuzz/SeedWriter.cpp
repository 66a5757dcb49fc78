// Writes the seeds a fuzz target makes in code into a corpus directory:
//   mervanta_fuzz_seeds <target> <directory>
//   mervanta_fuzz_seeds --list          the names of all targets, one a line
#include "FuzzTarget.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("--list")) {
        for (const FuzzTarget &target : FuzzTargets())
            std::printf("%s\n", target.name);
        return 0;
    }
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: mervanta_fuzz_seeds <target> <directory>\n");
        // Exit code 2 means wrong arguments or an unknown target, 1 a directory or file that could
        // not be written.
        return 2;
    }
    const FuzzTarget *target = FindFuzzTarget(arguments[1]);
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", qPrintable(arguments[1]));
        return 2;
    }
    QDir directory(arguments[2]);
    // Creates the directory itself with any missing parents, and succeeds when it already exists.
    if (!directory.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(arguments[2]));
        return 1;
    }
    for (const QByteArray &seed : target->seeds()) {
        // Named by content: a second run rewrites the same files, equal seeds share one, and a
        // changed seed gets a new file beside the old one.
        const QString name = QStringLiteral("seed-") +
                             QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
        QFile file(directory.filePath(name));
        // The first failure ends the run; seeds written before it stay in the directory.
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
