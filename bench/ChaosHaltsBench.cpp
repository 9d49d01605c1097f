// The whole program against a halted target whose RAM is garbage: the sample
// program on the simulated core with every debug window open, and before
// each of 500 halts random writes over its RAM (the stack above all) from a
// seeded generator; the program then runs a moment and is halted, and every
// window reads what is left. A program that stops on a fault first (the
// garbage was a pointer or a return address) must say so in the console;
// a reset then starts it again. Fails, printing the seed and the halt, on a
// halt that does not come, a stop without a reason, a user-interface stall
// over 2 s or resident memory that keeps growing; a crash ends the program
// after the seed was printed. Prints the faults, the stalls and the memory
// as it goes.
//
//   bench_chaos_halts   (QUELT_CHAOS_SEED: the seed, else the clock's;
//                        QUELT_CHAOS_HALTS: halts, 500)
#include "bench/ProcessMemory.h"
#include "bench/StallMonitor.h"
#include "target/DeviceEventRing.h"
#include "tests/app/AppRoadFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using namespace app_road;

constexpr U64 kRam = 0x20000000;
constexpr U64 kRamSize = 0x10000;
// The stack lies at the top of RAM.
constexpr U64 kStackArea = 0x2000;
constexpr int kHaltLimitMs = 2000;
constexpr double kStallLimitMs = 2000.0;
// Resident memory may grow while caches fill; beyond this over the run it
// is taken for a leak.
constexpr long kGrowthLimitKb = 200 * 1024;

// The events the dispatch dropped as stale ("Skipping job event ..."), the
// last of them, for a failure's message.
QStringList& Skipped()
{
    static QStringList skipped;
    return skipped;
}

QtMessageHandler g_previousHandler = nullptr;

