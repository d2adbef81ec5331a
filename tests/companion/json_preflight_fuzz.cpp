// libFuzzer entry for runs by hand (clang with -fsanitize=fuzzer): the same consistency checks as the
// seeded mutation test, on whatever the fuzzer makes.
#include "companion/companion_preflight_limits.h"
#include "preflight_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = sorvane::companion::test::check_preflight_consistency(
        input, sorvane::companion::k_companion_preflight_limits);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
