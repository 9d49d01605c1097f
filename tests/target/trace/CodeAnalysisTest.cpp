// Code analysis: text formatting, the decode-range limits and the caches,
// and the decode-start search on the Cortex-M3 test firmware.
#include "debuginfo/ProgramSection.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/CoreModule.h"
#include "tests/support/SanitizerOptions.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "target/trace/CodeAnalysis.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <iterator>

#include <sys/resource.h>

namespace {

struct FormatCase {
    const char* in;
    int width;
    const char* out;
};

TEST(CodeAnalysisFormat, TabsBecomeTheMnemonicColumnAndOneBlank)
{
    const FormatCase cases[] = {
        {"mov\tr0, r1\t; note", 6, "mov    r0, r1 ; note"},
        {"abcdefgh\tr0", 6, "abcdefghr0"},
        {"abcdef\tr0", 6, "abcdef r0"},
        {"abcdefg\tr0", 6, "abcdefgr0"},
        {"nop", 6, "nop"},
        {"bx\tlr", 4, "bx   lr"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatInstructionText(QString::fromLatin1(c.in), c.width), QString::fromLatin1(c.out)) << c.in;
}

TEST(CodeAnalysisRanges, ReversedAndOversizedRangesAreRefused)
{
    core_test::MessageCapture capture;
    ClearInstructionCaches();
    EXPECT_EQ(AnalyzeRange(0x100, 0x100, 0, nullptr), -1);
    EXPECT_EQ(AnalyzeRange(0x200, 0x100, 0, nullptr), -1);
    EXPECT_EQ(AnalyzeRange(0x1000, 0x1000 + CODE_ANALYSIS_RANGE_LIMIT, 0, nullptr), -1);
    EXPECT_TRUE(core_test::MessageCapture::Has(
        QStringLiteral("Size of function @ 0x1000 exceeds limit for disassembly analysis")));
    const CodeRange ranges[] = {{0x10, 0x10}, {0x0, CODE_ANALYSIS_RANGE_LIMIT}};
    EXPECT_EQ(AnalyzeRanges(2, ranges), 0);
    EXPECT_EQ(AnalyzeRanges(1, nullptr), -1);
    EXPECT_EQ(CountInstructions(0x20, 0x10), 0u);
    EXPECT_EQ(CountInstructions(0, CODE_ANALYSIS_RANGE_LIMIT), 0u);
    EXPECT_TRUE(core_test::MessageCapture::Has(
        QStringLiteral("Size of function @ 0x0 exceeds limit for instruction count analysis")));
    EXPECT_TRUE(GetInstructionText(~U64(0)).isEmpty());
    EXPECT_EQ(LookupInstructionText(0x1234, QStringLiteral("?")), QStringLiteral("?"));
}

class CodeAnalysisFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        session = std::make_unique<core_test::FirmwareSession>(elf, core_test::kCortexM3);
        ASSERT_TRUE(session->ok());
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        ClearInstructionCaches();
    }
    void TearDown() override
    {
        ClearInstructionCaches();
        CloseProgramSymbols();
        session.reset();
    }
    QString elf;
    std::unique_ptr<core_test::FirmwareSession> session;
};

// Decoding a function fills the text cache with every instruction start and
// the addresses in order; counts agree with the decoded starts.
TEST_F(CodeAnalysisFirmwareTest, RangeDecodeCachesTextsAndCountsAgree)
{
    const U64 main = GetMainFunctionAddr();
    ASSERT_NE(main, ~U64(0));
    U64 addresses[64];
    std::fill(std::begin(addresses), std::end(addresses), ~U64(0));
    ASSERT_EQ(AnalyzeRange(main + 1, main + 40, 64, addresses), 0); // the start is aligned down
    EXPECT_EQ(addresses[0], main);
    int decoded = 0;
    for (const U64 a : addresses) {
        if (a == ~U64(0))
            break;
        EXPECT_TRUE(IsInstructionTextCached(a));
        EXPECT_FALSE(GetInstructionText(a).isEmpty());
        EXPECT_FALSE(GetInstructionText(a).contains(QLatin1Char('\t')));
        ++decoded;
    }
    EXPECT_GT(decoded, 8);
    EXPECT_EQ(CountInstructions(main, main + 40), U64(decoded));
    EXPECT_EQ(CountRangeListInstructions({{main, 40}}), U64(decoded));
    EXPECT_EQ(CountInstructions(main, main), 0u);
    // A range whose 32-bit digest (start * 31 + end) equals that of the
    // range counted above keeps its own count.
    EXPECT_GT(CountInstructions(main - 2, main + 40 + 62), U64(decoded));
    EXPECT_EQ(CountInstructions(main, main + 40), U64(decoded));
    ClearInstructionCaches();
    EXPECT_FALSE(IsInstructionTextCached(main));
    EXPECT_EQ(AnalyzeFunctionAt(main + 4), 0);
    EXPECT_TRUE(IsInstructionTextCached(main));
}

