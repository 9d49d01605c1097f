#include "symbols/ExpressionHooks.h"

#include "foundation/HookRegistry.h"

namespace {

ExpressionConstantLookup g_constantLookup = nullptr;

const bool g_registered
    = RegisterHook("SetExpressionConstantLookup", [] { return g_constantLookup != nullptr; });

} // namespace

void SetExpressionConstantLookup(ExpressionConstantLookup lookup)
{
    g_constantLookup = lookup;
}

bool LookupExpressionConstant(const QString& name, I64* value)
{
    return g_constantLookup && g_constantLookup(name, value);
}
