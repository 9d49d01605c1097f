// Register access, vector catch and semihosting of the plug-ins against the
// simulated target of our probe library, loaded the way the debugger loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QByteArray>

#include <chrono>
#include <thread>

#include "platform/probe/Traxo.h"
#include "tests/platform/core/CorePluginLoader.h"
#include "tests/platform/core/ElfImage.h"
#include "tests/platform/core/FakeCoreHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Both semihosting tests write their short programs here, and the program counters they expect are
// offsets from this address.
constexpr uint64_t kRamCode = 0x20001000u;

// The probe library's entry points the tests drive the target with.
struct Probe {
    // The pointers stay null until Load binds them, and TearDown relies on that for close.
    void* handle = nullptr;
    decltype(&TRAXOARM_SelectUSB) selectUsb = nullptr;
    decltype(&TRAXOARM_ExecCommand) execCommand = nullptr;
    decltype(&TRAXOARM_Open) open = nullptr;
    decltype(&TRAXOARM_Close) close = nullptr;
    decltype(&TRAXOARM_Connect) connect = nullptr;
    decltype(&TRAXOARM_Reset) reset = nullptr;
    decltype(&TRAXOARM_Halt) halt = nullptr;
    decltype(&TRAXOARM_GoEx) go = nullptr;
    decltype(&TRAXOARM_IsHalted) isHalted = nullptr;
    decltype(&TRAXO_WriteMemEx_64) writeMem = nullptr;

    // Returns false when the library or one of its entry points is missing. Binding stops at the
    // first missing name, which leaves the later pointers null.
    bool Load()
    {
        const QString path = qtest_support::binDir() + "/libTraxo_x64.so";
        // RTLD_GLOBAL makes the library's symbols available to libraries loaded after it.
        handle = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            return false;
        // The function type is taken from the slot, so each pointer keeps the signature declared
        // in the header.
        auto bind = [&](auto* slot, const char* name) {
            *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(handle, name));
            return *slot != nullptr;
        };
        return bind(&selectUsb, "TRAXOARM_SelectUSB") && bind(&execCommand, "TRAXOARM_ExecCommand")
            && bind(&open, "TRAXOARM_Open") && bind(&close, "TRAXOARM_Close") && bind(&connect, "TRAXOARM_Connect")
            && bind(&reset, "TRAXOARM_Reset") && bind(&halt, "TRAXOARM_Halt") && bind(&go, "TRAXOARM_GoEx")
            && bind(&isHalted, "TRAXOARM_IsHalted") && bind(&writeMem, "TRAXO_WriteMemEx_64");
    }

    // Selects the simulated device, connects and downloads the program.
    QString Start(const char* device, const ElfImage& elf)
    {
        // An empty string means success, otherwise the text names the step that failed. The device
        // is chosen before opening, and the reset comes after the download so that the core starts
        // from the new program's contents.
        char answer[256] = {};
        selectUsb(0);
        if (execCommand((QByteArray("device=") + device).constData(), answer, sizeof(answer)) != 0)
            return QString("device: ") + answer;
        // Open reports success as a null pointer and failure as a text.
        if (const char* error = open())
            return QString("open: ") + error;
        if (connect() != 0)
            return "connect failed";
        for (const ElfImage::Segment& s : elf.Segments()) {
            // The download uses the load address, where a segment is stored, whereas the fake
            // host's LoadElf files the same bytes under their run address. A count short of the
            // segment size is a failure.
            if (writeMem(s.loadAddress, uint32_t(s.bytes.size()), s.bytes.constData(), 0) != s.bytes.size())
                return QString("download at 0x%1 failed").arg(s.loadAddress, 0, 16);
        }
        return reset() == 0 ? QString() : QString("reset failed");
    }

    // Runs until the target halts by itself; stops it after a generous bound
    // so that a broken target cannot hang the test.
    bool RunUntilHalted()
    {
        go(0, 0);
        // 5000 polls with a sleep of at least 1 ms each give the target five seconds or more.
        for (int i = 0; i < 5000; ++i) {
            if (isHalted() > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        halt();
        return false;
    }
};

// Each test gets a freshly bound probe and an empty fake host. The test then creates its plug-in
// and calls Start before it touches registers.
class TargetAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(probe_.Load()) << "probe library not loadable from " << qtest_support::binDir().toStdString();
        FakeCoreHost::Instance().Clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when close may still be null.
        if (probe_.close)
            probe_.close();
    }

    uint64_t Reg(LoadedCorePlugin& p, uint32_t index)
    {
        uint64_t value = 0;
        // The state begins as 1, so a read that reports success without filling in the state is
        // still caught.
        uint8_t state = 1;
        EXPECT_EQ(p.api.ReadRegs(1, &index, 8, &value, &state), 0) << "register " << index;
        EXPECT_EQ(state, 0) << "register " << index;
        return value;
    }

    Probe probe_;
};

