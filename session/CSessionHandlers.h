#pragma once
// The debug session and the command handlers that drive it: the chain of
// connect, reset, download and the initial program operation with the
// project's event functions at fixed points; the Debug.* and Exec.*
// commands; the main window's reactions to device events and its periodic
// poll; system-variable reactions; opening program files and projects; the
// probe and target-interface settings commands; and the target memory
// commands that scripts use.
//
// Handlers are parameterless members named OnAction<Group><Name>Triggered,
// entered by id into the command handler table (SessionCommandTable.cpp). The object is the main window's device
// event listener: it receives the reset that precedes a download.
// User-interface thread only.
#include "commands/CommandHandlers.h"
#include "debuginfo/FileWorker.h"
#include "foundation/Types.h"
#include "target/CDeviceEventListener.h"
#include "target/DeviceTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CDevice;
class CFileFinder;
class CStatusBar;
class SessionMainWindow;
namespace Core {
class ProgramItems;
}

// The interface speed in Hz that Project.SetTIFSpeed queues for a text; -1
// when the text is no speed.
I64 ParseTIFSpeedArgument(const QString& text);
// The trace's core clock (never 0) and its traced-instruction limit, as the
// system variables last set them.
U64 TraceCoreClockHz();
U64 TraceMaxInstCount();

class CSessionHandlers : public QObject, public CDeviceEventListener {
    Q_OBJECT
public:
    // A session without a main window: what needs one does nothing.
    CSessionHandlers();
    // The main window's session, a child of it: it asks the main window
    // until that says it is being destroyed.
    explicit CSessionHandlers(SessionMainWindow* main);
    ~CSessionHandlers() override;

    // The main window the session asks; null when it has none or the main
    // window is being destroyed.
    SessionMainWindow* Main() const { return m_main; }

    // The one session object of the program, or null.
    static CSessionHandlers* Current();

    // The session's rows of the command handler table.
    QList<CommandHandlerRow> CommandHandlerRows();
    // Enters them into the table; the number entered.
    int AddCommandHandlersToTable();

    // --- Event functions --------------------------------------------------
    // The event function's result; -1 when refused (main window closing).
    int RunProjectScriptFunction(int id);
    int RunProjectScriptFunctionByName(const QString& name);
    // Whether the loaded, healthy project script defines event function id.
    static bool IsEventFunctionDefined(int id);
    // While set, every event function is refused with a warning.
    void SetMainWindowClosing(bool closing) { m_closing = closing; }
    bool IsMainWindowClosing() const;

    // --- Session sequence -------------------------------------------------
    void ConnectTargetSequence(CONNECT_MODES mode);
    void ResetTargetSequence(RESET_MODES mode);
    void StartProgramDownload(const QString& file, const QString& zone, DOWNLOAD_MODES mode);
    void WriteProgramData(const QString& file, const QString& zone, DOWNLOAD_MODES mode);
    void PerformInitialProgramOperation();
    int RunToBreakSymbol();
    void ResumeTarget();
    void DisconnectTargetSequence();
    void OnDownloadDone(DOWNLOAD_MODES mode);
    void OnDownloadFailed(DOWNLOAD_MODES mode, int code);
    // The text of a download error code.
    // Bytes per download write for the interface speed (Hz; 0xFFFF adaptive);
    // 0 for no limit.
    static U32 DownloadChunkSize(U64 speedHz);

