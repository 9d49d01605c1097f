// A target that stops by itself: the program's pointer in RAM overwritten,
// as a runaway write leaves it, and Continue pressed. The simulated core
// halts on the store through the pointer; the window shows the halt
// (Continue offered again, Halt not) and the console says where the CPU
// stopped and which access failed.
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"
#include "tests/app/AppRoadFixture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace app_road;

class FaultHaltRoad : public AppRoad {
protected:
    // Waits for the device thread alone: the user-interface thread delivers
    // no event meanwhile.
    static bool WaitWithoutEvents(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadLimitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The program shown and started with the button; the addresses the
    // reset stops at and its run to the break symbol ends at.
    void StartAndFindResetAndMain()
    {
        ShowAndWaitForTheProgram();
        ASSERT_FALSE(HasFatalFailure());
        StartWithTheButton();
        ASSERT_FALSE(HasFatalFailure());
        mainAddress = facts.SymbolAddress(QStringLiteral("main"));
        resetAddress = facts.SymbolAddress(QStringLiteral("Reset_Handler")) & ~U64(1);
        ASSERT_NE(resetAddress, ~U64(1));
    }

    // Reset & Break At Symbol with the device thread held from the reset's
    // halt until the windows have heard of it (the run to main it starts
    // cannot begin before), then the device left to reach main while the
    // windows are not told. `whileHeld` runs while the thread is held.
    void ResetToMainUnseen(qsizetype shownBefore, const std::function<void()>& whileHeld = {})
    {
        main->ui.actionDebugResetBreakAtSymbol->trigger();
        ASSERT_TRUE(WaitWithoutEvents([&] { return device->IsTargetHaltedCopy() && Pc() == resetAddress; }))
            << "no reset: pc 0x" << std::hex << Pc();
        {
            std::unique_lock hold(device->DeviceThreadLock());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return shown->halts.size() > shownBefore && shown->halts.last() == resetAddress; },
                kRoadLimitMs))
                << "the reset's halt was not reported";
            if (whileHeld)
                whileHeld();
        }
        ASSERT_TRUE(WaitWithoutEvents([&] { return device->IsTargetHaltedCopy() && Pc() == mainAddress; }))
            << "the target did not run on to main: pc 0x" << std::hex << Pc();
    }

    U64 mainAddress = 0;
    U64 resetAddress = 0;
};

TEST_F(FaultHaltRoad, ContinueIntoAFaultShowsTheHaltAndSaysWhy)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());

    // main stores through g_state_ptr once a pass (nm gives its place); no
    // memory of the device lies at 0x60000000.
    const U64 pointer = facts.SymbolAddress(QStringLiteral("g_state_ptr"));
    ASSERT_NE(pointer, ~U64(0));
    const U32 nowhere = 0x60000000u;
    ASSERT_EQ(device->WriteMemAsync(pointer, 4, reinterpret_cast<const U8*>(&nowhere), 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetWord(pointer) == nowhere; }, kRoadLimitMs));

    QAction* cont = main->ui.actionDebugContinue;
    QAction* halt = main->ui.actionDebugHalt;
    const qsizetype halts = Halts();
    ASSERT_TRUE(cont->isEnabled());
    cont->trigger();
    ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cont->isEnabled() && !halt->isEnabled(); }, kRoadLimitMs))
        << "continue " << cont->isEnabled() << ", halt " << halt->isEnabled();
    EXPECT_EQ(facts.PlaceOf(Pc()).function, QStringLiteral("main"));

    // g_state_ptr->origin.y: the halfword at offset 6 of the state.
    const QString why = QStringLiteral("The CPU stopped on a fault at 0x%1 (access to 0x60000006 failed)")
                            .arg(QString::number(Pc(), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Console()->GetText().contains(why); }, kRoadLimitMs))
        << why.toStdString() << "\nconsole:\n"
        << Console()->GetText().right(1000).toStdString();
}

