// Run control and halt handling of the device against the simulated Cortex-M3
// running the test firmware: breakpoints, conditions, run-to, data events,
// halt, instruction steps, semihosting answers, tracepoint jobs and the reset
// of hidden breakpoints.
#include "debuginfo/FileWorker.h"
#include "foundation/SysVars.h"
#include "target/BreakpointRecords.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/target/DeviceTestSupport.h"
#include "tests/support/NotApplicable.h"
#include "tests/support/WaitLimit.h"

#include <chrono>
#include <QScopeGuard>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

using namespace target_test;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct RunListener : RecordingListener {
    using RecordingListener::RecordingListener;

    std::vector<std::pair<U64, int>> halts;
    std::vector<U64> conditions;
    std::vector<U64> runToDone;
    std::vector<U64> stepInstDone;
    std::vector<U64> stepOutDone;
    std::vector<std::pair<U64, U64>> semihosting;
    int resumed = 0;
    int tpChanged = 0;
    std::function<void(U64)> onCondition;
    std::function<void(U64, U64)> onSemihosting;
    std::function<void()> onAboutToResume;
    int aboutToResume = 0;

    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.emplace_back(pc, int(reason)); }
    void OnDeviceResumeDone(RESUME_MODES) override { ++resumed; }
    void OnDeviceAboutToResume(RESUME_MODES mode) override
    {
        RecordingListener::OnDeviceAboutToResume(mode);
        ++aboutToResume;
        if (onAboutToResume)
            std::exchange(onAboutToResume, nullptr)();
    }
    void OnDeviceEvalBPCondition(U64 address) override
    {
        conditions.push_back(address);
        if (onCondition)
            onCondition(address);
    }
    void OnDeviceRunToSymbolDone(U64 pc) override { runToDone.push_back(pc); }
    void OnDeviceStepInstDone(U64 pc) override { stepInstDone.push_back(pc); }
    void OnDeviceStepOutDone(U64 pc) override { stepOutDone.push_back(pc); }
    void OnDeviceSemihostingRequest(U64 operation, U64 parameter) override
    {
        semihosting.emplace_back(operation, parameter);
        if (onSemihosting)
            onSemihosting(operation, parameter);
    }
    void OnDeviceTPStateChanged() override { ++tpChanged; }
};

