// Opening files by kind, program files (ELF, raw binary, Intel HEX,
// Motorola S-record) and projects, and what follows an open: the program's
// byte order, the break symbol, and the download when a session runs.
#include "session/CSessionHandlers.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/EventHandlerTable.h"
#include "commands/ScriptHost.h"
#include "views/wizard/ProjectWarningsDialog.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "mainwindow/MainWindowProgress.h"
#include "mainwindow/SessionMainWindow.h"
#include "session/ProjectHintServices.h"
#include "session/SessionTexts.h"
#include "views/memory/CGenericMemoryDialog.h"
#include "views/source/CSourceFilesDataModel.h"
#include "views/source/CSourceFilesWindow.h"
#include "views/source/CSourceWindow.h"
#include "views/source/DisassemblyExport.h"
#include "views/timeline/CSnapshotDialog.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include "ui/CStatusBar.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr int ID_FILE_OPEN = 2;
constexpr int ID_DEBUG_LOAD_SNAPSHOT = 57;
constexpr int kProgramFilesSetEndianess = 218;
constexpr int kMaxProgramPathLength = 2047;

// Runs work on a thread of its own while this thread keeps handling events
// (no user input), so that the window repaints and shows progress. The
// work must not touch widgets. Timers wait until it is done: the windows'
// work timers and the device event worker read the program, which the work
// replaces; repaints and posted events still run.
void RunWhilePumping(const std::function<void()>& work)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (done.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; }))
                break;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers, 20);
    }
    worker.join();
}

} // namespace

// ---------------------------------------------------------------- By kind

void CSessionHandlers::OpenFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (IsProjectFile(path)) {
        OpenProjectAsync(path);
    } else if (IsProgramFile(path)) {
        OpenProgramFile(path);
    } else if (path.endsWith(QLatin1String(".tqsnap"), Qt::CaseInsensitive)) {
        ExecuteCommand(ID_DEBUG_LOAD_SNAPSHOT, path);
    } else if (!QFileInfo(path).suffix().isEmpty() || GetSourceFileIndex(path) != UnknownSourceFileId) {
        OpenSourceDocument(path);
    } else {
        const int answer = AskOpenFileAs(path);
        if (answer == 1)
            OpenSourceDocument(path);
        else if (answer == 0)
            OpenProgramFile(path);
        else if (answer == 2)
            ClearCommandArguments(ID_FILE_OPEN);
    }
}

void CSessionHandlers::OpenSourceDocument(const QString& path)
{
    if (auto* source = qobject_cast<CSourceWindow*>(Main() ? Main()->DebugWindow(SessionMainWindow::Window::Source) : nullptr))
        source->Open(path, DOC_OPEN_SHOW, -1, QPoint());
}

void CSessionHandlers::OnActionFileExportDasmTriggered()
{
    RunFileExportDisassemblyCommand();
}

QString CSessionHandlers::AskFileToOpen()
{
    SessionMainWindow* main = Main();
    if (!main)
        return QString();
    // A file the user picks is opened interactively: a program file opened
    // during a session offers its download.
    main->SetOpenRequestFlags(main->OpenRequestFlags() | SessionMainWindow::kOpenInteractive);
    const QString path = AskOpenFileName(main->Widget(), main->Widget(), QStringLiteral("Open File"), main->DefaultOpenFolder(),
                                         QStringLiteral("All Files (*)"));
    if (path.isEmpty()) {
        // Nothing opens: the flag must not reach a later, scripted open.
        main->SetOpenRequestFlags(main->OpenRequestFlags() & ~SessionMainWindow::kOpenInteractive);
        return path;
    }
    main->SetDefaultOpenFolder(QFileInfo(path).dir().path());
    return path;
}