TEST_F(TargetAccessTest, CortexMRegistersAfterResetComeFromTheVectorTable)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ElfImage elf;
    ASSERT_TRUE(elf.Load(path));
    FakeCoreHost::Instance().LoadElf(elf);
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    ASSERT_EQ(probe_.Start("QUELT_SIM_CM3", elf), QString());

    // On a Cortex-M the table at address 0 begins with the initial stack pointer, followed by the
    // reset handler's address.
    const QByteArray vectors = elf.Bytes(0, 8);
    ASSERT_EQ(vectors.size(), 8);
    const uint32_t initialSp = *reinterpret_cast<const uint32_t*>(vectors.constData());
    const uint32_t resetVector = *reinterpret_cast<const uint32_t*>(vectors.constData() + 4);

    // Registers 13 and 15 are translated to the probe library's own indexes before they are read.
    const uint32_t indexes[2] = {uint32_t(p.api.GetProbeRegIndex(13)), uint32_t(p.api.GetProbeRegIndex(15))};
    uint64_t values[2] = {};
    uint8_t states[2] = {1, 1};
    ASSERT_EQ(p.api.ReadRegs(2, indexes, sizeof(values), values, states), 0);
    EXPECT_EQ(states[0] | states[1], 0);
    EXPECT_EQ(values[0], initialSp);
    // Bit 0 of a vector marks Thumb state and is not part of the program counter: 0x101 starts
    // execution at 0x100.
    EXPECT_EQ(values[1], resetVector & ~1u);

    // ipsr begins as 1, so the 0 expected below has to come from the read. An IPSR of 0 means no
    // exception is active, which fits the mode name checked after it.
    uint64_t msp = 0, ipsr = 1;
    ASSERT_EQ(p.api.ReadSysReg("MSP", 8, &msp), 0);
    EXPECT_EQ(msp, initialSp);
    ASSERT_EQ(p.api.ReadSysReg("ipsr", 8, &ipsr), 0);
    EXPECT_EQ(ipsr, 0u);
    uint32_t mode = 0;
    ASSERT_EQ(p.api.GetRegGroupMode(&mode), 0);
    char name[64] = {};
    ASSERT_EQ(p.api.GetModeName(mode, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "Thread Mode");

    // A register written reads back; a register the core lacks is refused
    // without touching the others.
    const uint32_t r4 = 4;
    const uint64_t pattern = 0x12345678u;
    ASSERT_EQ(p.api.WriteRegs(1, &r4, 8, &pattern, nullptr), 0);
    EXPECT_EQ(Reg(p, r4), pattern);
    // A Cortex-M3 has no floating-point registers, so S0 cannot be read. The call as a whole
    // fails, while the per-register states show that r4 was still delivered.
    const uint32_t mixed[2] = {4, TRAXOARM_CM_REG_S0};
    uint64_t mixedValues[2] = {};
    uint8_t mixedStates[2] = {};
    EXPECT_NE(p.api.ReadRegs(2, mixed, sizeof(mixedValues), mixedValues, mixedStates), 0);
    EXPECT_EQ(mixedStates[0], 0);
    EXPECT_EQ(mixedValues[0], pattern);
    EXPECT_EQ(mixedStates[1], 1);

    // The vector catch mask lands in DEMCR.
    ASSERT_EQ(p.api.SetVectorCatch(0x81), 0);
    uint64_t demcr = 0;
    ASSERT_EQ(p.api.ReadSysReg("DEMCR", 8, &demcr), 0);
    // 0x81 has bits 0 and 7 set, and they must arrive as DEMCR bits 0 and 10. The mask 0x7F1 keeps
    // bits 0 and 4 to 10, the vector catch bits, and ignores the rest of the register.
    EXPECT_EQ(demcr & 0x7F1u, (1u << 0) | (1u << 10));
    ASSERT_EQ(p.api.SetVectorCatch(0), 0);
    ASSERT_EQ(p.api.ReadSysReg("DEMCR", 8, &demcr), 0);
    EXPECT_EQ(demcr & 0x7F1u, 0u);
}

