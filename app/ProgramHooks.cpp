#include "app/ProgramHooks.h"


#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ProjectServices.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptConstants.h"
#include "commands/ScriptHost.h"
#include "debuginfo/StatusBarProgress.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/CodeCounts.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/CommandHooks.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "foundation/PluginLibrary.h"
#include "foundation/SourceScanner.h"
#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "mainwindow/MainWindowViewHooks.h"
#include "session/ProjectHintServices.h"
#include "session/SourceLocation.h"
#include "target/CDevice.h"
#include "target/CoreHooks.h"
#include "target/CorePluginHost.h"
#include "target/DeviceCoreAccess.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"
#include "symbols/CCallStack.h"
#include "symbols/ExpressionHooks.h"
#include "symbols/LocRegisterNames.h"
#include "target/SelectedFrame.h"
#include "ui/CWindow.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "views/timeline/CSnapshotDialog.h"

#include <QMutexLocker>

namespace {

// ---- Stand-ins for layers still to come --------------------------------

// Every logged error goes to the project script's OnError, when it has one.
void RunOnErrorScript(const QString& text)
{
    if (IsScriptEventHandlerDefined(EVENT_ON_ERROR))
        RunScriptFunctionWithArgs(GetEventHandlerName(EVENT_ON_ERROR), {QVariant(text)}, nullptr);
}

// What the project asks of the device, the probe library, the core support
// plug-in and the program; the windows' services come with the windows.
ProjectServices ProjectServicesOf(CDevice& device)
{
    ProjectServices services;
    services.targetSettings = [&device] {
        const DEVICE_SETTINGS s = device.GetSettings();
        return ProjectTargetSettings{QString::fromLatin1(s.DeviceName), s.HostIF, s.TargetIF, s.Speed};
    };
    services.isDeviceKnown = [](const QString& name) {
        const auto getIndex = Traxo().TRAXOARM_DEVICE_GetIndex;
        return getIndex && getIndex(name.toLatin1().constData()) >= 0;
    };
    services.corePluginLoaded = [] { return IsCorePluginLoaded(); };
    services.programHasSymbol = [](const QString& name) {
        return !FindSymbolsByName(name, true, true, true, true, false).isEmpty();
    };
    AddProjectHintServices(services, device);
    return services;
}

// Console lines before the console window exists (it installs its own
// receiver when it is built) are dropped.
void NoConsoleWindow(const QString&, const QColor&, int) {}

// Progress before the main window's status bar exists (it installs its
// own hooks) is not shown.
void NoProgressStart(qint64, qint64, bool) {}
void NoProgressValue(qint64) {}
void NoProgressMessage(const QString&) {}
void NoProgressEnd() {}

// The disassembly support script: no script defines the functions yet.
bool NoScriptFunction()
{
    return false;
}

// The source views: the path the debug information records; the text comes
// from the source window's documents.
QString RecordedSourcePath(const CSrcLoc& location)
{
    return GetSourceFilePath(location.fileId);
}

// A source-location argument in the echo of a command, in the symbol
// layer's spelling of the file; empty when the text names no location.
QString FormatSourceLocationArgument(const QString& text)
{
    const CSrcLoc location = ParseSourceLocation(text);
    if (!location.IsValid())
        return {};
    QString result = GetSourceFilePath(location.fileId) + QLatin1Char(':') + QString::number(location.line);
    if (location.column != 0)
        result += QLatin1Char(':') + QString::number(location.column);
    return result;
}

// Windows follow the visible call stack's frame evaluations and unwinds.
QObject* VisibleCallStack()
{
    return CCallStack::Instance();
}

// The main window's questions to the source window; each is asked only
// while the source window exists.
void InstallSourceWindowViewHooks()
{
    MainWindowViewHooks& hooks = GetMainWindowViewHooks();
    hooks.isExpandedSourceInstAddr = [](U64 address) {
        const CSourceWindow* window = CSourceWindow::ExistingInstance();
        return window && window->IsExpandedInstAddr(address);
    };
    hooks.hasModifiedDocuments = [] {
        const CSourceWindow* window = CSourceWindow::ExistingInstance();
        return window && window->HasDocumentWithUnsavedChanges(false);
    };
    hooks.notifyUserCloseAll = [] {
        CSourceWindow* window = CSourceWindow::ExistingInstance();
        return window ? window->NotifyUserCloseAll() : 0;
    };
    hooks.currentSourceEditor = []() -> QWidget* {
        CSourceWindow* window = CSourceWindow::ExistingInstance();
        return window ? static_cast<QWidget*>(window->GetTextEditor()) : nullptr;
    };
    hooks.sourceDocuments = [] {
        QList<SourceDocumentInfo> documents;
        if (const CSourceWindow* window = CSourceWindow::ExistingInstance()) {
            for (const CSrcFile& doc : window->GetOpenDocs())
                documents.append({doc.path, doc.tabIndex, doc.unsavedChanges});
        }
        return documents;
    };
    hooks.activeSourceDocument = [] {
        const CSourceWindow* window = CSourceWindow::ExistingInstance();
        return window ? window->GetActiveFile().path : QString();
    };
    hooks.codeViewStep = [](int jobType) {
        CSourceWindow* source = CSourceWindow::ExistingInstance();
        CDevice* device = CDevice::Current();
        bool onSourceLine = false;
        if (source && source->IsActive() && device) {
            QMutexLocker lock(&SymbolLayerMutex);
            onSourceLine = IsSourceLineAddr(U64(device->GetCurrentPC()));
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
    };
    hooks.showSourceDocument = [](I64 key) {
        CSourceWindow* window = CSourceWindow::ExistingInstance();
        if (!window)
            return false;
        const CSrcFile& doc = window->GetFile(U32(key));
        if (doc.tabIndex < 0)
            return false;
        window->SetCurrentTab(doc.tabIndex);
        return true;
    };
}

} // namespace

void InstallProgramHooks(CDevice& device)
{
    // Foundation.
    SetLogErrorHook(&RunOnErrorScript);
    SetProgramFileIdentityGetter(&ProgramFileIdentity);
    SetLibraryLogCallback(&LogCallback);
    SetConsoleLineReceiver(&NoConsoleWindow);
    SetSysVarConstantLookup(&LookupScriptConstantValue);
    SetCommandRunner(&ExecuteCommandWithValues);
    device.ConnectSysVarStorage();
    SetRegisterNameLookup([](const QString&) { return false; });
    SetMnemonicFieldWidthSource([] { return 0; });
    SrcLocTextHooks srcLoc;
    srcLoc.filePath = &RecordedSourcePath;
    srcLoc.fileText = &CSourceWindow::HeldDocumentText;
    srcLoc.textOffset = &CSourceWindow::DocumentTextOffset;
    SetSrcLocTextHooks(srcLoc);
    FileFinderServices finder;
    finder.programFilePath = [] { return GetProgramFilePath(); };
    CFileFinder::SetServices(finder);

    // The readers' progress.
    StatusBarProgressHooks progress;
    progress.startProgress = &NoProgressStart;
    progress.setProgressValue = &NoProgressValue;
    progress.setProgressMessage = &NoProgressMessage;
    progress.endProgress = &NoProgressEnd;
    SetStatusBarProgressHooks(progress);

    // The core module and its plug-in host.
    SetCoreDeviceAccess(DeviceCoreAccess());
    CoreScriptHooks script;
    script.HasPrintInstAsm = &NoScriptFunction;
    script.HasGetInstInfo = &NoScriptFunction;
    SetCoreScriptHooks(script);
    SetCorePluginLocationAsker(&AskCorePluginLocationWithDialog);
    // Values of a selected caller frame are read in that frame.
    SetSelectedFrameSource(CCallStack::FrameSource());

    // The symbol database.
    SetRangeListInstructionCounter(&CountRangeListInstructionsWithCore);
    // Location texts name registers as the probe names them.
    SetLocRegisterNamesSource(&ProbeRegisterNames);
    SetSourceLocationParser(&ParseSourceLocationDescriptor);
    // Expressions name script constants as the scripts read them.
    SetExpressionConstantLookup(&LookupScriptConstantValue);

    // The project.
    SetProjectServices(ProjectServicesOf(device));

    // The command catalogue: echoed commands write source locations as the
    // symbol layer reads them.
    SetCommandLocationFormatter(&FormatSourceLocationArgument);

    // The script command functions. The main window's closing flag stops
    // them; no breakpoint window updates yet; the debug session's handlers
    // are attached to the main window's actions once it exists.
    ScriptCommandServices scriptCommands;
    scriptCommands.mainWindowClosing = &IsMainWindowClosingFlagSet;
    scriptCommands.breakpointWindowUpdating = [] { return false; };
    SetScriptCommandServices(scriptCommands);
    InstallScriptCommandFunctions();

    // The window framework.
    SetCallStackSignalSource(&VisibleCallStack);

    // The source window answers the main window.
    InstallSourceWindowViewHooks();
    // The snapshot dialog's lines of the project's user file.
    InstallSnapshotDialogHooks();
}
