#pragma once
// The host callbacks a core support plug-in was handed (CORE_PLUGIN_SetAPI),
// kept as a copy, with checked wrappers: a missing callback is a failed call.
#include <cstdint>
#include <string>

#include "platform/core/CorePluginApi.h"

namespace coreplugin {

// Copies the host table. -1 for a null table or a size below the 9 slots.
int SetHostApi(const CORE_PLUGIN_HOST_API* host, std::uint32_t size);

// Target or program bytes through host callback 2.
bool HostReadMem(std::uint64_t address, std::uint32_t length, std::uint8_t* destination);

// A value of 1, 2, 4 or 8 bytes read through HostReadMem, assembled in the
// given byte order (bigEndian).
bool HostReadValue(std::uint64_t address, std::uint32_t size, bool bigEndian, std::uint64_t* value);

// The mapping symbol (data item) covering the address: its name and start.
bool HostItemAt(std::uint64_t address, std::string* name, std::uint64_t* start);

// The program symbol at the address; false when there is none or the host
// is busy analysing code sections.
bool HostSymbolAt(std::uint64_t address, std::string* name, std::uint64_t* start);

// A register of a call frame of the pass under way (frame 0 innermost), as
// the host reads it in that frame; false when the host cannot tell.
bool HostReadFrameReg(std::uint32_t frameNo, std::uint32_t reg, std::uint64_t* value);

// Severity CORE_LOG_ERROR, CORE_LOG_WARNING or CORE_LOG_INFO.
void HostLog(int severity, const std::string& text);

} // namespace coreplugin
