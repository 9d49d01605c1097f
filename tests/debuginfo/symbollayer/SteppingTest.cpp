// Source-level stepping of the device over the Cortex-M3 test firmware on
// the simulated target, judged by the symbol layer's line table through the
// hooks the program installs; where the steps land is checked against the
// cross toolchain's addr2line and objdump.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/StartupOptions.h"
#include "target/CDevice.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceJobRing.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"
#include "tests/support/LineTableEdits.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/support/PollDeviceEvents.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Records what the device reports, with one list of PCs for each kind of finished step. A test
// notes the length of a list, starts an action and polls until the list has grown. The three kinds
// of failure share one list, since a test has to know just that a step failed.
struct StepListener : CDeviceEventListener {
    std::vector<std::string> messages;
    std::vector<U64> halts;
    std::vector<U64> stepInstDone;
    std::vector<U64> stepIntoDone;
    std::vector<U64> stepOverDone;
    std::vector<U64> stepOutDone;
    std::vector<U64> stepFailed;
    bool connected = false;

    void OnDeviceConnectDone(CONNECT_MODES) override { connected = true; }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS) override { halts.push_back(pc); }
    void OnDeviceStepInstDone(U64 pc) override { stepInstDone.push_back(pc); }
    void OnDeviceStepIntoDone(U64 pc) override { stepIntoDone.push_back(pc); }
    void OnDeviceStepOverDone(U64 pc) override { stepOverDone.push_back(pc); }
    void OnDeviceStepOutDone(U64 pc) override { stepOutDone.push_back(pc); }
    void OnDeviceStepIntoFailed(U64 pc) override { stepFailed.push_back(pc); }
    void OnDeviceStepOverFailed(U64 pc) override { stepFailed.push_back(pc); }
    void OnDeviceStepOutFailed(U64 pc) override { stepFailed.push_back(pc); }
    void OnDeviceLogMsg(const char* text, MSG_FLAGS) override { messages.emplace_back(text); }

    // The whole text must match, not a part of it.
    bool Said(const std::string& text) const
    {
        for (const std::string& m : messages) {
            if (m == text)
                return true;
        }
        return false;
    }
};

