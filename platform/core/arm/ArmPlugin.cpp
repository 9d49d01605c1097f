// The Arm core support plug-in (libQuelt_Arm.so): its four exports, its
// operation table, set-up and the core description.
#include <cstring>

#include "platform/core/CorePluginApi.h"
#include "platform/core/arm/ArmExceptionFrame.h"
#include "platform/core/arm/ArmPluginState.h"
#include "platform/core/arm/ArmSlots.h"
#include "platform/core/common/BaseTypes.h"
#include "platform/core/common/ElfHeader.h"
#include "platform/core/common/HostLink.h"
#include "platform/core/common/PluginSetup.h"
#include "platform/core/common/PluginText.h"

namespace armcore {

namespace {

constexpr std::uint32_t kPluginVersion = 10000; // 1.00.00
constexpr char kPluginName[] = "Quelt Arm core support";

// Gate for Configure: a family number that is not listed here is refused with -2, so support for a
// further family starts with this test.
bool IsArmFamily(std::uint32_t coreId)
{
    const std::uint32_t family = CORE_ID_FAMILY(coreId);
    return family == 3 || (family >= 6 && family <= 12) || family == 14 || family == 15 || family == 20;
}

// Shared by Init and Reconfigure. Both checks run before StoreConfig, so a refused configuration
// leaves the stored one and its model as they were.
int Configure(const CoreConfig* config)
{
    if (!config)
        return -1;
    if (!IsArmFamily(config->CoreId)) {
        coreplugin::HostLog(CORE_LOG_ERROR, "Arm core support: core id " + coreplugin::HexText(config->CoreId, 8)
                                                + " is not an Arm core");
        return -2;
    }
    // The model is derived from the core id in the same step that stores the configuration, which
    // keeps the two in agreement.
    coreplugin::StoreConfig(ArmState(), *config, true,
                            [config](ArmPluginState& s) { s.model = ModelOfCore(config->CoreId); });
    return 0;
}

// Returns a copy made under the lock, so callers can use it without holding the mutex. The mutex
// is not recursive: never call this while holding it.
ArmCoreModel CurrentModel()
{
    ArmPluginState& s = ArmState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.model;
}

// Data byte order comes from the ELF header alone, code order also from the flags. A big-endian
// image (data is 2) with the BE8 flag gives little-endian code, without it big-endian code.
std::uint32_t CodeOrderOf(const coreplugin::ElfHeader& h)
{
    // BE8 images keep their instructions little endian.
    return h.data == 2 && !(h.flags & coreplugin::kElfFlagArmBe8) ? CORE_BIG_ENDIAN : CORE_LITTLE_ENDIAN;
}

} // namespace

int Init(const CoreConfig* config)
{
    return Configure(config);
}

int Deinit()
{
    return coreplugin::ClearConfig(ArmState());
}

int Reconfigure(const CoreConfig* config)
{
    return Configure(config);
}

// A larger size is accepted, a smaller one refused, because FillStaticInfo writes a whole
// CoreStaticInfo.
int GetStaticCoreInfo(CoreStaticInfo* info, std::uint32_t size)
{
    if (!info || size < sizeof(CoreStaticInfo))
        return -1;
    FillStaticInfo(CurrentModel(), info);
    return 0;
}

int GetDisasmState(std::int32_t* state)
{
    return coreplugin::ReadDisasmState(ArmState(), state);
}

// Returns 0 when the frame was an exception entry and has been unwound here, 1 to leave it to the
// debug data.
int UnwindFrame(CoreRegTable* frame, CORE_UNWIND_RULES* rules)
{
    // The call-frame information of the debug data describes every frame
    // but an exception entry's, which the processor built.
    return UnwindExceptionFrame(CurrentModel(), DecodeContext().bigEndianData, frame, rules) ? 0 : 1;
}

// Describes the core id passed in, not the configured one, so it gives the same answer whatever
// Init has stored.
int GetCoreText(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    return coreplugin::CopyText(buffer, capacity, ModelOfCore(core).name) >= 0 ? 0 : -1;
}

// Register file names are given for M-profile models; other profiles get -1. Here a CopyText
// result of 0 counts as failure, while GetCoreText accepts it.
int GetRegFileName(std::uint32_t core, char* buffer, std::uint32_t capacity)
{
    const ArmCoreModel model = ModelOfCore(core);
    if (!model.mprofile)
        return -1;
    return coreplugin::CopyText(buffer, capacity, model.regFile) > 0 ? 0 : -1;
}

// Names a frame whose PC holds an EXC_RETURN value, the marker an M-profile core puts in LR on
// exception entry. RegCount is tested before the PC slot is indexed, and a state other than 0
// means the PC value is not usable.
int GetFrameText(const CoreRegTable* frame, char* buffer, std::uint32_t capacity, const CoreRegTable*)
{
    if (!frame || !frame->Values || !frame->States || frame->RegCount <= kRegPC || frame->States[kRegPC] != 0
        || !IsExcReturn(CurrentModel(), frame->Values[kRegPC]))
        return -1;
    return coreplugin::CopyText(buffer, capacity, kExceptionEntryName) > 0 ? 0 : -1;
}

// Refuses each request, as this plug-in supplies no event handler text.
int GetEventHandlerText(int, char*, std::uint32_t)
{
    return -1;
}

int GetElfByteOrder(std::uint32_t headerSize, const std::uint8_t* image, std::uint32_t* dataOrder,
                    std::uint32_t* codeOrder)
{
    return coreplugin::ElfByteOrders(headerSize, image, dataOrder, codeOrder, CodeOrderOf);
}

int IsElfCompatible(std::uint32_t headerSize, const std::uint8_t* image)
{
    return coreplugin::IsElfFor(headerSize, image, coreplugin::kElfMachineArm, 1);
}

// The default-constructed DataModel is used unchanged, so its defaults have to match the
// conventions named below.
int GetBaseTypeInfo(std::uint32_t, std::uint32_t code, CORE_BASE_TYPE_INFO* info)
{
    // AAPCS: ILP32, plain char unsigned, long double as double.
    coreplugin::DataModel model;
    return coreplugin::FillBaseTypeInfo(model, code, info);
}

namespace {

// Clears the table first, so an entry that the slot list does not set stays null. The same list
// declares the functions in ArmSlots.h, so a new slot needs a definition in this namespace.
void FillApi(CORE_PLUGIN_API* api)
{
    std::memset(api, 0, sizeof(*api));
    QUELT_CORE_SLOTS(QUELT_SET_CORE_SLOT)
}

} // namespace

} // namespace armcore

// Sets the model from coreId through the callback, so queries that depend on the model do not have
// to rely on Init for it.
QUELT_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, std::uint32_t size, std::uint32_t coreId)
{
    return coreplugin::HandOutApi(api, size, armcore::FillApi, armcore::ArmState(), coreId,
                                  [](armcore::ArmPluginState& s, std::uint32_t core) {
                                      s.model = armcore::ModelOfCore(core);
                                  });
}

QUELT_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, std::uint32_t size)
{
    return coreplugin::SetHostApi(host, size);
}

QUELT_EXPORT std::uint32_t CORE_PLUGIN_GetVersion()
{
    return armcore::kPluginVersion;
}

// The returned pointer refers to a constant array and stays valid as long as the library is
// loaded.
QUELT_EXPORT const char* CORE_PLUGIN_GetName()
{
    return armcore::kPluginName;
}
