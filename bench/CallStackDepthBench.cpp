// The frame register tables of the call stack under the largest depth
// limit: the memory the limit itself takes, what the first halt's pass
// takes before it holds any frame beyond the first, and what a stack of N
// frames takes in both rows (the frames being unwound and those shown).
// Each shape runs in a process of its own, so that no shape reuses what
// another freed. Prints resident memory in MiB, for the default limit and
// the largest, and for comparison what marking every frame of the limit at
// a halt (as a pass did before it reset only the frames in use) made.
//
//   bench_callstack_depth [--limit L --held N [--reset-all]]
#include "bench/ProcessMemory.h"
#include "symbols/CCallStack.h"
#include "target/CoreModule.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <initializer_list>

namespace {

// The Arm core's unwinder registers (r0-r15 and xPSR).
constexpr U32 kDepthBenchRegisters = 17;

double DepthBenchMiB(qint64 kib)
{
    return double(kib) / 1024.0;
}

// One shape in this process: its three figures on one line.
int RunDepthShape(U32 limit, U32 held, bool resetAll)
{
    const qint64 start = bench::ResidentKiB();
    Core::ResizeFrameRegCache(limit, kDepthBenchRegisters);
    const qint64 sized = bench::ResidentKiB();
    if (resetAll) {
        for (U32 f = 0; f < limit; ++f)
            Core::ResetFrameRegs(0, f);
    } else {
        // The first halt's pass: no target connected, so it ends after
        // setting up frame 0.
        CCallStack::Instance()->Unwind();
    }
    const qint64 halted = bench::ResidentKiB();
    // A pass that held this many frames, published to the shown row.
    for (U32 f = 0; f < held; ++f) {
        Core::AllocFrameRegs(0, f);
        Core::AllocFrameRegs(1, f);
    }
    const qint64 holding = bench::ResidentKiB();
    std::printf("%-8u %-8u %-10s %12.1f %15.1f %10.1f\n", limit, held, resetAll ? "all" : "in use",
                DepthBenchMiB(sized - start), DepthBenchMiB(halted - sized), DepthBenchMiB(holding - halted));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype limitAt = args.indexOf(QStringLiteral("--limit"));
    const qsizetype heldAt = args.indexOf(QStringLiteral("--held"));
    if (limitAt >= 0 && heldAt >= 0)
        return RunDepthShape(args.value(limitAt + 1).toUInt(), args.value(heldAt + 1).toUInt(),
                             args.contains(QStringLiteral("--reset-all")));
    std::printf("%-8s %-8s %-10s %12s %15s %10s\n", "limit", "frames", "halt reset", "limit MiB", "first halt MiB",
                "held MiB");
    std::fflush(stdout);
    struct Shape {
        U32 limit;
        U32 held;
        bool resetAll;
    };
    for (const Shape shape : {Shape{50, 1, false}, Shape{50, 50, false}, Shape{100000, 1, false},
                              Shape{100000, 50, false}, Shape{100000, 1000, false}, Shape{100000, 100000, false},
                              Shape{50, 1, true}, Shape{100000, 1, true}}) {
        QStringList shapeArgs{QStringLiteral("--limit"), QString::number(shape.limit), QStringLiteral("--held"),
                              QString::number(shape.held)};
        if (shape.resetAll)
            shapeArgs << QStringLiteral("--reset-all");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), shapeArgs);
        if (!child.waitForFinished(120000) || child.exitCode() != 0)
            std::printf("shape %u/%u did not finish\n", shape.limit, shape.held);
    }
    return 0;
}
