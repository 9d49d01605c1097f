// The test firmware on the simulated targets: download, reset, breakpoints,
// steps and data events against addresses and lengths the cross tools give,
// and memory reads from several threads while the program runs.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <thread>

using namespace probe_test;

namespace {

// One row describes a target to run the whole suite on. SetUp finds the firmware by elf, connects
// to device and completes toolPrefix with nm and objdump to get the matching cross tools. The
// riscv flag only selects which reset rules the first test applies, and name ends up in the test's
// name.
struct FirmwareCase {
    const char* name;
    const char* elf;
    const char* device;
    const char* toolPrefix;
    bool riscv;
};

// Every row runs all the ProbeFirmware tests, so a new row needs firmware with the symbols they
// look up, such as main, work_item and g_counter. Names must be unique, since they tell the
// instances apart.
const FirmwareCase kCases[] = {
    {"CM3", "cm3_O0.elf", "QUELT_SIM_CM3", "arm-none-eabi-", false},
    {"CM4_preset", "cm4_O0.elf", "MK66FN2M0XXX18", "arm-none-eabi-", false},
    {"RV32", "rv32_O0.elf", "QUELT_SIM_RV32", "riscv64-unknown-elf-", true},
};

class ProbeFirmware : public ProbeFixture, public ::testing::WithParamInterface<FirmwareCase> {
protected:
    // A missing firmware file or tool skips the test before anything is connected. After that the
    // order matters: the image is loaded first, then the tools run, and the target is connected,
    // filled and reset last, so each test starts from a freshly reset core.
    void SetUp() override
    {
        const FirmwareCase& c = GetParam();
        m_elf = qtest_support::firmwarePath(QString::fromLatin1(c.elf));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware " << c.elf << " not built (no cross compiler)";
        m_nm = qtest_support::toolPath(QString::fromLatin1(c.toolPrefix) + QStringLiteral("nm"));
        m_objdump = qtest_support::toolPath(QString::fromLatin1(c.toolPrefix) + QStringLiteral("objdump"));
        if (m_nm.isEmpty() || m_objdump.isEmpty())
            GTEST_SKIP() << "cross binutils " << c.toolPrefix << " not installed";
        m_segments = LoadSegments(m_elf);
        ASSERT_FALSE(m_segments.empty());
        // The tools run now, before the simulator's threads exist.
        SymbolAddress(m_nm, m_elf, "main");
        // The result is dropped, so it does not matter whether address 0 holds an instruction; the
        // call is made only to run objdump this early.
        InstructionLength(m_objdump, m_elf, 0);
        ConnectTo(c.device);
        Download(m_segments);
        ASSERT_EQ(TRAXOARM_Reset(), 0);
    }

    // A missing symbol is recorded as a failure but does not stop the test, because a function
    // that returns a value cannot use ASSERT; the caller goes on with address 0.
    std::uint32_t Symbol(const char* name)
    {
        const auto a = SymbolAddress(m_nm, m_elf, name);
        EXPECT_TRUE(a.has_value()) << name;
        return a.value_or(0);
    }

    // Takes the word from the file's segments and not from the target, so it can serve as the
    // expected value for what the target reports.
    std::uint32_t ImageWord(std::uint32_t addr)
    {
        for (const Segment& s : m_segments) {
            // The whole word must lie in one segment: with 0x100 bytes at address 0, 0xFC is
            // accepted (0xFC + 4 = 0x100) and 0xFD is not.
            if (addr >= s.addr && addr + 4 <= s.addr + s.bytes.size()) {
                std::uint32_t v = 0;
                std::memcpy(&v, s.bytes.data() + (addr - s.addr), 4);
                return v;
            }
        }
        ADD_FAILURE() << "no image word at " << addr;
        return 0;
    }

    std::uint32_t ElfEntry()
    {
        QFile f(m_elf);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // In a 32-bit ELF header the entry address is the four bytes at offset 24, so 28 bytes are
        // enough. A shorter read leaves the entry at 0.
        const QByteArray header = f.read(28);
        std::uint32_t entry = 0;
        if (header.size() == 28)
            std::memcpy(&entry, header.constData() + 24, 4);
        return entry;
    }

    TRAXO_HALT_INFO HaltInfo()
    {
        TRAXO_HALT_INFO info{};
        info.SizeOfStruct = sizeof info;
        EXPECT_GE(TRAXO_GetHaltReason(&info), 0);
        return info;
    }

    QString m_elf;
    QString m_nm;
    QString m_objdump;
    // Both the source of the download and the reference that the reset test compares flash and
    // vectors with.
    std::vector<Segment> m_segments;
};

} // namespace

TEST_P(ProbeFirmware, ResetStartsAtTheResetVector)
{
    if (GetParam().riscv) {
        // The entry address is checked against two sources, the ELF header and the symbol table.
        EXPECT_EQ(Pc(), ElfEntry());
        EXPECT_EQ(Pc(), Symbol("_start"));
    } else {
        // SP and PC from the vector table at 0.
        EXPECT_EQ(Pc(), ImageWord(4) & ~1u);
        // Bit 0 of a Cortex-M vector marks Thumb state and is not part of the address, so it is
        // masked before comparing with the PC.
        EXPECT_EQ(Pc(), Symbol("Reset_Handler") & ~1u);
        EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_SP), ImageWord(0));
        // Only the Thumb bit is set: condition flags and exception number are zero after reset.
        EXPECT_EQ(TRAXOARM_ReadReg(TRAXOARM_CM_REG_XPSR), 0x01000000u);
    }
    // The download went into flash as the file has it.
    for (const Segment& s : m_segments) {
        std::vector<std::uint8_t> back(s.bytes.size());
        ASSERT_EQ(TRAXOARM_ReadMemEx(s.addr, std::uint32_t(back.size()), back.data(), 0), int(back.size()));
        EXPECT_EQ(back, s.bytes);
    }
}

