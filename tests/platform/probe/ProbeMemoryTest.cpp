// Memory access through the probe: every width and zoned variant, partial
// and refused accesses, injected faults, background access levels, and the
// flash download bracket.
#include "tests/platform/probe/ProbeTestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace probe_test;

namespace {

class ProbeMemory : public ProbeFixture {
protected:
    void SetUp() override { ConnectTo("QUELT_SIM_CM3"); }
};

constexpr std::uint32_t kRam = 0x20000000u;
constexpr std::uint32_t kRamEnd = 0x20010000u; // 64 KiB
constexpr std::uint32_t kFlashEnd = 0x00040000u;

} // namespace

TEST_F(ProbeMemory, ValuesOfEveryWidthRoundTrip)
{
    ASSERT_EQ(TRAXOARM_WriteU32(kRam, 0x11223344u), 0);
    std::uint8_t bytes[4];
    ASSERT_EQ(TRAXOARM_ReadMemEx(kRam, 4, bytes, 0), 4);
    // Target memory order: little-endian.
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);

    ASSERT_EQ(TRAXOARM_WriteU8(kRam + 4, 0xA5), 0);
    ASSERT_EQ(TRAXO_WriteU8(kRam + 5, 0x5A), 0);
    ASSERT_EQ(TRAXO_WriteU8_64(kRam + 6, 0x01), 0);
    ASSERT_EQ(TRAXOARM_WriteU16(kRam + 8, 0xBEEF), 0);
    ASSERT_EQ(TRAXO_WriteU16_64(kRam + 10, 0xCAFE), 0);
    ASSERT_EQ(TRAXOARM_WriteU64(kRam + 16, 0x0102030405060708ull), 0);
    ASSERT_EQ(TRAXO_WriteU64_64(kRam + 24, 0x1112131415161718ull), 0);
    ASSERT_EQ(TRAXO_WriteU32_64(kRam + 32, 0xDEADBEEFu), 0);
    ASSERT_EQ(TRAXO_WriteZonedU16(kRam + 36, 0x1234, "Default"), 0);
    ASSERT_EQ(TRAXO_WriteZonedU16_64(kRam + 38, 0x5678, "SystemBus"), 0);
    ASSERT_EQ(TRAXO_WriteZonedU32(kRam + 40, 0x9ABCDEF0u, nullptr), 0);
    ASSERT_EQ(TRAXO_WriteZonedU32_64(kRam + 44, 0x0F0E0D0Cu, ""), 0);

    std::uint8_t b[3];
    std::uint8_t st[4] = {9, 9, 9, 9};
    EXPECT_EQ(TRAXOARM_ReadMemU8(kRam + 4, 3, b, st), 3);
    EXPECT_EQ(b[0], 0xA5);
    EXPECT_EQ(b[1], 0x5A);
    EXPECT_EQ(b[2], 0x01);
    EXPECT_EQ(st[0] + st[1] + st[2], 0);
    EXPECT_EQ(TRAXO_ReadMemU8_64(kRam + 4, 1, b, nullptr), 1);

    std::uint16_t h[2];
    EXPECT_EQ(TRAXOARM_ReadMemU16(kRam + 8, 2, h, st), 2);
    EXPECT_EQ(h[0], 0xBEEF);
    EXPECT_EQ(h[1], 0xCAFE);
    EXPECT_EQ(TRAXO_ReadMemU16_64(kRam + 8, 1, h, st), 1);
    EXPECT_EQ(TRAXO_ReadMemZonedU16(kRam + 36, 2, h, st, "Default"), 2);
    EXPECT_EQ(h[0], 0x1234);
    EXPECT_EQ(h[1], 0x5678);
    EXPECT_EQ(TRAXO_ReadMemZonedU16_64(kRam + 36, 1, h, st, "systembus"), 1);
    EXPECT_EQ(h[0], 0x1234);

    std::uint32_t w[2];
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam + 40, 2, w, st), 2);
    EXPECT_EQ(w[0], 0x9ABCDEF0u);
    EXPECT_EQ(w[1], 0x0F0E0D0Cu);
    EXPECT_EQ(TRAXO_ReadMemU32_64(kRam + 32, 1, w, st), 1);
    EXPECT_EQ(w[0], 0xDEADBEEFu);
    EXPECT_EQ(TRAXO_ReadMemZonedU32(kRam + 32, 1, w, st, "SystemBus"), 1);
    EXPECT_EQ(w[0], 0xDEADBEEFu);
    EXPECT_EQ(TRAXO_ReadMemZonedU32_64(kRam + 32, 1, w, st, nullptr), 1);

    std::uint64_t q[2];
    EXPECT_EQ(TRAXOARM_ReadMemU64(kRam + 16, 2, q, st), 2);
    EXPECT_EQ(q[0], 0x0102030405060708ull);
    EXPECT_EQ(q[1], 0x1112131415161718ull);
    EXPECT_EQ(TRAXO_ReadMemU64_64(kRam + 16, 1, q, st), 1);

    // Byte transfers of every entry point, with explicit access widths.
    const std::uint8_t pattern[7] = {1, 2, 3, 4, 5, 6, 7};
    std::uint8_t back[7];
    EXPECT_EQ(TRAXOARM_WriteMemEx(kRam + 0x101, 7, pattern, 1), 7);
    EXPECT_EQ(TRAXO_ReadMemEx_64(kRam + 0x101, 7, back, 0), 7);
    EXPECT_EQ(std::memcmp(back, pattern, 7), 0);
    EXPECT_EQ(TRAXO_WriteMemEx_64(kRam + 0x200, 4, pattern, 4), 4);
    EXPECT_EQ(TRAXO_WriteMemZonedEx(kRam + 0x204, 3, pattern + 4, 0, "Default"), 3);
    EXPECT_EQ(TRAXO_WriteMemZonedEx_64(kRam + 0x207, 1, pattern, 0, "SystemBus"), 1);
    EXPECT_EQ(TRAXO_ReadMemZonedEx(kRam + 0x200, 7, back, 2, "Default"), 7);
    EXPECT_EQ(std::memcmp(back, pattern, 7), 0);
    EXPECT_EQ(TRAXO_ReadMemZonedEx_64(kRam + 0x207, 1, back, 0, "SystemBus"), 1);
    EXPECT_EQ(back[0], 1);
}

