/*
 * Presents a 32-bit RISC-V core run by Unicorn to a debugger. Register indexes split into general
 * registers, the PC and CSRs; CSRs reach the engine through a lookup table, except the debug ones,
 * which are kept in the object or mapped to the PC. Decode turns opcodes into SimInsn records, and
 * BranchTaken later evaluates those against the live registers. OpenCpu has to succeed first,
 * since the register and stop methods work on the engine it returns.
 */
#include "platform/probe/SimArchRiscV.h"

#include "platform/probe/Traxo.h"

#include <array>

namespace traxo {

namespace {

constexpr int kRiscVHwBreakpoints = 4;
constexpr int kRiscVDataEvents = 2;

constexpr std::uint32_t kCsrDcsr = 0x7B0u;
constexpr std::uint32_t kCsrDpc = 0x7B1u;
constexpr std::uint32_t kCsrDscratch0 = 0x7B2u;
constexpr std::uint32_t kCsrDscratch1 = 0x7B3u;
// dcsr: debug version 4, machine mode.
constexpr std::uint32_t kDcsrFixed = 0x40000003u;

// Pairs a CSR's architectural number with the id Unicorn uses for the same register.
struct CsrEntry {
    std::uint32_t number;
    int reg;
    const char* name;
};

// The debug CSRs are not in this table: ReadRegister, WriteRegister and RegisterName test for them
// before they call FindCsr. The array size has to match the rows, as spare entries would be
// zero-filled and have a null name.
const std::array<CsrEntry, 20>& Csrs()
{
    static const std::array<CsrEntry, 20> csrs = {{
        {0x300u, UC_RISCV_REG_MSTATUS, "mstatus"},
        {0x301u, UC_RISCV_REG_MISA, "misa"},
        {0x302u, UC_RISCV_REG_MEDELEG, "medeleg"},
        {0x303u, UC_RISCV_REG_MIDELEG, "mideleg"},
        {0x304u, UC_RISCV_REG_MIE, "mie"},
        {0x305u, UC_RISCV_REG_MTVEC, "mtvec"},
        {0x306u, UC_RISCV_REG_MCOUNTEREN, "mcounteren"},
        {0x340u, UC_RISCV_REG_MSCRATCH, "mscratch"},
        {0x341u, UC_RISCV_REG_MEPC, "mepc"},
        {0x342u, UC_RISCV_REG_MCAUSE, "mcause"},
        {0x343u, UC_RISCV_REG_MTVAL, "mtval"},
        {0x344u, UC_RISCV_REG_MIP, "mip"},
        {0xB00u, UC_RISCV_REG_MCYCLE, "mcycle"},
        {0xB02u, UC_RISCV_REG_MINSTRET, "minstret"},
        {0xB80u, UC_RISCV_REG_MCYCLEH, "mcycleh"},
        {0xB82u, UC_RISCV_REG_MINSTRETH, "minstreth"},
        {0xF11u, UC_RISCV_REG_MVENDORID, "mvendorid"},
        {0xF12u, UC_RISCV_REG_MARCHID, "marchid"},
        {0xF13u, UC_RISCV_REG_MIMPID, "mimpid"},
        {0xF14u, UC_RISCV_REG_MHARTID, "mhartid"},
    }};
    return csrs;
}

// Linear search; nullptr makes the callers report the register as not available.
const CsrEntry* FindCsr(std::uint32_t number)
{
    for (const CsrEntry& e : Csrs()) {
        if (e.number == number)
            return &e;
    }
    return nullptr;
}

// Indexed directly by register index, so "pc" has to stay in slot 32, right behind x31.
const std::array<const char*, 33>& GprNames()
{
    static const std::array<const char*, 33> names = {
        "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13",
        "x14", "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23", "x24", "x25",
        "x26", "x27", "x28", "x29", "x30", "x31", "pc"};
    return names;
}

// Tests two bytes before four, because a c.ebreak may sit in the last half-word of mapped memory,
// where a four-byte read fails. Half-words come low first: ebreak, 0x00100073, reads as 0x0073 and
// 0x0010. Unreadable memory counts as no break.
bool IsBreakInstruction(uc_engine* uc, std::uint64_t pc)
{
    std::uint16_t h[2] = {0, 0};
    if (uc_mem_read(uc, pc, &h[0], 2) != UC_ERR_OK)
        return false;
    if (h[0] == 0x9002u) // c.ebreak
        return true;
    if (uc_mem_read(uc, pc, h, 4) != UC_ERR_OK)
        return false;
    return h[0] == 0x0073u && h[1] == 0x0010u; // ebreak
}

} // namespace

SimArchRiscV::SimArchRiscV(const ProbeDevice& device)
    : m_device(device)
{
}

// On success the caller receives the open engine; on failure it gets nullptr and the reason in
// error.
uc_engine* SimArchRiscV::OpenCpu(std::string& error)
{
    uc_engine* uc = nullptr;
    uc_err err = uc_open(UC_ARCH_RISCV, UC_MODE_RISCV32, &uc);
    if (err != UC_ERR_OK) {
        error = std::string("cannot create the RISC-V CPU: ") + uc_strerror(err);
        return nullptr;
    }
    // RV32IMAC
    err = uc_ctl_set_cpu_model(uc, UC_CPU_RISCV32_SIFIVE_E31);
    if (err != UC_ERR_OK) {
        error = std::string("cannot select the RISC-V core: ") + uc_strerror(err);
        // The caller sees only nullptr from here on, so the engine has to be closed now or it
        // would leak.
        uc_close(uc);
        return nullptr;
    }
    return uc;
}

bool SimArchRiscV::MapSystemRegisters(uc_engine*)
{
    return true;
}

// Starts at x1 because x0 is constant, and relies on Unicorn numbering x0 to x31 consecutively.
// The PC goes through SetPc, so bit 0 of the reset address is dropped.
void SimArchRiscV::Reset(uc_engine* uc)
{
    const std::uint32_t zero = 0;
    for (int r = 1; r < 32; ++r)
        uc_reg_write(uc, UC_RISCV_REG_X0 + r, &zero);
    uc_reg_write(uc, UC_RISCV_REG_MSTATUS, &zero);
    uc_reg_write(uc, UC_RISCV_REG_MIE, &zero);
    uc_reg_write(uc, UC_RISCV_REG_MTVEC, &zero);
    uc_reg_write(uc, UC_RISCV_REG_MEPC, &zero);
    uc_reg_write(uc, UC_RISCV_REG_MCAUSE, &zero);
    m_dcsr = 0;
    SetPc(uc, m_device.resetAddr);
}

std::uint64_t SimArchRiscV::Pc(uc_engine* uc) const
{
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_RISCV_REG_PC, &pc);
    return pc;
}

