// The step logic of the device on the simulated Cortex-M3: without line
// information, then with the firmware's own line tables in the symbol
// database (a circular instruction sequence, a user breakpoint on the way),
// and steps refused while the target runs.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "tests/support/LineTableEdits.h"
#include "target/TraxoApi.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <QRegularExpression>

#include <cstring>
#include <memory>

using namespace target_test;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

struct StepListener : RecordingListener {
    using RecordingListener::RecordingListener;
    std::vector<U64> halts;
    std::vector<U64> done;
    int failed = 0;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS) override { halts.push_back(pc); }
    void OnDeviceStepIntoDone(U64 pc) override { done.push_back(pc); }
    void OnDeviceStepOverDone(U64 pc) override { done.push_back(pc); }
    void OnDeviceStepOutDone(U64 pc) override { done.push_back(pc); }
    void OnDeviceStepIntoFailed(U64) override { ++failed; }
    void OnDeviceStepOverFailed(U64) override { ++failed; }
};

class DeviceStepping : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
        elfPath = elf;
        DeviceFixture::SetUp();
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok());
        {
            Lock lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        ASSERT_TRUE(device->IsConnected());
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); }));
        Lock lock(device->DeviceThreadLock());
        const TraxoApi& api = Traxo();
        api.TRAXOARM_ClrBPEx(-1);
        DownloadBlocks(YFile::ElfSegmentsToBlocks(session->file));
        if (HasFatalFailure())
            return;
        ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
        DrainAll();
        listener.halts.clear();
    }

    void TearDown() override
    {
        if (device && device->IsConnected()) {
            Lock lock(device->DeviceThreadLock());
            device->Disconnect();
        }
        DeviceFixture::TearDown();
        CloseProgramSymbols();
        session.reset();
    }

    U64 Symbol(const char* name) const
    {
        const I64 index = session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    }

    void RunTo(U64 address)
    {
        const size_t before = listener.halts.size();
        ASSERT_EQ(device->RunToAsync(address), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener.halts.size() > before; }));
        ASSERT_EQ(device->GetCurrentPC(), I64(address));
    }

    // Runs one step job; false when it failed.
    bool Step(int type)
    {
        const size_t before = listener.done.size();
        const int failedBefore = listener.failed;
        listener.messages.clear();
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = type;
        EXPECT_EQ(ScheduleJob(device, &job), 0);
        EXPECT_TRUE(DrainUntil([&] { return listener.done.size() > before || listener.failed > failedBefore; }));
        DrainAll();
        return listener.done.size() > before;
    }

    bool Said(const char* text) { return Contains(listener.messages, text); }

    // The address after each call of a function, from the disassembly.
    std::vector<U64> ReturnsFrom(const QString& objdump, const char* function) const
    {
        const QString disassembly = qtest_support::runTool(objdump, {QStringLiteral("-d"), elfPath});
        const QRegularExpression call(QStringLiteral("^\\s*([0-9a-f]+):\\s+([0-9a-f]{4} ?)+\\s+bl\\s+[0-9a-f]+ <")
                                          + QLatin1String(function) + QStringLiteral(">$"),
                                      QRegularExpression::MultilineOption);
        std::vector<U64> returns;
        for (auto it = call.globalMatch(disassembly); it.hasNext();)
            returns.push_back(it.next().captured(1).toULongLong(nullptr, 16) + 4);
        return returns;
    }

    // The firmware's line tables and functions become the symbol database's.
    void OpenLineTables() { ASSERT_EQ(OpenProgramSymbols(elfPath), 0); }

    QString elfPath;
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<std::string> log;
    StepListener listener{"L", &log};
};

INST_INFO InstAt(U64 address)
{
    INST_INFO info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(Core::GetInstInfo(address, &info), 0);
    return info;
}

} // namespace

// Until the symbol layer answers, nothing has line information: both source
// steps end after one instruction, and the execution state names no line
// and no function.
TEST_F(DeviceStepping, WithoutLineInformationSourceStepsMoveOneInstruction)
{
    const U64 level2 = Symbol("level2");
    RunTo(level2);
    const EXEC_STATE halted = device->GetExecState();
    EXPECT_EQ(halted.SourceLine, 0);
    EXPECT_EQ(halted.SourceFileIndex, 0);
    EXPECT_EQ(halted.FunctionHandle, 0u);
    EXPECT_EQ(halted.FunctionStart, ~U64(0));

    const U64 second = level2 + InstAt(level2).Size;
    for (const int type : {JT_STEP_INTO, JT_STEP_OVER}) {
        SCOPED_TRACE(type);
        const U64 from = U64(device->GetCurrentPC());
        ASSERT_TRUE(Step(type));
        EXPECT_TRUE(Said("Function was entered that has no source line info"));
        EXPECT_EQ(device->GetCurrentPC(), I64(from + InstAt(from).Size));
        EXPECT_FALSE(device->IsSourceStepActive());
    }
    EXPECT_EQ(device->GetCurrentPC(), I64(second + InstAt(second).Size));
}

