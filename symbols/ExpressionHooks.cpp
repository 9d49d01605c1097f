/*
 * Keeps two process-wide function pointers through which higher layers answer name queries; both
 * start null, the constant lookup tests its own, and callers of the location getter must test what
 * they receive.
 */
#include "symbols/ExpressionHooks.h"

#include "foundation/HookRegistry.h"

namespace {

ExpressionConstantLookup g_constantLookup = nullptr;

ExpressionRegisterLocationSource g_registerLocations = nullptr;

// The lambda reads the pointer when called, so registering during static initialisation, before
// anything is installed, still reports later installs.
const bool g_registered
    = RegisterHook("SetExpressionConstantLookup", [] { return g_constantLookup != nullptr; });
const bool g_registeredLocations
    = RegisterHook("SetExpressionRegisterLocationSource", [] { return g_registerLocations != nullptr; });

} // namespace

void SetExpressionConstantLookup(ExpressionConstantLookup lookup)
{
    g_constantLookup = lookup;
}

bool LookupExpressionConstant(const QString& name, I64* value)
{
    return g_constantLookup && g_constantLookup(name, value);
}

void SetExpressionRegisterLocationSource(ExpressionRegisterLocationSource source)
{
    g_registerLocations = source;
}

ExpressionRegisterLocationSource GetExpressionRegisterLocationSource()
{
    return g_registerLocations;
}