class DeviceRunControl : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
        DeviceFixture::SetUp();
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok()) << "core support plug-in for the Cortex-M3 not set up";
        {
            Lock lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        ASSERT_TRUE(device->IsConnected());
        // The target may be found halted or running after the attach: either
        // way one halt report follows.
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); }));

        Lock lock(device->DeviceThreadLock());
        const TraxoApi& api = Traxo();
        api.TRAXOARM_ClrBPEx(-1);
        api.TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
        DownloadBlocks(YFile::ElfSegmentsToBlocks(session->file));
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
        DrainAll();
        log.clear();
        listener.halts.clear();
        listener.resumed = 0;
    }

    void TearDown() override
    {
        if (HasFailure()) {
            DrainAll();
            for (const std::string& line : listener.messages)
                std::printf("  device: %s\n", line.c_str());
            for (const auto& [pc, reason] : listener.halts)
                std::printf("  halt: 0x%llX reason %d\n", static_cast<unsigned long long>(pc), reason);
        }
        if (device && device->IsConnected()) {
            Lock lock(device->DeviceThreadLock());
            device->Disconnect();
        }
        DeviceFixture::TearDown();
        session.reset();
    }

    U64 Symbol(const char* name) const
    {
        const I64 index = session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        // Thumb functions carry the mode in bit 0 of their value.
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    }

    std::vector<BP> Breakpoints() const
    {
        std::vector<BP> used(BP_LIST_SIZE);
        used.resize(size_t(device->BpListCopyUsed(used.data())));
        return used;
    }

    const BP* Slot(const std::vector<BP>& table, U64 address) const
    {
        for (const BP& bp : table) {
            if (bp.Addr == address)
                return &bp;
        }
        return nullptr;
    }

    void SetUserBreakpoint(U64 address)
    {
        log.clear();
        ASSERT_EQ(device->SetBreakpointAsync(address, BP_STATE_ON, BP_TYPE_ANY), 0);
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:SetBPDone") || Contains(log, "L:SetBPFailed"); }));
        ASSERT_TRUE(Contains(log, "L:SetBPDone"));
    }

    // Runs to main and switches the firmware's semihosting requests on there:
    // start-up copies the flag's initial value.
    void RunToMainWithSemihostingOn()
    {
        const U64 main = Symbol("main");
        ASSERT_NO_FATAL_FAILURE(SetUserBreakpoint(main));
        ASSERT_NO_FATAL_FAILURE(RunUntilHalt());
        Lock lock(device->DeviceThreadLock());
        ASSERT_EQ(device->ClearBreakpoint(main), 0);
        ASSERT_EQ(Traxo().TRAXOARM_WriteU32(U32(Symbol("g_semihost_enabled")), 1), 0);
    }

    // With the device thread's lock held, this thread takes the device
    // thread's halt checks until the running target stops (30 s at most).
    void TakeHaltChecksUntilStopped()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (device->IsMarkedRunning() && std::chrono::steady_clock::now() < limit)
            device->CheckHandleHalt();
    }

    // Resumes the target and waits for the next halt report.
    void RunUntilHalt()
    {
        const size_t before = listener.halts.size();
        ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener.halts.size() > before; })) << "no halt reported";
    }

    U32 ReadWord(U64 address) const
    {
        Lock lock(device->DeviceThreadLock());
        U32 value = 0;
        U8 status = 1;
        EXPECT_EQ(Traxo().TRAXOARM_ReadMemU32(U32(address), 1, &value, &status), 1);
        return value;
    }

    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<std::string> log;
    RunListener listener{"L", &log};
};

} // namespace

TEST_F(DeviceRunControl, BreakpointAtMainReportsHaltWithHitCount)
{
    const U64 main = Symbol("main");
    SetUserBreakpoint(main);
    RunUntilHalt();
    ASSERT_EQ(listener.halts.size(), 1u);
    EXPECT_EQ(listener.halts[0], std::make_pair(main, int(HR_BREAKPOINT)));
    EXPECT_EQ(device->GetCurrentPC(), I64(main));
    EXPECT_TRUE(device->IsTargetHaltedCopy());
    const std::vector<BP> table = Breakpoints();
    ASSERT_NE(Slot(table, main), nullptr);
    EXPECT_EQ(Slot(table, main)->HitCount, 1u);
}

// A probe that reaches memory only by halting the target for the access:
// when the target has just stopped at a breakpoint by itself and run control
// has not looked yet, an access from another thread must neither resume it
// past the breakpoint nor hide the halt. The device thread is kept out
// until the access is done, so its halt detection comes last.
TEST_F(DeviceRunControl, AnAccessThatHaltsForMemoryKeepsTheTargetsOwnHalt)
{
    SysVarEntry* emulation = SysVarAt(VAR_ALLOW_BMA_EMULATION);
    const U64 savedEmulation = SysVarValue(emulation);
    SysVarSetValue(emulation, 1, false);
    const auto restore = qScopeGuard([&] { SysVarSetValue(emulation, savedEmulation, false); });
    {
        Lock lock(device->DeviceThreadLock());
        char answer[128] = {};
        ASSERT_EQ(Traxo().TRAXOARM_ExecCommand("simbmalevel 2", answer, int(sizeof answer)), 0) << answer;
        device->UpdateHWCapabilityFlags();
    }
    ASSERT_NE(device->GetDefaultMemAccessFlags() & MA_HALT_IF_RUNNING, 0u);
    // Reached once after the reset: a run past it never stops again.
    const U64 main = Symbol("main");
    SetUserBreakpoint(main);
    U8 bytes[4] = {};
    {
        Lock lock(device->DeviceThreadLock());
        ASSERT_EQ(device->Continue(), 0);
        // Polled here: the device thread, which would report it, waits.
        const auto limit = std::chrono::steady_clock::now() + qtest_support::WaitLimit(std::chrono::seconds(60));
        while (!device->IsTargetHalted() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(device->IsTargetHalted() || Traxo().TRAXOARM_IsHalted() > 0) << "the target never reached main";
        ASSERT_EQ(device->ReadMemDirect(Symbol("g_counter"), nullptr, 4, 0, 0, device->GetDefaultMemAccessFlags(), bytes,
                                        nullptr),
                  4);
    }
    ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); })) << "the halt at main was lost";
    EXPECT_EQ(listener.halts[0], std::make_pair(main, int(HR_BREAKPOINT)));
    EXPECT_EQ(device->GetCurrentPC(), I64(main));
    const std::vector<BP> table = Breakpoints();
    ASSERT_NE(Slot(table, main), nullptr);
    EXPECT_EQ(Slot(table, main)->HitCount, 1u);
}

