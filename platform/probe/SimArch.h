#pragma once
// What the simulated target needs to know about one architecture: how to
// create the Unicorn CPU, the probe's register numbering, reset, which
// exceptions are break instructions, the hardware resources of the core and
// its memory-mapped debug and system registers.
#include "platform/probe/ProbeDeviceTable.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace traxo {

// What an exception or CPU error means to the debugger.
enum class SimStop {
    None,        // not a stop of its own (e.g. WFI)
    BreakInsn,   // BKPT / EBREAK: halt at the instruction
    Fault        // halt with a fault
};

// What trace, statistics and simulated time need to know of one instruction.
enum class SimInsnKind : std::uint8_t {
    Plain,
    ItBlock,    // Thumb IT: the next 1 to 4 instructions are conditional
    CondBranch, // taken only when its condition holds (Bcc, CBZ, BEQ, ...)
    Break       // BKPT / EBREAK: the core halts before it executes
};

struct SimInsn {
    std::uint8_t length = 0; // bytes (2 or 4); 0 while not decoded
    SimInsnKind kind = SimInsnKind::Plain;
    bool memoryAccess = false; // loads, stores, push/pop, atomics
    // A CondBranch whose target is the instruction behind it: only for
    // these does going on behind it leave open whether it branched.
    bool branchesToNext = false;
    // The direction and width of each of its accesses (SimAccessShape);
    // 0 when not known. A stop at an access tells by it which of a block's
    // instructions made it, where each of them has a shape of its own.
    std::uint8_t accessShape = 0;
    // It reads relative to the PC (a literal pool, a branch table beside the
    // code), never the core's registers.
    bool pcRelative = false;
    std::uint32_t opcode = 0; // first half-word in bits 0-15, second in 16-31
};

// One access's direction and width as one number (0 stands for not known).
constexpr std::uint8_t SimAccessShape(bool write, unsigned size)
{
    return size == 0 || size > 8 ? 0 : static_cast<std::uint8_t>((write ? 0x10u : 0u) | size);
}

class SimArch {
public:
    virtual ~SimArch() = default;

    static std::unique_ptr<SimArch> Create(const ProbeDevice& device);

    // Creates and configures the CPU; null with an error text on failure.
    virtual uc_engine* OpenCpu(std::string& error) = 0;
    // Maps the core's own memory-mapped registers (after the device memory).
    virtual bool MapSystemRegisters(uc_engine* uc) = 0;
    // Puts the core into its reset state; the memory is readable through uc.
    virtual void Reset(uc_engine* uc) = 0;

    virtual std::uint64_t Pc(uc_engine* uc) const = 0;
    virtual void SetPc(uc_engine* uc, std::uint64_t pc) = 0;
    // The address to hand to uc_emu_start for a PC (Thumb bit on Arm).
    virtual std::uint64_t StartAddress(std::uint64_t pc) const = 0;

    // Register access by probe register index; false for an index the core
    // does not have.
    virtual bool ReadRegister(uc_engine* uc, std::uint32_t index, std::uint64_t& value) = 0;
    virtual bool WriteRegister(uc_engine* uc, std::uint32_t index, std::uint64_t value) = 0;
    virtual const char* RegisterName(std::uint32_t index) const = 0;

    // The address a code breakpoint at addr matches.
    virtual std::uint64_t BreakpointAddress(std::uint64_t addr) const = 0;
    virtual int HardwareBreakpointUnits() const = 0;
    virtual bool HardwareBreakpointReaches(std::uint64_t addr) const = 0;
    virtual int DataEventUnits() const = 0;
    // Whether a stop asked for in a memory callback during insn leaves the
    // core as it was before insn (the access may have been done), so that
    // running insn again from there gives what running it once gives.
    virtual bool RunsAgainAfterAccessStop(const SimInsn&) const { return false; }

    // Meaning of an exception number reported by the CPU.
    virtual SimStop ClassifyException(std::uint32_t intno) const = 0;
    // Meaning of a CPU error at the PC (Unicorn reports some break
    // instructions as invalid instructions).
    virtual SimStop ClassifyError(uc_engine* uc, uc_err err) const = 0;
    // True when the instruction just before the PC is a wait-for-interrupt.
    virtual bool FollowsWaitForInterrupt(uc_engine* uc) const = 0;
    // A trap the core handles itself (`interrupt`: an exception number the
    // CPU reported, else a CPU error): it enters an exception handler or
    // returns from one and runs on. False: the trap stops the core.
    virtual bool HandleTrap(uc_engine*, bool /*interrupt*/, std::uint32_t /*intno*/) { return false; }

    // Asynchronous exceptions (a core without them keeps these defaults).
    // The simulated cycle at which ExceptionReady wants asking again: a
    // timer's next expiry; 0 while an exception waits for its masking to
    // end (asked at every block); all ones: nothing to wait for.
    virtual std::uint64_t NextEventDue() const { return ~std::uint64_t(0); }
    // Brings the core's timers to `now` and says whether a pending exception
    // would be taken before the next instruction.
    virtual bool ExceptionReady(uc_engine*, std::uint64_t /*now*/) { return false; }
    // Enters the exception ExceptionReady found; the PC is the instruction
    // it interrupts. False when none was entered.
    virtual bool TakeException(uc_engine*) { return false; }
    // A core asleep in a wait-for-interrupt at `now`: the cycle at which an
    // exception wakes it (`now` or earlier: at once), all ones for never.
    virtual std::uint64_t WakeUpAt(uc_engine*, std::uint64_t /*now*/) { return ~std::uint64_t(0); }

    // The cycle at which an access of the given shape (SimAccessShape) to
    // the core's registers happens, for timers read or set while the core
    // runs: the accessing instruction's, also inside a block counted at its
    // start.
    std::function<std::uint64_t(std::uint8_t)> accessCycle;
    // An exception became pending: the target looks at it before the next
    // block.
    std::function<void()> onExceptionPended;

    // Halt and sleep state as the core's debug registers show them to a
    // debugger.
    std::function<bool()> isHalted;
    std::function<bool()> isSleeping;
    // A write of the core's own system reset request.
    std::function<void()> onSystemReset;
    // A write to an instrumentation stimulus port (port, value, size).
    std::function<void(unsigned, std::uint32_t, unsigned)> onStimulusWrite;
    // DEMCR-style vector catch of reset: halt right after a system reset.
    virtual bool CatchesReset() const = 0;

    // Decodes the instruction whose first bytes are `opcode` (up to four
    // bytes in memory order; bits of a missing second half-word are 0).
    virtual SimInsn Decode(std::uint32_t opcode) const = 0;
    // Number of instructions an ItBlock instruction makes conditional.
    virtual int ItBlockSize(const SimInsn& insn) const = 0;
    // Whether a CondBranch about to execute will branch, from the registers
    // as they are before it executes.
    virtual bool BranchTaken(uc_engine* uc, const SimInsn& insn) const = 0;
};

} // namespace traxo
