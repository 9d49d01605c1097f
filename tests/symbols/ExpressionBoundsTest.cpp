// How far an expression may nest and how long it may be: texts past the
// bounds are refused with "expression too complex" before anything is
// evaluated (in time and memory that do not grow with the text), texts at
// the bounds still evaluate, macros that nest or fan out past them end the
// same way, and a tree of any depth is released without recursion.
#include "symbols/CExpression.h"
#include "tests/support/RepeatedText.h"
#include "tests/support/WaitLimit.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QThread>

using namespace symbols_test;
using qtest_support::RepeatedText;

namespace {

std::string Head(const QString& text)
{
    return text.left(24).toStdString() + "... (" + std::to_string(text.size()) + " characters)";
}

void ExpectRefusedWhenEvaluated(CExpression& e, const std::string& what)
{
    EXPECT_EQ(e.Evaluate(CSrcLoc{}), -2) << what;
    EXPECT_TRUE(e.IsTooComplex()) << what;
    EXPECT_EQ(e.GetErrorText().toStdString(), CExpression::TooComplexText().toStdString()) << what;
    EXPECT_FALSE(e.GetResult().IsValid()) << what;
}

// Long chains, casts, dereferences of addresses, unary operators and
// parentheses, past the token bound and past the depth bound within it, and
// the same shapes just inside: each operand, parenthesis, unary operator and
// cast counts a level, a chain of operators of two operands one level
// however long it is.
TEST(ExpressionBounds, LongAndDeepTextsAreRefused)
{
    const QString sum255 = RepeatedText("main", "+main", kMaxExpressionDepth - 2);
    const struct {
        QString text;
        bool refused;
    } cases[] = {
        {RepeatedText("main", "+main", 99999), true},
        {RepeatedText("main", "+main", 999999), true},
        {RepeatedText("", "(int)", 20000, "main"), true},
        {RepeatedText("", "*&", 10000, "main"), true},
        {RepeatedText("", "(", 3000, "main") + RepeatedText("", ")", 3000), true},
        // Within the token bound, deeper than an expression may nest.
        {RepeatedText("", "*&", kMaxExpressionDepth / 2, "main"), true},
        {RepeatedText("", "- ", kMaxExpressionDepth, "1"), true},
        {RepeatedText("", "(int)", kMaxExpressionDepth, "1"), true},
        {RepeatedText("", "(", kMaxExpressionDepth, "main") + RepeatedText("", ")", kMaxExpressionDepth), true},
        {RepeatedText("", "(", 1001, "main") + RepeatedText("", ")", 1001), true},
        // A chain inside parentheses: the parentheses and the chain's level.
        {RepeatedText("", "(", kMaxExpressionDepth - 1, "1 + 1") + RepeatedText("", ")", kMaxExpressionDepth - 1), true},
        // Each right operand one level below its chain: 1+(1+(1+...)).
        {RepeatedText("", "1 + (", kMaxExpressionDepth / 2, "1") + RepeatedText("", ")", kMaxExpressionDepth / 2), true},
        // At the depth bound.
        {RepeatedText("", "- ", kMaxExpressionDepth - 1, "1"), false},
        {RepeatedText("", "(int)", kMaxExpressionDepth - 1, "1"), false},
        {RepeatedText("", "*&", (kMaxExpressionDepth - 1) / 2, "main"), false},
        {RepeatedText("", "(", kMaxExpressionDepth - 1, "main") + RepeatedText("", ")", kMaxExpressionDepth - 1), false},
        {RepeatedText("", "(", kMaxExpressionDepth - 2, "1 + 1") + RepeatedText("", ")", kMaxExpressionDepth - 2), false},
        {RepeatedText("", "1 + (", kMaxExpressionDepth / 2 - 1, "1") + RepeatedText("", ")", kMaxExpressionDepth / 2 - 1), false},
        // Chains of any length within the token bound, and chains of
        // operators of several precedences.
        {RepeatedText("main", "+main", kMaxExpressionDepth), false},
        {RepeatedText("main", "+main", kMaxExpressionTokens / 2 - 1), false},
        {RepeatedText("1", " * 2 + 3 * 4 - 5 / 6 << 1 == 7 && 1 || 0", 400), false},
        {RepeatedText("(", "(main+main)+", kMaxExpressionDepth - 3, "main)"), false},
        {QStringLiteral("(") + sum255 + QStringLiteral(") + ") + RepeatedText("", "- ", kMaxExpressionDepth - 2, "1"), false},
        // At the token bound, and one past it.
        {RepeatedText("-main", "+main", kMaxExpressionTokens / 2 - 1), false},
        {RepeatedText("- -main", "+main", kMaxExpressionTokens / 2 - 1), true},
    };
    for (const auto& c : cases) {
        CExpression e(c.text);
        if (!c.refused) {
            EXPECT_EQ(e.GetErrorCode(), 0) << Head(c.text);
            EXPECT_FALSE(e.IsTooComplex()) << Head(c.text);
            EXPECT_LE(CExpression::NestingDepth(e.GetTokens()), kMaxExpressionDepth) << Head(c.text);
            continue;
        }
        EXPECT_EQ(e.GetErrorCode(), -2) << Head(c.text);
        EXPECT_TRUE(e.IsTooComplex()) << Head(c.text);
        EXPECT_EQ(e.GetErrorText().toStdString(), CExpression::TooComplexText().toStdString()) << Head(c.text);
        ExpectRefusedWhenEvaluated(e, Head(c.text));
        // The one-call form ends the same way.
        EXPECT_FALSE(CExpression::EvaluateText(c.text, CSrcLoc{}).IsValid()) << Head(c.text);
    }
}

// The postfix form of a text deeper than the bound forms no tree; a chain of
// nodes made by hand, far deeper, is released without recursion: on a thread
// whose stack would hold a few thousand frames of a recursive release.
TEST(ExpressionBounds, DeepTreesAreNeitherBuiltNorReleasedRecursively)
{
    QStringList postfix{QStringLiteral("main")};
    for (int i = 0; i < kMaxExpressionDepth; ++i)
        postfix << QStringLiteral("`");
    EXPECT_EQ(CExpression::PostfixDepth(postfix), kMaxExpressionDepth + 1);
    std::unique_ptr<CExpressionNode> root;
    EXPECT_EQ(CExpression::BuildTree(postfix, root), -2);
    EXPECT_FALSE(root);
    postfix.removeLast();
    EXPECT_EQ(CExpression::BuildTree(postfix, root), 0);
    ASSERT_TRUE(root);

    auto chain = std::make_unique<CExpressionNode>();
    CExpressionNode* last = chain.get();
    for (int i = 0; i < 20000; ++i) {
        last->right = std::make_unique<CExpressionNode>();
        last->left = std::make_unique<CExpressionNode>();
        last = (i % 2 ? last->left : last->right).get();
    }
    std::unique_ptr<QThread> release(QThread::create([&chain] { chain.reset(); }));
    release->setStackSize(256 * 1024);
    release->start();
    ASSERT_TRUE(release->wait(qtest_support::WaitLimitMs(60000)));
    EXPECT_FALSE(chain);
}

class ExpressionBoundsInProgram : public ProgramFixture {
protected:
    static CSymbol Evaluated(const QString& text, int* code)
    {
        CExpression e(text);
        *code = e.Evaluate(CSrcLoc{});
        return e.GetResult();
    }
};

// At the depth bound the chains still evaluate, to what the short forms give
// (in C++, where a name no local has is looked up as a member of this too).
TEST_F(ExpressionBoundsInProgram, TextsAtTheBoundsEvaluate)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    int code = 0;
    const CSymbol sum = Evaluated(RepeatedText("1", " + 1", kMaxExpressionDepth - 1), &code);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(ResultText(sum).toStdString(), std::to_string(kMaxExpressionDepth));
    const CSymbol negated = Evaluated(RepeatedText("", "- ", kMaxExpressionDepth - 1, "1"), &code);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(ResultText(negated).toStdString(), "-1");

