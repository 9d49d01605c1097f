// The session chain: connect, reset for download, download, the initial
// program operation, and disconnect, with the project's event functions at
// their hook points. Each step posts a device job and returns; the next
// step starts from the device event that reports the job's completion.
#include "session/CSessionHandlers.h"

#include "commands/CProject.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "debuginfo/FileWorker.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "scripting/OsPluginHost.h"
#include "mainwindow/SessionMainWindow.h"
#include "session/ProjectHintServices.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/CStatusBar.h"
#include "ui/CTimer.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <cstring>
#include <mutex>

namespace {

// The device's execution state read again (PC, stack pointer, code
// location), serialised with the device thread.
void RefreshExecState(CDevice* device)
{
    if (!device)
        return;
    // The lock is recursive, so this may also be called from code on the same thread that already
    // holds it.
    std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
    device->OnStepped();
}

} // namespace

// ---------------------------------------------------------------- Event functions

bool CSessionHandlers::IsEventFunctionDefined(int id)
{
    return IsScriptEventHandlerDefined(id);
}

// Runs the project's function for an event and returns its result. EventFunctionCalled is emitted
// on both paths, with -1 when the function is skipped because the window is closing, so a listener
// waiting for the event is not left without an answer.
int CSessionHandlers::RunProjectScriptFunction(int id)
{
    const QString name = GetEventHandlerName(id);
    if (IsMainWindowClosing()) {
        qWarning("%s", qPrintable(QStringLiteral("Not executing script function: ") + name
                                  + QStringLiteral(". Project is about to close")));
        emit EventFunctionCalled(id, -1);
        return -1;
    }
    WriteLogVerbose(QStringLiteral("Executing script function: ") + name);
    const int result = RunScriptEventHandler(id);
    // A script error is reported before the signal goes out, and does not stop the session step
    // that called: the result is still passed on.
    if (GetScriptHostState().failed)
        CProject::Instance()->ReportScriptError();
    emit EventFunctionCalled(id, result);
    return result;
}

// Unlike the call by event number, this emits no signal. A negative status from the host replaces
// the function's result: status 0 with result 7 returns 7, status -2 returns -2. A function that
// itself returns a negative number looks the same to the caller as a failed call.
int CSessionHandlers::RunProjectScriptFunctionByName(const QString& name)
{
    if (IsMainWindowClosing()) {
        WriteLogWarning(QStringLiteral("Not executing script function: ") + name
                        + QStringLiteral(". Project is about to close"));
        return -1;
    }
    WriteLogVerbose(QStringLiteral("Executing script function: ") + name);
    qint64 result = 0;
    const int status = RunScriptFunction(name, -1, {}, &result);
    if (GetScriptHostState().failed)
        CProject::Instance()->ReportScriptError();
    return status < 0 ? status : int(result);
}

// Calls the core plug-in's hook for one event, if the plug-in has one. The hook is told with 1 or
// 0 whether the project defines its own function for that event, so the event number must belong
// to the same event as the entry.
void CSessionHandlers::NotifyCorePlugin(int entry, int eventId)
{
    if (!Core::IsInitialized())
        return;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    CorePluginEventHookFn hook = nullptr;
    switch (entry) {
    case 31: hook = api.AfterTargetConnect; break;
    case 32: hook = api.BeforeTargetDisconnect; break;
    case 33: hook = api.AfterTargetReset; break;
    case 34: hook = api.AfterTargetHalt; break;
    case 35: hook = api.BeforeTargetResume; break;
    default: break;
    }
    if (hook)
        hook(IsEventFunctionDefined(eventId) ? 1 : 0);
}

// ---------------------------------------------------------------- Connect

void CSessionHandlers::ConnectTargetSequence(CONNECT_MODES mode)
{
    CDevice* device = CDevice::Current();
    if (!device || device->IsConnected())
        return;
    m_sessionWithoutProgram = false;
    ShowStatus(DiagText(159));
    RunProjectScriptFunction(EVENT_BEFORE_TARGET_CONNECT);
    if (IsEventFunctionDefined(EVENT_TARGET_CONNECT)) {
        // The connect jobs the script runs must not report their completion, or the chain would go
        // on while the script is still at work. Once it has returned, the pending finish set below
        // stands in for that event.
        device->SetJobEventMuted(JT_CONNECT, true);
        RunProjectScriptFunction(EVENT_TARGET_CONNECT);
        device->SetJobEventMuted(JT_CONNECT, false);
        // The mode is read after the script has run and replaces the one passed in, so a
        // connection mode set by the script counts.
        device->SetPendingConnectFinish(CONNECT_MODES(SysVar(VAR_CONNECT_MODE)));
        device->SignalWakeUp();
        return;
    }
    device->ConnectAsync(mode);
}

