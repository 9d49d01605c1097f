#pragma once
// Where each register of the probe library's numbering (TRAXOARM_CM_REG_*,
// TRAXOARM_RV_REG_*) lies among a GDB server's registers: which server
// register, and which bits of it (a Cortex-M single-precision register is
// half of a double-precision one when the server offers only those).
#include "platform/probe/GdbTargetDescription.h"

#include <cstdint>
#include <map>
#include <string>

namespace traxo {

class GdbRegisterMap {
public:
    struct Slot {
        unsigned number = 0;    // server register number
        unsigned bytes = 4;     // size of the server register
        unsigned byteOffset = 0; // where our register starts in it
        unsigned width = 4;     // size of our register
    };

    // Maps a description for a core family (TRAXOARM_CORE_FAMILY_*).
    void Build(const GdbTargetDescription& description, std::uint32_t family);
    // The layout servers without a description use.
    void BuildDefault(std::uint32_t family);

    const Slot* Find(std::uint32_t index) const;
    // Our name of a mapped register ("R0", "x5", "mstatus"); null if unmapped.
    const char* Name(std::uint32_t index) const;
    std::size_t Size() const { return m_slots.size(); }

    // Core family a description's architecture names; 0 when unknown.
    static std::uint32_t FamilyOf(const std::string& architecture);

private:
    void Add(std::uint32_t index, const Slot& slot, std::string name);

    std::map<std::uint32_t, Slot> m_slots;
    std::map<std::uint32_t, std::string> m_names;
};

} // namespace traxo