// Reset & Break At Symbol after a fault: the reset reports a halt at the
// reset address, then the target runs on to main. The target can stand
// halted at main before the windows are told of that run and of its halt;
// a status "CPU halted" and the halted target at main do not yet mean the
// reset has ended, and the halt the windows show next is still the
// reset's, not one of the next Continue.
TEST_F(FaultHaltRoad, ResetToMainHasEndedWhenTheWindowsAreToldOfTheHaltAtMain)
{
    StartAndFindResetAndMain();
    ASSERT_FALSE(HasFatalFailure());

    const U64 pointer = facts.SymbolAddress(QStringLiteral("g_state_ptr"));
    const U32 nowhere = 0x60000000u;
    ASSERT_EQ(device->WriteMemAsync(pointer, 4, reinterpret_cast<const U8*>(&nowhere), 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetWord(pointer) == nowhere; }, kRoadLimitMs));
    const qsizetype halts = Halts();
    main->ui.actionDebugContinue->trigger();
    ASSERT_TRUE(WaitHalted(halts)) << statusTexts.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownHaltedAt(Pc()); }, kRoadLimitMs));
    ASSERT_NE(Pc(), resetAddress);

    const qsizetype shownBefore = shown->halts.size();
    const qsizetype statusBefore = Halts();
    ResetToMainUnseen(shownBefore);
    ASSERT_FALSE(HasFatalFailure());
    // What the status texts and the device say now: the reset seems done.
    ASSERT_GT(Halts(), statusBefore);
    ASSERT_EQ(statusTexts.last(), QStringLiteral("CPU halted"));
    EXPECT_FALSE(ShownHaltedAt(mainAddress)) << "the halt at main counted before the windows heard of it";

    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownHaltedAt(mainAddress); }, kRoadLimitMs))
        << "halts shown: " << shown->halts.size() << ", pc 0x" << std::hex << Pc();
    EXPECT_EQ(shown->halts.mid(shownBefore).first(), resetAddress);

    // Continue now runs the program: the halt the windows hear of next is
    // the one Halt asks for.
    const int resumes = shown->userResumes;
    main->ui.actionDebugContinue->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->userResumes > resumes; }, kRoadLimitMs));
    EXPECT_FALSE(shown->HaltedSinceTheLastResume());
}

// Reset & Break At Symbol as the user meets it: one run from the reset to
// main. From the reset's report until the windows are told of the halt at
// main the target counts as running: Halt is offered, Continue is not, as a
// Continue there would either queue behind the run or, once the run had
// ended unseen, resume the target from main, past the stop asked for.
TEST_F(FaultHaltRoad, ResetToMainIsOneRunContinueComesBackAtMain)
{
    StartAndFindResetAndMain();
    ASSERT_FALSE(HasFatalFailure());
    QAction* cont = main->ui.actionDebugContinue;
    QAction* halt = main->ui.actionDebugHalt;
    // Resumes the user asks for reach the windows at once, before the job.
    struct AskedResumes : CDeviceEventListener {
        void OnDeviceAboutToResume(RESUME_MODES mode) override { count += mode == GO_USER ? 1 : 0; }
        int count = 0;
    } asked;
    const auto offered = [&] {
        return QStringLiteral("continue %1 %2, halt %3 %4")
            .arg(cont->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                 cont->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                 halt->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                 halt->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"))
            .toStdString();
    };

    const qsizetype shownBefore = shown->halts.size();
    // The windows hear of the reset; the run to main is asked for but
    // cannot begin while the device thread is held. Then the device reaches
    // main; the windows are not told yet.
    ResetToMainUnseen(shownBefore, [&] {
        EXPECT_TRUE(halt->isEnabled() && !cont->isEnabled()) << "before the run to main: " << offered();
        cont->trigger();
    });
    ASSERT_FALSE(HasFatalFailure());
    // The actions are worked out again now and then (a window's content or
    // focus changes): the target stands halted at main, but until the
    // windows have heard of that halt it is still the run's.
    main->UpdateActions();
    EXPECT_TRUE(halt->isEnabled() && !cont->isEnabled()) << "at main, unseen: " << offered();
    cont->trigger();
    EXPECT_EQ(asked.count, 0) << "a Continue was taken during the run to main";

    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownHaltedAt(mainAddress); }, kRoadLimitMs))
        << "pc 0x" << std::hex << Pc() << ", halts shown " << std::dec << shown->halts.size();
    EXPECT_TRUE(cont->isEnabled() && !halt->isEnabled()) << "halted at main: " << offered();

    // Now Continue runs the program, and Halt stops it.
    const int resumes = shown->userResumes;
    cont->trigger();
    EXPECT_EQ(asked.count, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->userResumes > resumes && halt->isEnabled(); }, kRoadLimitMs))
        << offered();
}

