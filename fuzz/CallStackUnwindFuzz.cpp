// The call-stack unwinder over a stack the fuzzer overwrites. The call-frame
// test firmware runs on the simulated Cortex-M3 into its recursion (fact
// called four deep below main); the input's bytes are then written over its
// stack, from below the stack pointer up to the reset handler's frame, and a
// whole unwind pass runs through the device and its data manager as after a
// halt: saved return addresses and frame pointers anywhere, frames that
// point at themselves or at each other, reads that fail. Each pass must end,
// with no more frames than the depth limit and with its reason as a text;
// every frame's texts are asked as the call stack window shows them. The
// stack is put back after each input.
//
// Input: two bytes give the offset into the stack area, the rest is written
// there (cut at the area's end).
#include "FuzzSimulatedTarget.h"

#include "symbols/CCallFrame.h"
#include "symbols/CCallStack.h"

#include <QCoreApplication>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Below the stack pointer too: a frame read past it must fail safely.
constexpr U32 kBelowSp = 64;

void fail(const char* what)
{
    std::fprintf(stderr, "unwind: %s\n", what);
    std::abort();
}

// One whole pass; false when it did not end.
bool unwindPass()
{
    bool done = false;
    CCallStack* stack = CCallStack::Instance();
    const auto connection = QObject::connect(stack, &CCallStack::UnwindComplete, [&] { done = true; });
    stack->UnwindAll();
    const bool ended = fuzz_setup::DrainUntil([&] { return done; });
    QObject::disconnect(connection);
    return ended;
}

struct StackArea {
    U32 start = 0;
    QByteArray clean;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_call_stack_unwind";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    static fuzz_setup::SimulatedProgram program;
    static const StackArea area = [] {
        StackArea a;
        if (!program.Start(QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_frames_O0.elf"))
            || !program.RunTo(program.SymbolAddress("fact"), 4) || !unwindPass())
            return a;
        const QList<CCallFrame> frames = CCallStack::Instance()->GetFrames();
        if (frames.size() < 5)
            return a;
        // From below frame 0's stack pointer to the outermost frame's CFA.
        a.start = U32(frames.first().sp) - kBelowSp;
        a.clean = program.Read(a.start, U32(frames.last().cfa) - a.start);
        return a;
    }();
    // A replay that checks nothing must not pass.
    if (area.clean.isEmpty())
        fail("the firmware did not halt in its recursion on the simulated target");
    if (size < 2)
        return 0;

    const U32 offset = (U32(data[0]) | (U32(data[1]) << 8)) % U32(area.clean.size());
    QByteArray stack = area.clean;
    const qsizetype count = qMin(qsizetype(size - 2), stack.size() - qsizetype(offset));
    std::memcpy(stack.data() + offset, data + 2, size_t(count));
    if (!program.Write(area.start, stack))
        fail("the stack could not be written");

    if (!unwindPass())
        fail("the unwind pass did not end");
    const CCallStack* result = CCallStack::Instance();
    if (U32(result->GetFrames().size()) > qMax<U32>(Core::GetFrameRegCacheFrames(), 1))
        fail("more frames than the depth limit");
    if (result->FormatUnwindStopReason().isEmpty())
        fail("a pass ended without its reason");
    for (const CCallFrame& frame : result->GetFrames()) {
        frame.GetReturnAddressText();
        frame.GetFunctionName();
    }

    if (!program.Write(area.start, area.clean))
        fail("the stack could not be put back");
    return 0;
}
