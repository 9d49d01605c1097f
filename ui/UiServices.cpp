#include "ui/UiServices.h"

#include "foundation/HookRegistry.h"

#include <atomic>

namespace {

class UiOwnAnswers final : public UiServices {};

UiOwnAnswers g_uiOwnAnswers;
std::atomic<UiServices*> g_uiServices{nullptr};

[[maybe_unused]] const bool kUiServicesRegistered =
    RegisterHook("SetUiServices", [] { return g_uiServices.load() != nullptr; });

} // namespace

bool UiServices::ReadTraceItemAddress(U64, U64*)
{
    return false;
}

CodeProfileQueries* UiServices::CodeProfile()
{
    return nullptr;
}

void SetUiServices(UiServices* services)
{
    g_uiServices.store(services);
}

UiServices& UiLayer()
{
    UiServices* installed = g_uiServices.load();
    return installed ? *installed : g_uiOwnAnswers;
}

bool UiServicesInstalled()
{
    return g_uiServices.load() != nullptr;
}