    // --- Opening files ----------------------------------------------------
    void OpenFile(const QString& path);
    // File.Open without a file: the "Open File" dialog, in the default open
    // folder, which then follows the choice; empty when cancelled.
    QString AskFileToOpen();
    void OpenProgramFile(const QString& path);
    void OpenElfProgramFile(const QString& path);
    void OpenBinProgramFile(const QString& path);
    void OpenOtherProgramFile(const QString& path);
    void StoreNonElfProgramData(const QString& path);
    void ConfigTargetForProgramEndianess();
    void OnProgramFileOpened(const QString& path);
    void OpenProjectAsync(const QString& path);
    void OnProjectFileOpened(const QString& path);
    // Opens the project the start-up options name, or builds one from them;
    // false when the options name no project and too little to build one.
    bool CreateProjectFromCmdLine();
    void CreateProject(const QString& path, const QStringList& lines, bool allowDialogs);
    // After a project opened: 0 without hints, 1 with hints (shown or not),
    // -1 when the user turned the shown warnings down.
    int CheckProjectWarnings(bool showDialog);
    QString ProgramFilePath() const { return m_programFile; }
    void SetPendingLoadAddress(I64 address) { m_pendingLoadAddress = address; }
    I64 PendingLoadAddress() const { return m_pendingLoadAddress; }
    // Bit 0: opened interactively (a download is offered); bit 1: reload.
    // Kept by the main window, which also sets them; cleared after each
    // program file open.
    void SetOpenRequestFlags(int flags);
    int OpenRequestFlags() const;
    // Opens a file as a document of the source window.
    void OpenSourceDocument(const QString& path);
    void SetDownloadMode(DOWNLOAD_MODES mode) { m_downloadMode = mode; }

    // --- System variables ---------------------------------------------------
    void OnSysVarChanged(int index, I64 value);
    bool OnSysVarConnectModeChanged(I64 value);
    bool OnSysVarResetModeChanged(I64 value);
    void OnSysVarBreakAtThisSymbolChanged();
    void UpdateBreakAtSymbolAddress(const QString& text);
    // Checks VAR_MEM_ZONE_RUNNING against the device's zones; an unknown
    // zone is reported (as Edit.SysVar's error, else in the log) and cleared.
    void ApplyRunningMemZone(bool asCommandError);
    QString MemZoneErrorText(bool plain) const;
    void OnSysVarTracePortDelayChanged(int index, I64 value);
    void CheckTraceSource();
    void OnTraceTimestampsDisabled();
    void OnPreferenceTimestampFormatChanged(I64 value);

    // --- Poll and connection info -----------------------------------------
    void ShowConnectionInfo();
    void UpdateActionDebugHaltResume();
    void NotifyCorePluginAfterTargetHalt();
    // The emulation question, when an open window needs memory of the
    // running target and the probe cannot read it without halting.
    void AskForBackgroundAccessIfNeeded();
    // Reads the range into the instruction cache (the main window keeps the
    // pending range).
    void ReadTargetIntoInstCache(U64 address, U64 size);

    // --- Listener overrides ----------------------------------------------
    // The reset that precedes a download is reported to the session only.
    bool HearsResetForDownload() const override { return true; }
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceConnectFailed(CONNECT_MODES mode) override;
    void OnDeviceConnectCanceled(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U64 pc) override;
    void OnDeviceStepped(U64 pc) override;
    void OnDeviceStepInstFailed(U64 pc) override;
    void OnDeviceStepIntoFailed(U64 pc) override;
    void OnDeviceStepOverFailed(U64 pc) override;
    void OnDeviceStepOutFailed(U64 pc) override;
    void OnDeviceEndDownloadDone(const char* text, DOWNLOAD_MODES mode) override;
    void OnDeviceEndDownloadFailed(const char* text, DOWNLOAD_MODES mode, int error) override;
    void OnDeviceReadMemDone(U64 address, U32 count, const char* zone, U8* data, U8* status) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceSetExecStateDone(U64 pc, U8 pcState, U64 sp, U8 spState) override;
    void OnDeviceConfigParamChanged(int id, int value) override;
    void OnDeviceConnectionLost() override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceAboutToResume(RESUME_MODES mode) override;
    void OnDeviceSetStatusMsg(const char* text) override;
    void OnDeviceSetProgressMsg(const char* text) override;
    void OnDeviceStartProgress(int first, int last) override;
    void OnDeviceEndProgress() override;
    void OnDeviceSetProgressValue(int value) override;
    void OnDeviceWPStateChanged() override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;

signals:
    // Every status text the session shows, in order.
    void StatusTextShown(QString text);
    // An event function ran (or was refused, result -1).
    void EventFunctionCalled(int id, int result);
    // A step job came back failed (for example refused while the target ran).
    void StepFailed(int jobType, U64 pc);

public slots:
    // Session.
    void OnActionDebugStartTriggered();
    void OnActionDebugStopTriggered();
    void OnActionDebugConnectTriggered();
    void OnActionDebugDisconnectTriggered();
    void OnActionDebugDownloadTriggered();
    void OnActionDebugContinueTriggered();
    void OnActionDebugHaltTriggered();
    void OnActionDebugResetTriggered();
    void OnActionDebugStepIntoTriggered();
    void OnActionDebugStepOverTriggered();
    void OnActionDebugStepOutTriggered();
    void OnActionDebugSetNextPCTriggered();
    void OnActionDebugSetNextStmntTriggered();
    void OnActionDebugRunToTriggered();
    void OnActionDebugSetResetModeTriggered();
    void OnActionDebugSetConnectModeTriggered();
    void OnActionDebugReadIntoInstCacheTriggered();
    void OnActionDebugIsHaltedTriggered();
    void OnActionExecCmdTriggered();
    void OnActionExecConnectTriggered();
    void OnActionExecResetTriggered();
    void OnActionExecDownloadTriggered();
    // Debug snapshots (Debug.LoadSnapshot, Debug.SaveSnapshot).
    void OnActionDebugLoadSnapshotTriggered();
    void OnActionDebugSaveSnapshotTriggered();

