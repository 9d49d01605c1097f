#pragma once
// The GDB remote back end of the probe library: a target behind a GDB
// server (QEMU's gdbstub, OpenOCD, a probe maker's server) reached over TCP.
// The protocol runs in all-stop mode: while the target runs, the only thing
// the client may send is the interrupt byte, so memory and breakpoint
// access on a running target halts it, does the access and resumes it
// (background access level 2). What the protocol cannot carry (masked or
// value-matching data events, trace, SWO, sampling, power, VDX, clock
// measurement) is refused with an error text, never ignored.
#include "platform/probe/GdbRegisterMap.h"
#include "platform/probe/GdbRemoteLink.h"
#include "platform/probe/ProbeBackend.h"
#include "platform/probe/ProbeDeviceTable.h"

#include <functional>
#include <string>
#include <vector>

namespace traxo {

class GdbRemoteTarget : public ProbeBackend {
public:
    using Sink = std::function<void(const std::string&)>;

    // Port when "host" names none: OpenOCD's first GDB port.
    static constexpr int kDefaultPort = 3333;

    GdbRemoteTarget(std::string host, int port, Sink log, Sink logError);
    ~GdbRemoteTarget() override;

    // Connects to the server and agrees on the features (qSupported);
    // false with the reason in `error`.
    bool Open(std::string& error);
    // The same over a connected socket the target takes over.
    bool OpenSocket(int fd, std::string& error);
    const std::string& Peer() const { return m_link.Peer(); }
    // What the server said it is, for the probe's firmware text.
    std::string Describe() const;

    // The device the user chose (null: the description decides the core).
    void SetDevice(const ProbeDevice* device) { m_chosen = device; }
    // Time-out of every exchange in milliseconds.
    void SetTimeout(int ms) { m_link.SetTimeout(ms); }

    int Attach(std::string& error) override;
    void Detach() override;
    const ProbeDevice& Device() const override { return m_device; }
    std::uint32_t CoreId() const override { return m_device.coreId; }

    int Halt() override;
    int Go(std::uint32_t maxInstructions, std::uint32_t flags) override;
    int Step() override;
    int IsHalted() override;
    int Reset() override;
    void HaltInfo(TRAXO_HALT_INFO& info) override;
    int MeasureCoreClock(std::uint32_t ramAddr) override;
    bool HostIoRequest(std::string& request) override;
    int HostIoResult(std::int64_t result, int error) override;

    int ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count) override;
    int WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count) override;
    const char* RegisterName(std::uint32_t index) const override;

    std::uint32_t ReadMemory(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t accessWidth, MemZone zone) override;
    std::uint32_t WriteMemory(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data, std::uint32_t accessWidth, MemZone zone) override;
    int BeginDownload() override;
    int EndDownload() override;
    void CancelDownload() override;

    int SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags, bool softAllowed) override;
    int ClearBreakpoint(int handle) override;
    int FindBreakpoint(std::uint64_t addr) override;
    int BreakpointCount() override;
    bool BreakpointInfo(int index, TRAXOARM_BP_INFO& info) override;
    int BreakpointUnits() const override;

    int SetDataEvent(const TRAXOARM_DATA_EVENT& event, std::uint32_t& handle) override;
    int ClearDataEvent(std::uint32_t handle) override;
    int DataEventCount() override;
    bool DataEventInfo(int index, TRAXOARM_WP_INFO& info) override;
    int DataEventUnits() const override;

    bool HasCapability(int cap) const override;
    int ByteOrder() const override { return 0; }
    bool Command(const std::string& name, const std::string& args, std::string& error, int& result) override;

    int TraceStart() override { return Refuse("Instruction trace"); }
    int TraceStop() override { return Refuse("Instruction trace"); }
    int TraceRead(std::uint32_t*, std::uint32_t, TRAXO_STRACE_TIMESTAMP_INFO*) override { return Refuse("Instruction trace"); }
    int TraceStatistics(TRAXO_STRACE_INST_STAT*, std::uint64_t, std::uint32_t, std::uint32_t) override { return Refuse("Instruction trace"); }
    int TraceAddEvent(std::uint8_t, std::uint64_t, std::uint32_t&) override { return Refuse("Instruction trace"); }
    int TraceRemoveEvent(std::uint32_t) override { return Refuse("Instruction trace"); }
    int TraceInfo(TRAXO_STRACE_INFO&) override { return -1; } // a query: no trace, no message
    int SwoEnable(std::uint32_t) override { return Refuse("SWO"); }
    int SwoDisable(std::uint32_t) override { return Refuse("SWO"); }
    int SwoRead(unsigned, std::uint8_t*, std::uint32_t) override { return Refuse("SWO"); }
    int SwoDrop(std::uint32_t) override { return Refuse("SWO"); }
    std::int64_t SwoHeld() override { return Refuse("SWO"); }
    int VdxStart(std::uint64_t, const std::vector<std::pair<std::uint64_t, std::uint64_t>>&) override { return Refuse("VDX"); }
    int VdxStop() override { return -1; } // stopping what never started: quiet
    int VdxRead(std::uint32_t, std::uint8_t*, std::uint32_t) override { return Refuse("VDX"); }
    int VdxWrite(std::uint32_t, const std::uint8_t*, std::uint32_t) override { return Refuse("VDX"); }
    int VdxStatus(TRAXO_VDX_STATUS&) override { return -1; }
    int KvbStart(const TRAXO_KVB_BLOCK*, std::uint32_t, std::uint32_t) override
    {
        Refuse("High-speed sampling");
        return TRAXO_KVB_ERR_NOT_SUPPORTED;
    }
    int KvbStop() override { return -1; }
    int KvbRead(std::uint8_t*, std::uint32_t) override { return Refuse("High-speed sampling"); }
    int PowerSetup(std::uint32_t, bool) override { return Refuse("Power trace"); }
    int PowerStart() override { return Refuse("Power trace"); }
    int PowerStop() override { return -1; }
    int PowerFlush() override { return -1; }
    int PowerRead(std::uint64_t*, std::uint32_t) override { return -1; }

    // Link state for tests and messages.
    bool IsLost() const { return m_link.IsLost(); }
    std::size_t PacketSize() const { return m_packetSize; }
    const GdbRegisterMap& Registers() const { return m_registers; }