// The moments at which a script's Continue can meet the halt at main the
// windows have not heard of, in the order the device passes them.
enum class Unseen {
    Judging,     // the device thread is still judging the halt: no report posted
    Posted,      // the run's resume and the halt's report both wait for the windows
    ResumeHeard, // the windows have heard of the run's resume, not of its halt
};

// Holds the device thread in its judging of the halt at `at` (it looks the
// run's breakpoint up there to clear it) until the windows have taken every
// report posted before, or until released: a halt whose report the device
// has not posted yet, at a moment the target already counts as halted.
struct JudgingHold {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline CDevice* device = nullptr;
    static inline U64 at = 0;
    static inline bool armed = false;
    static inline bool held = false;
    static inline bool released = false;
    static inline decltype(TraxoApi::TRAXOARM_FindBP) probeFindBP = nullptr;

    static int FindBP(uint32_t address)
    {
        {
            std::unique_lock lock(mutex);
            if (armed && device->IsTargetHaltedCopy() && U64(device->GetCurrentPC()) == at) {
                armed = false;
                held = true;
                changed.notify_all();
                const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoadLimitMs);
                while (!released && PendingDeviceEventCount() != 0 && std::chrono::steady_clock::now() < limit)
                    changed.wait_for(lock, std::chrono::milliseconds(1));
            }
        }
        return probeFindBP(address);
    }

    static bool Held()
    {
        std::lock_guard lock(mutex);
        return held;
    }

    // Put in the probe's table with the device thread locked out, as it
    // reads the table only while it holds its lock.
    static void Install(CDevice* on, U64 address)
    {
        std::lock_guard hold(on->DeviceThreadLock());
        std::lock_guard lock(mutex);
        device = on;
        at = address;
        armed = true;
        held = released = false;
        TraxoApi& api = const_cast<TraxoApi&>(Traxo());
        probeFindBP = api.TRAXOARM_FindBP;
        api.TRAXOARM_FindBP = &FindBP;
    }

    static void Release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    static void Remove()
    {
        if (!device)
            return;
        Release();
        std::lock_guard hold(device->DeviceThreadLock());
        const_cast<TraxoApi&>(Traxo()).TRAXOARM_FindBP = probeFindBP;
        device = nullptr;
    }
};

// A script's Continue (the console's or a project's) at the halt at main
// the windows have not heard of yet, whichever of its reports they lack:
// the halt is shown first, once, then the program runs from there; the
// command is neither refused nor taken ahead of the halt.
TEST_F(FaultHaltRoad, AContinueCommandAtAnUnseenHaltShowsTheHaltFirst)
{
    StartAndFindResetAndMain();
    ASSERT_FALSE(HasFatalFailure());
    const int continueId = FindCommandIdByName(QStringLiteral("Debug.Continue"));

    for (const Unseen unseen : {Unseen::Judging, Unseen::Posted, Unseen::ResumeHeard}) {
        SCOPED_TRACE(testing::Message() << "case " << int(unseen));
        struct Removed {
            ~Removed() { JudgingHold::Remove(); }
        } removed;
        const qsizetype shownBefore = shown->halts.size();
        const int runsBefore = shown->resumes;
        ResetToMainUnseen(shownBefore, [&] {
            if (unseen == Unseen::Judging)
                JudgingHold::Install(device, mainAddress);
        });
        ASSERT_FALSE(HasFatalFailure());
        // Only the reset was heard of: its run to main not, nor its halt.
        ASSERT_EQ(shown->resumes, runsBefore) << "heard: " << shown->Recent().toStdString();
        switch (unseen) {
        case Unseen::Judging:
            ASSERT_TRUE(WaitWithoutEvents([] { return JudgingHold::Held(); })) << "the halt at main was not judged";
            break;
        case Unseen::Posted: {
            // The batch that judged the halt is over: its report is posted.
            std::lock_guard wait(device->DeviceThreadLock());
            break;
        }
        case Unseen::ResumeHeard:
            for (int i = 0; i < 10000 && shown->resumes == runsBefore; ++i) {
                if (DrainDeviceEvents(1) == 0)
                    std::this_thread::yield();
            }
            ASSERT_GT(shown->resumes, runsBefore) << "heard: " << shown->Recent().toStdString();
            break;
        }
        ASSERT_FALSE(shown->HaltedAt(mainAddress)) << "heard: " << shown->Recent().toStdString();

        const int resumes = shown->userResumes;
        EXPECT_EQ(ExecuteCommand(continueId), 0);
        JudgingHold::Release();
        EXPECT_TRUE(shown->HaltedAt(mainAddress)) << "heard: " << shown->Recent().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->userResumes > resumes; }, kRoadLimitMs))
            << "heard: " << shown->Recent().toStdString();
        EXPECT_EQ(shown->halts.mid(shownBefore), (QList<U64>{resetAddress, mainAddress}))
            << "heard: " << shown->Recent().toStdString();

        // Stopped again for the next reset.
        main->ui.actionDebugHalt->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shown->HaltedSinceTheLastResume() && device->IsTargetHaltedCopy(); }, kRoadLimitMs))
            << "heard: " << shown->Recent().toStdString();
    }
}

