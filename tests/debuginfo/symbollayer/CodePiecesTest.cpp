#include "debuginfo/symbollayer/CodePieces.h"

#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "target/CorePluginHost.h"
#include "tests/debuginfo/symbollayer/TestProgram.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestSymbolLayerServices.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>

namespace {

constexpr U32 kCodePiecesCortexM3 = 0x0E0300FFu;

// cm3_rows.elf: in runs.c, lines 10, 11, 10 in three 8-byte runs from 0x100
// (rows every 4 bytes of the first run and at the start of the others), then
// line 12 from 0x118; functions at 0x100, 0x200 and 0x300.
class CodePiecesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
        SetCorePluginInteractive(false);
    }
    void TearDown() override
    {
        CloseProgramSymbols();
        DeinitCorePlugin();
        SetSymbolLayerServices(nullptr);
    }
    bool LoadArmPlugin()
    {
        return QFile::exists(qtest_support::binDir() + QStringLiteral("/Core/libQuelt_Arm.so"))
            && SetupCorePlugin(kCodePiecesCortexM3) >= 0 && IsCorePluginLoaded();
    }
    // Opens the line-row program; the id of runs.c, or UnknownSourceFileId.
    SourceFileId OpenRows()
    {
        const QString elf = qtest_support::firmwarePath(QStringLiteral("cm3_rows.elf"));
        if (elf.isEmpty() || OpenProgramSymbols(elf, ThumbCore) != 0)
            return UnknownSourceFileId;
        return FindSourceFileByName(QStringLiteral("runs.c"));
    }
    QMutexLocker<std::recursive_mutex> lock{&SymbolLayerMutex};
};

} // namespace

TEST_F(CodePiecesTest, LineCodePiecesSpanFromFirstToLastRunOfALine)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_rows.elf");
    ASSERT_NE(OpenRows(), UnknownSourceFileId);
    EXPECT_TRUE(BuildLineCodePieces({0x100, 0x18}).isEmpty()) << "no plug-in loaded";
    if (!LoadArmPlugin())
        GTEST_SKIP() << "Arm core plug-in not built";

    QAddrRanges pieces = BuildLineCodePieces({0x100, 0x18});
    std::sort(pieces.begin(), pieces.end(), [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    EXPECT_EQ(pieces, (QAddrRanges{{0x100, 0x18}, {0x108, 0x8}}));
    // An end that is not a slot boundary still closes the last line.
    pieces = BuildLineCodePieces({0x100, 0x15});
    std::sort(pieces.begin(), pieces.end(), [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    EXPECT_EQ(pieces, (QAddrRanges{{0x100, 0x15}, {0x108, 0x8}}));

    EXPECT_EQ(BuildLineCodePiecesList({{0x110, 0x8}, {0x100, 0x10}}),
              (QAddrRanges{{0x100, 0x8}, {0x108, 0x8}, {0x110, 0x8}}));
    for (const CAddrRange& empty : {CAddrRange{~U64(0), 4}, CAddrRange{0x100, 0}, CAddrRange{0, 0}})
        EXPECT_TRUE(BuildLineCodePieces(empty).isEmpty());
}

TEST_F(CodePiecesTest, LineInstPiecesAreTheRunsOfOneLine)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_rows.elf");
    const SourceFileId kFile = OpenRows();
    ASSERT_NE(kFile, UnknownSourceFileId);
    if (!LoadArmPlugin())
        GTEST_SKIP() << "Arm core plug-in not built";
    EXPECT_EQ(BuildLineInstPieces(CSrcLoc{kFile, 10, 0, 0}, {0x100, 0x18}), (QAddrRanges{{0x100, 0x8}, {0x110, 0x8}}));
    EXPECT_EQ(BuildLineInstPieces(CSrcLoc{kFile, 11, 5, 0}, {0x100, 0x18}), (QAddrRanges{{0x108, 0x8}}));
    EXPECT_TRUE(BuildLineInstPieces(CSrcLoc{kFile, 13, 0, 0}, {0x100, 0x18}).isEmpty());
    // For an invalid position: where each line run starts.
    QList<U64> starts;
    for (const CAddrRange& r : BuildLineInstPieces(CSrcLoc{}, {0x100, 0x18}))
        starts.append(r.start);
    EXPECT_EQ(starts, (QList<U64>{0x100, 0x108, 0x110}));
}

QStringList& ConsoleLines()
{
    static QStringList lines;
    return lines;
}

TEST_F(CodePiecesTest, RangesAboveTheSizeLimitAreNotAnalysed)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_rows.elf");
    SetConsoleWindowExists();
    ConsoleLines().clear();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ConsoleLines().append(text); });
    EXPECT_EQ(SplitCodeRanges({0x100, CodeAnalysisSizeLimit + 1}), (QAddrRanges{{0x100, CodeAnalysisSizeLimit + 1}}))
        << "no program, so no symbols: whole";
    EXPECT_TRUE(ConsoleLines().isEmpty()) << "without a warning";
    const SourceFileId kFile = OpenRows();
    ASSERT_NE(kFile, UnknownSourceFileId);
    ConsoleLines().clear();
    if (!LoadArmPlugin()) {
        SetConsoleLineReceiver(nullptr);
        GTEST_SKIP() << "Arm core plug-in not built";
    }
    EXPECT_TRUE(BuildLineCodePieces({0x100, CodeAnalysisSizeLimit + 1}).isEmpty());
    EXPECT_TRUE(BuildLineInstPieces(CSrcLoc{kFile, 10, 0, 0}, {0x100, CodeAnalysisSizeLimit + 1}).isEmpty());
    EXPECT_FALSE(BuildLineCodePieces({0x100, CodeAnalysisSizeLimit}).isEmpty());
    SetConsoleLineReceiver(nullptr);
    // The sink capitalises the first letter; compare without it.
    const QString all = ConsoleLines().join(QLatin1Char('\n'));
    EXPECT_EQ(all.count(QStringLiteral("ize of function @ 0x100 exceeds limit for source line count analysis")), 1) << qPrintable(all);
    EXPECT_EQ(all.count(QStringLiteral("ize of function @ 0x100 exceeds limit for instruction count analysis")), 1);
    EXPECT_EQ(ConsoleLines().size(), 2);
}

