// The Debug.* and Exec.* command handlers: connect, disconnect, download,
// run control, steps, moving the PC, run to a location, the connect and
// reset modes, and the script primitives of replacing event functions.
#include "session/CSessionHandlers.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptConstants.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/MessageLog.h"
#include "foundation/FileFinder.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "mainwindow/SessionMainWindow.h"
#include "ui/StandardQuestions.h"
#include "session/SessionTexts.h"
#include "target/CDevice.h"
#include "target/DeviceJobRing.h"
#include "target/CDeviceEventListener.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/JobTypes.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindow.h"
#include "views/timeline/CSnapshotDialog.h"
#include "target/snapshot/DebugSnapshot.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMutex>
#include <QToolButton>

#include <chrono>
#include <thread>

namespace {

enum : int {
    ID_DEBUG_START = 39,
    ID_DEBUG_STOP = 40,
    ID_DEBUG_CONNECT = 41,
    ID_DEBUG_DISCONNECT = 42,
    ID_DEBUG_DOWNLOAD = 43,
    ID_DEBUG_CONTINUE = 44,
    ID_DEBUG_HALT = 45,
    ID_DEBUG_RESET = 46,
    ID_DEBUG_STEP_INTO = 47,
    ID_DEBUG_STEP_OVER = 48,
    ID_DEBUG_STEP_OUT = 49,
    ID_DEBUG_SET_NEXT_PC = 50,
    ID_DEBUG_SET_NEXT_STATEMENT = 51,
    ID_DEBUG_RUN_TO = 52,
    ID_DEBUG_SET_RESET_MODE = 53,
    ID_DEBUG_SET_CONNECT_MODE = 54,
    ID_DEBUG_READ_INTO_INST_CACHE = 55,
    ID_DEBUG_IS_HALTED = 56,
    ID_LOAD_SNAPSHOT = 57,
    ID_SAVE_SNAPSHOT = 58,
    ID_EXEC_CONNECT = 223,
    ID_EXEC_RESET = 224,
    ID_EXEC_DOWNLOAD = 225,
    ID_EXEC_COMMAND = 226,
};

void Fail(int id, int message, const QString& detail = QString())
{
    SetCommandError(id, DiagText(message), detail);
}

// At most the events of one full ring are delivered ahead of a command.
constexpr int kMaxEventsBeforeCommand = 10000;
// How many milliseconds a halt report marked queued may take to be posted.
constexpr int kMaxWaitsForPostedReport = 1000;

// A halt the device has reported but the windows have not yet heard of
// (a script that saw the target halted) is shown first, so that the next
// command neither comes before its halt nor takes the halt for a run still
// going on. The device marks its report queued just before it posts it: a
// mark with nothing yet to deliver is waited for briefly, not taken for a
// run.
void DeliverQueuedHaltReport(CDevice* device)
{
    int idle = 0;
    for (int i = 0; device && device->IsHaltReportQueued() && i < kMaxEventsBeforeCommand; ++i) {
        if (DrainDeviceEvents(1) != 0)
            continue;
        if (++idle > kMaxWaitsForPostedReport)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const char* const kConnectModeNames[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
const char* const kResetModeNames[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};

// The tool button takes the mode action's icon, tool tip (with the hot key
// of the command it starts) and status tip.
void ShowModeOnButton(QToolButton* button, QAction* mode, int commandId)
{
    if (!button || !mode)
        return;
    button->setIcon(mode->icon());
    QString tip = mode->toolTip();
    const QString key = GetCommandDefinition(commandId).hotKey;
    if (!key.isEmpty())
        tip += QStringLiteral(" (") + key + QLatin1Char(')');
    button->setToolTip(tip);
    button->setStatusTip(mode->statusTip());
}

} // namespace

// ---------------------------------------------------------------- Session

void CSessionHandlers::OnActionDebugStartTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_START, -1))
        return;
    CDevice* device = CDevice::Current();
    SessionMainWindow* main = Main();
    QObject* from = Sender();
    const SessionMainWindow::ModeControls start = main ? main->StartControls() : SessionMainWindow::ModeControls{};
    if (device && device->IsConnected()) {
        // Download & Reset stays enabled while connected: it downloads the
        // program again and resets, as a connect in that mode does once
        // connected.
        if (main && from && from == start.modes[CM_DOWNLOAD_RESET]) {
            ExecuteCommand(ID_DEBUG_SET_CONNECT_MODE, QString::fromLatin1(kConnectModeNames[CM_DOWNLOAD_RESET]));
            ResetTargetSequence(RM_RESET_FOR_DOWNLOAD);
            return;
        }
        Fail(ID_DEBUG_START, 25);
        return;
    }
    if (main && from == start.button) {
        StoreCommandArguments(ID_DEBUG_START, QStringList());
        if (start.menu)
            start.menu->trigger();
        return;
    }
    if (main) {
        for (int mode = 0; mode < 3; ++mode) {
            if (from && from == start.modes[mode]) {
                ExecuteCommand(ID_DEBUG_SET_CONNECT_MODE, QString::fromLatin1(kConnectModeNames[mode]));
                TriggerCommandAction(ID_DEBUG_START);
                return;
            }
        }
    }
    // A session that downloads would start on whatever the target holds:
    // the program asked for was refused and none is open.
    if (m_programFile.isEmpty() && !m_refusedProgram.isEmpty() && SysVar(VAR_CONNECT_MODE) == CM_DOWNLOAD_RESET) {
        const QString text = QStringLiteral("No program to start: ") + m_refusedProgram;
        ShowStatus(QStringLiteral("No program to start."));
        SetCommandError(ID_DEBUG_START, text, QString());
        UpdateActions();
        return;
    }
    // Sources edited or saved since the program was opened no longer match
    // it: the user decides whether to debug with them, and is then not told
    // again for each file.
    auto* source = main ? qobject_cast<CSourceWindow*>(main->DebugWindow(SessionMainWindow::Window::Source)) : nullptr;
    if (source) {
        const bool modified = source->HasModifiedDocument(true) || source->HasDocumentWithUnsavedChanges(true);
        source->SetShowSrcDocModifiedNotifications(!modified);
        if (modified && AskStartWithModifiedSources() != 1) {
            UpdateActions();
            OnDeviceConnectCanceled(CONNECT_MODES(SysVar(VAR_CONNECT_MODE)));
            return;
        }
    }
    if (IsEventFunctionDefined(EVENT_DEBUG_START)) {
        RunProjectScriptFunction(EVENT_DEBUG_START);
        return;
    }
    ConnectTargetSequence(CONNECT_MODES(SysVar(VAR_CONNECT_MODE)));
}

