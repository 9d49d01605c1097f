// A source-line step into a function of another file on the simulated
// Cortex-M3: the source window shows the callee's file, and its header bar
// names the function the PC is in, also after the document was left and
// shown again.
#include "debuginfo/ElfReader.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/FileServices.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreHooks.h"
#include "target/DeviceCoreAccess.h"
#include "target/DeviceSymbolHooks.h"
#include "target/TraxoApi.h"
#include "tests/views/source/DisassemblyTestSupport.h"
#include "tests/views/source/SourceViewTestSupport.h"
#include "views/source/CDisassemblyWindow.h"

#include <QtTest/qtestsystem.h>

#include <QComboBox>

#include <gtest/gtest.h>

#include <memory>

using dasm_test::DisassemblyProgram;
using dasm_test::WaitForDisassembly;
using source_view_test::SourceWindowScope;

namespace {

// Halts and steps raise the same counter, so a waiter learns that the target stopped but not how.
// It compares the counter with a value taken before it started the target.
class StepIntoListener : public CDeviceEventListener {
public:
    int stops = 0;
    bool connected = false;
    void OnDeviceConnectDone(CONNECT_MODES) override { connected = true; }
    void OnDeviceHaltDone(U64, HALT_REASONS) override { ++stops; }
    void OnDeviceStepped(U64) override { ++stops; }
};

// Brings the simulated device up to a reset halt with the test program in its memory, and only
// then creates the window. The tests run the target through the device or the window and wait for
// the listener's count and for the window to follow.
class SourceWindowStepInto : public ::testing::Test {
protected:
    // A skip or a failed assertion leaves this method early, yet TearDown still runs, so what is
    // set up here may be only partly there.
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        // Both sets of hooks are in place before the device is created and are taken back after it
        // is deleted.
        SetCoreDeviceAccess(DeviceCoreAccess());
        SetDeviceSymbolHooks(SymbolLayerDeviceHooks());
        DrainDeviceEvents(INT_MAX);
        device = new CDevice;
        CDeviceDataManager::Instance();
        program = std::make_unique<DisassemblyProgram>(elf, core_test::kCortexM3);
        ASSERT_TRUE(program->ok());
        {
            // The braces give the lock back before the connect starts. The test then waits for an
            // event, and holding the lock through that wait could keep the device thread from
            // getting on.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        // The 0 from the call above does not mean that the connection stands. The callback does.
        ASSERT_TRUE(WaitForDisassembly([&] { return listener.connected; }));
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(WaitForDisassembly([&] { return listener.stops > 0; }));
        {
            // Held from the first call to the reset, so that the device thread does not get in
            // between the parts of the download.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            const TraxoApi& api = Traxo();
            api.TRAXOARM_ClrBPEx(-1);
            ASSERT_EQ(api.TRAXOARM_BeginDownload(0), 0);
            // Blocks go to their load address, which can differ from the address the program uses
            // at run time, as for initialised data kept in flash. Empty blocks are left out.
            for (const DataBlock& block : YFile::ElfSegmentsToBlocks(program->session->file)) {
                if (!block.data.isEmpty())
                    api.TRAXOARM_WriteMemEx(U32(block.loadAddress), U32(block.data.size()), block.data.constData(),
                                            0);
            }
            // Here 0 is a failure as well, unlike the begin call, which has to return 0.
            ASSERT_GT(api.TRAXOARM_EndDownload(), 0);
            // Makes the core start from the program just written, not from where the earlier halt
            // left it.
            ASSERT_EQ(device->Reset(RM_RESET_HALT), 0);
        }
        // Works off what the download and the reset queued before there is a window to receive it.
        DrainDeviceEvents(INT_MAX);
        scope = std::make_unique<SourceWindowScope>();
        window = scope->window;
        window->resize(760, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Takes things down in the reverse order: windows, device, data manager, program, hooks.
    // Resetting an empty pointer and deleting a null one do nothing, so this also works after a
    // skipped SetUp.
    void TearDown() override
    {
        CCallStack::Instance()->Clear();
        scope.reset();
        delete CDisassemblyWindow::Existing();
        if (device && device->IsConnected()) {
            // The lock belongs to the device, so its scope has to end before the device is
            // deleted.
            std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
            device->Disconnect();
        }
        delete device;
        device = nullptr;
        DrainDeviceEvents(INT_MAX);
        CDeviceDataManager::DeleteInstance();
        program.reset();
        SetDeviceSymbolHooks(DeviceSymbolHooks{});
        SetCoreDeviceAccess({});
    }

    // Symbols of Thumb functions have bit 0 set, while the PC reads without it: 0x101 becomes
    // 0x100. An unknown name fails the test and gives 0, as a method that returns a value can't
    // use ASSERT.
    U64 FunctionStart(const char* name) const
    {
        const I64 index = program->session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(program->session->file, U32(index)) & ~U64(1);
    }

    // The caller reads the counter before it starts the target. Read afterwards, it could already
    // include the stop, and the wait would run out. A timeout is reported, but the PC is returned
    // all the same.
    U64 WaitStop(int before)
    {
        EXPECT_TRUE(WaitForDisassembly([&] { return listener.stops > before && device->IsTargetHaltedCopy(); }));
        return U64(device->GetCurrentPC());
    }

    QString elf;
    CDevice* device = nullptr;
    std::unique_ptr<DisassemblyProgram> program;
    StepIntoListener listener;
    std::unique_ptr<SourceWindowScope> scope;
    // Borrowed from the scope and not valid once that is reset.
    CSourceWindow* window = nullptr;
};

} // namespace

TEST_F(SourceWindowStepInto, HeaderBarNamesTheFunctionEntered)
{
    // main.c:19, "g_result = fact(5u);".
    const CSrcLoc mainLoc = GetSourceLocAtAddr(FunctionStart("main"));
    const U64 call = GetSourceLineAddr(CSrcLoc{mainLoc.fileId, 19, 0, 0});
    // All bits set is the answer for a line without code.
    ASSERT_NE(call, ~U64(0));
    int before = listener.stops;
    ASSERT_EQ(device->RunToAsync(call), 0);
    ASSERT_EQ(WaitStop(before), call);
    // The window takes the new PC later than the device reports the stop, so the box is read only
    // once the window has caught up.
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == call; }));
    EXPECT_EQ(window->ui.comboBoxSymbols->currentText().toStdString(), "main");

    before = listener.stops;
    window->StepIntoAsync();
    const U64 pc = WaitStop(before);
    const U64 fact = FunctionStart("fact");
    // The step ends on the first instruction with a new line: the callee's
    // entry, the row of its opening brace.
    EXPECT_EQ(pc, fact);
    // An assertion, since the checks on the window below mean nothing if the step ended in another
    // function.
    ASSERT_EQ(GetFunctionAtAddr(pc, false), GetFunctionAtAddr(fact, false)) << std::hex << pc;
    ASSERT_TRUE(WaitForDisassembly([&] { return window->GetPcAddress() == pc; }));
    EXPECT_EQ(FileNameOfPath(window->GetActiveFile().path).toStdString(), "work.c");
    // work.c's first entry in name order is bump_static; the box shows the
    // function the PC is in.
    ASSERT_GT(window->ui.comboBoxSymbols->findText(QStringLiteral("bump_static")), -1);
    EXPECT_EQ(window->ui.comboBoxSymbols->currentText().toStdString(), "fact");

    // Leaving the document and coming back keeps it.
    window->Open(CSourceWindow::PathOfSrcLoc(mainLoc));
    EXPECT_EQ(FileNameOfPath(window->GetActiveFile().path).toStdString(), "main.c");
    // The target has not moved and no stop event comes, so the box has to get its entry from
    // showing the document alone.
    window->Open(CSourceWindow::PathOfSrcLoc(GetSourceLocAtAddr(pc)));
    EXPECT_EQ(window->ui.comboBoxSymbols->currentText().toStdString(), "fact");
}
