// SWO of the simulated Cortex-M: ITM stimulus writes of the test firmware
// and of hand-assembled stores become SWO bytes per port; speeds, flushing
// and the refusals of targets and settings that have no SWO.
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/TestSupport.h"

#include <cstring>
#include <string>

using namespace probe_test;

namespace {

constexpr std::uint32_t kCm3Clock = 25000000u;

std::string ReadPort(int port)
{
    std::string text(4000, '\0');
    const int n = TRAXOARM_SWO_ReadStimulus(port, reinterpret_cast<std::uint8_t*>(text.data()), std::uint32_t(text.size()));
    EXPECT_GE(n, 0);
    text.resize(n > 0 ? std::size_t(n) : 0);
    return text;
}

class ProbeSwo : public ProbeFixture {
protected:
    void SetUp() override { ConnectTo("QUELT_SIM_CM3"); }
};

} // namespace

TEST_F(ProbeSwo, FirmwareHelloOnPortZero)
{
    const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
    if (elf.isEmpty())
        GTEST_SKIP() << "test firmware cm3_O0.elf not built (no cross compiler)";
    const QString nm = qtest_support::toolPath(QStringLiteral("arm-none-eabi-nm"));
    if (nm.isEmpty())
        GTEST_SKIP() << "arm-none-eabi-nm not installed";
    Download(LoadSegments(elf));
    ASSERT_EQ(TRAXOARM_Reset(), 0);
    const auto counter = SymbolAddress(nm, elf, "g_counter");
    ASSERT_TRUE(counter);

    // Nothing is captured before the probe starts SWO.
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitWordAtLeast(*counter, 2));
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    EXPECT_EQ(ReadPort(0), "");

    // As the device starts it: everything off, buffer emptied, then on.
    ASSERT_GE(TRAXOARM_SWO_DisableTarget(0xFFFFFFFFu), 0);
    ASSERT_GE(TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_FLUSH, nullptr), 0);
    ASSERT_EQ(TRAXOARM_SWO_EnableTarget(kCm3Clock, 0, TRAXOARM_SWO_MODE_UART, 0x1), 0);
    const std::uint32_t from = ReadU32(*counter);
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitWordAtLeast(*counter, from + 4));
    ASSERT_EQ(TRAXOARM_Halt(), 0);

    const std::string text = ReadPort(0);
    ASSERT_GE(text.size(), 15u);
    // "hello" from every pass. The first halt may have stopped the program
    // inside a write, whose first letters went out before SWO was on, and
    // the second halt may have cut the last one short.
    std::string hellos;
    while (hellos.size() < text.size() + 5)
        hellos += "hello";
    const std::size_t at = hellos.find(text);
    EXPECT_LT(at, 5u) << text;
    EXPECT_EQ(TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_GET_NUM_BYTES, nullptr), int(text.size()));

    // Reading does not remove; flushing the bytes read does.
    EXPECT_EQ(ReadPort(0), text);
    std::uint32_t n = 5;
    ASSERT_GE(TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_FLUSH, &n), 0);
    EXPECT_EQ(ReadPort(0), text.substr(5));
    ASSERT_GE(TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_FLUSH, nullptr), 0);
    EXPECT_EQ(ReadPort(0), "");
}

