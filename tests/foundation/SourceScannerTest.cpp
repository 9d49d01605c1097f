/*
 * Tests the scanner that splits source and disassembly lines into typed ranges, and the text
 * lookups built around it. Tokenizing works line by line: an integer state carries an open comment
 * or string from one line to the next, and ScanLineStartStates computes that state for the start
 * of each line of a text. Ranges and kinds travel as two parallel lists, which the helpers here
 * flatten into a short string for comparison. Disassembly also depends on global hooks and a
 * remembered mnemonic column, so the order of calls matters there.
 */
#include "foundation/SourceScanner.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "start,length:kind" per token, for readable comparisons.
std::string Tokens(const QList<TokenRange>& ranges, const QList<SyntaxTokenKind>& kinds)
{
    std::string out;
    // Both lists are read with the same index, so kinds must be at least as long as ranges.
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(ranges[i].start) + ',' + std::to_string(ranges[i].length) + ':' +
               std::to_string(int(kinds[i]));
    }
    return out;
}

// Without a state pointer the line starts idle and its end state is dropped.
std::string Tokenize(int language, const QString& text, int* state = nullptr)
{
    QList<TokenRange> ranges;
    QList<SyntaxTokenKind> kinds;
    int local = 0;
    TokenizeSourceLine(language, 0, text, ranges, kinds, state ? state : &local);
    return Tokens(ranges, kinds);
}

TEST(SourceScanner, TokenizerTable)
{
    struct Case {
        int language;
        const char* text;
        const char* tokens;
        int endState;
    };
    // In the first row "int" is a keyword (3) at 0, "x" an identifier (5) at 4 and the comment (1)
    // starts at 11; the number gets no token. Kind 2 marks literals and 4 directives. An
    // identifier is only reported once a delimiter follows it, which is why "tail" yields nothing.
    const Case cases[] = {
        {SLK_C, "int x = 0; // note", "0,3:3 4,1:5 11,7:1", 0},
        {SLK_CPP, "return value;", "0,6:3 7,5:5", 0},
        {SLK_C, "a=b", "0,1:5", 0},                              // b follows no delimiter
        {SLK_C, "x = y+z", "0,1:5 4,1:5", 0},                    // z neither
        {SLK_CPP, "reinterpret_cast<int>(p)", "0,16:5 17,3:3 22,1:5", 0}, // too long for a keyword here
        {SLK_CPP, "auto p = reinterpret_cast", "0,4:3 5,1:5 9,16:3", 0}, // but not at the end
        {SLK_C, "while", "0,5:3", 0},
        {SLK_C, "tail", "", 0},                                  // an unfinished identifier
        {SLK_OTHER, "int x;", "0,3:5 4,1:5", 0},                 // keywords only for C and C++
        {SLK_C, "s = \"a\\\"b\";", "0,1:5 4,6:2", 0},                  // escaped quote inside
        {SLK_C, "s = \"a\\\\\"; t", "0,1:5 4,5:2", 0},          // ends after two backslashes
        {SLK_C, "c = 'x';", "0,1:5 4,3:2", 0},
        {SLK_C, "n = 1'000;", "0,1:5", 0},                            // a digit separator
        {SLK_C, "s = \"open", "0,1:5 4,5:2", SSS_STRING},
        {SLK_C, "#include<stdio.h>", "0,8:4 8,9:2", 0},
        {SLK_C, "#include <stdio.h>", "0,8:4 10,5:5", 0},
        {SLK_C, "#include \"foo.h\"", "0,8:4 9,7:2", 0},
        {SLK_C, "#define N 4", "0,7:4 8,1:5", 0},
        {SLK_C, "#bogus x", "", 0},
        {SLK_C, "  #endif", "2,6:4", 0},
        {SLK_C, "a /* b */ c", "0,1:5 2,7:1", 0},
        {SLK_C, "x; /* open", "0,1:5 3,7:1", SSS_BLOCK_COMMENT},
        {SLK_ASSEMBLER, "mov r0, r1 ; copy", "0,3:5 4,2:5 8,2:5 11,6:1", 0},
        {SLK_C, "mov r0, r1 ; copy", "0,3:5 4,2:5 8,2:5", 0},
    };
    for (const Case& c : cases) {
        // Each row starts idle; otherwise a row that leaves a string or comment open would change
        // the next.
        int state = 0;
        EXPECT_EQ(Tokenize(c.language, c.text, &state), c.tokens) << c.text;
        EXPECT_EQ(state, c.endState) << c.text;
    }
}

