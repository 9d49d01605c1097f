// The main window's services for the command and device-event handlers:
// which code view shows the program counter, the save and download
// questions, the download error report, instruction trace capture, the
// window title, the data windows' caches, symbols by serial number, the
// instruction cache and the core support plug-in.
#include "mainwindow/CMainWindow.h"
#include "target/trace/InstTraceStore.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/ScriptHost.h"
#include "views/wizard/CWarningsDialog.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/AppFolders.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/CDockWindow.h"
#include "ui/CModelViewWindow.h"
#include "ui/StandardQuestions.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CSymbolsWindow.h"
#include "views/source/CSourceWindow.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileInfo>

#include <cstring>
#include <memory>

namespace {

// QuerySaveProject() uses this number twice, to run the command and to fetch its result, so both
// calls must name the same command.
constexpr int kCommandFileSaveProjectAs = 13;

bool IsDeviceConnected()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsConnected();
}

// An enabled code breakpoint at the address.
bool IsEnabledBreakpointAt(U64 address)
{
    const CDevice* device = CDevice::Current();
    if (!device)
        return false;
    // BpListCopyUsed() fills the front of this full-sized list and returns how many entries it
    // used; the loop reads no further than that count.
    auto list = std::make_unique<BP[]>(BP_LIST_SIZE);
    const int count = device->BpListCopyUsed(list.get());
    for (int i = 0; i < count; ++i) {
        // The first entry at the address decides: if it is not switched on, the answer is false
        // and later entries are not looked at.
        if (list[i].Addr == address)
            return list[i].State == BP_STATE_ON;
    }
    return false;
}


} // namespace

// ---------------------------------------------------------------- Code views

void CMainWindow::ActivateCodeViewForPC(U64 pc)
{
    // Two cases count as visible in the source view: the instruction is expanded there, or the
    // address starts a line. Only when neither holds is the breakpoint list consulted. A PC in the
    // middle of a line therefore goes to the disassembly if an enabled breakpoint sits on it, and
    // otherwise to the source view, unless the disassembly has the focus.
    const auto* source = qobject_cast<const CSourceWindow*>(sourceWindow);
    const bool shownInSource = (source && source->IsExpandedInstAddr(pc)) || IsLineStartAddr(pc);
    // A halt inside a source line at an enabled breakpoint is shown where the
    // breakpoint's instruction is visible.
    const bool atBreakpointInLine = !shownInSource && IsEnabledBreakpointAt(pc);
    if (!atBreakpointInLine) {
        // A focused disassembly keeps the PC even where a source line exists, so a user working
        // there is not thrown back to the source view.
        const bool disassemblyFocused = disassemblyWindow && disassemblyWindow->HasFocus();
        if (!disassemblyFocused && IsSourceLineAddr(pc)) {
            if (sourceWindow)
                sourceWindow->SetActive(true);
            if (disassemblyWindow)
                disassemblyWindow->SetActive(false);
            return;
        }
    }
    // Reached for a breakpoint inside a line, a focused disassembly or an address without a source
    // line.
    ShowPCInDisassembly(pc);
    if (disassemblyWindow)
        disassemblyWindow->SetActive(true);
    if (sourceWindow)
        sourceWindow->SetActive(false);
}

void CMainWindow::ShowPCInDisassembly(U64 pc)
{
    if (!disassemblyWindow)
        return;
    CDockWindow* dock = disassemblyWindow->GetDock();
    // Only a hidden dock is moved to the PC here; one that is already showing is just raised, and
    // its contents are left alone.
    if (dock && dock->isHidden()) {
        dock->show();
        dock->raise();
        disassemblyWindow->Update(pc, 0);
    }
    if (dock)
        dock->raise();
}

