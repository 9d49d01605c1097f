#pragma once
// The interface every back end of the probe library offers: the simulated
// target now, a GDB remote target later. The library front (ProbeSession)
// validates arguments, serialises calls, applies injected faults and the
// background-access rules, and calls one back end; a back end may assume
// that its calls never overlap and that pointers are valid.
#include "platform/probe/Traxo.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace traxo {

struct ProbeDevice;

// Memory zones every back end offers. The system-bus zone reaches memory
// without going through the core, so it is usable while the core runs.
enum MemZone : int {
    MEM_ZONE_DEFAULT = 0,
    MEM_ZONE_SYSTEM_BUS = 1,
    MEM_ZONE_COUNT = 2
};

class ProbeBackend {
public:
    virtual ~ProbeBackend() = default;

    // Attaches to the target; 0 on success, else an error text in `error`.
    virtual int Attach(std::string& error) = 0;
    // Detaches; the target keeps its state (a running target keeps running
    // as far as a later attach can tell).
    virtual void Detach() = 0;

    virtual const ProbeDevice& Device() const = 0;
    virtual std::uint32_t CoreId() const = 0;

    // Run control: 0 on success.
    virtual int Halt() = 0;
    virtual int Go(std::uint32_t maxInstructions, std::uint32_t flags) = 0;
    virtual int Step() = 0;
    // 1 halted, 0 running.
    virtual int IsHalted() = 0;
    virtual int Reset() = 0;
    virtual void HaltInfo(TRAXO_HALT_INFO& info) = 0;
    // Core clock in Hz, negative when it cannot be measured.
    virtual int MeasureCoreClock(std::uint32_t ramAddr) = 0;
    // The host I/O request a halt with reason TRAXO_HALT_REASON_HOST_IO
    // waits on; false when none waits. Only a GDB server sends them.
    virtual bool HostIoRequest(std::string&) { return false; }
    // Its answer, sent by the next resume; -1 when none waits.
    virtual int HostIoResult(std::int64_t, int) { return -1; }

    // Registers of a halted core. Status bytes: 0 read/written, 1 not.
    // 0 when every register was handled, else -1.
    virtual int ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count) = 0;
    virtual int WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count) = 0;
    virtual const char* RegisterName(std::uint32_t index) const = 0;

    // Memory in target order; returns the bytes transferred from the start
    // of the range (fewer at the first byte that cannot be reached).
    // `accessWidth` is 0 (automatic), 1, 2, 4 or 8.
    virtual std::uint32_t ReadMemory(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t accessWidth, MemZone zone) = 0;
    virtual std::uint32_t WriteMemory(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data, std::uint32_t accessWidth, MemZone zone) = 0;
    virtual int BeginDownload() = 0;
    // Bytes programmed, or a TRAXOARM_DL_ERR_* code.
    virtual int EndDownload() = 0;
    // Drops the collected download data without programming it.
    virtual void CancelDownload() = 0;

    // Code breakpoints: handle or 0.
    virtual int SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags, bool softAllowed) = 0;
    virtual int ClearBreakpoint(int handle) = 0; // -1 clears all; 0 on success
    virtual int FindBreakpoint(std::uint64_t addr) = 0;
    virtual int BreakpointCount() = 0;
    // Fills by index (>= 0), or by the handle in the record (index -1);
    // false when there is none.
    virtual bool BreakpointInfo(int index, TRAXOARM_BP_INFO& info) = 0;
    virtual int BreakpointUnits() const = 0;

    // Data events: 0 and the handle, or TRAXOARM_EVENT_ERR_*.
    virtual int SetDataEvent(const TRAXOARM_DATA_EVENT& event, std::uint32_t& handle) = 0;
    virtual int ClearDataEvent(std::uint32_t handle) = 0; // all ones clears all
    virtual int DataEventCount() = 0;
    virtual bool DataEventInfo(int index, TRAXOARM_WP_INFO& info) = 0;
    virtual int DataEventUnits() const = 0;

    virtual bool HasCapability(int cap) const = 0;
    // Bit 0 data, bit 1 code byte order (1 = big-endian).
    virtual int ByteOrder() const = 0;

    // Commands of the back end itself ("Sim..."); false when the name is not
    // one of them, else the result with an error text when it failed.
    virtual bool Command(const std::string& name, const std::string& args, std::string& error, int& result) = 0;

    // Streaming functions: instruction trace, SWO, real-time transfer,
    // high-speed sampling, power trace. A back end that cannot stream keeps
    // the defaults, which refuse (negative). Counts and buffers are checked
    // by the caller; results follow the C functions of the same names.
    virtual int TraceStart() { return -1; }
    virtual int TraceStop() { return -1; }
    virtual int TraceRead(std::uint32_t*, std::uint32_t, TRAXO_STRACE_TIMESTAMP_INFO*) { return -1; }
    virtual int TraceStatistics(TRAXO_STRACE_INST_STAT*, std::uint64_t, std::uint32_t, std::uint32_t) { return -1; }
    virtual int TraceAddEvent(std::uint8_t, std::uint64_t, std::uint32_t&) { return -1; }
    // All ones removes every event.
    virtual int TraceRemoveEvent(std::uint32_t) { return -1; }
    virtual int TraceInfo(TRAXO_STRACE_INFO&) { return -1; }

    virtual int SwoEnable(std::uint32_t) { return -1; }
    virtual int SwoDisable(std::uint32_t) { return -1; }
    virtual int SwoRead(unsigned, std::uint8_t*, std::uint32_t) { return -1; }
    // All ones drops everything, else that many bytes of the port read last.
    virtual int SwoDrop(std::uint32_t) { return -1; }
    virtual std::int64_t SwoHeld() { return -1; }

    // fixedAddr all ones: search the ranges (start, size).
    virtual int VdxStart(std::uint64_t, const std::vector<std::pair<std::uint64_t, std::uint64_t>>&) { return -1; }
    virtual int VdxStop() { return -1; }
    virtual int VdxRead(std::uint32_t, std::uint8_t*, std::uint32_t) { return -1; }
    virtual int VdxWrite(std::uint32_t, const std::uint8_t*, std::uint32_t) { return -1; }
    virtual int VdxStatus(TRAXO_VDX_STATUS&) { return -1; }

    virtual int KvbStart(const TRAXO_KVB_BLOCK*, std::uint32_t, std::uint32_t) { return TRAXO_KVB_ERR_NOT_SUPPORTED; }
    virtual int KvbStop() { return -1; }
    virtual int KvbRead(std::uint8_t*, std::uint32_t) { return -1; }

    // The frequency chosen, negative on failure.
    virtual int PowerSetup(std::uint32_t, bool) { return -1; }
    virtual int PowerStart() { return -1; }
    virtual int PowerStop() { return -1; }
    virtual int PowerFlush() { return -1; }
    virtual int PowerRead(std::uint64_t*, std::uint32_t) { return -1; }
};

} // namespace traxo