TEST(SourceScanner, BlockCommentAcrossLines)
{
    const QString text = "int a; /* starts\n still inside\n ends */ int b;";
    QList<int> states;
    ScanLineStartStates(text, states);
    // An entry is the state on entering a line, so the line that closes the comment still has 1.
    EXPECT_EQ(states, (QList<int>{0, 1, 1}));

    const QStringList lines = text.split('\n');
    // Feeding a scanned state into the tokenizer checks that both use the same state values.
    int state = states[1];
    EXPECT_EQ(Tokenize(SLK_C, lines[1], &state), "0,13:1");
    EXPECT_EQ(state, SSS_BLOCK_COMMENT);
    state = states[2];
    EXPECT_EQ(Tokenize(SLK_C, lines[2], &state), "0,8:1 9,3:3 13,1:5");
    EXPECT_EQ(state, 0);

    // The list still holds three entries from above, so this also shows that old results are
    // cleared.
    ScanLineStartStates("", states);
    EXPECT_TRUE(states.isEmpty());
    ScanLineStartStates("a = \"x\\\ny\";\n// c \"\nz", states);
    // The backslash carries the string into the second line, which therefore starts in state 5.
    // The quote inside the comment on the third line opens nothing.
    EXPECT_EQ(states, (QList<int>{0, 5, 0, 0}));
    ScanLineStartStates("s = \"a\"\"b\"\nc", states);
    EXPECT_EQ(states, (QList<int>{0, 0}));
}

TEST(SourceScanner, FillRangeGaps)
{
    QList<TokenRange> ranges;
    QList<SyntaxTokenKind> kinds;
    TokenizeSourceLine(SLK_C, 0, "int x = 0; // note", ranges, kinds, nullptr);
    // Stretches without a token get kind 0, so the ranges cover all 18 characters without holes: 5
    // to 10 becomes one range of length 6.
    FillRangeGaps(ranges, kinds, 18);
    EXPECT_EQ(Tokens(ranges, kinds), "0,3:3 3,1:0 4,1:5 5,6:0 11,7:1");

    ranges = {{1, 2}};
    kinds = {STK_KEYWORD};
    FillRangeGaps(ranges, kinds, 5);
    EXPECT_EQ(Tokens(ranges, kinds), "0,1:0 1,2:3 3,2:0");

    ranges.clear();
    kinds.clear();
    // With no tokens at all, one plain range spans the full length.
    FillRangeGaps(ranges, kinds, 4);
    EXPECT_EQ(Tokens(ranges, kinds), "0,4:0");
}

TEST(SourceScanner, DisassemblyTokens)
{
    SetRegisterNameLookup([](const QString& name) { return name == "r0" || name == "sp"; });
    // The mnemonic begins in column 2 and its field is 8 wide, so operands start at 10, where "r0"
    // stands.
    SetMnemonicFieldWidthSource([] { return 8; });
    const QString text = "  MOV     r0, #0x20 r7 <main+4>";
    QList<TokenRange> ranges;
    QList<SyntaxTokenKind> kinds;
    int state = 5; // ignored: disassembly lines start idle
    TokenizeSourceLine(SLK_DISASSEMBLY, 2, text, ranges, kinds, &state);
    // "r7" gets the general kind 7 because the lookup knows only "r0" and "sp".
    EXPECT_EQ(Tokens(ranges, kinds), "2,3:6 10,2:9 14,5:8 20,2:7 23,8:7");
    EXPECT_EQ(state, 0);

    state = 0;
    TokenizeDisassemblyLine("BL <func", ranges, kinds, &state);
    EXPECT_EQ(Tokens(ranges, kinds), "0,2:7 3,5:7") << "mnemonic column 2 set above";
    // The "<" is never closed, so the line ends inside a symbol reference.
    EXPECT_EQ(state, SSS_SYMBOL_REF);

    // The hooks are global and would otherwise stay in force for later tests.
    SetRegisterNameLookup(nullptr);
    SetMnemonicFieldWidthSource(nullptr);
    TokenizeSourceLine(SLK_DISASSEMBLY, 0, "ADD r0", ranges, kinds, nullptr);
    EXPECT_EQ(Tokens(ranges, kinds), "0,3:7 4,2:7") << "no register model, no field";
}