// Instructions are aligned to two bytes, so bit 0 is cleared: 0x80000001 becomes 0x80000000.
// Writes to dpc take this path too.
void SimArchRiscV::SetPc(uc_engine* uc, std::uint64_t pc)
{
    const std::uint32_t v = static_cast<std::uint32_t>(pc) & ~1u;
    uc_reg_write(uc, UC_RISCV_REG_PC, &v);
}

// The mask clears bit 0 and also cuts the address to 32 bits.
std::uint64_t SimArchRiscV::StartAddress(std::uint64_t pc) const
{
    return pc & 0xFFFFFFFEu;
}

// Sets value only on success; on false it keeps what the caller had in it.
bool SimArchRiscV::ReadRegister(uc_engine* uc, std::uint32_t index, std::uint64_t& value)
{
    std::uint32_t v = 0;
    if (index < 32) {
        if (uc_reg_read(uc, UC_RISCV_REG_X0 + static_cast<int>(index), &v) != UC_ERR_OK)
            return false;
    } else if (index == TRAXOARM_RV_REG_PC) {
        v = static_cast<std::uint32_t>(Pc(uc));
    } else if (index >= TRAXOARM_RV_REG_CSR_BASE && index <= TRAXOARM_RV_REG_CSR_LAST) {
        const std::uint32_t csr = index - TRAXOARM_RV_REG_CSR_BASE;
        if (csr == kCsrDcsr) {
            // Only bits 15 to 12 and bit 2 (step) of what the debugger wrote show through;
            // version, mode and cause are forced. After a write of 0x8004 this reads 0x40000003 |
            // 0x8004 | 0xC0 = 0x400080C7.
            v = kDcsrFixed | (m_dcsr & 0x0000F004u) | (3u << 6); // cause: halt request
        } else if (csr == kCsrDpc) {
            // dpc has no storage of its own: it is the current PC, so both indexes agree at all
            // times.
            v = static_cast<std::uint32_t>(Pc(uc));
        } else if (csr == kCsrDscratch0 || csr == kCsrDscratch1) {
            v = m_dscratch[csr - kCsrDscratch0];
        } else {
            const CsrEntry* e = FindCsr(csr);
            if (!e || uc_reg_read(uc, e->reg, &v) != UC_ERR_OK)
                return false;
        }
    } else {
        return false;
    }
    value = v;
    return true;
}