// SetUp builds the full chain: probe library, firmware file, core plug-in, symbols, then a device
// that is connected, halted, loaded with the firmware and reset. Tests move the target with RunTo
// and Step and compare the PC with addresses from the line table. TearDown also runs after a skip
// or a failure halfway through SetUp, so it has to cope with a missing device or listener.
class Stepping : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        // Without these tools the path stays empty. ToolLine and ToolAddressAfterCall then return
        // 0, and the tests leave out the comparisons that need them.
        addr2line = qtest_support::toolPath(QStringLiteral("arm-none-eabi-addr2line"));
        objdump = qtest_support::toolPath(QStringLiteral("arm-none-eabi-objdump"));

        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok()) << "core support plug-in for the Cortex-M3 not set up";
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        Core::AnalyzeProgramSections();

        StartupOptions options;
        options.debug = true;
        SetStartupOptions(options);
        // Events still queued from earlier tests are used up before the listener exists, so they
        // cannot end up in its lists.
        DrainDeviceEvents(INT_MAX);
        device = new CDevice;
        listener = std::make_unique<StepListener>();
        {
            // The lock covers just this call and is released before the waits below.
            Lock lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        // This wait ends on the connect event or on the connected state, whichever is seen first.
        // The next one insists on the state, which HaltAsync relies on.
        ASSERT_TRUE(qtest_support::PollDeviceEventsUntil([&] { return listener->connected || device->IsConnected(); }));
        ASSERT_TRUE(qtest_support::PollDeviceEventsUntil([&] { return device->IsConnected(); }));
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(qtest_support::PollDeviceEventsUntil([&] { return !listener->halts.empty(); }));

        // From here the probe library is called directly, past the device object, so the device
        // lock is held until SetUp returns.
        Lock lock(device->DeviceThreadLock());
        const TraxoApi& api = Traxo();
        api.TRAXOARM_ClrBPEx(-1);
        ASSERT_EQ(api.TRAXOARM_BeginDownload(0), 0);
        // Each block goes to its load address, which for initialized data differs from the address
        // it has at run time. A write that returns fewer bytes than asked for fails the test.
        for (const DataBlock& block : YFile::ElfSegmentsToBlocks(session->file)) {
            const auto size = U32(block.data.size());
            ASSERT_EQ(api.TRAXOARM_WriteMemEx(U32(block.loadAddress), size, block.data.constData(), 0), int(size));
        }
        ASSERT_GT(api.TRAXOARM_EndDownload(), 0);
        // The reset has to follow the download: a Cortex-M core loads its stack pointer and start
        // address from the vector table at reset, and that table has just been written.
        ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
    }

    void TearDown() override
    {
        // Messages may still be queued, so they are fetched before printing. A passing test prints
        // nothing.
        if (HasFailure() && listener) {
            DrainDeviceEvents(INT_MAX);
            for (const std::string& line : listener->messages)
                std::printf("  device: %s\n", line.c_str());
        }
        if (device) {
            if (device->IsConnected()) {
                // The inner scope releases the lock before the device is deleted, because the
                // mutex is reached through the device.
                Lock lock(device->DeviceThreadLock());
                device->Disconnect();
            }
            delete device;
            device = nullptr;
        }
        // Takes the events that the device left behind while the listener is still there to
        // receive them.
        DrainDeviceEvents(INT_MAX);
        listener.reset();
        // The options are global, so the debug setting would otherwise carry over into later
        // tests.
        SetStartupOptions(DefaultStartupOptions());
        // Undoes SetUp in reverse: the symbols were opened after the session was created, so they
        // are closed before it goes.
        CloseProgramSymbols();
        session.reset();
    }

    // A missing symbol is reported as a failure but does not stop the test, and 0 is returned for
    // it. Bit 0 is the Thumb mark and is cleared so that the result can be compared with a PC.
    U64 Symbol(const char* name) const
    {
        const I64 index = session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    }

    // The line of work.c or main.c that a source line of the function at
    // address belongs to, as the symbol layer numbers its file.
    CSrcLoc LineOf(U64 functionAddress, U32 line) const
    {
        // Only the file id of this lookup is kept. Line and column are replaced, so any address
        // inside the right file would do.
        CSrcLoc loc = GetSourceLocAtAddr(functionAddress);
        loc.line = line;
        loc.column = 0;
        return loc;
    }

    // The line addr2line gives for an address; 0 when it cannot tell.
    int ToolLine(U64 address) const
    {
        if (addr2line.isEmpty())
            return 0;
        const QString out = qtest_support::runTool(
            addr2line, {QStringLiteral("-e"), elf, QStringLiteral("0x") + QString::number(address, 16)});
        // Takes the digits after the first colon that is followed by a digit, so "/src/work.c:20"
        // gives 20. A result with no number after the colon gives 0.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(":(\\d+)")).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    // The address objdump shows after the call to callee inside caller.
    U64 ToolAddressAfterCall(const char* caller, const char* callee) const
    {
        if (objdump.isEmpty())
            return 0;
        const QString out = qtest_support::runTool(objdump, {QStringLiteral("-d"), elf});
        // A definition is shown as "<name>:", with a colon, while a call shows "<name>" alone, so
        // this finds the function and not a call to it.
        const qsizetype start = out.indexOf(QStringLiteral("<%1>:").arg(QLatin1String(caller)));
        if (start < 0)
            return 0;
        const QStringList lines = out.mid(start).split(QLatin1Char('\n'));
        // A blank line ends the function in objdump's output, so calls in later functions are not
        // looked at. The bound on k + 1 keeps the line after the call readable.
        for (qsizetype k = 1; k + 1 < lines.size() && !lines[k].isEmpty(); ++k) {
            if (lines[k].contains(QStringLiteral("\tbl\t")) && lines[k].contains(QStringLiteral("<%1>").arg(QLatin1String(callee)))) {
                // The next instruction starts with its address and a colon, so "1a4:" followed by
                // code gives 0x1a4. The first matching call in the function decides.
                const QString next = lines[k + 1].trimmed();
                return next.left(next.indexOf(QLatin1Char(':'))).toULongLong(nullptr, 16);
            }
        }
        return 0;
    }

    void RunTo(U64 address)
    {
        // SetUp has already recorded a halt, so the wait has to look for one more entry and not
        // for a filled list.
        const size_t before = listener->halts.size();
        ASSERT_EQ(device->RunToAsync(address), 0);
        ASSERT_TRUE(qtest_support::PollDeviceEventsUntil([&] { return listener->halts.size() > before; }));
        // A stop anywhere else fails here. A fatal check leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ(device->GetCurrentPC(), I64(address));
    }

    // The list must be the one the listener fills for this type of step. With another list the
    // wait would run out even though the step had finished.
    void Step(int type, std::vector<U64>& done)
    {
        const size_t before = done.size();
        // Said() then answers for this step alone and not for an earlier one.
        listener->messages.clear();
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = type;
        ASSERT_EQ(ScheduleJob(device, &job), 0);
        // A failed step ends the wait at once, so it shows up as a failure in the next check and
        // not as a timeout.
        ASSERT_TRUE(qtest_support::PollDeviceEventsUntil([&] { return done.size() > before || !listener->stepFailed.empty(); }));
        ASSERT_TRUE(listener->stepFailed.empty());
        // The PC in the event must be the one the device reports now, and no source step may still
        // be running after the event.
        EXPECT_EQ(I64(done.back()), device->GetCurrentPC());
        EXPECT_FALSE(device->IsSourceStepActive());
    }

    QString elf;
    QString addr2line;
    QString objdump;
    std::unique_ptr<core_test::FirmwareSession> session;
    // Owned by the fixture: created in SetUp and deleted in TearDown.
    CDevice* device = nullptr;
    std::unique_ptr<StepListener> listener;
};

} // namespace

