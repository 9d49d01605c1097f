#pragma once
// Sizes, alignments and signedness of the C base types for a data model
// (ILP32 or LP64), as GetBaseTypeInfo reports them.
#include <cstdint>

#include "platform/core/CorePluginApi.h"

namespace coreplugin {

struct DataModel {
    bool lp64 = false;             // long and pointers of 8 bytes
    bool plainCharSigned = false;  // Arm and RISC-V: plain char is unsigned
    std::uint32_t longDoubleSize = 8;
};

// 0 with the record filled; -1 for an unknown code or a null record.
int FillBaseTypeInfo(const DataModel& model, std::uint32_t code, CORE_BASE_TYPE_INFO* info);

} // namespace coreplugin