TEST_F(DeviceRunControl, ContinueOnRunningTargetSucceedsAndHaltReportsPlainHalt)
{
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.resumed > 0; }));
    ASSERT_TRUE(DrainUntil([&] { return device->IsMarkedRunning(); }));
    {
        Lock lock(device->DeviceThreadLock());
        EXPECT_EQ(device->Continue(), 0);
    }
    DrainAll();
    EXPECT_TRUE(Contains(listener.messages, "Continue: not halted"));
    EXPECT_TRUE(listener.halts.empty());

    ASSERT_EQ(device->HaltAsync(), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); }));
    EXPECT_EQ(listener.halts[0].second, int(HR_HALTED));
    EXPECT_EQ(I64(listener.halts[0].first), device->GetCurrentPC());
    EXPECT_TRUE(device->IsTargetHaltedCopy());
}

TEST_F(DeviceRunControl, ConditionAnswersResumeUntilOneSaysHalt)
{
    const U64 workItem = Symbol("work_item");
    SetUserBreakpoint(workItem);
    ASSERT_TRUE(device->SetBpConditionFlag(workItem, true));
    // The first evaluation resumes, the second keeps the target halted.
    listener.onCondition = [&](U64 address) {
        device->SetPendingBPConditionAnswer(listener.conditions.size() < 2 ? address : address | 1);
    };
    RunUntilHalt();
    EXPECT_EQ(listener.conditions, (std::vector<U64>{workItem, workItem}));
    ASSERT_EQ(listener.halts.size(), 1u);
    EXPECT_EQ(listener.halts[0], std::make_pair(workItem, int(HR_BREAKPOINT)));
    const std::vector<BP> table = Breakpoints();
    ASSERT_NE(Slot(table, workItem), nullptr);
    EXPECT_EQ(Slot(table, workItem)->HitCount, 2u);
}

TEST_F(DeviceRunControl, RunToUserBreakpointRestoresItWithHitCount)
{
    const U64 level2 = Symbol("level2");
    {
        Lock lock(device->DeviceThreadLock());
        BP bp;
        std::memset(&bp, 0, sizeof bp);
        bp.Addr = level2;
        bp.HitCount = 5;
        bp.State = BP_STATE_ON;
        bp.PermittedType = BP_TYPE_ANY;
        ASSERT_EQ(device->SetBreakpoint(bp), 0);
    }
    ASSERT_EQ(device->RunToAsync(level2), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); }));
    EXPECT_EQ(listener.halts[0], std::make_pair(level2, int(HR_RUN_TO)));
    EXPECT_TRUE(listener.runToDone.empty()) << "level2 is not the break-at address";

    const std::vector<BP> table = Breakpoints();
    ASSERT_EQ(table.size(), 1u) << "the hidden breakpoint must be gone";
    EXPECT_EQ(table[0].Addr, level2);
    EXPECT_EQ(table[0].State, BP_STATE_ON);
    EXPECT_EQ(table[0].HitCount, 5u);
    EXPECT_EQ(device->GetSavedBreakpoint().State, BP_STATE_OFF);
    Lock lock(device->DeviceThreadLock());
    EXPECT_NE(Traxo().TRAXOARM_FindBP(U32(level2)), 0) << "the probe must hold the user breakpoint again";
}