TEST(SourceScanner, CommentsAndLiteralsMaskedInPlace)
{
    QString text = "a /* x\r\ny */ b \"/*s*/\" // z\r\nc";
    QList<TokenRange> comments;
    CollectCommentRanges(text, comments);
    // The comment marks inside the literal do not count, though masking blanks the literal too.
    // Line breaks survive and the length stays the same, so positions in the masked text still fit
    // the original.
    ASSERT_EQ(comments.size(), 2);
    MaskCommentRanges(text, u' ');
    EXPECT_EQ(text, QString("a     \r\n     b             \r\nc"));

    // A project text: a commented-out call and a call inside a literal leave
    // only the real calls.
    QString project = "  Project.SetDevice(\"A\");\r\n"
                      "  // Project.SetDevice(\"B\");\r\n"
                      "  File.Open(\"Project.SetDevice(x)\");\r\n";
    MaskCommentRanges(project, u' ');
    EXPECT_EQ(project, QString("  Project.SetDevice(   );\r\n"
                               "                            \r\n"
                               "  File.Open(                      );\r\n"));
}

TEST(SourceScanner, CursorLookups)
{
    struct Case {
        const char* text;
        int position;
        int start, length;
    };
    // The path always reaches back to its start but ends with the part under the position: on
    // "field" it covers "node->field", and inside the index it takes in "[3]" as well.
    const Case expressions[] = {
        {"node->field[3]", 8, 0, 11},   // on field
        {"node->field[3]", 0, 0, 4},    // a name at index 0
        {"node->field[3]", 12, 0, 14},  // inside the index
        {"a.b.c", 2, 0, 3},
        {"x = a.b + c", 6, 4, 3},
        {"ns::fn(x)", 1, 0, 2},
        {"arr[i].m", 4, 0, 6},      // index groups end the path
        {"+ - *", 2, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : expressions) {
        // The odd presets prove that both outputs are written even when nothing is found.
        int start = -9, length = -9;
        FindExpressionAt(c.text, c.position, &start, &length);
        EXPECT_EQ(start, c.start) << c.text << " @" << c.position;
        EXPECT_EQ(length, c.length) << c.text << " @" << c.position;
    }
    // The inner pair is already closed, so only the outer bracket can make this true.
    EXPECT_TRUE(IsInsideOpenBracket("a[b[1] + c", 6));
    EXPECT_FALSE(IsInsideOpenBracket("a[1] b", 6));

    int start = 0, length = 0;
    // The "#" belongs to the word, giving "#bar" with length 4.
    FindWordBounds("foo #bar baz", 5, &start, &length);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(length, 4);
    FindQualifiedWordBounds("x ns::a.b c", 8, &start, &length);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(length, 7);
    FindWordBounds("abc", 99, &start, &length); // clamped, no overrun
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 3);

    const QString includes = "#include \"foo.h\"\n#include <bar.h>\nint x;";
    // Position 20 lies in the word "include" on the second line, which starts at 17. Any place on
    // the line will do; the position need not touch the name.
    FindIncludeNameAt(includes, 20, &start, &length);
    EXPECT_EQ(includes.mid(start, length), "bar.h");
    FindIncludeNameAt(includes, 3, &start, &length);
    EXPECT_EQ(includes.mid(start, length), "foo.h");
    FindIncludeNameAt(includes, 36, &start, &length);
    EXPECT_EQ(start, -1) << "no name on that line";
    FindIncludeNameAt("", 0, &start, &length);
    EXPECT_EQ(start, -1);
    FindIncludeNameAt(includes, -1, &start, &length);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(length, 0);

    // The search starts behind the opening brace, which counts as already open; the inner pair is
    // skipped and the match is at 6.
    EXPECT_EQ(FindMatchingBrace("{ { } }", 1), 6);
    EXPECT_EQ(FindMatchingBrace("{ { }", 1), -1);
    EXPECT_EQ(FindMatchingBrace("{}", -1), -1);
    EXPECT_EQ(FindMatchingBrace("{}", 5), -1);
}

TEST(SourceScanner, WordLists)
{
    // The exact sizes tie this test to the lists, so adding or removing a word means changing the
    // number here.
    EXPECT_EQ(CppKeywordList().size(), 91);
    EXPECT_TRUE(CppKeywordList().contains("thread_local"));
    EXPECT_FALSE(CppKeywordList().contains("Int"));
    EXPECT_EQ(PreprocessorDirectiveList().size(), 14);
    for (QChar c : QString("\t ()*,:;<>[]{}"))
        EXPECT_TRUE(IsDelimiterChar(c)) << int(c.unicode());
    // Operators are not delimiters, which is why "b" in "a=b" got no token in the table above.
    for (QChar c : QString("=+-./\"'#a"))
        EXPECT_FALSE(IsDelimiterChar(c)) << int(c.unicode());
}

} // namespace