// Stimulus stores of every width; only enabled ports capture.
TEST_F(ProbeSwo, PortsAndWidths)
{
    // 100 ldr r0,=0xE0000004 / 102 ldr r1,=0x64636261 / 104 str r1,[r0] /
    // 106 strh r1,[r0] / 108 strb r1,[r0,#4] / 10a bkpt / 10c literals
    std::vector<std::uint8_t> image(0x114, 0xFF);
    const std::uint32_t vectors[2] = {0x20001000u, 0x00000101u};
    std::memcpy(image.data(), vectors, sizeof vectors);
    const std::uint16_t code[] = {0x4802, 0x4903, 0x6001, 0x8001, 0x7101, 0xBE00};
    std::memcpy(image.data() + 0x100, code, sizeof code);
    const std::uint32_t literals[2] = {0xE0000004u, 0x64636261u};
    std::memcpy(image.data() + 0x10C, literals, sizeof literals);
    LoadAndReset(0, image);

    ASSERT_EQ(TRAXOARM_SWO_EnableTarget(kCm3Clock, 6250000, TRAXOARM_SWO_MODE_UART, 0x2), 0);
    TRAXOARM_GoEx(0, 0);
    ASSERT_TRUE(WaitHalted());
    EXPECT_EQ(ReadPort(1), "abcdab");
    EXPECT_EQ(ReadPort(2), ""); // the byte store went to port 2, which is off
    EXPECT_EQ(ReadPort(0), "");
    std::uint8_t byte = 0;
    EXPECT_LT(TRAXOARM_SWO_ReadStimulus(32, &byte, 1), 0);
    EXPECT_LT(TRAXOARM_SWO_ReadStimulus(0, nullptr, 1), 0);
}

TEST_F(ProbeSwo, SpeedsAndRefusals)
{
    std::uint32_t speeds[10] = {};
    // 25 MHz / 1 and / 2 are above what the probe samples; / 3 is not exact.
    ASSERT_EQ(TRAXOARM_SWO_GetCompatibleSpeeds(kCm3Clock, 0, speeds, 10), 10);
    EXPECT_EQ(speeds[0], 6250000u);
    EXPECT_EQ(speeds[1], 5000000u);
    EXPECT_EQ(speeds[2], 3125000u);
    for (int i = 1; i < 10; ++i)
        EXPECT_LT(speeds[i], speeds[i - 1]);
    EXPECT_EQ(TRAXOARM_SWO_GetCompatibleSpeeds(kCm3Clock, 1000000, speeds, 2), 2);
    EXPECT_EQ(speeds[0], 1000000u);
    EXPECT_EQ(TRAXOARM_SWO_GetCompatibleSpeeds(0, 0, speeds, 10), 0);
    EXPECT_LT(TRAXOARM_SWO_GetCompatibleSpeeds(kCm3Clock, 0, nullptr, 10), 0);

    struct Refused {
        const char* name;
        std::uint32_t cpu;
        std::uint32_t swo;
        int mode;
        std::uint32_t ports;
    };
    for (const Refused r : {Refused{"no clock", 0, 0, 0, 1}, Refused{"7 MHz from 25 MHz", kCm3Clock, 7000000, 0, 1},
             Refused{"above the probe", kCm3Clock, 12500000, 0, 1}, Refused{"Manchester", kCm3Clock, 0, 1, 1},
             Refused{"no port", kCm3Clock, 0, 0, 0}})
        EXPECT_LT(TRAXOARM_SWO_EnableTarget(r.cpu, r.swo, r.mode, r.ports), 0) << r.name;
    // Close enough for a UART: 6.3 MHz against 6.25 MHz.
    EXPECT_EQ(TRAXOARM_SWO_EnableTarget(kCm3Clock, 6300000, 0, 1), 0);

    // SWO needs SWD.
    ASSERT_EQ(TRAXOARM_TIF_Select(TRAXOARM_TIF_JTAG), 0);
    EXPECT_LT(TRAXOARM_SWO_EnableTarget(kCm3Clock, 0, 0, 1), 0);
    ASSERT_EQ(TRAXOARM_TIF_Select(TRAXOARM_TIF_SWD), 0);

    // A RISC-V core has none.
    ConnectTo("QUELT_SIM_RV32");
    EXPECT_EQ(TRAXOARM_EMU_HasCapEx(TRAXOARM_CAP_SWO), 0);
    EXPECT_LT(TRAXOARM_SWO_EnableTarget(32000000, 0, 0, 1), 0);
    EXPECT_LT(TRAXOARM_SWO_Control(TRAXOARM_SWO_CMD_FLUSH, nullptr), 0);
}
