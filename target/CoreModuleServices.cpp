/*
 * Supplies the fallback answers of the service interface, which touch no device, script or dialog.
 * Nearly all of them report failure or no answer, so callers must handle a refusal as a normal
 * result; only the frame questions return usable numbers.
 */
#include "target/CoreModuleServices.h"

#include "foundation/HookRegistry.h"
#include "foundation/SysVars.h"

namespace {

// The initializer runs for its side effect during static initialisation; the constant itself is
// not read here.
[[maybe_unused]] const bool kCoreModuleServicesRegistered =
    RegisterHook("SetCoreModuleServices", &InstalledServices<CoreModuleServices>::Installed);

} // namespace

std::recursive_mutex* CoreModuleServices::DeviceThreadLock()
{
    return nullptr;
}

bool CoreModuleServices::OnDeviceThread()
{
    return false;
}

int CoreModuleServices::ReadTargetMemory(U64, const char*, U32, U8*)
{
    return -1;
}

int CoreModuleServices::PostDeviceLogMessage(const char*, MSG_FLAGS)
{
    return -1;
}

int CoreModuleServices::ScriptPrintInstAsm(U64, U32, U32, U32, char*, U32)
{
    return -1;
}

int CoreModuleServices::ScriptGetInstInfo(U64, U32, U32, U32, INST_INFO*)
{
    return -1;
}

QString CoreModuleServices::AskCorePluginLocation(const QString&, const QString&, const QString&)
{
    return {};
}

U32 CoreModuleServices::SelectedFrame()
{
    return 0;
}

// A missing preference entry gives 0 frames, which ResizeFrameRegCache would raise to 1.
U32 CoreModuleServices::FrameCount()
{
    const SysVarEntry* entry = SysVarAt(PREF_CALLSTACK_DEPTH_LIMIT);
    return entry ? U32(SysVarValue(entry)) : 0;
}

int CoreModuleServices::ReadFrameRegister(U32, U32, U64*, U8*)
{
    return -1;
}

// An empty optional differs from an answer of all ones: it tells the caller to work the counter
// out itself.
std::optional<U64> CoreModuleServices::SelectedProgramCounter()
{
    return std::nullopt;
}

std::optional<bool> CoreModuleServices::ResolveInSelectedFrame(const ELF_SYM_LOC&, ELF_SYM_LOC*)
{
    return std::nullopt;
}
