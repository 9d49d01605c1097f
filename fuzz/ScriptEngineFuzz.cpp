// Feeds arbitrary text to the plug-in script engine: compiles and runs it in
// a context whose continue check ends the run after a budget of steps, then
// runs a call text in the same context, as the plug-in host does after
// loading a script. Instructions and the natives' own steps (elements
// walked, text searched or copied) share the budget, so an input spends it
// as fast in a native as in a loop; a native call that runs long without
// asking the check at all is reported as a finding.
#include "scripting/engine/ESContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint64_t kFuzzStepBudget = 200000;
// A native step (an element stored, 256 code units searched) costs about
// as much as this many instructions.
constexpr uint64_t kFuzzNativeStepWeight = 16;
// Processor time between two checks beyond which the engine is taken to
// ignore its time limit: far above what any step takes, also instrumented.
constexpr int64_t kFuzzSlowGapNs = int64_t(5) * 1000 * 1000 * 1000;

int64_t ThreadProcessorNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class FuzzScriptContext : public ESContext {
public:
    bool ShouldContinue() override
    {
        const int64_t now = ThreadProcessorNs();
        if (now - lastCheckNs > kFuzzSlowGapNs) {
            std::fprintf(stderr, "script engine: %lld ms of work without asking the continue check\n",
                         static_cast<long long>((now - lastCheckNs) / 1000000));
            std::abort();
        }
        lastCheckNs = now;
        return ++steps + kFuzzNativeStepWeight * (nativeSteps - nativeBase) < kFuzzStepBudget;
    }
    void OutermostEvaluationStarting() override
    {
        steps = 0;
        nativeBase = nativeSteps;
        lastCheckNs = ThreadProcessorNs();
    }
    uint64_t steps = 0;
    uint64_t nativeBase = 0;
    int64_t lastCheckNs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    FuzzScriptContext cx;
    ESEvalResult result;
    cx.Evaluate(result, QStringLiteral("fuzz.js"), text);
    cx.ErrorText(result.value); // the value's or the error's text, converted as the runner does
    cx.Evaluate(result, QStringLiteral("call"), QStringLiteral("update(1, 'a')"));
    cx.ErrorText(result.value);
    return 0;
}
