// The device connected through host interface IP to QEMU's GDB server
// (mps2-an385, Cortex-M3) running the test firmware: the same device
// operations as on the simulated target (breakpoint at main, instruction
// step, memory, a watchpoint), and a killed QEMU ending the session
// through the connection-lost path.
#include "debuginfo/FileWorker.h"
#include "target/BreakpointRecords.h"
#include "target/TraxoApi.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "tests/target/DeviceTestSupport.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

using namespace target_test;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Keeps the values each report carries, so that tests can compare PCs and not only event names.
// These overrides do not call the base class, so they add no line to the log themselves; waits for
// these events look at the fields below.
struct GdbListener : RecordingListener {
    using RecordingListener::RecordingListener;

    std::vector<std::pair<U64, int>> halts;
    std::vector<U64> runToDone;
    std::vector<U64> stepInstDone;
    int connectionLost = 0;

    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.emplace_back(pc, int(reason)); }
    void OnDeviceRunToSymbolDone(U64 pc) override { runToDone.push_back(pc); }
    void OnDeviceStepInstDone(U64 pc) override { stepInstDone.push_back(pc); }
    void OnDeviceConnectionLost() override { ++connectionLost; }
};

// Gives every test a fresh QEMU with the firmware, a connected and halted device, and an empty log
// and halt list.
class DeviceGdbRemote : public DeviceFixture {
protected:
    void SetUp() override
    {
        LoadTraxoApi(qtest_support::binDir());
        QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
        QString why;
        // The server has to be up before its host and port are handed to the device further down.
        ASSERT_TRUE(qemu.Start(elf, why)) << why.toStdString();
        DeviceFixture::SetUp();
        if (!IsTraxoApiLoaded())
            GTEST_SKIP() << "probe library libTraxo_x64.so not built";
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok()) << "core support plug-in for the Cortex-M3 not set up";
        {
            // Settings are changed under the device thread's lock. The block ends before the
            // connect is posted, because the device thread needs the same lock to run that job.
            Lock lock(device->DeviceThreadLock());
            ASSERT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3"), 0);
            ASSERT_EQ(device->SetConfigParam(DCP_HOST_IF, 2), 0);
            ASSERT_EQ(device->SetConfigParam(DCP_HOST_NAME, qemu.HostPort().c_str()), 0);
        }
        ASSERT_EQ(device->ConnectAsync(CM_ATTACH), 0);
        // Waiting for either outcome makes a refused connection fail at the next check instead of
        // running out the wait.
        ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:ConnectDone") || Contains(log, "L:ConnectFailed"); }));
        ASSERT_TRUE(device->IsConnected());
        ASSERT_EQ(device->HaltAsync(), 0);
        ASSERT_TRUE(DrainUntil([&] { return !listener.halts.empty(); }));
        // Delivers what is still queued before clearing, so no set-up event lands in a test's log.
        DrainAll();
        log.clear();
        listener.halts.clear();
    }

    void TearDown() override
    {
        // The queued messages are delivered first, so the printout also holds the device's last
        // words before the failure.
        if (HasFailure()) {
            DrainAll();
            for (const std::string& line : listener.messages)
                std::printf("  device: %s\n", line.c_str());
        }
        // Google Test runs this even when SetUp skipped or failed early, so there may be no device
        // or no connection. The disconnect comes while QEMU is still alive to answer it.
        if (device && device->IsConnected()) {
            Lock lock(device->DeviceThreadLock());
            device->Disconnect();
        }
        DeviceFixture::TearDown();
        session.reset();
        qemu.Kill();
    }

    // Clears bit 0, which marks Thumb code in ELF function symbols, so that the result compares
    // equal to a PC: 0x101 becomes 0x100. An unknown name fails the test without ending it and
    // gives 0.
    U64 Symbol(const char* name) const
    {
        const I64 index = session->SymbolIndex(QString::fromLatin1(name));
        EXPECT_GE(index, 0) << name;
        return index < 0 ? 0 : ELF_GetSymAddrByIndex(session->file, U32(index)) & ~U64(1);
    }

    void RunUntilHalt()
    {
        // Counted before the target resumes, so earlier halts do not satisfy the wait and a very
        // quick one is not missed.
        const size_t before = listener.halts.size();
        ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
        ASSERT_TRUE(DrainUntil([&] { return listener.halts.size() > before; })) << "no halt reported";
    }

    U32 ReadWord(U64 address)
    {
        U8 bytes[4] = {};
        U8 status[4] = {1, 1, 1, 1};
        Lock lock(device->DeviceThreadLock());
        EXPECT_EQ(device->ReadMem(address, 4, 0, 4, 0, nullptr, bytes, status), 4u);
        U32 v = 0;
        std::memcpy(&v, bytes, 4);
        return v;
    }

    qtest_support::QemuGdbServer qemu;
    std::unique_ptr<core_test::FirmwareSession> session;
    std::vector<std::string> log;
    // Declared after log, whose address it holds, and therefore destroyed before it.
    GdbListener listener{"L", &log};
};

} // namespace