TEST_F(DeviceRunControl, RunToBreakAddressCompletesStartup)
{
    const U64 level3 = Symbol("level3");
    {
        Lock lock(device->DeviceThreadLock());
        ASSERT_EQ(device->SetConfigParam(DCP_BREAK_ADDR, I64(level3)), 0);
    }
    ASSERT_EQ(device->RunToAsync(level3), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); }));
    EXPECT_EQ(listener.runToDone, std::vector<U64>{level3});
    EXPECT_EQ(listener.halts[0], std::make_pair(level3, int(HR_RUN_TO)));
    EXPECT_TRUE(device->IsStartupComplete());
    EXPECT_TRUE(device->IsSessionReady());
    EXPECT_TRUE(Breakpoints().empty());
}

TEST_F(DeviceRunControl, DataEventHaltsAfterTheWrite)
{
    const U64 counter = Symbol("g_counter");
    const U32 before = ReadWord(counter);
    {
        Lock lock(device->DeviceThreadLock());
        WP wp;
        std::memset(&wp, 0, sizeof wp);
        wp.Addr = counter;
        wp.State = BP_STATE_ON;
        wp.AccessType = AT_WRITE_ONLY;
        wp.AccessWidth = AW_WORD;
        wp.DataMask = ~U64(0);
        ASSERT_EQ(device->SetWatchpoint(wp), 0);
    }
    RunUntilHalt();
    EXPECT_EQ(listener.halts[0].second, int(HR_HALTED));
    EXPECT_EQ(I64(listener.halts[0].first), device->GetCurrentPC());
    // Start-up zeroes .bss: the first write may be that one.
    Lock lock(device->DeviceThreadLock());
    TRAXO_HALT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(Traxo().TRAXO_GetHaltReason(&info), TRAXO_HALT_REASON_DATA_EVENT);
    EXPECT_EQ(info.Addr, counter);
    const U32 after = ReadWord(counter);
    EXPECT_TRUE(after == before + 1 || after == 0) << before << " -> " << after;
}

TEST_F(DeviceRunControl, StepInstAdvancesOneInstructionAndStepOutLeavesTheFrame)
{
    const U64 level3 = Symbol("level3");
    SetUserBreakpoint(level3);
    RunUntilHalt();
    ASSERT_EQ(device->GetCurrentPC(), I64(level3));
    INST_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(Core::GetInstInfo(level3, &info), 0);
    ASSERT_GT(info.Size, 0u);

    ASSERT_EQ(device->StepInstAsync(), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listener.stepInstDone.empty(); }));
    EXPECT_EQ(listener.stepInstDone[0], level3 + info.Size);
    const EXEC_STATE inside = device->GetExecState();
    ASSERT_EQ(inside.SPState, 0);
    ASSERT_EQ(inside.PCState, 0);

    // The return address is not known after an instruction step: the step
    // out goes one instruction at a time until the frame is popped.
    ASSERT_EQ(device->StepOutAsync(), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listener.stepOutDone.empty(); }));
    const EXEC_STATE outside = device->GetExecState();
    EXPECT_EQ(outside.SPState, 0);
    EXPECT_GT(outside.SP, inside.SP);
    EXPECT_EQ(I64(listener.stepOutDone[0]), device->GetCurrentPC());
}

TEST_F(DeviceRunControl, SemihostingRequestResumesOnCompletion)
{
    const auto init = Core::GetPluginApi().InitSemihosting;
    if (!init)
        QUELT_SKIP_NOT_APPLICABLE("the plug-in offers no semihosting");
    ASSERT_EQ(init(""), 0);
    ASSERT_NO_FATAL_FAILURE(RunToMainWithSemihostingOn());
    listener.halts.clear();
    // Answer the first request; the target runs on and asks again.
    listener.onSemihosting = [&](U64, U64) {
        if (listener.semihosting.size() == 1)
            device->SetPendingSemihostingCompletion(0);
    };
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.semihosting.size() >= 2 || !listener.halts.empty(); }));
    ASSERT_GE(listener.semihosting.size(), 2u);
    EXPECT_EQ(listener.semihosting[0].first, 4u) << "SYS_WRITE0";
    EXPECT_TRUE(listener.halts.empty()) << "a semihosting stop is no halt";
    EXPECT_FALSE(device->IsTargetHaltedCopy());
    Core::GetPluginApi().ResetSemihosting();
}

