// Installs the program's crash handler, then fails in the way the first
// argument names: segv, bus, fpe, abort, throw, pure, overflow, or none
// (ends normally after taking the hook down again).
#include "foundation/CrashHandler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/prctl.h>
#include <sys/resource.h>

// Outside an anonymous namespace so that their names reach the backtrace.
// The undefined-behaviour sanitizer stays out of the two faults: it would
// stop the program before the processor does (halt_on_error), and the hook
// is there for the processor's signal.
#define QUELT_REAL_FAULT __attribute__((noinline, no_sanitize("undefined")))

QUELT_REAL_FAULT void CrashOnPurpose()
{
    volatile int* p = nullptr;
    *p = 42;
}

QUELT_REAL_FAULT int DivideOnPurpose(int d)
{
    volatile int divisor = d;
    return 7 / divisor;
}

// Far deeper than any stack allows.
[[gnu::noinline]] int Recurse(int depth)
{
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > 1000000000)
        return pad[0];
    return Recurse(depth + 1) + pad[0];
}

namespace {

struct Base {
    Base() { CallPure(); }
    virtual ~Base() = default;
    virtual void Pure() = 0;
    void CallPure() { Pure(); }
};
struct Derived : Base {
    void Pure() override {}
};

} // namespace

int main(int argc, char** argv)
{
    // No core files from the failures made here.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0);

    InstallCrashHandler();
    if (!IsCrashHandlerInstalled()) {
        std::fprintf(stderr, "crash hook not installed\n");
        return 3;
    }
    const char* mode = argc > 1 ? argv[1] : "none";
    if (!std::strcmp(mode, "segv"))
        CrashOnPurpose();
    else if (!std::strcmp(mode, "fpe"))
        std::printf("%d\n", DivideOnPurpose(0));
    else if (!std::strcmp(mode, "abort"))
        std::abort();
    else if (!std::strcmp(mode, "throw"))
        throw std::runtime_error("thrown on purpose");
    else if (!std::strcmp(mode, "pure")) {
        Derived d;
        (void)d;
    }
    else if (!std::strcmp(mode, "overflow"))
        std::printf("%d\n", Recurse(0));
    ReleaseCrashHandler();
    return 0;
}
