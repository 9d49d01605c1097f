// The debug session's rows of the command handler table.
#include "session/CSessionHandlers.h"

#include "commands/CommandHandlers.h"
#include "commands/CommandIds.h"

// Pairs each command number with a callable that runs one handler on this object. The list is
// built anew on every call, but the callables hold a plain pointer to this object, so a table that
// keeps them must not call them after the object is gone.
QList<CommandHandlerRow> CSessionHandlers::CommandHandlerRows()
{
    using namespace CommandId;
    // Wraps a member function as a callable without arguments. The inner lambda copies both this
    // and the member pointer, so it stays valid after this method has returned. Only non-static
    // members that take nothing and return nothing fit the parameter type. The brackets around
    // this->*handler are required, because a call binds more tightly than the ->* operator. For
    // example, of(&CSessionHandlers::OnActionDebugHaltTriggered) gives a callable that runs
    // OnActionDebugHaltTriggered on this object.
    const auto of = [this](void (CSessionHandlers::*handler)()) { return [this, handler] { (this->*handler)(); }; };
    // Some commands share a handler: DebugStart, DebugDownloadReset, DebugAttach and
    // DebugAttachHalt run the start handler, and DebugReset, DebugResetBreakAtSymbol,
    // DebugResetHalt and DebugResetRun the reset handler. The callable passes no command number,
    // so a shared handler cannot learn from the call which command ran it. Other handlers fetch
    // their arguments under a fixed number, as the one for TargetSetReg does. A row that pairs a
    // number with the wrong handler still compiles, but that handler would then look up the
    // arguments of a different command.
    return {
        {FileNewProject, of(&CSessionHandlers::OnActionFileNewProjectTriggered)},
        {FileOpen, of(&CSessionHandlers::OnActionFileOpenTriggered)},
        {FileExportDasm, of(&CSessionHandlers::OnActionFileExportDasmTriggered)},
        {EditPreference, of(&CSessionHandlers::OnActionEditPreferenceTriggered)},
        {EditSysVar, of(&CSessionHandlers::OnActionEditSysVarTriggered)},
        {ToolsTraxoSettings, of(&CSessionHandlers::OnActionToolsTraxoSettingsTriggered)},
        {ToolsPreferences, of(&CSessionHandlers::OnActionToolsPreferencesTriggered)},
        {ToolsSysVars, of(&CSessionHandlers::OnActionToolsSysVarsTriggered)},
        {ToolsTraceSettings, of(&CSessionHandlers::OnActionToolsTraceSettingsTriggered)},
        {ProjConfigSWO, of(&CSessionHandlers::OnActionProjectConfigSWOTriggered)},
        {ProjSetSWO, of(&CSessionHandlers::OnActionProjectSetSWOTriggered)},
        {ProjSetTraceSource, of(&CSessionHandlers::OnActionProjectSetTraceSourceTriggered)},
        {ProjSetTracePortWidth, of(&CSessionHandlers::OnActionProjectSetTracePortWidthTriggered)},
        {ProjSetMemZoneRunning, of(&CSessionHandlers::OnActionProjectSetMemZoneRunningTriggered)},
        {ProjSetTraceTiming, of(&CSessionHandlers::OnActionProjectSetTraceTimingTriggered)},
        {ProjSetTraceFile, of(&CSessionHandlers::OnActionProjectSetTraceFileTriggered)},
        {ProjSetBPType, of(&CSessionHandlers::OnActionProjectSetBPTypeTriggered)},
        {ProjDisableSessionSave, of(&CSessionHandlers::OnActionProjectDisableSessionSaveTriggered)},
        {ProjSetConsoleLogFile, of(&CSessionHandlers::OnActionProjectSetConsoleLogFileTriggered)},
        {DebugStart, of(&CSessionHandlers::OnActionDebugStartTriggered)},
        {DebugStop, of(&CSessionHandlers::OnActionDebugStopTriggered)},
        {DebugConnect, of(&CSessionHandlers::OnActionDebugConnectTriggered)},
        {DebugDisconnect, of(&CSessionHandlers::OnActionDebugDisconnectTriggered)},
        {DebugDownload, of(&CSessionHandlers::OnActionDebugDownloadTriggered)},
        {DebugContinue, of(&CSessionHandlers::OnActionDebugContinueTriggered)},
        {DebugHalt, of(&CSessionHandlers::OnActionDebugHaltTriggered)},
        {DebugReset, of(&CSessionHandlers::OnActionDebugResetTriggered)},
        {DebugStepInto, of(&CSessionHandlers::OnActionDebugStepIntoTriggered)},
        {DebugStepOver, of(&CSessionHandlers::OnActionDebugStepOverTriggered)},
        {DebugStepOut, of(&CSessionHandlers::OnActionDebugStepOutTriggered)},
        {DebugSetNextPC, of(&CSessionHandlers::OnActionDebugSetNextPCTriggered)},
        {DebugSetNextStmnt, of(&CSessionHandlers::OnActionDebugSetNextStmntTriggered)},
        {DebugRunTo, of(&CSessionHandlers::OnActionDebugRunToTriggered)},
        {DebugSetResetMode, of(&CSessionHandlers::OnActionDebugSetResetModeTriggered)},
        {DebugSetConnectMode, of(&CSessionHandlers::OnActionDebugSetConnectModeTriggered)},
        {DebugReadIntoInstCache, of(&CSessionHandlers::OnActionDebugReadIntoInstCacheTriggered)},
        {DebugIsHalted, of(&CSessionHandlers::OnActionDebugIsHaltedTriggered)},
        {DebugLoadSnapshot, of(&CSessionHandlers::OnActionDebugLoadSnapshotTriggered)},
        {DebugSaveSnapshot, of(&CSessionHandlers::OnActionDebugSaveSnapshotTriggered)},
        {DebugDownloadReset, of(&CSessionHandlers::OnActionDebugStartTriggered)},
        {DebugAttach, of(&CSessionHandlers::OnActionDebugStartTriggered)},
        {DebugAttachHalt, of(&CSessionHandlers::OnActionDebugStartTriggered)},
        {DebugResetBreakAtSymbol, of(&CSessionHandlers::OnActionDebugResetTriggered)},
        {DebugResetHalt, of(&CSessionHandlers::OnActionDebugResetTriggered)},
        {DebugResetRun, of(&CSessionHandlers::OnActionDebugResetTriggered)},
        {SetDevice, of(&CSessionHandlers::OnActionSetDeviceTriggered)},
        {SetTraxoScript, of(&CSessionHandlers::OnActionSetTraxoScriptTriggered)},
        {SetTraxoLogFile, of(&CSessionHandlers::OnActionSetTraxoLogFileTriggered)},
        {ProjAddSvdFile, of(&CSessionHandlers::OnActionProjectAddSvdFileTriggered)},
        {SetHostInterface, of(&CSessionHandlers::OnActionSetHostIFTriggered)},
        {SetTargetInterface, of(&CSessionHandlers::OnActionSetTargetIFTriggered)},
        {SetTIFSpeed, of(&CSessionHandlers::OnActionSetTIFSpeedTriggered)},
        {SetJTAGConfig, of(&CSessionHandlers::OnActionSetJTAGConfigTriggered)},
        {ProjAddRootPath, of(&CSessionHandlers::OnActionProjectAddRootPathTriggered)},
        {ProjAddSearchPath, of(&CSessionHandlers::OnActionProjectAddSearchPathTriggered)},
        {ProjAddFileAlias, of(&CSessionHandlers::OnActionProjectAddFileAliasTriggered)},
        {ProjAddPathSubstitute, of(&CSessionHandlers::OnActionProjectAddPathSubstituteTriggered)},
        {ProjSetCorePlugin, of(&CSessionHandlers::OnActionProjectSetCorePluginTriggered)},
        {ProjRelocateSymbols, of(&CSessionHandlers::OnActionProjectRelocateSymbolsTriggered)},
        {ProjSetOSPlugin, of(&CSessionHandlers::OnActionProjectSetOSPluginTriggered)},
        {OSAddContextSwitchSymbol, of(&CSessionHandlers::OnActionOSAddContextSwitchSymbolTriggered)},
        {ProjSetDasmPlugin, of(&CSessionHandlers::OnActionProjectSetDasmPluginTriggered)},
        {TargetWriteU64, of(&CSessionHandlers::OnActionTargetWriteU64Triggered)},
        {TargetWriteU32, of(&CSessionHandlers::OnActionTargetWriteU32Triggered)},
        {TargetWriteU16, of(&CSessionHandlers::OnActionTargetWriteU16Triggered)},
        {TargetWriteU8, of(&CSessionHandlers::OnActionTargetWriteU8Triggered)},
        {TargetReadU64, of(&CSessionHandlers::OnActionTargetReadU64Triggered)},
        {TargetReadU32, of(&CSessionHandlers::OnActionTargetReadU32Triggered)},
        {TargetReadU16, of(&CSessionHandlers::OnActionTargetReadU16Triggered)},
        {TargetReadU8, of(&CSessionHandlers::OnActionTargetReadU8Triggered)},
        {TargetReadMemory, of(&CSessionHandlers::OnActionTargetReadMemoryTriggered)},
        {TargetSetReg, of(&CSessionHandlers::OnActionTargetSetRegTriggered)},
        {TargetGetReg, of(&CSessionHandlers::OnActionTargetGetRegTriggered)},
        {RegisterGetAddr, of(&CSessionHandlers::OnActionRegisterGetAddrTriggered)},
        {TargetSetEndianess, of(&CSessionHandlers::OnActionTargetSetEndianessTriggered)},
        {TargetPowerOn, of(&CSessionHandlers::OnActionTargetPowerTriggered)},
        {ExecConnect, of(&CSessionHandlers::OnActionExecConnectTriggered)},
        {ExecReset, of(&CSessionHandlers::OnActionExecResetTriggered)},
        {ExecDownload, of(&CSessionHandlers::OnActionExecDownloadTriggered)},
        {DebugExec, of(&CSessionHandlers::OnActionExecCmdTriggered)},
    };
}

// Registers the rows and returns how many were taken up. AddCommandHandlers hands back a list,
// whose length is subtracted as the rows it did not take: with 10 rows offered and 2 handed back,
// the result is 8. A result below the number of rows therefore tells the caller that some commands
// of the session have no handler from here.
int CSessionHandlers::AddCommandHandlersToTable()
{
    // Kept in a local so that the list that is counted is the same one that is registered; calling
    // CommandHandlerRows twice would build two separate sets of callables.
    const QList<CommandHandlerRow> rows = CommandHandlerRows();
    // This object is passed along with the rows because their callables run on it. The difference
    // is taken in Qt's size type and narrowed to int at the end, which is ample for a table of
    // this length.
    return int(rows.size() - AddCommandHandlers(this, rows).size());
}