void CSessionHandlers::OnActionDebugConnectTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_CONNECT, -1))
        return;
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        Fail(ID_DEBUG_CONNECT, 25);
        return;
    }
    ConnectTargetSequence(CONNECT_MODES(SysVar(VAR_CONNECT_MODE)));
}

void CSessionHandlers::OnActionDebugStopTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_STOP, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_STOP, 26);
        return;
    }
    DisconnectTargetSequence();
}

void CSessionHandlers::OnActionDebugDisconnectTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_DISCONNECT, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_DISCONNECT, 26);
        return;
    }
    DisconnectTargetSequence();
}

void CSessionHandlers::OnActionDebugDownloadTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_DOWNLOAD, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_DOWNLOAD, 26);
        return;
    }
    StartProgramDownload(m_programFile, QString(), DM_PROGRAM_FILE);
}

void CSessionHandlers::OnActionDebugContinueTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_CONTINUE, -1))
        return;
    CDevice* device = CDevice::Current();
    DeliverQueuedHaltReport(device);
    if (!device || !device->IsConnected())
        Fail(ID_DEBUG_CONTINUE, 26);
    else if (device->IsTargetHaltedCopy() && !device->IsRunToUnderway())
        ResumeTarget();
    else
        Fail(ID_DEBUG_CONTINUE, 28);
}

void CSessionHandlers::OnActionDebugHaltTriggered()
{
    // No count check and no precondition: a halt on a disconnected target
    // fails in the device.
    if (CDevice* device = CDevice::Current())
        device->HaltAsync();
}

void CSessionHandlers::OnActionDebugResetTriggered()
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_RESET, 26);
        return;
    }
    SessionMainWindow* main = Main();
    QObject* from = Sender();
    const SessionMainWindow::ModeControls reset = main ? main->ResetControls() : SessionMainWindow::ModeControls{};
    if (main && from == reset.button) {
        TriggerCommandAction(ID_DEBUG_RESET);
        return;
    }
    if (main) {
        for (int mode = 0; mode < 3; ++mode) {
            if (from && from == reset.modes[mode]) {
                ExecuteCommand(ID_DEBUG_SET_RESET_MODE, QString::fromLatin1(kResetModeNames[mode]));
                TriggerCommandAction(ID_DEBUG_RESET);
                return;
            }
        }
    }
    if (main && from && from != reset.menu && from != GetCommandAction(ID_DEBUG_RESET))
        return;
    if (!CheckCommandArgumentCount(ID_DEBUG_RESET, -1))
        return;
    ResetTargetSequence(RESET_MODES(SysVar(VAR_RESET_MODE)));
}