// level2 line 20 calls level3: two instruction steps do not leave the line,
// so the target runs to a hidden breakpoint at line 21, through the call.
TEST_F(Stepping, StepOverCallLineLandsOnTheNextLine)
{
    const U64 level2 = Symbol("level2");
    const U64 line20 = GetSourceLineAddr(LineOf(level2, 20));
    const U64 line21 = GetSourceLineAddr(LineOf(level2, 21));
    // All bits set is the answer for a line without an address, and it must not be used as a run
    // target.
    ASSERT_NE(line20, ~U64(0));
    ASSERT_NE(line21, ~U64(0));
    // Has addr2line confirm both addresses before stepping, so a wrong line table is not mistaken
    // for a stepping fault.
    if (!addr2line.isEmpty()) {
        ASSERT_EQ(ToolLine(line20), 20);
        ASSERT_EQ(ToolLine(line21), 21);
    }
    RunTo(line20);
    Step(JT_STEP_OVER, listener->stepOverDone);
    EXPECT_TRUE(listener->Said("Maximum step count reached"));
    const I64 pc = device->GetCurrentPC();
    EXPECT_EQ(pc, I64(line21));
    if (!addr2line.isEmpty()) {
        EXPECT_EQ(ToolLine(U64(pc)), 21);
    }
    const EXEC_STATE state = device->GetExecState();
    EXPECT_EQ(state.SourceLine, 21);
    EXPECT_EQ(U32(state.SourceFileIndex), LineOf(level2, 21).fileId);
    EXPECT_EQ(state.FunctionStart, level2);
    // The step used a breakpoint of its own. None may be left in the list, or later runs would
    // stop there.
    BP table[BP_LIST_SIZE];
    EXPECT_EQ(device->BpListCopyUsed(table), 0) << "the hidden breakpoint must be gone";
}

// From main's call of level1 a step over must not stop inside the chain
// level1 -> level2 -> level3, whatever way it takes.
TEST_F(Stepping, StepOverInMainSkipsTheCallChain)
{
    const U64 main = Symbol("main");
    const U64 callLine = GetSourceLineAddr(LineOf(main, 18));
    ASSERT_NE(callLine, ~U64(0));
    RunTo(callLine);
    Step(JT_STEP_OVER, listener->stepOverDone);
    const EXEC_STATE state = device->GetExecState();
    EXPECT_EQ(state.FunctionStart, main);
    EXPECT_EQ(state.SourceLine, 19);
    if (!addr2line.isEmpty()) {
        EXPECT_EQ(ToolLine(U64(device->GetCurrentPC())), 19);
    }
}

