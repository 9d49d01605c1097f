#pragma once
// Register reads and writes of the plug-ins' ReadRegs/WriteRegs slots,
// checked and handed to the probe library. Indexes the core does not have
// are never passed on; they are reported as not read.
#include <cstdint>
#include <functional>

namespace coreplugin {

using RegIndexValid = std::function<bool(std::uint32_t index)>;

// Slot 3: 0 when every register was read; states (optional) get 0 per
// register read and 1 per register not read; values of unread registers are 0.
int ReadProbeRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize, std::uint64_t* values,
                  std::uint8_t* states, const RegIndexValid& valid);

// Slot 4: 0 when every register was written.
int WriteProbeRegs(std::uint32_t count, const std::uint32_t* indexes, std::uint32_t byteSize,
                   const std::uint64_t* values, const RegIndexValid& valid);

bool ReadProbeReg(std::uint32_t index, std::uint64_t* value);
bool WriteProbeReg(std::uint32_t index, std::uint64_t value);

} // namespace coreplugin