// ---------------------------------------------------------------- Steps

namespace {

// A step as the code views run it: by line in the active source window when
// the processor's PC has source lines (a task's context the windows show
// does not step), else by instruction in the disassembly window. False when
// no code view took it.
bool StepInCodeView(int jobType)
{
    CSourceWindow* source = CSourceWindow::ExistingInstance();
    CDevice* device = CDevice::Current();
    bool onSourceLine = false;
    if (source && source->IsActive() && device) {
        QMutexLocker lock(&SymbolLayerMutex);
        onSourceLine = IsSourceLineAddr(U64(device->GetProcessorPC()));
    }
    if (onSourceLine) {
        const int result = jobType == JT_STEP_INTO   ? source->StepIntoAsync()
                           : jobType == JT_STEP_OVER ? source->StepOverAsync()
                                                     : source->StepOutAsync();
        return result >= 0;
    }
    CDisassemblyWindow* disassembly = CDisassemblyWindow::Existing();
    if (!disassembly || jobType == JT_STEP_OUT)
        return false;
    if (jobType == JT_STEP_INTO)
        disassembly->StepInstructionAsync();
    else
        disassembly->StepOverInstructionAsync();
    return true;
}

} // namespace

void CSessionHandlers::StepCommand(int id, int jobType)
{
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const bool quiet = id != ID_DEBUG_STEP_OUT;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        if (quiet)
            ClearCommandArguments(id);
        Fail(id, 26);
        return;
    }
    // A step under way (or still queued, deciding nothing yet) runs the
    // target to its end: a press meanwhile is refused as such, and the user
    // is told. The code views choose a step's kind by the PC they see, which
    // the step before would leave behind.
    if (quiet && (device->IsSourceStepActive() || IsRunControlJobUnfinished(device))) {
        ClearCommandArguments(id);
        Fail(id, 29);
        WriteLogWarning(DiagText(29));
        return;
    }
    if (!device->IsTargetHaltedCopy()) {
        if (quiet) {
            ClearCommandArguments(id);
            WriteLogWarning(DiagText(28));
        }
        Fail(id, 28);
        return;
    }
    // The code views step by line or by instruction as they show the PC;
    // without them the device steps one instruction (or out).
    if (StepInCodeView(jobType))
        return;
    switch (jobType) {
    case JT_STEP_OUT:
        device->StepOutAsync();
        break;
    default:
        device->StepInstAsync();
        break;
    }
}

void CSessionHandlers::OnActionDebugStepIntoTriggered()
{
    StepCommand(ID_DEBUG_STEP_INTO, JT_STEP_INTO);
}

void CSessionHandlers::OnActionDebugStepOverTriggered()
{
    StepCommand(ID_DEBUG_STEP_OVER, JT_STEP_OVER);
}

void CSessionHandlers::OnActionDebugStepOutTriggered()
{
    StepCommand(ID_DEBUG_STEP_OUT, JT_STEP_OUT);
}

// ---------------------------------------------------------------- PC and run to

void CSessionHandlers::WritePC(int, U64 address)
{
    CDevice* device = CDevice::Current();
    const U32 pcIndex = device ? device->GetCorePCRegIndex() : ~U32(0);
    CDeviceDataManager::Instance()->WriteRegs(pcIndex, address);
}

bool CSessionHandlers::ResolveCodeAddress(const QString& text, U64* address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    int kind = SYMBOL_EXPR_NONE;
    const CAddrRange found = ParseSymbolExpression(text, &kind);
    if (kind < 0 || found.start == ~U64(0))
        return false;
    // A code address: a Thumb function's symbol value has bit 0 set.
    const U32 alignment = Core::IsInitialized() && Core::GetInstAlignment() ? Core::GetInstAlignment() : 2;
    *address = found.start - found.start % alignment;
    return true;
}

void CSessionHandlers::OnActionDebugSetNextPCTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_SET_NEXT_PC, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_SET_NEXT_PC, 26);
        return;
    }
    const QString text = GetSingleCommandArgument(ID_DEBUG_SET_NEXT_PC);
    bool ok = false;
    const I64 address = ParseIntegerText(text, 16, &ok);
    if (!ok) {
        Fail(ID_DEBUG_SET_NEXT_PC, 32, text);
        return;
    }
    WritePC(ID_DEBUG_SET_NEXT_PC, U64(address));
}

