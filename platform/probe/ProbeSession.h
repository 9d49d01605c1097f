#pragma once
// The state of the probe library behind its C functions: which probe is
// selected and open, the target set-up, the connected back end, the output
// handlers, the injected faults. Every public operation takes the one
// library lock, so calls from any thread are serialised.
#include "platform/probe/ProbeBackend.h"
#include "platform/probe/Traxo.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace traxo {

class GdbRemoteTarget;
class SimTarget;

class ProbeSession {
public:
    static ProbeSession& Instance();

    ~ProbeSession();

    // Connection
    const char* Open();
    void Close();
    bool IsOpen();
    int Connect();
    bool IsConnected();
    int SelectUsb(int port);
    int SelectUsbSerial(std::uint32_t serial);
    // "host" or "host:port"; a port of 0 keeps the text's, and without
    // either the GDB remote default applies.
    char SelectIp(const char* host, int port);
    int ProbeList(int mask, TRAXOARM_PROBE_INFO* list, int maxInfos);
    void SetLogHandler(int which, TRAXO_LOG_FUNC* handler);
    void SetLogFile(const char* path);
    int ExecCommand(const char* command, char* answer, int answerSize);
    std::uint32_t SerialNumber();
    int FirmwareText(char* buffer, int size);
    int ProductName(char* buffer, int size);
    std::uint32_t HardwareVersion();
    int HasCapability(int cap);
    int BackgroundAccessLevel();
    int ByteOrder();

    // Target set-up
    int SelectTargetInterface(int tif);
    void SetSpeed(std::uint32_t khz);
    std::uint16_t Speed();
    int ConfigJtag(int irPre, int drPre);
    int SetCoreIndex(std::uint32_t index);
    int SetEndian(int endian);
    int SetResetType(int type);
    void SetResetDelay(int ms);
    std::uint32_t ConnectedCore();
    int MemZones(TRAXO_MEM_ZONE_INFO* zones, int maxZones);

    // Run control
    char Halt();
    void Go(std::uint32_t maxInstructions, std::uint32_t flags);
    char Step();
    int IsHalted();
    int Reset();
    int HaltReason(TRAXO_HALT_INFO* info);
    int MeasureCpuSpeed(std::uint32_t ramAddr);
    int HostIoRequest(char* text, int size);
    int HostIoResult(std::int64_t result, int error);

    // Registers
    int ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count);
    int WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count);
    const char* RegisterName(std::uint32_t index);

    // Memory. zone: the caller's zone name; zoned: whether the call names
    // one at all (an unknown name is an error only then).
    int ReadBytes(std::uint64_t addr, std::uint32_t count, void* data, std::uint32_t width, const char* zone);
    int WriteBytes(std::uint64_t addr, std::uint32_t count, const void* data, std::uint32_t width, const char* zone);
    int ReadItems(std::uint64_t addr, std::uint32_t numItems, std::uint32_t itemSize, void* data, std::uint8_t* status, const char* zone);
    int WriteValue(std::uint64_t addr, std::uint64_t value, std::uint32_t size, const char* zone);
    int BeginDownload();
    int EndDownload();

    // Breakpoints and data events
    int SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags);
    int ClearBreakpoint(int handle);
    int FindBreakpoint(std::uint64_t addr);
    int BreakpointInfo(int index, TRAXOARM_BP_INFO* info);
    int EnableSoftBreakpoints(char enable);
    int BreakpointUnits();
    int SetDataEvent(const TRAXOARM_DATA_EVENT* event, std::uint32_t* handle);
    int ClearDataEvent(std::uint32_t handle);
    int DataEventInfo(int index, TRAXOARM_WP_INFO* info);

    // Instruction trace
    int TraceConfig(const char* text);
    int TraceStart();
    int TraceStop(int mode);
    int TraceRead(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps, int* numStamps, int flags);
    int TraceStatistics(void* items, std::uint32_t addr, std::uint32_t count, std::uint32_t itemSize, std::uint32_t kinds);
    int TraceControl(std::uint32_t cmd, void* data);
    int TraceInfo(TRAXO_STRACE_INFO* info);
    int RawTraceControl(std::uint32_t cmd, void* data);

    // SWO
    int SwoEnable(std::uint32_t cpuHz, std::uint32_t swoHz, int mode, std::uint32_t portMask);
    int SwoDisable(std::uint32_t portMask);
    int SwoControl(std::uint32_t cmd, void* data);
    int SwoReadStimulus(int port, std::uint8_t* data, std::uint32_t count);
    int SwoCompatibleSpeeds(std::uint32_t cpuHz, std::uint32_t maxHz, std::uint32_t* speeds, std::uint32_t count);

    // Real-time transfer
    int VdxControl(std::uint32_t cmd, void* data);
    int VdxRead(std::uint32_t index, char* data, std::uint32_t count);
    int VdxWrite(std::uint32_t index, const char* data, std::uint32_t count);

    // High-speed sampling and power trace
    int KvbStart(const TRAXO_KVB_BLOCK* blocks, std::uint32_t count, int intervalUs, int flags);
    int KvbStop();
    int KvbRead(std::uint8_t* data, std::uint32_t count);
    int PowerControl(int cmd, void* in, void* out);
    int PowerRead(std::uint64_t* samples, std::uint32_t count);

