// Feeds arbitrary text to the expression tokenizer and its rewriting passes
// and to the type-name parser, as a user's watch or cast text reaches them,
// then walks the parsed type's target types and element names, and compiles
// the text and evaluates it with no program open (its postfix form, its
// tree, the walk over it and its release; a text past the bounds of an
// expression must be refused as too complex).
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/CTypeDesc.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void ExpressionBoundMissed(const QString& text)
{
    std::fprintf(stderr, "compiled past the bounds of an expression: %s\n", qPrintable(text.left(200)));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    CExpression::CompileTokens(text);
    {
        CExpression expression(text);
        // What compiles lies within the bounds the walks rely on.
        if (expression.GetErrorCode() == 0
            && (expression.GetTokens().size() > kMaxExpressionTokens
                || CExpression::NestingDepth(expression.GetTokens()) > kMaxExpressionDepth
                || CExpression::PostfixDepth(expression.GetPostfixTokens()) > kMaxExpressionDepth))
            ExpressionBoundMissed(text);
        expression.Evaluate(CSrcLoc{});
    }
    CTypeDesc type = CTypeDesc::CTypeDescFromText(1, text);
    for (int i = 0; i < 64 && !type.GetDeclarators().isEmpty(); ++i) {
        FormatArrayIndex(type, 0xFFFFFFFFu);
        type.GetByteSize();
        type = type.GetTargetType();
    }
    return 0;
}
