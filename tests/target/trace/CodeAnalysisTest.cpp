// Code analysis: text formatting, the decode-range limits and the caches,
// and the decode-start search on the Cortex-M3 test firmware.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/CoreModule.h"
#include "tests/target/CoreModuleTestSupport.h"
#include "target/trace/CodeAnalysis.h"

#include <gtest/gtest.h>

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

} // namespace
