// Source locations read from user and script text against the test
// firmware's debug information, the texts printed for them, and text
// offsets inside a document.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "symbols/SourceLocation.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks how text becomes a source location, how locations and their errors are printed, and how a
// line and column map to an offset in a text. The fixture opens the test firmware's symbols before
// each of its tests and closes them afterwards, since file names and addresses are looked up
// there. Its tests are skipped when the firmware is not built. The SourceLocationTexts tests build
// their locations by hand and open no program.
class SourceLocationParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        elf = qtest_support::firmwarePath(QStringLiteral("cm3_O0.elf"));
        if (elf.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0.elf not built";
        ASSERT_EQ(OpenProgramSymbols(elf), 0);
        mainFile = GetSourceFileIndex(QStringLiteral("main.c"));
        ASSERT_NE(mainFile, UnknownSourceFileId);
    }
    // GoogleTest runs this after a skipped or failed SetUp too, so the close can come without a
    // successful open.
    void TearDown() override { CloseProgramSymbols(); }

    QString elf;
    U32 mainFile = 0;
};

struct ParseCase {
    const char* text;
    bool allowExpression;
    U32 line;   // 0: the parse fails
    U32 column;
    int error;
};

TEST_F(SourceLocationParse, DescriptorsNumbersAndFailures)
{
    // Line numbers follow C prefixes: 0x0D and octal 015 both give 13. An unreadable column is
    // dropped and leaves column 0, while an unreadable line fails the parse. For some texts, such
    // as "main.c:0", allowExpression changes only which error is reported.
    const ParseCase cases[] = {
        {"main.c:13", true, 13, 0, 0},
        {"main.c:13:7", true, 13, 7, 0},
        {"main.c:13:x", false, 13, 0, 0},
        {"main.c:0x0D", false, 13, 0, 0},
        {"main.c:015", false, 13, 0, 0},
        {"  main.c:13  ", false, 13, 0, 0},
        {"nosuch.c:5", true, 0, 0, SRC_LOC_BAD_FILE},
        {"main.c:abc", true, 0, 0, SRC_LOC_BAD_LINE},
        {"main.c:", false, 0, 0, SRC_LOC_BAD_LINE},
        {"main.c:0", true, 0, 0, SRC_LOC_SYMBOL_WITHOUT_LINE},
        {"main.c:0", false, 0, 0, SRC_LOC_NOT_A_DESCRIPTOR},
        {"", true, 0, 0, SRC_LOC_SYMBOL_WITHOUT_LINE},
        {"", false, 0, 0, SRC_LOC_NOT_A_DESCRIPTOR},
        {"main", false, 0, 0, SRC_LOC_NOT_A_DESCRIPTOR},
        {"0xFFFFFF00", true, 0, 0, SRC_LOC_SYMBOL_WITHOUT_LINE},
        {"0xFFFFFF00", false, 0, 0, SRC_LOC_ADDRESS_WITHOUT_LINE},
    };
    for (const ParseCase& c : cases) {
        const CSrcLoc loc = ParseSourceLocation(QString::fromLatin1(c.text), c.allowExpression);
        // The checks below are shared by all rows, so the trace tells which text and mode failed.
        SCOPED_TRACE(std::string(c.text) + (c.allowExpression ? " (expressions)" : ""));
        EXPECT_EQ(SrcLocErrorCode(loc), c.error);
        EXPECT_EQ(loc.line, c.line);
        EXPECT_EQ(loc.column, c.column);
        // A failed parse leaves file 0 even where the file name itself is known, as in
        // "main.c:abc".
        if (c.line != 0)
            EXPECT_EQ(loc.fileId, mainFile);
        else
            EXPECT_EQ(loc.fileId, 0u);
    }
}

TEST_F(SourceLocationParse, NumberTextReadsBackWithoutAFileCheck)
{
    const CSrcLoc loc = ParseSourceLocation(QStringLiteral("3: 42: 7"), false);
    EXPECT_EQ(loc, (CSrcLoc{3, 42, 7, 0}));
    EXPECT_EQ(SrcLocToNumberText(loc), QStringLiteral("3: 42: 7"));
    // The file id prints as unsigned, so 0xFFFFFFFF does not become -1.
    EXPECT_EQ(SrcLocToNumberText(CSrcLoc{0xFFFFFFFFu, 0, 0, 0}), QStringLiteral("4294967295: 0: 0"));
}

TEST_F(SourceLocationParse, AddressesAndSymbolsFindTheirLines)
{
    const U64 lineAddress = GetSourceLineAddr(CSrcLoc{mainFile, 13, 0, 0});
    ASSERT_NE(lineAddress, ~U64(0));
    const CSrcLoc expected = GetSourceLocOfAddr(lineAddress);
    ASSERT_TRUE(expected.IsValid());
    // The text has no 0x prefix, so bare digits must be read as hexadecimal in both modes.
    const QString hex = QString::number(lineAddress, 16);
    for (bool expressions : {false, true}) {
        const CSrcLoc loc = ParseSourceLocation(hex, expressions);
        EXPECT_EQ(loc.fileId, expected.fileId);
        EXPECT_EQ(loc.line, expected.line);
        EXPECT_EQ(SrcLocErrorCode(loc), 0);
    }
}

TEST(SourceLocationTexts, ErrorTextsAndNames)
{
    EXPECT_EQ(SrcLocErrorText(CSrcLoc{0, 0, 0, 3}), QStringLiteral("Invalid line number"));
    EXPECT_EQ(SrcLocErrorText(CSrcLoc{0, 0, 0, 5}), QStringLiteral("Symbol without source line information"));
    EXPECT_TRUE(SrcLocErrorText(CSrcLoc{0, 0, 0, 0}).isEmpty());
    // A code with no text of its own gives an empty string, just as 0 does.
    EXPECT_TRUE(SrcLocErrorText(CSrcLoc{0, 0, 0, 9}).isEmpty());
    EXPECT_TRUE(SrcLocToString(CSrcLoc{0, 12, 0, 0}).isEmpty());
}

TEST(SourceLocationTexts, OffsetsInADocument)
{
    const QString text = QStringLiteral("ab\ncd\nef");
    EXPECT_EQ(SrcLocTextOffsetIn(text, CSrcLoc{1, 1, 1, 0}), 0);
    EXPECT_EQ(SrcLocTextOffsetIn(text, CSrcLoc{1, 2, 0, 0}), 2); // the line feed before line 2
    EXPECT_EQ(SrcLocTextOffsetIn(text, CSrcLoc{1, 2, 2, 0}), 4);
    EXPECT_EQ(SrcLocTextOffsetIn(text, CSrcLoc{1, 3, 40, 0}), 7); // clamped to the last character
    EXPECT_EQ(SrcLocTextOffsetIn(text, CSrcLoc{1, 4, 1, 0}), -1);
}

} // namespace