// The user's Continue and then Halt, both queued before the device takes
// the first: the resume runs into a semihosting trap before the halt job is
// taken. That trap resumes by itself once answered, so the halt must still
// end the run.
TEST_F(DeviceRunControl, HaltQueuedBehindAResumeStopsTheTargetBetweenSemihostingRequests)
{
    const auto init = Core::GetPluginApi().InitSemihosting;
    if (!init)
        QUELT_SKIP_NOT_APPLICABLE("the plug-in offers no semihosting");
    ASSERT_EQ(init(""), 0);
    auto semihostingOff = qScopeGuard([] { Core::GetPluginApi().ResetSemihosting(); });
    ASSERT_NO_FATAL_FAILURE(RunToMainWithSemihostingOn());
    listener.halts.clear();
    listener.onSemihosting = [&](U64, U64) { device->SetPendingSemihostingCompletion(0); };
    {
        // Holding the device thread's lock, this thread takes its steps in
        // the order the race gives them.
        Lock lock(device->DeviceThreadLock());
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_EQ(device->Continue(), 0);
        // Done when the halt handling has taken the trap (the probe's
        // answer alone is not enough).
        TakeHaltChecksUntilStopped();
        ASSERT_FALSE(device->IsMarkedRunning()) << "the target never reached the semihosting request";
    }
    ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty() || listener.semihosting.size() >= 20; }));
    ASSERT_EQ(listener.halts.size(), 1u) << "the halt was lost: the target served " << listener.semihosting.size()
                                          << " semihosting requests";
    EXPECT_LE(listener.semihosting.size(), 2u);
    EXPECT_EQ(listener.halts[0].second, int(HR_HALTED));
    EXPECT_TRUE(device->IsTargetHaltedCopy());
}

