#pragma once
// The plug-ins' way to the target: the probe library's register and memory
// functions, bound at run time. The debugger loads the library by name; the
// plug-in takes that same instance (or loads it from the program folder next
// to Core/), so both see one connection.
#include <cstdint>

namespace coreplugin {

struct ProbeApi {
    int (*ReadRegs)(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* states, std::uint32_t count);
    int (*WriteRegs)(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* states,
                     std::uint32_t count);
    int (*ReadMemU32)(std::uint64_t address, std::uint32_t count, std::uint32_t* values, std::uint8_t* states);
    int (*WriteU32)(std::uint64_t address, std::uint32_t value);
    char (*IsConnected)(void);
    int (*IsHalted)(void);
};

// The bound functions, or null when the probe library is not there or lacks
// one of them. Binding is retried on the next call after a failure.
const ProbeApi* Probe();

} // namespace coreplugin
