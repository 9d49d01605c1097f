/*
 * Keeps the one set of project services in a function-local static, created on first use, so
 * static initialisation order does not matter to it.
 */
#include "commands/ProjectServices.h"

#include "foundation/HookRegistry.h"

namespace {

ProjectServices& Services()
{
    static ProjectServices services;
    return services;
}

[[maybe_unused]] const bool kRegistered =
    RegisterHook("SetProjectServices", [] { return bool(Services().targetSettings); });

} // namespace

void SetProjectServices(const ProjectServices& services)
{
    Services() = services;
}

const ProjectServices& GetProjectServices()
{
    return Services();
}