void CSessionHandlers::OnActionFileOpenTriggered()
{
    if (!CheckCommandArgumentCount(ID_FILE_OPEN, 0))
        return;
    QString text = GetSingleCommandArgument(ID_FILE_OPEN);
    if (text.isEmpty()) {
        text = AskFileToOpen();
        if (text.isEmpty()) {
            ClearCommandArguments(ID_FILE_OPEN);
            return;
        }
        FormatCommandEcho(ID_FILE_OPEN, text);
    }
    QString path = CFileFinder::ExpandPath(text);
    if (QFileInfo(path).isRelative() && !CProject::Instance()->GetProjectDirectory().isEmpty())
        path = QDir(CProject::Instance()->GetProjectDirectory()).filePath(path);
    path = QDir::cleanPath(path);
    // No file has a longer name here; said so rather than "not found"
    // with the whole text.
    if (const qsizetype bytes = QFile::encodeName(path).size(); bytes >= PATH_MAX) {
        SetCommandError(ID_FILE_OPEN, QStringLiteral("Path too long"),
                        QStringLiteral("%1 bytes, at most %2").arg(bytes).arg(PATH_MAX - 1));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        SetCommandError(ID_FILE_OPEN, DiagText(38), path);
        return;
    }
    // Recent Programs and a saved project keep the whole path: a name
    // relative to the folder the program was started from opens nowhere
    // else.
    OpenFile(QFileInfo(path).absoluteFilePath());
}

// ---------------------------------------------------------------- Program files

void CSessionHandlers::OpenProgramFile(const QString& path)
{
    // A program for another core is not opened: its code would be shown
    // and run as this core's. The check asks the device's core plug-in; a
    // device set just before (a project's Project.SetDevice then File.Open)
    // has its core id already, while the news that loads its plug-in may
    // still wait in the event ring.
    if (!path.isEmpty())
        ReloadCorePlugin();
    m_refusedProgram = ProgramCoreMismatch(path);
    if (!m_refusedProgram.isEmpty()) {
        WriteLogError(m_refusedProgram);
        ShowStatus(m_refusedProgram);
        return;
    }
    if (Main() && !path.isEmpty())
        Main()->UpdateRecentProgramList(QString(), path);
    m_openStartMs = QDateTime::currentMSecsSinceEpoch();
    if (!path.isEmpty() && IsElfFile(path)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowStatus(DiagText(153));
        if (QAction* downloadReset = Main() ? Main()->StartControls().modes[0] : nullptr) {
            downloadReset->setEnabled(false);
            downloadReset->setProperty("scriptEnabled", false);
        }
        OpenElfProgramFile(path);
    } else if (!path.isEmpty() && IsBinaryFileSuffix(path)) {
        OpenBinProgramFile(path);
    } else {
        OpenOtherProgramFile(path);
    }
    UpdateWindowTitle();
}

void CSessionHandlers::OpenElfProgramFile(const QString& path)
{
    CProject::Instance()->SetFileTime(path);
    CDeviceDataManager::Instance()->InvalidateCaches();
    CDevice* device = CDevice::Current();
    if (device && !device->IsSessionReady())
        device->ResetExecStateAsync();
    BackupWindowStates(m_programFile);

    MainWindowSetProgressMessage(DiagText(153));
    MainWindowStartProgress(0, 0, false);
    int result = -1;
    // The core module describes the core before the open (the reader takes
    // the instruction alignment from it) and analyses the program's code
    // sections right after, before anything walks instructions. The device
    // thread's lock is taken before the symbol layer's, as everywhere.
    RunWhilePumping([&] {
        std::unique_lock<std::recursive_mutex> deviceLock;
        if (device)
            deviceLock = std::unique_lock<std::recursive_mutex>(device->DeviceThreadLock());
        QMutexLocker symbols(&SymbolLayerMutex);
        m_nonElfProgram.reset();
        Core::ClearProgramImage();
        result = OpenProgramSymbols(path);
        if (result == 0) {
            // The debug sections the open leaves waiting (a large program's
            // location lists are megabytes) are read here, beside the code
            // analysis, rather than on the user-interface thread at the
            // first halt that shows a frame's locals.
            ElfFile* const file = ELF_GetDebugProgramFile();
            std::thread reader;
            try {
                reader = std::thread(ELF_ReadWaitingDebugSections, file);
            } catch (const std::system_error&) {
                ELF_ReadWaitingDebugSections(file);
            }
            Core::AnalyzeProgramSections();
            if (reader.joinable())
                reader.join();
        }
    });
    MainWindowEndProgress();
    if (result != 0)
        WriteLogError(QStringLiteral("Could not open the program file ") + path);
    m_nonElfBlocks.clear();
    m_nonElfPath.clear();
    if (Main())
        Main()->AnnounceProgramFile(SessionMainWindow::ProgramEvent::Opened, path);
    OnProgramFileOpened(path);
}