    const CSymbol direct = Evaluated(QStringLiteral("main"), &code);
    ASSERT_NE(direct.GetHandle(), 0u);
    const CSymbol through = Evaluated(RepeatedText("", "*&", (kMaxExpressionDepth - 1) / 2, "main"), &code);
    EXPECT_GE(code, 0);
    EXPECT_EQ(through.GetHandle(), direct.GetHandle());
}

// The firmware's data as its start-up code leaves it (the program file's
// initial values), read instead of a target: gdb reads the same values from
// the file when it runs without one.
ExprMemoryImage InitialDataImage(ElfFile* file)
{
    ExprMemoryImage image;
    for (const DataBlock& block : YFile::ElfSegmentsToBlocks(file)) {
        image.blocks.append({block.runAddress, U64(block.data.size())});
        image.buffer += block.data;
    }
    return image;
}

// Long flat chains, however many terms the token bound lets a text hold,
// give gdb's value: sums of globals, of numbers, of array elements, of
// nested members and of members through pointers, and chains of operators
// of several precedences.
TEST_F(ExpressionBoundsInProgram, LongChainsEqualGdbs)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    QStringList numbers;
    for (int k = 2; k <= 300; ++k)
        numbers << QString::number(k);
    QString elements = QStringLiteral("e_arr[0]");
    for (int k = 1; k < 1000; ++k)
        elements += QStringLiteral(" + e_arr[%1]").arg(k % 6);
    const QStringList texts{
        RepeatedText("e_i", " + e_i", 256),
        QStringLiteral("1 + ") + numbers.join(QStringLiteral(" + ")),
        elements,
        RepeatedText("e_outer_v.mid.in.c", " + e_outer_v.mid.in.c", 299),
        RepeatedText("e_head->next->v", " + e_head->next->next->v - e_head->v", 400),
        RepeatedText("e_i", " * 3 + e_arr[e_idx] / 4 - e_j % 2 << 1 | e_u & 6 ^ 1", 250),
        RepeatedText("e_i", " + e_i", 2099),
        RepeatedText("e_j", " - e_i", kMaxExpressionTokens / 2 - 1),
    };
    QStringList prints;
    for (const QString& text : texts)
        prints << QStringLiteral("print ") + text;
    QStringList gdb;
    static const QRegularExpression answer(QStringLiteral(R"(^\$\d+ = (-?\d+)$)"));
    for (const QString& line : Gdb(gdbPath, elf, prints)) {
        if (const auto m = answer.match(line.trimmed()); m.hasMatch())
            gdb << m.captured(1);
    }
    ASSERT_EQ(gdb.size(), texts.size()) << "gdb printed " << gdb.join(QLatin1Char(' ')).toStdString();
    const ExprMemoryImage image = InitialDataImage(session->file);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        CExpression e(texts[i]);
        e.SetMemoryImage(image);
        EXPECT_EQ(e.Evaluate(CSrcLoc{}), 4) << Head(texts[i]) << ": " << e.GetErrorText().toStdString();
        EXPECT_EQ(ResultText(e.GetResult()).toStdString(), gdb[i].toStdString()) << Head(texts[i]);
    }
}

