// Core and system register access of the device through the Arm core
// support plug-in, against the simulated Cortex-M3 running the test
// firmware.
#include "tests/target/SimDeviceFixture.h"

#include <array>
#include <cstring>

using namespace target_test;

namespace {

constexpr U32 kPC = TRAXOARM_CM_REG_PC;

// Keeps what the register jobs report. Both vectors stay empty until a read succeeds, so a test
// can wait for "values not empty or readFailed" and cover either outcome.
struct RegListener : RecordingListener {
    using RecordingListener::RecordingListener;
    std::vector<U64> values;
    std::vector<U8> states;
    int readFailed = 0;
    int writeDone = 0;
    void OnDeviceReadRegsDone(U32 count, U32*, U64* v, U8* s) override
    {
        // The arrays are copied, so the test can compare them after the callback has returned.
        values.assign(v, v + count);
        states.assign(s, s + count);
    }
    void OnDeviceReadRegsFailed(U32, U32*) override { ++readFailed; }
    void OnDeviceWriteRegsDone(U32, U32*, U64*) override { ++writeDone; }
};

class DeviceRegisters : public SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the steps below would run on a fixture that was never set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SetupCore()) << "Arm core support plug-in not built";
        image = DownloadFirmware();
        // Eight bytes are the two vector table words the tests read: the initial stack pointer and
        // the reset vector.
        if (image.size() < 8)
            GTEST_SKIP() << "test firmware not built";
        ASSERT_EQ(Locked([&] { return device->Reset(RM_RESET_HALT); }), 0);
    }

    // The registers as the simulated CPU holds them.
    static std::vector<U64> SimRegs(const std::vector<U32>& indexes)
    {
        // Asks the probe directly, past the device and its PC correction, so the result is an
        // independent reference. If the call fails, the test is marked failed but the vector is
        // still returned.
        std::vector<U64> values(indexes.size());
        std::vector<U8> states(indexes.size(), 1);
        EXPECT_EQ(Traxo().TRAXO_ReadRegs_64(indexes.data(), values.data(), states.data(), U32(indexes.size())), 0);
        return values;
    }

    // The indexes come by value, so callers can pass a braced list or a const vector although the
    // device gets a pointer to mutable data. Results are matched to indexes by position.
    int ReadRegs(std::vector<U32> indexes, std::vector<U64>* values, std::vector<U8>* states)
    {
        values->assign(indexes.size(), 0);
        states->assign(indexes.size(), 0);
        return Locked(
            [&] { return device->ReadRegs(U32(indexes.size()), indexes.data(), values->data(), states->data()); });
    }

    // A function's address from the firmware's symbol table; 0 when not
    // found.
    static U64 FunctionAddress(const char* name)
    {
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        // Without the nm tool the result is 0 as well, which the caller's assertion turns into a
        // failure, not a skip.
        if (nm.isEmpty())
            return 0;
        const QString out = qtest_support::runTool(nm, {qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"))});
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // A defined symbol prints as address, type and name; undefined ones have no address
            // and so only two parts. Bit 0 marks Thumb code and is cleared: "00000135 T level3"
            // gives 0x134.
            if (parts.size() == 3 && parts[2] == QLatin1String(name))
                return parts[0].toULongLong(nullptr, 16) & ~U64(1);
        }
        return 0;
    }

    // The index counts words, not bytes: 1 reads bytes 4 to 7. SetUp guarantees only that words 0
    // and 1 exist.
    U32 VectorWord(int index) const
    {
        U32 word = 0;
        std::memcpy(&word, image.constData() + 4 * index, 4);
        return word;
    }

    QByteArray image;
};

} // namespace

TEST_F(DeviceRegisters, ReadAfterHaltEqualsTheSimulatedCpu)
{
    // The list runs from 0 without gaps, so a register's index is also its position in values.
    std::vector<U32> indexes;
    for (U32 i = 0; i <= TRAXOARM_CM_REG_XPSR; ++i)
        indexes.push_back(i);
    std::vector<U64> values;
    std::vector<U8> states;

    // After the reset the core stands at the reset handler with the initial
    // stack pointer of the vector table.
    ASSERT_EQ(ReadRegs(indexes, &values, &states), 0);
    // The vector has the Thumb bit set, the PC does not: a vector of 0x135 means a PC of 0x134.
    EXPECT_EQ(values[kPC], VectorWord(1) & ~1u);
    EXPECT_EQ(values[TRAXOARM_CM_REG_SP], VectorWord(0));
    EXPECT_EQ(states, std::vector<U8>(indexes.size(), 0));
    // One register at once, as stepping reads it.
    U64 pc = 0;
    EXPECT_EQ(Locked([&] { return device->ReadReg(kPC, &pc); }), 0);
    EXPECT_EQ(pc, values[kPC]);

    // Run to a breakpoint on a function of the firmware, and compare every
    // register with the CPU's.
    const U64 level3 = FunctionAddress("level3");
    ASSERT_NE(level3, 0u);
    // Breakpoint and start go straight to the probe, so the device's own breakpoint table and run
    // control take no part.
    const int handle = Traxo().TRAXO_SetBPEx_64(level3, TRAXOARM_BP_TYPE_HW);
    ASSERT_GT(handle, 0);
    Traxo().TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(DrainUntil([] { return Traxo().TRAXOARM_IsHalted() > 0; }));
    Traxo().TRAXOARM_ClrBPEx(handle);
    TRAXO_HALT_INFO halt{};
    halt.SizeOfStruct = sizeof halt;
    ASSERT_EQ(Traxo().TRAXO_GetHaltReason(&halt), TRAXO_HALT_REASON_CODE_BP);
    ASSERT_EQ(ReadRegs(indexes, &values, &states), 0);
    EXPECT_EQ(values[kPC], level3);
    EXPECT_EQ(values[kPC], halt.Addr);
    EXPECT_EQ(values, SimRegs(indexes));

    // The same through the job, which only the data manager hears of.
    RegListener regs("R", nullptr);
    CDeviceEventListener::SetDataManagerListener(&regs);
    // The job is given only a count; the indexes must already be in the request list when it is
    // queued.
    device->RegRequestList() = indexes;
    ASSERT_EQ(device->ReadRegsAsync(U32(indexes.size())), 0);
    ASSERT_TRUE(DrainUntil([&] { return !regs.values.empty() || regs.readFailed; }));
    EXPECT_EQ(regs.values, SimRegs(indexes));
    // The listener is local to this test, so it is deregistered before it goes out of scope.
    CDeviceEventListener::SetDataManagerListener(nullptr);

}

