#pragma once
// The receiver of device events. Every window, the main window, the
// breakpoint manager, the call stack, the device data manager and the
// semihosting service derive from it and override what they care about.
// Every callback has an empty default except OnDeviceJobProcessed, which
// turns a finished job into the done or failed callback of its type.
// Listeners are user-interface objects: they are constructed, destroyed and
// called on the user-interface thread only.
#include "foundation/MessageLog.h"
#include "foundation/Types.h"
#include "target/DeviceTypes.h"

struct DEVICE_JOB;
struct DEVICE_EVENT;
struct ELF_SYM_LOC;

class CDeviceEventListener {
public:
    // Enters the listener into the global list (at its first free place).
    CDeviceEventListener();
    // Tells the data manager to drop this listener's requests, then leaves
    // the list.
    virtual ~CDeviceEventListener();

    CDeviceEventListener(const CDeviceEventListener&) = delete;
    CDeviceEventListener& operator=(const CDeviceEventListener&) = delete;

    virtual void OnDeviceJobScheduled(int type);
    virtual void OnDeviceJobProcessed(DEVICE_JOB* job);

    virtual void OnDeviceConnectDone(CONNECT_MODES mode);
    virtual void OnDeviceConnectFailed(CONNECT_MODES mode);
    virtual void OnDeviceConnectCanceled(CONNECT_MODES mode);
    virtual void OnDeviceDisconnectDone();
    virtual void OnDeviceDisconnectFailed();
    virtual void OnDeviceResumeDone(RESUME_MODES mode);
    virtual void OnDeviceResumeFailed(RESUME_MODES mode);
    virtual void OnDeviceHaltDone(U64 pc, HALT_REASONS reason);
    virtual void OnDeviceHaltFailed();
    virtual void OnDeviceResetDone(U64 pc, RESET_MODES mode);
    virtual void OnDeviceResetFailed(U64 pc, RESET_MODES mode);
    virtual void OnDeviceRunToSymbolDone(U64 pc);
    virtual void OnDeviceRunToSymbolFailed(U64 pc);
    virtual void OnDeviceStepInstDone(U64 pc);
    virtual void OnDeviceStepInstFailed(U64 pc);
    virtual void OnDeviceStepIntoDone(U64 pc);
    virtual void OnDeviceStepIntoFailed(U64 pc);
    virtual void OnDeviceStepOverDone(U64 pc);
    virtual void OnDeviceStepOverFailed(U64 pc);
    virtual void OnDeviceStepOutDone(U64 pc);
    virtual void OnDeviceStepOutFailed(U64 pc);
    virtual void OnDeviceStepped(U64 pc);