void CSessionHandlers::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CDevice* device = CDevice::Current();
    ResetTraceData();
    if (Main())
        Main()->Widget()->repaint();
    UpdateActions();
    WriteLogInfo(DiagText(168));
    ShowStatus(DiagText(165));
    ApplyRunningMemZone(false);
    ShowConnectionInfo();
    UpdateActions();
    UpdateWindowTitle();
    // A simulated core's trace stamps count the same clock as its SysTick
    // and samplers: the trace's times take that clock, so that code and
    // data agree. A project script may still set another after this.
    const U32 simulatedClock = device ? device->GetSimulatedCoreClock() : 0;
    if (simulatedClock != 0 && U64(SysVar(VAR_TRACE_CORE_CLOCK)) != simulatedClock)
        SetSysVarAndRun(VAR_TRACE_CORE_CLOCK, simulatedClock, false);
    // The plug-in comes before the project's function, so the project has the last word on the
    // target's state.
    NotifyCorePlugin(31, EVENT_AFTER_TARGET_CONNECT);
    RunProjectScriptFunction(EVENT_AFTER_TARGET_CONNECT);
    // The switch below goes by the mode the connection was made with, whereas
    // PerformInitialProgramOperation reads the variable again after the download. A change in
    // between would make the two steps follow different modes.
    if (I64(mode) != SysVar(VAR_CONNECT_MODE))
        WriteLogWarning(QStringLiteral("Changing the connection mode while the connection sequence is in progress "
                                       "may lead to undefined behaviour"));
    switch (mode) {
    case CM_DOWNLOAD_RESET:
        // Continues the chain: the reset's completion arrives in OnDeviceResetDone, which starts
        // the download for this mode.
        ResetTargetSequence(RM_RESET_FOR_DOWNLOAD);
        break;
    case CM_ATTACH:
    case CM_ATTACH_HALT:
        // A plain attach that finds the target already halted is treated like attach and halt.
        // Only a target that keeps running gets the running status and, if the preference asks for
        // it, the progress display.
        if (mode == CM_ATTACH_HALT || (device && device->IsTargetHaltedCopy())) {
            if (device)
                device->HaltAsync();
        } else {
            ShowStatus(DiagText(160));
            CStatusBar* bar = StatusBar();
            if (bar && SysVar(PREF_SHOW_PROGBAR_WHILE_RUNNING) == 1) {
                bar->SetProgressMessage(DiagText(160));
                bar->StartProgress(0, 0);
            }
        }
        ResetTraceData();
        if (Main()) {
            Main()->ReadRangesIntoTraceCache();
            Main()->UpdateInstTraceCapture(false);
        }
        break;
    default:
        break;
    }
    if (CTimer* timer = Main() ? Main()->SessionTimer(SessionMainWindow::Timer::PeriodicUpdate) : nullptr)
        timer->start();
}

void CSessionHandlers::OnDeviceConnectFailed(CONNECT_MODES)
{
    ShowStatus(DiagText(45));
    WriteLogError(WithLinkFailure(DiagText(20)));
    UpdateActions();
    UpdateWindowTitle();
}

void CSessionHandlers::OnDeviceConnectCanceled(CONNECT_MODES)
{
    ShowStatus(DiagText(164));
    WriteLogInfo(DiagText(167));
    UpdateActions();
    UpdateWindowTitle();
}

// ---------------------------------------------------------------- Reset

void CSessionHandlers::ResetTargetSequence(RESET_MODES mode)
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected())
        return;
    ShowStatus(DiagText(157));
    RunProjectScriptFunction(EVENT_BEFORE_TARGET_RESET);
    if (IsEventFunctionDefined(EVENT_TARGET_RESET)) {
        // Halts are muted as well as resets, because a script that resets the target commonly
        // halts it too, and those halts are not the session's own. The pending finish below then
        // reports the reset once.
        device->SetJobEventMuted(JT_RESET, true);
        device->SetJobEventMuted(JT_HALT, true);
        RunProjectScriptFunction(EVENT_TARGET_RESET);
        device->SetJobEventMuted(JT_RESET, false);
        device->SetJobEventMuted(JT_HALT, false);
        // A reset for download keeps its mode whatever the variable says, since OnDeviceResetDone
        // starts the download only for that mode. In other cases the variable decides, read after
        // the script so that its changes count.
        device->SetPendingResetFinish(mode == RM_RESET_FOR_DOWNLOAD ? RM_RESET_FOR_DOWNLOAD
                                                                    : RESET_MODES(SysVar(VAR_RESET_MODE)));
        device->SignalWakeUp();
        return;
    }
    device->ResetAsync(mode);
}