    // Files.
    void OnActionFileOpenTriggered();
    void OnActionFileNewProjectTriggered();
    void OnActionFileExportDasmTriggered();
    // Saving, closing, loading and locating (FileCommands.cpp).
    void OnActionFileSaveTriggered();
    void OnActionFileSaveAllTriggered();
    void OnActionFileSaveProjAsTriggered();
    void OnActionFileCloseTriggered();
    void OnActionFileCloseAllTriggered();
    void OnActionFileCloseAllButThisTriggered();
    void OnActionFileCloseAllUneditedTriggered();
    void OnActionFileLoadTriggered();
    void OnActionFileOpenRecentProgramTriggered();
    void OnActionFileOpenProjectInEditorTriggered();
    void OnActionFileLocateOnDiskTriggered();
    void OnActionFileSelectInExplorerTriggered();
    // The about box and the user manual (HelpCommands.cpp).
    void OnActionHelpAboutTriggered();
    void OnActionHelpUserGuideTriggered();
    // Writes the project to the path, renames it in the recent projects and
    // retitles the main window; false when it could not be written.
    bool SaveProjectTo(const QString& path);
    // Logs how many source paths the file finder resolved and missed.
    void OnFilePathResolutionStatsChanged();
    // A source file found under another path: the debug information and the
    // source files window take the new one.
    void OnSrcFileLocated(const QString& oldPath, const QString& newPath);
    // The project's path-resolution settings changed: missing files are
    // looked for again and their documents reopened.
    void OnFilePathResolutionSettingsChanged();

    // Probe and target-interface settings.
    void OnActionSetDeviceTriggered();
    void OnActionSetTraxoScriptTriggered();
    void OnActionSetTraxoLogFileTriggered();
    void OnActionSetHostIFTriggered();
    void OnActionSetTargetIFTriggered();
    void OnActionSetTIFSpeedTriggered();
    void OnActionSetJTAGConfigTriggered();
    void OnActionTargetSetEndianessTriggered();
    void OnActionTargetPowerTriggered();

    // Target memory.
    void OnActionTargetReadU8Triggered();
    void OnActionTargetReadU16Triggered();
    void OnActionTargetReadU32Triggered();
    void OnActionTargetReadU64Triggered();
    void OnActionTargetWriteU8Triggered();
    void OnActionTargetWriteU16Triggered();
    void OnActionTargetWriteU32Triggered();
    void OnActionTargetWriteU64Triggered();
    void OnActionTargetReadMemoryTriggered();
    void OnActionTargetFillMemoryTriggered();
    void OnActionTargetSaveMemoryTriggered();
    void OnActionTargetLoadMemoryTriggered();
    void OnActionTargetSetAccessWidthTriggered();