void CSessionHandlers::OpenBinProgramFile(const QString& path)
{
    if (m_pendingLoadAddress < 0) {
        // Raw data has no address of its own: the user gives one, or the
        // file is not opened.
        CGenericMemoryDialog dialog(Main() ? Main()->Widget() : nullptr);
        dialog.mode = CGenericMemoryDialog::MODE_LOAD;
        dialog.SetFileName(path);
        const bool accepted = dialog.RunModal() == 1;
        m_pendingLoadAddress = accepted ? I64(dialog.GetStartAddress()) : -1;
        if (!accepted)
            return;
    }
    OpenOtherProgramFile(path);
}

void CSessionHandlers::OpenOtherProgramFile(const QString& path)
{
    CProject::Instance()->SetFileTime(path);
    BackupWindowStates(m_programFile);
    CloseProgramSymbols();
    StoreNonElfProgramData(path);
    CDevice* device = CDevice::Current();
    if (device && !device->IsSessionReady()) {
        if (device->ResetExecStateAsync() == 0)
            WaitForJobOfType(device, JT_RESET_EXEC_STATE, true, 100);
    }
    if (Main())
        Main()->AnnounceProgramFile(SessionMainWindow::ProgramEvent::Opened, path);
    OnProgramFileOpened(path);
}

void CSessionHandlers::StoreNonElfProgramData(const QString& path)
{
    CDevice* device = CDevice::Current();
    // The core module's program changes only while the device thread and
    // the symbol layer's readers are held.
    auto withProgramLocks = [device](const std::function<void()>& change) {
        RunWhilePumping([&] {
            std::unique_lock<std::recursive_mutex> deviceLock;
            if (device)
                deviceLock = std::unique_lock<std::recursive_mutex>(device->DeviceThreadLock());
            QMutexLocker symbols(&SymbolLayerMutex);
            change();
        });
    };
    // Dropping the old program detaches it from the core module, which then
    // keeps no image.
    withProgramLocks([this] {
        m_nonElfProgram.reset();
        Core::ClearProgramImage();
    });
    m_nonElfBlocks.clear();
    m_nonElfPath.clear();
    if (path.isEmpty())
        return;
    m_nonElfPath = path.left(kMaxProgramPathLength);
    m_nonElfBlocks = YFile::LoadDataFile(path, m_pendingLoadAddress < 0 ? YFile::KeepFileAddresses : U64(m_pendingLoadAddress),
                                          device ? device->GetTargetAddressSize() : 0);
    if (m_nonElfBlocks.isEmpty())
        return;
    std::vector<ProgramSection> sections;
    for (const DataBlock& block : std::as_const(m_nonElfBlocks)) {
        ProgramSection s;
        s.loadAddress = block.loadAddress;
        s.runAddress = block.runAddress;
        s.size = U64(block.data.size());
        s.bytes = reinterpret_cast<const U8*>(block.data.constData());
        sections.push_back(s);
    }
    // The core module keeps an image only for an attached program: a data
    // file is one without an ELF file, so that the code views and the
    // download read its bytes like those of any program.
    withProgramLocks([&] {
        m_nonElfProgram = std::make_unique<Core::ProgramItems>(nullptr);
        Core::AttachProgram(m_nonElfProgram.get());
        Core::SetProgramImage(U32(sections.size()), sections.data());
    });
}