// The handler's endless loop is one line: the step over sees the circle,
// finds no line end to run to and stops inside the loop.
TEST_F(DeviceStepping, StepOverSeesACircularSequence)
{
    OpenLineTables();
    // The loop's line and every line after it go: the function (push,
    // frame, loop) reads as its opening line, with no line end or next line
    // to run to.
    const U64 handler = Symbol("Default_Handler");
    const CAddrRange function = GetSymAddrRange(GetFunctionAtAddr(handler, false));
    ASSERT_EQ(function.start, handler);
    const U64 loop = FindLineStartAfter(handler);
    ASSERT_LT(loop, function.End());
    DropLineRows({loop, ~U64(0) - loop});
    EndFileAfterLine(GetSourceLocAtAddr(handler));
    const int line = int(GetSourceLocAtAddr(handler).line);
    ASSERT_EQ(int(GetSourceLocAtAddr(loop).line), line);
    {
        Lock lock(device->DeviceThreadLock());
        const U32 index = device->GetCorePCRegIndex();
        ASSERT_EQ(device->WriteRegs(1, &index, &handler), 0);
        device->OnStepped();
    }
    ASSERT_EQ(device->GetCurrentPC(), I64(handler));
    ASSERT_TRUE(Step(JT_STEP_OVER));
    EXPECT_TRUE(Said("Circular step sequence encountered"));
    EXPECT_TRUE(Said("Stepping out of circular instruction sequence"));
    const I64 pc = device->GetCurrentPC();
    EXPECT_GT(pc, I64(handler));
    EXPECT_LT(pc, I64(handler + 8));
    EXPECT_EQ(device->GetExecState().SourceLine, line);
    BP table[BP_LIST_SIZE];
    EXPECT_EQ(device->BpListCopyUsed(table), 0);
}

// A user breakpoint on another line ends a step into there, before the new
// line itself would.
TEST_F(DeviceStepping, StepIntoStopsAtAUserBreakpoint)
{
    OpenLineTables();
    // level2's call of level3 lies on its second line.
    const U64 callLine = FindLineStartAfter(Symbol("level2"));
    const U64 level3 = Symbol("level3");
    RunTo(callLine);
    {
        Lock lock(device->DeviceThreadLock());
        ASSERT_EQ(device->SetBreakpoint(level3, BP_STATE_ON, BP_TYPE_ANY), 0);
    }
    ASSERT_TRUE(Step(JT_STEP_INTO));
    EXPECT_TRUE(Said("User breakpoint hit"));
    EXPECT_FALSE(Said("PC is on a new source line"));
    EXPECT_EQ(device->GetCurrentPC(), I64(level3));
    EXPECT_EQ(device->GetExecState().SourceLine, int(GetSourceLocAtAddr(level3).line));
    EXPECT_EQ(device->GetExecState().FunctionHandle, GetFunctionAtAddr(level3, false));
}

// Source steps need a halted target; a refused step reaches the listeners
// as failed.
TEST_F(DeviceStepping, StepsAreRefusedWhileRunning)
{
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(DrainUntil([&] { return device->IsMarkedRunning(); }));
    for (const int type : {JT_STEP_INTO, JT_STEP_OVER}) {
        SCOPED_TRACE(type);
        listener.messages.clear();
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = type;
        ASSERT_EQ(ScheduleJob(device, &job), 0);
        EXPECT_TRUE(DrainUntil([&] { return Said("cannot step. target not halted"); }));
    }
    EXPECT_TRUE(DrainUntil([&] { return listener.failed == 2; }));
    EXPECT_TRUE(listener.done.empty());
    EXPECT_TRUE(device->IsMarkedRunning());
    EXPECT_FALSE(device->IsSourceStepActive());
}

