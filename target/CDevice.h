#pragma once
// The one owner of the probe connection. Requests to the target arrive as
// jobs in the device's rings (DeviceJobRing.h) and run on the device's own
// thread, one batch at a time under the device thread lock; results go back
// as events (DeviceEventRing.h). The program reaches the device through
// Instance(); tests and benchmarks may create and destroy their own, one at
// a time.
#include "foundation/Types.h"
#include "target/BreakpointRecords.h"
#include "target/DeviceConfigState.h"
#include "target/DeviceJob.h"
#include "target/DeviceSettings.h"
#include "target/DeviceSlotTable.h"
#include "target/DeviceStreamState.h"
#include "target/DeviceTypes.h"
#include "target/CDeviceStepContext.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DeviceJobRings;

class CDevice : public QObject {
    Q_OBJECT
public:
    // The process-wide device, created (and its thread started) on the first
    // call.
    static CDevice* Instance();
    // The live device, or null; never creates one.
    static CDevice* Current();
    // Counts the devices made in this process (from 1): tells a device from
    // a later one made at the same address.
    U64 InstanceNumber() const { return m_instanceNumber; }

    // Starts the device thread. Only one device may exist at a time.
    CDevice();
    // Stops the device thread (waking it if it sleeps) and joins it; jobs
    // still queued are dropped with their parameters.
    ~CDevice() override;

    // --- Thread ---------------------------------------------------------
    bool IsThreadRunning() const;
    bool IsStopRequested() const;
    // Sets the stop request and wakes the thread.
    void RequestStop();
    // Stops the device thread and joins it; the device stays, with no
    // thread. The thread must not be waiting for the caller's events.
    void StopThread();
    // The wake-up event: automatically resetting, so one signal wakes one
    // wait.
    void SignalWakeUp();
    // Held by the device thread for each batch. Another thread that holds it
    // keeps the device thread from starting the next batch.
    std::recursive_mutex& DeviceThreadLock();
    bool IsDeviceThread() const;
    // The application's quit handling: cancels every pending job, then stops
    // the thread, processing user-interface events until it has ended.
    void QuitDeviceThread();

    // --- Jobs -----------------------------------------------------------
    DeviceJobRings& Rings();
    void SetJobEventMuted(int type, bool muted);
    bool IsJobEventMuted(int type) const;
    // Cancels every pending job of every ring that is not exempt and counts
    // them as cancelled; returns how many.
    int CancelAllPendingJobs();
    U64 CancelledJobCount() const;

    // --- State other threads read ----------------------------------------
    bool IsConnected() const;
    bool IsConnectionLost() const;
    // Set when the last connect failed or the connection was lost, with the
    // reason (refused, timed out, the server's bad answer); a new connect
    // clears it.
    bool HasLinkFailed() const;
    std::string GetLinkFailure() const;
    bool IsSessionReady() const;
    bool IsStartupComplete() const;
    // The halted state as other threads see it: set once a halt has passed
    // every check, or after a reset.
    bool IsTargetHaltedCopy() const;
    // A run to an address (the run to the break symbol after a reset above
    // all) is asked for and the windows have not yet heard of the halt that
    // ends it: its job is queued, the target runs with its hidden breakpoint
    // set, or the report of its halt waits to be dispatched. The target
    // counts as running then, even while it still stands where the run
    // starts or already stands where it ended.
    bool IsRunToUnderway();
    // The report of the target's last halt waits to be dispatched: the
    // target has stopped, but for the windows it still runs.
    bool IsHaltReportQueued() const;
    // The dispatch calls this with a JT_HALT report before any listener
    // hears of it.
    void OnHaltReportTaken(const DEVICE_JOB& report);
    bool IsMarkedRunning() const;
    bool IsSourceStepActive() const;
    // The state the windows show: the processor's, or in its place the
    // context SetExecState was given (a task's saved PC and stack pointer)
    // until the next halt, step or reset, or a SetExecState without values.
    EXEC_STATE GetExecState() const;
    // The processor's own state, whatever the windows show: where run
    // control steps from, what tells a stale halt report, where the
    // processor's call stack starts.
    EXEC_STATE GetProcessorExecState() const;
    // The address Step Out runs to, as the call stack found it for frame 0
    // of a halt at framePc; all ones marks it not valid. Taken only while
    // the processor still stands at that halt, with no step or run queued or
    // under way.
    void SetStepOutReturnAddress(U64 address, U64 framePc);
    // The shown PC (see GetExecState) while it is valid, else -1.
    I64 GetCurrentPC() const;
    // The processor's own PC while it is valid, else -1.
    I64 GetProcessorPC() const;
    // The core support plug-in's register index of the PC; all ones while no
    // plug-in answers.
    U32 GetCorePCRegIndex() const;
    // The target's address size in bytes from the static core information;
    // 0 while it is not known.
    U32 GetTargetAddressSize() const;
    U32 GetTraxoLibVersion() const;
    int GetTraxoNumDevices() const;
    U8 GetCapability(int index) const;
    // The most instructions the probe's trace keeps (0: it does not say);
    // known from the connection on.
    U64 GetSimpleTraceCapacity() const;
    // The register indexes CDevice::ReadRegsAsync reads; sized by the core
    // module to the core's register count. User-interface thread.
    std::vector<U32>& RegRequestList();