void CSessionHandlers::ConfigTargetForProgramEndianess()
{
    const int order = GetProgramEndianness();
    CDevice* device = CDevice::Current();
    const int configured = device ? device->GetDataEndian() : 0;
    if (order == configured || (order == 2 && configured == 0))
        return;
    WriteLogInfo(DiagText(143));
    ExecuteCommand(kProgramFilesSetEndianess, order == 1 ? 1 : 0);
}

void CSessionHandlers::OnProgramFileOpened(const QString& path)
{
    const bool elf = !path.isEmpty() && IsElfFile(path);
    if (!path.isEmpty())
        ConfigTargetForProgramEndianess();
    if (Main() && elf)
        Main()->SetSrcLanguage(0);
    if (Main())
        Main()->InitInstCache();
    RestoreWindowStates(path);
    UpdateBreakAtSymbolAddress(SysVarText(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL)));
    UpdateActions();
    UpdateWindowTitle();
    if (elf) {
        const QString text = QStringLiteral("File.Open: completed in ")
            + QString::number(QDateTime::currentMSecsSinceEpoch() - m_openStartMs) + QStringLiteral(" ms");
        WriteLogInfo(text);
        qDebug("%s", qPrintable(text));
    }
    CDevice* device = CDevice::Current();
    const QString previous = m_programFile;
    const int flags = OpenRequestFlags();
    m_programFile = path;
    if (device && device->IsConnected()) {
        if (m_downloadMode == DM_DATA_FILE) {
            StartProgramDownload(path, QString(), DM_DATA_FILE);
        } else if (!device->IsSessionReady() || !elf || m_sessionWithoutProgram
                   || ((flags & SessionMainWindow::kOpenReload) && path == previous)
                   || ((flags & SessionMainWindow::kOpenInteractive) && Main() && Main()->QueryDownloadProgram())) {
            ResetTargetSequence(RM_RESET_FOR_DOWNLOAD);
        }
    } else {
        ShowStatus(DiagText(164));
    }
    m_downloadMode = DM_PROGRAM_FILE;
    SetOpenRequestFlags(0);
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void CSessionHandlers::BackupWindowStates(const QString& oldProgramPath)
{
    if (Main())
        Main()->BackupWindowStates(oldProgramPath);
}

void CSessionHandlers::RestoreWindowStates(const QString& newProgramPath)
{
    if (Main())
        Main()->RestoreWindowStates(newProgramPath);
}

void CSessionHandlers::SetOpenRequestFlags(int flags)
{
    if (Main())
        Main()->SetOpenRequestFlags(flags);
}

int CSessionHandlers::OpenRequestFlags() const
{
    return Main() ? Main()->OpenRequestFlags() : 0;
}

namespace {

CSourceFilesDataModel* SourceFilesModelOf(SessionMainWindow* main)
{
    auto* window = qobject_cast<CSourceFilesWindow*>(main ? main->DebugWindow(SessionMainWindow::Window::SourceFiles)
                                                          : nullptr);
    return window ? window->GetDataModel() : nullptr;
}

} // namespace

void CSessionHandlers::OnSrcFileLocated(const QString& oldPath, const QString& newPath)
{
    if (oldPath == newPath)
        return;
    SetSourceFileAlias(oldPath, newPath);
    if (CSourceFilesDataModel* model = SourceFilesModelOf(Main()))
        model->SetResolvedPath(oldPath, newPath);
}

void CSessionHandlers::OnFilePathResolutionSettingsChanged()
{
    if (CSourceFilesDataModel* model = SourceFilesModelOf(Main()))
        model->Update();
    if (auto* source = qobject_cast<CSourceWindow*>(Main() ? Main()->DebugWindow(SessionMainWindow::Window::Source) : nullptr))
        source->ReopenResolvedDocuments();
}

