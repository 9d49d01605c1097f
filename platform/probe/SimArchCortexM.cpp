/*
 * Models a Cortex-M core around a Unicorn CPU: register access, reset, instruction decoding, and
 * the private peripheral bus with its interrupt controller and SysTick. Unicorn calls PpbRead and
 * PpbWrite, which turn an access of any width into whole-word operations on m_ppb or on the
 * dedicated interrupt and timer fields. Writes and timer expiries set bits in m_pendingExceptions;
 * ExceptionReady and TakeException weigh them against the execution priority, and EnterException
 * stacks a frame and pushes the number on m_activeExceptions. HandleTrap enters supervisor calls
 * and sends exception returns to ReturnFromException, which pops it again. Timer code brings
 * SysTick up to the current cycle before using its state.
 */
#include "platform/probe/SimArchCortexM.h"

#include "platform/probe/SimCycles.h"
#include "platform/probe/Traxo.h"

#include <algorithm>
#include <array>
#include <utility>

namespace traxo {

namespace {

// The offsets below count from here, so 0xED08 is the register at 0xE000ED08.
constexpr std::uint64_t kPpbBase = 0xE0000000u;
constexpr std::size_t kPpbSize = 0x100000u;

// Offsets inside the private peripheral bus.
constexpr std::uint32_t kItmStimulusEnd = 0x0080u;
constexpr std::uint32_t kDwtCtrl = 0x1000u;
constexpr std::uint32_t kFpCtrl = 0x2000u;
constexpr std::uint32_t kScsStart = 0xE000u;
constexpr std::uint32_t kScsEnd = 0xF000u;
constexpr std::uint32_t kInterruptLines = 0xE004u;
constexpr std::uint32_t kSysTickControl = 0xE010u;
constexpr std::uint32_t kSysTickReload = 0xE014u;
constexpr std::uint32_t kSysTickValue = 0xE018u;
constexpr std::uint32_t kSysTickCalibration = 0xE01Cu;
constexpr std::uint32_t kIrqSetEnable = 0xE100u;
constexpr std::uint32_t kIrqClearEnable = 0xE180u;
constexpr std::uint32_t kIrqSetPending = 0xE200u;
constexpr std::uint32_t kIrqClearPending = 0xE280u;
constexpr std::uint32_t kIrqActive = 0xE300u;
// One priority byte for each external interrupt, four to a word.
constexpr std::uint32_t kIrqPriority = 0xE400u;
constexpr std::uint32_t kCpuid = 0xED00u;
constexpr std::uint32_t kIcsr = 0xED04u;
constexpr std::uint32_t kVtor = 0xED08u;
constexpr std::uint32_t kAircr = 0xED0Cu;
// One priority byte for each exception from number 4 on; SysTick, 15, has the byte at 0xED18 + 11
// = 0xED23, just below kShcsr.
constexpr std::uint32_t kSystemPriority = 0xED18u;
constexpr std::uint32_t kShcsr = 0xED24u;
constexpr std::uint32_t kSoftwareTrigger = 0xEF00u;

// Exception numbers; external interrupt n is 16 + n.
constexpr std::uint32_t kExcNmi = 2;
constexpr std::uint32_t kExcHardFault = 3;
constexpr std::uint32_t kExcPendSv = 14;
constexpr std::uint32_t kExcSysTick = 15;
constexpr std::uint32_t kFirstInterrupt = 16;
// With the 16 system exceptions this makes 48 numbers, which fit the 64-bit pending and enable
// masks.
constexpr std::uint32_t kInterrupts = 32;

constexpr std::uint32_t kTickEnable = 1u;
constexpr std::uint32_t kTickInterrupt = 2u;
constexpr std::uint32_t kTickCountFlag = 1u << 16;
constexpr std::uint32_t kDhcsr = 0xEDF0u;
constexpr std::uint32_t kDemcr = 0xEDFCu;

// Reported both by HardwareBreakpointUnits and in the count field of kFpCtrl, so the two agree.
constexpr int kHwBreakpoints = 6;
constexpr int kDataEvents = 4;

// The order must follow the probe's register indexes, because RegisterName uses an index directly
// as the position here.
const std::array<const char*, TRAXOARM_CM_NUM_REGS>& RegisterNames()
{
    static const std::array<const char*, TRAXOARM_CM_NUM_REGS> names = {
        "R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12",
        "SP", "LR", "PC", "XPSR", "MSP", "PSP", "PRIMASK", "BASEPRI", "FAULTMASK", "CONTROL",
        "S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10", "S11", "S12", "S13",
        "S14", "S15", "S16", "S17", "S18", "S19", "S20", "S21", "S22", "S23", "S24", "S25",
        "S26", "S27", "S28", "S29", "S30", "S31", "FPSCR"};
    return names;
}

std::uint32_t ReadReg(uc_engine* uc, int reg)
{
    std::uint32_t v = 0;
    uc_reg_read(uc, reg, &v);
    return v;
}

void WriteReg(uc_engine* uc, int reg, std::uint32_t v)
{
    uc_reg_write(uc, reg, &v);
}

std::uint32_t ReadWord(uc_engine* uc, std::uint64_t addr)
{
    // An unreadable address gives all ones, which EnterException takes as a missing vector.
    std::uint32_t v = 0xFFFFFFFFu;
    if (uc_mem_read(uc, addr, &v, sizeof v) != UC_ERR_OK)
        return 0xFFFFFFFFu;
    return v;
}

} // namespace

SimArchCortexM::SimArchCortexM(const ProbeDevice& device)
    : m_device(device)
{
}

// Decides the CPU model, whether S0 to S31 and FPSCR exist, and the value of the CPUID register.
bool SimArchCortexM::HasFpu() const
{
    return m_device.coreId == TRAXOARM_CORE_CORTEX_M4;
}

// On success the caller owns the engine and has to close it; if choosing the model fails it is
// closed here.
uc_engine* SimArchCortexM::OpenCpu(std::string& error)
{
    uc_engine* uc = nullptr;
    uc_err err = uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    if (err != UC_ERR_OK) {
        error = std::string("cannot create the Cortex-M CPU: ") + uc_strerror(err);
        return nullptr;
    }
    const int model = HasFpu() ? UC_CPU_ARM_CORTEX_M4 : UC_CPU_ARM_CORTEX_M3;
    // The model has to be chosen before other use of the engine, since Unicorn sets the CPU up on
    // first use.
    err = uc_ctl_set_cpu_model(uc, model);
    if (err != UC_ERR_OK) {
        error = std::string("cannot select the Cortex-M core: ") + uc_strerror(err);
        uc_close(uc);
        return nullptr;
    }
    return uc;
}

bool SimArchCortexM::MapSystemRegisters(uc_engine* uc)
{
    // Unicorn keeps `this` as callback data, so the object must stay at its address for as long as
    // the engine may run or access this range.
    return uc_mmio_map(uc, kPpbBase, kPpbSize, &SimArchCortexM::PpbRead, this, &SimArchCortexM::PpbWrite, this) == UC_ERR_OK;
}

void SimArchCortexM::Reset(uc_engine* uc)
{
    // A system reset clears the system control block but not the debug
    // registers, which a debugger set up before the reset.
    for (auto it = m_ppb.begin(); it != m_ppb.end();) {
        // Only the system control space from 0xE000 to 0xEFFF is cleared; trace and breakpoint
        // unit settings lie below it and stay.
        const bool scs = it->first >= kScsStart && it->first < kScsEnd;
        if (scs && it->first != kDhcsr && it->first != kDemcr)
            it = m_ppb.erase(it);
        else
            ++it;
    }

    m_activeExceptions.clear();
    m_pendingExceptions = 0;
    m_enabledInterrupts = 0;
    m_tickControl = 0;
    m_tickReload = 0;
    // No expiry is scheduled until the program enables the timer again.
    m_tickZeroAt = kNeverCycle;
    m_tickHeld = 0;
    const std::uint32_t zero = 0;
    for (int r = 0; r <= 12; ++r)
        uc_reg_write(uc, UC_ARM_REG_R0 + r, &zero);
    // Cleared before the stack pointers are written: while CONTROL selects the process stack, a
    // write to SP would land there and not on the main stack.
    uc_reg_write(uc, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc, UC_ARM_REG_PRIMASK, &zero);
    uc_reg_write(uc, UC_ARM_REG_BASEPRI, &zero);
    uc_reg_write(uc, UC_ARM_REG_FAULTMASK, &zero);
    uc_reg_write(uc, UC_ARM_REG_PSP, &zero);
    if (HasFpu())
        uc_reg_write(uc, UC_ARM_REG_FPSCR, &zero);
    const std::uint32_t lr = 0xFFFFFFFFu;
    uc_reg_write(uc, UC_ARM_REG_LR, &lr);
    const std::uint32_t xpsr = 0x01000000u; // Thumb state
    uc_reg_write(uc, UC_ARM_REG_XPSR, &xpsr);

    // The vector table is at 0 after reset (VTOR is 0).
    const std::uint32_t sp = ReadWord(uc, 0) & ~3u;
    // Word 0 holds the initial stack pointer, word 4 the reset handler with its Thumb bit. A
    // vector of 0x08000101 gives PC 0x08000100, and SetPc adds the bit again for Unicorn.
    const std::uint32_t pc = ReadWord(uc, 4) & ~1u;
    uc_reg_write(uc, UC_ARM_REG_MSP, &sp);
    uc_reg_write(uc, UC_ARM_REG_SP, &sp);
    SetPc(uc, pc);
}

// Drops the Thumb bit, so callers compare and show plain instruction addresses.
std::uint64_t SimArchCortexM::Pc(uc_engine* uc) const
{
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    return pc & ~1u;
}

void SimArchCortexM::SetPc(uc_engine* uc, std::uint64_t pc)
{
    // Bit 0 of a PC written to Unicorn is the Thumb state, which an M-class
    // core is always in (and XPSR.T shows).
    const std::uint32_t v = static_cast<std::uint32_t>(pc) | 1u;
    uc_reg_write(uc, UC_ARM_REG_PC, &v);
}

// Unicorn takes bit 0 of the start address as the Thumb state: 0x08000100 becomes 0x08000101.
std::uint64_t SimArchCortexM::StartAddress(std::uint64_t pc) const
{
    return (pc & 0xFFFFFFFEu) | 1u;
}

// Gives -1 for an index this core lacks, which ReadRegister, WriteRegister and RegisterName use as
// their validity check. Indexes 0 to 12 are R0 to R12 directly.
int SimArchCortexM::UnicornRegister(std::uint32_t index) const
{
    if (index <= 12)
        return UC_ARM_REG_R0 + static_cast<int>(index);
    switch (index) {
    case TRAXOARM_CM_REG_SP: return UC_ARM_REG_SP;
    case TRAXOARM_CM_REG_LR: return UC_ARM_REG_LR;
    case TRAXOARM_CM_REG_PC: return UC_ARM_REG_PC;
    case TRAXOARM_CM_REG_XPSR: return UC_ARM_REG_XPSR;
    case TRAXOARM_CM_REG_MSP: return UC_ARM_REG_MSP;
    case TRAXOARM_CM_REG_PSP: return UC_ARM_REG_PSP;
    case TRAXOARM_CM_REG_PRIMASK: return UC_ARM_REG_PRIMASK;
    case TRAXOARM_CM_REG_BASEPRI: return UC_ARM_REG_BASEPRI;
    case TRAXOARM_CM_REG_FAULTMASK: return UC_ARM_REG_FAULTMASK;
    case TRAXOARM_CM_REG_CONTROL: return UC_ARM_REG_CONTROL;
    default: break;
    }
    // From here on there are only floating-point registers.
    if (!HasFpu())
        return -1;
    if (index >= TRAXOARM_CM_REG_S0 && index < TRAXOARM_CM_REG_S0 + 32)
        return UC_ARM_REG_S0 + static_cast<int>(index - TRAXOARM_CM_REG_S0);
    if (index == TRAXOARM_CM_REG_FPSCR)
        return UC_ARM_REG_FPSCR;
    return -1;
}

bool SimArchCortexM::ReadRegister(uc_engine* uc, std::uint32_t index, std::uint64_t& value)
{
    const int reg = UnicornRegister(index);
    if (reg < 0)
        return false;
    std::uint32_t v = 0;
    if (uc_reg_read(uc, reg, &v) != UC_ERR_OK)
        return false;
    if (index == TRAXOARM_CM_REG_PC)
        v &= ~1u;
    // The CPU stays in thread mode inside handlers, so the exception number is put into the low
    // nine bits here. With SysTick active, 0x01000000 is shown as 0x0100000F.
    if (index == TRAXOARM_CM_REG_XPSR && !m_activeExceptions.empty())
        v = (v & ~0x1FFu) | m_activeExceptions.back();
    value = v;
    return true;
}

bool SimArchCortexM::WriteRegister(uc_engine* uc, std::uint32_t index, std::uint64_t value)
{
    const int reg = UnicornRegister(index);
    if (reg < 0)
        return false;
    // Goes through SetPc because a plain write of an even address would lose the Thumb state.
    if (index == TRAXOARM_CM_REG_PC) {
        SetPc(uc, value);
        return true;
    }
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    return uc_reg_write(uc, reg, &v) == UC_ERR_OK;
}

const char* SimArchCortexM::RegisterName(std::uint32_t index) const
{
    // Checked before the lookup: the table also names floating-point registers that a core without
    // them must not report.
    if (UnicornRegister(index) < 0)
        return nullptr;
    return RegisterNames()[index];
}

std::uint64_t SimArchCortexM::BreakpointAddress(std::uint64_t addr) const
{
    return addr & 0xFFFFFFFEu;
}

int SimArchCortexM::HardwareBreakpointUnits() const
{
    return kHwBreakpoints;
}

bool SimArchCortexM::HardwareBreakpointReaches(std::uint64_t addr) const
{
    // The flash patch unit compares code-region addresses only.
    return addr < 0x20000000u;
}

bool SimArchCortexM::RunsAgainAfterAccessStop(const SimInsn& insn) const
{
    // A load of several registers writes the first ones before its later
    // accesses; a stop at one of those leaves them written but the base and
    // its writeback untouched. Run again it loads them alike, unless one of
    // them is the base. An exclusive store run twice fails the second time;
    // coprocessor loads are not looked into. Other stores and single loads
    // write nothing first.
    const std::uint32_t h = insn.opcode & 0xFFFFu;
    const std::uint32_t h2 = insn.opcode >> 16;
    // Bits 8-10 name the base and bits 0-7 the registers loaded. 0xC803 loads R0 and R1 from R0,
    // so a second run could start from a changed base; 0xC806 loads R1 and R2 and can run again.
    if ((h & 0xF800u) == 0xC800u) // LDM (16-bit)
        return (h & (1u << ((h >> 8) & 7u))) == 0;
    if (insn.length != 4)
        return true;
    // In the 32-bit forms below the base register is in the low four bits of the first half-word.
    const std::uint32_t base = h & 0xFu;
    if ((h & 0xFE50u) == 0xE810u) // LDM, LDMDB (32-bit)
        return (h2 & (1u << base)) == 0;
    // The two target registers are in bits 12-15 and 8-11 of the second half-word. The 0x0120 test
    // leaves out exclusives and table branches, which share the rest of the pattern.
    if ((h & 0xFE50u) == 0xE850u && (h & 0x0120u) != 0) // LDRD
        return base != (h2 >> 12) && base != ((h2 >> 8) & 0xFu);
    if ((h & 0xFFF0u) == 0xE840u || (h & 0xFFF0u) == 0xE8C0u) // STREX, STREXB/H
        return false;
    if ((h & 0xFE10u) == 0xEC10u) // coprocessor loads
        return false;
    return true;
}

int SimArchCortexM::DataEventUnits() const
{
    return kDataEvents;
}

SimStop SimArchCortexM::ClassifyException(std::uint32_t intno) const
{
    // Other numbers count as faults, and so does a supervisor call that HandleTrap turned down, if
    // it is classified here.
    constexpr std::uint32_t kExceptionBkpt = 7;
    return intno == kExceptionBkpt ? SimStop::BreakInsn : SimStop::Fault;
}

SimStop SimArchCortexM::ClassifyError(uc_engine*, uc_err) const
{
    return SimStop::Fault;
}

// Looks backwards from the PC, which is already behind the wait instruction. The lower bounds on
// pc keep the subtraction from wrapping at the start of memory.
bool SimArchCortexM::FollowsWaitForInterrupt(uc_engine* uc) const
{
    const std::uint64_t pc = Pc(uc);
    std::uint16_t h[2] = {0, 0};
    if (pc >= 2 && uc_mem_read(uc, pc - 2, &h[1], 2) == UC_ERR_OK && h[1] == 0xBF30u)
        return true;
    // 32-bit encoding WFI.W
    return pc >= 4 && uc_mem_read(uc, pc - 4, h, 4) == UC_ERR_OK && h[0] == 0xF3AFu && h[1] == 0x8003u;
}

// Exception entry and return as the core does them: the eight-word frame
// on the stack in use (the process stack in thread mode when CONTROL
// selects it), the exception-return value in LR, the handler from the
// vector table, on the main stack; a branch to an exception-return value
// unstacks the frame from the stack the value names. The supervisor call
// enters its exception here, when the CPU reports it; pended exceptions
// come through TakeException. IPSR shows the active exception to a debugger
// that reads xPSR (the CPU itself stays in thread mode).
bool SimArchCortexM::HandleTrap(uc_engine* uc, bool interrupt, std::uint32_t intno)
{
    constexpr std::uint32_t kExceptionSvc = 2;     // the CPU's number for SVC
    constexpr std::uint32_t kSemihostingSvc = 0xAB; // stays a trap for the debugger
    constexpr std::uint32_t kSvcVector = 11;
    const std::uint32_t pc = static_cast<std::uint32_t>(Pc(uc));
    // A branch to an exception-return value leaves that value in the PC. Pc strips bit 0, so it is
    // put back: 0xFFFFFFF9 arrives as 0xFFFFFFF8. Without an active exception there is nothing to
    // return to.
    if (!m_activeExceptions.empty() && pc >= 0xFFFFFFE0u)
        return ReturnFromException(uc, pc | 1u);
    if (!interrupt || intno != kExceptionSvc || pc < 2)
        return false;
    std::uint16_t svc = 0;
    // The PC is already behind the two-byte SVC, so its opcode 0xDFnn is read at pc - 2, with the
    // call number in the low byte.
    if (uc_mem_read(uc, pc - 2, &svc, 2) != UC_ERR_OK || (svc & 0xFF00u) != 0xDF00u
        || (svc & 0xFFu) == kSemihostingSvc)
        return false;
    // The PC behind the SVC is the return address, so the call is not repeated after the handler.
    return EnterException(uc, kSvcVector, pc);
}

// Returns false before changing registers or memory if the vector is missing, and before changing
// registers if the frame cannot be written.
bool SimArchCortexM::EnterException(uc_engine* uc, std::uint32_t number, std::uint32_t returnAddress)
{
    constexpr std::uint32_t kFrameAligned = 1u << 9;
    const std::uint32_t vtor = ReadPpbWord(kVtor) & ~0x7Fu;
    // The vector table holds one word for each exception number, so SysTick, 15, is at offset 60.
    const std::uint32_t handler = ReadWord(uc, vtor + 4 * number);
    if (handler == 0xFFFFFFFFu || (handler & ~1u) == 0)
        return false;
    const std::uint32_t control = ReadReg(uc, UC_ARM_REG_CONTROL);
    // Thread mode is known by the empty list, because the CPU itself is not switched to handler
    // mode.
    const bool threadMode = m_activeExceptions.empty();
    const bool processStack = threadMode && (control & 2u) != 0;
    // Frame order from the lowest address: R0 to R3, R12, LR, return address, xPSR.
    std::uint32_t frame[8] = {};
    const int saved[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i)
        frame[i] = ReadReg(uc, saved[i]);
    // SP is the stack in use, the process stack while CONTROL selects it.
    std::uint32_t sp = ReadReg(uc, UC_ARM_REG_SP);
    frame[6] = returnAddress & ~1u;
    // The stacked number is that of the interrupted handler, or 0 for thread mode.
    const std::uint32_t ipsr = threadMode ? 0u : m_activeExceptions.back();
    frame[7] = (ReadReg(uc, UC_ARM_REG_XPSR) & ~(0x1FFu | kFrameAligned)) | 0x01000000u | ipsr;
    // Keeps the frame aligned to eight bytes and notes the padding in bit 9 of the stacked xPSR.
    // SP 0x20000FFC first becomes 0x20000FF8, and the frame starts at 0x20000FD8.
    if (sp & 4u) {
        sp -= 4;
        frame[7] |= kFrameAligned;
    }
    sp -= sizeof frame;
    if (uc_mem_write(uc, sp, frame, sizeof frame) != UC_ERR_OK)
        return false;
    // Written while CONTROL still selects the interrupted stack, so a process stack keeps its new
    // value when the selection is swapped below.
    WriteReg(uc, UC_ARM_REG_SP, sp);
    // Handlers run on the main stack: clearing the selection swaps the CPU's
    // SP over to it and keeps the process stack aside.
    if (processStack)
        WriteReg(uc, UC_ARM_REG_CONTROL, control & ~2u);
    // The value records where the return goes: ...F1 to an interrupted handler, ...F9 to thread
    // mode on the main stack, ...FD to thread mode on the process stack.
    const std::uint32_t excReturn = !threadMode ? 0xFFFFFFF1u : processStack ? 0xFFFFFFFDu : 0xFFFFFFF9u;
    WriteReg(uc, UC_ARM_REG_LR, excReturn);
    SetPc(uc, handler);
    // Pushed last, so a failed entry does not count as active.
    m_activeExceptions.push_back(number);
    return true;
}

// Needs at least one active exception, which HandleTrap makes sure of, since the last one is
// popped at the end. A refused value or an unreadable frame returns false with registers and the
// list unchanged.
bool SimArchCortexM::ReturnFromException(uc_engine* uc, std::uint32_t excReturn)
{
    constexpr std::uint32_t kFrameAligned = 1u << 9;
    // Basic frames only: to a handler on the main stack, to thread mode on
    // the main or on the process stack.
    const std::uint32_t kind = excReturn & 0xFu;
    if ((excReturn & 0xFFFFFFF0u) != 0xFFFFFFF0u || (kind != 0x1u && kind != 0x9u && kind != 0xDu))
        return false;
    const bool processStack = kind == 0xDu;
    // The handler itself runs on the main stack, so the process stack is reached through PSP and
    // the main one through SP.
    std::uint32_t sp = ReadReg(uc, processStack ? UC_ARM_REG_PSP : UC_ARM_REG_SP);
    std::uint32_t frame[8] = {};
    if (uc_mem_read(uc, sp, frame, sizeof frame) != UC_ERR_OK)
        return false;
    const int saved[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; ++i)
        WriteReg(uc, saved[i], frame[i]);
    // Removes the 32 bytes of the frame and the padding word if bit 9 records one: 0x20000FD8 goes
    // back to 0x20000FFC.
    sp += sizeof frame + ((frame[7] & kFrameAligned) ? 4 : 0);
    // Bit 9 belongs to the frame alone, and the exception number is kept in m_activeExceptions, so
    // neither goes into the CPU's xPSR.
    WriteReg(uc, UC_ARM_REG_XPSR, (frame[7] & ~(0x1FFu | kFrameAligned)) | 0x01000000u);
    if (processStack) {
        // The new process stack first, then the selection swaps it in.
        WriteReg(uc, UC_ARM_REG_PSP, sp);
        WriteReg(uc, UC_ARM_REG_CONTROL, ReadReg(uc, UC_ARM_REG_CONTROL) | 2u);
    } else {
        WriteReg(uc, UC_ARM_REG_SP, sp);
    }
    SetPc(uc, frame[6]);
    m_activeExceptions.pop_back();
    return true;
}

// ---------------------------------------------------------------------------
// Pended exceptions

void SimArchCortexM::SetPending(std::uint32_t number, bool pending)
{
    // Bounds the shift below; the bit position is the exception number itself.
    if (number >= kFirstInterrupt + kInterrupts)
        return;
    const std::uint64_t bit = std::uint64_t(1) << number;
    m_pendingExceptions = pending ? (m_pendingExceptions | bit) : (m_pendingExceptions & ~bit);
    // Clearing a pending bit cannot let an exception in, so only setting one tells the target.
    if (pending && onExceptionPended)
        onExceptionPended();
}

std::uint64_t SimArchCortexM::Pendable() const
{
    // An external interrupt pends while disabled but is taken only enabled.
    return m_pendingExceptions & (0xFFFFu | m_enabledInterrupts);
}

// Lower values are more urgent. The two fixed priorities are negative and so rank before the
// configurable 0 to 255; a priority that was not written reads as 0.
int SimArchCortexM::Priority(std::uint32_t number) const
{
    if (number == kExcNmi)
        return -2;
    if (number == kExcHardFault)
        return -1;
    const std::uint32_t byte = number >= kFirstInterrupt ? kIrqPriority + (number - kFirstInterrupt)
                                                         : kSystemPriority + (number - 4);
    // m_ppb is keyed by word offset. Interrupt 5 has its byte at 0xE405, which is bits 8-15 of the
    // word at 0xE404.
    const auto it = m_ppb.find(byte & ~3u);
    return it == m_ppb.end() ? 0 : int((it->second >> (8 * (byte & 3u))) & 0xFFu);
}

// Keeps the part of a priority that decides preemption. With group field 3 the mask clears the low
// four bits, so 0x47 becomes 0x40; with 7 all configurable priorities become 0 and none preempts
// another.
int SimArchCortexM::GroupPriority(int priority) const
{
    if (priority < 0)
        return priority;
    const auto it = m_ppb.find(kAircr);
    const std::uint32_t group = it == m_ppb.end() ? 0 : (it->second >> 8) & 7u;
    return priority & ~int((2u << group) - 1u);
}

int SimArchCortexM::ExecutionPriority(uc_engine* uc, bool withPrimask) const
{
    // 256 is below the least urgent priority, 255, so unmasked thread mode can be interrupted by
    // any pending exception.
    int priority = 256;
    // Takes the most urgent of all active handlers and not just the innermost one.
    for (const std::uint32_t n : m_activeExceptions)
        priority = std::min(priority, GroupPriority(Priority(n)));
    const std::uint32_t basepri = ReadReg(uc, UC_ARM_REG_BASEPRI) & 0xFFu;
    // BASEPRI 0 means no masking, not masking from priority 0 on.
    if (basepri != 0)
        priority = std::min(priority, GroupPriority(int(basepri)));
    // PRIMASK raises the level to 0, which holds back configurable priorities but not NMI or
    // HardFault; FAULTMASK below holds back HardFault too.
    if (withPrimask && (ReadReg(uc, UC_ARM_REG_PRIMASK) & 1u))
        priority = std::min(priority, 0);
    if (ReadReg(uc, UC_ARM_REG_FAULTMASK) & 1u)
        priority = std::min(priority, -1);
    return priority;
}

// Gives 0 when nothing can be taken; exception number 0 does not exist. Whole priorities are
// compared here, while callers use the group part to decide on preemption.
std::uint32_t SimArchCortexM::NextPending() const
{
    // The highest priority (lowest value), then the lowest number.
    std::uint32_t best = 0;
    int bestPriority = 0;
    // Visits set bits from the lowest up, clearing one each time; the strict comparison below
    // therefore leaves a tie with the lower number.
    for (std::uint64_t set = Pendable(); set != 0; set &= set - 1) {
        const std::uint32_t n = static_cast<std::uint32_t>(__builtin_ctzll(set));
        const int p = Priority(n);
        if (best == 0 || p < bestPriority) {
            best = n;
            bestPriority = p;
        }
    }
    return best;
}

std::uint64_t SimArchCortexM::NextEventDue() const
{
    // Also when the exception is masked: a change of the masks is not announced, so it has to be
    // asked for at every block.
    if (NextPending() != 0)
        return 0;
    return (m_tickControl & (kTickEnable | kTickInterrupt)) == (kTickEnable | kTickInterrupt) ? m_tickZeroAt : kNeverCycle;
}

bool SimArchCortexM::ExceptionReady(uc_engine* uc, std::uint64_t now)
{
    // Brought up first, so that an expiry due by now takes part in the choice.
    AdvanceSysTick(now);
    const std::uint32_t n = NextPending();
    // An exception of the same group priority as the running handler waits until that handler
    // returns.
    return n != 0 && GroupPriority(Priority(n)) < ExecutionPriority(uc, true);
}

bool SimArchCortexM::TakeException(uc_engine* uc)
{
    const std::uint32_t n = NextPending();
    if (n == 0 || GroupPriority(Priority(n)) >= ExecutionPriority(uc, true))
        return false;
    // Cleared before entry, so the handler can pend the same exception again. The PC is the
    // instruction not yet executed and becomes the return address.
    SetPending(n, false);
    return EnterException(uc, n, static_cast<std::uint32_t>(Pc(uc)));
}

std::uint64_t SimArchCortexM::WakeUpAt(uc_engine* uc, std::uint64_t now)
{
    // An exception that PRIMASK alone holds back wakes the core too.
    AdvanceSysTick(now);
    // PRIMASK is left out here while BASEPRI, FAULTMASK and active handlers still count, so a
    // sleep with interrupts masked by PRIMASK can end without entering the handler.
    const int threshold = ExecutionPriority(uc, false);
    const std::uint32_t n = NextPending();
    if (n != 0 && GroupPriority(Priority(n)) < threshold)
        return now;
    // Nothing wakes the core now, but a running timer will at its next expiry if its priority
    // passes the threshold.
    if ((m_tickControl & (kTickEnable | kTickInterrupt)) == (kTickEnable | kTickInterrupt)
        && GroupPriority(Priority(kExcSysTick)) < threshold)
        return m_tickZeroAt;
    return kNeverCycle;
}

// Puts together the active number in the low bits, the next pending number from bit 12 and single
// pending flags. With SysTick alone pending the value is 0x0400F000; bit 11 is set while exactly
// one exception is active.
std::uint32_t SimArchCortexM::ReadIcsr() const
{
    std::uint32_t v = 0;
    if (!m_activeExceptions.empty())
        v |= m_activeExceptions.back() | (m_activeExceptions.size() == 1 ? 1u << 11 : 0u);
    v |= NextPending() << 12;
    if (Pendable() >> kFirstInterrupt)
        v |= 1u << 22;
    const auto pending = [this](std::uint32_t n) { return (m_pendingExceptions >> n) & 1u; };
    v |= pending(kExcSysTick) << 26 | pending(kExcPendSv) << 28 | pending(kExcNmi) << 31;
    return v;
}

// Bits written as 0 change nothing. Clear requests come before set requests, so PendSV or SysTick
// ends up pending when both its bits are written.
void SimArchCortexM::WriteIcsr(std::uint32_t value)
{
    if (value & (1u << 27))
        SetPending(kExcPendSv, false);
    if (value & (1u << 25))
        SetPending(kExcSysTick, false);
    if (value & (1u << 31))
        SetPending(kExcNmi, true);
    if (value & (1u << 28))
        SetPending(kExcPendSv, true);
    if (value & (1u << 26))
        SetPending(kExcSysTick, true);
}

// SysTick counts the core clock (either clock source) down from the reload
// value to 0, period reload + 1; reaching 0 sets the count flag and pends
// its exception when asked to. While it runs only the cycle at which it
// next reaches 0 is kept.
void SimArchCortexM::AdvanceSysTick(std::uint64_t now)
{
    // Nothing to do while the timer is stopped or its next zero is still ahead, so calling this
    // repeatedly for one cycle has no further effect.
    if (!(m_tickControl & kTickEnable) || m_tickZeroAt == kNeverCycle || now < m_tickZeroAt)
        return;
    m_tickControl |= kTickCountFlag;
    if (m_tickControl & kTickInterrupt)
        SetPending(kExcSysTick, true);
    // With a reload value of 0 the counter stays at 0 and no further expiry comes.
    if (m_tickReload == 0) {
        m_tickZeroAt = kNeverCycle;
        m_tickHeld = 0;
        return;
    }
    const std::uint64_t period = std::uint64_t(m_tickReload) + 1;
    // Moves to the first zero after now, skipping expiries that were passed and pended only once.
    // With reload 99, a zero at 1000 and now 1250, the next one is 1000 + (2 + 1) * 100 = 1300.
    m_tickZeroAt += ((now - m_tickZeroAt) / period + 1) * period;
}

std::uint32_t SimArchCortexM::SysTickValue(std::uint64_t now) const
{
    // A stopped counter shows the value it was stopped at.
    if (!(m_tickControl & kTickEnable) || m_tickZeroAt == kNeverCycle)
        return m_tickHeld;
    if (now <= m_tickZeroAt)
        return static_cast<std::uint32_t>(m_tickZeroAt - now);
    const std::uint64_t period = std::uint64_t(m_tickReload) + 1;
    // The zero has passed without AdvanceSysTick moving it on. With period 100, 30 cycles after
    // the zero, the counter is at 70; at a whole period the outer remainder gives 0 and not 100.
    return static_cast<std::uint32_t>((period - (now - m_tickZeroAt) % period) % period);
}

void SimArchCortexM::WriteSysTickControl(std::uint32_t value)
{
    const std::uint64_t now = Now();
    // Expiry and current value are worked out under the old control bits before these are
    // replaced, so a count continues from where it was.
    AdvanceSysTick(now);
    m_tickHeld = SysTickValue(now);
    // The program sets the low three bits; the count flag survives a control write.
    m_tickControl = (value & 7u) | (m_tickControl & kTickCountFlag);
    m_tickZeroAt = kNeverCycle;
    if (m_tickControl & kTickEnable) {
        // From 0 the counter first loads the reload value.
        if (m_tickHeld != 0)
            m_tickZeroAt = now + m_tickHeld;
        else if (m_tickReload != 0)
            m_tickZeroAt = now + 1 + m_tickReload;
    }
    if (onExceptionPended)
        onExceptionPended(); // the next expiry moved
}

// The written value does not matter: a write sets the counter to 0 and clears the count flag, and
// a running timer starts over from the reload value.
void SimArchCortexM::WriteSysTickValue()
{
    m_tickHeld = 0;
    m_tickControl &= ~kTickCountFlag;
    m_tickZeroAt = (m_tickControl & kTickEnable) && m_tickReload != 0 ? Now() + 1 + m_tickReload : kNeverCycle;
    if (onExceptionPended)
        onExceptionPended();
}

bool SimArchCortexM::CatchesReset() const
{
    const auto it = m_ppb.find(kDemcr);
    // DEMCR is among the registers Reset keeps, so the setting still holds when asked after a
    // reset.
    return it != m_ppb.end() && (it->second & 1u) != 0;
}

namespace {

// The Arm condition codes on the N, Z, C and V flags (bits 31-28 of xPSR).
bool ConditionHolds(std::uint32_t cond, std::uint32_t xpsr)
{
    const bool n = (xpsr >> 31) & 1u;
    const bool z = (xpsr >> 30) & 1u;
    const bool c = (xpsr >> 29) & 1u;
    const bool v = (xpsr >> 28) & 1u;
    bool r = true;
    // Conditions come in pairs that differ in bit 0, which inverts the result: 0 is Z set (EQ), 1
    // is Z clear (NE). The default returns early so that this inversion does not touch it.
    switch (cond >> 1) {
    case 0: r = z; break;
    case 1: r = c; break;
    case 2: r = n; break;
    case 3: r = v; break;
    case 4: r = c && !z; break;
    case 5: r = n == v; break;
    case 6: r = !z && n == v; break;
    default: return true; // AL
    }
    return (cond & 1u) ? !r : r;
}

// The shape of each access of a load or store (every word of a load or
// store of several registers is one access of four bytes); 0 for
// exclusives, hints, coprocessor transfers and anything else not looked into.
std::uint8_t ThumbAccessShape(std::uint32_t hw1, std::uint32_t hw2, unsigned length)
{
    if (length == 2) {
        const std::uint32_t top = hw1 & 0xF000u;
        // Tested by itself because this form has no direction bit of its own among the groups
        // below.
        if ((hw1 & 0xF800u) == 0x4800u) // LDR (literal)
            return SimAccessShape(false, 4);
        if (top == 0x5000u) { // register offset: STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
            static constexpr std::uint8_t kSizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
            const unsigned op = (hw1 >> 9) & 7u;
            return SimAccessShape(op >= 3, kSizes[op]);
        }
        const bool load = (hw1 & 0x0800u) != 0;
        if (top == 0x6000u || top == 0x9000u || top == 0xC000u) // word, SP-relative, LDM/STM
            return SimAccessShape(!load, 4);
        if (top == 0x7000u)
            return SimAccessShape(!load, 1);
        if (top == 0x8000u)
            return SimAccessShape(!load, 2);
        // The mask leaves bit 11, the direction, and bit 8, the extra LR or PC, open.
        if ((hw1 & 0xF600u) == 0xB400u) // PUSH, POP
            return SimAccessShape(!load, 4);
        return 0;
    }
    const bool load = (hw1 & 0x0010u) != 0;
    if ((hw1 & 0xFFC0u) == 0xE880u || (hw1 & 0xFFC0u) == 0xE900u) // LDM/STM IA, DB
        return SimAccessShape(!load, 4);
    // Each of the two words counts as an access of four bytes. With both 0x0120 bits clear the
    // pattern stands for exclusives and table branches instead.
    if ((hw1 & 0xFE40u) == 0xE840u && (hw1 & 0x0120u) != 0) // LDRD, STRD
        return SimAccessShape(!load, 4);
    if ((hw1 & 0xFFF0u) == 0xE8D0u && (hw2 & 0xFFE0u) == 0xF000u) // TBB, TBH
        return SimAccessShape(false, (hw2 & 0x10u) ? 2 : 1);
    if ((hw1 & 0xFE00u) == 0xF800u) { // single loads and stores
        const unsigned sizeCode = (hw1 >> 5) & 3u;
        if (sizeCode == 3)
            return 0;
        // Bit 8 marks sign extension, which only loads have.
        if (!load)
            return (hw1 & 0x0100u) ? 0 : SimAccessShape(true, 1u << sizeCode);
        // PC as the target makes byte and half-word forms hints, but a word load into the PC is a
        // real access, a branch through memory.
        if ((hw2 >> 12) == 15u && sizeCode != 2) // preload hints: no access
            return 0;
        return SimAccessShape(false, 1u << sizeCode);
    }
    return 0;
}

} // namespace

SimInsn SimArchCortexM::Decode(std::uint32_t opcode) const
{
    SimInsn insn;
    const std::uint32_t hw1 = opcode & 0xFFFFu;
    const std::uint32_t hw2 = opcode >> 16;
    // Top five bits of 0x1D, 0x1E or 0x1F start a 32-bit instruction: 0xF000 >> 11 is 0x1E, while
    // 0xE000 >> 11 is 0x1C, a 16-bit branch.
    insn.length = (hw1 >> 11) >= 0x1Du ? 4 : 2;
    // For a 16-bit instruction the upper half belongs to the next one and is dropped.
    insn.opcode = insn.length == 4 ? opcode : hw1;
    if (insn.length == 2) {
        // With a mask of 0 the same pattern encodes hints such as NOP and WFI (0xBF30).
        if ((hw1 & 0xFF00u) == 0xBF00u && (hw1 & 0xFu) != 0)
            insn.kind = SimInsnKind::ItBlock;
        else if ((hw1 & 0xFF00u) == 0xBE00u)
            insn.kind = SimInsnKind::Break;
        else if ((hw1 & 0xF000u) == 0xD000u && ((hw1 >> 8) & 0xFu) < 0xEu) {
            // Condition values 0xE and 0xF were left out above, since they encode an undefined
            // instruction and SVC.
            insn.kind = SimInsnKind::CondBranch; // B<cond> T1
            insn.branchesToNext = (hw1 & 0xFFu) == 0xFFu; // PC + 4 - 2
        }
        else if ((hw1 & 0xF500u) == 0xB100u)
            insn.kind = SimInsnKind::CondBranch; // CBZ, CBNZ
        const std::uint32_t top = hw1 & 0xF000u;
        insn.memoryAccess = top == 0x5000u || top == 0x6000u || top == 0x7000u || top == 0x8000u || top == 0x9000u
            || top == 0xC000u || (hw1 & 0xF800u) == 0x4800u || (hw1 & 0xF600u) == 0xB400u;
    } else {
        // Condition values from 0xE up in this pattern belong to other instructions, such as
        // barriers and system register moves.
        if ((hw1 & 0xF800u) == 0xF000u && (hw2 & 0xD000u) == 0x8000u && ((hw1 >> 6) & 0xFu) < 0xEu) {
            insn.kind = SimInsnKind::CondBranch; // B<cond> T3
            // S, J1, J2, imm6 and imm11 all zero: PC + 4 + 0.
            insn.branchesToNext = (hw1 & 0x043Fu) == 0 && (hw2 & 0x2FFFu) == 0;
        }
        // The groups are multiple, dual, exclusive and table-branch accesses, single loads and
        // stores, and coprocessor transfers.
        const std::uint32_t group = hw1 & 0xFE00u;
        insn.memoryAccess = group == 0xE800u || group == 0xF800u || group == 0xEC00u;
    }
    if (insn.memoryAccess) {
        // May stay 0 although memoryAccess is set, for instance for exclusives.
        insn.accessShape = ThumbAccessShape(hw1, hw2, insn.length);
        // LDR (literal) T1; 32-bit loads with the PC as base register.
        insn.pcRelative = insn.length == 2 ? (hw1 & 0xF800u) == 0x4800u : (hw1 & 0x001Fu) == 0x001Fu;
    }
    return insn;
}

int SimArchCortexM::ItBlockSize(const SimInsn& insn) const
{
    const std::uint32_t mask = insn.opcode & 0xFu;
    if (insn.kind != SimInsnKind::ItBlock || mask == 0)
        return 0;
    // The lowest set bit of the mask ends the block.
    int trailing = 0;
    // Ends because the mask is not 0. Mask 1000 has three trailing zeros and covers one
    // instruction, 0100 covers two, 0001 four.
    while (!((mask >> trailing) & 1u))
        ++trailing;
    return 4 - trailing;
}

// Expects an instruction that Decode marked as CondBranch. CBZ and CBNZ test a low register and
// ignore the flags, so they are told apart first.
bool SimArchCortexM::BranchTaken(uc_engine* uc, const SimInsn& insn) const
{
    const std::uint32_t hw1 = insn.opcode & 0xFFFFu;
    if (insn.length == 2 && (hw1 & 0xF500u) == 0xB100u) {
        std::uint32_t rn = 0;
        uc_reg_read(uc, UC_ARM_REG_R0 + static_cast<int>(hw1 & 7u), &rn);
        const bool nonZero = (hw1 & 0x0800u) != 0;
        return nonZero ? rn != 0 : rn == 0;
    }
    // The condition is in bits 8-11 of the 16-bit form and in bits 6-9 of the 32-bit form.
    const std::uint32_t cond = insn.length == 2 ? (hw1 >> 8) & 0xFu : (hw1 >> 6) & 0xFu;
    std::uint32_t xpsr = 0;
    uc_reg_read(uc, UC_ARM_REG_XPSR, &xpsr);
    return ConditionHolds(cond, xpsr);
}

// Takes a word-aligned offset. It is not a plain lookup: reading the timer registers can pend
// SysTick, and reading its control register clears the count flag.
std::uint32_t SimArchCortexM::ReadPpbWord(std::uint32_t offset)
{
    if (offset < kItmStimulusEnd)
        return 1u; // stimulus port ready
    const auto it = m_ppb.find(offset);
    const std::uint32_t stored = it == m_ppb.end() ? 0u : it->second;
    if (offset >= kIrqPriority && offset < kIrqPriority + kInterrupts)
        return stored;
    const std::uint32_t interrupts = static_cast<std::uint32_t>(m_enabledInterrupts >> kFirstInterrupt);
    switch (offset) {
    case kInterruptLines:
        return 0; // up to 32 external interrupts
    case kSysTickControl: {
        AdvanceSysTick(Now());
        // Copied before the flag is cleared, so this read still shows it.
        const std::uint32_t v = m_tickControl;
        m_tickControl &= ~kTickCountFlag; // cleared by the read
        return v;
    }
    case kSysTickReload:
        return m_tickReload;
    case kSysTickValue:
        AdvanceSysTick(Now());
        return SysTickValue(Now());
    case kSysTickCalibration:
        return 1u << 31; // no reference clock, no ten-millisecond value
    case kIrqSetEnable:
    case kIrqClearEnable:
        // Set and clear registers are two views of one state and read alike; the same holds for
        // the pending pair below.
        return interrupts;
    case kIrqSetPending:
    case kIrqClearPending:
        return static_cast<std::uint32_t>(m_pendingExceptions >> kFirstInterrupt);
    case kIrqActive: {
        std::uint32_t v = 0;
        for (const std::uint32_t n : m_activeExceptions)
            v |= n >= kFirstInterrupt ? 1u << (n - kFirstInterrupt) : 0u;
        return v;
    }
    case kIcsr:
        AdvanceSysTick(Now());
        return ReadIcsr();
    case kShcsr: {
        // Active bits of the system handlers, then the supervisor call's
        // pending bit; the enables as written.
        static const std::pair<std::uint32_t, std::uint32_t> activeBits[] = {
            {4, 0}, {5, 1}, {6, 3}, {11, 7}, {12, 8}, {kExcPendSv, 10}, {kExcSysTick, 11}};
        std::uint32_t v = stored & 0x00070000u;
        for (const std::uint32_t n : m_activeExceptions) {
            // Maps exception numbers to their bits, so an active supervisor call, 11, sets bit 7.
            // External interrupts match no entry and add nothing.
            for (const auto& [number, bit] : activeBits)
                v |= n == number ? 1u << bit : 0u;
        }
        v |= ((m_pendingExceptions >> 11) & 1u) << 15;
        return v;
    }
    case kDwtCtrl:
        return (static_cast<std::uint32_t>(kDataEvents) << 28) | (stored & 0x0FFFFFFFu);
    case kFpCtrl:
        // The counts are fixed and only the enable bit is live, so an enabled unit reads as 0x261.
        return (stored & 1u) | (static_cast<std::uint32_t>(kHwBreakpoints) << 4) | (2u << 8);
    case kCpuid:
        return HasFpu() ? 0x410FC241u : 0x412FC231u;
    case kAircr:
        // The upper half reads as 0xFA05, not as the key 0x05FA that a write must carry.
        return 0xFA050000u | (stored & 0x0700u);
    case kDhcsr: {
        const bool halted = isHalted && isHalted();
        const bool sleeping = isSleeping && isSleeping();
        // The halt bits come from the live state and not from what was written. A halted core with
        // debugging enabled and not sleeping reads as 0x00030003.
        return (stored & 0x0000000Du) | (halted ? 0x00020002u : 0u) | (sleeping ? 0x00040000u : 0u) | 0x00010000u;
    }
    default:
        return stored;
    }
}

// byteMask marks the bytes the access covers. Registers where a written 1 acts as a command come
// first and see just those bytes; merging them with an old value would repeat earlier commands.
void SimArchCortexM::WritePpbWord(std::uint32_t offset, std::uint32_t value, std::uint32_t byteMask)
{
    const std::uint32_t written = value & byteMask;
    switch (offset) {
    case kIrqSetEnable:
        m_enabledInterrupts |= std::uint64_t(written) << kFirstInterrupt;
        // An interrupt pended while disabled may now be taken.
        if (onExceptionPended)
            onExceptionPended();
        return;
    case kIrqClearEnable:
        m_enabledInterrupts &= ~(std::uint64_t(written) << kFirstInterrupt);
        return;
    case kIrqSetPending:
    case kIrqClearPending:
        // Handles one set bit at a time, from the lowest interrupt up.
        for (std::uint32_t bits = written; bits != 0; bits &= bits - 1)
            SetPending(kFirstInterrupt + static_cast<std::uint32_t>(__builtin_ctz(bits)), offset == kIrqSetPending);
        return;
    case kSoftwareTrigger:
        if ((written & 0x1FFu) < kInterrupts)
            SetPending(kFirstInterrupt + (written & 0x1FFu), true);
        return;
    case kIcsr:
        WriteIcsr(written);
        return;
    default:
        break;
    }
    // Creates the entry if it is missing. The timer and CPUID cases erase it again, since their
    // state is not kept here, and must not use slot after that.
    std::uint32_t& slot = m_ppb[offset];
    // A byte write of 0x40 at 0xE405 arrives with mask 0x0000FF00 and leaves the other three
    // priorities of the word as they were.
    const std::uint32_t merged = (slot & ~byteMask) | (value & byteMask);
    switch (offset) {
    case kSysTickControl:
        m_ppb.erase(offset);
        WriteSysTickControl((m_tickControl & ~byteMask) | written);
        return;
    case kSysTickReload:
        m_ppb.erase(offset);
        // The counter is 24 bits wide. The zero already scheduled stays; the new value counts when
        // the next one is worked out.
        m_tickReload = (m_tickReload & ~byteMask) | (value & byteMask & 0x00FFFFFFu);
        return;
    case kSysTickValue:
        m_ppb.erase(offset);
        WriteSysTickValue();
        return;
    case kCpuid:
        m_ppb.erase(offset);
        return;
    case kFpCtrl:
        // The enable bit changes only with the key bit set.
        if (merged & 2u)
            slot = merged & 1u;
        return;
    case kVtor:
        // The table is aligned to 128 bytes, so the low seven bits are dropped.
        slot = merged & 0xFFFFFF80u;
        return;
    case kAircr:
        // The key is not stored, so each write has to bring it; without it the write is ignored.
        if ((merged >> 16) != 0x05FAu)
            return;
        slot = merged & 0x0700u;
        // Either reset request bit leads to a system reset; neither is kept in slot.
        if ((merged & 0x5u) && onSystemReset)
            onSystemReset();
        return;
    case kDhcsr:
        if ((merged >> 16) == 0xA05Fu)
            slot = merged & 0x0000000Du;
        return;
    default:
        slot = merged;
        // A new priority may let a pending exception in.
        if (onExceptionPended
            && ((offset >= kIrqPriority && offset < kIrqPriority + kInterrupts)
                || (offset >= kSystemPriority && offset < kShcsr) || offset == kAircr))
            onExceptionPended();
        return;
    }
}

std::uint64_t SimArchCortexM::PpbRead(uc_engine*, std::uint64_t offset, unsigned size, void* self)
{
    auto* arch = static_cast<SimArchCortexM*>(self);
    // Noted before the register is handled, so it describes this access while the timer code runs.
    arch->m_accessShape = SimAccessShape(false, size);
    const std::uint32_t shift = static_cast<std::uint32_t>(offset & 3u) * 8u;
    const std::uint64_t word = arch->ReadPpbWord(static_cast<std::uint32_t>(offset & ~std::uint64_t(3)));
    // The case for four bytes is separate because shifting a 32-bit value by 32 is undefined. A
    // byte read at 0xE405 takes the word at 0xE404, shifts it by 8 and keeps 0xFF.
    const std::uint64_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u);
    return (word >> shift) & mask;
}

void SimArchCortexM::PpbWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* self)
{
    auto* arch = static_cast<SimArchCortexM*>(self);
    arch->m_accessShape = SimAccessShape(true, size);
    const std::uint32_t off = static_cast<std::uint32_t>(offset);
    // Stimulus writes go out with their own value and size, before the widening to a word would
    // hide how many bytes the program wrote.
    if (off < kItmStimulusEnd) {
        if (arch->onStimulusWrite)
            arch->onStimulusWrite(off / 4u, static_cast<std::uint32_t>(value), size);
        return;
    }
    const std::uint32_t shift = (off & 3u) * 8u;
    const std::uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u);
    // Value and mask are moved to the byte's place in the word, so WritePpbWord changes just the
    // bytes written.
    arch->WritePpbWord(off & ~3u, static_cast<std::uint32_t>(value) << shift, mask << shift);
}

} // namespace traxo