void CSessionHandlers::OnActionDebugSetNextStmntTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_SET_NEXT_STATEMENT, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_SET_NEXT_STATEMENT, 26);
        return;
    }
    const QString text = GetSingleCommandArgument(ID_DEBUG_SET_NEXT_STATEMENT);
    U64 address = 0;
    if (!ResolveCodeAddress(text, &address)) {
        Fail(ID_DEBUG_SET_NEXT_STATEMENT, 32, text);
        return;
    }
    WritePC(ID_DEBUG_SET_NEXT_STATEMENT, address);
}

void CSessionHandlers::OnActionDebugRunToTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_RUN_TO, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_DEBUG_RUN_TO, 26);
        return;
    }
    const QString text = GetSingleCommandArgument(ID_DEBUG_RUN_TO);
    U64 address = 0;
    if (!ResolveCodeAddress(text, &address)) {
        Fail(ID_DEBUG_RUN_TO, 32, text);
        return;
    }
    device->RunToAsync(address);
}

// ---------------------------------------------------------------- Modes

bool CSessionHandlers::OnSysVarConnectModeChanged(I64 value)
{
    if (value < 0 || value > 2)
        return false;
    SysVarSetValue(SysVarAt(VAR_CONNECT_MODE), U64(value), false);
    if (SessionMainWindow* main = Main()) {
        const SessionMainWindow::ModeControls start = main->StartControls();
        ShowModeOnButton(start.button, start.modes[value], ID_DEBUG_START);
    }
    return true;
}

bool CSessionHandlers::OnSysVarResetModeChanged(I64 value)
{
    if (value < 0 || value > 2)
        return false;
    SysVarSetValue(SysVarAt(VAR_RESET_MODE), U64(value), false);
    if (SessionMainWindow* main = Main()) {
        const SessionMainWindow::ModeControls reset = main->ResetControls();
        ShowModeOnButton(reset.button, reset.modes[value], ID_DEBUG_RESET);
    }
    return true;
}

void CSessionHandlers::OnActionDebugSetConnectModeTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_SET_CONNECT_MODE, -1))
        return;
    const QString text = GetSingleCommandArgument(ID_DEBUG_SET_CONNECT_MODE);
    const I64 value = ParseValueText(text);
    if (value == -1) {
        Fail(ID_DEBUG_SET_CONNECT_MODE, 32, text);
        return;
    }
    OnSysVarConnectModeChanged(value);
    FormatCommandEcho(ID_DEBUG_SET_CONNECT_MODE,
                      value >= 0 && value <= 2 ? QString::fromLatin1(kConnectModeNames[value]) : QString(""));
}

void CSessionHandlers::OnActionDebugSetResetModeTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_SET_RESET_MODE, -1))
        return;
    const QString text = GetSingleCommandArgument(ID_DEBUG_SET_RESET_MODE);
    const I64 value = ParseValueText(text);
    if (value == -1) {
        Fail(ID_DEBUG_SET_RESET_MODE, 32, text);
        return;
    }
    OnSysVarResetModeChanged(value);
    FormatCommandEcho(ID_DEBUG_SET_RESET_MODE,
                      value >= 0 && value <= 2 ? QString::fromLatin1(kResetModeNames[value]) : QString(""));
}

// ---------------------------------------------------------------- Other

void CSessionHandlers::OnActionDebugReadIntoInstCacheTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_READ_INTO_INST_CACHE, -1))
        return;
    const QStringList args = GetCommandArguments(ID_DEBUG_READ_INTO_INST_CACHE);
    U64 address = 0;
    U64 size = 0;
    if (!ReadNumberArgument(ID_DEBUG_READ_INTO_INST_CACHE, args, 0, &address)
        || !ReadNumberArgument(ID_DEBUG_READ_INTO_INST_CACHE, args, 1, &size))
        return;
    ReadTargetIntoInstCache(address, size);
}

void CSessionHandlers::OnActionDebugIsHaltedTriggered()
{
    if (!CheckCommandArgumentCount(ID_DEBUG_IS_HALTED, -1))
        return;
    CDevice* device = CDevice::Current();
    // Halted as Continue sees it: a run to a location (the run to main that
    // ends Debug.Start) is a run until the windows have heard of its halt,
    // though the target may still stand where the run starts from.
    DeliverQueuedHaltReport(device);
    SetCommandResult(ID_DEBUG_IS_HALTED, device && device->IsTargetHaltedCopy() && !device->IsRunToUnderway() ? 1 : 0);
}

void CSessionHandlers::OnActionExecCmdTriggered()
{
    if (!CheckCommandArgumentCount(ID_EXEC_COMMAND, -1))
        return;
    const QString text = CFileFinder::ExpandPath(GetSingleCommandArgument(ID_EXEC_COMMAND));
    if (CDevice* device = CDevice::Current())
        device->ExecTraxoCmdAsync(text.toLatin1().constData());
}

