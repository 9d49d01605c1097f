#include "commands/ProjectServices.h"

namespace {

ProjectServices& Services()
{
    static ProjectServices services;
    return services;
}

} // namespace

void SetProjectServices(const ProjectServices& services)
{
    Services() = services;
}

const ProjectServices& GetProjectServices()
{
    return Services();
}