    // Registers by name (RegisterCommands.cpp).
    void OnActionTargetSetRegTriggered();
    void OnActionTargetGetRegTriggered();
    void OnActionRegisterGetAddrTriggered();
    // Without a register group loaded, the core's CPU register set file is
    // added to the project.
    void LoadDefaultCpuRegisterFile();
    // The snapshot dialog's memory and register selection for a newly
    // opened or created project, then that project's user-file lines.
    void ResetSnapshotSelection(const QString& projectPath);
    // The project's register files become the first register window's
    // peripheral files and the CPU register set file of the core.
    void SyncProjectRegisterFiles();

    // Timers and main-window signals.
    void OnPeriodicUpdateTimerTimeout();
    void OnTargetHaltedAndTOElapsed();
    void OnMessageBoxTimerTimeout();
    void OnSysVarEdited(int index, I64 value);
    void OnUserPreferenceChanged(int index, I64 value);

    // Project commands that say where the program's environment is found
    // (ProjectPathCommands.cpp).
    void OnActionProjectAddSvdFileTriggered();
    void OnActionProjectAddRootPathTriggered();
    void OnActionProjectAddSearchPathTriggered();
    void OnActionProjectAddFileAliasTriggered();
    void OnActionProjectAddPathSubstituteTriggered();
    void OnActionProjectSetCorePluginTriggered();
    void OnActionProjectRelocateSymbolsTriggered();
    void OnProjectFileClosed(const QString& path);
    // Plug-in scripts (ScriptPluginCommands.cpp).
    void OnActionProjectSetOSPluginTriggered();
    void OnActionOSAddContextSwitchSymbolTriggered();
    void OnActionProjectSetDasmPluginTriggered();
    // The memory map's segments (MemoryMapCommands.cpp).
    void OnActionTargetLoadMemoryMapTriggered();
    void OnActionTargetAddMemorySegmentTriggered();