void CSessionHandlers::OnActionExecConnectTriggered()
{
    if (!CheckCommandArgumentCount(ID_EXEC_CONNECT, -1))
        return;
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        Fail(ID_EXEC_CONNECT, 25);
        return;
    }
    if (device)
        device->ConnectAsync(CM_CONNECT_ONLY);
}

void CSessionHandlers::OnActionExecResetTriggered()
{
    if (!CheckCommandArgumentCount(ID_EXEC_RESET, -1))
        return;
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_EXEC_RESET, 26);
        return;
    }
    // Inside the project's own reset function the bare probe reset is a
    // step of the reset sequence, which finishes it and tells the windows.
    // Anywhere else nothing would: the reset is then a reset and halt,
    // leaving the target at its reset vector's handler with every window
    // showing it.
    device->ResetAsync(device->IsJobEventMuted(JT_RESET) ? RM_HARDWARE_ONLY : RM_RESET_HALT);
}

void CSessionHandlers::OnActionExecDownloadTriggered()
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected()) {
        Fail(ID_EXEC_DOWNLOAD, 26);
        return;
    }
    if (!device->IsTargetHaltedCopy()) {
        Fail(ID_EXEC_DOWNLOAD, 28);
        return;
    }
    const QString file = CFileFinder::ExpandPathMacros(GetCommandArguments(ID_EXEC_DOWNLOAD).value(0));
    if (!QFileInfo(file).isFile()) {
        Fail(ID_EXEC_DOWNLOAD, 38, file);
        return;
    }
    StartProgramDownload(file, QString(), DM_MEMORY_IMAGE);
    FormatCommandEcho(ID_EXEC_DOWNLOAD, file);
}

// ---------------------------------------------------------------- Snapshots

void CSessionHandlers::OnActionDebugLoadSnapshotTriggered()
{
    if (!CheckCommandArgumentCount(ID_LOAD_SNAPSHOT, 0))
        return;
    QString path = GetSingleCommandArgument(ID_LOAD_SNAPSHOT);
    if (path.isEmpty()) {
        CSnapshotDialog* dialog = CSnapshotDialog::Instance();
        if (dialog->RunInMode(false) != 1 || dialog->GetFilePath().isEmpty()) {
            ClearCommandArguments(ID_LOAD_SNAPSHOT);
            return;
        }
        path = dialog->GetFilePath();
        if (SessionMainWindow* main = Main())
            main->SetDefaultOpenFolder(QFileInfo(path).dir().path());
        FormatCommandEcho(ID_LOAD_SNAPSHOT, path);
    }
    SetCommandResult(ID_LOAD_SNAPSHOT, 1);
    const int loaded = LoadDebugSnapshot(path.left(2047));
    if (loaded == -1)
        SetCommandError(ID_LOAD_SNAPSHOT, CopySnapshotMessage(), QString());
    else if (loaded == -2)
        SetCommandResult(ID_LOAD_SNAPSHOT, 2); // declined: a snapshot of another program
}

void CSessionHandlers::OnActionDebugSaveSnapshotTriggered()
{
    const QStringList args = GetCommandArguments(ID_SAVE_SNAPSHOT);
    QString path = args.value(0);
    bool ok = false;
    U32 flags = U32(args.value(1).trimmed().toULongLong(&ok, 0));
    if (!ok)
        flags = 0;
    if (path.isEmpty()) {
        CSnapshotDialog* dialog = CSnapshotDialog::Instance();
        if (dialog->RunInMode(true) != 1 || dialog->GetFilePath().isEmpty()) {
            SetCommandResult(ID_SAVE_SNAPSHOT, 2);
            ClearCommandArguments(ID_SAVE_SNAPSHOT);
            return;
        }
        path = dialog->GetFilePath();
        flags = dialog->GetExcludeFlags();
    }
    if (!IsSnapshotPathUsable(path)) {
        Fail(ID_SAVE_SNAPSHOT, 35, path.contains(u' ') ? QuoteString(path) : path);
        SetCommandResult(ID_SAVE_SNAPSHOT, 2);
        return;
    }
    FormatCommandEcho(ID_SAVE_SNAPSHOT, path, QString::number(flags));
    SetCommandResult(ID_SAVE_SNAPSHOT, 1);
    if (SaveDebugSnapshot(path, flags) != 0)
        SetCommandError(ID_SAVE_SNAPSHOT, CopySnapshotMessage(), QString());
}
