/*
 * Gives the progress calls empty default bodies and, during static initialization, registers the
 * check for installed services as a hook under its setter's name.
 */
#include "debuginfo/DebugInfoServices.h"

#include "foundation/HookRegistry.h"

namespace {

[[maybe_unused]] const bool kDebugInfoServicesRegistered =
    RegisterHook("SetDebugInfoServices", &InstalledServices<DebugInfoServices>::Installed);

} // namespace

void DebugInfoServices::StartProgress(qint64, qint64, bool) {}

void DebugInfoServices::SetProgressValue(qint64) {}

void DebugInfoServices::SetProgressMessage(const QString&) {}

void DebugInfoServices::EndProgress() {}
