// The libFuzzer entry of one target, chosen at build time by MERVANTA_FUZZ_TARGET.
#include "FuzzTarget.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {
const FuzzTarget *g_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Some code paths want an application object (file names, text codecs); it lives
    // for the whole fuzzing process.
    static QCoreApplication application(*argc, *argv);
    g_target = FindFuzzTarget(QStringLiteral(MERVANTA_FUZZ_TARGET));
    if (!g_target) {
        std::fprintf(stderr, "no fuzz target %s\n", MERVANTA_FUZZ_TARGET);
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_target->run(data, size);
    return 0;
}
