#include "app/ProgramHooks.h"

#include "commands/CommandDispatch.h"
#include "commands/ScriptConstants.h"
#include "debuginfo/StatusBarProgress.h"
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
#include "target/CDevice.h"
#include "target/CoreHooks.h"
#include "target/CorePluginHost.h"
#include "target/DeviceCoreAccess.h"
#include "symbols/LocRegisterNames.h"
#include "target/SelectedFrame.h"
#include "ui/Appearance.h"
#include "ui/CWindow.h"

#include <QMessageBox>

namespace {

// ---- Stand-ins for layers still to come --------------------------------

// The project script's OnError: no script runs yet.
void NoErrorScript(const QString&) {}

// The console window: no window yet, so its lines are dropped.
void NoConsoleWindow(const QString&, const QColor&, int) {}

// The status bar: no status bar yet.
void NoProgressStart(qint64, qint64, bool) {}
void NoProgressValue(qint64) {}
void NoProgressMessage(const QString&) {}
void NoProgressEnd() {}

// The disassembly support script: no script defines the functions yet.
bool NoScriptFunction()
{
    return false;
}

// The call stack: frame 0 is always the selected frame.
U32 InnermostFrame()
{
    return 0;
}

// The source views: the path the debug information records; their own text
// buffers do not exist yet.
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

// The call stack: not built yet, so windows connect no call-stack signals.
QObject* NoCallStack()
{
    return nullptr;
}

// The window framework's yes/no questions: a message box on the main window.
bool AskYesNoWithMessageBox(const QString& title, const QString& question)
{
    return QMessageBox::question(GetMainWindowWidget(), title, question, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace

void InstallProgramHooks(CDevice& device)
{
    // Foundation.
    SetLogErrorHook(&NoErrorScript);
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
    SelectedFrameSource frame;
    frame.selectedFrame = &InnermostFrame;
    SetSelectedFrameSource(frame);

    // The symbol database.
    SetRangeListInstructionCounter(&CountRangeListInstructionsWithCore);
    // Location texts name registers as the probe names them.
    SetLocRegisterNamesSource(&ProbeRegisterNames);
    SetSourceLocationParser(&ParseSourceLocationText);

    // The command catalogue: echoed commands write source locations as the
    // symbol layer reads them.
    SetCommandLocationFormatter(&FormatSourceLocationArgument);

    // The window framework.
    SetCallStackSignalSource(&NoCallStack);
    SetYesNoAsker(&AskYesNoWithMessageBox);
}
