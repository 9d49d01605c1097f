// Feeds arbitrary text to the expression tokenizer and its rewriting passes
// and to the type-name parser, as a user's watch or cast text reaches them,
// then walks the parsed type's target types and element names.
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "symbols/CTypeDesc.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    CExpression::CompileTokens(text);
    CTypeDesc type = CTypeDesc::CTypeDescFromText(1, text);
    for (int i = 0; i < 64 && !type.GetDeclarators().isEmpty(); ++i) {
        FormatArrayIndex(type, 0xFFFFFFFFu);
        type.GetByteSize();
        type = type.GetTargetType();
    }
    return 0;
}
