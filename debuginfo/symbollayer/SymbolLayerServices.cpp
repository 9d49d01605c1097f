/*
 * Gives default answers to the two optional queries and registers the installed-services slot by
 * name during static initialisation.
 */
#include "debuginfo/symbollayer/SymbolLayerServices.h"

#include "foundation/HookRegistry.h"

namespace {

[[maybe_unused]] const bool kSymbolLayerServicesRegistered =
    RegisterHook("SetSymbolLayerServices", &InstalledServices<SymbolLayerServices>::Installed);

} // namespace

bool SymbolLayerServices::ExpressionConstant(const QString&, I64*)
{
    // The output value stays unwritten, so callers must check the result first.
    return false;
}

std::optional<ELF_SYM_LOC> SymbolLayerServices::RegisterLocation(const QString&)
{
    return std::nullopt;
}