    // --- Probe settings and facts (snapshots; any thread) ----------------
    DEVICE_SETTINGS GetSettings() const;
    // Appends a real-time transfer search range (sent to the probe at the
    // next connect); false when the table is full.
    bool AddVDXSearchRange(U64 address, U32 size);
    // Connects the target-interface system variables (speed, JTAG scan-chain
    // position and length) to this device's settings; the destructor
    // disconnects them again.
    void ConnectSysVarStorage();
    // The settings as TraxoSettings XML, made from one copy of the record.
    QByteArray GetTraxoSettingsText() const;
    U32 GetTraxoSerialNo() const;
    QByteArray GetTraxoFirmwareText() const;
    QString GetTraxoLibPath() const;
    QByteArray GetWebServerURL() const;
    U32 GetCoreId() const;
    U32 GetCoreFamily() const;
    QByteArray GetCoreName() const;
    // RAM usable by the core speed measurement; all ones when none.
    U64 GetWorkRAMAddr() const;
    // (address, size) pairs.
    std::vector<U64> GetRamAreas() const;
    std::vector<U64> GetFlashAreas() const;
    std::vector<U32> GetSupportedCores() const;
    std::vector<std::string> GetMemZones() const;
    // 1 big-endian.
    int GetDataEndian() const;
    int GetSecondEndian() const;
    // Hz; 0 automatic, 0xFFFF adaptive.
    U64 GetTIFSpeed() const;
    // The reason texts of the capability queries (0 SWO, 2 streaming trace).
    QByteArray GetErrorText(int index) const;
    // "6.20f" for 62006; empty while not connected.
    const char* GetTraxoLibVersionText() const;
    // The zone to use for an access: the given one, else the running zone
    // while the target runs; null for the default zone.
    const char* ResolveMemZone(const char* zone) const;

    // The settings text of a record.
    static QByteArray BuildTraxoSettingsXml(const DEVICE_SETTINGS& settings);
    // "6.20f" for 62006, "6.10" for 61000.
    static QByteArray TraxoLibVersionText(U32 version);

