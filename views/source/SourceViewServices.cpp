#include "views/source/SourceViewServices.h"

#include "foundation/HookRegistry.h"

namespace {

[[maybe_unused]] const bool kSourceViewServicesRegistered =
    RegisterHook("SetSourceViewServices", &InstalledServices<SourceViewServices>::Installed);

} // namespace

bool SourceViewServices::ShowRegisterToolTip(const QString&, int)
{
    return false;
}
