#pragma once
// Cycle counts shared by the simulated cores and their samplers.
#include <cstdint>

namespace traxo {

// The deadline of something that is not due at any cycle.
inline constexpr std::uint64_t kNeverCycle = ~std::uint64_t(0);

} // namespace traxo