// The target stops on its fault before the windows have heard of the
// Continue's resume: the reports then reach them one after the other, and
// what the window offers follows them. While the resume report is the last
// one heard the target runs as far as the user can tell: the status says
// so, Halt is offered and Continue is not (a Continue there would resume
// the target from a fault stop never shown). The halt report that follows
// says where it stopped. Reports are taken one at a time here, as a busy
// window thread takes them.
TEST_F(FaultHaltRoad, AFaultBeforeTheResumeIsShownEndsWithItsHaltShown)
{
    ShowAndWaitForTheProgram();
    ASSERT_FALSE(HasFatalFailure());
    StartWithTheButton();
    ASSERT_FALSE(HasFatalFailure());
    const U64 pointer = facts.SymbolAddress(QStringLiteral("g_state_ptr"));
    const U32 nowhere = 0x60000000u;
    ASSERT_EQ(device->WriteMemAsync(pointer, 4, reinterpret_cast<const U8*>(&nowhere), 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetWord(pointer) == nowhere; }, kRoadLimitMs));
    // Nothing of the earlier halt is left to report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PendingDeviceEventCount() == 0; }, kRoadLimitMs));

    QAction* cont = main->ui.actionDebugContinue;
    QAction* halt = main->ui.actionDebugHalt;
    const int resumes = shown->resumes;
    const qsizetype halts = shown->halts.size();
    const U64 start = Pc();
    cont->trigger();
    ASSERT_TRUE(WaitWithoutEvents([&] { return device->IsTargetHaltedCopy() && Pc() != start; })) << "no fault stop";
    {
        // The batch that judged the halt is over: its report is queued.
        std::lock_guard wait(device->DeviceThreadLock());
    }
    const U64 faultPc = Pc();
    ASSERT_EQ(shown->resumes, resumes) << "the resume was shown before the fault stop";

    const auto deliverUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 10000 && !done(); ++i) {
            if (DrainDeviceEvents(1) == 0)
                return done();
        }
        return done();
    };
    ASSERT_TRUE(deliverUntil([&] { return shown->resumes > resumes; }))
        << "heard: " << shown->Recent().toStdString() << "; status "
        << statusTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(shown->halts.size(), halts) << "the halt was reported before the resume";
    EXPECT_EQ(statusTexts.last(), QStringLiteral("CPU running..."));
    // However often the actions are worked out again meanwhile.
    main->UpdateActions();
    EXPECT_TRUE(halt->isEnabled() && !cont->isEnabled())
        << "resume heard, halt not: continue " << cont->isEnabled() << ", halt " << halt->isEnabled();
    // Halt pressed there finds the target stopped already: it leaves the
    // fault stop as it is, to be shown once.
    halt->trigger();
    ASSERT_TRUE(WaitWithoutEvents([&] { return !IsJobPending(device, JT_HALT); }));

    ASSERT_TRUE(deliverUntil([&] { return shown->halts.size() > halts; })) << "the halt was not reported";
    ASSERT_TRUE(deliverUntil([] { return PendingDeviceEventCount() == 0; }));
    EXPECT_EQ(shown->halts.size(), halts + 1) << shown->Recent().toStdString();
    EXPECT_EQ(Pc(), faultPc);
    EXPECT_TRUE(ShownHaltedAt(faultPc));
    EXPECT_EQ(statusTexts.last(), QStringLiteral("CPU halted"));
    EXPECT_TRUE(cont->isEnabled() && !halt->isEnabled())
        << "halt heard: continue " << cont->isEnabled() << ", halt " << halt->isEnabled();
}

} // namespace
