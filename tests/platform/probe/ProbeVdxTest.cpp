// Real-time transfer (VDX) with the firmware's transfer program: its output
// read through the probe while it runs, bytes written into its down ring
// reaching it, the ways of finding the control block, and what a corrupt or
// missing block gives.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "platform/probe/VdxLayout.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace probe_test;

namespace {

std::string ExpectedOutput()
{
    std::string text = "VDX up\n";
    for (int i = 0; i < 100; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %03d\n", i);
        text += line;
    }
    return text;
}

// Reads up ring 0 while the program runs until `want` bytes arrived (or a
// generous bound passed, which fails the caller's comparison).
std::string ReadUp(std::size_t want)
{
    std::string text;
    char buffer[64];
    for (int i = 0; i < 20000 && text.size() < want; ++i) {
        const int n = TRAXO_VDXTERMINAL_Read(0, buffer, sizeof buffer);
        EXPECT_GE(n, 0);
        if (n < 0)
            break;
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        text.append(buffer, std::size_t(n > 0 ? n : 0));
    }
    return text;
}

TRAXO_VDX_STATUS Status()
{
    TRAXO_VDX_STATUS st{};
    st.SizeOfStruct = sizeof st;
    EXPECT_EQ(TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_GET_STATUS, &st), 0);
    return st;
}

class ProbeVdx : public ProbeFixture {
protected:
    void SetUp() override
    {
        m_elf = qtest_support::firmwarePath(QStringLiteral("cm3_vdx.elf"));
        if (m_elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_vdx.elf not built (no cross compiler)";
        const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
        if (nm.isEmpty())
            GTEST_SKIP() << "arm-none-eabi-nm not installed";
        m_block = SymbolAddress(nm, m_elf, "_MORVIK_VDX").value_or(0);
        m_rxCount = SymbolAddress(nm, m_elf, "g_vdx_rx_count").value_or(0);
        m_rx = SymbolAddress(nm, m_elf, "g_vdx_rx").value_or(0);
        ASSERT_NE(m_block, 0u);
        ASSERT_NE(m_rxCount, 0u);
        ConnectTo("QUELT_SIM_CM3");
        Download(LoadSegments(m_elf));
        ASSERT_EQ(TRAXOARM_Reset(), 0);
    }

    QString m_elf;
    std::uint32_t m_block = 0;
    std::uint32_t m_rxCount = 0;
    std::uint32_t m_rx = 0;
};

} // namespace

TEST_F(ProbeVdx, OutputAndInputWhileRunning)
{
    struct Locate {
        const char* name;
        std::string command; // empty: search all RAM
    };
    char addr[64];
    std::snprintf(addr, sizeof addr, "SetVDXAddr 0x%X", m_block);
    char range[64];
    std::snprintf(range, sizeof range, "SetVDXSearchRanges 0x2000F000 0x100, 0x%X 0x40", m_block & ~0xFu);
    for (const Locate& how : {Locate{"search", ""}, Locate{"address", addr}, Locate{"ranges", range}}) {
        SCOPED_TRACE(how.name);
        ASSERT_EQ(TRAXOARM_Reset(), 0);
        // The block of the previous run is still in RAM until the program
        // sets it up again.
        const std::uint8_t zeros[VDX_SIGNATURE_SIZE] = {};
        ASSERT_EQ(TRAXOARM_WriteMemEx(m_block, sizeof zeros, zeros, 0), int(sizeof zeros));
        if (!how.command.empty()) {
            ASSERT_EQ(Exec(how.command), "");
        }
        ASSERT_EQ(TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_START, nullptr), 0);
        // Not set up yet: nothing found, nothing read, no error.
        EXPECT_EQ(Status().Found, 0u);
        char byte = 0;
        EXPECT_EQ(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);

        // The program waits whenever its 128-byte ring is full: the whole
        // output arrives only through reads while it runs.
        TRAXOARM_GoEx(0, 0);
        const std::string expected = ExpectedOutput();
        EXPECT_EQ(ReadUp(expected.size()), expected);
        const TRAXO_VDX_STATUS st = Status();
        EXPECT_EQ(st.Found, 1u);
        EXPECT_EQ(st.Addr, m_block);
        EXPECT_EQ(st.NumUpBuffers, 1u);
        EXPECT_EQ(st.NumDownBuffers, 1u);

        // Input reaches the program, which echoes it.
        EXPECT_EQ(TRAXO_VDXTERMINAL_Write(0, "ping", 4), 4);
        EXPECT_EQ(ReadUp(4), "ping");
        ASSERT_EQ(TRAXOARM_Halt(), 0);
        EXPECT_EQ(ReadU32(m_rxCount), 4u);
        char rx[5] = {};
        ASSERT_EQ(TRAXOARM_ReadMemEx(m_rx, 4, rx, 0), 4);
        EXPECT_STREQ(rx, "ping");
        ASSERT_EQ(TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_STOP, nullptr), 0);
        Exec("SetVDXAddr 0xFFFFFFFF");
        Exec("SetVDXSearchRanges 0x20000000 0x10000");
    }
}

