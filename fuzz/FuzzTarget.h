#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

// One fuzz target: an entry that runs one of the program's real code paths on arbitrary
// bytes and checks its properties, and the seed inputs it starts from, made in code.
// libFuzzer drives the entries in the fuzz build; the regression test replays the seeds
// and every committed input under fuzz/corpus/<name>/ in the normal suite.
struct FuzzTarget {
    const char *name;
    void (*run)(const uint8_t *data, size_t size);
    QList<QByteArray> (*seeds)();
};

const QList<FuzzTarget> &FuzzTargets();
const FuzzTarget *FindFuzzTarget(const QString &name);

// A property a target checks does not hold. The default handler prints the message and
// aborts, so libFuzzer keeps the input; the regression test installs one that throws.
using FuzzFailureHandler = void (*)(const QString &message);
void SetFuzzFailureHandler(FuzzFailureHandler handler);
[[noreturn]] void FuzzFailure(const char *file, int line, const QString &message);

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            FuzzFailure(__FILE__, __LINE__, QStringLiteral(#condition) + QStringLiteral(": ") + (detail));             \
    } while (0)
