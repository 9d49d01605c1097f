#include "app/ProgramHooks.h"

#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/CommandLayerServices.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptConstants.h"
#include "commands/ScriptHost.h"
#include "views/console/ConsoleOutput.h"
#include "views/wizard/ProjectWizardServices.h"
#include "debuginfo/DebugInfoServices.h"
#include "dialogs/CFileSelectionDialog.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/FileFinder.h"
#include "foundation/FoundationServices.h"
#include "foundation/UiThread.h"
#include "foundation/MessageLog.h"
#include "foundation/PluginLibrary.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowProgress.h"
#include "mainwindow/MainWindowUiServices.h"
#include "mainwindow/MainWindowViewServices.h"
#include "scripting/plugins/ScriptCoreHooks.h"
#include "scripting/OsPluginHost.h"
#include "views/rtos/CRTOSWindow.h"
#include "views/rtos/RtosServices.h"
#include "session/ProjectHintServices.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CoreModuleServices.h"
#include "target/CorePluginHost.h"
#include "target/DeviceCoreAccess.h"
#include "target/TraxoApi.h"
#include "symbols/CCallStack.h"
#include "symbols/LocRegisterNames.h"
#include "ui/AppColors.h"
#include "ui/StandardQuestions.h"
#include "ui/UiServices.h"
#include "ui/WidgetHelpers.h"
#include "views/breakpoints/BreakpointViewServices.h"
#include "views/callstack/CallStackNews.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/source/CSourceWindow.h"
#include "views/source/SourceViewServices.h"
#include "views/terminal/TerminalSemihostServices.h"
#include "target/trace/InstTraceStore.h"
#include "views/trace/profile/CodeProfileCoverage.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "views/timeline/CSnapshotDialog.h"
#include "views/timeline/CTimelineWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>