void CSessionHandlers::OnFilePathResolutionStatsChanged()
{
    const CFileFinder* finder = CFileFinder::Instance();
    const int resolved = finder->GetResolvedSourceCount();
    const int missing = finder->GetMissingSourceCount();
    if (resolved > 0)
        WriteLogInfo(QString::number(resolved) + QStringLiteral(" source file paths resolved"));
    if (missing > 0)
        WriteLogInfo(QString::number(missing) + QStringLiteral(" source files not found"));
}

// ---------------------------------------------------------------- Projects

void CSessionHandlers::OpenProjectAsync(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // A project whose load function opens a project already in the chain
    // that led to it (itself included) would open projects without end.
    const QString key = QFileInfo(path).canonicalFilePath();
    if (!m_onProjectLoadRunning) {
        m_projectChain = QStringList{key};
    } else if (m_projectChain.contains(key)) {
        QStringList names;
        for (const QString& p : std::as_const(m_projectChain))
            names.append(QFileInfo(p).fileName());
        names.append(QFileInfo(key).fileName());
        const QString text = QStringLiteral("Project %1 not opened: the projects would open each other without end (%2)")
                                 .arg(QDir::toNativeSeparators(path), names.join(QStringLiteral(" > ")));
        // A command error: the script's command layer shows it with the call.
        SetCommandError(ID_FILE_OPEN, text, QString());
        return;
    } else {
        m_projectChain.append(key);
    }
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        if (AskStopDebugging() == 1) {
            // Pending before the stop starts, so that no disconnect can
            // come back without it.
            if (Main())
                Main()->SetPendingActionAfterStop(SessionMainWindow::kAfterStopOpenProject, path);
            OnActionDebugStopTriggered();
        }
        return;
    }
    CProject* project = CProject::Instance();
    const QString settings = project->FindProbeSettingsFile();
    if (!settings.isEmpty() && device)
        device->SetConfigParamStringAsync(DCP_SCRIPT_FILE, settings.toUtf8().constData());
    project->Close();
    OpenProgramFile(QString());
    MarkScriptClosing();
    project->RequestOpen(path);
}

void CSessionHandlers::OnProjectFileOpened(const QString& path)
{
    if (Main())
        Main()->UpdateRecentProjectList(QString(), path);
    UpdateActions();
    UpdateWindowTitle();
    if (GetScriptHostState().failed) {
        SetCommandError(ID_FILE_OPEN, DiagText(77, GetLastScriptError()), QString());
        if (CWindow* console = Main() ? Main()->DebugWindow(SessionMainWindow::Window::Console) : nullptr)
            Main()->ActivateDebugWindow(console, true);
        return;
    }
    // Each project starts from the default probe settings; its script sets
    // what it needs.
    if (CDevice* device = CDevice::Current()) {
        device->ResetProbeSettings();
        device->ResetConnectionState();
    }
    SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "main");
    SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), 0, false);
    CProject* project = CProject::Instance();
    SysVarSetValue(SysVarAt(VAR_TRACE_OVERRIDE_TIMINGS),
                   project->OnProjectLoadContains(QStringLiteral("Project.SetTraceTiming")) ? 1 : 0, false);
    SysVarSetValue(SysVarAt(VAR_TRACE_FILE_ENABLED),
                   project->OnProjectLoadContains(QStringLiteral("Project.SetTraceFile")) ? 1 : 0, false);
    m_onProjectLoadRunning = true;
    RunProjectScriptFunction(EVENT_ON_PROJECT_LOAD);
    m_onProjectLoadRunning = false;
    // Its OnProjectLoad closed it to open another project, which follows:
    // no warnings of a project no longer open, and no new project whose
    // program close would let the next project open inside it and then
    // drop that project's program.
    if (project->GetProjectFilePath() != path)
        return;
    if (CheckProjectWarnings(true) == -1) {
        OnActionFileNewProjectTriggered();
        return;
    }
    LoadDefaultCpuRegisterFile();
    ResetSnapshotSelection(path);
}