    // Edit.SysVar and Edit.Preference: set a system variable or preference
    // from its name and value texts.
    void OnActionEditSysVarTriggered();
    void OnActionToolsTraxoSettingsTriggered();
    void OnActionToolsPreferencesTriggered();
    void OnActionToolsSysVarsTriggered();
    void OnActionToolsTraceSettingsTriggered();
    void OnActionElfGetBaseAddrTriggered();
    void OnActionElfGetEntryPointPCTriggered();
    void OnActionElfGetEntryFuncPCTriggered();
    void OnActionElfGetExprValueTriggered();
    void OnActionElfGetEndianessTriggered();
    void OnActionElfSetConfigTriggered();
    void OnActionProjectConfigSWOTriggered();
    void OnActionProjectSetSWOTriggered();
    void OnActionProjectSetTraceSourceTriggered();
    void OnActionProjectSetTracePortWidthTriggered();
    void OnActionProjectSetMemZoneRunningTriggered();
    void OnActionProjectSetTraceTimingTriggered();
    void OnActionProjectSetTraceFileTriggered();
    void OnActionProjectSetBPTypeTriggered();
    void OnActionProjectDisableSessionSaveTriggered();
    void OnActionProjectSetConsoleLogFileTriggered();
    // Semihosting, VDX capture and the terminal log.
    void OnActionSetSemihostingTriggered();
    void OnActionConfigSemihostingTriggered();
    void OnActionSetVDXTriggered();
    void OnActionAddVDXSearchRangeTriggered();
    void OnActionProjectSetTerminalLogFileTriggered();
    void OnActionToolsSemihostSettingsTriggered();
    void OnActionEditPreferenceTriggered();
    // Snapshot values of the project's snapshot event functions
    // (SnapshotValueCommands.cpp).
    void OnActionSnapshotSaveRegTriggered();
    void OnActionSnapshotSaveU32Triggered();
    void OnActionSnapshotReadRegTriggered();
    void OnActionSnapshotReadU32Triggered();
    void OnActionSnapshotLoadRegTriggered();
    void OnActionSnapshotLoadU32Triggered();
    // The clipboard and an item's display format (EditCommands.cpp).
    void OnActionEditCopyTriggered();
    void OnActionEditDisplayFormatTriggered();
    // Debug windows by name (WindowCommands.cpp).
    void OnActionWindowCloseTriggered();
    void OnActionWindowCloseAllTriggered();
    void OnActionWindowDockTriggered();
    void OnActionWindowUndockTriggered();
    void OnActionWindowSetDisplayFormatTriggered();
    void OnActionWindowClearTriggered();
    void OnActionWindowExpandAllTriggered();
    void OnActionWindowCollapseAllTriggered();
    void OnActionWindowWaitForUpdateTriggered();
    void OnActionWindowShowRegistersTriggered();
    void OnActionWindowShowMemoryTriggered();
    // Tool bars, utilities and script calls (UtilityCommands.cpp).
    void OnActionToolbarShowTriggered();
    void OnActionToolbarCloseTriggered();
    void OnActionUtilSleepTriggered();
    void OnActionUtilLogTriggered();
    void OnActionUtilLogHexTriggered();
    void OnActionScriptExecTriggered();
    void OnActionScriptDefineConstTriggered();

private:
    void RunEditSysVarCommand(int id);
    // Runs Edit.SysVar for the variable as if the user had typed it; its
    // errors are Edit.SysVar's.
    void RunEditSysVarFor(const char* key, const QString& value);
    void AddFinderPaths(int id, void (*add)(CFileFinder*, const QStringList&));
    static void UpdateLocalScopeAt(U64 pc);
    // Whichever started the handler: the action, the button or null.
    // The menu entry, button or action that triggered the running command.
    QObject* Sender() const { return CommandTriggerSource(); }
    // The main window's status bar; null while there is no main window.
    CStatusBar* StatusBar() const;
    void ShowStatus(const QString& text);
    void UpdateActions();
    void UpdateWindowTitle();
    void ResetTraceData();
    void UpdateDataWindows();
    void ActivateCodeViewForPC(U64 pc);
    // The core support plug-in's notification entries (31 to 35).
    void NotifyCorePlugin(int entry, int eventId);
    void EndProgressDisplay();
    void ReloadCorePlugin();
    void OnStepJobFailed(int jobType, U64 pc);
    void StepCommand(int id, int jobType);
    bool ResolveCodeAddress(const QString& text, U64* address);
    void WritePC(int id, U64 address);
    void ReadValueCommand(int id, unsigned size);
    void WriteValueCommand(int id, unsigned size);
    void BackupWindowStates(const QString& oldProgramPath);
    void RestoreWindowStates(const QString& newProgramPath);

    bool m_closing = false;
    SessionMainWindow* m_main = nullptr;
    QString m_programFile;
    // Why the last program file asked for was not opened (built for another
    // core); empty once a program opens or none is asked for.
    QString m_refusedProgram;
    // The session's download had no program file: the target holds none.
    bool m_sessionWithoutProgram = false;
    qint64 m_openStartMs = 0;
    DOWNLOAD_MODES m_downloadMode = DM_PROGRAM_FILE;
    I64 m_pendingLoadAddress = -1;
    // A non-ELF program's blocks, when the core module holds no image for it.
    YFile::DataBlockList m_nonElfBlocks;
    QString m_nonElfPath;
    // The core module's record of a non-ELF program, which holds its image.
    std::unique_ptr<Core::ProgramItems> m_nonElfProgram;
    int m_lastResumeMode = 0;
    bool m_lastBacktraceMode = false;
    bool m_rtosStarted = false;
    bool m_onProjectLoadRunning = false;
    // Canonical paths of the projects opened one by the load function of
    // the one before, the first opened by anything else.
    QStringList m_projectChain;
};
