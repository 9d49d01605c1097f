/*
 * Adapts the SimArch interface to a RISC-V core. General registers, the PC and machine CSRs live
 * in the engine handed to each call, while dcsr and dscratch live in this object, so one object
 * goes with one simulated CPU.
 */
#pragma once
// RV32IMAC in Unicorn, with the debug CSRs (dcsr, dpc, dscratch) that a
// debugger expects besides the machine-mode CSRs.
#include "platform/probe/SimArch.h"

namespace traxo {

class SimArchRiscV : public SimArch {
public:
    // Keeps a reference to device, which has to outlive this object.
    explicit SimArchRiscV(const ProbeDevice& device);

    uc_engine* OpenCpu(std::string& error) override;
    bool MapSystemRegisters(uc_engine* uc) override;
    void Reset(uc_engine* uc) override;
    std::uint64_t Pc(uc_engine* uc) const override;
    void SetPc(uc_engine* uc, std::uint64_t pc) override;
    std::uint64_t StartAddress(std::uint64_t pc) const override;
    bool ReadRegister(uc_engine* uc, std::uint32_t index, std::uint64_t& value) override;
    // False means the register is unknown, read-only or refused by the engine.
    bool WriteRegister(uc_engine* uc, std::uint32_t index, std::uint64_t value) override;
    const char* RegisterName(std::uint32_t index) const override;
    std::uint64_t BreakpointAddress(std::uint64_t addr) const override;
    int HardwareBreakpointUnits() const override;
    bool HardwareBreakpointReaches(std::uint64_t addr) const override;
    int DataEventUnits() const override;
    SimStop ClassifyException(std::uint32_t intno) const override;
    SimStop ClassifyError(uc_engine* uc, uc_err err) const override;
    bool FollowsWaitForInterrupt(uc_engine* uc) const override;
    bool CatchesReset() const override;
    SimInsn Decode(std::uint32_t opcode) const override;
    int ItBlockSize(const SimInsn& insn) const override;
    bool BranchTaken(uc_engine* uc, const SimInsn& insn) const override;

private:
    const ProbeDevice& m_device;
    // The last value written, unmasked; reading it back through ReadRegister adds the fixed
    // fields.
    std::uint32_t m_dcsr = 0;
    // Indexed by CSR number minus that of dscratch0.
    std::uint32_t m_dscratch[2] = {0, 0};
};

} // namespace traxo