namespace {

// ---- The answers the program gives the lower layers ---------------------

// Every logged error goes to the project script's OnError, when it has one.
void RunOnErrorScript(const QString& text)
{
    if (IsScriptEventHandlerDefined(EVENT_ON_ERROR))
        RunScriptFunctionWithArgs(GetEventHandlerName(EVENT_ON_ERROR), {QVariant(text)}, nullptr);
}

// What the foundation asks: the project script, the console, the command
// catalogue, the symbol layer, and the source, register and disassembly
// views.
class ProgramFoundationServices final : public FoundationServices {
public:
    void ErrorLogged(const QString& text) override { RunOnErrorScript(text); }
    U64 ProgramFileIdentity() override { return ::ProgramFileIdentity(); }
    // Lines printed before the console window exists are dropped when it
    // starts its ring.
    void ConsoleLine(const QString& text, RgbaColor colour, int flag) override
    {
        ReceiveConsoleLine(text, colour, flag);
    }
    bool ScriptConstant(const QString& name, I64* value) override { return LookupScriptConstantValue(name, value); }
    I64 RunCommand(int id, const QVariantList& args) override { return ExecuteCommandWithValues(id, args); }
    // Disassembly text names registers as the first register window does
    // (as it shows them: painting does not wait for a load under way); its
    // mnemonic field is as wide as the core's longest mnemonic.
    bool IsRegisterName(const QString& word) override
    {
        return IsUiThread() && FirstRegisterWindowShownLocation(word).count > 0;
    }
    int MnemonicFieldWidth() override
    {
        return Core::IsInitialized() ? int(qMin<U32>(Core::GetStaticInfo().MaxMnemonicLength, 1023)) : 0;
    }
    // The path the debug information records; the text comes from the
    // source window's documents.
    QString SourceFilePath(const CSrcLoc& location) override { return GetSourceFilePath(location.fileId); }
    const QString* SourceFileText(const CSrcLoc& location, bool openFile) override
    {
        return CSourceWindow::HeldDocumentText(location, openFile);
    }
    int SourceTextOffset(const CSrcLoc& location) override { return CSourceWindow::DocumentTextOffset(location); }
    QString ProgramFilePath() override { return GetProgramFilePath(); }
    // $(ProjectDir) and names relative to the project are the open
    // project's; a bare source name is the file the debug information
    // records under that name.
    QString ProjectFilePath() override { return CurrentProjectFilePath(); }
    QString RecordedSourcePath(const QString& name) override
    {
        const SourceFileId file = GetSourceFileIndex(name);
        return file == UnknownSourceFileId ? QString() : GetSourceFilePath(file);
    }
    // Base types are as large as the loaded core's data model makes them.
    void TypedValueType(U64 context, U32 typeCode, TypedValueTypeInfo* info) override
    {
        Core::TypedValueTypeOfCore(context, typeCode, info);
    }
    // The window framework's colours.
    RgbaColor ApplicationColor(int id) override { return ToRgbaColor(GetApplicationColor(id)); }
    RgbaColor PaletteTextColor() override { return ToRgbaColor(QGuiApplication::palette().color(QPalette::Text)); }
    bool OpenWithDesktopServices(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// What the command layer asks: command echoes write source locations in
// the symbol layer's spelling of the file; the project asks the device, the
// probe library, the core support plug-in, the program, the register
// windows and the RTOS awareness; the script command functions stop while
// the main window closes and wait for the breakpoint manager's jobs.
class ProgramCommandLayerServices final : public CommandLayerServices {
public:
    // The program's device (set again by each set-up).
    CDevice* device = nullptr;

    QString SourceLocationArgument(const QString& text) override
    {
        const CSrcLoc location = ParseSourceLocation(text);
        if (!location.IsValid())
            return {};
        QString result = GetSourceFilePath(location.fileId) + QLatin1Char(':') + QString::number(location.line);
        if (location.column != 0)
            result += QLatin1Char(':') + QString::number(location.column);
        return result;
    }
    ProjectTargetSettings TargetSettings() override
    {
        if (!device)
            return {};
        const DEVICE_SETTINGS s = device->GetSettings();
        return ProjectTargetSettings{QString::fromLatin1(s.DeviceName), s.HostIF, s.TargetIF, s.Speed};
    }
    bool IsDeviceKnown(const QString& name) override
    {
        const auto getIndex = Traxo().TRAXOARM_DEVICE_GetIndex;
        return getIndex && getIndex(name.toLatin1().constData()) >= 0;
    }
    // A project made from the command line names the register set of its
    // device's core, as the wizard does.
    QString CpuRegisterFileOfDevice(const QString& name) override
    {
        U32 core = 0;
        if (name.isEmpty() || !IsDeviceKnown(name) || GetDeviceInfo(name.toLatin1().constData(), &core) != 0)
            return {};
        const QString path = FindCpuRegisterFile(core);
        return path.isEmpty() ? path : CFileFinder::CollapsePathMacro(path, QStringLiteral("$(InstallDir)"));
    }
    QString CurrentCpuRegisterFile() override { return CurrentCoreCpuRegisterFile(); }
    bool RegisterGroupLoaded() override { return FirstRegisterWindowHasGroup(); }
    bool CorePluginLoaded() override { return IsCorePluginLoaded(); }
    ProjectProgramFit ProgramFit() override { return device ? OpenProgramFit(*device) : ProjectProgramFit{}; }
    bool ProgramHasSymbol(const QString& name) override
    {
        return !FindSymbolsByName(name, true, true, true, true, false).isEmpty();
    }
    bool RtosAwarenessLoaded() override { return IsRtosPluginActive(); }
    // The task list is the RTOS window's, once that window exists.
    std::optional<U32> RefreshedRunningTaskId() override
    {
        CRTOSWindow* tasks = CRTOSWindow::Instance();
        if (!tasks)
            return std::nullopt;
        tasks->Refresh(true);
        return tasks->GetTaskInfo(tasks->RunningTaskRow()).id;
    }
    // The list answers its first row for a name it does not hold.
    std::optional<U32> TaskIdOfName(const QString& name) override
    {
        CRTOSWindow* tasks = CRTOSWindow::Instance();
        if (!tasks)
            return std::nullopt;
        const TaskInfo named = tasks->GetTaskInfo(tasks->FindTask(name));
        return named.name == name ? std::optional<U32>(named.id) : std::nullopt;
    }
    void InitRegisterWindows() override { InitAllRegisterWindows(); }
    void ClearRegisterWindows() override { ClearAllRegisterWindows(); }
    void ShowProjectSaveWarning(const QString& reason) override { ::ShowProjectSaveWarning(reason); }
    bool MainWindowClosing() override { return IsMainWindowClosingFlagSet(); }
    bool BreakpointWindowUpdating() override { return CBreakpointManager::Instance()->IsUpdating(); }
    QString AskSaveFileName(const QString& title, const QString& directory, const QString& filter) override
    {
        QWidget* parent = QApplication::activeWindow();
        return ::AskSaveFileName(parent, parent, title, directory, filter, false);
    }
};

// What the symbol database asks: location texts name registers as the
// register catalogue names them (the probe's name while no register window
// knows the register), and source-location texts are read as the session
// reads them.
class ProgramSymbolLayerServices final : public SymbolLayerServices {
public:
    QStringList ProbeRegisterNames(int probeRegisterIndex) override
    {
        const QStringList names = FirstRegisterWindowNames(probeRegisterIndex);
        return names.isEmpty() ? ::ProbeRegisterNames(probeRegisterIndex) : names;
    }
    CSrcLoc ParseSourceLocation(const QString& text) override { return ParseSourceLocationDescriptor(text); }
    // Expressions name script constants as the scripts read them, and
    // registers as the first register window names them.
    bool ExpressionConstant(const QString& name, I64* value) override { return LookupScriptConstantValue(name, value); }
    std::optional<ELF_SYM_LOC> RegisterLocation(const QString& name) override
    {
        return FirstRegisterWindowLocation(name);
    }
};

// What the core module asks: the current device, the disassembly support
// script, the user (through the file selection dialog) and the call stack.
// Values of a selected caller frame are read in that frame.
class ProgramCoreModuleServices final : public CoreModuleServices {
public:
    std::recursive_mutex* DeviceThreadLock() override { return CurrentDeviceThreadLock(); }
    bool OnDeviceThread() override { return OnCurrentDeviceThread(); }
    int ReadTargetMemory(U64 address, const char* zone, U32 length, U8* destination) override
    {
        return ReadCurrentDeviceMemoryNow(address, zone, length, destination);
    }
    int PostDeviceLogMessage(const char* text, MSG_FLAGS flags) override
    {
        return PostDeviceEventLogMessage(text, flags);
    }
    int ScriptPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity) override
    {
        return ScriptPluginPrintInstAsm(address, size, mode, flag, buffer, capacity);
    }
    int ScriptGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info) override
    {
        return ScriptPluginGetInstInfo(address, size, mode, flag, info);
    }
    QString AskCorePluginLocation(const QString& title, const QString& text, const QString& iconName) override
    {
        return AskCorePluginLocationWithFileSelection(title, text, iconName);
    }
    U32 SelectedFrame() override { return CCallStack::LowerLayerSelectedFrame(); }
    int ReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state) override
    {
        return CCallStack::LowerLayerFrameRegister(frameNo, reg, value, state);
    }
    std::optional<U64> SelectedProgramCounter() override { return CCallStack::LowerLayerProgramCounter(); }
    std::optional<bool> ResolveInSelectedFrame(const ELF_SYM_LOC& location, ELF_SYM_LOC* out) override
    {
        return CCallStack::LowerLayerResolveLocation(location, out);
    }
};

