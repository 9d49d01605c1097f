#include "app/ProgramHooks.h"


#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ProjectServices.h"
#include "commands/ScriptCommandFunctions.h"
#include "commands/ScriptCommandServices.h"
#include "commands/ScriptConstants.h"
#include "commands/ScriptHost.h"
#include "commands/console/ConsoleOutput.h"
#include "commands/wizard/ProjectWizardServices.h"
#include "debuginfo/StatusBarProgress.h"
#include "dialogs/CFileSelectionDialog.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolLayerServices.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/FoundationServices.h"
#include "foundation/UiThread.h"
#include "foundation/MessageLog.h"
#include "foundation/PluginLibrary.h"
#include "foundation/SysVars.h"
#include "mainwindow/CMainWindow.h"
#include "scripting/plugins/ScriptCoreHooks.h"
#include "session/ProjectHintServices.h"
#include "symbols/SourceLocation.h"
#include "target/CDevice.h"
#include "target/CoreHooks.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/DeviceCoreAccess.h"
#include "target/TraxoApi.h"
#include "symbols/CCallStack.h"
#include "symbols/ExpressionHooks.h"
#include "symbols/LocRegisterNames.h"
#include "target/SelectedFrame.h"
#include "ui/CWindow.h"
#include "ui/WidgetHelpers.h"
#include "views/breakpoints/BreakpointViewServices.h"
#include "views/source/CSourceWindow.h"
#include "views/source/RegisterToolTips.h"
#include "views/trace/InstTraceStore.h"
#include "views/memory/registers/CRegisterWindow.h"
#include "views/timeline/CSnapshotDialog.h"
#include "views/timeline/SamplingWindowHooks.h"

#include <QApplication>


namespace {

// ---- The answers the program gives the lower layers ---------------------

// Every logged error goes to the project script's OnError, when it has one.
void RunOnErrorScript(const QString& text)
{
    if (IsScriptEventHandlerDefined(EVENT_ON_ERROR))
        RunScriptFunctionWithArgs(GetEventHandlerName(EVENT_ON_ERROR), {QVariant(text)}, nullptr);
}

// What the project asks of the device, the probe library, the core support
// plug-in, the program and the register windows.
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
    services.askSaveFileName = [](const QString& title, const QString& directory, const QString& filter) {
        QWidget* parent = QApplication::activeWindow();
        return AskSaveFileName(parent, parent, title, directory, filter, false);
    };
    AddProjectHintServices(services, device);
    AddRegisterWindowServices(services);
    return services;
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
    void ConsoleLine(const QString& text, const QColor& colour, int flag) override
    {
        ReceiveConsoleLine(text, colour, flag);
    }
    bool ScriptConstant(const QString& name, I64* value) override { return LookupScriptConstantValue(name, value); }
    I64 RunCommand(int id, const QVariantList& args) override { return ExecuteCommandWithValues(id, args); }
    // Disassembly text names registers as the first register window does;
    // its mnemonic field is as wide as the core's longest mnemonic.
    bool IsRegisterName(const QString& word) override
    {
        return IsUiThread() && FirstRegisterWindowLocation(word).count > 0;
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
};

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
};

// Windows follow the visible call stack's frame evaluations and unwinds.
QObject* VisibleCallStack()
{
    return CCallStack::Instance();
}

} // namespace

void InstallProgramHooks(CDevice& device)
{
    // Foundation.
    static ProgramFoundationServices foundation;
    SetFoundationServices(&foundation);
    SetLibraryLogCallback(&LogCallback);
    device.ConnectSysVarStorage();
    SetTraceItemAddressReader(&ReadInstTraceItemAddress);

    // The readers' progress.
    SetStatusBarProgressHooks(MainWindowProgressHooks());

    // The core module and its plug-in host.
    SetCoreDeviceAccess(DeviceCoreAccess());
    SetCoreScriptHooks(ScriptPluginCoreHooks());
    SetCorePluginLocationAsker(&AskCorePluginLocationWithFileSelection);
    // Values of a selected caller frame are read in that frame.
    SetSelectedFrameSource(CCallStack::FrameSource());

    // The symbol database.
    static ProgramSymbolLayerServices symbolLayer;
    SetSymbolLayerServices(&symbolLayer);
    // Expressions name script constants as the scripts read them.
    SetExpressionConstantLookup(&LookupScriptConstantValue);
    // Register names in expressions are the first register window's.
    SetExpressionRegisterLocationSource(&FirstRegisterWindowLocation);
    // The code views' tool tips of register names are the register window's.
    SetRegisterToolTipSource(&ShowFirstRegisterWindowToolTip);

    // The project.
    SetProjectServices(ProjectServicesOf(device));

    // The command catalogue: echoed commands write source locations as the
    // symbol layer reads them.
    SetCommandLocationFormatter(&FormatSourceLocationArgument);

    // The script command functions. The main window's closing flag stops
    // them; the breakpoint manager's pending jobs hold them back; the debug
    // session's handlers are attached to the main window's actions once it
    // exists.
    ScriptCommandServices scriptCommands;
    scriptCommands.mainWindowClosing = &IsMainWindowClosingFlagSet;
    SetScriptCommandServices(scriptCommands);
    InstallScriptCommandFunctions();

    // The code views' side bars and edits reach the breakpoint manager.
    InstallBreakpointViewServices();

    // The project wizard.
    SetProjectWizardServices(MainWindowWizardServices());

    // The window framework.
    SetCallStackSignalSource(&VisibleCallStack);

    // The snapshot dialog's lines of the project's user file.
    InstallSnapshotDialogHooks();
    InstallSamplingWindowHooks();
}