// The device resumes by itself once a trap is served: after the answer to a
// semihosting request, or at once for a breakpoint instruction set to run
// on. A Halt pressed after the device looked for a halt request but before
// its resume was queued puts the halt job ahead of the resume; the halt job
// finds the target stopped on the trap, and the resume must not then run
// the program on.
TEST_F(DeviceRunControl, HaltPressedWhileTheDeviceResumesFromATrapStopsTheTarget)
{
    const auto init = Core::GetPluginApi().InitSemihosting;
    if (!init)
        QUELT_SKIP_NOT_APPLICABLE("the plug-in offers no semihosting");
    auto semihostingOff = qScopeGuard([] { Core::GetPluginApi().ResetSemihosting(); });
    ASSERT_NO_FATAL_FAILURE(RunToMainWithSemihostingOn());
    const struct {
        const char* settings;
        bool answered; // a request the service answers, or a trap run past
    } cases[] = {{"", true}, {"ModeBKPT=1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_EQ(init(c.settings), 0);
        listener.halts.clear();
        listener.semihosting.clear();
        listener.onSemihosting = nullptr;
        {
            // Holding the device thread's lock, this thread takes the device
            // thread's steps. The resume's "about to resume" event reaches
            // the listeners on this thread before its job is queued: the
            // Halt pressed there lands in the window.
            Lock lock(device->DeviceThreadLock());
            const int before = listener.aboutToResume;
            listener.onAboutToResume = [&] { ASSERT_EQ(device->HaltAsync(), 0); };
            ASSERT_EQ(device->Continue(), 0);
            TakeHaltChecksUntilStopped();
            ASSERT_FALSE(device->IsMarkedRunning()) << "the target never reached the trap";
            if (c.answered) {
                device->SetPendingSemihostingCompletion(0);
                device->CheckHandleNotifications();
            }
            ASSERT_EQ(listener.aboutToResume, before + 1) << "the device did not resume from the trap";
        }
        // The first request's event is still queued: it was answered above.
        listener.onSemihosting = [&, answered = c.answered](U64, U64) {
            if (listener.semihosting.size() > (answered ? 1u : 0u))
                device->SetPendingSemihostingCompletion(0);
        };
        const int resumesBefore = listener.aboutToResume;
        ASSERT_TRUE(DrainUntil([&] {
            return !listener.halts.empty() || listener.semihosting.size() >= 20
                || listener.aboutToResume - resumesBefore >= 20;
        }));
        ASSERT_EQ(listener.halts.size(), 1u)
            << "the halt was lost: the target passed " << listener.aboutToResume - resumesBefore << " more traps";
        EXPECT_EQ(listener.halts[0].second, int(HR_HALTED));
        EXPECT_TRUE(device->IsTargetHaltedCopy());
    }
}

TEST_F(DeviceRunControl, AProgramForALargerBoardIsReportedAtResetAndWhenItCannotRun)
{
    // The firmware with the vector table a larger board's link would give
    // it: the stack above this device's 64 KiB of RAM, or the reset handler
    // beyond its 256 KiB of flash.
    const U32 sp = ReadWord(0);
    const U32 pc = ReadWord(4);
    const struct {
        U32 sp;
        U32 pc;
        const char* atReset;
    } cases[] = {
        {0x20100000u, pc,
         "Reset: the initial stack pointer 0x20100000 lies outside the device's memory (reading the stack at "
         "0x200FFFFC failed): the target cannot run this program"},
        {sp, 0x00100001u,
         "Reset: the reset vector 0x00100000 lies outside the device's memory (reading its code failed): the "
         "target cannot run this program"},
    };
    const auto faultReported = [&] {
        for (const std::string& m : listener.messages) {
            if (m.rfind("The CPU stopped on a fault at ", 0) == 0)
                return true;
        }
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atReset);
        YFile::DataBlockList blocks = YFile::ElfSegmentsToBlocks(session->file);
        for (DataBlock& block : blocks) {
            if (block.loadAddress == 0 && block.data.size() >= 8) {
                std::memcpy(block.data.data(), &c.sp, 4);
                std::memcpy(block.data.data() + 4, &c.pc, 4);
            }
        }
        {
            Lock lock(device->DeviceThreadLock());
            DownloadBlocks(blocks);
            ASSERT_FALSE(HasFatalFailure());
            DrainAll();
            listener.messages.clear();
            ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
        }
        DrainAll();
        EXPECT_TRUE(Contains(listener.messages, c.atReset));

        // A run stops at once on the fault, and says why.
        listener.messages.clear();
        RunUntilHalt();
        DrainAll();
        EXPECT_TRUE(faultReported());
        // So does a step from there.
        listener.messages.clear();
        listener.stepInstDone.clear();
        ASSERT_EQ(device->StepInstAsync(), 0);
        ASSERT_TRUE(DrainUntil([&] { return !listener.stepInstDone.empty() || faultReported(); }));
        DrainAll();
        EXPECT_TRUE(faultReported());
    }
    // The program as linked for this device: nothing to report.
    {
        Lock lock(device->DeviceThreadLock());
        DownloadBlocks(YFile::ElfSegmentsToBlocks(session->file));
        listener.messages.clear();
        ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
    }
    DrainAll();
    for (const std::string& m : listener.messages)
        EXPECT_EQ(m.find("outside the device's memory"), std::string::npos) << m;
}