void NoteSkipped(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("Skipping job event"))) {
        Skipped().append(text);
        if (Skipped().size() > 8)
            Skipped().removeFirst();
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QString SkippedEvents()
{
    return Skipped().join(QStringLiteral(" | "));
}

long ResidentKb()
{
    return long(std::max<qint64>(0, bench::ResidentKiB()));
}

class ChaosHalts : public AppRoad {
protected:
    static void Pause(int ms)
    {
        QElapsedTimer pause;
        pause.start();
        SpinUntil([&] { return pause.elapsed() >= ms; }, ms + 1000);
    }

    // Waits the halt limit for done; when that runs out, waits on to tell a
    // report that never comes from one that comes late because this process
    // got too little of the processors (m_late says which).
    bool WaitOrSayHowLate(const std::function<bool()>& done)
    {
        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpu = std::clock();
        if (SpinUntil(done, kHaltLimitMs))
            return true;
        const double limitCpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        const qint64 limitWallMs = wall.elapsed();
        const bool came = SpinUntil(done, kRoadLimitMs);
        m_late = QStringLiteral("within the limit the process used %1 ms of processor time in %2 ms; ")
                     .arg(qRound(limitCpuMs))
                     .arg(limitWallMs);
        m_late += came ? QStringLiteral("it came %1 ms after the wait began").arg(wall.elapsed())
                       : QStringLiteral("it had not come %1 ms after the wait began").arg(wall.elapsed());
        return false;
    }

    QString m_late;

    void Scramble(std::mt19937_64& random)
    {
        const int writes = 1 + int(random() % 32);
        for (int w = 0; w < writes; ++w) {
            const U32 length = 1 + U32(random() % 64);
            const bool stack = random() % 2 == 0;
            const U64 base = stack ? kRam + kRamSize - kStackArea : kRam;
            const U64 span = stack ? kStackArea : kRamSize;
            const U64 address = base + random() % (span - length);
            std::vector<U8> bytes(length);
            for (U8& b : bytes) {
                // Pointers into RAM and code now and then, else any byte.
                b = U8(random());
            }
            if (length >= 4 && random() % 3 == 0) {
                const U32 pointer = U32(kRam + random() % kRamSize) & ~3u;
                std::memcpy(bytes.data(), &pointer, 4);
            }
            device->WriteMemAsync(address, length, bytes.data(), 0, 0, 0, nullptr);
        }
    }
};

TEST_F(ChaosHalts, SampleProgramEveryWindow)
{
    const U64 seed = qEnvironmentVariableIsSet("QUELT_CHAOS_SEED")
        ? qEnvironmentVariable("QUELT_CHAOS_SEED").toULongLong()
        : U64(std::chrono::steady_clock::now().time_since_epoch().count());
    const int halts = qEnvironmentVariableIsSet("QUELT_CHAOS_HALTS") ? qEnvironmentVariableIntValue("QUELT_CHAOS_HALTS")
                                                                      : 500;
    std::printf("chaos seed %llu (QUELT_CHAOS_SEED=%llu replays it)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::mt19937_64 random(seed);
    g_previousHandler = qInstallMessageHandler(NoteSkipped);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    main->resize(1600, 1000);
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    for (auto it = main->ViewActions().begin(); it != main->ViewActions().end(); ++it) {
        CWindow* window = it.value();
        if (it.key()->isEnabled() && (!window || !window->GetDock() || !window->GetDock()->isVisible()))
            it.key()->trigger();
    }
    Pause(2000);
    int open = 0;
    for (const CDockWindow* dock : main->DockWindows())
        open += dock->isVisible() ? 1 : 0;
    const long startKb = ResidentKb();
    std::printf("%d windows open, resident %ld KB\n", open, startKb);
    std::fflush(stdout);

    const U64 mainAddress = facts.SymbolAddress(QStringLiteral("main"));
    const QTimer* consoleDraw = Console()->findChild<QTimer*>(QStringLiteral("updateTimer"));
    ASSERT_NE(consoleDraw, nullptr);
    QAction* cont = main->ui.actionDebugContinue;
    QAction* halt = main->ui.actionDebugHalt;
    const QString faultText = QStringLiteral("The CPU stopped on a fault at ");
    double longest = 0.0;
    int faults = 0;
    for (int i = 0; i < halts; ++i) {
        ASSERT_TRUE(SpinUntil([&] { return cont->isEnabled(); }, kRoadLimitMs)) << "seed " << seed << ", halt " << i;
        Scramble(random);
        StallMonitor monitor;
        monitor.Start();
        const int resumes = shown->userResumes;
        const qsizetype faultsBefore = Console()->GetText().count(faultText);
        cont->trigger();
        Pause(int(random() % 20));
        // Garbage in RAM (a pointer, a return address) can stop the CPU on
        // a fault before Halt is pressed: the target then halts by itself.
        // Only a halt the windows hear of after this Continue's resume is
        // this run's.
        const auto haltedAgain = [&] {
            return shown->userResumes > resumes && shown->HaltedSinceTheLastResume() && device->IsTargetHaltedCopy();
        };
        const auto runningOrHalted = [&] { return halt->isEnabled() || haltedAgain(); };
        ASSERT_TRUE(WaitOrSayHowLate(runningOrHalted))
            << "seed " << seed << ", halt " << i << ": neither running nor halted; continue enabled "
            << cont->isEnabled() << ", status "
            << statusTexts.mid(std::max<qsizetype>(0, statusTexts.size() - 6)).join(QStringLiteral(" | ")).toStdString()
            << "; halted " << device->IsTargetHaltedCopy() << ", longest stall of this halt " << monitor.Longest()
            << " ms, events waiting " << PendingDeviceEventCount()
            << "\nwindows heard: " << shown->Recent().toStdString()
            << "\nskipped: " << SkippedEvents().toStdString() << "\n" << m_late.toStdString();
        const bool pressed = !haltedAgain();
        if (pressed)
            halt->trigger();
        ASSERT_TRUE(WaitOrSayHowLate(haltedAgain))
            << "no halt within 2 s: seed " << seed << ", halt " << i << "; halt pressed " << pressed << ", halted "
            << device->IsTargetHaltedCopy() << ", halt enabled " << halt->isEnabled() << ", status "
            << statusTexts.mid(std::max<qsizetype>(0, statusTexts.size() - 6)).join(QStringLiteral(" | ")).toStdString()
            << "\nconsole: " << Console()->GetText().right(400).toStdString()
            << "\nwindows heard: " << shown->Recent().toStdString() << "\nskipped: " << SkippedEvents().toStdString()
            << "\n" << m_late.toStdString();
        // The windows read the scrambled memory.
        Pause(100);
        monitor.Stop();
        longest = std::max(longest, monitor.Longest());
        ASSERT_LT(monitor.Longest(), kStallLimitMs) << "stall: seed " << seed << ", halt " << i;
        // The line of a fault is given to the console before the halt is
        // reported, but the console draws up to 100 ms after a line arrives:
        // its timer is idle once it has drawn all it has. The program
        // cannot run on from there: a reset starts it again.
        SpinUntil([&] { return !consoleDraw->isActive(); }, kHaltLimitMs);
        const QString console = Console()->GetText();
        const bool fault = console.count(faultText) > faultsBefore;
        ASSERT_TRUE(pressed || fault) << "stopped by itself with no reason in the console: seed " << seed << ", halt "
                                      << i << ", pc 0x" << std::hex << Pc() << ", status "
                                      << statusTexts.mid(std::max<qsizetype>(0, statusTexts.size() - 6))
                                             .join(QStringLiteral(" | "))
                                             .toStdString()
                                      << "\nconsole: " << console.right(400).toStdString();
        if (fault) {
            ++faults;
            const QString line = console.mid(console.lastIndexOf(faultText)).section(QLatin1Char('\n'), 0, 0);
            std::printf("halt %4d: %s; reset\n", i + 1, qPrintable(line));
            std::fflush(stdout);
            // The reset runs on to main; done when the windows have been
            // told of that halt. The reset's own halt at the reset address
            // comes first, and the target can stand at main before the
            // run's resume and halt are shown.
            main->ui.actionDebugResetBreakAtSymbol->trigger();
            ASSERT_TRUE(SpinUntil([&] { return ShownHaltedAt(mainAddress); }, kRoadLimitMs))
                << "no halt at main after the reset: seed " << seed << ", halt " << i << ", pc 0x" << std::hex << Pc();
        }
        if ((i + 1) % 50 == 0) {
            std::printf("halt %4d: resident %ld KB, longest stall so far %.0f ms\n", i + 1, ResidentKb(), longest);
            std::fflush(stdout);
        }
    }
    const long endKb = ResidentKb();
    std::printf("%d halts (%d of them on a fault): resident %ld -> %ld KB, longest stall %.0f ms\n", halts, faults,
                startKb, endKb, longest);
    EXPECT_LT(endKb - startKb, kGrowthLimitKb) << "seed " << seed;
}

} // namespace