TEST_F(ProbeVdx, FullDownRingAndBadBlocks)
{
    ASSERT_EQ(TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_START, nullptr), 0);
    TRAXOARM_GoEx(0, 0);
    EXPECT_EQ(ReadUp(ExpectedOutput().size()).size(), ExpectedOutput().size());
    ASSERT_EQ(TRAXOARM_Halt(), 0);

    // Halted, the program takes nothing: its down ring fills up, one byte
    // short of its size.
    const std::uint32_t downSize = ReadU32(m_block + VDX_RING_OFFSET(1) + 4);
    ASSERT_GT(downSize, 1u);
    const std::string many(downSize + 8, 'x');
    EXPECT_EQ(TRAXO_VDXTERMINAL_Write(0, many.data(), std::uint32_t(many.size())), int(downSize - 1));
    EXPECT_EQ(TRAXO_VDXTERMINAL_Write(0, many.data(), 1), 0);

    // Buffers the block does not have.
    char byte = 0;
    EXPECT_LT(TRAXO_VDXTERMINAL_Read(1, &byte, 1), 0);
    EXPECT_LT(TRAXO_VDXTERMINAL_Write(1, &byte, 1), 0);
    EXPECT_LT(TRAXO_VDXTERMINAL_Read(0, nullptr, 1), 0);
    EXPECT_EQ(TRAXO_VDXTERMINAL_Read(0, &byte, 0), 0);

    // A corrupt ring index is an error, never a read outside the ring.
    const std::uint32_t head = m_block + VDX_RING_OFFSET(0) + VDX_RING_HEAD_OFFSET;
    const std::uint32_t saved = ReadU32(head);
    ASSERT_EQ(TRAXOARM_WriteU32(head, 0x00010000u), 0);
    EXPECT_LT(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);
    ASSERT_EQ(TRAXOARM_WriteU32(head, saved), 0);
    EXPECT_EQ(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);

    // Too many rings for the layout: not a control block.
    const std::uint32_t upCount = m_block + 20;
    ASSERT_EQ(TRAXOARM_WriteU32(upCount, VDX_MAX_UP_RINGS + 1), 0);
    EXPECT_EQ(Status().Found, 0u);
    EXPECT_EQ(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);
    ASSERT_EQ(TRAXOARM_WriteU32(upCount, 1), 0);
    EXPECT_EQ(Status().Found, 1u);

    // Without background access, nothing moves while the core runs.
    ASSERT_EQ(Exec("SimBMALevel=0"), "");
    TRAXOARM_GoEx(0, 0);
    EXPECT_LT(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    // Halted it does (the program may have echoed some of the x's by now).
    EXPECT_GE(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);

    // Stopped: refused.
    ASSERT_EQ(TRAXO_VDXTERMINAL_Control(TRAXO_VDX_CMD_STOP, nullptr), 0);
    EXPECT_LT(TRAXO_VDXTERMINAL_Read(0, &byte, 1), 0);
    EXPECT_EQ(Status().Started, 0u);
    EXPECT_LT(TRAXO_VDXTERMINAL_Control(7, nullptr), 0);
    EXPECT_NE(Exec("SetVDXSearchRanges 0x20000000"), "");
    EXPECT_NE(Exec("SetVDXAddr nowhere"), "");
}
