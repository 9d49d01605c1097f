// Data events of the simulated Cortex-M3 against gdb's watchpoints on QEMU
// (cm3_watch_loop.elf): a store in the middle of a long basic block of
// register arithmetic halts right after the store with the registers and
// flags gdb shows there, and a word store at an odd address halts when it
// overlaps a watched word, with the whole word stored; a load with
// writeback, a store with post-index, the second access of a two-word load
// into its base register and of a load of two registers with writeback, each
// the one access of its block and not its first instruction, halt after
// themselves (the two-word load against gdb's breakpoint behind it).
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

#include <array>
#include <cstring>
#include <vector>

using namespace probe_test;

namespace {

// What gdb prints at a stop and what the probe reads there: the PC, the
// registers the loop works in, and the condition flags.
constexpr std::array<std::uint32_t, 11> kWatchLoopRegs = {15, 0, 1, 2, 3, 4, 5, 6, 12, 14, 13};
constexpr const char* kWatchLoopGdbNames[] = {"pc", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r12", "lr", "sp"};

struct WatchLoopStop {
    std::vector<std::uint32_t> regs;
    std::uint32_t flags = 0;
    bool operator==(const WatchLoopStop&) const = default;
};

std::ostream& operator<<(std::ostream& os, const WatchLoopStop& s)
{
    os << std::hex;
    for (std::size_t i = 0; i < s.regs.size(); ++i)
        os << kWatchLoopGdbNames[i] << "=" << s.regs[i] << " ";
    return os << "flags=" << s.flags << std::dec;
}

// The gdb commands that print one stop as "S<n> pc=.. r0=.. ... flags=..".
QString GdbPrintStop(int n)
{
    QString format = QStringLiteral("printf \"S%1").arg(n);
    QString args;
    for (const char* name : kWatchLoopGdbNames) {
        format += QStringLiteral(" %1=%x").arg(QLatin1String(name));
        args += QStringLiteral(", $%1").arg(QLatin1String(name));
    }
    return format + QStringLiteral(" flags=%x\\n\"") + args + QStringLiteral(", ((unsigned) $xpsr) >> 28");
}

WatchLoopStop GdbStop(const QString& output, int n)
{
    WatchLoopStop s;
    const QRegularExpression line(QStringLiteral("S%1 [^\\n]*").arg(n));
    const QString text = line.match(output).captured(0);
    for (const char* name : kWatchLoopGdbNames)
        s.regs.push_back(GdbValue(text, QStringLiteral(" ") + QLatin1String(name)));
    s.flags = GdbValue(text, QStringLiteral(" flags"));
    return s;
}

WatchLoopStop ProbeStop()
{
    WatchLoopStop s;
    for (const std::uint32_t index : kWatchLoopRegs) {
        std::uint64_t v = 0;
        std::uint8_t status = 1;
        TRAXO_ReadRegs_64(&index, &v, &status, 1);
        s.regs.push_back(status == 0 ? std::uint32_t(v) : 0xFFFFFFFFu);
    }
    std::uint64_t psr = 0;
    const std::uint32_t psrIndex = TRAXOARM_CM_REG_XPSR;
    TRAXO_ReadRegs_64(&psrIndex, &psr, nullptr, 1);
    s.flags = std::uint32_t(psr >> 28);
    return s;
}

// A data event and the gdb command whose first stop it must equal.
struct GdbWatchCase {
    QString gdbStop;
    std::uint32_t addr;
    std::uint8_t access;
};

class ProbeWatchLoop : public ProbeFixture {
protected:
    void SetUp() override
    {
        m_elf = qtest_support::firmwarePath(QStringLiteral("cm3_watch_loop.elf"));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_watch_loop.elf not built (no cross compiler)";
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            GTEST_SKIP() << "qemu-system-arm not installed";
        if (qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm")).isEmpty())
            GTEST_SKIP() << "arm-none-eabi-nm not installed";
        m_word = Sym("g_watch_loop_word");
        m_bytes = Sym("g_watch_loop_bytes");
        m_src = Sym("g_watch_loop_src");
        m_dst = Sym("g_watch_loop_dst");
        ASSERT_FALSE(HasFailure());
        ConnectTo("QUELT_SIM_CM3");
        Download(LoadSegments(m_elf));
        ASSERT_EQ(TRAXOARM_Reset(), 0);
    }

    // The address of a symbol of the firmware; 0, and a failure, when it
    // has none.
    std::uint32_t Sym(const char* name) const
    {
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        const std::uint32_t addr = SymbolAddress(nm, m_elf, name).value_or(0);
        if (addr == 0)
            ADD_FAILURE() << "no symbol " << name;
        return addr;
    }

    // Runs on to the next data event halt; false at any other halt.
    static bool RunToDataEvent()
    {
        TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
        return WaitHalted() && TRAXO_GetHaltReason(nullptr) == TRAXO_HALT_REASON_DATA_EVENT;
    }

    // Checks that the first halt of a data event on addr shows what gdb
    // shows at its first stop (gdbStop); false when gdb is not there.
    bool HaltsAsGdbShows(const QString& gdbStop, std::uint32_t addr, std::uint8_t access)
    {
        const QString gdb = RunGdb(m_elf, {gdbStop, QStringLiteral("continue"), GdbPrintStop(1)});
        if (gdb.isEmpty())
            return false;
        const WatchLoopStop expected = GdbStop(gdb, 1);
        EXPECT_NE(expected.regs.front(), 0xFFFFFFFFu) << gdb.toStdString();

        EXPECT_EQ(TRAXOARM_Reset(), 0);
        const TRAXOARM_DATA_EVENT ev = DataEventRecord(addr, 0, access, 0);
        std::uint32_t handle = 0;
        EXPECT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
        // The start-up code's clearing of the destination halts first (gdb
        // passes over it: the value stays 0).
        bool halted = false;
        for (int halts = 0; halts < 10 && !halted; ++halts) {
            if (!RunToDataEvent())
                break;
            halted = (access & TRAXOARM_EVENT_ACCESS_W) == 0 || (ReadU32(addr & ~3u) >> (addr & 3u) * 8) != 0;
        }
        EXPECT_TRUE(halted);
        if (halted)
            EXPECT_EQ(ProbeStop(), expected) << gdb.toStdString();
        EXPECT_EQ(TRAXOARM_ClrDataEvent(handle), 0);
        return true;
    }

    // HaltsAsGdbShows for each case in turn.
    bool EachHaltsAsGdbShows(const std::vector<GdbWatchCase>& cases)
    {
        for (const GdbWatchCase& c : cases) {
            SCOPED_TRACE(c.gdbStop.toStdString());
            if (!HaltsAsGdbShows(c.gdbStop, c.addr, c.access))
                return false;
        }
        return true;
    }

    QString m_elf;
    std::uint32_t m_word = 0;
    std::uint32_t m_bytes = 0;
    std::uint32_t m_src = 0;
    std::uint32_t m_dst = 0;
};

} // namespace

TEST_F(ProbeWatchLoop, StoreInsideARegisterBlockHaltsWhereGdbsWatchpointDoes)
{
    constexpr int kStops = 4;
    QStringList commands = {QStringLiteral("watch g_watch_loop_word")};
    for (int n = 1; n <= kStops; ++n)
        commands << QStringLiteral("continue") << GdbPrintStop(n);
    const QString gdb = RunGdb(m_elf, commands);
    if (gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";

    const TRAXOARM_DATA_EVENT ev = DataEventRecord(m_word, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    // Every write halts here; gdb stops only where the value changed (the
    // start-up code clears the word first).
    std::uint32_t value = ReadU32(m_word);
    int n = 0;
    for (int halts = 0; halts < 20 && n < kStops; ++halts) {
        ASSERT_TRUE(RunToDataEvent());
        const std::uint32_t now = ReadU32(m_word);
        if (now == value)
            continue;
        value = now;
        ++n;
        EXPECT_EQ(ProbeStop(), GdbStop(gdb, n)) << "stop " << n << "\n" << gdb.toStdString();
    }
    EXPECT_EQ(n, kStops);
}

TEST_F(ProbeWatchLoop, UnalignedStoreOverAWatchedWordHaltsWhereGdbsWatchpointDoes)
{
    const std::uint32_t watched = m_bytes + 4;
    const QString gdb = RunGdb(m_elf, {QStringLiteral("watch *(unsigned int *) 0x%1").arg(watched, 0, 16),
                                       QStringLiteral("continue"), GdbPrintStop(1)});
    if (gdb.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    const WatchLoopStop expected = GdbStop(gdb, 1);
    ASSERT_NE(expected.regs.front(), 0xFFFFFFFFu) << gdb.toStdString();

    const TRAXOARM_DATA_EVENT ev = DataEventRecord(watched, 0, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD, 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(TRAXOARM_SetDataEvent(&ev, &handle), 0);
    // The start-up code's clearing of the word halts first (gdb passes over
    // it: the value stays 0).
    bool halted = false;
    for (int halts = 0; halts < 10 && !halted; ++halts) {
        ASSERT_TRUE(RunToDataEvent()) << "no halt at the unaligned store";
        halted = ReadU32(watched) != 0;
    }
    ASSERT_TRUE(halted);
    EXPECT_EQ(ProbeStop(), expected) << gdb.toStdString();
    // The store landed whole.
    std::uint8_t bytes[8] = {};
    ASSERT_EQ(TRAXOARM_ReadMemEx(m_bytes, sizeof bytes, bytes, 0), int(sizeof bytes));
    const std::uint8_t stored[8] = {0, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, stored, sizeof bytes), 0);
}

TEST_F(ProbeWatchLoop, WritebackAccessesInsideBlocksHaltWhereGdbsWatchpointsDo)
{
    // The third word's load (post-index writeback of the source pointer),
    // the fourth word's store (post-index of the destination pointer), and
    // the sixth word, the second access of a load that replaced its base,
    // and the eighth, the second access of a load of two registers with
    // writeback.
    // QEMU's own watchpoint mishandles that last one (it runs the load
    // again from the replaced base and faults): there gdb's breakpoint on
    // the next instruction shows the state after the load.
    const std::uint32_t pairLoaded = Sym("watch_loop_pair_loaded");
    ASSERT_FALSE(HasFailure());
    const std::vector<GdbWatchCase> cases = {
        {QStringLiteral("rwatch g_watch_loop_src[2]"), m_src + 8, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD},
        {QStringLiteral("watch g_watch_loop_dst[3]"), m_dst + 12, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_WORD},
        {QStringLiteral("break *0x%1").arg(pairLoaded, 0, 16), m_src + 20, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD},
        {QStringLiteral("rwatch g_watch_loop_src[7]"), m_src + 28, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD},
    };
    if (!EachHaltsAsGdbShows(cases))
        GTEST_SKIP() << "gdb-multiarch not installed";
}

// A block of three accesses, each of a shape of its own (a byte load with
// writeback, a word load, a half-word store with post-index): a halt at any
// of them is where gdb's watchpoint stops, though the block runs without
// the per-instruction hook until then.
TEST_F(ProbeWatchLoop, AccessesOfShapesOfTheirOwnInOneBlockHaltWhereGdbsWatchpointsDo)
{
    const std::uint32_t text = Sym("g_watch_loop_text");
    const std::uint32_t table = Sym("g_watch_loop_table");
    const std::uint32_t half = Sym("g_watch_loop_half");
    ASSERT_FALSE(HasFailure());
    // table[3] is first read in the loop's third pass, text[3] in its
    // fourth, half[4] first written in its fifth.
    const std::vector<GdbWatchCase> cases = {
        {QStringLiteral("rwatch g_watch_loop_text[3]"), text + 3, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_BYTE},
        {QStringLiteral("rwatch g_watch_loop_table[3]"), table + 12, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_WORD},
        {QStringLiteral("watch g_watch_loop_half[4]"), half + 8, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_HALF},
    };
    if (!EachHaltsAsGdbShows(cases))
        GTEST_SKIP() << "gdb-multiarch not installed";
}

// A block of two byte loads and two half-word stores, no access of a shape
// of its own: a halt at the first load (in a pass after others ran the
// rest), at the second, and at either store is where gdb's watchpoint
// stops.
TEST_F(ProbeWatchLoop, AccessesOfOneShapeInOneBlockHaltWhereGdbsWatchpointsDo)
{
    const std::uint32_t keys = Sym("g_watch_loop_keys");
    const std::uint32_t sbox = Sym("g_watch_loop_sbox");
    const std::uint32_t pairs = Sym("g_watch_loop_pairs");
    ASSERT_FALSE(HasFailure());
    const std::vector<GdbWatchCase> cases = {
        {QStringLiteral("rwatch g_watch_loop_keys[3]"), keys + 3, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_BYTE},
        {QStringLiteral("rwatch g_watch_loop_sbox[11]"), sbox + 11, TRAXOARM_EVENT_ACCESS_R | TRAXOARM_EVENT_ACCESS_SIZE_BYTE},
        {QStringLiteral("watch g_watch_loop_pairs[6]"), pairs + 12, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_HALF},
        {QStringLiteral("watch g_watch_loop_pairs[9]"), pairs + 18, TRAXOARM_EVENT_ACCESS_W | TRAXOARM_EVENT_ACCESS_SIZE_HALF},
    };
    if (!EachHaltsAsGdbShows(cases))
        GTEST_SKIP() << "gdb-multiarch not installed";
}
