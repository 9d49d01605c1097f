// The Arm core support plug-in (libQuelt_Arm.so): its four exports, its
// operation table, set-up and the core description.
#include <cstring>

#include "platform/core/CorePluginApi.h"
#include "platform/core/arm/ArmPluginState.h"
#include "platform/core/arm/ArmSlots.h"
#include "platform/core/common/BaseTypes.h"
#include "platform/core/common/ElfHeader.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"

#define QUELT_EXPORT extern "C" __attribute__((visibility("default")))

namespace armcore {

namespace {

constexpr std::uint32_t kPluginVersion = 10000; // 1.00.00
constexpr char kPluginName[] = "Quelt Arm core support";

bool IsArmFamily(std::uint32_t coreId)
{
    const std::uint32_t family = CORE_ID_FAMILY(coreId);
    return family == 3 || (family >= 6 && family <= 12) || family == 14 || family == 15 || family == 20;
}

int Configure(const CoreConfig* config)
{
    if (!config)
        return -1;
    if (!IsArmFamily(config->CoreId)) {
        coreplugin::HostLog(CORE_LOG_ERROR, "Arm core support: core id " + coreplugin::HexText(config->CoreId, 8)
                                                + " is not an Arm core");
        return -2;
    }
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool textsChange = !s.initialised || s.config.CoreId != config->CoreId
        || s.config.CodeByteOrder != config->CodeByteOrder || s.config.DataByteOrder != config->DataByteOrder
        || s.config.RegNameFormat != config->RegNameFormat;
    std::memcpy(&s.config, config, sizeof(s.config));
    s.config.PluginPath[sizeof(s.config.PluginPath) - 1] = '\0';
    s.model = ModelOfCore(config->CoreId);
    s.initialised = true;
    if (textsChange)
        ++s.disasmState;
    return 0;
}

int Init(const CoreConfig* config)
{
    return Configure(config);
}

int Deinit()
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initialised = false;
    s.pendingTrap = 0;
    s.semihostEnabled = false;
    return 0;
}

int Reconfigure(const CoreConfig* config)
{
    return Configure(config);
}

ArmCoreModel CurrentModel()
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.model;
}

int GetStaticCoreInfo(CoreStaticInfo* info, std::uint32_t size)
{
    if (!info || size < sizeof(CoreStaticInfo))
        return -1;
    FillStaticInfo(CurrentModel(), info);
    return 0;
}

int GetDisasmState(std::int32_t* state)
{
    if (!state)
        return -1;
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    *state = s.disasmState;
    return 0;
}

int UnwindFrame(CoreRegTable*, CORE_UNWIND_RULES*)
{
    // The call-frame information of the debug data describes our frames.
    return 1;
}

int GetCoreText(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    return coreplugin::CopyText(buffer, capacity, ModelOfCore(core).name) >= 0 ? 0 : -1;
}

int GetRegFileName(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    if (!ModelOfCore(core).mprofile)
        return -1;
    return coreplugin::CopyText(buffer, capacity, "Cortex-M.xml") > 0 ? 0 : -1;
}

int GetFrameText(const CoreRegTable*, char*, std::uint32_t, const CoreRegTable*)
{
    return -1;
}

int GetEventHandlerText(int, char*, std::uint32_t)
{
    return -1;
}

int GetElfByteOrder(std::uint32_t headerSize, const std::uint8_t* image, std::uint32_t* dataOrder,
                    std::uint32_t* codeOrder)
{
    coreplugin::ElfHeader h;
    if (!coreplugin::ReadElfHeader(headerSize, image, &h))
        return -1;
    const bool big = h.data == 2;
    if (dataOrder)
        *dataOrder = big ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN;
    // BE8 images keep their instructions little endian.
    if (codeOrder)
        *codeOrder = big && !(h.flags & coreplugin::kElfFlagArmBe8) ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN;
    return 0;
}

int IsElfCompatible(std::uint32_t headerSize, const std::uint8_t* image)
{
    coreplugin::ElfHeader h;
    if (!coreplugin::ReadElfHeader(headerSize, image, &h))
        return 0;
    return h.machine == coreplugin::kElfMachineArm && h.elfClass == 1 ? 1 : 0;
}

int GetBaseTypeInfo(std::uint32_t, std::uint32_t code, CORE_BASE_TYPE_INFO* info)
{
    // AAPCS: ILP32, plain char unsigned, long double as double.
    coreplugin::DataModel model;
    return coreplugin::FillBaseTypeInfo(model, code, info);
}

void FillApi(CORE_PLUGIN_API* api)
{
    std::memset(api, 0, sizeof(*api));
    api->Init = Init;
    api->Deinit = Deinit;
    api->Reconfigure = Reconfigure;
    api->ReadRegs = ReadRegs;
    api->WriteRegs = WriteRegs;
    api->ReadSysReg = ReadSysReg;
    api->WriteSysReg = WriteSysReg;
    api->GetVectorCatchInfo = GetVectorCatchInfo;
    api->SetVectorCatch = SetVectorCatch;
    api->GetStaticCoreInfo = GetStaticCoreInfo;
    api->GetRegGroupMode = GetRegGroupMode;
    api->GetDisasmState = GetDisasmState;
    api->GetBPTypeFlags = GetBPTypeFlags;
    api->UnwindFrame = UnwindFrame;
    api->AnalyzeInst = AnalyzeInst;
    api->GetProbeRegIndex = GetProbeRegIndex;
    api->GetModeName = GetModeName;
    api->GetCoreText = GetCoreText;
    api->GetRegFileName = GetRegFileName;
    api->GetFrameText = GetFrameText;
    api->GetInstEncoding = GetInstEncoding;
    api->GetInstText = GetInstText;
    api->GetDataEncoding = GetDataEncoding;
    api->GetDataText = GetDataText;
    api->GetEventHandlerText = GetEventHandlerText;
    api->GetMappingSymbolPrefix = GetMappingSymbolPrefix;
    api->ClassifyMappingSymbol = ClassifyMappingSymbol;
    api->IsVectorHandler = IsVectorHandler;
    api->GetElfByteOrder = GetElfByteOrder;
    api->IsElfCompatible = IsElfCompatible;
    api->GetBaseTypeInfo = GetBaseTypeInfo;
    api->AfterTargetConnect = AfterTargetConnect;
    api->BeforeTargetDisconnect = BeforeTargetDisconnect;
    api->AfterTargetReset = AfterTargetReset;
    api->AfterTargetHalt = AfterTargetHalt;
    api->BeforeTargetResume = BeforeTargetResume;
    api->InitSemihosting = InitSemihosting;
    api->ResetSemihosting = ResetSemihosting;
    api->CheckSemihostingHalt = CheckSemihostingHalt;
    api->SemihostingDone = SemihostingDone;
    api->GetSemihostingHaltText = GetSemihostingHaltText;
}

} // namespace

} // namespace armcore

QUELT_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, std::uint32_t size, std::uint32_t coreId)
{
    if (!api || size < sizeof(CORE_PLUGIN_API))
        return -1;
    armcore::FillApi(api);
    // The description is asked before Init: describe the core asked for.
    armcore::ArmPluginState& s = armcore::ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialised)
        s.model = armcore::ModelOfCore(coreId);
    return 0;
}

QUELT_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, std::uint32_t size)
{
    return coreplugin::SetHostApi(host, size);
}

QUELT_EXPORT std::uint32_t CORE_PLUGIN_GetVersion()
{
    return armcore::kPluginVersion;
}

QUELT_EXPORT const char* CORE_PLUGIN_GetName()
{
    return armcore::kPluginName;
}
