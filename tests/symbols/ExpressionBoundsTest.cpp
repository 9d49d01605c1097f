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

// Long chains, casts, dereferences of addresses and unary operators, past the
// token bound and past the depth bound within it; nested parentheses add no
// depth and compile up to the token bound.
TEST(ExpressionBounds, LongAndDeepTextsAreRefused)
{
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
        {RepeatedText("main", "+main", kMaxExpressionDepth), true},
        {RepeatedText("", "*&", kMaxExpressionDepth / 2, "main"), true},
        {RepeatedText("", "- ", kMaxExpressionDepth, "1"), true},
        {RepeatedText("", "(int)", kMaxExpressionDepth, "1"), true},
        // At the bounds.
        {RepeatedText("main", "+main", kMaxExpressionDepth - 1), false},
        {RepeatedText("", "- ", kMaxExpressionDepth - 1, "1"), false},
        {RepeatedText("", "(", 2000, "main") + RepeatedText("", ")", 2000), false},
    };
    for (const auto& c : cases) {
        CExpression e(c.text);
        if (!c.refused) {
            EXPECT_EQ(e.GetErrorCode(), 0) << Head(c.text);
            EXPECT_FALSE(e.IsTooComplex()) << Head(c.text);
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