void CSessionHandlers::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    // Checked before the hooks, so an unknown mode runs neither the plug-in nor the project's
    // function.
    if (int(mode) < 0 || int(mode) > 3) {
        WriteLogVerbose(QStringLiteral("In function OnDeviceResetDone: unknown reset mode"));
        return;
    }
    CDevice* device = CDevice::Current();
    NotifyCorePlugin(33, EVENT_AFTER_TARGET_RESET);
    RunProjectScriptFunction(EVENT_AFTER_TARGET_RESET);
    // Without a project function the state is read again here, so that what the plug-in's hook
    // changed is seen by the steps that follow.
    if (!IsEventFunctionDefined(EVENT_AFTER_TARGET_RESET))
        RefreshExecState(device);
    if (mode == RM_RESET_FOR_DOWNLOAD) {
        // The program file may be empty, which means a session without a program. Trace and data
        // windows are left to OnDownloadDone, which handles them once the new program is in.
        StartProgramDownload(m_programFile, QString(), DM_PROGRAM_FILE);
        return;
    }
    ResetTraceData();
    UpdateDataWindows();
    if (mode == RM_RESET_HALT) {
        ShowStatus(DiagText(163));
        if (device)
            device->RequestHaltNotification();
    } else if (mode == RM_RESET_AND_RUN) {
        ResumeTarget();
    } else if (RunToBreakSymbol() == -1 && Main() && Main()->SessionTimer(SessionMainWindow::Timer::MessageBox)) {
        // Reached when there is no break address to run to. The message is left to a timer, so
        // this handler is not held up by an open box.
        Main()->SessionTimer(SessionMainWindow::Timer::MessageBox)->start();
    }
    ActivateCodeViewForPC(pc);
    UpdateActions();
}

// ---------------------------------------------------------------- Download

U32 CSessionHandlers::DownloadChunkSize(U64 speedHz)
{
    // Must come before the division: 65535 / 1000 is 65 and would fall into the lowest class.
    if (speedHz == 0xFFFF)
        return 16000;
    // The limits are in kHz and include their upper end: 4000000 Hz is 4000 kHz and gives 8000,
    // 60000000 Hz gives 16000 and 200000000 Hz gives 32000. Above 500000 kHz the result is 0.
    const U64 kHz = speedHz / 1000;
    if (kHz <= 50000)
        return 8000;
    if (kHz <= 100000)
        return 16000;
    if (kHz <= 500000)
        return 32000;
    return 0;
}

