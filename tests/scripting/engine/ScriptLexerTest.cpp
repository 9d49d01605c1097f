// Token kinds, line counting and the newline flag of the lexer.
#include "scripting/engine/ESCompiler.h"
#include "scripting/engine/ESContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the compiler's scanner alone, without generating code, and checks the token kinds, the
// line counter and the newline flag. LexerKinds scans a text to its end in a fresh context, while
// the second test moves one compiler through several texts, so each SetSource has to start the
// counting again. The counter and the flag are read after Scan because they describe how far
// scanning has come.
std::vector<int> LexerKinds(const QString& text)
{
    ESContext cx;
    ESCompiler compiler(&cx);
    compiler.SetSource(text);
    std::vector<int> kinds;
    for (int t = compiler.Scan(); t != TK_EOF; t = compiler.Scan())
        kinds.push_back(t);
    return kinds;
}

} // namespace

TEST(ScriptLexer, LongestOperatorWins)
{
    // Kinds are listed in text order without the closing TK_EOF, and a one-character operator is
    // its own character code. In "a=!=b" the = stands alone because =! is no operator; "0e5" is
    // the number 0 and the name e5.
    const struct {
        const char* text;
        std::vector<int> kinds;
    } cases[] = {
        {"a>>>=b", {TK_IDENT, TK_USHR_ASSIGN, TK_IDENT}},
        {"a>>>b", {TK_IDENT, TK_USHR, TK_IDENT}},
        {"a>>=b", {TK_IDENT, TK_SHR_ASSIGN, TK_IDENT}},
        {"a=!=b", {TK_IDENT, '=', TK_NE, TK_IDENT}},
        {"a===b!==c", {TK_IDENT, TK_IDENTITY, TK_IDENT, TK_NIDENTITY, TK_IDENT}},
        {"x<<=1", {TK_IDENT, TK_SHL_ASSIGN, TK_NUMBER}},
        {"$x_1 true instanceof", {TK_IDENT, TK_TRUE, TK_IDENT}},
        {"1x 0e5", {TK_NUMBER, TK_IDENT, TK_NUMBER, TK_IDENT}},
        {"a // comment", {TK_IDENT}},
        {"a /* open", {TK_IDENT}},
        {"a/=b/c", {TK_IDENT, TK_DIV_ASSIGN, TK_IDENT, '/', TK_IDENT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LexerKinds(QString::fromUtf8(c.text)), c.kinds);
    }
}

TEST(ScriptLexer, LinesAndTheNewlineFlag)
{
    ESContext cx;
    ESCompiler compiler(&cx);

    compiler.SetSource(QStringLiteral("x\n++y"));
    compiler.Scan();
    EXPECT_EQ(compiler.Scan(), TK_INC);
    // The flag tells of the gap before the token just scanned, here the line feed between x and
    // ++.
    EXPECT_TRUE(compiler.newline);
    compiler.SetSource(QStringLiteral("x++"));
    compiler.Scan();
    EXPECT_EQ(compiler.Scan(), TK_INC);
    EXPECT_FALSE(compiler.newline);

    // A block comment over two line feeds counts them but sets no flag.
    compiler.SetSource(QStringLiteral("a /* \n\n */ b"));
    compiler.Scan();
    compiler.Scan();
    EXPECT_EQ(compiler.line, 3);
    EXPECT_FALSE(compiler.newline);

    // CR LF counts one line; a lone CR none.
    compiler.SetSource(QStringLiteral("a\r\nb\r\nc"));
    while (compiler.Scan() != TK_EOF) {
    }
    EXPECT_EQ(compiler.line, 3);
    compiler.SetSource(QStringLiteral("a\rb\rc"));
    while (compiler.Scan() != TK_EOF) {
    }
    EXPECT_EQ(compiler.line, 1);

    // One-character kinds, operators and keywords give their spelling; ND_HOLE has none and falls
    // back to its number.
    EXPECT_EQ(ESTokenName(';'), QStringLiteral(";"));
    EXPECT_EQ(ESTokenName(TK_USHR_ASSIGN), QStringLiteral(">>>="));
    EXPECT_EQ(ESTokenName(TK_SWITCH), QStringLiteral("switch"));
    EXPECT_EQ(ESTokenName(TK_TRY), QStringLiteral("try"));
    EXPECT_EQ(ESTokenName(ND_HOLE), QStringLiteral("token<197>"));
}
