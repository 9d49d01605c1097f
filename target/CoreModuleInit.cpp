// Initialisation, reconfiguration and shutdown of the core module, and the
// checks of the plug-in's static core description.
#include "target/CoreModule.h"
#include "target/CoreModuleState.h"

#include "foundation/InstInfoCache.h"
#include "foundation/MemoryImage.h"
#include "foundation/RegisterCache.h"
#include "target/CoreModuleServices.h"
#include "target/CorePluginHost.h"

#include <algorithm>
#include <cstring>

namespace Core {

using namespace detail;

namespace {

// Register numbers and probe indexes size host arrays; a description beyond
// this is refused rather than trusted with an allocation.
constexpr U32 kMaxRegisterNumber = 0x10000;

// The neutral description while no plug-in is initialised: every address
// steps by 2 and every item is 1 byte long.
void ResetDescription(ModuleState& s)
{
    // Zero is a meaningful value for several fields: GetAddressSize answers 4 for an AddressSize
    // of 0. Only the three instruction figures below need another neutral value.
    std::memset(&s.info, 0, sizeof(s.info));
    std::memset(&s.config, 0, sizeof(s.config));
    s.info.InstAlignment = 2;
    s.info.MinInstLength = 1;
    s.info.MaxInstLength = 1;
}

// The constructor runs during static initialisation, so the getters have the neutral description
// before the first InitStaticCoreInfo. It goes through State(), whose local static is built on
// first use, so the order in which source files initialise does not matter.
struct DescriptionDefaults {
    DescriptionDefaults() { ResetDescription(State()); }
};
const DescriptionDefaults g_defaults;

// Reads into a local copy first, so a failed query leaves s.info as it was. The size tells the
// plug-in how much room it has.
int ReadStaticInfo(ModuleState& s)
{
    CoreStaticInfo info{};
    if (!s.api.GetStaticCoreInfo || s.api.GetStaticCoreInfo(&info, sizeof(info)) != 0) {
        Log(CORE_LOG_ERROR, "Error reading static core information from plugin");
        return -1;
    }
    s.info = info;
    return 0;
}

void InvalidateTargetCaches()
{
    GetMemoryImageApi().InvalidateAll();
    RegCacheInvalidate();
    ClearInstructionCache();
}

// Needs a non-null config; both callers check that beforehand. The path array is copied whole, so
// its last byte is forced to zero to keep it a terminated string.
void CopyConfig(ModuleState& s, const CoreConfig* config)
{
    std::memcpy(&s.config, config, sizeof(s.config));
    s.config.PluginPath[sizeof(s.config.PluginPath) - 1] = '\0';
}

} // namespace

const CoreStaticInfo& GetStaticInfo()
{
    return State().info;
}

const CoreConfig& GetConfig()
{
    return State().config;
}

const CORE_PLUGIN_API& GetPluginApi()
{
    return State().api;
}

// Never 0: the walks over addresses step by this value and would not advance otherwise.
U32 GetInstAlignment()
{
    const U32 a = State().info.InstAlignment;
    return a ? a : 1;
}

U32 GetMinInstLength()
{
    return State().info.MinInstLength;
}

U32 GetMaxInstLength()
{
    return State().info.MaxInstLength;
}

U32 GetAddressSize()
{
    const U32 size = State().info.AddressSize;
    return size ? size : 4;
}

U32 GetMaxInstLengthOrDefault()
{
    const U32 length = State().info.MaxInstLength;
    return length ? length : 4;
}

// Two digits per address byte: a size of 4 gives 8 digits, a size of 8 gives 16.
int GetAddressHexDigits()
{
    return int(2 * GetAddressSize());
}

U32 GetCodeByteOrder()
{
    return Program().codeByteOrder;
}

bool IsInitialized()
{
    return State().initialised;
}

// Reports only the first failed check. The register indexes are compared with RegCount, so each
// must be below it. MaxProbeRegIndex has its own limit and may exceed RegCount; staying under
// 0x10000 also keeps the "+ 1" in SetupCaches from wrapping.
int CheckStaticCoreInfo(const CoreStaticInfo& info)
{
    const char* failure = nullptr;
    if (info.MinInstLength == 0 || info.MinInstLength > info.MaxInstLength)
        failure = "invalid minimum instruction length.";
    else if (info.MaxMnemonicLength == 0)
        failure = "invalid maximum mnemonic length";
    else if (info.InstAlignment == 0)
        failure = "invalid instruction alignment";
    else if (info.RegCount == 0 || info.RegCount > kMaxRegisterNumber)
        failure = "invalid register count";
    else if (info.RegSize == 0)
        failure = "invalid register size";
    else if (info.RegSize > 8)
        failure = "Warning: register sizes > 64 bit are not yet supported";
    else if (info.SPRegSize > 8)
        failure = "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility.";
    else if (info.PCRegSize > 8)
        failure = "Warning: PC register is larger than 64 bit. This is not yet supported";
    else if (info.SPRegIndex >= info.RegCount)
        failure = "invalid SP register index";
    else if (info.PCRegIndex >= info.RegCount)
        failure = "invalid PC register index";
    else if (info.MaxUnwindRegIndex >= info.RegCount)
        failure = "invalid maximum unwindable register index";
    else if (info.MaxProbeRegIndex >= kMaxRegisterNumber)
        failure = "invalid highest probe register index";
    if (!failure)
        return 0;
    Log(CORE_LOG_ERROR, failure);
    return -1;
}

// An earlier initialisation is shut down before the config is even looked at, so a null config
// still leaves the module shut down.
int InitStaticCoreInfo(const CoreConfig* config)
{
    ModuleState& s = State();
    if (s.initialised)
        Shutdown();
    if (!config)
        return -1;
    const CORE_PLUGIN_HOST_API* host = GetCorePluginHostApi();
    // Set before the plug-in is loaded, so that the messages of the checks below reach the host.
    // Shutdown clears it again on failure.
    State().logHook.store(host->LogMessage);
    s.host = host;
    CopyConfig(s, config);
    if (LoadPlugin(config) != 0) {
        Shutdown();
        return -1;
    }
    // The order matters: the description is read, then checked, and only then do its figures size
    // registers and caches. The first failure stops the chain, and Shutdown releases what was
    // already built.
    if (ReadStaticInfo(s) != 0 || CheckStaticCoreInfo(s.info) != 0 || AllocRegisterState() != 0
        || SetupCaches() != 0 || BuildRegIndexMap() != 0) {
        Shutdown();
        return -1;
    }
    s.initialised = true;
    return 0;
}

// A refusal by the plug-in is returned unchanged, with the stored config and the caches untouched.
int ReconfigureStaticCoreInfo(const CoreConfig* config)
{
    ModuleState& s = State();
    if (!config || !s.api.Reconfigure)
        return -1;
    const int answer = s.api.Reconfigure(config);
    if (answer != 0)
        return answer;
    CopyConfig(s, config);
    InvalidateTargetCaches();
    if (ReadStaticInfo(s) != 0 || CheckStaticCoreInfo(s.info) != 0)
        return -1;
    // Everything sized by the old description goes before it is rebuilt. The memory image is freed
    // ahead of SetupCaches, which selects its API anew from the new address size and byte order.
    RegCacheFree();
    GetMemoryImageApi().FreeAll();
    FreeFrameRegCache();
    FreeDataItems();
    // Another core of the same family may have another register set (an
    // FPU, say): the register tables and maps follow the new description.
    FreeRegisterState();
    if (AllocRegisterState() != 0 || BuildRegIndexMap() != 0)
        return -1;
    return SetupCaches();
}

// The result of BuildDataItems is ignored on purpose: it is -1 when no program is attached, which
// is no failure here.
int SetupCaches()
{
    ModuleState& s = State();
    // The attached program's items; nothing to build without one.
    BuildDataItems();
    // At least one frame is kept even when the service reports none. The unwind index is the
    // highest one in use, so an index of 15 needs 16 registers per frame.
    if (ResizeFrameRegCache(std::max<U32>(CoreServices().FrameCount(), 1), s.info.MaxUnwindRegIndex + 1) != 0)
        return -1;
    RegCacheFree();
    if (RegCacheInit(s.info.MaxProbeRegIndex + 1) != 0)
        return -1;
    RegCacheInvalidate();
    SelectMemoryImageApi(s.info.AddressSize, s.config.DataByteOrder == CORE_BIG_ENDIAN);
    InitCoreHostApi(s.info.AddressSize);
    return 0;
}

// Also the clean-up path of InitStaticCoreInfo, which may call it at any stage, so each step has
// to cope with something that was never set up.
int Shutdown()
{
    ModuleState& s = State();
    ResetDescription(s);
    InvalidateTargetCaches();
    RegCacheFree();
    GetMemoryImageApi().FreeAll();
    FreeRegisterState();
    FreeFrameRegCache();
    FreeDataItems();
    State().logHook.store(nullptr);
    s.host = nullptr;
    s.initialised = false;
    UnloadPlugin();
    return 0;
}

} // namespace Core