TEST_P(ProbeFirmware, BreakpointAtMainThenStep)
{
    const std::uint32_t main = Symbol("main");
    const int bp = TRAXO_SetBPEx_64(main, TRAXOARM_BP_TYPE_ANY);
    ASSERT_GT(bp, 0);
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(Pc(), main);
    const TRAXO_HALT_INFO info = HaltInfo();
    EXPECT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_CODE_BP));
    // The handle ties the halt to this breakpoint, not just to some breakpoint.
    EXPECT_EQ(info.Handle, std::uint32_t(bp));

    // main begins with stack set-up, not a branch: one step moves the PC by
    // the length of that instruction.
    for (int i = 0; i < 3; ++i) {
        // On the first pass the breakpoint at main is still set, so this step must also get off an
        // address that has a breakpoint.
        const std::uint32_t pc = std::uint32_t(Pc());
        const int length = InstructionLength(m_objdump, m_elf, pc);
        ASSERT_TRUE(length == 2 || length == 4) << "objdump at " << std::hex << pc;
        ASSERT_EQ(TRAXOARM_Step(), 0);
        EXPECT_EQ(Pc(), pc + std::uint32_t(length)) << "after the instruction at " << std::hex << pc;
    }
}

TEST_P(ProbeFirmware, DataEventOnAGlobalHaltsAtTheWrite)
{
    const std::uint32_t counter = Symbol("g_counter");
    const std::uint32_t main = Symbol("main");
    const std::uint32_t afterMain = Symbol("work_item");
    const TRAXOARM_DATA_EVENT ev = DataEventRecord(counter, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);

    // The start-up code clears .bss (g_counter among it) with its own
    // stores; go on until main's increment writes 1, then 2.
    std::uint32_t expected = 1;
    // Start-up stores use up halts too, hence the generous limit. A store that leaves 0 matches
    // nothing and the loop goes on; the store of 1 raises expected to 2, the store of 2 raises it
    // to 3 and ends the loop.
    for (int halts = 0; halts < 100 && expected <= 2; ++halts) {
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        ASSERT_TRUE(WaitHalted());
        const TRAXO_HALT_INFO info = HaltInfo();
        ASSERT_EQ(info.Reason, std::uint32_t(TRAXO_HALT_REASON_DATA_EVENT));
        EXPECT_EQ(info.Addr, counter);
        EXPECT_EQ(info.Handle, handle);
        if (ReadU32(counter) == expected) {
            // Halted after the store, still inside main.
            const std::uint64_t pc = Pc();
            EXPECT_GE(pc, main);
            // work_item bounds main only if it is linked behind it. With main at 0x400, work_item
            // at 0x480 gives the limit 0x480, while work_item at 0x300 gives 0x1400.
            EXPECT_LT(pc, std::max(afterMain, main) == main ? main + 0x1000u : afterMain);
            ++expected;
        }
    }
    EXPECT_EQ(expected, 3u);
}

TEST_P(ProbeFirmware, ReadsWhileRunningAreConsistent)
{
    const std::uint32_t counter = Symbol("g_counter");
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_EQ(TRAXOARM_IsHalted(), 0);

    // Two threads read while the program runs: every read succeeds, each
    // sees the counter only grow, and the program makes progress meanwhile.
    std::atomic<int> failures{0};
    // Each thread keeps its own last value, while failures is shared and therefore atomic. The
    // flag picks one of two read functions, so both are exercised at the same time.
    auto reader = [&](bool items) {
        std::uint32_t last = 0;
        for (int i = 0; i < 2000; ++i) {
            std::uint32_t v = 0;
            int n = 0;
            if (items) {
                // Starts as an error, so a call that never writes the status counts as a failed
                // read.
                std::uint8_t st = 1;
                n = TRAXOARM_ReadMemU32(counter, 1, &v, &st) == 1 && st == 0 ? 4 : 0;
            } else {
                n = TRAXOARM_ReadMemEx(counter, 4, &v, 4);
            }
            if (n != 4 || v < last)
                ++failures;
            last = v;
        }
    };
    const std::uint32_t before = ReadU32(counter);
    std::thread a(reader, true);
    std::thread b(reader, false);
    // Polled while the readers work: their reads must not show up as a halt.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(TRAXOARM_IsHalted(), 0);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // The growth is measured from the value read before the threads started: from 7, the counter
    // must reach at least 9.
    ASSERT_TRUE(WaitWordAtLeast(counter, before + 2));

    ASSERT_EQ(TRAXOARM_Halt(), 0);
    // The program ran without faults (its ITM writes included).
    EXPECT_EQ(HaltInfo().Reason, std::uint32_t(TRAXO_HALT_REASON_REQUEST));
    const std::uint32_t halted = ReadU32(counter);
    // A second read must give the same value, which shows that the core really stopped.
    EXPECT_EQ(ReadU32(counter), halted);
}

INSTANTIATE_TEST_SUITE_P(Firmware, ProbeFirmware, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });
