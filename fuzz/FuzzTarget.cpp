/*
 * Sends a failed property to one process-wide handler and finds targets by name.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace {
void abortOnFailure(const QString &message)
{
    std::fprintf(stderr, "fuzz property failed: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}
FuzzFailureHandler g_handler = abortOnFailure;
} // namespace

void SetFuzzFailureHandler(FuzzFailureHandler handler)
{
    // Null restores the aborting default, so g_handler can be called without a check.
    g_handler = handler ? handler : abortOnFailure;
}

void FuzzFailure(const char *file, int line, const QString &message)
{
    g_handler(QStringLiteral("%1:%2: %3").arg(QString::fromLocal8Bit(file)).arg(line).arg(message));
    std::abort(); // a handler must not return
}

const FuzzTarget *FindFuzzTarget(const QString &name)
{
    for (const FuzzTarget &target : FuzzTargets())
        if (QString::fromLatin1(target.name) == name)
            return &target;
    return nullptr;
}