TEST_F(ProbeMemory, BadCallsAreRefused)
{
    std::uint8_t buf[8] = {};
    std::uint8_t st[2];
    std::uint32_t w = 0;
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 4, nullptr, 0), -1);
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 0, buf, 0), -1);
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 4, buf, 3), -1); // no such access width
    EXPECT_EQ(TRAXOARM_WriteMemEx(kRam, 4, nullptr, 0), -1);
    EXPECT_EQ(TRAXOARM_WriteMemEx(kRam, 0, buf, 0), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam, 0, &w, st), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam, 1, nullptr, st), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam + 2, 1, &w, st), -1); // misaligned item
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam, 0x40000000u, &w, st), -1); // size overflow
    EXPECT_EQ(TRAXO_ReadMemZonedEx(kRam, 4, buf, 0, "NoSuchZone"), -1);
    EXPECT_EQ(TRAXO_WriteZonedU32(kRam, 1, "NoSuchZone"), -1);
    EXPECT_EQ(TRAXO_ReadMemEx_64(0x100000000ull, 4, buf, 0), -1); // beyond 32 bits
    EXPECT_EQ(TRAXO_WriteU32_64(0x100000000ull, 1), -1);

    // Unmapped memory: nothing transferred, status says so.
    EXPECT_EQ(TRAXOARM_ReadMemEx(0x40000000u, 4, buf, 0), -1);
    EXPECT_EQ(TRAXOARM_WriteMemEx(0x40000000u, 4, buf, 0), -1);
    EXPECT_EQ(TRAXOARM_WriteU32(0x40000000u, 1), -1);
    st[0] = 0;
    EXPECT_EQ(TRAXOARM_ReadMemU32(0x40000000u, 1, &w, st), 0);
    EXPECT_EQ(st[0], 1);

    // A range running off the end of RAM transfers the part inside.
    std::memset(buf, 0x77, sizeof buf);
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRamEnd - 4, 8, buf, 0), 4);
    EXPECT_EQ(buf[4], 0); // unread bytes cleared
    EXPECT_EQ(TRAXOARM_WriteMemEx(kRamEnd - 2, 8, buf, 0), 2);
    std::uint32_t two[2];
    std::uint8_t s2[2] = {7, 7};
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRamEnd - 4, 2, two, s2), 1);
    EXPECT_EQ(s2[0], 0);
    EXPECT_EQ(s2[1], 1);
    EXPECT_EQ(two[1], 0u);
    EXPECT_EQ(TRAXO_ReadMemEx_64(0xFFFFFFFCull, 8, buf, 0), -1);
}