TEST_F(TargetAccessTest, ArmBkptSemihostingRequestIsServedAndSteppedOver)
{
    QUELT_REQUIRE_FIRMWARE(path, "cm3_O0.elf");
    ElfImage elf;
    ASSERT_TRUE(elf.Load(path));
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    ASSERT_EQ(probe_.Start("QUELT_SIM_CM3", elf), QString());

    // movs r0, #5; movs r1, #7; bkpt 0xab; bkpt 0x01; b .
    const QByteArray code = QByteArray::fromHex("05200721abbe01befee7");
    ASSERT_EQ(probe_.writeMem(kRamCode, uint32_t(code.size()), code.constData(), 0), code.size());
    // The target runs the code from its own memory, but the plug-in decodes bytes it gets from the
    // host, so the code has to be in both places.
    FakeCoreHost::Instance().AddBytes(kRamCode, code);
    const uint32_t pcIndex = uint32_t(p.api.GetProbeRegIndex(15));
    const uint64_t start = kRamCode;
    ASSERT_EQ(p.api.WriteRegs(1, &pcIndex, 8, &start, nullptr), 0);
    ASSERT_TRUE(probe_.RunUntilHalted());
    const uint64_t pc = Reg(p, pcIndex);
    // The two MOVS take two bytes each, so the first BKPT halts the core at offset 4 with the
    // program counter still on it.
    ASSERT_EQ(pc, kRamCode + 4);

    uint64_t operation = 0, parameter = 0;
    // Semihosting not switched on: an ordinary halt.
    EXPECT_EQ(p.api.CheckSemihostingHalt(pc, &operation, &parameter, 0), CORE_SEMIHOST_NONE);
    ASSERT_EQ(p.api.InitSemihosting("ModeBKPT=1"), 0);
    // The same halt is asked about under three settings: not initialised, with ModeBKPT=1 and with
    // an empty configuration. Only the last hands the request to the caller.
    EXPECT_EQ(p.api.CheckSemihostingHalt(pc, &operation, &parameter, 0), CORE_SEMIHOST_CONTINUE);
    ASSERT_EQ(p.api.InitSemihosting(""), 0);
    ASSERT_EQ(p.api.CheckSemihostingHalt(pc, &operation, &parameter, 0), CORE_SEMIHOST_REQUEST);
    // The operation comes from r0 and the parameter from r1, as loaded by the two MOVS.
    EXPECT_EQ(operation, 5u);
    EXPECT_EQ(parameter, 7u);
    EXPECT_EQ(p.api.GetSemihostingHaltText(), nullptr);

    ASSERT_EQ(p.api.SemihostingDone(42), 0);
    EXPECT_EQ(Reg(p, 0), 42u);
    // Completion puts the result in r0 and moves past the two-byte BKPT, from offset 4 to 6.
    EXPECT_EQ(Reg(p, pcIndex), kRamCode + 6);
    // Completed once: a second completion has nothing to complete.
    EXPECT_NE(p.api.SemihostingDone(1), 0);

    // A BKPT with another number is an ordinary breakpoint, and resuming
    // steps over it.
    EXPECT_EQ(p.api.CheckSemihostingHalt(kRamCode + 6, &operation, &parameter, 0), CORE_SEMIHOST_NONE);
    INST_INFO info{};
    ASSERT_EQ(p.api.AnalyzeInst(40, kRamCode + 6, &info), CORE_INST_DECODED);
    EXPECT_TRUE(info.Flags & INST_FLAG_STEP_OVER);

    // The halt breakpoint (pc -1) takes the request from r0 and r1 and only
    // writes the result.
    ASSERT_EQ(p.api.CheckSemihostingHalt(~uint64_t(0), &operation, &parameter, 0), CORE_SEMIHOST_REQUEST);
    // r0 still holds the 42 stored by the earlier completion, so it now reads as the operation
    // number.
    EXPECT_EQ(operation, 42u);
    EXPECT_EQ(parameter, 7u);
    ASSERT_EQ(p.api.SemihostingDone(uint64_t(-1)), 0);
    // The 64-bit -1 is cut to the 32 bits of the register, and the program counter stays at offset
    // 6.
    EXPECT_EQ(Reg(p, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Reg(p, pcIndex), kRamCode + 6);
    p.api.ResetSemihosting();
}

TEST_F(TargetAccessTest, RiscvRegistersAndSemihosting)
{
    QUELT_REQUIRE_FIRMWARE(path, "rv32_O0.elf");
    ElfImage elf;
    ASSERT_TRUE(elf.Load(path));
    LoadedCorePlugin p = SetUpCorePlugin("Quelt_RISCV", TRAXOARM_CORE_RV32);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    ASSERT_EQ(probe_.Start("QUELT_SIM_RV32", elf), QString());
    // Index 32, right after x0 to x31, is the program counter. After the reset it must equal the
    // entry address in the ELF file.
    EXPECT_EQ(Reg(p, 32), elf.Entry());
    uint64_t misa = 0;
    ASSERT_EQ(p.api.ReadSysReg("misa", 8, &misa), 0);
    EXPECT_NE(misa & (1u << ('I' - 'A')), 0u);
    EXPECT_NE(misa & (1u << ('C' - 'A')), 0u);

    // li a0, 5; li a1, 7; slli x0, x0, 0x1f; ebreak; srai x0, x0, 7; j .
    const QByteArray code = QByteArray::fromHex("15459d451310f001730010001350704001a0");
    ASSERT_EQ(probe_.writeMem(kRamCode, uint32_t(code.size()), code.constData(), 0), code.size());
    FakeCoreHost::Instance().AddBytes(kRamCode, code);
    const uint32_t pcIndex = 32;
    const uint64_t start = kRamCode;
    ASSERT_EQ(p.api.WriteRegs(1, &pcIndex, 8, &start, nullptr), 0);
    ASSERT_TRUE(probe_.RunUntilHalted());
    const uint64_t pc = Reg(p, pcIndex);
    // The two compressed li take offsets 0 and 2 and the slli takes 4 to 7, so the EBREAK is at 8.
    ASSERT_EQ(pc, kRamCode + 8);

    ASSERT_EQ(p.api.InitSemihosting(""), 0);
    uint64_t operation = 0, parameter = 0;
    ASSERT_EQ(p.api.CheckSemihostingHalt(pc, &operation, &parameter, 0), CORE_SEMIHOST_REQUEST);
    EXPECT_EQ(operation, 5u);
    EXPECT_EQ(parameter, 7u);
    ASSERT_EQ(p.api.SemihostingDone(99), 0);
    // x10 is a0, which carries the operation in and the result out. The program counter moves over
    // the four-byte EBREAK to the srai at 12, which writes to x0 and so has no effect.
    EXPECT_EQ(Reg(p, 10), 99u);
    EXPECT_EQ(Reg(p, pcIndex), kRamCode + 12);
    // An EBREAK outside the marked sequence is an ordinary halt.
    EXPECT_EQ(p.api.CheckSemihostingHalt(kRamCode + 4, &operation, &parameter, 0), CORE_SEMIHOST_NONE);
    p.api.ResetSemihosting();
}

} // namespace