TEST_F(CodePiecesTest, SplitCodeRangesWithoutSymbolsOrBeyondThemIsWhole)
{
    EXPECT_EQ(SplitCodeRanges({0x100, 0x20}), (QAddrRanges{{0x100, 0x20}})) << "no program";
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_rows.elf");
    ASSERT_NE(OpenRows(), UnknownSourceFileId);
    EXPECT_EQ(SplitCodeRanges({0x400, 0x20}), (QAddrRanges{{0x400, 0x20}})) << "above every symbol";
    EXPECT_EQ(SplitCodeRanges({0x40, 0x20}), (QAddrRanges{{0x40, 0x20}})) << "below every symbol";
    EXPECT_EQ(SplitCodeRanges({0x100, CodeAnalysisSizeLimit + 1}), (QAddrRanges{{0x100, CodeAnalysisSizeLimit + 1}}));
    // Code symbols (no data item, no object symbol) keep the range in one
    // piece up to its end.
    EXPECT_EQ(SplitCodeRanges({0x100, 0x280}), (QAddrRanges{{0x100, 0x280}}));
    EXPECT_EQ(SplitCodeRanges({0x300, 0x10}), (QAddrRanges{{0x300, 0x10}}));
}

TEST_F(CodePiecesTest, RegisterTextOfALocation)
{
    EXPECT_STREQ(GetLocRegisterText(1035), "same as caller");
    EXPECT_STREQ(GetLocRegisterText(1034), "<undefined>");
    EXPECT_STREQ(GetLocRegisterText(7), "R7");
    TestSymbolLayerServices services;
    services.registerNames = [](int) { return QStringList{QStringLiteral("PSP"), QStringLiteral("R13")}; };
    SetSymbolLayerServices(&services);
    EXPECT_STREQ(GetLocRegisterText(13), "PSP");
    services.registerNames = [](int) { return QStringList{}; };
    EXPECT_STREQ(GetLocRegisterText(13), "R13");
}

TEST_F(CodePiecesTest, CallSiteOfTheInlinedFunctionFromAttributesAndLineTable)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O2.elf");
    ASSERT_EQ(OpenProgramSymbols(elf), 0);
    ASSERT_EQ(ELF_GetNumInlineFuncs(Db().ProgramFile), 1u);
    // mix() is inlined at main.c:27:22.
    const ELF_SYM_HANDLE mix = ELF_GetInlineFuncHandle(Db().ProgramFile, 0);
    const CSrcLoc call = GetDeclOrCallLoc(mix, CALL_SITE_LOC);
    EXPECT_EQ(call.line, 27u);
    EXPECT_EQ(call.column, 22u);
    EXPECT_EQ(Db().SourceFileNames.value(call.fileId), QStringLiteral("main.c"));
    // The declaration comes through the abstract origin: mix() at line 5.
    EXPECT_EQ(GetDeclOrCallLoc(mix, DECL_LOC).line, 5u);
    EXPECT_FALSE(GetDeclOrCallLoc(0, CALL_SITE_LOC).IsValid());

    // main's lines as the line table bounds them: its first row to the row
    // before its end. At -O2 main ends in its loop's back edge (line 13), so
    // the call at line 27 lies outside and nothing is derived.
    EXPECT_FALSE(DeriveCallSiteLoc(mix).IsValid());
    EXPECT_FALSE(DeriveCallSiteLoc(0).IsValid());
    CloseProgramSymbols();
}
