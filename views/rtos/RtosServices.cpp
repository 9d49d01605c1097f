/*
 * Registers the query for installed services and supplies the default answer, an empty name list.
 */
#include "views/rtos/RtosServices.h"

#include "foundation/HookRegistry.h"

namespace {

[[maybe_unused]] const bool kRtosServicesRegistered =
    RegisterHook("SetRtosServices", &InstalledServices<RtosServices>::Installed);

} // namespace

QStringList RtosServices::RegisterNames(int)
{
    return {};
}