// The return address a call-stack pass hands the device belongs to the halt
// it was read at. Once the target has run and halted in another function,
// with no pass since (no window showing the call stack), Step Out must leave
// the function it is in now, not run to the earlier frame's return.
TEST_F(DeviceStepping, StepOutAfterTheTargetRanLeavesThePresentFunction)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    const std::vector<U64> level3Returns = ReturnsFrom(objdump, "level3");
    const std::vector<U64> scbReturns = ReturnsFrom(objdump, "read_scb_base");
    ASSERT_FALSE(level3Returns.empty());
    ASSERT_EQ(scbReturns.size(), 1u) << "main calls it once";
    OpenLineTables();

    RunTo(Symbol("level3"));
    // What a pass over this halt's frames gives the device.
    device->SetStepOutReturnAddress(level3Returns[0], U64(device->GetProcessorPC()));
    ASSERT_EQ(device->GetProcessorExecState().ReturnAddressState, 0);
    // A run the user starts, to a breakpoint of the user's.
    const U64 scb = Symbol("read_scb_base");
    {
        Lock lock(device->DeviceThreadLock());
        ASSERT_EQ(device->SetBreakpoint(scb, BP_STATE_ON, BP_TYPE_ANY), 0);
    }
    const size_t halts = listener.halts.size();
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    ASSERT_TRUE(DrainUntil([&] { return listener.halts.size() > halts; }));
    ASSERT_EQ(device->GetProcessorPC(), I64(scb));
    EXPECT_NE(device->GetProcessorExecState().ReturnAddressState, 0) << "the earlier frame's return is still taken";

    ASSERT_TRUE(Step(JT_STEP_OUT));
    EXPECT_EQ(U64(device->GetProcessorPC()), scbReturns[0]) << std::hex << device->GetProcessorPC();
    EXPECT_EQ(listener.done.back(), scbReturns[0]);
}

// A call-stack pass answers late, on the window's thread. The return address
// it read at a halt is not taken once the processor has left that halt, nor
// while a step is queued or under way: Step Out from a function stepped into
// leaves that function, and a step keeps the return address it found itself.
TEST_F(DeviceStepping, APassReturnAddressIsTakenOnlyAtItsOwnHalt)
{
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    const std::vector<U64> workReturns = ReturnsFrom(objdump, "work_item");
    ASSERT_EQ(workReturns.size(), 1u) << "main calls it once";
    OpenLineTables();
    // The start of main's line that calls work_item.
    const U64 callLine = GetSourceLineAddr(GetSourceLocAtAddr(workReturns[0] - 4));
    ASSERT_NE(callLine, U64_ALL_ONES);
    RunTo(callLine);
    // What a pass over this halt gives: the return address of main's frame
    // (here an address main reaches soon, so a step that runs there ends).
    const U64 mainFrameReturn = Symbol("level1");

    // The pass answers only once Step Into has entered work_item.
    ASSERT_TRUE(Step(JT_STEP_INTO));
    ASSERT_EQ(device->GetProcessorPC(), I64(Symbol("work_item")));
    device->SetStepOutReturnAddress(mainFrameReturn, callLine);
    EXPECT_NE(device->GetProcessorExecState().ReturnAddressState, 0);
    ASSERT_TRUE(Step(JT_STEP_OUT));
    EXPECT_EQ(U64(device->GetProcessorPC()), workReturns[0]) << std::hex << device->GetProcessorPC();

    // Back on the call line, a pass of this very halt answers while a Step
    // Over from it is queued: the step's own return address stands.
    RunTo(callLine);
    {
        Lock lock(device->DeviceThreadLock());
        DEVICE_JOB job;
        std::memset(&job, 0, sizeof job);
        job.Type = JT_STEP_OVER;
        ASSERT_EQ(ScheduleJob(device, &job), 0);
        device->SetStepOutReturnAddress(mainFrameReturn, callLine);
        EXPECT_NE(device->GetProcessorExecState().ReturnAddressState, 0);
    }
    const size_t before = listener.done.size();
    ASSERT_TRUE(DrainUntil([&] { return listener.done.size() > before; }));
    EXPECT_EQ(listener.done.back(), workReturns[0]) << std::hex << listener.done.back();
    // At the halt it was read at, with nothing under way, it is taken.
    device->SetStepOutReturnAddress(mainFrameReturn, U64(device->GetProcessorPC()));
    EXPECT_EQ(device->GetProcessorExecState().ReturnAddressState, 0);
    EXPECT_EQ(device->GetProcessorExecState().ReturnAddress, mainFrameReturn);
}