void CMainWindow::SetActiveCodeView(CWindow* window)
{
    if (!window)
        return;
    // One code view is made active and the other inactive, as in ActivateCodeViewForPC(). A window
    // that is neither of the two changes nothing. The null test above matters here, since a null
    // argument would equal a code view that does not exist.
    if (window == sourceWindow) {
        sourceWindow->SetActive(true);
        if (disassemblyWindow)
            disassemblyWindow->SetActive(false);
    } else if (window == disassemblyWindow) {
        disassemblyWindow->SetActive(true);
        if (sourceWindow)
            sourceWindow->SetActive(false);
    }
}

// ---------------------------------------------------------------- Questions

int CMainWindow::QuerySaveProject()
{
    // Returns 0 when there is nothing to save, and passes back any answer other than 1 without
    // saving.
    CProject* project = CProject::Instance();
    if (!project->IsModified())
        return 0;
    const int answer = AskSaveProject();
    if (answer != 1)
        return answer;
    const QString path = project->GetProjectFilePath();
    // Saving in place needs a file that still exists. A project without a path, or whose file has
    // been deleted or moved, goes through the save-as command instead, and that command's result
    // becomes the answer.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        SaveProject(path);
        return 1;
    }
    ExecuteCommandWithValues(kCommandFileSaveProjectAs, {});
    return int(GetCommandResult(kCommandFileSaveProjectAs));
}

int CMainWindow::QuerySaveChanges()
{
    // The project is asked about first, and a result of 2 ends the sequence before the source
    // documents are considered. Any other project result is not passed on: the caller then gets
    // the answer about the documents, or 0 when none has unsaved changes.
    const int project = QuerySaveProject();
    if (project == 2)
        return 2;
    auto* source = qobject_cast<CSourceWindow*>(sourceWindow);
    if (source && source->HasDocumentWithUnsavedChanges(false))
        return source->NotifyUserCloseAll();
    return 0;
}

bool CMainWindow::QueryDownloadProgram()
{
    // The wait cursor would hide that a question waits for an answer.
    const QCursor* cursor = QApplication::overrideCursor();
    // The shape is read before the cursor is restored, because restoring pops the entry this
    // pointer refers to. One entry is popped and one pushed back, so the restore call of whoever
    // set the wait cursor still matches.
    const bool waiting = cursor && cursor->shape() == Qt::WaitCursor;
    if (waiting)
        QApplication::restoreOverrideCursor();
    const bool yes = AskDownloadProgramFile() == 1;
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
}

int CMainWindow::ShowDownloadErrorBox(QWidget* parent, int code)
{
    auto dialog = std::make_unique<CWarningsDialog>(parent);
    dialog->ui.buttonBox->setStandardButtons(QDialogButtonBox::Ok);
    dialog->SetupButtons();
    dialog->AddWarning(CMainWindow::DownloadErrorText(code));
    return dialog->Exec(QStringLiteral("Download failed"),
                        QStringLiteral("Not all data bytes were successfully downloaded to target memory"));
}

bool CMainWindow::SaveProject(const QString& path)
{
    CProject* project = CProject::Instance();
    // Taken before Save(), so that the recent list is given the path the project had until now
    // along with the new one. A failed save leaves both the list and the title as they were.
    const QString oldPath = project->GetProjectFilePath();
    if (!project->Save(path))
        return false;
    UpdateRecentProjectList(oldPath, path);
    UpdateWindowTitle();
    return true;
}

// ---------------------------------------------------------------- Trace

void CMainWindow::ResetInstTraceData()
{
    // Only the flush needs a connected device; the store and the window are cleared in any case,
    // so old trace data also goes while disconnected.
    if (CDevice* device = CDevice::Current(); device && device->IsConnected())
        device->FlushSimpleInstTraceBufferAsync();
    ClearInstTraceStore();
    if (instTraceWindow)
        instTraceWindow->Clear();
}

