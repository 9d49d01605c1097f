// The RISC-V core support plug-in (libQuelt_RISCV.so): its four exports, its
// operation table, set-up and the core description.
#include <cstring>

#include "platform/core/CorePluginApi.h"
#include "platform/core/common/BaseTypes.h"
#include "platform/core/common/ElfHeader.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginSetup.h"
#include "platform/core/common/PluginText.h"
#include "platform/core/riscv/RiscvPluginState.h"
#include "platform/core/riscv/RiscvSlots.h"

namespace riscvcore {

namespace {

constexpr std::uint32_t kPluginVersion = 10000; // 1.00.00
constexpr char kPluginName[] = "Quelt RISC-V core support";

int Configure(const CoreConfig* config)
{
    if (!config)
        return -1;
    // Checked before anything is stored, so a core of another family leaves the previous
    // configuration and xlen in force. The -2 sets this refusal apart from the -1 for a null
    // pointer.
    if (CORE_ID_FAMILY(config->CoreId) != CORE_FAMILY_RISCV) {
        coreplugin::HostLog(CORE_LOG_ERROR, "RISC-V core support: core id " + coreplugin::HexText(config->CoreId, 8)
                                                + " is not a RISC-V core");
        return -2;
    }
    // Instructions are little-endian parcels whatever the code byte order.
    coreplugin::StoreConfig(RvState(), *config, false,
                            [config](RiscvPluginState& s) { s.xlen = XlenOfCore(config->CoreId); });
    return 0;
}

// Hands out a copy taken under the state mutex; a caller must not hold that mutex already.
unsigned Xlen()
{
    RiscvPluginState& s = RvState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.xlen;
}

std::uint32_t CodeOrderOf(const coreplugin::ElfHeader&)
{
    return CORE_LITTLE_ENDIAN; // instructions are little-endian parcels
}

} // namespace

int Init(const CoreConfig* config)
{
    return Configure(config);
}

int Deinit()
{
    return coreplugin::ClearConfig(RvState());
}

int Reconfigure(const CoreConfig* config)
{
    return Configure(config);
}

int GetStaticCoreInfo(CoreStaticInfo* info, std::uint32_t size)
{
    if (!info || size < sizeof(CoreStaticInfo))
        return -1;
    // Register width in bytes, 4 for xlen 32 and 8 for xlen 64; pointers, addresses, PC and SP
    // share it.
    const std::uint32_t bytes = Xlen() / 8;
    std::memset(info, 0, sizeof(*info));
    info->DefaultPointerSize = bytes;
    info->AddressSize = bytes;
    // 33 stands for x0-x31 and the PC. CSRs are not counted, although MaxProbeRegIndex below
    // reaches up to them.
    info->RegCount = kRegCount;
    info->RegSize = bytes;
    info->PCRegSize = bytes;
    info->SPRegSize = bytes;
    // Compressed instructions take 2 bytes, so a 4-byte instruction may start at an address that
    // is even but no multiple of 4.
    info->InstAlignment = 2;
    info->MinInstLength = 2;
    info->MaxInstLength = 4;
    info->MaxMnemonicLength = 10;
    info->MaxProbeRegIndex = kRegCsrLast;
    // Unwinding ends at the PC's number, 32; the CSRs from 0x1000 up have no part in it.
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
    return coreplugin::ReadDisasmState(RvState(), state);
}

int UnwindFrame(CoreRegTable*, CORE_UNWIND_RULES*)
{
    // The call-frame information of the debug data describes our frames.
    return 1;
}

int GetCoreText(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    // The width comes from the core id passed in, not from the stored state, so the answer does
    // not depend on Init. Low byte 2 gives RV64IMAC, other values RV32IMAC.
    return coreplugin::CopyText(buffer, capacity, XlenOfCore(core) == 64 ? "RV64IMAC" : "RV32IMAC") >= 0 ? 0 : -1;
}

int GetRegFileName(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    return coreplugin::CopyText(buffer, capacity, XlenOfCore(core) == 64 ? "RV64.xml" : "RV32.xml") > 0 ? 0 : -1;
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
    // Succeeds with an empty prefix; ClassifyMappingSymbol matches this by refusing whatever name
    // it gets.
    return 0;
}

int ClassifyMappingSymbol(const char*, std::uint8_t*, char*, std::uint32_t)
{
    return -1;
}

int IsVectorHandler(std::uint64_t, std::uint64_t, std::uint8_t* isHandler)
{
    // Cleared although the call fails, so a caller that looks at the flag alone reads "no
    // handler".
    if (isHandler)
        *isHandler = 0;
    return -1;
}

int GetElfByteOrder(std::uint32_t headerSize, const std::uint8_t* image, std::uint32_t* dataOrder,
                    std::uint32_t* codeOrder)
{
    return coreplugin::ElfByteOrders(headerSize, image, dataOrder, codeOrder, CodeOrderOf);
}

int IsElfCompatible(std::uint32_t headerSize, const std::uint8_t* image)
{
    // The last argument is the ELF class that fits the core: 2 for 64-bit files, 1 for 32-bit
    // ones.
    return coreplugin::IsElfFor(headerSize, image, coreplugin::kElfMachineRiscv, Xlen() == 64 ? 2 : 1);
}

int GetBaseTypeInfo(std::uint32_t elfClass, std::uint32_t code, CORE_BASE_TYPE_INFO* info)
{
    // psABI: ILP32 or LP64, plain char unsigned, 128-bit long double.
    coreplugin::DataModel model;
    // The class of the file decides when it is given; class 0 falls back to the width of the core.
    // On a 64-bit core class 1 still gives ILP32, while class 0 gives LP64.
    model.lp64 = elfClass == 2 || (elfClass == 0 && Xlen() == 64);
    model.longDoubleSize = 16;
    return coreplugin::FillBaseTypeInfo(model, code, info);
}

// No event hooks: nothing on these cores needs doing around connect, reset,
// halt or resume.
int AfterTargetConnect(int)
{
    return 0;
}

int BeforeTargetDisconnect(int)
{
    return 0;
}

int AfterTargetReset(int)
{
    return 0;
}

int AfterTargetHalt(int)
{
    return 0;
}

int BeforeTargetResume(int)
{
    return 0;
}

namespace {

void FillApi(CORE_PLUGIN_API* api)
{
    // Slots the list does not set stay null. RiscvSlots.h declares its functions from the same
    // list, so a slot added there needs a definition in this plug-in.
    std::memset(api, 0, sizeof(*api));
    QUELT_CORE_SLOTS(QUELT_SET_CORE_SLOT)
}

} // namespace

} // namespace riscvcore

QUELT_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, std::uint32_t size, std::uint32_t coreId)
{
    // The setter derives xlen from the core id alone, so the width need not wait for a full
    // CoreConfig.
    return coreplugin::HandOutApi(api, size, riscvcore::FillApi, riscvcore::RvState(), coreId,
                                  [](riscvcore::RiscvPluginState& s, std::uint32_t core) {
                                      s.xlen = riscvcore::XlenOfCore(core);
                                  });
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
    // Points to static storage: valid while the library stays loaded, and not to be freed.
    return riscvcore::kPluginName;
}