TEST_F(DeviceRegisters, OddPCIsLoweredToTheInstructionAlignment)
{
    ASSERT_EQ(Core::GetInstAlignment(), 2u);
    ASSERT_EQ(Exec("SimOddPC=1"), "");
    const U64 raw = SimRegs({kPC})[0];
    ASSERT_EQ(raw & 1, 1u);

    std::vector<U64> values;
    std::vector<U8> states;
    // LR comes first so that the PC sits at position 1: the correction has to follow the register
    // index, not the position.
    ASSERT_EQ(ReadRegs({TRAXOARM_CM_REG_LR, kPC}, &values, &states), 0);
    EXPECT_EQ(values[1], raw - 1);
    U64 pc = 0;
    EXPECT_EQ(Locked([&] { return device->ReadReg(kPC, &pc); }), 0);
    EXPECT_EQ(pc, raw - 1);
    // The plain read hands on what the plug-in delivered.
    EXPECT_EQ(Locked([&] { return device->ReadRegSimple(kPC, &pc); }), 0);
    EXPECT_EQ(pc, raw);
}

TEST_F(DeviceRegisters, RefusalsNameTheirReason)
{
    std::vector<U64> values;
    std::vector<U8> states;
    struct Case {
        const char* setup;  // probe command before, or "run"
        std::vector<U32> indexes;
        const char* message;
    };
    // The order matters: "run" comes last because clearing the faults does not halt the target
    // again. In the first case one bad index refuses the whole call, although register 0 is valid.
    const Case cases[] = {
        {"", {0, 0xFFFFFFFFu}, "ReadRegs: Invalid register index"},
        {"SimHaltStatusLost=1", {0}, "ReadRegs: invalid halt status"},
        {"run", {0}, "ReadRegs: not halted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        if (std::string(c.setup) == "run") {
            Traxo().TRAXOARM_GoEx(0, 0);
        } else if (c.setup[0]) {
            ASSERT_EQ(Exec(c.setup), "");
        }
        // Cleared for each case, so a message from an earlier one cannot satisfy the check.
        listener.messages.clear();
        EXPECT_EQ(ReadRegs(c.indexes, &values, &states), -1);
        EXPECT_TRUE(Contains(Messages(), c.message));
        ASSERT_EQ(Exec("SimClearFaults"), "");
    }
    // Halted first, so that the missing connection is the only reason left for a refusal.
    Traxo().TRAXOARM_Halt();
    Locked([&] { return device->Disconnect(); });
    listener.messages.clear();
    EXPECT_EQ(ReadRegs({0}, &values, &states), -1);
    U64 value = 0;
    EXPECT_EQ(Locked([&] { return device->ReadSysReg("PRIMASK", &value); }), -1);
    EXPECT_TRUE(Contains(Messages(), "ReadRegs: not connected"));
    EXPECT_TRUE(Contains(Messages(), "ReadSysReg: not connected"));
}

TEST_F(DeviceRegisters, WritesReachTheCpu)
{
    // Not set as data manager listener: unlike a read, a finished write is announced to ordinary
    // listeners.
    RegListener regs("R", nullptr);
    const U32 index = 2;
    const U64 value = 0x12345678u;
    ASSERT_EQ(device->WriteRegsAsync(&index, &value), 0);
    ASSERT_TRUE(DrainUntil([&] { return regs.writeDone > 0; }));
    EXPECT_EQ(SimRegs({index})[0], value);

    // System registers by name, through the plug-in.
    EXPECT_EQ(Locked([&] { return device->WriteSysReg("R3", 0xCAFEu); }), 0);
    // Checked by index at the CPU, which shows that the name reached the right register.
    EXPECT_EQ(SimRegs({3})[0], 0xCAFEu);
    U64 read = 0;
    EXPECT_EQ(Locked([&] { return device->ReadSysReg("R3", &read); }), 0);
    EXPECT_EQ(read, 0xCAFEu);
    listener.messages.clear();
    EXPECT_EQ(Locked([&] { return device->ReadSysReg("NO_SUCH_REGISTER", &read); }), -1);
    // The variable still held 0xCAFE, so this proves that a failed read overwrites the result with
    // all ones.
    EXPECT_EQ(read, ~U64(0));
    EXPECT_TRUE(Contains(Messages(), "ReadSysReg: TRAXO API call failed"));
}
