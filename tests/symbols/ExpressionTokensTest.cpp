// The operator table, the tokenizer and the three rewriting passes, as
// tables of expression texts and the token lists they must give.
#include "symbols/CExpression.h"
#include "symbols/ExpressionOperator.h"

#include <gtest/gtest.h>

namespace {

TEST(ExpressionOperators, TableRowsAndFirstMatchLookup)
{
    const QList<CExpressionOperator>& table = OperatorTokenTable();
    ASSERT_EQ(table.size(), OperatorTokenCount);
    struct Row {
        int index;
        const char* token;
        U32 kind;
        U8 two;
        U8 ltr;
        U32 precedence;
    };
    const Row rows[] = {
        {0, "::", 36, 1, 1, 1},  {4, "]", 29, 0, 0, 2},   {5, "[]", 27, 1, 1, 2}, {8, "(", 37, 0, 1, 2},
        {10, "$", 34, 1, 1, 3},  {11, "@", 30, 0, 0, 3},  {12, "++", 3, 0, 1, 4}, {16, "`", 31, 0, 0, 4},
        {17, "sizeof", 35, 0, 0, 4}, {19, "'", 6, 0, 0, 4}, {20, "*", 9, 1, 1, 5}, {33, "&", 13, 1, 1, 10},
        {37, "||", 19, 1, 1, 14},
    };
    for (const Row& r : rows) {
        const CExpressionOperator& op = table[r.index];
        EXPECT_EQ(op.token, QLatin1String(r.token)) << r.index;
        EXPECT_EQ(op.kind, r.kind) << r.token;
        EXPECT_EQ(op.twoOperands, r.two) << r.token;
        EXPECT_EQ(op.leftToRight, r.ltr) << r.token;
        EXPECT_EQ(op.precedence, r.precedence) << r.token;
    }
    // The first row wins: the prefix rows of "++" and "--" are never found.
    EXPECT_EQ(FindOperator(QStringLiteral("++")).kind, 1u);
    EXPECT_EQ(FindOperator(QStringLiteral("--")).kind, 2u);
    EXPECT_EQ(FindOperator(QStringLiteral("->")).kind, 32u);
    EXPECT_EQ(FindOperator(QStringLiteral("x")).kind, 0u);
    EXPECT_EQ(FindOperator(QString()).kind, 0u);
    EXPECT_EQ(FindOperator(QStringLiteral("SIZEOF")).kind, 0u) << "case-sensitive";
    // Every row's token finds the first row of that token, and texts that
    // are no token (or a token and more) find none.
    for (int i = 0; i < table.size(); ++i) {
        const CExpressionOperator* row = FindOperatorRow(table[i].token);
        ASSERT_NE(row, nullptr) << table[i].token.toStdString();
        EXPECT_EQ(row->kind, table[i].token == QLatin1String("++") ? 1u
                             : table[i].token == QLatin1String("--") ? 2u
                                                                     : table[i].kind)
            << table[i].token.toStdString();
    }
    for (const char* text : {"=", "->x", ":", "&&&", "sizeo", "sizeof ", "[[", "`", "a"}) {
        const CExpressionOperator* row = FindOperatorRow(QString::fromLatin1(text));
        EXPECT_EQ(row ? row->token.toStdString() : std::string(), text == std::string("`") ? "`" : "") << text;
    }
}

// Raw tokens up to the first non-zero result, and that result.
struct Tokens {
    QStringList tokens;
    int stop = 0;
};

Tokens Tokenize(const QString& text)
{
    Tokens out;
    int position = 0;
    QString token;
    for (;;) {
        const int r = CExpression::Tokenize(text, position, token);
        if (r != 0) {
            out.stop = r;
            return out;
        }
        out.tokens << token;
    }
}

TEST(ExpressionTokens, Tokenizer)
{
    struct Case {
        const char* text;
        const char* tokens; // joined with "|"
        int stop;
    };
    const Case cases[] = {
        {"a->b", "a|->|b", -1},
        {"a - >b", "a|-|>|b", -1},
        {"x<<2", "x|<<|2", -1},
        {"a&&b", "a|&&|b", -1},
        {"0x1Fu", "0x1Fu", -1},
        {"1e-5", "1e-5", -1},
        {"1.5f", "1.5f", -1},    // a float constant
        {"2f", "", -2},          // no floating constant: fails the number test
        {"3-x", "", -2},         // x belongs to the number's letters
        {"5-3", "", -2},
        {"a = 5", "a", -2},      // "=" begins no token
        {"a,b", "a,b", -1},      // comma is a name character
        {".5", ".|5", -1},       // a number cannot begin with a period
        {"a\tb", "a", -2},       // only the space is a blank
        {"\"s\"", "", -2},       // no quotes
        {"'x", "'|x", -1},       // the apostrophe is unary minus
        {"sizeof(x)", "sizeof|(|x|)", -1},
        {"p[2][3]", "p|[|2|]|[|3|]", -1},
        {"a[]", "a|[]", -1},
        {"   ", "", -1},
        {"", "", -1},
        {"x ++", "x|++", -1},
        {"file.c::var", "file|.|c|::|var", -1},
    };
    for (const Case& c : cases) {
        const Tokens t = Tokenize(QString::fromLatin1(c.text));
        EXPECT_EQ(t.tokens.join(QLatin1Char('|')), QLatin1String(c.tokens)) << c.text;
        EXPECT_EQ(t.stop, c.stop) << c.text;
    }
    // A negative start counts as 0; -1 and -2 leave the position alone.
    int position = -5;
    QString token;
    EXPECT_EQ(CExpression::Tokenize(QStringLiteral("ab cd"), position, token), 0);
    EXPECT_EQ(token, QStringLiteral("ab"));
    EXPECT_EQ(position, 2);
    position = 1;
    EXPECT_EQ(CExpression::Tokenize(QStringLiteral("a\"b"), position, token), -2);
    EXPECT_EQ(position, 1);
}

TEST(ExpressionTokens, RewritingPasses)
{
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"*p", "`|p"},
        {"a*b", "a|*|b"},
        {"(a)*b", "(|a|)|*|b"},                 // after ")" the "*" stays binary
        {"-(x)", "'|(|x|)"},
        {"- -x", "'|'|x"},                       // a rewritten token counts as an operator
        {"&a[1]", "@|a|[|1|]"},
        {"+x", "#|x"},
        {"a[1]-2", "a|[|1|]|-|2"},
        {"(int)x", "int|$|x"},
        {"(int)-x", "int|$|'|x"},               // "-" behind a cast is unary
        {"(int *)p", "int *|$|p"},
        {"(char[4])p", "char [ 4 ]|$|p"},
        {"(unsigned char *) p", "unsigned char *|$|p"},
        {"(uint)x", "uint|$|x"},
        {"(unsigned int)x", "unsigned int|$|x"},  // C's words for a base type are one type
        {"(long unsigned int)-x", "long unsigned int|$|'|x"},
        {"(unsigned x)y", "(|unsigned|x|)|y"},     // not all type words: no cast
        {"(geo::Circle *)p", "geo::Circle *|$|p"}, // a qualified name stays one word
        {"(x)", "(|x|)"},                         // a variable is no cast
        {"(a[1])", "(|a|[|1|]|)"},                // an element in parentheses is no cast
        {"(int[2])p", "int [ 2 ]|$|p"},           // an array type before an operand is one
        {"a*)", "a*|)"},                          // case (a) without "(": appended to the left
        // A pointer to an array: its stars behind the dimensions, which are
        // written in decimal.
        {"*(uint16_t (*)[4])buf", "`|uint16_t [ 4 ] *|$|buf"},
        {"(const uint8_t (**)[0x10][010])p", "const uint8_t [ 16 ] [ 8 ] * *|$|p"},
        {"sizeof(char *(*)[2])", "sizeof|(|char * [ 2 ] *|)"},
        {"(T (*)[n + 1])p", "T [ n + 1 ] *|$|p"},   // the type says whether it is one
        {"sizeof(int *) - char *)p", "sizeof|(|int *|)|-|char|*|)|p"}, // ends: a stray "*)" after sizeof(...)
        {"main.c::counter", "main.c|::|counter"},
        {"x.y", "x|.|y"},
        {"a.b.c::d", "a|.|b.c|::|d"},
        {"a = 5", "a"},
        {"5-3", ""},
    };
    for (const Case& c : cases) {
        const QStringList tokens = CExpression::CompileTokens(QString::fromLatin1(c.text));
        EXPECT_EQ(tokens.join(QLatin1Char('|')), QLatin1String(c.tokens)) << c.text;
    }
    EXPECT_TRUE(IsFileScopeAt(QString(), QStringLiteral("."), QString(), QStringLiteral("::")));
    EXPECT_FALSE(IsFileScopeAt(QString(), QStringLiteral("."), QString(), QStringLiteral(".")));
}

} // namespace