// Values are cut to 32 bits. A write to x0 is dropped yet reported as done, so that restoring a
// full register set does not fail on it.
bool SimArchRiscV::WriteRegister(uc_engine* uc, std::uint32_t index, std::uint64_t value)
{
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    if (index == 0)
        return true; // x0 is hard-wired to zero
    if (index < 32)
        return uc_reg_write(uc, UC_RISCV_REG_X0 + static_cast<int>(index), &v) == UC_ERR_OK;
    if (index == TRAXOARM_RV_REG_PC) {
        SetPc(uc, v);
        return true;
    }
    if (index < TRAXOARM_RV_REG_CSR_BASE || index > TRAXOARM_RV_REG_CSR_LAST)
        return false;
    const std::uint32_t csr = index - TRAXOARM_RV_REG_CSR_BASE;
    if (csr == kCsrDcsr) {
        // Stored unfiltered; ReadRegister applies the mask.
        m_dcsr = v;
        return true;
    }
    if (csr == kCsrDpc) {
        SetPc(uc, v);
        return true;
    }
    if (csr == kCsrDscratch0 || csr == kCsrDscratch1) {
        m_dscratch[csr - kCsrDscratch0] = v;
        return true;
    }
    const CsrEntry* e = FindCsr(csr);
    if (!e || csr >= 0xF00u) // machine information registers are read-only
        return false;
    return uc_reg_write(uc, e->reg, &v) == UC_ERR_OK;
}

// Gives nullptr for an index in the gap between PC and the CSRs, past the CSRs, or for a CSR that
// is not in the table.
const char* SimArchRiscV::RegisterName(std::uint32_t index) const
{
    if (index <= TRAXOARM_RV_REG_PC)
        return GprNames()[index];
    if (index < TRAXOARM_RV_REG_CSR_BASE || index > TRAXOARM_RV_REG_CSR_LAST)
        return nullptr;
    switch (index - TRAXOARM_RV_REG_CSR_BASE) {
    case kCsrDcsr: return "dcsr";
    case kCsrDpc: return "dpc";
    case kCsrDscratch0: return "dscratch0";
    case kCsrDscratch1: return "dscratch1";
    default: break;
    }
    const CsrEntry* e = FindCsr(index - TRAXOARM_RV_REG_CSR_BASE);
    return e ? e->name : nullptr;
}

// Same form as StartAddress, so breakpoint addresses compare equal to PC values.
std::uint64_t SimArchRiscV::BreakpointAddress(std::uint64_t addr) const
{
    return addr & 0xFFFFFFFEu;
}

int SimArchRiscV::HardwareBreakpointUnits() const
{
    return kRiscVHwBreakpoints;
}

bool SimArchRiscV::HardwareBreakpointReaches(std::uint64_t) const
{
    return true;
}

int SimArchRiscV::DataEventUnits() const
{
    return kRiscVDataEvents;
}

// Exception code 3 is the RISC-V breakpoint cause; all other codes count as faults.
SimStop SimArchRiscV::ClassifyException(std::uint32_t intno) const
{
    constexpr std::uint32_t kBreakpoint = 3;
    return intno == kBreakpoint ? SimStop::BreakInsn : SimStop::Fault;
}

// Relies on the PC still pointing at the EBREAK. The opcode is read back from memory to tell it
// from a truly invalid instruction.
SimStop SimArchRiscV::ClassifyError(uc_engine* uc, uc_err err) const
{
    // Unicorn stops at EBREAK with an invalid-instruction error.
    if (err == UC_ERR_INSN_INVALID && IsBreakInstruction(uc, Pc(uc)))
        return SimStop::BreakInsn;
    return SimStop::Fault;
}

