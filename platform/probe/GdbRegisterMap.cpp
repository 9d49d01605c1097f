/*
 * Translates the probe library's register indexes into the register numbers of a GDB server. Build
 * recognises the registers a server describes, mostly by name and according to the core family,
 * while BuildDefault fills in a fixed layout. Both first clear the two maps and then insert only
 * through Add, which keeps the slot map and the name map on the same keys. Find and Name are plain
 * lookups afterwards and return null for an index that was not mapped.
 */
#include "platform/probe/GdbRegisterMap.h"

#include "platform/probe/Traxo.h"

#include <cctype>
#include <cstdio>

namespace traxo {

namespace {

// The position in this table is used directly as the library index, so the order must agree with
// TRAXOARM_CM_REG_*.
const char* const kCortexMNames[] = {
    "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12",
    "sp", "lr", "pc", "xpsr", "msp", "psp", "primask", "basepri", "faultmask", "control"};

// The position is the x register number: "s1" is x9, but "s2" is x18. The alias "fp" is handled in
// Build.
const char* const kRiscVAbiNames[32] = {
    "zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0", "a1", "a2", "a3", "a4", "a5",
    "a6", "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};

struct Csr {
    const char* name;
    unsigned number;
};

const Csr kCsrs[] = {
    {"fflags", 0x001}, {"frm", 0x002}, {"fcsr", 0x003}, {"mstatus", 0x300}, {"misa", 0x301},
    {"medeleg", 0x302}, {"mideleg", 0x303}, {"mie", 0x304}, {"mtvec", 0x305}, {"mcounteren", 0x306},
    {"mscratch", 0x340}, {"mepc", 0x341}, {"mcause", 0x342}, {"mtval", 0x343}, {"mip", 0x344},
    {"dcsr", 0x7B0}, {"dpc", 0x7B1}, {"dscratch0", 0x7B2}, {"dscratch1", 0x7B3}, {"mcycle", 0xB00},
    {"minstret", 0xB02}, {"mcycleh", 0xB80}, {"minstreth", 0xB82}, {"cycle", 0xC00}, {"time", 0xC01},
    {"instret", 0xC02}, {"mvendorid", 0xF11}, {"marchid", 0xF12}, {"mimpid", 0xF13}, {"mhartid", 0xF14}};

// GDB numbers RISC-V control and status registers from 65 on.
constexpr unsigned kRiscVCsrFirstNumber = 65;

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "s12" -> 12 for prefix "s"; -1 when the name is not prefix + number.
int Numbered(const std::string& name, const char* prefix, int limit)
{
    const std::string p(prefix);
    if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0 || name.size() > p.size() + 2)
        return -1;
    // At most two digits get this far, so n cannot overflow. With limit 32, "s31" gives 31, while
    // "s32" and "sp" give -1.
    int n = 0;
    for (std::size_t i = p.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n < limit ? n : -1;
}

// Known numbers get their table name even if the server called the register something else; others
// get three hex digits, so 0x3a7 becomes "csr3a7".
std::string CsrName(unsigned number)
{
    for (const Csr& c : kCsrs) {
        if (c.number == number)
            return c.name;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "csr%03x", number);
    return buf;
}

} // namespace

std::uint32_t GdbRegisterMap::FamilyOf(const std::string& architecture)
{
    if (architecture.compare(0, 3, "arm") == 0)
        return TRAXOARM_CORE_FAMILY_CORTEX_M;
    if (architecture.compare(0, 5, "riscv") == 0)
        return TRAXOARM_CORE_FAMILY_RISCV;
    return 0;
}

void GdbRegisterMap::Add(std::uint32_t index, const Slot& slot, std::string name)
{
    // The first server register of a name wins (features may repeat one).
    if (m_slots.count(index))
        return;
    m_slots[index] = slot;
    m_names[index] = std::move(name);
}

// A family other than the two handled here leaves the map empty.
void GdbRegisterMap::Build(const GdbTargetDescription& description, std::uint32_t family)
{
    m_slots.clear();
    m_names.clear();
    for (const GdbRegister& r : description.registers) {
        // Slots are measured in whole bytes, so a register of, say, 1 bit cannot be described and
        // is skipped.
        if (r.bits % 8 != 0)
            continue;
        const unsigned bytes = r.bits / 8;
        const Slot whole{r.number, bytes, 0, bytes};
        if (family == TRAXOARM_CORE_FAMILY_CORTEX_M) {
            int index = -1;
            for (int i = 0; i < static_cast<int>(std::size(kCortexMNames)); ++i) {
                if (r.name == kCortexMNames[i])
                    index = i;
            }
            // The plain r13 to r15 names and "cpsr" are aliases; the register is still reported
            // under its table name, so "r13" shows as "SP".
            if (r.name == "r13")
                index = TRAXOARM_CM_REG_SP;
            else if (r.name == "r14")
                index = TRAXOARM_CM_REG_LR;
            else if (r.name == "r15")
                index = TRAXOARM_CM_REG_PC;
            else if (r.name == "cpsr")
                index = TRAXOARM_CM_REG_XPSR;
            if (index >= 0) {
                Add(static_cast<std::uint32_t>(index), whole, Upper(kCortexMNames[index]));
                continue;
            }
            if (r.name == "fpscr") {
                Add(TRAXOARM_CM_REG_FPSCR, whole, "FPSCR");
                continue;
            }
            const int s = Numbered(r.name, "s", 32);
            if (s >= 0 && bytes == 4) {
                Add(TRAXOARM_CM_REG_S0 + static_cast<std::uint32_t>(s), whole, "S" + std::to_string(s));
                continue;
            }
            const int d = Numbered(r.name, "d", 16);
            if (d >= 0 && bytes == 8) {
                // Little-endian halves: S2n is the low word of Dn.
                for (unsigned half = 0; half < 2; ++half) {
                    // For "d3" this gives S6 at byte offset 0 and S7 at offset 4, both read from
                    // the same 8-byte server register. If the server listed S6 itself earlier, Add
                    // keeps that one.
                    const unsigned sIndex = 2 * static_cast<unsigned>(d) + half;
                    Add(TRAXOARM_CM_REG_S0 + sIndex, Slot{r.number, 8, 4 * half, 4}, "S" + std::to_string(sIndex));
                }
            }
        } else if (family == TRAXOARM_CORE_FAMILY_RISCV) {
            int x = Numbered(r.name, "x", 32);
            for (int i = 0; i < 32 && x < 0; ++i) {
                if (r.name == kRiscVAbiNames[i])
                    x = i;
            }
            if (r.name == "fp")
                x = 8;
            // A register of an fpu feature is never taken for an integer one; it goes on to the
            // checks below, where "fcsr" and the like are still found by name.
            if (x >= 0 && r.feature.find("fpu") == std::string::npos) {
                Add(static_cast<std::uint32_t>(x), whole, "x" + std::to_string(x));
                continue;
            }
            if (r.name == "pc") {
                Add(TRAXOARM_RV_REG_PC, whole, "pc");
                continue;
            }
            int csr = -1;
            for (const Csr& c : kCsrs) {
                if (r.name == c.name)
                    csr = static_cast<int>(c.number);
            }
            // A name found in the table takes precedence over the number. Otherwise number 833
            // gives 833 - 65 = 0x300. The lower bound is tested first because the unsigned
            // subtraction would wrap.
            if (csr < 0 && r.feature.find("csr") != std::string::npos && r.number >= kRiscVCsrFirstNumber
                && r.number - kRiscVCsrFirstNumber <= 0xFFF)
                csr = static_cast<int>(r.number - kRiscVCsrFirstNumber);
            if (csr >= 0)
                Add(TRAXOARM_RV_REG_CSR_BASE + static_cast<std::uint32_t>(csr), whole, CsrName(static_cast<unsigned>(csr)));
        }
    }
}

void GdbRegisterMap::BuildDefault(std::uint32_t family)
{
    m_slots.clear();
    m_names.clear();
    if (family == TRAXOARM_CORE_FAMILY_CORTEX_M) {
        // GDB's classic Arm layout: r0-r15, eight FPA registers, fps, cpsr (25).
        for (std::uint32_t i = 0; i <= TRAXOARM_CM_REG_PC; ++i)
            Add(i, Slot{i, 4, 0, 4}, Upper(kCortexMNames[i]));
        // Number 25 follows the skipped FPA registers and fps. The other special registers, such
        // as MSP and PRIMASK, have no place in this layout and stay unmapped.
        Add(TRAXOARM_CM_REG_XPSR, Slot{25, 4, 0, 4}, "XPSR");
    } else if (family == TRAXOARM_CORE_FAMILY_RISCV) {
        for (std::uint32_t i = 0; i < 32; ++i)
            Add(i, Slot{i, 4, 0, 4}, "x" + std::to_string(i));
        Add(TRAXOARM_RV_REG_PC, Slot{32, 4, 0, 4}, "pc");
    }
}

// The pointer refers into the map, so it is valid only until the next Build or BuildDefault; the
// same holds for the string Name returns.
const GdbRegisterMap::Slot* GdbRegisterMap::Find(std::uint32_t index) const
{
    const auto it = m_slots.find(index);
    return it == m_slots.end() ? nullptr : &it->second;
}

const char* GdbRegisterMap::Name(std::uint32_t index) const
{
    const auto it = m_names.find(index);
    return it == m_names.end() ? nullptr : it->second.c_str();
}

} // namespace traxo