int CMainWindow::UpdateInstTraceCapture(bool stopOnly)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return -1;
    // Capture starts only for source 1 or 2 on a connected device and without stopOnly; every
    // other combination falls through to the stop below. Without a device the result is -1.
    const U64 source = SysVarValue(SysVarAt(VAR_TRACE_SOURCE));
    if ((source == 1 || source == 2) && device->IsConnected() && !stopOnly) {
        DEVICE_JOB job;
        // Zeroed first, so that every field of the job apart from its type is 0 and not stack
        // contents.
        std::memset(&job, 0, sizeof job);
        job.Type = JT_START_SIMPLE_TRACE;
        return ScheduleJob(device, &job);
    }
    // Posted even when nothing was started: the probe ignores a needless stop.
    return device->StopSimpleInstTraceAsync();
}

void CMainWindow::ReadRangesIntoTraceCache()
{
    if (SysVarValue(SysVarAt(VAR_TRACE_INIT_ON_ATTACH)) == 0)
        return;
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    const U32 count = Core::GetProgramSectionCount();
    for (U32 i = 0; i < count; ++i) {
        ProgramSection section;
        // A section that cannot be fetched is skipped, and the remaining ones are still read.
        if (Core::GetProgramSection(i, &section))
            device->ReadIntoTraceCacheAsync(section.runAddress, section.size);
    }
}

// ---------------------------------------------------------------- Title

bool CMainWindow::IsProjectOpen()
{
    // A loaded script counts as an open project even without a file path; UpdateWindowTitle() then
    // names it "New Project".
    return !CProject::Instance()->GetProjectFilePath().isEmpty() || !LoadedScriptText().isEmpty();
}

void CMainWindow::UpdateWindowTitle()
{
    const QString application = GetApplicationName(true, true);
    if (!IsProjectOpen()) {
        setWindowTitle(application);
        return;
    }
    CProject* project = CProject::Instance();
    const bool connected = IsDeviceConnected();
    const QString projectPath = project->GetProjectFilePath();
    QString projectPart;
    if (projectPath.isEmpty()) {
        projectPart = QStringLiteral("New Project");
    } else if (connected) {
        projectPart = QFileInfo(projectPath).fileName();
        // Cut at the last dot only: while connected, "/work/demo.v2.prj" becomes "demo.v2". While
        // disconnected the full path is kept.
        const qsizetype dot = projectPart.lastIndexOf(u'.');
        if (dot >= 0)
            projectPart.truncate(dot);
    } else {
        projectPart = projectPath;
    }
    const QString program = project->GetFilePath();
    // A connected session with a program file shows that file's path, and the project part and its
    // modified mark are then left out.
    if (connected && !program.isEmpty())
        setWindowTitle(application + QStringLiteral(" - ") + program);
    else if (project->IsModified())
        setWindowTitle(application + QStringLiteral(" - *") + projectPart);
    else
        setWindowTitle(application + QStringLiteral(" - ") + projectPart);
}

// ---------------------------------------------------------------- Data windows

CSymbol* CMainWindow::FindSymbolById(U64 id)
{
    for (CWindow* w : std::as_const(m_windows)) {
        if (w != globalsWindow && w != localsWindow && w != watchWindow)
            continue;
        // The cast also rejects a null entry, which passes the test above while one of the three
        // windows does not exist. The first model that knows the number wins.
        if (auto* symbols = qobject_cast<CSymbolsWindow*>(w)) {
            if (CSymbol* symbol = symbols->GetSymbolsModel()->FindSymbolById(U32(id)))
                return symbol;
        }
    }
    return nullptr;
}

int CMainWindow::UpdateDataWindows()
{
    for (CWindow* w : std::as_const(m_windows)) {
        if (!w)
            continue;
        if (auto* modelView = qobject_cast<CModelViewWindow*>(w)) {
            modelView->ClearValueCache();
        } else if (m_memoryWindows.contains(w)) {
            w->Repaint();
        }
    }
    // Counts the whole window list, including null entries and windows that were not refreshed.
    return int(m_windows.size());
}

// ---------------------------------------------------------------- Instruction cache