// Looks at the four bytes before the PC for wfi, 0x10500073, which has no compressed form. The pc
// >= 4 test keeps the subtraction from wrapping below address 0.
bool SimArchRiscV::FollowsWaitForInterrupt(uc_engine* uc) const
{
    const std::uint64_t pc = Pc(uc);
    std::uint16_t h[2] = {0, 0};
    return pc >= 4 && uc_mem_read(uc, pc - 4, h, 4) == UC_ERR_OK && h[0] == 0x0073u && h[1] == 0x1050u;
}

// Each path sets length to 2 or 4, never 0. SimCodeCache depends on that, as it takes length 0 for
// a slot not decoded yet.
SimInsn SimArchRiscV::Decode(std::uint32_t opcode) const
{
    SimInsn insn;
    const std::uint32_t hw = opcode & 0xFFFFu;
    // Low bits other than 11 mark a compressed instruction. The upper half of opcode then belongs
    // to whatever follows and is left out of insn.opcode.
    if ((hw & 3u) != 3u) {
        insn.length = 2;
        insn.opcode = hw;
        const std::uint32_t quadrant = hw & 3u;
        const std::uint32_t funct3 = hw >> 13;
        if (hw == 0x9002u)
            insn.kind = SimInsnKind::Break; // c.ebreak
        else if (quadrant == 1 && funct3 >= 6) {
            insn.kind = SimInsnKind::CondBranch; // c.beqz, c.bnez
            // The mask keeps the offset bits and leaves out the register. For 0xC109 (c.beqz x10
            // with offset 2) it yields 0x0008. Such a branch lands on the next instruction either
            // way, so the next PC cannot tell whether it was taken.
            insn.branchesToNext = (hw & 0x1C7Cu) == 0x0008u; // offset 2
        }
        // c.lw/c.sw (and the floating-point forms) and their sp-relative kinds
        insn.memoryAccess = (quadrant == 0 || quadrant == 2) && funct3 != 0 && funct3 != 4;
        return insn;
    }
    insn.length = 4;
    insn.opcode = opcode;
    const std::uint32_t major = opcode & 0x7Fu;
    if (opcode == 0x00100073u)
        insn.kind = SimInsnKind::Break;
    else if (major == 0x63u && ((opcode >> 12) & 7u) != 2u && ((opcode >> 12) & 7u) != 3u) {
        insn.kind = SimInsnKind::CondBranch;
        // As above for the 32-bit form: the offset is scattered over bits 31 to 25 and 11 to 7,
        // and offset bit 2 sits in opcode bit 9.
        insn.branchesToNext = (opcode & 0xFE000F80u) == 0x00000200u; // offset 4
    }
    // Loads, stores, atomics, and floating-point loads and stores, in this order.
    insn.memoryAccess = major == 0x03u || major == 0x23u || major == 0x2Fu || major == 0x07u || major == 0x27u;
    return insn;
}

// RISC-V has no IT blocks.
int SimArchRiscV::ItBlockSize(const SimInsn&) const
{
    return 0;
}

// Expects an instruction that Decode marked CondBranch. It may run after the branch has executed,
// since a branch leaves its source registers unchanged.
bool SimArchRiscV::BranchTaken(uc_engine* uc, const SimInsn& insn) const
{
    auto reg = [uc](std::uint32_t x) {
        std::uint32_t v = 0;
        if (x != 0)
            uc_reg_read(uc, UC_RISCV_REG_X0 + static_cast<int>(x), &v);
        return v;
    };
    if (insn.length == 2) {
        // The three-bit register field of compressed branches names x8 to x15, hence the 8 added:
        // field 2 is x10.
        const std::uint32_t v = reg(((insn.opcode >> 7) & 7u) + 8u);
        return (insn.opcode >> 13) == 6 ? v == 0 : v != 0;
    }
    const std::uint32_t a = reg((insn.opcode >> 15) & 31u);
    const std::uint32_t b = reg((insn.opcode >> 20) & 31u);
    // Cases 4 and 5 compare signed, 6 and 7 unsigned: with a = 0xFFFFFFFF and b = 1, case 4 is
    // taken (-1 < 1) and case 6 is not.
    switch ((insn.opcode >> 12) & 7u) {
    case 0: return a == b;
    case 1: return a != b;
    case 4: return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
    case 5: return static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b);
    case 6: return a < b;
    case 7: return a >= b;
    default: return true;
    }
}

bool SimArchRiscV::CatchesReset() const
{
    return false;
}

} // namespace traxo