    // --- Messages (any thread) --------------------------------------------
    // Verbose messages and warnings are posted only with a log file or the
    // -debug option; information and errors unless the device's messages
    // are suppressed. printf formats.
    static void LogDebugMsg(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
    static void LogInfoMsg(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
    static void LogWarnMsg(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
    static void LogErrorMsg(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
    static void LogAPICall(const char* text);
    // True while the device's information, error and probe messages are
    // suppressed.
    static bool MessagesSuppressed();

    // --- Posters (any thread): fill a job and return ScheduleJob's result;
    // -1 without scheduling when a parameter cannot be built. ---------------
    int ConnectAsync(CONNECT_MODES mode);
    int ResetAsync(RESET_MODES mode);
    int HaltAsync();
    int ContinueAsync(RESUME_MODES mode);
    // The resume the device makes by itself once a trap is served: it
    // yields to a halt the user asks for before it runs.
    int ResumeAfterTrapAsync();
    int StepInstAsync();
    int StepOutAsync();
    int RunToAsync(U64 address);
    int ExecTraxoCmdAsync(const char* command);
    int SetBreakpointAsync(U64 address, BP_STATES state, BP_TYPES type);
    int ClearBreakpointAsync(U64 address);
    int ClearBreakpointsAsync(U32 count, const U64* addresses);
    int ReadRegsAsync(U32 count);
    int WriteRegsAsync(const U32* index, const U64* value);
    int ReadSysRegAsync(const char* name);
    int WriteSysRegAsync(const char* name, U64 value);
    int EndDownloadAsync(const char* text, DOWNLOAD_MODES mode);
    int ReadMemAsync(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone);
    int WriteMemAsync(U64 address, U32 count, const U8* data, U32 chunk, I8 width, U32 flags, const char* zone);
    int WriteMemMultipleAsync(U32 count, const U64* ranges, U32 byteCount, const U8* data, U32 chunk, U32 flags,
                              const char* zone);
    int StopSimpleInstTraceAsync();
    int ReadSimpleInstTraceAsync(bool stamps);
    int ReadSimpleTraceInstStatsAsync(U32 count, const U64* ranges);
    int FlushSimpleInstTraceBufferAsync();
    int StartSWOTraceAsync(U32 cpuHz, U32 swoHz);
    int ReadSWOTraceAsync();
    int GetCompatibleSWOSpeedsAsync(U32 cpuHz);
    int ReadVDXAsync();
    int WriteVDXAsync(U32 count, const U8* data);
    int ReadKVBAsync();
    int StartPowerTraceAsync(U32 frequency);
    int ReadPowerTraceAsync();
    int FlushPowerTraceAsync();
    int SetConfigParamAsync(DEV_CONFIG_PARAMS id, I64 value);
    int SetConfigParamStringAsync(DEV_CONFIG_PARAMS id, const char* text);
    int GetDeviceInfoAsync(const char* name);
    int MeasureCoreSpeedAsync();

    // --- Instruction trace, SWO and streaming channels (VDX, KVB, power
    // trace). The executors and helpers run on the device thread. ---------
    // The error-message slots.
    enum DEVICE_ERR_MSGS : int { DEM_SWO = 0, DEM_INST_TRACE = 1, DEM_INST_STATS = 2 };
    // When the current trace source is supported, posts its ReadIntoTraceCache
    // command and marks the trace cache used. Any thread.
    int ReadIntoTraceCacheAsync(U64 address, U64 size);
    bool IsSimpleInstTraceStarted() const;
    bool IsSWOTraceStarted() const;
    bool IsTraceCacheUsed() const;
    bool IsVDXStarted() const;
    bool IsKVBStarted() const;
    bool IsPowerTraceStarted() const;
    // Hz; 0 until measured.
    U32 GetMeasuredCoreClock() const;
    // The clock of a simulated core (its trace and samplers share it); 0 for a real one.
    U32 GetSimulatedCoreClock() const;
    // Power samples per time unit: 1,000,000 with microampere samples, else 1,000.
    U32 GetPowerTraceTimeBase() const;
    // Clears the started and used flags of trace, SWO and the streams (the
    // connection is gone).
    void ResetTraceAndStreamState();
    // Copies up to 2,047 characters into a slot (null leaves it) and posts a
    // non-empty slot as a verbose message.
    void SetErrorMsg(DEVICE_ERR_MSGS slot, const char* text);
    static const char* ReportTraceSourceUnsupported(int source);
    bool HasDefaultTraceTimings() const;
    void ApplySimpleInstTraceConfig();
    void OnStartSimpleInstTraceFailed();
    int StartSimpleInstTrace();
    int StopSimpleInstTrace();
    int FlushSimpleInstTraceBuffer();
    int ReadSimpleInstTrace(U32 count, U64* pcs, struct TRAXO_STRACE_TIMESTAMP_INFO* stamps, int* stampCount);
    int ReadSimpleInstTraceJob(DEVICE_JOB* job);
    int ReadSimpleTraceInstStats(U32 count, const U64* ranges, U32 size, struct TRAXO_STRACE_INST_STAT* fetched,
                                 struct TRAXO_STRACE_INST_STAT* skipped, U64* totalFetched, U64* totalSkipped);
    int StartSWOTrace(U32 cpuHz, U32 swoHz, U32 portMask);
    int StopSWOTrace(U32 portMask);
    int ReadSWOTrace(U32 port, U32 count, U8* data);
    int GetCompatibleSWOSpeeds(U32 cpuHz, U32 max, U32* speeds);
    int MeasureCoreSpeed();
    int InitVDXCtrlBlockAddr();
    int InitVDXSearchRanges();
    int StartVDX();
    int StopVDX();
    int ReadVDX(U32 index, U32 count, U8* data);
    int WriteVDX(U32 index, U32 count, const U8* data);
    int StartKVB(U32 count, const U64* ranges, int intervalUs, int flags);
    int StopKVB();
    int ReadKVB(U32 count, U8* data);
    bool HasPowerTraceSupport();
    bool HasPowerTraceChannels(U32 mask);
    int StartPowerTrace(U32 channels, U32 frequency, U32 refSelect, U32 refValue);
    int StopPowerTrace();
    int FlushPowerTrace();
    int ReadPowerTrace(U32 count, U64* samples);

    // --- Breakpoint, watchpoint and tracepoint tables: reads for other
    // threads, each a copy taken under the device thread lock -------------
    // Used slots in slot order into out (room for BP_LIST_SIZE); returns how
    // many. While the device thread runs a batch (a step or a run of the
    // core may hold its lock for long), the tables are read from the copies
    // it published (see PublishTablesInBatch), so the windows never wait
    // for a whole job.
    int BpListCopyUsed(BP* out) const;
    int WpListCopyUsed(WP* out) const;
    // The device thread, inside its batch: publishes the tables to their
    // copies when they changed. Called before
    // anything other threads may react to (an event, the end of a job, a
    // table change); does nothing on other threads or outside a batch.
    void PublishTablesInBatch();
    int TpListCopyUsed(TP* out) const;
    // The breakpoint manager's mark of a breakpoint with a condition; false
    // when no slot holds the address.
    bool SetBpConditionFlag(U64 address, bool on);
    // Type flags for the probe: the permitted kinds and the plug-in's
    // instruction mode bits for the address.
    static U32 GetBPTypeFlags(U64 address, BP_TYPES type);
    int ResetExecStateAsync();
    int SetExecStateAsync(U64 pc, U8 pcState, U64 sp, U8 spState);

    // --- Run-control mailboxes (user-interface thread): each holds one
    // answer; a second write before the device thread takes the first
    // replaces it. -----------------------------------------------------------
    void SetPendingConnectFinish(CONNECT_MODES mode);
    void SetPendingResetFinish(RESET_MODES mode);
    // The halt address with bit 0 set to stay halted, clear to resume.
    void SetPendingBPConditionAnswer(U64 answer);
    void SetPendingSemihostingCompletion(U64 value);
    // The semihosting request that stands for a GDB server's File-I/O
    // request (the probe holds its text); its completion value is the
    // call's result, negative with SetHostIoError's errno value.
    static constexpr U64 kHostIoRequest = 0x10000;
    void SetHostIoError(int error) { m_hostIoError.store(error, std::memory_order_release); }
    // The waiting File-I/O request's text, empty when none waits.
    QString GetHostIoRequest() const;
    // The saved breakpoint of a pending run-to, copied under the device
    // thread lock; State 0 when none.
    BP GetSavedBreakpoint() const;

public slots:
    // --- Operations: run on the device thread as job executors ----------
    int Connect(CONNECT_MODES mode);
    int ConnectSimple();
    int FinishConnect(CONNECT_MODES mode);
    // Connected for a download: the target halted, its stop not judged.
    void StopForDownload();
    int Disconnect();
    int SelectHostIF();
    int ApplyConnectSettings(const DEVICE_SETTINGS& settings);
    int SelectDeviceByName(const char* name);
    int ExecTraxoCmd(const char* command, U32 size, char* answer, U8 logSuccess);
    int ExecTraxoCmd(const char* command, U32 size, char* answer);
    int ExecTraxoScript(const char* path);
    int SetSuppressDeviceSelectionDialog(bool on);
    int ResetHardware();
    int Reset(RESET_MODES mode);
    void FinishReset(RESET_MODES mode);
    // After a reset: an error message for a reset vector or an initial
    // stack pointer that no memory of the device holds (a program linked
    // for another board), which no run or step can get past.
    void ReportUnreachableResetState();
    // After the download a reset for download was made for: the check
    // above, of the state the downloaded program starts from (the reset
    // itself saw the contents the download replaced). Device thread, or
    // under its lock.
    void ReportResetStateAfterDownload();
    // After a halt or a step: an error message when the CPU stopped on a
    // fault, which a run or step from there meets again at once.
    void ReportFaultHalt();
    // A halt on a GDB server's File-I/O request (after a run, or a step)
    // goes to the semihosting service; true when it was one.
    bool HandleHostIoHalt(bool wasRunning);
    bool TurnOnTargetPower();
    void TurnOffTargetPower();
    void HaltBeforeMemoryIO();
    void ResumeAfterMemoryIO();
    void UpdateTraxoLibVersion();
    void UpdateTraxoFirmwareStr();
    void UpdateTraxoNumDevices();
    void UpdateTraxoSerialNo();
    void ResetHWCapabilityFlags();

    int Configure(const char* text);
    int SetConfigParam(DEV_CONFIG_PARAMS id, I64 value);
    int SetConfigParam(DEV_CONFIG_PARAMS id, const char* text);
    int UpdateDeviceInfo();
    void UpdateRamAreaInfo(const void* deviceInfo);
    void UpdateFlashAreaInfo(const void* deviceInfo);
    void UpdateSupportedCoresList();
    void UpdateMemZones();
    void UpdateTraxoFuncPtrs();
    void UpdateTraxoLibPath(const char* fileName);
    void UpdateTraxoWebserverURL();
    void UpdateHWCapabilityFlags();
    U8 ReadBMACapability();
    bool ReadSWOTraceCapability();
    bool ReadStreamingTraceCapability();
    void UpdateEndianess();
    void ApplyDataEndianess(int endian);
    void ConvertToTargetOrder(U32 size, void* value, void* secondValue) const;
    void ApplyTIFSpeed(I64 speed);
    void UpdateTIFSpeed();

    U32 ReadMem(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone, U8* data, U8* status);
    int ReadMemSimple(U64 address, U32 count, I8 width, U32 flags, const char* zone, U8* data, U8* status);
    int ValidateMemoryAccessParams(bool read, U64 address, U32 count, U32 flags, const U8* data, const U8* status);
    bool IsTargetHalted();
    int PollTargetHaltStatus(U32 minQueryIntervalMs);
    bool CanAccessMemNow();
    bool HasBMACapability();
    void ResetConnectionState();
    // Program and project opening: the probe settings back to the
    // defaults every device starts from, and the settings text rebuilt. Waits
    // for the device thread's current batch; any thread but the device's.
    void ResetProbeSettings();

    // --- Memory and register access (device thread unless said) ----------
    // Memory access flags for callers: with native background access 19 (0x13),
    // else 27 (0x1B); GetMemAccessFlags 16 / 20 (refresh) with native access,
    // else 24 / 28. Any thread.
    U32 GetDefaultMemAccessFlags() const;
    U32 GetMemAccessFlags(bool refresh) const;
    // ReadMem at once on the calling thread (the data manager's synchronous
    // reads); -1 when data is null or count is 0. Without a status buffer a
    // per-call one is used, so two threads may call it at the same time.
    int ReadMemDirect(U64 address, const char* zone, U32 count, U32 chunk, I8 width, U32 flags, U8* data,
                      U8* status);
    int ReadMemItemWise(U64 address, U32 count, I8 width, U32 flags, const char* zone, U8* data, U8* status);
    int ReadMemChunkWise(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone, U8* data,
                         U8* status);
    // Writes never change the caller's buffer.
    int WriteMem(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone, const U8* data);
    int WriteMemSimple(U64 address, U32 count, I8 width, const char* zone, const U8* data);
    int WriteMemItemWise(U64 address, U32 count, I8 width, const char* zone, const U8* data);
    int WriteMemChunkWise(U64 address, U32 count, U32 chunk, I8 width, U32 flags, const char* zone,
                          const U8* data);
    // ranges: count pairs of start and end (exclusive) addresses.
    int WriteMemMultiple(U32 count, const U64* ranges, U32 byteCount, const U8* data, U32 chunk, I8 width,
                         U32 flags, const char* zone);
    int BeginDownload();
    int EndDownload(bool halt);
    int GetLastDownloadResult() const;
    // The running-state check: true when the probe reports a lost halt
    // status (the connection is then marked lost).
    bool TestConnectionLost();
    int ReadRegs(U32 count, const U32* indexes, U64* values, U8* states);
    int ReadReg(U32 index, U64* value);
    int ReadRegSimple(U32 index, U64* value);
    int WriteRegs(U32 count, const U32* indexes, const U64* values);
    int ReadSysReg(const char* name, U64* value);
    int WriteSysReg(const char* name, U64 value);

    int ResetExecState();
    void OnStepped();
    void CheckHandleNotifications();

    // Code breakpoints. The table lookups lock the device thread lock, so
    // the user-interface thread may call them too.
    int BpListFind(U64 address) const;
    int BpListGetInsertPos() const;
    int BpListInsert(U64 address, BP_STATES state, BP_TYPES type);
    int BpListRemove(int slot);
    int BpListOccupied(int slot) const;
    int SetBreakpoint(U64 address, BP_STATES state, BP_TYPES type);
    int SetBreakpoint(const BP& bp);
    int SetBreakpoints(U32 count, const U64* addresses, BP_STATES state, BP_TYPES type);
    int ClearBreakpoint(U64 address);
    int ClearBreakpoints(U32 count, const U64* addresses);
    int ClearAllBreakpoints();
    int ClearAllBreakpoints(BP_STATES state);
    int ResetBreakpoints();
    int UpdateBPImplTypes();
    int ClearBreakpointsBeforeFlashDL();
    int RestoreBreakpointsAfterFlashDL();
    int WriteVectorCatch(U32 mask);

    // Watchpoints (data breakpoints).
    int SetWatchpoint(WP wp);
    int SetWatchpoints(U32 count, const WP* wps);
    int ClearWatchpoint(const WP& wp);
    int ClearWatchpoints(U32 count, const WP* wps);
    int ClearAllWatchpoints();
    int ClearAllWatchpoints(BP_STATES state);
    int WpListGetInsertPos() const;
    int WpListInsert(const WP& wp);
    int WpListFind(const WP& wp) const;
    int WpListRemove(int slot);
    int WpListOccupied(int slot) const;
    // The probe's handle of the data event matching wp, or -1.
    int FindDataEvent(const WP& wp) const;

    // Tracepoint table.
    int TpListGetInsertPos() const;
    int TpListInsert(const TP& tp);
    int TpListFind(const TP& tp) const;
    int TpListRemove(int slot);
    int TpListOccupied(int slot) const;
    void CheckHandleHalt();
    void OnInvalidHaltStatus();

    // Tracepoints in the probe.
    int SetTracepoint(TP tp);
    int SetTracepoints(U32 count, const TP* tps);
    int ClearTracepoint(const TP& tp);
    int ClearTracepoints(U32 count, const TP* tps);
    int ClearAllTracepoints();
    int UpdateTraceEventsTraxo();

    // --- Run control and halt handling (device thread) ------------------
    int Continue();
    // Runs the job ResumeAfterTrapAsync queued: halts instead when a halt
    // request stands, answering -2 (no resume to report).
    int ContinueAfterTrap();
    int Halt();
    int RunTo(U64 address);
    int CheckHandleResume(int state);
    void HandleHalt_Step1_EvalBP(U64 pc);
    void HandleHalt_Step2_CompleteSrcStep(U64 pc);
    void HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning);
    void HandleHalt_Step4_Halted();
    // Posts the halt notification of the present halt and marks it reported;
    // until the windows take it the halt counts as queued (and the run-to it
    // ends, if endsRunTo, as under way).
    void PostHaltNotification(I64 pc, HALT_REASONS reason, bool endsRunTo = false);
    void OnDeviceBPConditionEvaluated(U64 pc, bool halt);
    void OnSemihostingOperationCompleted(U64 value);
    void OnSemihostingOperationCanceled();
    void RequestHaltNotification();
    int SetExecState(U64* pc, U8* pcState, U64* sp, U8* spState);
    // Instruction steps.
    bool CheckCanStep();
    int StepInstBasic();
    int StepInst();
    int StepOutSimple();
    int StepOut();
    void CompleteSrcStepOnHiddenBP(U64 pc);
    // Source-level steps into and over (device thread).
    int StepInto();
    int StepOver(U8 storeContext);
    int StepIntoSimple();
    // -1 no conclusion, 0 stop place, 1 function entered, 2 circular
    // sequence, 3 maxSteps reached.
    int StepOverSimple(int maxSteps);
    void InitStepContext();
    // The current step context; device thread, or under the device thread
    // lock.
    const SRC_STEP_CONTEXT& GetStepContext() const;

private:
    void run();
    void InitDeviceThread();
    void NoteLinkFailure(const std::string& reason);
    void ClearLinkFailure();
    // The probe's last error as the reason, or that the link was lost.
    void NoteLinkLost();
    int ProcessJobBatch();
    void ProcessJob(DEVICE_JOB* job);
    int PrecheckJob(DEVICE_JOB* job);
    int ExecuteJob(DEVICE_JOB* job);
    void CompleteJob(DEVICE_JOB* job, int rc);
    // Posts a finished (or discarded) job as processed and hands the record
    // to the event dispatch.
    void HandOverReport(DEVICE_JOB* job);
    void WaitForWakeUp(int timeoutMs);
    void StopStreamingAndTrace();
    void CloseProbe();
    int Schedule(DEVICE_JOB& job);
    static bool VerboseMessagesOn();
    void DeviceRefresh();
    void ApplySpeedSetting();
    void SetErrorText(int index, const char* text);
    void StoreEndianess(int data, int second);
    // Memory access: the halt of a running target for one access (clears
    // MA_HALT_IF_RUNNING). True when it halted the target: the device
    // thread's lock is then held until ResumeAfterMemoryIO, which the caller
    // must call.
    bool HaltForMemoryIO(U32& flags);

    std::unique_ptr<DeviceJobRings> m_rings;
    U64 m_instanceNumber = 0;

    // What the device has set, or is to set, in the probe. Written on the
    // device thread; other threads read them under m_threadLock.
    DeviceSlotTable<BP> m_bps;
    DeviceSlotTable<WP> m_wps;
    DeviceSlotTable<TP> m_tps;
    // What other threads read of the tables while the device thread runs a
    // batch: written by the device thread under m_threadLock and
    // m_tableCopyMutex, read under m_tableCopyMutex.
    void PublishTableCopies();
    // The used slots of a table into out: under the device thread lock, or
    // from its published copy while a batch holds that lock.
    template <typename Record>
    // With counted, a table whose count is 0 is taken as empty unscanned
    // (every insert of its records counts them).
    int CopyUsedSlots(const DeviceSlotTable<Record>& table, const DeviceSlotTable<Record>& published,
                      Record* out, bool counted = false) const;
    mutable std::mutex m_tableCopyMutex;
    DeviceSlotTable<BP> m_bpsCopy;
    DeviceSlotTable<WP> m_wpsCopy;
    DeviceSlotTable<TP> m_tpsCopy;
    // The device thread holds m_threadLock for a batch, and the copies
    // stood for the tables when it began.
    std::atomic<bool> m_inBatch{false};
    // Code breakpoints a flash download took out of the probe, to set again.
    int m_savedBpCount = 0;

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    mutable std::recursive_mutex m_threadLock;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_wakeSignalled = false;  // guarded by m_wakeMutex
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_threadRunning{false};

    // Settings, settings text and what the device knows of probe and target.
    DeviceConfigState m_config;

    // Connection and run-control state: written by the device thread, read
    // anywhere.
    std::atomic<bool> m_probeOpen{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_connectionLost{false};
    std::atomic<bool> m_linkFailed{false};
    mutable std::mutex m_linkFailureMutex;
    std::string m_linkFailure;
    std::atomic<bool> m_sessionReady{false};
    std::atomic<bool> m_startupComplete{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_halted{false};
    std::atomic<bool> m_haltedCopy{false};
    std::atomic<bool> m_haltHandling{false};
    std::atomic<bool> m_haltRequested{false};
    std::atomic<bool> m_sourceStepActive{false};
    std::atomic<bool> m_semihostingWasRunning{false};
    std::atomic<bool> m_hostIoWaiting{false};
    std::atomic<int> m_hostIoError{4};
    // Counts the halts of the target (a reset included); the last one a halt
    // notification reported. A halt is reported once, however many callers
    // ask for it.
    std::atomic<U64> m_haltSerial{0};
    std::atomic<U64> m_reportedHaltSerial{0};
    // The mark of the halt report posted last and not yet taken by the
    // windows, 0 when none: (halt serial + 1) * 2, plus 1 when that halt ends
    // a run-to. A judged halt is marked before the target counts as halted.
    std::atomic<U64> m_queuedHaltReport{0};
    // A reset for download left the check of the reset state to the end of
    // the download.
    std::atomic<bool> m_resetStateCheckDue{false};
    // The step or run-to job that last resumed the target; 0 none.
    std::atomic<int> m_resumingJobType{0};
    // The type of the job the device thread has taken from its ring and
    // runs; 0 none. Set before the job leaves the queued part of its ring.
    std::atomic<int> m_takenJobType{0};
    // The halt handling ends a run-to: set before m_resumingJobType is
    // cleared and cleared after the halt's report is marked queued, so a
    // run-to under way shows in one of them all the time.
    std::atomic<bool> m_runToEnding{false};
    // 8 step over, 9 step out; 0 none.
    std::atomic<int> m_pendingSrcStepKind{0};
    // The user breakpoint a run-to put aside; State 0 when none. Device
    // thread, under m_threadLock.
    BP m_savedBp = {};
    // Mailboxes: written whole by the user-interface thread, taken by the
    // device thread at the start of each batch step.
    std::atomic<I64> m_pendingConnectFinish{-1};
    std::atomic<I64> m_pendingResetFinish{-1};
    std::atomic<I64> m_pendingBPCondition{-1};
    std::atomic<U64> m_pendingSemihosting{0xABACABAFABAEABBBull};
    std::atomic<int> m_resetMode{RM_RESET_HALT};
    std::atomic<qint64> m_lastHaltQueryMs{0};

    mutable std::mutex m_execStateMutex;
    // The processor's state.
    EXEC_STATE m_execState{};
    // The context shown in the processor's place (its PC, stack pointer and
    // code location) while m_showsOtherContext; every write of the
    // processor's PC or stack pointer ends it.
    EXEC_STATE m_shownExecState{};
    bool m_showsOtherContext = false;
    // The running source step's start; device thread only.
    SRC_STEP_CONTEXT m_stepContext{};
    // The PC and stack pointer through the core plug-in's register indexes.
    bool ReadStepPC(U64* pc);
    bool ReadStepSP(U64* sp);
    // Runs to a hidden breakpoint for a source step of the given kind (8
    // step over, 9 step out); 1 when the target runs.
    int RunToForSrcStep(U64 address, int kind, int jobType);
    bool IsUserBreakpointAt(U64 address);
    // Sets the user breakpoint a run-to put aside again, hit count and all;
    // its record returns to the table only when the probe took it.
    void RestoreSavedBreakpoint();

    std::vector<U32> m_regRequestList;
    // The last flash download's probe code when it failed, else 0.
    std::atomic<int> m_lastDownloadResult{0};

    DeviceStreamState m_streams;
};

// True when a cache result of a request will not change any more.
bool IsCacheResultFinal(int result);
// The core id of a device of the probe library's table into out.
int GetDeviceInfo(const char* name, U32* out);
// Fills the product name, firmware text and hardware version of USB probes
// of a probe list (TRAXOARM_PROBE_INFO records); 0 while the library is open.
int ReadProbeListDetails(void* list, int count);
// The probe command word of an index; empty for an unknown index.
const char* GetTraxoCmdName(int index);
