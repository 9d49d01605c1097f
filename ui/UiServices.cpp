/*
 * Gives the neutral answers used wherever no implementation overrides them, and registers the
 * installed check as a hook during static initialisation.
 */
#include "ui/UiServices.h"

#include "foundation/HookRegistry.h"

namespace {

[[maybe_unused]] const bool kUiServicesRegistered =
    RegisterHook("SetUiServices", &InstalledServices<UiServices>::Installed);

} // namespace

bool UiServices::ReadTraceItemAddress(U64, U64*)
{
    // The address stays unwritten, so a caller must test the result first.
    return false;
}

CodeProfileQueries* UiServices::CodeProfile()
{
    return nullptr;
}

CStatusBar* UiServices::MainStatusBar()
{
    return nullptr;
}

void UiServices::ResetInstTraceData() {}

void UiServices::AnnounceDebugSnapshotLoaded() {}

int UiServices::ReloadCorePlugin(U32, bool)
{
    return -1;
}