// The decode start of an address inside a function is that function's
// start; outside the program image the address itself.
TEST_F(CodeAnalysisFirmwareTest, DecodeStartIsTheFunctionStart)
{
    const U64 main = GetMainFunctionAddr();
    bool found = false;
    EXPECT_EQ(FindDecodeStartAddress(main + 10, &found), main);
    EXPECT_TRUE(found);
    EXPECT_EQ(FindDecodeStartAddress(main, &found), main);
    EXPECT_EQ(FindDecodeStartAddress(0x30000000, &found), 0x30000000u);
    EXPECT_FALSE(found);
}

// Paging through a large image caches the text of hundreds of thousands of
// instructions; no single decode step may then fault in megabytes of fresh
// memory (a cache that rehashed all its texts at once did, at 2^18 of them),
// and the texts stay those of a fresh decode.
TEST_F(CodeAnalysisFirmwareTest, ALargeTextCacheGrowsWithoutOneLargeStep)
{
    // The firmware's code repeated to 1 MiB, at 0.
    QByteArray code;
    for (U64 a = 0x100; code.size() < 0x2000; a += 0x100) {
        const U8* bytes = Core::MapProgramAddr(a, 0x100);
        if (!bytes)
            break;
        code.append(reinterpret_cast<const char*>(bytes), 0x100);
    }
    ASSERT_FALSE(code.isEmpty());
    const U64 imageSize = 1 << 20;
    QByteArray image;
    while (U64(image.size()) < imageSize)
        image.append(code);
    image.truncate(qsizetype(imageSize));
    ProgramSection section{};
    section.size = imageSize;
    section.machine = 40; // Arm
    section.fileClass = 1;
    section.bytes = reinterpret_cast<const U8*>(image.constData());
    ASSERT_EQ(Core::SetProgramImage(1, &section), 0);
    ClearInstructionCaches();

    auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    // Steps of 2 KiB, as pages of the window decode them.
    long worst = 0;
    U64 worstAt = 0;
    U64 decoded = 0;
    U64 addresses[1024];
    for (U64 a = 0; a < imageSize; a += 0x800) {
        std::fill(std::begin(addresses), std::end(addresses), ~U64(0));
        const long before = minorFaults();
        ASSERT_EQ(AnalyzeRange(a, a + 0x800, 1024, addresses), 0);
        const long faults = minorFaults() - before;
        if (faults > worst) {
            worst = faults;
            worstAt = a;
        }
        decoded += U64(std::count_if(std::begin(addresses), std::end(addresses), [](U64 x) { return x != ~U64(0); }));
    }
    ASSERT_GT(decoded, U64(1) << 18);
    // A step's own texts take a few pages; 4 MiB would be a thousand. The
    // address sanitizer's allocator touches fresh pages for every block it
    // hands out (its quarantine holds freed ones back), so the count says
    // nothing about the cache there; the thread sanitizer backs each page the
    // step touches with up to three shadow pages of its own.
    if (!QUELT_ADDRESS_SANITIZER)
        EXPECT_LT(worst, QUELT_THREAD_SANITIZER ? 800 : 200) << "at " << worstAt;
    // The cached texts are those a fresh decode gives.
    const U64 probes[] = {0, 0x2000, 0x7FFFE, imageSize - 0x100};
    QStringList cached;
    for (const U64 a : probes) {
        U64 first = ~U64(0);
        ASSERT_EQ(AnalyzeRange(a, a + 2, 1, &first), 0);
        cached.append(GetInstructionText(first));
    }
    ClearInstructionCaches();
    for (qsizetype i = 0; i < cached.size(); ++i) {
        U64 first = ~U64(0);
        ASSERT_EQ(AnalyzeRange(probes[i], probes[i] + 2, 1, &first), 0);
        EXPECT_FALSE(cached[i].isEmpty());
        EXPECT_EQ(GetInstructionText(first), cached[i]);
    }
}

} // namespace