void CSessionHandlers::StartProgramDownload(const QString& file, const QString& zone, DOWNLOAD_MODES mode)
{
    CDevice* device = CDevice::Current();
    // An empty file name is allowed for the program mode only. Such a session writes nothing but
    // still runs the project's functions and the steps after the download.
    if (!device || !device->IsConnected() || (file.isEmpty() && mode != DM_PROGRAM_FILE))
        return;
    ShowStatus(DiagText(155));
    if (Main())
        Main()->AnnounceProgramFile(SessionMainWindow::ProgramEvent::AboutToDownload, file);
    // A data file runs the project's function before the download, but cannot have its writing
    // replaced by one. A memory image below runs no project function at all.
    if (mode == DM_DATA_FILE) {
        RunProjectScriptFunction(EVENT_BEFORE_TARGET_DOWNLOAD);
        WriteProgramData(file, zone, DM_DATA_FILE);
        return;
    }
    if (mode == DM_MEMORY_IMAGE) {
        WriteProgramData(file, zone, DM_MEMORY_IMAGE);
        return;
    }
    if (mode != DM_PROGRAM_FILE) {
        WriteLogError(QStringLiteral("Error downloading file content: unknown download mode"));
        return;
    }
    m_sessionWithoutProgram = file.isEmpty();
    // The device may have changed since the program was opened: a program
    // for another core is not written into it, and the session it was to
    // start ends, as after a download that failed its verification.
    if (const QString mismatch = ProgramCoreMismatch(file); !mismatch.isEmpty()) {
        // This ending does not depend on the verification setting, unlike that of
        // OnDownloadFailed, and it comes before any of the project's download functions has run.
        WriteLogError(mismatch);
        ShowStatus(QStringLiteral("Download Failed."));
        CDeviceDataManager::Instance()->InvalidateCaches();
        m_rtosStarted = false;
        DisconnectTargetSequence();
        return;
    }
    RunProjectScriptFunction(EVENT_BEFORE_TARGET_DOWNLOAD);
    if (IsEventFunctionDefined(EVENT_TARGET_DOWNLOAD)) {
        // Here no pending finish is set, unlike for connect and reset. The script's outcome is
        // read straight after it returns and handled within this call, so its end-of-download
        // events have to stay silent or the steps after the download would run twice.
        device->SetJobEventMuted(JT_END_DOWNLOAD, true);
        RunProjectScriptFunction(EVENT_TARGET_DOWNLOAD);
        device->SetJobEventMuted(JT_END_DOWNLOAD, false);
        const int code = device->GetLastDownloadResult();
        if (code < 0)
            OnDownloadFailed(DM_PROGRAM_FILE, code);
        else
            OnDownloadDone(DM_PROGRAM_FILE);
    } else if (!file.isEmpty()) {
        WriteProgramData(file, zone, DM_PROGRAM_FILE);
    } else {
        // With nothing to write there will be no end-of-download event, so the next step is called
        // directly.
        OnDownloadDone(DM_PROGRAM_FILE);
    }
}

// Gathers the data blocks of a file, writes them as one download and posts the job that ends it.
// The chain goes on from that job's event, in OnDeviceEndDownloadDone or
// OnDeviceEndDownloadFailed.
void CSessionHandlers::WriteProgramData(const QString& file, const QString& zone, DOWNLOAD_MODES mode)
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected() || file.isEmpty())
        return;
    YFile::DataBlockList blocks;
    // The session's own program is taken from what is already loaded, first the core module's
    // sections and, if there are none, the blocks kept for a file that is not ELF. Any other file
    // is read from disk.
    if (file == m_programFile) {
        std::vector<ProgramSection> sections(Core::GetProgramSectionCount());
        for (U32 i = 0; i < U32(sections.size()); ++i)
            Core::GetProgramSection(i, &sections[i]);
        if (!sections.empty())
            blocks = YFile::LoadDataBlocksFromMemory(U32(sections.size()), sections.data());
        else if (file == m_nonElfPath)
            blocks = m_nonElfBlocks;
        // The blocks may point into the core module's image: make them own
        // their bytes before the image can change.
        for (DataBlock& block : blocks)
            block.data.detach();
        // The download still runs its course (the session goes on with what
        // the target holds), but not without saying why nothing is written.
        if (blocks.isEmpty())
            WriteLogError(QStringLiteral("Nothing is downloaded: the program file %1 holds %2")
                              .arg(file, file == m_nonElfPath ? QStringLiteral("no data") : QStringLiteral("no loadable segment")));
    } else {
        // A negative pending address means that the file's own addresses are used, so 0 is a valid
        // address to load to.
        blocks = YFile::LoadDataFile(file, m_pendingLoadAddress < 0 ? YFile::KeepFileAddresses : U64(m_pendingLoadAddress),
                                      device ? device->GetTargetAddressSize() : 0);
    }
    // The address serves one download only. It is cleared on the program file's path too, where it
    // is not used, so that it cannot shift a later data file.
    m_pendingLoadAddress = -1;

    const DEVICE_SETTINGS settings = device->GetSettings();
    const U64 speed = device->GetTIFSpeed();
    const U32 chunk = DownloadChunkSize(settings.Speed == 0xFFFF ? 0xFFFF : speed);
    const U32 writeMode = device->GetCapability(0) == 1 ? 1 : 9;
    // zoneName points into zoneText, which must therefore live until the last request at the end
    // of this method. An empty zone is passed as null.
    const QByteArray zoneText = zone.toLatin1();
    const char* zoneName = zoneText.isEmpty() ? nullptr : zoneText.constData();
    // The writes go inside a download, so that the probe programs them as
    // one (breakpoints taken out meanwhile) and its end reports the bytes
    // written; the end-of-download job closes it after the writes.
    {
        // The inner braces release the device lock before the writes are handed over, so it is not
        // held for the length of the download.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        device->BeginDownload();
    }
    CDeviceDataManager::Instance()->WriteMemBlocks(blocks, chunk, writeMode, zoneName);
    if (device->EndDownloadAsync(QFile::encodeName(file).constData(), mode) < 0) {
        // Not left open: the probe would hold back every later flash write.
        std::lock_guard<std::recursive_mutex> lock(device->DeviceThreadLock());
        device->EndDownload(false);
    }
    // The written ranges are requested with the same zone as the writes. Empty blocks are left
    // out, as they would ask for zero bytes.
    for (const DataBlock& block : std::as_const(blocks)) {
        if (!block.data.isEmpty())
            CDeviceDataManager::Instance()->RequestMem(this, block.loadAddress, U32(block.data.size()), zoneName, 0,
                                                       -1, device->GetDefaultMemAccessFlags());
    }
}