TEST_F(DeviceGdbRemote, BreakpointAtMainStepAndMemory)
{
    const U64 main = Symbol("main");
    log.clear();
    ASSERT_EQ(device->SetBreakpointAsync(main, BP_STATE_ON, BP_TYPE_ANY), 0);
    ASSERT_TRUE(DrainUntil([&] { return Contains(log, "L:SetBPDone") || Contains(log, "L:SetBPFailed"); }));
    ASSERT_TRUE(Contains(log, "L:SetBPDone"));
    // The halt comes before main's first instruction executes; the step and the counter check
    // below both start from there.
    RunUntilHalt();
    EXPECT_EQ(listener.halts.back().first, main);
    EXPECT_EQ(device->GetCurrentPC(), I64(main));

    // One instruction: objdump's length of the instruction at main.
    INST_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_GE(Core::GetInstInfo(main, &info), 0);
    ASSERT_EQ(device->StepInstAsync(), 0);
    ASSERT_TRUE(DrainUntil([&] { return !listener.stepInstDone.empty(); }));
    // Holds because the first instruction of main does not branch: a 2-byte one at 0x100 ends the
    // step at 0x102.
    EXPECT_EQ(listener.stepInstDone[0], main + info.Size);

    // Memory through the device: start-up cleared g_counter and main has
    // not counted yet.
    const U64 counter = Symbol("g_counter");
    EXPECT_EQ(ReadWord(counter), 0u);
    const U32 value = 0x12345678u;
    {
        Lock lock(device->DeviceThreadLock());
        EXPECT_EQ(device->WriteMem(counter, 4, 0, 4, 0, nullptr, reinterpret_cast<const U8*>(&value)), 4);
    }
    EXPECT_EQ(ReadWord(counter), value);
}

TEST_F(DeviceGdbRemote, WatchpointOnCounterHaltsWithTheDataEvent)
{
    const U64 counter = Symbol("g_counter");
    {
        // Released before the target is resumed, since the device thread must take this lock to
        // carry out the continue.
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
    // The probe library is called directly here, so the device thread is kept out meanwhile.
    Lock lock(device->DeviceThreadLock());
    TRAXO_HALT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    EXPECT_EQ(Traxo().TRAXO_GetHaltReason(&info), TRAXO_HALT_REASON_DATA_EVENT);
    // Compares whole words: a reported 0x20000002 counts as 0x20000000.
    EXPECT_EQ(info.Addr & ~U64(3), counter);
    EXPECT_EQ(I64(listener.halts.back().first), device->GetCurrentPC());
}

TEST_F(DeviceGdbRemote, KilledServerEndsTheSessionThroughConnectionLost)
{
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    DrainAll();
    qemu.Kill();
    ASSERT_TRUE(DrainUntil([&] { return listener.connectionLost > 0; })) << "no connection-lost report";
    EXPECT_TRUE(device->IsConnectionLost());
    Lock lock(device->DeviceThreadLock());
    // Even with the server gone, the disconnect must succeed and clear the connected state;
    // TearDown then skips its own disconnect.
    EXPECT_EQ(device->Disconnect(), 0);
    EXPECT_FALSE(device->IsConnected());
}
