#pragma once
// Cortex-M3/M4 in Unicorn's Thumb M-class mode, with the core's private
// peripheral bus (instrumentation, watch and breakpoint units, system
// control block) as memory-mapped registers.
#include "platform/probe/SimArch.h"

#include <unordered_map>
#include <vector>

namespace traxo {

class SimArchCortexM : public SimArch {
public:
    explicit SimArchCortexM(const ProbeDevice& device);

    uc_engine* OpenCpu(std::string& error) override;
    bool MapSystemRegisters(uc_engine* uc) override;
    void Reset(uc_engine* uc) override;
    std::uint64_t Pc(uc_engine* uc) const override;
    void SetPc(uc_engine* uc, std::uint64_t pc) override;
    std::uint64_t StartAddress(std::uint64_t pc) const override;
    bool ReadRegister(uc_engine* uc, std::uint32_t index, std::uint64_t& value) override;
    bool WriteRegister(uc_engine* uc, std::uint32_t index, std::uint64_t value) override;
    const char* RegisterName(std::uint32_t index) const override;
    std::uint64_t BreakpointAddress(std::uint64_t addr) const override;
    int HardwareBreakpointUnits() const override;
    bool HardwareBreakpointReaches(std::uint64_t addr) const override;
    int DataEventUnits() const override;
    bool RunsAgainAfterAccessStop(const SimInsn& insn) const override;
    SimStop ClassifyException(std::uint32_t intno) const override;
    SimStop ClassifyError(uc_engine* uc, uc_err err) const override;
    bool FollowsWaitForInterrupt(uc_engine* uc) const override;
    bool HandleTrap(uc_engine* uc, bool interrupt, std::uint32_t intno) override;
    std::uint64_t NextEventDue() const override;
    bool ExceptionReady(uc_engine* uc, std::uint64_t now) override;
    bool TakeException(uc_engine* uc) override;
    std::uint64_t WakeUpAt(uc_engine* uc, std::uint64_t now) override;
    bool CatchesReset() const override;
    SimInsn Decode(std::uint32_t opcode) const override;
    int ItBlockSize(const SimInsn& insn) const override;
    bool BranchTaken(uc_engine* uc, const SimInsn& insn) const override;

private:
    static std::uint64_t PpbRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* self);
    static void PpbWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
    std::uint32_t ReadPpbWord(std::uint32_t offset);
    void WritePpbWord(std::uint32_t offset, std::uint32_t value, std::uint32_t byteMask);
    bool HasFpu() const;
    int UnicornRegister(std::uint32_t index) const;
    bool EnterException(uc_engine* uc, std::uint32_t number, std::uint32_t returnAddress);
    bool ReturnFromException(uc_engine* uc, std::uint32_t excReturn);

    // Pending exceptions and their priorities.
    void SetPending(std::uint32_t number, bool pending);
    std::uint64_t Pendable() const;
    int Priority(std::uint32_t number) const;
    int GroupPriority(int priority) const;
    // The priority below which an exception preempts; PRIMASK counts unless
    // a wake-up from sleep is asked about.
    int ExecutionPriority(uc_engine* uc, bool withPrimask) const;
    // The pending exception taken next, 0 for none.
    std::uint32_t NextPending() const;
    std::uint32_t ReadIcsr() const;
    void WriteIcsr(std::uint32_t value);

    // SysTick on the core clock, as of the register access being served
    // (asked only when a timer needs it: stimulus ports are written often).
    std::uint64_t Now() const { return accessCycle ? accessCycle(m_accessShape) : 0; }
    void AdvanceSysTick(std::uint64_t now);
    std::uint32_t SysTickValue(std::uint64_t now) const;
    void WriteSysTickControl(std::uint32_t value);
    void WriteSysTickValue();

    const ProbeDevice& m_device;
    // Word-aligned offsets into the private peripheral bus and their stored values.
    std::unordered_map<std::uint32_t, std::uint32_t> m_ppb;
    // Exceptions entered and not yet returned from, innermost last.
    std::vector<std::uint32_t> m_activeExceptions;
    // Bit n: exception n pending; bit n (n >= 16): interrupt n - 16 enabled.
    std::uint64_t m_pendingExceptions = 0;
    std::uint64_t m_enabledInterrupts = 0;
    // SysTick: control (enable, interrupt, clock source, count flag),
    // reload value, the cycle at which the running counter next reaches 0
    // and the value a stopped counter holds.
    std::uint32_t m_tickControl = 0;
    std::uint32_t m_tickReload = 0;
    std::uint64_t m_tickZeroAt = ~std::uint64_t(0);
    std::uint32_t m_tickHeld = 0;
    std::uint8_t m_accessShape = 0;
};

} // namespace traxo