TEST_F(ProbeMemory, InjectedShortReadsAndInaccessibleMemory)
{
    std::uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = std::uint8_t(i + 1);
    ASSERT_EQ(TRAXOARM_WriteMemEx(kRam, 16, data, 0), 16);

    ASSERT_EQ(Exec("SimShortRead=6"), "");
    std::uint8_t back[16];
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 16, back, 0), 6);
    EXPECT_EQ(back[5], 6);
    EXPECT_EQ(back[6], 0);
    std::uint32_t w[4];
    std::uint8_t st[4];
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam, 4, w, st), 1); // 6 bytes hold one whole word
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(st[1], 1);
    ASSERT_EQ(Exec("SimShortRead=0"), "");
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 16, back, 0), 16);

    ASSERT_EQ(Exec("SimNoAccess=0x20000008 4"), "");
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 16, back, 0), 8);
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam + 8, 4, back, 0), -1);
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam + 12, 4, back, 0), 4);
    EXPECT_EQ(TRAXOARM_WriteMemEx(kRam + 4, 8, data, 0), 4);
    EXPECT_EQ(TRAXOARM_WriteU32(kRam + 8, 0), -1);
    EXPECT_EQ(TRAXOARM_ReadMemU32(kRam, 4, w, st), 2);
    ASSERT_EQ(Exec("SimNoAccess=off"), "");
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 16, back, 0), 16);

    // Closing the probe clears every injected fault.
    ASSERT_EQ(Exec("SimShortRead=2"), "");
    TRAXOARM_Close();
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    ASSERT_EQ(TRAXOARM_Connect(), 0);
    EXPECT_EQ(TRAXOARM_ReadMemEx(kRam, 16, back, 0), 16);
}

TEST_F(ProbeMemory, BackgroundAccessLevels)
{
    LoadAndReset(0, CortexMCountingLoop());
    TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    ASSERT_EQ(TRAXOARM_IsHalted(), 0);
    ASSERT_TRUE(WaitWordAtLeast(kCounterAddr, 1));
    std::uint32_t w = 0;
    std::uint8_t st = 1;

    // Level 1 (the default) and 2 read while the core runs.
    EXPECT_EQ(TRAXOARM_ReadMemU32(kCounterAddr, 1, &w, &st), 1);
    ASSERT_EQ(Exec("SimBMALevel=2"), "");
    EXPECT_EQ(TRAXOARM_ReadMemU32(kCounterAddr, 1, &w, &st), 1);
    EXPECT_EQ(TRAXOARM_IsHalted(), 0);

    // Level 0: the default zone needs a halted core, the system bus does not.
    ASSERT_EQ(Exec("SimBMALevel=0"), "");
    EXPECT_EQ(TRAXOARM_ReadMemU32(kCounterAddr, 1, &w, &st), -1);
    EXPECT_EQ(TRAXOARM_WriteU32(kRam + 0x400, 1), -1);
    EXPECT_EQ(TRAXO_ReadMemZonedU32(kCounterAddr, 1, &w, &st, "SystemBus"), 1);
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    EXPECT_EQ(TRAXOARM_ReadMemU32(kCounterAddr, 1, &w, &st), 1);
    EXPECT_GT(w, 0u);
}

TEST_F(ProbeMemory, FlashDownload)
{
    std::vector<std::uint8_t> image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 7);
    std::uint8_t back[3000];

    // Inside the bracket flash keeps its old contents until the end.
    ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
    ASSERT_EQ(TRAXOARM_WriteMemEx(0x1000, 3000, image.data(), 0), 3000);
    ASSERT_EQ(TRAXOARM_WriteU32(kRam, 0x12345678u), 0); // RAM is written at once
    ASSERT_EQ(TRAXOARM_ReadMemEx(0x1000, 4, back, 0), 4);
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_EQ(ReadU32(kRam), 0x12345678u);
    ASSERT_EQ(TRAXOARM_EndDownload(), 3000);
    ASSERT_EQ(TRAXOARM_ReadMemEx(0x1000, 3000, back, 0), 3000);
    EXPECT_EQ(std::memcmp(back, image.data(), 3000), 0);
    EXPECT_EQ(TRAXOARM_EndDownload(), 0); // nothing left to program

    // A write that runs past the end of flash programs the part inside.
    ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
    EXPECT_EQ(TRAXOARM_WriteMemEx(kFlashEnd - 16, 32, image.data(), 0), 16);
    EXPECT_EQ(TRAXOARM_EndDownload(), 16);

    // Injected download errors: nothing is programmed.
    for (int code : {-1, -2, -3, -4}) {
        ASSERT_EQ(Exec("SimDownloadError=" + std::to_string(code)), "");
        ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
        const std::uint8_t zeros[4] = {0, 0, 0, 0};
        ASSERT_EQ(TRAXOARM_WriteMemEx(0x2000, 4, zeros, 0), 4);
        EXPECT_EQ(TRAXOARM_EndDownload(), code);
        ASSERT_EQ(TRAXOARM_ReadMemEx(0x2000, 4, back, 0), 4);
        EXPECT_EQ(back[0], 0xFF) << code;
    }
    ASSERT_EQ(Exec("SimDownloadError=0"), "");

    // Outside a bracket the probe programs flash at once.
    ASSERT_EQ(TRAXOARM_WriteU16(0x3000, 0x4321), 0);
    std::uint16_t h = 0;
    std::uint8_t st = 1;
    EXPECT_EQ(TRAXOARM_ReadMemU16(0x3000, 1, &h, &st), 1);
    EXPECT_EQ(h, 0x4321);
}

