#pragma once
// How long a test waits for the state its next step needs before it gives
// up. The limit only ends a wait that has already gone wrong, so a passing
// test never spends it; the plain build keeps the limit the test names. The
// sanitizer builds run our code, the simulated cores and the programs the
// tests start several times slower (ThreadSanitizer five to fifteen times,
// more on a busy machine), so there the same wait gets a multiple of it.
// Those builds give their test entries longer time-outs too (cmake/QueltHelpers.cmake).
#include "tests/support/SanitizerOptions.h"

#include <chrono>

namespace qtest_support {

inline constexpr int kSlowBuildWaitFactor = QUELT_THREAD_SANITIZER ? 10 : QUELT_ADDRESS_SANITIZER ? 4 : 1;

// The limit of a wait the plain build gives plainMs milliseconds.
constexpr int WaitLimitMs(int plainMs)
{
    return plainMs * kSlowBuildWaitFactor;
}

constexpr std::chrono::milliseconds WaitLimit(std::chrono::milliseconds plain)
{
    return plain * kSlowBuildWaitFactor;
}

} // namespace qtest_support