private:
    ProbeSession() = default;

    struct Faults {
        std::uint32_t shortRead = 0;
        bool haltStatusLost = false;
        bool refuseBreakpoints = false;
        bool oddPC = false;
        int downloadError = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> noAccess; // start, end (exclusive)
    };

    void Log(const std::string& text);
    void LogError(const std::string& text);
    bool RunCommand(const std::string& text, std::string& error);
    bool RunSimCommand(const std::string& name, const std::string& args, std::string& error);
    // Trace and transfer set-up commands; false when the name is not one.
    bool RunStreamCommand(const std::string& name, const std::string& args, std::string& error);
    // Memory the streams reach while the core runs needs background access.
    bool StreamAccessAllowed();
    // Bytes of [addr, addr + count) that the probe may reach, from addr on.
    std::uint32_t ReachableBytes(std::uint64_t addr, std::uint32_t count) const;
    // Checks a memory call; the zone index on success, -1 on refusal.
    int CheckMemoryCall(std::uint64_t addr, std::uint32_t count, const void* data, std::uint32_t width, const char* zone);
    ProbeBackend* Backend() { return m_connected ? m_backend : nullptr; }
    // Under the session lock: the connected back end's answer to call, or
    // fallback while none is connected.
    template <typename Fallback, typename Call, typename... Args>
    auto Forward(Fallback fallback, Call call, Args... args)
    {
        using Result = decltype((std::declval<ProbeBackend&>().*call)(args...));
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        ProbeBackend* b = Backend();
        return b ? (b->*call)(args...) : Result(fallback);
    }

    std::recursive_mutex m_mutex;

    // Probe selection
    int m_hostIf = 0; // 0 none yet, else TRAXOARM_HOSTIF_*
    std::uint32_t m_selectedSerial = 0;
    std::string m_ipHost;
    int m_ipPort = 0;
    bool m_open = false;

    // Target set-up
    int m_deviceIndex = -1;
    int m_tif = TRAXOARM_TIF_SWD;
    std::uint32_t m_speedKhz = TRAXOARM_SPEED_AUTO;
    int m_endian = 0;
    int m_resetType = 0;
    int m_resetDelay = 0;
    bool m_softBreakpoints = true;
    int m_bmaLevel = 1;
    Faults m_faults;

    // Trace and transfer set-up (TRAXOARM_ExecCommand), dropped by Close.
    struct StreamSettings {
        int portWidth = 1;
        int traceSource = 0;
        bool timestamps = true;
        std::uint64_t vdxAddr = ~std::uint64_t(0);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> vdxRanges; // start, size
    };
    StreamSettings m_streams;

    // Connection
    bool m_connected = false;
    // A download was begun and has not ended yet.
    bool m_downloadOpen = false;
    ProbeBackend* m_backend = nullptr;
    std::map<int, std::unique_ptr<SimTarget>> m_targets;
    // The GDB server of host interface IP, from Open to Close.
    std::unique_ptr<GdbRemoteTarget> m_gdb;
    int m_gdbTimeoutMs = 0; // 0: the link's default
    std::string m_openError;

    // Output
    TRAXO_LOG_FUNC* m_logHandler = nullptr;
    TRAXO_LOG_FUNC* m_errorHandler = nullptr;
    TRAXO_LOG_FUNC* m_warnHandler = nullptr;
    std::FILE* m_logFile = nullptr;
};

} // namespace traxo