// What the window framework asks: the trace store's items and the code
// profile while its window is shown; what the windows and dialogs tell the
// main window is the main window's.
class ProgramUiServices final : public MainWindowUiServices {
public:
    bool ReadTraceItemAddress(U64 index, U64* address) override { return ReadInstTraceItemAddress(index, address); }
    CodeProfileQueries* CodeProfile() override { return ShownCodeProfileQueries(); }
};

// What the file readers ask: their progress on the main window's status bar.
class ProgramDebugInfoServices final : public DebugInfoServices {
public:
    void StartProgress(qint64 minimum, qint64 maximum, bool delayed) override
    {
        MainWindowStartProgress(minimum, maximum, delayed);
    }
    void SetProgressValue(qint64 value) override { MainWindowSetProgressValue(value); }
    void SetProgressMessage(const QString& text) override { MainWindowSetProgressMessage(text); }
    void EndProgress() override { MainWindowEndProgress(); }
};

// What the RTOS window asks: a plug-in library's registers are named as the
// first register window names them.
class ProgramRtosServices final : public RtosServices {
public:
    QStringList RegisterNames(int probeIndex) override
    {
        const CMainWindow* main = CMainWindow::Current();
        const auto* registers = main ? qobject_cast<CRegisterWindow*>(main->GetRegisterWindow(0)) : nullptr;
        return registers ? registers->GetRegisterNames(probeIndex) : QStringList();
    }
};