// Only a download that was begun is reported at its end: an end with none
// open programs nothing and says nothing, whatever came before it.
TEST_F(ProbeMemory, AnEndWithoutABeginReportsNoDownload)
{
    ProbeLogLines().clear();
    TRAXOARM_EnableLog(&CollectProbeLogLine);
    TRAXOARM_SetErrorOutHandler(&CollectProbeLogLine);
    const std::uint8_t word[4] = {1, 2, 3, 4};
    const struct {
        const char* before; // what happened just before the lone end
        std::function<void()> run;
    } cases[] = {
        {"nothing", [] {}},
        {"a finished download", [&] {
             ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
             ASSERT_EQ(TRAXOARM_WriteMemEx(0x1000, 4, word, 0), 4);
             ASSERT_EQ(TRAXOARM_EndDownload(), 4);
         }},
        {"a download error set up", [] { ASSERT_EQ(Exec("SimDownloadError=-2"), ""); }},
    };
    for (const auto& c : cases) {
        c.run();
        ProbeLogLines().clear();
        EXPECT_EQ(TRAXOARM_EndDownload(), 0) << c.before;
        EXPECT_TRUE(DownloadLinesLogged().empty()) << "after " << c.before << ": " << DownloadLinesLogged().front();
    }
    TRAXOARM_EnableLog(nullptr);
    TRAXOARM_SetErrorOutHandler(nullptr);
    ASSERT_EQ(Exec("SimDownloadError=0"), "");
}

// A begun download that programs no flash (RAM alone) says nothing; one
// that programs flash tells how much.
TEST_F(ProbeMemory, ADownloadTellsOnlyTheFlashItProgrammed)
{
    TRAXOARM_EnableLog(&CollectProbeLogLine);
    const std::uint8_t word[4] = {5, 6, 7, 8};
    const struct {
        const char* what;
        std::uint32_t address;
        int programmed;
    } cases[] = {
        {"RAM alone", kRam, 0},
        {"flash bytes", 0x1800, 4},
    };
    for (const auto& c : cases) {
        ProbeLogLines().clear();
        ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
        ASSERT_EQ(TRAXOARM_WriteMemEx(c.address, 4, word, 0), 4);
        ASSERT_EQ(TRAXOARM_EndDownload(), c.programmed) << c.what;
        EXPECT_EQ(DownloadLinesLogged(), FlashDownloadLines(c.programmed)) << c.what;
    }
    TRAXOARM_EnableLog(nullptr);
}

TEST_F(ProbeMemory, CortexMSystemRegisters)
{
    // CPUID of a Cortex-M3, the flash patch unit with six comparators, the
    // watch unit with four, and debug register state a debugger relies on.
    EXPECT_EQ(ReadU32(0xE000ED00u), 0x412FC231u);
    EXPECT_EQ((ReadU32(0xE0002000u) >> 4) & 0xFu, 6u);
    EXPECT_EQ(ReadU32(0xE0001000u) >> 28, 4u);
    EXPECT_NE(ReadU32(0xE000EDF0u) & (1u << 17), 0u); // S_HALT: halted
    ASSERT_EQ(TRAXOARM_WriteU32(0xE000EDFCu, 0x01000001u), 0); // DEMCR
    EXPECT_EQ(ReadU32(0xE000EDFCu), 0x01000001u);
    ASSERT_EQ(TRAXOARM_WriteU32(0xE000ED00u, 0), 0); // read-only
    EXPECT_EQ(ReadU32(0xE000ED00u), 0x412FC231u);
    std::uint8_t bytes[4];
    EXPECT_EQ(TRAXOARM_ReadMemEx(0xE000ED00u, 4, bytes, 1), 4);
    EXPECT_EQ(bytes[3], 0x41);
    EXPECT_EQ(TRAXOARM_ReadMemEx(0xE00FFFFEu, 4, bytes, 0), 2); // end of the region
}
