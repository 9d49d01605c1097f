#include "debuginfo/symbollayer/SymbolLayerServices.h"

#include "foundation/HookRegistry.h"

#include <atomic>

namespace {

std::atomic<SymbolLayerServices*> g_symbolLayerServices{nullptr};

[[maybe_unused]] const bool kSymbolLayerServicesRegistered =
    RegisterHook("SetSymbolLayerServices", [] { return g_symbolLayerServices.load() != nullptr; });

} // namespace

bool SymbolLayerServices::ExpressionConstant(const QString&, I64*)
{
    return false;
}

std::optional<ELF_SYM_LOC> SymbolLayerServices::RegisterLocation(const QString&)
{
    return std::nullopt;
}

void SetSymbolLayerServices(SymbolLayerServices* services)
{
    g_symbolLayerServices = services;
}

SymbolLayerServices* InstalledSymbolLayerServices()
{
    return g_symbolLayerServices.load();
}