void CSessionHandlers::ResetSnapshotSelection(const QString& projectPath)
{
    // The snapshot selection starts from the new device and program. The
    // main window may have read the user file already: its snapshot lines
    // apply on top either way.
    CSnapshotDialog* snapshot = CSnapshotDialog::Instance();
    snapshot->OnProjectOpened();
    if (!projectPath.isEmpty())
        snapshot->ConfigureUser(CUserFile(CProject::MakeUserFilePath(projectPath)));
}

void CSessionHandlers::CreateProject(const QString& path, const QStringList& lines, bool allowDialogs)
{
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        WriteLogError(QStringLiteral("Attempt to create a project while the debug session is running was canceled"));
        return;
    }
    if (allowDialogs) {
        auto* source = qobject_cast<CSourceWindow*>(Main() ? Main()->DebugWindow(SessionMainWindow::Window::Source) : nullptr);
        if (source && source->HasDocumentWithUnsavedChanges() && source->NotifyUserCloseAll() == 2)
            return;
    }
    CProject* project = CProject::Instance();
    project->Close();
    SetCurrentProjectFilePath(path);
    SysVarParseBuffer(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL), 0, "main");
    SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), 0, false);
    if (device) {
        device->ResetProbeSettings();
        device->ResetConnectionState();
    }
    OpenProgramFile(QString());
    if (project->LoadNewProject(lines) == 0)
        RunProjectScriptFunction(EVENT_ON_PROJECT_LOAD);
    if (CheckProjectWarnings(allowDialogs) == -1) {
        OnActionFileNewProjectTriggered();
    } else {
        LoadDefaultCpuRegisterFile();
        // A project made from the command line selects what a snapshot
        // holds as an opened one does; without it a snapshot held nothing
        // of the target.
        ResetSnapshotSelection(path);
    }
}

int CSessionHandlers::CheckProjectWarnings(bool showDialog)
{
    CProject* project = CProject::Instance();
    if (project->BuildProjectHints().isEmpty())
        return 0;
    int result = 1;
    const SysVarEntry* preference = SysVarAt(PREF_SHOW_PROJECT_WARNINGS_DIALOG);
    if (showDialog && preference && SysVarValue(preference) != 0)
        result = ShowProjectWarningsDialog(Main() ? Main()->Widget() : nullptr) != 0 ? 1 : -1;
    project->CollectProjectHints();
    UpdateActions();
    return result;
}

void CSessionHandlers::OnActionFileNewProjectTriggered()
{
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        if (AskStopDebugging() != 1)
            return;
        OnActionDebugStopTriggered();
    }
    if (Main() && Main()->QuerySaveChanges() == 2)
        return;
    CProject* project = CProject::Instance();
    project->Close();
    project->LoadNewProject(QStringList());
    OpenProgramFile(QString());
    UpdateWindowTitle();
    UpdateActions();
}

bool CSessionHandlers::CreateProjectFromCmdLine()
{
    const StartupOptions options = GetStartupOptions();
    // The device's core plug-in first: it names the register set file the
    // project's lines add.
    U32 core = 0;
    if (!options.device.isEmpty() && Main() && GetDeviceInfo(options.device.toLatin1().constData(), &core) == 0
        && core != 0)
        Main()->ReloadCorePlugin(core, 0);
    QStringList lines;
    CProject* project = CProject::Instance();
    if (!project->CreateProjectFromCommandLine(options, lines))
        return false;
    project->SetCommandLineProject(true);
    if (!options.projectFile.isEmpty() && QFileInfo(options.projectFile).isFile()) {
        // Whole, as the open keeps it: a name relative to the start folder
        // would never be seen open.
        const QString projectPath = QFileInfo(options.projectFile).absoluteFilePath();
        OpenProjectAsync(projectPath);
        QElapsedTimer waited;
        waited.start();
        while (CurrentProjectFilePath() != projectPath && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        project->SaveCommandLines(lines, projectPath);
    } else {
        CreateProject(options.projectFile, lines, false);
        // The options made this project, not the user: nothing to save
        // until the user changes it.
        project->SetModified(false);
    }
    return true;
}
