// The RISC-V core support plug-in (libQuelt_RISCV.so): its four exports, its
// operation table, set-up and the core description.
#include <cstring>

#include "platform/core/CorePluginApi.h"
#include "platform/core/common/BaseTypes.h"
#include "platform/core/common/ElfHeader.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginText.h"
#include "platform/core/riscv/RiscvPluginState.h"
#include "platform/core/riscv/RiscvSlots.h"

#define QUELT_EXPORT extern "C" __attribute__((visibility("default")))

namespace riscvcore {

namespace {

constexpr std::uint32_t kPluginVersion = 10000; // 1.00.00
constexpr char kPluginName[] = "Quelt RISC-V core support";

int Configure(const CoreConfig* config)
{
    if (!config)
        return -1;
    if (CORE_ID_FAMILY(config->CoreId) != CORE_FAMILY_RISCV) {
        coreplugin::HostLog(CORE_LOG_ERROR, "RISC-V core support: core id " + coreplugin::HexText(config->CoreId, 8)
                                                + " is not a RISC-V core");
        return -2;
    }
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool textsChange = !s.initialised || s.config.CoreId != config->CoreId
        || s.config.RegNameFormat != config->RegNameFormat || s.config.DataByteOrder != config->DataByteOrder;
    std::memcpy(&s.config, config, sizeof(s.config));
    s.config.PluginPath[sizeof(s.config.PluginPath) - 1] = '\0';
    s.xlen = XlenOfCore(config->CoreId);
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
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initialised = false;
    s.semihostEnabled = false;
    s.pendingTrap = 0;
    return 0;
}

int Reconfigure(const CoreConfig* config)
{
    return Configure(config);
}

unsigned Xlen()
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.xlen;
}

int GetStaticCoreInfo(CoreStaticInfo* info, std::uint32_t size)
{
    if (!info || size < sizeof(CoreStaticInfo))
        return -1;
    const std::uint32_t bytes = Xlen() / 8;
    std::memset(info, 0, sizeof(*info));
    info->DefaultPointerSize = bytes;
    info->AddressSize = bytes;
    info->RegCount = kRegCount;
    info->RegSize = bytes;
    info->PCRegSize = bytes;
    info->SPRegSize = bytes;
    info->InstAlignment = 2;
    info->MinInstLength = 2;
    info->MaxInstLength = 4;
    info->MaxMnemonicLength = 10;
    info->MaxProbeRegIndex = kRegCsrLast;
    info->MaxUnwindRegIndex = kRegPC;
    info->SPRegIndex = kRegSP;
    info->PCRegIndex = kRegPC;
    return 0;
}

int GetRegGroupMode(std::uint32_t* mode)
{
    if (!mode)
        return -1;
    *mode = 0x13; // machine mode: the only one a microcontroller core runs in here
    return 0;
}

int GetDisasmState(std::int32_t* state)
{
    if (!state)
        return -1;
    RiscvPluginState& s = RvState();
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
    return coreplugin::CopyText(buffer, capacity, XlenOfCore(core) == 64 ? "RV64IMAC" : "RV32IMAC") >= 0 ? 0 : -1;
}

int GetRegFileName(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    if (XlenOfCore(core) != 32)
        return -1;
    return coreplugin::CopyText(buffer, capacity, "RV32.xml") > 0 ? 0 : -1;
}

int GetFrameText(const CoreRegTable*, char*, std::uint32_t, const CoreRegTable*)
{
    return -1;
}

int GetEventHandlerText(int, char*, std::uint32_t)
{
    return -1;
}

int GetMappingSymbolPrefix(char* buffer, std::uint32_t capacity)
{
    // Our RISC-V programs carry no mapping symbols: everything in code is code.
    coreplugin::CopyText(buffer, capacity, "");
    return 0;
}

int ClassifyMappingSymbol(const char*, std::uint8_t*, char*, std::uint32_t)
{
    return -1;
}

int IsVectorHandler(std::uint64_t, std::uint64_t, std::uint8_t* isHandler)
{
    if (isHandler)
        *isHandler = 0;
    return -1;
}

int GetElfByteOrder(std::uint32_t headerSize, const std::uint8_t* image, std::uint32_t* dataOrder,
                    std::uint32_t* codeOrder)
{
    coreplugin::ElfHeader h;
    if (!coreplugin::ReadElfHeader(headerSize, image, &h))
        return -1;
    if (dataOrder)
        *dataOrder = h.data == 2 ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN;
    if (codeOrder)
        *codeOrder = CORE_LITTLE_ENDIAN; // instructions are little-endian parcels
    return 0;
}

int IsElfCompatible(std::uint32_t headerSize, const std::uint8_t* image)
{
    coreplugin::ElfHeader h;
    if (!coreplugin::ReadElfHeader(headerSize, image, &h))
        return 0;
    return h.machine == coreplugin::kElfMachineRiscv && h.elfClass == (Xlen() == 64 ? 2 : 1) ? 1 : 0;
}

int GetBaseTypeInfo(std::uint32_t elfClass, std::uint32_t code, CORE_BASE_TYPE_INFO* info)
{
    // psABI: ILP32 or LP64, plain char unsigned, 128-bit long double.
    coreplugin::DataModel model;
    model.lp64 = elfClass == 2 || (elfClass == 0 && Xlen() == 64);
    model.longDoubleSize = 16;
    return coreplugin::FillBaseTypeInfo(model, code, info);
}

int NoHook(int)
{
    return 0;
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
    api->AfterTargetConnect = NoHook;
    api->BeforeTargetDisconnect = NoHook;
    api->AfterTargetReset = NoHook;
    api->AfterTargetHalt = NoHook;
    api->BeforeTargetResume = NoHook;
    api->InitSemihosting = InitSemihosting;
    api->ResetSemihosting = ResetSemihosting;
    api->CheckSemihostingHalt = CheckSemihostingHalt;
    api->SemihostingDone = SemihostingDone;
    api->GetSemihostingHaltText = GetSemihostingHaltText;
}

} // namespace

} // namespace riscvcore

QUELT_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, std::uint32_t size, std::uint32_t coreId)
{
    if (!api || size < sizeof(CORE_PLUGIN_API))
        return -1;
    riscvcore::FillApi(api);
    riscvcore::RiscvPluginState& s = riscvcore::RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialised)
        s.xlen = riscvcore::XlenOfCore(coreId);
    return 0;
}

QUELT_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, std::uint32_t size)
{
    return coreplugin::SetHostApi(host, size);
}

QUELT_EXPORT std::uint32_t CORE_PLUGIN_GetVersion()
{
    return riscvcore::kPluginVersion;
}

QUELT_EXPORT const char* CORE_PLUGIN_GetName()
{
    return riscvcore::kPluginName;
}