private:
    struct Breakpoint {
        int handle;
        std::uint64_t addr;
        std::uint32_t typeFlags;
        std::uint32_t impFlags;
        int ztype; // 0 software, 1 hardware
        int kind;
        std::uint32_t hits;
    };
    struct DataEvent {
        std::uint32_t handle;
        TRAXOARM_DATA_EVENT event;
        std::uint32_t mask; // alignment bits included
        int ztype;          // 2 write, 3 read, 4 access
        std::uint64_t start;
        std::uint32_t length;
        std::uint32_t hits;
    };

    bool Handshake(std::string& error);
    // A stop reply or console output that answered no question.
    void TakeNotice(const std::string& packet);
    // Console output ("O" and hexadecimal text) to the log.
    void LogOutput(const std::string& packet);
    int Refuse(const char* what);
    void Error(const std::string& text);
    // A failed link is told once: the failures that follow from it say
    // nothing new.
    void ReportLinkFailure(const std::string& text);
    // One exchange; false (and the error logged once) when the link failed.
    bool Ask(const std::string& command, std::string& reply);
    // Waits for the stop reply of a running or stepping target; false when
    // the link failed. `interrupted` tells an interrupt from a real halt.
    bool WaitStop(int reason, bool& interrupted);
    // Reads the server's stop reply into the halt information.
    void TakeStop(const std::string& reply, int reason, bool& interrupted);
    void StepOverAccess();
    // A File-I/O request ("F" instead of a stop reply) halts the target
    // until the debugger answers it.
    void TakeHostIoRequest(const std::string& reply);
    // Sends the waiting request's answer, which resumes the target.
    bool SendHostIoAnswer();
    // The same, then the target stopped again at once (a step, a reset or a
    // detach must not let it run on); false when the link failed.
    bool AnswerHostIoAndStop();
    // Stops a running target for an access; true when it was running (and
    // must be resumed by ResumeAfterAccess), false when halted already or
    // a real halt came in meanwhile.
    bool PauseForAccess();
    void ResumeAfterAccess(bool paused);
    bool ReadRegister(std::uint32_t index, std::uint64_t& value);
    bool WriteRegister(std::uint32_t index, std::uint64_t value);
    std::uint64_t Pc();
    std::uint32_t ReadChunked(std::uint64_t addr, std::uint32_t count, std::uint8_t* data);
    std::uint32_t WriteChunked(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data);
    std::uint32_t FlashBytes(std::uint64_t addr, std::uint32_t count) const;
    bool InsertBreakpoint(Breakpoint& bp, bool softAllowed);
    int BreakpointKind(std::uint64_t addr);
    // "monitor" command through qRcmd; false when the server refused it or
    // does not know it. The server's output goes to `output`.
    bool Monitor(const std::string& command, std::string& output, std::string& error);
    bool Stepping(int steps);
    std::uint32_t Family() const { return TRAXOARM_CORE_FAMILY(m_device.coreId); }
    std::uint32_t PcIndex() const
    {
        return Family() == TRAXOARM_CORE_FAMILY_RISCV ? TRAXOARM_RV_REG_PC : TRAXOARM_CM_REG_PC;
    }

    std::string m_host;
    int m_port;
    Sink m_log;
    Sink m_logError;
    GdbRemoteLink m_link;
    std::string m_features; // the qSupported answer
    std::size_t m_packetSize = 400;
    bool m_xferFeatures = false;
    const ProbeDevice* m_chosen = nullptr;
    ProbeDevice m_device{};
    GdbRegisterMap m_registers;
    bool m_attached = false;
    bool m_running = false;
    TRAXO_HALT_INFO m_haltInfo{};
    std::vector<Breakpoint> m_breakpoints;
    std::vector<DataEvent> m_dataEvents;
    int m_nextBreakpoint = 1;
    std::uint32_t m_nextDataEvent = 1;
    std::string m_resetCommand; // the monitor command that reset this server
    bool m_downloading = false;
    std::uint32_t m_downloaded = 0;
    bool m_lostReported = false;
    bool m_hostIoWaiting = false;
    std::string m_hostIoRequest; // without the "F"
    std::string m_hostIoAnswer;  // "F<result>[,<errno>]"
};

} // namespace traxo
