#pragma once
// The set-up both core support plug-ins share: taking the host's
// configuration, dropping it again, the disassembly state and handing out the
// operation table. Each plug-in keeps its own state type; these work on the
// members every such state has (mutex, config, initialised, disasmState,
// semihostEnabled, pendingTrap).
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/core/CorePluginApi.h"

namespace coreplugin {

// Copies the configuration into the state under its lock, lets setCore(state)
// derive what the plug-in keeps of the core id, and bumps disasmState when
// instruction or register texts could read differently afterwards.
// codeOrderInTexts: whether the code byte order shows in those texts.
template <typename State, typename SetCore>
void StoreConfig(State& s, const CoreConfig& config, bool codeOrderInTexts, SetCore setCore)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool textsChange = !s.initialised || s.config.CoreId != config.CoreId
        || (codeOrderInTexts && s.config.CodeByteOrder != config.CodeByteOrder)
        || s.config.DataByteOrder != config.DataByteOrder || s.config.RegNameFormat != config.RegNameFormat;
    std::memcpy(&s.config, &config, sizeof(s.config));
    s.config.PluginPath[sizeof(s.config.PluginPath) - 1] = '\0';
    setCore(s);
    s.initialised = true;
    if (textsChange)
        ++s.disasmState;
}

// Deinit: the plug-in forgets its configuration and any semihosting stop.
template <typename State>
int ClearConfig(State& s)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initialised = false;
    s.pendingTrap = 0;
    s.semihostEnabled = false;
    return 0;
}

template <typename State>
int ReadDisasmState(State& s, std::int32_t* state)
{
    if (!state)
        return -1;
    std::lock_guard<std::mutex> lock(s.mutex);
    *state = s.disasmState;
    return 0;
}

// CORE_PLUGIN_GetAPI: fills the table; the host asks for the core description
// before Init, so until then describeCore(state, coreId) sets up the core the
// host named.
template <typename State, typename DescribeCore>
int HandOutApi(CORE_PLUGIN_API* api, std::uint32_t size, void (*fillApi)(CORE_PLUGIN_API*), State& s,
               std::uint32_t coreId, DescribeCore describeCore)
{
    if (!api || size < sizeof(CORE_PLUGIN_API))
        return -1;
    fillApi(api);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialised)
        describeCore(s, coreId);
    return 0;
}

struct ElfHeader;

// GetElfByteOrder: -1 for a header that is no ELF; else the data order from
// the header and the code order codeOrderOf gives for it.
int ElfByteOrders(std::uint32_t headerSize, const std::uint8_t* image, std::uint32_t* dataOrder,
                  std::uint32_t* codeOrder, std::uint32_t (*codeOrderOf)(const ElfHeader&));

// IsElfCompatible: 1 for an ELF header of the machine and class, else 0.
int IsElfFor(std::uint32_t headerSize, const std::uint8_t* image, std::uint16_t machine, std::uint8_t elfClass);

} // namespace coreplugin