// Without a next line to run to, a step over that enters a function runs to
// the return address; that lies on the call's own line (the result is still
// stored), so the step goes on from there after the halt.
TEST_F(Stepping, StepOverContinuesAfterReturningMidLine)
{
    const U64 main = Symbol("main");
    const U64 afterCall = ToolAddressAfterCall("main", "read_scb_base");
    if (afterCall == 0)
        GTEST_SKIP() << "arm-none-eabi-objdump not installed";
    const CSrcLoc callLine = GetSourceLocAtAddr(afterCall);
    // Changes the loaded line table so that no line follows this one, which is checked right
    // below. That forces the step to use the return address.
    EndFileAfterLine(callLine);
    ASSERT_FALSE(GetNextSourceLine(callLine).IsValid());
    const U64 lineStart = GetSourceLineAddr(callLine);
    // A Thumb bl instruction is 4 bytes long, so with the call first on the line the return
    // address is the line start plus 4.
    ASSERT_EQ(lineStart + 4, afterCall) << "the line starts with the call";
    const U64 nextLine = GetSourceLineAddr(LineOf(main, callLine.line + 1));
    RunTo(lineStart);
    Step(JT_STEP_OVER, listener->stepOverDone);
    EXPECT_TRUE(listener->Said("Function was entered"));
    EXPECT_TRUE(listener->Said("Continueing source step after resume/halt cycle"));
    // The return address itself would be afterCall, in the middle of the line. Stopping at
    // nextLine shows that the step went on after that halt.
    EXPECT_EQ(device->GetCurrentPC(), I64(nextLine));
    if (!addr2line.isEmpty()) {
        EXPECT_EQ(ToolLine(nextLine), int(callLine.line) + 1);
    }
    EXPECT_EQ(device->GetExecState().ReturnAddressState, 1) << "the return address is used up";
    BP table[BP_LIST_SIZE];
    EXPECT_EQ(device->BpListCopyUsed(table), 0);
}

// Step into the call of level3 stops at level3's first line; step out from
// there comes back right after the call instruction in level2.
TEST_F(Stepping, StepIntoThenStepOutReturnsAfterTheCallSite)
{
    const U64 level2 = Symbol("level2");
    const U64 level3 = Symbol("level3");
    // Starts at the line that calls level3, so the step has a call to follow.
    RunTo(GetSourceLineAddr(LineOf(level2, 20)));
    Step(JT_STEP_INTO, listener->stepIntoDone);
    EXPECT_TRUE(listener->Said("PC is on a new source line"));
    EXPECT_EQ(device->GetCurrentPC(), I64(level3));
    EXPECT_EQ(device->GetExecState().FunctionStart, level3);

    Step(JT_STEP_OUT, listener->stepOutDone);
    EXPECT_TRUE(listener->Said("Function was exited"));
    const U64 afterCall = ToolAddressAfterCall("level2", "level3");
    // Zero means that objdump gave no answer. The function and line checks below still hold the
    // step to account.
    if (afterCall != 0) {
        EXPECT_EQ(device->GetCurrentPC(), I64(afterCall));
    }
    EXPECT_EQ(device->GetExecState().FunctionStart, level2);
    EXPECT_EQ(device->GetExecState().SourceLine, 20) << "the store of the result is still line 20";
}

// The symbol layer answers that level3 has no line information: a step into
// its call stops on its first instruction with the message.
TEST_F(Stepping, StepIntoFunctionWithoutLinesStopsThere)
{
    const U64 level2 = Symbol("level2");
    const U64 level3 = Symbol("level3");
    // The range must start at level3, otherwise the rows dropped next would belong to other code.
    const CAddrRange body = GetSymAddrRange(GetFunctionAtAddr(level3, false));
    ASSERT_EQ(body.start, level3);
    DropLineRows(body);
    // Both lookups have to see the change: the one for the whole function and the one for its
    // first address.
    ASSERT_FALSE(RangeHasSourceLines(body));
    ASSERT_FALSE(IsSourceLineAddr(level3));

    RunTo(GetSourceLineAddr(LineOf(level2, 20)));
    Step(JT_STEP_INTO, listener->stepIntoDone);
    EXPECT_TRUE(listener->Said("Function was entered that has no source line info"));
    EXPECT_EQ(device->GetCurrentPC(), I64(level3));
}

// Instruction step: one instruction on, by the length the core decodes.
TEST_F(Stepping, StepInstAdvancesByOneInstruction)
{
    const U64 level2 = Symbol("level2");
    RunTo(level2);
    INST_INFO info;
    std::memset(&info, 0, sizeof info);
    // The length is read before the step. A Thumb instruction takes 2 or 4 bytes, so a fixed
    // distance would not do.
    ASSERT_EQ(Core::GetInstInfo(level2, &info), 0);
    ASSERT_EQ(device->StepInstAsync(), 0);
    ASSERT_TRUE(qtest_support::PollDeviceEventsUntil([&] { return !listener->stepInstDone.empty(); }));
    // The event and the device must agree on the new PC, and the function start must still be
    // level2.
    EXPECT_EQ(listener->stepInstDone[0], level2 + info.Size);
    EXPECT_EQ(device->GetCurrentPC(), I64(level2 + info.Size));
    EXPECT_EQ(device->GetExecState().FunctionStart, level2);
}