// What the code views ask: register names in code show the register
// window's tool tip; the side bars' breakpoints are the breakpoint
// manager's.
// What semihosting shows and asks: the terminal window, the user's answers,
// the status bar, the session's end on a target exit and the project file.
class ProgramSemihostServices final : public TerminalSemihostServices {};

class ProgramSourceViewServices final : public BreakpointManagerViewServices {
public:
    bool ShowRegisterToolTip(const QString& name, int delayMs) override
    {
        return ShowFirstRegisterWindowToolTip(name, delayMs);
    }
};

// What the main window asks of the views built on it: the sampling windows,
// the timeline and the snapshot dialog's lines of the user file.
class ProgramMainWindowViewServices final : public MainWindowViewServices {
public:
    CWindow* CreateDataSamplingWindow(QWidget* parent) override { return CDataSamplingWindow::Instance(parent); }
    CWindow* CreatePowerSamplingWindow(QWidget* parent) override { return CPowerSamplingWindow::Instance(parent); }
    CWindow* CreateTimelineWindow(QWidget* parent) override { return CTimelineWindow::Instance(parent); }
    void ResampleExpressions(CWindow* dataSamplingWindow) override
    {
        if (auto* data = qobject_cast<CDataSamplingWindow*>(dataSamplingWindow))
            data->SetSampledExpressions(data->GetSavedExpressions());
    }
    QString SnapshotUserConfig(const CUserFile& file) override { return SnapshotDialogUserConfig(file); }
    void ConfigureSnapshotUser(const CUserFile& file) override { ConfigureSnapshotDialogUser(file); }
};

// What the timeline's panes ask: the timeline window answers while it
// exists.
class ProgramTimelinePlotServices final : public TimelineWindowPlotServices {};

// What the debug snapshot asks: the target, the windows and the project's
// handlers, and the snapshot dialog's selection and warnings.
class ProgramSnapshotHostServices final : public SnapshotDialogHost {};

} // namespace

namespace {

ProgramCommandLayerServices& CommandLayerAnswers()
{
    static ProgramCommandLayerServices commandLayer;
    return commandLayer;
}

} // namespace

CommandLayerServices& ProgramCommandLayerAnswers()
{
    return CommandLayerAnswers();
}

CoreModuleServices& ProgramCoreModuleAnswers()
{
    CCallStack::Instance();
    static ProgramCoreModuleServices coreModule;
    return coreModule;
}

void InstallProgramHooks(CDevice& device)
{
    // Foundation.
    static ProgramFoundationServices foundation;
    SetFoundationServices(&foundation);
    SetLibraryLogCallback(&LogCallback);
    device.ConnectSysVarStorage();

    // The readers' progress.
    static ProgramDebugInfoServices debugInfo;
    SetDebugInfoServices(&debugInfo);

    // The core module and its plug-in host.
    // The call stack is made here, on the user-interface thread, rather
    // than by the first question, which may come from the device thread.
    CCallStack::Instance();
    // Every window hears its frame evaluations and unwinds through the
    // window framework, once each, with or without a call stack window.
    HandCallStackNewsToWindows();
    SetCoreModuleServices(&ProgramCoreModuleAnswers());

    // The symbol database.
    static ProgramSymbolLayerServices symbolLayer;
    SetSymbolLayerServices(&symbolLayer);
    // The code views' tool tips of register names are the register window's,
    // their side bars' breakpoints the breakpoint manager's.
    static ProgramSourceViewServices sourceViews;
    SetSourceViewServices(&sourceViews);

    // The project, the command catalogue and the script command functions.
    ProgramCommandLayerServices& commandLayer = CommandLayerAnswers();
    commandLayer.device = &device;
    SetCommandLayerServices(&commandLayer);
    InstallScriptCommandFunctions();

    // The project wizard.
    SetWizardServices(MainWindowWizardServices());

    // The window framework.
    static ProgramUiServices ui;
    SetUiServices(&ui);

    // The RTOS window.
    static ProgramRtosServices rtos;
    SetRtosServices(&rtos);

    // The semihosting service.
    static ProgramSemihostServices semihost;
    SetSemihostServices(&semihost);

    // The views built on the main window, and the debug snapshot's host.
    static ProgramMainWindowViewServices mainWindowViews;
    SetMainWindowViewServices(&mainWindowViews);
    static ProgramSnapshotHostServices snapshotHost;
    SetSnapshotHostServices(&snapshotHost);
    static ProgramTimelinePlotServices timelinePlot;
    SetTimelinePlotServices(&timelinePlot);
}