// A reset whose report makes a listener start a run from the reset's PC, as
// the debug session runs on to the break symbol: the listeners told of the
// reset after it hear the reset's halt as the ones before did, though the
// run may have left the reset's PC by then. From the run's request until its
// halt's report is dispatched the run-to counts as under way.
TEST_F(DeviceRunControl, EveryListenerHearsTheResetsHaltThoughARunLeavesFromThere)
{
    const U64 level2 = Symbol("level2");
    struct RunStarter : CDeviceEventListener {
        CDevice* device = nullptr;
        U64 to = 0;
        bool underway = false;
        bool arrived = false;
        bool underwayAtItsEnd = false;
        void OnDeviceResetDone(U64, RESET_MODES) override
        {
            {
                // Held, so that the device thread cannot take the run and end
                // it before the question is asked, as a slow build lets it.
                std::lock_guard hold(device->DeviceThreadLock());
                device->RunToAsync(to);
                underway = device->IsRunToUnderway();
            }
            // The device thread runs on while the listeners are told of the
            // reset: here it reaches the run's end before the next is told.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(device->IsTargetHaltedCopy() && device->GetProcessorPC() == I64(to))
                   && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            arrived = device->GetProcessorPC() == I64(to);
            // Its halt is not reported yet (this report is still being
            // dispatched): the run is still under way for the windows.
            underwayAtItsEnd = device->IsRunToUnderway();
        }
    };
    RunStarter starter;
    starter.device = device;
    starter.to = level2;
    RunListener late("Late", nullptr);

    ASSERT_EQ(device->ResetAsync(RM_BREAK_AT_SYMBOL), 0);
    const std::pair<U64, int> runsEnd(level2, int(HR_RUN_TO));
    ASSERT_TRUE(DrainUntil([&] { return !late.halts.empty() && late.halts.back() == runsEnd; }));
    ASSERT_TRUE(starter.arrived);
    EXPECT_TRUE(starter.underway);
    EXPECT_TRUE(starter.underwayAtItsEnd);
    EXPECT_FALSE(device->IsRunToUnderway());
    ASSERT_EQ(listener.halts.size(), 2u);
    EXPECT_NE(listener.halts[0].first, level2);
    EXPECT_EQ(listener.halts[1], runsEnd);
    EXPECT_EQ(late.halts, listener.halts) << "the listeners disagree on the reset's halt";
}

TEST_F(DeviceRunControl, ResetClearsHiddenBreakpointsOnly)
{
    const U64 level1 = Symbol("level1");
    const U64 level2 = Symbol("level2");
    Lock lock(device->DeviceThreadLock());
    ASSERT_EQ(device->SetBreakpoint(level1, BP_STATE_ON_HIDDEN, BP_TYPE_ANY), 0);
    ASSERT_EQ(device->SetBreakpoint(level2, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
    EXPECT_EQ(device->BpListFind(level1), -1);
    EXPECT_EQ(Traxo().TRAXOARM_FindBP(U32(level1)), 0);
    EXPECT_GE(device->BpListFind(level2), 0);
    EXPECT_NE(Traxo().TRAXOARM_FindBP(U32(level2)), 0);
}

TEST_F(DeviceRunControl, TracepointJobsKeepTheTableAndReportStateChanges)
{
    TP tps[2];
    std::memset(static_cast<void*>(tps), 0, sizeof tps);
    tps[0].Op = TP_OP_START_TRACE;
    tps[0].Addr = Symbol("level1");
    tps[0].State = 1;
    tps[1].Op = TP_OP_STOP_TRACE;
    tps[1].Addr = Symbol("level3");
    tps[1].State = 1;

    auto post = [&](int type, U32 count, const TP* records) {
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = type;
        job.Arg[0] = count;
        if (records) {
            ASSERT_EQ(CopyJobParam(&job, 0, sizeof(TP) * count, records), 0);
        }
        const int before = listener.tpChanged;
        ASSERT_EQ(ScheduleJob(device, &job), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener.tpChanged > before; }));
    };
    auto used = [&] {
        TP out[BP_LIST_SIZE];
        return device->TpListCopyUsed(out);
    };

    post(JT_SET_TPS, 2, tps);
    EXPECT_EQ(used(), 2);
    post(JT_CLEAR_TPS, 1, tps);
    EXPECT_EQ(used(), 1);
    EXPECT_EQ(device->TpListFind(tps[1]), 1) << "removal leaves a hole";
    post(JT_CLEAR_ALL_TPS, 0, nullptr);
    EXPECT_EQ(used(), 0);
}