void CSessionHandlers::OnDeviceEndDownloadDone(const char* text, DOWNLOAD_MODES mode)
{
    // An event without text is ignored: it neither shows the completion nor moves the session on.
    if (!text || !text[0])
        return;
    ShowStatus(QStringLiteral("Download Complete."));
    OnDownloadDone(mode);
}

void CSessionHandlers::OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES mode, int error)
{
    OnDownloadFailed(mode, error);
}

void CSessionHandlers::OnDownloadFailed(DOWNLOAD_MODES mode, int code)
{
    const QString text = SessionMainWindow::DownloadErrorText(code);
    // A failed download is logged whether or not verification is on; with
    // it on the session stops here, so the target does not run an image
    // that is known to be wrong.
    WriteLogError(QStringLiteral("Download failed: ") + text);
    // With verification off the failure is only logged, and the session goes on through
    // OnDownloadDone as after a good download.
    if (SysVar(VAR_VERIFY_DOWNLOAD) == 1) {
        ShowStatus(QStringLiteral("Download Failed."));
        if (Main())
            Main()->ShowDownloadErrorBox(code);
        // The target may hold part of the new image, so nothing read before the download may be
        // shown as its present content.
        CDeviceDataManager::Instance()->InvalidateCaches();
        m_rtosStarted = false;
        DisconnectTargetSequence();
        return;
    }
    OnDownloadDone(mode);
}

// Common end of a download, reached from the device's event, from a project function that did the
// download, from a session without a program and from a failure that is tolerated.
void CSessionHandlers::OnDownloadDone(DOWNLOAD_MODES mode)
{
    CDevice* device = CDevice::Current();
    // Comes first, because the project's functions and the windows below may read memory that the
    // download has just changed.
    CDeviceDataManager::Instance()->InvalidateCaches();
    m_rtosStarted = false;
    switch (mode) {
    case DM_PROGRAM_FILE:
        // A project function takes over the whole set-up after the download. Without one, the
        // plug-in's hook for the time after a reset is used and the execution state is read again.
        if (IsEventFunctionDefined(EVENT_AFTER_TARGET_DOWNLOAD)) {
            RunProjectScriptFunction(EVENT_AFTER_TARGET_DOWNLOAD);
        } else {
            NotifyCorePlugin(33, EVENT_AFTER_TARGET_RESET);
            RefreshExecState(device);
        }
        // The program is in and stands where it starts: a reset vector or
        // stack it cannot start from is told now.
        if (device)
            device->ReportResetStateAfterDownload();
        if (Main())
            Main()->AnnounceProgramFile(SessionMainWindow::ProgramEvent::Downloaded, m_programFile);
        // The trace is cleared and the capture updated before the initial operation may start the
        // program, so that what this run records is not wiped.
        ResetTraceData();
        if (Main())
            Main()->UpdateInstTraceCapture(false);
        PerformInitialProgramOperation();
        UpdateDataWindows();
        break;
    case DM_DATA_FILE:
        // For a data file the plug-in's hook runs even if the project defines a function of its
        // own, and no initial operation follows: the program is left where it stands.
        NotifyCorePlugin(33, EVENT_AFTER_TARGET_RESET);
        RunProjectScriptFunction(EVENT_AFTER_TARGET_DOWNLOAD);
        if (!IsEventFunctionDefined(EVENT_AFTER_TARGET_DOWNLOAD))
            RefreshExecState(device);
        if (Main())
            Main()->AnnounceProgramFile(SessionMainWindow::ProgramEvent::Downloaded, m_programFile);
        break;
    case DM_MEMORY_IMAGE:
        break;
    default:
        WriteLogVerbose(QStringLiteral("OnDownloadDone: unimplemented download mode ") + QString::number(m_downloadMode));
        break;
    }
}