void CMainWindow::InitInstCache()
{
    if (IsCorePluginLoaded())
        Core::ClearInstructionCache();
    if (Core::GetProgramFile()) {
        Core::AnalyzeProgramSections();
    } else {
        // A data-only program file (raw binary, HEX): its sections are taken
        // for code from their first aligned address.
        const U32 alignment = std::max<U32>(Core::GetInstAlignment(), 1);
        const U32 count = Core::GetProgramSectionCount();
        for (U32 i = 0; i < count; ++i) {
            ProgramSection section;
            if (!Core::GetProgramSection(i, &section) || section.size == 0)
                continue;
            const U64 end = section.runAddress + section.size;
            U64 start = section.runAddress;
            // With alignment 4, a section at 0x1002 has remainder 2 and starts at 0x1004. The
            // minimum of 1 above keeps the remainder from dividing by zero. If the section is only
            // 2 bytes long, nothing is left after the move and it is skipped below.
            if (start % alignment != 0)
                start += alignment - start % alignment;
            if (start >= end)
                continue;
            // The section's own bytes belong to its unmoved start; after an alignment step the
            // pointer has to be looked up for the new address.
            const U8* bytes = start == section.runAddress ? section.bytes : Core::MapProgramAddr(start, end - start);
            if (bytes)
                Core::AnalyzeAdd(start, end, bytes);
        }
    }
    emit InstCacheInited();
}

void CMainWindow::SetInstCacheRange(U64 start, U64 size)
{
    // For a start of 0xFFFFFFFFFFFFFFF0 the room left is 15, so a size of 15 is kept and 16
    // becomes 0.
    m_instCacheStart = start;
    // A range that wraps past the top of the address space reads nothing.
    m_instCacheSize = size > ~U64(0) - start ? 0 : size;
}

void ReadTargetIntoInstCache(CMainWindow* mainWindow, U64 start, U64 size)
{
    if (!mainWindow)
        return;
    mainWindow->SetInstCacheRange(start, size);
    // Read back instead of using the argument, since SetInstCacheRange() turns a wrapping range
    // into 0.
    const U64 stored = mainWindow->InstCacheSize();
    if (stored != 0) {
        const I8 width = I8(SysVarValue(SysVarAt(VAR_ACCESS_WIDTH)));
        // The memory request takes a 32-bit count, so 0x100000000 is capped to 0xFFFFFFFF; the
        // trace cache read below gets the uncapped size.
        const U32 count = stored > 0xFFFFFFFFull ? 0xFFFFFFFFu : U32(stored);
        CDeviceDataManager::Instance()->RequestMem(mainWindow, start, count, nullptr, 0, width, 0);
    }
    if (CDevice* device = CDevice::Current())
        device->ReadIntoTraceCacheAsync(start, stored);
}

// ---------------------------------------------------------------- Core support plug-in

int CMainWindow::ReloadCorePlugin(unsigned int core, int interactive)
{
    // Kept from before the set-up, so that PluginUnloaded can still name the plug-in when no
    // current path is left afterwards. Results 0, 2 and below 0 each emit their own signal; any
    // other result is returned without one.
    const QString before = GetCurrentCorePluginPath();
    SetCorePluginInteractive(interactive != 0);
    const int result = SetupCorePlugin(core);
    const QString path = GetCurrentCorePluginPath();
    if (result == 0)
        emit PluginLoaded(path, 0);
    else if (result == 2)
        emit PluginReconfigured(path, 0);
    else if (result < 0)
        emit PluginUnloaded(path.isEmpty() ? before : path, 0);
    return result;
}

int CMainWindow::ApplyCorePluginConfig()
{
    const int result = ReconfigureCorePlugin();
    if (result == 0)
        emit PluginReconfigured(GetCurrentCorePluginPath(), 0);
    // Runs whether or not the plug-in took the configuration; only the signal depends on success.
    UpdateActions();
    return result;
}