    virtual void OnDeviceEndDownloadDone(const char* text, DOWNLOAD_MODES mode);
    virtual void OnDeviceEndDownloadFailed(const char* text, DOWNLOAD_MODES mode, int error);
    virtual void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status);
    virtual void OnDeviceReadMemFailed(U64 address, U32 count, const char* zone);
    virtual void OnDeviceWriteMemDone(U64 address, U32 count, U8* data);
    virtual void OnDeviceWriteMemFailed(U64 address, U32 count, U8* data);
    virtual void OnDeviceWriteMemMultipleDone(U32 count, U64* ranges, U8* data);
    virtual void OnDeviceWriteMemMultipleFailed(U32 count, U64* ranges, U8* data);
    virtual void OnDeviceReadSysRegDone(const char* name, U64 value);
    virtual void OnDeviceReadSysRegFailed(const char* name);
    virtual void OnDeviceWriteRegsDone(U32 count, U32* indexes, U64* values);
    virtual void OnDeviceWriteRegsFailed(U32 count, U32* indexes, U64* values);
    virtual void OnDeviceWriteSysRegDone(const char* name, U64 value);
    virtual void OnDeviceWriteSysRegFailed(const char* name);
    virtual void OnDeviceReadRegsDone(U32 count, U32* indexes, U64* values, U8* states);
    virtual void OnDeviceReadRegsFailed(U32 count, U32* indexes);

    // Called by the device data manager on the listener that asked for
    // symbol data, never by the event dispatch.
    virtual void OnSymDataReadDone(const ELF_SYM_LOC* location, U32 length, const char* zone, const U8* data);
    virtual void OnSymDataReadFailed(const ELF_SYM_LOC* location, U32 length, const char* zone);

    virtual void OnDeviceWriteVectorCatchDone(U32 mask);
    virtual void OnDeviceWriteVectorCatchFailed(U32 mask);
    virtual void OnDeviceStartInstTraceDone();
    virtual void OnDeviceStartInstTraceFailed();
    virtual void OnDeviceStopInstTraceDone();
    virtual void OnDeviceStopInstTraceFailed();
    virtual void OnDeviceFlushInstTraceDone();
    virtual void OnDeviceFlushInstTraceFailed();
    virtual void OnDeviceReadInstStatsDone(U32 rangeCount, U64* ranges, int entries, U64 totalFetched,
                                           U64 totalSkipped, void* fetched, void* skipped);
    virtual void OnDeviceReadInstStatsFailed(U32 rangeCount, U64* ranges);
    virtual void OnDeviceReadInstTraceDone(U32 count, int read, int partial, int steppedSinceRead, U64* pcs,
                                           void* stamps, int stampCount);
    virtual void OnDeviceReadInstTraceFailed(U32 count);
    virtual void OnDeviceStartSWODone(U32 cpuHz, U32 swoHz, U32 portMask);
    virtual void OnDeviceStartSWOFailed(U32 cpuHz, U32 swoHz, U32 portMask);
    virtual void OnDeviceStopSWODone(U32 portMask);
    virtual void OnDeviceStopSWOFailed(U32 portMask);
    virtual void OnDeviceReadSWODone(U32 port, U32 count, int read, U8* data);
    virtual void OnDeviceReadSWOFailed(U32 port, U32 count);
    virtual void OnDeviceGetSWOSpeedsDone(U32 cpuHz, U32 count, U32* speeds);
    virtual void OnDeviceGetSWOSpeedsFailed(U32 cpuHz, U32 max, U32* speeds);

    virtual void OnDeviceStartKVBDone(U32 count, U64* ranges, int intervalUs, int flags);
    virtual void OnDeviceStartKVBFailed(U32 count, U64* ranges, int intervalUs, int flags);
    virtual void OnDeviceStopKVBDone();
    virtual void OnDeviceStopKVBFailed();
    virtual void OnDeviceReadKVBDone(U32 count, int read, U8* data);
    virtual void OnDeviceReadKVBFailed(U32 count);
    virtual void OnDeviceStartPowerTraceDone(U32 channels, int frequency, U32 refSelect, U32 refValue);
    virtual void OnDeviceStartPowerTraceFailed(U32 channels, U32 frequency, U32 refSelect, U32 refValue);
    virtual void OnDeviceStopPowerTraceDone();
    virtual void OnDeviceStopPowerTraceFailed();
    virtual void OnDeviceReadPowerTraceDone(U32 count, int read, U64* samples);
    virtual void OnDeviceReadPowerTraceFailed(U32 count);
    virtual void OnDeviceFlushPowerTraceDone();
    virtual void OnDeviceFlushPowerTraceFailed();
    virtual void OnDeviceStartVDXDone();
    virtual void OnDeviceStartVDXFailed();
    virtual void OnDeviceStopVDXDone();
    virtual void OnDeviceStopVDXFailed();
    virtual void OnDeviceWriteVDXDone(U32 index, U32 count, U8* data);
    virtual void OnDeviceWriteVDXFailed(U32 index, U32 count, int written, U8* data);
    virtual void OnDeviceReadVDXDone(U32 index, U32 count, int read, U8* data);
    virtual void OnDeviceReadVDXFailed(U32 index, U32 count);

    virtual void OnDeviceSetBPDone(U64 address);
    virtual void OnDeviceSetBPFailed(U64 address);
    virtual void OnDeviceSetBPsDone(U32 count, U64* addresses);
    virtual void OnDeviceSetBPsFailed(U32 count, U64* addresses);
    virtual void OnDeviceClearBPDone(U64 address);
    virtual void OnDeviceClearBPFailed(U64 address);
    virtual void OnDeviceClearBPsDone(U32 count, U64* addresses);
    virtual void OnDeviceClearBPsFailed(U32 count, U64* addresses);
    virtual void OnDeviceClearAllBPsDone();
    virtual void OnDeviceClearAllBPsFailed();
    virtual void OnDeviceResetBPsDone();
    virtual void OnDeviceResetBPsFailed();
    virtual void OnDeviceSetWPsDone(U32 count, WP* records);
    virtual void OnDeviceSetWPsFailed(U32 count, WP* records);
    virtual void OnDeviceClearWPsDone(U32 count, WP* records);
    virtual void OnDeviceClearWPsFailed(U32 count, WP* records);
    virtual void OnDeviceClearAllWPsDone();
    virtual void OnDeviceClearAllWPsFailed();

    virtual void OnDeviceConfigureDone(const char* text);
    virtual void OnDeviceConfigureFailed(const char* text);
    virtual void OnDeviceSetConfigParamStrDone(DEV_CONFIG_PARAMS id, const char* text);
    virtual void OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS id, I64 value);
    virtual void OnDeviceSetConfigParamStrFailed(DEV_CONFIG_PARAMS id, const char* text);
    virtual void OnDeviceSetConfigParamFailed(DEV_CONFIG_PARAMS id, I64 value);
    virtual void OnDeviceExecCmdDone(const char* command);
    virtual void OnDeviceExecCmdFailed(const char* command, const char* answer);
    virtual void OnDeviceSetExecStateDone(U64 pc, U8 pcState, U64 sp, U8 spState);
    virtual void OnDeviceSetExecStateFailed(U64 pc, U8 pcState, U64 sp, U8 spState);
    virtual void OnDeviceResetExecStateDone();
    virtual void OnDeviceResetExecStateFailed();
    virtual void OnDeviceGetDeviceInfoDone(const char* name, U32 core);
    virtual void OnDeviceGetDeviceInfoFailed(const char* name);
    virtual void OnDeviceMeasureCoreSpeedDone(I64 hz);
    virtual void OnDeviceMeasureCoreSpeedFailed();

    virtual void OnDeviceEvalBPCondition(U64 address);
    virtual void OnDeviceConfigParamChanged(int id, int value);
    virtual void OnDeviceInstTraceFailed(int a, int b);
    virtual void OnDeviceConnectionLost();
    virtual void OnDeviceAboutToDisconnect();
    virtual void OnDeviceAboutToStep();
    virtual void OnDeviceAboutToResume(RESUME_MODES mode);
    virtual void OnDeviceEndianessChanged(int previousData, int previousSecond);
    virtual void OnDeviceLogMsg(const char* text, MSG_FLAGS flags);
    virtual void OnDeviceSetStatusMsg(const char* text);
    virtual void OnDeviceSetProgressMsg(const char* text);
    virtual void OnDeviceStartProgress(int first, int last);
    virtual void OnDeviceEndProgress();
    virtual void OnDeviceSetProgressValue(int value);
    virtual void OnDeviceSemihostingRequest(U64 operation, U64 parameter);

    virtual void OnDeviceWPStateChanged();
    virtual void OnDeviceBPStateChanged();
    virtual void OnDeviceTPStateChanged();
    virtual void OnDeviceWriteAccess(bool registers);
    // Whether the listener is handed the reset made for a download: the
    // debug session's alone is.
    virtual bool HearsResetForDownload() const;

    // The listener that alone receives finished register and memory reads:
    // the device data manager registers itself here. Null: nobody.
    static void SetDataManagerListener(CDeviceEventListener* listener);
    static CDeviceEventListener* DataManagerListener();

    // The registered listeners in list order (null holes left out).
    static int ListenerCount();
};

// Hands one event to the listeners. User-interface thread.
void DispatchDeviceEvent(const DEVICE_EVENT& event);
// Delivers a finished job (a record inside the device's rings) to the
// listeners; the caller releases it afterwards. User-interface thread.
void DispatchJobEvent(DEVICE_JOB* job);
// True when a finished job no longer describes the target and is dropped.
bool IsStaleJobEvent(const DEVICE_JOB* job);
// Takes and delivers up to max events; returns how many were delivered.
int DrainDeviceEvents(int max);
