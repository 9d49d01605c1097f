// The disassembly window on the simulated Cortex-M3 running the test
// firmware: the PC line follows halts, side-bar clicks set and clear
// breakpoints in the probe, instruction steps over and into a call, and the
// view extends its table when scrolled past either end.
#include "debuginfo/ElfReader.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "tests/support/CoreModuleOverrides.h"
#include "target/TraxoApi.h"
#include "tests/support/Screenshot.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "ui/CSideBar.h"
#include "views/source/CDisassemblyWindow.h"

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QPlainTextEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace dasm_test;

namespace {

class DisassemblyWindowListener : public CDeviceEventListener {
public:
    std::vector<U64> halts;
    bool connected = false;
    void OnDeviceConnectDone(CONNECT_MODES) override { connected = true; }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS) override { halts.push_back(pc); }
    void OnDeviceStepped(U64 pc) override { halts.push_back(pc); }
};

class DisassemblyWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        SetCoreDeviceAccess(DeviceCoreAccess());
        DrainDeviceEvents(INT_MAX);
        device = new CDevice;
        program = std::make_unique<DisassemblyProgram>(elf, core_test::kCortexM3);
        ASSERT_TRUE(program->ok());
        {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        ASSERT_TRUE(WaitForDisassembly([&] { return listener.connected; }));
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(WaitForDisassembly([&] { return !listener.halts.empty(); }));
        dasm_test::DownloadAndResetHalt(device, *program);
        ASSERT_FALSE(HasFatalFailure());
        DrainDeviceEvents(INT_MAX);
        window = new CDisassemblyWindow(nullptr);
        window->resize(760, 420);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->OnProgramFileOpened(elf);
        listener.halts.clear();
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        SetLastRequestedAddress(~U64(0));
        if (device && device->IsConnected()) {
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            device->Disconnect();
        }
        delete device;
        device = nullptr;
        DrainDeviceEvents(INT_MAX);
        program.reset();
        SetCoreDeviceAccess({});
    }

    U64 Function(const char* name) const
    {
        const I64 index = program->session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(program->session->file, U32(index)) & ~U64(1);
    }

    // Runs until the next halt; its PC.
    U64 WaitHalt()
    {
        const size_t before = listener.halts.size();
        EXPECT_TRUE(WaitForDisassembly([&] { return listener.halts.size() > before; }));
        EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000));
        return listener.halts.empty() ? ~U64(0) : listener.halts.back();
    }

    U64 RunTo(U64 address)
    {
        const size_t before = listener.halts.size();
        EXPECT_EQ(device->RunToAsync(address), 0);
        EXPECT_TRUE(WaitForDisassembly([&] { return listener.halts.size() > before; }));
        EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000));
        return listener.halts.empty() ? ~U64(0) : listener.halts.back();
    }

    bool InView(int line) const
    {
        return line >= window->GetTopLine() && line < window->GetTopLine() + window->VisibleLineCount() - 1;
    }

    bool DeviceHasBreakpoint(U64 address) const
    {
        std::vector<BP> list(BP_LIST_SIZE);
        const int n = device->BpListCopyUsed(list.data());
        for (int i = 0; i < n; ++i) {
            if (list[size_t(i)].Addr == address && list[size_t(i)].State == BP_STATE_ON)
                return true;
        }
        return false;
    }

    // The side-bar marker of a line: layer 1 (breakpoints) or 2 (PC arrows).
    int sideBarMarker(int line, int layer = 2) const
    {
        return window->sideBar->GetMarker(line - window->GetTopLine(), layer);
    }

    QString elf;
    CDevice* device = nullptr;
    std::unique_ptr<DisassemblyProgram> program;
    DisassemblyWindowListener listener;
    CDisassemblyWindow* window = nullptr;
};

TEST_F(DisassemblyWindowTest, PcLineFollowsHalts)
{
    // The program opened: the view starts at main.
    const U64 main = GetMainFunctionAddr();
    EXPECT_GE(window->FindLineOfAddress(main), 0);

    for (const char* name : {"fact", "work_item", "level1"}) {
        const U64 pc = RunTo(Function(name));
        ASSERT_EQ(pc, Function(name)) << name;
        EXPECT_EQ(window->GetPCAddress(), pc);
        EXPECT_EQ(window->GetCursorLine(), -100);
        const int line = window->FindLineOfAddress(pc);
        ASSERT_GE(line, 0) << name;
        EXPECT_TRUE(InView(line)) << name;
        // The function's label is shown above its first instruction.
        EXPECT_TRUE(window->IsExtraLine(line - 1));
        EXPECT_EQ(sideBarMarker(line), 11) << name;
    }
    qtest_support::saveScreenshot(window, QStringLiteral("disassembly"), QStringLiteral("halt_at_level1"));

    // A single instruction step moves the PC line by one instruction.
    const U64 before = window->GetPCAddress();
    window->StepInstructionAsync();
    const U64 after = WaitHalt();
    EXPECT_NE(after, before);
    EXPECT_EQ(window->GetPCAddress(), after);
}