// A macro expands inside the evaluation that names it: a chain of macros
// counts its depth across the expansions, and macros that each name the
// one before twice (2^n expansions) count every node; past either bound the
// whole expression is refused, short of them it gives the preprocessor's
// value.
TEST_F(ExpressionBoundsInProgram, MacrosNestAndFanOutWithinTheBounds)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_macro_nest.elf");
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"MACRO_NEST_3", "4"},
        {"MACRO_NEST_20", "21"},
        {"MACRO_NEST_5000", nullptr},
        {"MACRO_NEST_20 + MACRO_NEST_5000", nullptr},
        {"MACRO_FAN_10", "1024"},
        {"MACRO_FAN_13", "8192"},
        {"MACRO_FAN_14", nullptr},
        {"MACRO_NEST_31", "32"},
        {"MACRO_NEST_32", nullptr},
        // Shallow enough, but a million expansions.
        {"MACRO_FAN_20", nullptr},
    };
    for (const auto& c : cases) {
        CExpression e(QLatin1String(c.text));
        if (c.value) {
            EXPECT_GE(e.Evaluate(CSrcLoc{}), 0) << c.text << ": " << e.GetErrorText().toStdString();
            EXPECT_EQ(ResultText(e.GetResult()).toStdString(), c.value) << c.text;
            continue;
        }
        EXPECT_EQ(e.GetErrorCode(), 0) << c.text << ": the text itself is short";
        ExpectRefusedWhenEvaluated(e, c.text);
    }
}

} // namespace