// ---------------------------------------------------------------- Initial operation

void CSessionHandlers::PerformInitialProgramOperation()
{
    // A download made in an attached session neither starts nor halts the program.
    if (SysVar(VAR_CONNECT_MODE) != CM_DOWNLOAD_RESET)
        return;
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    const I64 mode = SysVar(VAR_RESET_MODE);
    switch (mode) {
    case RM_RESET_HALT:
        // Requested before the halt job is posted, so that the request already stands when the job
        // completes.
        device->RequestHaltNotification();
        device->HaltAsync();
        break;
    case RM_BREAK_AT_SYMBOL:
        // A 0 can also mean that the processor already stands at the symbol. No job is posted
        // then, and the notification is what tells the session that it has halted there.
        if (RunToBreakSymbol() == 0) {
            device->RequestHaltNotification();
        } else {
            if (CTimer* timer = Main() ? Main()->SessionTimer(SessionMainWindow::Timer::MessageBox) : nullptr)
                timer->start();
            device->RequestHaltNotification();
            device->HaltAsync();
        }
        break;
    case RM_RESET_AND_RUN:
        device->RequestHaltNotification();
        ResumeTarget();
        break;
    default:
        WriteLogVerbose(QStringLiteral("PerformInitialProgramOperation: unimplemented reset mode: ")
                        + QString::number(mode));
        break;
    }
}

// Sends the target to the break address. Returns 0 when the run was posted or the processor is
// already there, and -1 when there is no connection or no address, which callers answer with the
// message timer.
int CSessionHandlers::RunToBreakSymbol()
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected())
        return -1;
    const U64 address = device->GetSettings().BreakAddress;
    if (address == ~U64(0))
        return -1;
    // An alignment of 0 stands for not known. It must be replaced before the remainder is taken,
    // which would otherwise divide by zero.
    U32 alignment = Core::IsInitialized() ? Core::GetInstAlignment() : 0;
    if (alignment == 0)
        alignment = 2;
    // Rounds down to an instruction boundary. With alignment 2, 0x8001 becomes 0x8000, which also
    // drops the low bit that marks Thumb code in an Arm symbol's address.
    const U64 target = address - address % alignment;
    // Where the processor stands, not a task's context a window shows.
    if (device->GetProcessorPC() == I64(target))
        return 0;
    // Running to an address starts from a halted processor, so the halt job is posted ahead of the
    // run job.
    if (!device->IsTargetHaltedCopy())
        device->HaltAsync();
    device->RunToAsync(target);
    return 0;
}

void CSessionHandlers::ResumeTarget()
{
    // Does nothing unless the last known state is halted, so a target that is already running gets
    // no second go.
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected() && device->IsTargetHaltedCopy())
        device->ContinueAsync(GO_USER);
}

// ---------------------------------------------------------------- Disconnect

void CSessionHandlers::DisconnectTargetSequence()
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected())
        return;
    // The plug-in, the project's function and the OS plug-in are told while the connection still
    // stands, so they can still reach the target. The disconnect job is posted only after them.
    NotifyCorePlugin(32, EVENT_BEFORE_TARGET_DISCONNECT);
    RunProjectScriptFunction(EVENT_BEFORE_TARGET_DISCONNECT);
    OsPluginOnDebugEnd();
    m_rtosStarted = false;
    // Delivered at once to every listener: the poll and trace capture stop.
    PostAboutToDisconnectEvent();
    DEVICE_JOB job;
    // Clears the fields that are not set here, so that the job carries no leftover stack contents.
    std::memset(&job, 0, sizeof job);
    job.Type = JT_DISCONNECT;
    ScheduleJob(device, &job);
}

void CSessionHandlers::OnDeviceDisconnectDone()
{
    WriteLogInfo(DiagText(169));
    ShowStatus(DiagText(164));
    // Also ends the progress display that an attach to a running target may have started.
    EndProgressDisplay();
    ShowConnectionInfo();
    UpdateActions();
    UpdateWindowTitle();
    // The main window's own handler then takes up what was pending after
    // the stop (reopening a project, closing).
    RunProjectScriptFunction(EVENT_AFTER_TARGET_DISCONNECT);
}