// Side-bar clicks: a click sets a breakpoint the target then halts at; a
// second click removes it.
TEST_F(DisassemblyWindowTest, SidebarClicksSetAndClearBreakpoints)
{
    const U64 target = Function("fact");
    window->SelectAddress(target, true, true, true);
    EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000));
    const int line = window->FindLineOfAddress(target);
    ASSERT_TRUE(InView(line));
    QSignalSpy selected(window, &CWindow::InstSelected);

    const int row = line - window->GetTopLine();
    const int height = window->GetLineHeight();
    QTest::mouseClick(window->sideBar, Qt::LeftButton, {}, QPoint(4, row * height + height / 2));
    ASSERT_TRUE(WaitForDisassembly([&] { return DeviceHasBreakpoint(target); }));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(0).toULongLong(), target);
    EXPECT_TRUE(WaitForDisassembly([&] { return sideBarMarker(line, 1) == 1; }));

    // The probe has it: the running target stops there.
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    EXPECT_EQ(WaitHalt(), target);

    window->OnSidebarClicked(window->FindLineOfAddress(target) - window->GetTopLine(), Qt::LeftButton);
    EXPECT_TRUE(WaitForDisassembly([&] { return !DeviceHasBreakpoint(target); }));

    // A right click only selects the address.
    selected.clear();
    window->OnSidebarClicked(window->FindLineOfAddress(target) - window->GetTopLine(), Qt::RightButton);
    ASSERT_EQ(selected.size(), 1);
    WaitForDisassembly([] { return false; }, 50);
    EXPECT_FALSE(DeviceHasBreakpoint(target));
}

// Stepping over a call runs to the instruction after it; stepping into it
// enters the called function.
TEST_F(DisassemblyWindowTest, InstructionStepOverACall)
{
    const U64 main = Function("main");
    // The first call instruction of main.
    U64 call = ~U64(0);
    INST_INFO info{};
    for (U64 a = main; a < main + 0x200; a += 2) {
        std::memset(&info, 0, sizeof info);
        if (Core::GetInstInfo(a, &info) == 0 && (info.Flags & 0x10u) && info.Size != 0) {
            call = a;
            break;
        }
    }
    ASSERT_NE(call, ~U64(0));
    const U32 size = info.Size;
    ASSERT_EQ(RunTo(call), call);
    window->StepOverInstructionAsync();
    EXPECT_EQ(WaitHalt(), call + size);
    EXPECT_EQ(window->GetPCAddress(), call + size);

    ASSERT_EQ(RunTo(call), call);
    window->StepInstructionAsync();
    const U64 into = WaitHalt();
    EXPECT_TRUE(into < call || into > call + size) << std::hex << into;
}

// Scrolling above the first decoded line and past the last one extends the
// table: the view keeps its lines and gains the new ones.
TEST_F(DisassemblyWindowTest, ScrollingPastTheEndsExtendsTheTable)
{
    const U64 fact = Function("fact");
    window->SelectAddress(fact, true, true, true);
    EXPECT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000));
    const U64 firstBefore = window->GetLineTable().start;
    ASSERT_GT(firstBefore, 0u);

    // Home puts the cursor on line 0; Up there scrolls one line above the
    // table and the work timer decodes the lines above.
    QTest::keyClick(window->textArea, Qt::Key_Home);
    EXPECT_EQ(window->GetCursorLine(), 0);
    const U64 topAddress = window->RowAddress(window->GetTopLine());
    QTest::keyClick(window->textArea, Qt::Key_Up);
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetTopLine() >= 0 && !window->IsWorkPending(); }));
    EXPECT_LT(window->GetLineTable().start, firstBefore);
    EXPECT_EQ(window->RowAddress(window->GetTopLine() + 1), topAddress);

    // Page Down past the end appends.
    const U64 endBefore = window->GetLineTable().start + window->GetLineTable().size;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(window->textArea, Qt::Key_PageDown);
        ASSERT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }));
    }
    EXPECT_GT(window->GetLineTable().start + window->GetLineTable().size, endBefore);
    const int count = int(window->GetLineTable().lines.size());
    EXPECT_LE(window->GetTopLine() + window->VisibleLineCount(), count);

    // End: the cursor on the last line but one.
    QTest::keyClick(window->textArea, Qt::Key_End);
    EXPECT_EQ(window->GetCursorLine(), int(window->GetLineTable().lines.size()) - 2);
}

TEST_F(DisassemblyWindowTest, PagingDownListsWhatObjdumpLists)
{
    // Each page decodes on from the table's last line: the items found so
    // are objdump's, none lost or split, across functions and data.
    QUELT_REQUIRE_TOOL(objdump, "arm-none-eabi-objdump");
    window->SelectAddress(Function("main"), true, true, true);
    ASSERT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }, 5000));
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(window->textArea, Qt::Key_PageDown);
        ASSERT_TRUE(WaitForDisassembly([&] { return !window->IsWorkPending(); }));
    }
    const QList<dasm_test::ObjdumpLine> rows = dasm_test::ObjdumpListing(objdump, elf);
    ASSERT_FALSE(rows.isEmpty());
    // Past the code sections objdump lists nothing.
    QList<U64> ours;
    for (const DisassemblyLine& line : window->GetLineTable().lines) {
        if (line.text.isEmpty() && line.address <= rows.last().address)
            ours.append(line.address);
    }
    ASSERT_GT(ours.size(), 200);
    QList<U64> theirs;
    for (const dasm_test::ObjdumpLine& row : rows) {
        if (row.address >= ours.first() && row.address <= ours.last())
            theirs.append(row.address);
    }
    EXPECT_EQ(ours, theirs);
}

} // namespace
