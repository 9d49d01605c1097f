#include "debuginfo/symbollayer/SymbolLayerServices.h"

#include "foundation/HookRegistry.h"

#include <atomic>

namespace {

std::atomic<SymbolLayerServices*> g_symbolLayerServices{nullptr};

[[maybe_unused]] const bool kSymbolLayerServicesRegistered =
    RegisterHook("SetSymbolLayerServices", [] { return g_symbolLayerServices.load() != nullptr; });

} // namespace

void SetSymbolLayerServices(SymbolLayerServices* services)
{
    g_symbolLayerServices = services;
}

SymbolLayerServices* InstalledSymbolLayerServices()
{
    return g_symbolLayerServices.load();
}
