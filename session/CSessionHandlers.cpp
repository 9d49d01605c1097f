// The session object itself, its ties to the main window, and the main
// window's reactions to device events: run and halt, progress and status
// messages, configuration changes, and the periodic poll.
#include "session/CSessionHandlers.h"

#include "debuginfo/symbollayer/LocalScope.h"
#include "commands/CProject.h"
#include "commands/EventHandlerTable.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVars.h"
#include "foundation/InterfaceSpeedText.h"
#include "mainwindow/MainWindowFlags.h"
#include "views/rtos/CRTOSWindow.h"
#include "scripting/OsPluginHost.h"
#include "session/SessionTexts.h"
#include "symbols/SourceLocation.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CorePluginHost.h"
#include "target/CoreModule.h"
#include "target/JobTypes.h"
#include "ui/CStatusBar.h"
#include "ui/CTimer.h"
#include "mainwindow/SessionMainWindow.h"
#include "ui/StandardQuestions.h"

#include <QAction>
#include <QMutexLocker>

namespace {

// Not owned. It follows the session constructed last and is what Current() returns.
CSessionHandlers* g_session = nullptr;

} // namespace

// Such a session still becomes the current one, but it is connected to no timers, edits, project
// or file finder signals.
CSessionHandlers::CSessionHandlers()
    : CSessionHandlers(nullptr)
{
}

// With a main window the session is a QObject child of its widget and is deleted along with it.
// The connections below name this object as receiver, so Qt drops them when the session goes.
CSessionHandlers::CSessionHandlers(SessionMainWindow* main)
    : QObject(main ? main->Widget() : nullptr)
    , m_main(main)
{
    g_session = this;
    setObjectName(QStringLiteral("SessionHandlers"));
    if (main) {
        // The windows, children of the main window, outlive its own parts:
        // what they set off while they go must not reach it.
        main->FollowDestruction(this, [this] { m_main = nullptr; });
        using Timer = SessionMainWindow::Timer;
        connect(main->SessionTimer(Timer::PeriodicUpdate), &QTimer::timeout, this,
                &CSessionHandlers::OnPeriodicUpdateTimerTimeout);
        connect(main->SessionTimer(Timer::TargetHalted), &QTimer::timeout, this,
                &CSessionHandlers::OnTargetHaltedAndTOElapsed);
        connect(main->SessionTimer(Timer::MessageBox), &QTimer::timeout, this,
                &CSessionHandlers::OnMessageBoxTimerTimeout);
        main->FollowEdits(
            this, [this](int id, I64 value) { OnSysVarEdited(id, value); },
            [this](int id, I64 value) { OnUserPreferenceChanged(id, value); });
        main->FollowProjectWizard(this, [this](const QStringList& lines) { CreateProject(QString(), lines, true); });
        connect(CProject::Instance(), &CProject::Opened, this, &CSessionHandlers::OnProjectFileOpened);
        connect(CProject::Instance(), &CProject::Closed, this, &CSessionHandlers::OnProjectFileClosed);
        connect(CFileFinder::Instance(), &CFileFinder::SrcFileResStatsChanged, this, &CSessionHandlers::OnFilePathResolutionStatsChanged);
        connect(CFileFinder::Instance(), &CFileFinder::SrcFilePathResolved, this, &CSessionHandlers::OnSrcFileLocated);
    }
}

CSessionHandlers::~CSessionHandlers()
{
    // A session constructed later may have taken the pointer over; destroying the older one must
    // not clear it.
    if (g_session == this)
        g_session = nullptr;
}

bool CSessionHandlers::IsMainWindowClosing() const
{
    // Either source is enough: the flag set on this session through SetMainWindowClosing, or the
    // program-wide main window flag.
    return m_closing || IsMainWindowClosingFlagSet();
}

CSessionHandlers* CSessionHandlers::Current()
{
    return g_session;
}

// Tying the status bar to m_main makes callers skip it once the main window has announced its
// destruction, so each of them must check for null.
CStatusBar* CSessionHandlers::StatusBar() const
{
    return m_main ? CStatusBar::Instance() : nullptr;
}

// The signal is emitted even without a status bar, so listeners also get the texts of a session
// that has no main window.
void CSessionHandlers::ShowStatus(const QString& text)
{
    if (CStatusBar* bar = StatusBar())
        bar->SetStatusMessage(text);
    emit StatusTextShown(text);
}

void CSessionHandlers::UpdateActions()
{
    if (Main())
        Main()->UpdateActions();
}

void CSessionHandlers::UpdateWindowTitle()
{
    if (Main())
        Main()->UpdateWindowTitle();
}

void CSessionHandlers::ResetTraceData()
{
    if (Main())
        Main()->ResetInstTraceData();
}

void CSessionHandlers::UpdateDataWindows()
{
    if (Main())
        Main()->UpdateDataWindows();
}

void CSessionHandlers::ActivateCodeViewForPC(U64 pc)
{
    if (Main())
        Main()->ActivateCodeViewForPC(pc);
}

void CSessionHandlers::EndProgressDisplay()
{
    if (CStatusBar* bar = StatusBar())
        bar->EndProgress();
}

void CSessionHandlers::ReloadCorePlugin()
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    const U32 core = device->GetCoreId();
    // Core id 0 leaves the present plug-in alone, as does a loaded plug-in that already serves
    // this core. Otherwise the main window does the reload, told whether the current plug-in is
    // interactive; a session without one sets the plug-in up directly.
    if (core != 0 && (!IsCorePluginLoaded() || GetCurrentCoreId() != core)) {
        if (Main())
            Main()->ReloadCorePlugin(core, IsCorePluginInteractive() ? 1 : 0);
        else
            SetupCorePlugin(core);
    }
    UpdateActions();
}

// ---------------------------------------------------------------- Run and halt

void CSessionHandlers::AskForBackgroundAccessIfNeeded()
{
    SessionMainWindow* main = Main();
    CDevice* device = CDevice::Current();
    // The question comes up only when all conditions hold: a main window that needs background
    // access and a device that lacks the capability. It is called before a user resume and again
    // from the periodic poll.
    if (main && device && main->IsBackgrMemAccRequired() && !device->HasBMACapability())
        main->AskEnableBackgroundMemoryAccessEmulation();
}

void CSessionHandlers::OnDeviceAboutToResume(RESUME_MODES mode)
{
    // Other resume modes pass without the question or the event function. For a user resume the
    // order is fixed: the access question first, then the core plug-in, then the project script,
    // all before the target runs.
    if (mode != GO_USER)
        return;
    AskForBackgroundAccessIfNeeded();
    NotifyCorePlugin(35, EVENT_BEFORE_TARGET_RESUME);
    RunProjectScriptFunction(EVENT_BEFORE_TARGET_RESUME);
}

// The mode kept here decides later whether the periodic poll may ask for background access. The
// progress display started here is ended by the halt and step handlers.
void CSessionHandlers::OnDeviceResumeDone(RESUME_MODES mode)
{
    // A run resumed after a semihosting request is still the run it was.
    if (mode != GO_AFTER_TRAP)
        m_lastResumeMode = int(mode);
    ShowStatus(DiagText(160));
    CStatusBar* bar = StatusBar();
    if (bar && SysVar(PREF_SHOW_PROGBAR_WHILE_RUNNING) == 1) {
        bar->SetProgressMessage(DiagText(160));
        bar->StartProgress(0, 0);
    }
}

void CSessionHandlers::UpdateLocalScopeAt(U64 pc)
{
    // Expressions evaluated from now on (tool tips, conditions) name the
    // locals of the function the target stopped in.
    QMutexLocker lock(&SymbolLayerMutex);
    // The lock is held for this update only and is released on return, before the callers go on to
    // breakpoint actions, plug-ins or scripts.
    UpdateLocalScope(pc);
}

// The local scope is updated first, so that whatever the later steps evaluate sees the locals at
// the new pc. Breakpoint actions come next and may call project script functions by name; then the
// core plug-in is told. The script's own halt event and the RTOS refresh wait for the TargetHalted
// timer, see OnTargetHaltedAndTOElapsed.
void CSessionHandlers::OnDeviceHaltDone(U64 pc, HALT_REASONS)
{
    UpdateLocalScopeAt(pc);
    ShowStatus(DiagText(162));
    EndProgressDisplay();
    ActivateCodeViewForPC(pc);
    UpdateActions();
    CBreakpointManager::Instance()->ExecuteBreakpointActions(
        pc, [this](const QString& name) { RunProjectScriptFunctionByName(name); });
    NotifyCorePluginAfterTargetHalt();
    if (Main() && Main()->SessionTimer(SessionMainWindow::Timer::TargetHalted))
        Main()->SessionTimer(SessionMainWindow::Timer::TargetHalted)->start();
}

// Ends like a halt, with the plug-in notified at once and the script event left to the timer, but
// a step executes no breakpoint actions.
void CSessionHandlers::OnDeviceStepped(U64 pc)
{
    UpdateLocalScopeAt(pc);
    ShowStatus(DiagText(162));
    EndProgressDisplay();
    NotifyCorePluginAfterTargetHalt();
    if (Main() && Main()->SessionTimer(SessionMainWindow::Timer::TargetHalted))
        Main()->SessionTimer(SessionMainWindow::Timer::TargetHalted)->start();
    ActivateCodeViewForPC(pc);
    UpdateActions();
}

// Common end of the four step failures below. The job type gives the name in the log warning and
// goes out unchanged with StepFailed, so listeners can tell which kind of step it was.
void CSessionHandlers::OnStepJobFailed(int jobType, U64 pc)
{
    WriteLogWarning(QStringLiteral("Step failed: ") + QString::fromLatin1(GetJobTypeName(jobType)));
    UpdateActions();
    emit StepFailed(jobType, pc);
}

void CSessionHandlers::OnDeviceStepInstFailed(U64 pc)
{
    OnStepJobFailed(JT_STEP_INST, pc);
}

void CSessionHandlers::OnDeviceStepIntoFailed(U64 pc)
{
    OnStepJobFailed(JT_STEP_INTO, pc);
}

void CSessionHandlers::OnDeviceStepOverFailed(U64 pc)
{
    OnStepJobFailed(JT_STEP_OVER, pc);
}

void CSessionHandlers::OnDeviceStepOutFailed(U64 pc)
{
    OnStepJobFailed(JT_STEP_OUT, pc);
}

void CSessionHandlers::OnDeviceRunToSymbolDone(U64)
{
    UpdateDataWindows();
}

void CSessionHandlers::OnDeviceSetExecStateDone(U64, U8, U64, U8)
{
    UpdateDataWindows();
}

void CSessionHandlers::NotifyCorePluginAfterTargetHalt()
{
    CDevice* device = CDevice::Current();
    // The plug-in hears of the halt only in a ready session with the target still halted: the
    // breakpoint actions that ran just before can call script functions, so the state is tested
    // here again.
    if (device && device->IsSessionReady() && device->IsTargetHaltedCopy())
        NotifyCorePlugin(34, EVENT_AFTER_TARGET_HALT);
}

void CSessionHandlers::OnTargetHaltedAndTOElapsed()
{
    CDevice* device = CDevice::Current();
    // Time has passed since the halt that started the timer. If the target runs again or the
    // session is no longer ready, the script must not be told of a halt that is over.
    if (!device || !device->IsSessionReady() || !device->IsTargetHaltedCopy())
        return;
    RunProjectScriptFunction(EVENT_AFTER_TARGET_HALT);
    // The RTOS awareness plug-in starts once per download or session.
    if (!m_rtosStarted)
        OsPluginOnDebugStart();
    // Set after the first start, so later halts skip OsPluginOnDebugStart and only refresh the
    // RTOS window, and that only while the main window has one.
    m_rtosStarted = true;
    if (Main() && Main()->DebugWindow(SessionMainWindow::Window::Rtos)) {
        if (CRTOSWindow* rtos = CRTOSWindow::Instance())
            rtos->Refresh(false);
    }
}

void CSessionHandlers::OnMessageBoxTimerTimeout()
{
    ShowBreakSymbolUnknownInfo(SysVarText(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL)));
}

// ---------------------------------------------------------------- Poll

void CSessionHandlers::UpdateActionDebugHaltResume()
{
    SessionMainWindow* main = Main();
    CDevice* device = CDevice::Current();
    // A connected, halted target is left alone here. In the remaining cases Halt takes the place
    // of Continue, and it is enabled only with a connection: a running target can be halted, while
    // without a device the button shows disabled.
    if (!main || m_closing || (device && device->IsTargetHaltedCopy() && device->IsConnected()))
        return;
    const bool connected = device && device->IsConnected();
    QAction* cont = main->ContinueAction();
    QAction* halt = main->HaltAction();
    if (!cont || !halt)
        return;
    cont->setVisible(false);
    halt->setVisible(true);
    cont->setProperty("scriptEnabled", true);
    halt->setProperty("scriptEnabled", true);
    cont->setEnabled(false);
    halt->setEnabled(connected);
}

void CSessionHandlers::OnPeriodicUpdateTimerTimeout()
{
    UpdateActionDebugHaltResume();
    CDevice* device = CDevice::Current();
    // Zero is also the initial value of m_lastResumeMode, so the poll can ask before any resume
    // was recorded. After a resume whose mode is not zero it stays quiet until another one sets
    // the value back.
    if (m_lastResumeMode != 0 || !device || !device->IsConnected() || device->IsTargetHaltedCopy())
        return;
    // A window that started to need memory of the running program.
    AskForBackgroundAccessIfNeeded();
}

// ---------------------------------------------------------------- Connection

void CSessionHandlers::ShowConnectionInfo()
{
    CDevice* device = CDevice::Current();
    QString text;
    if (device && device->IsConnected()) {
        const U64 configured = U64(device->GetSettings().Speed);
        // 0xFFFF stands for adaptive clocking and is passed on as it is. For another setting, such
        // as 4000000, the text shows the speed the device reports, which need not equal the
        // configured one.
        const U64 speed = configured == 0xFFFF ? 0xFFFF : device->GetTIFSpeed();
        text = QStringLiteral("Connected @ ") + QString::fromLatin1(FormatInterfaceSpeedText(int(speed), true));
    } else {
        text = DiagText(166);
    }
    if (CStatusBar* bar = StatusBar())
        bar->SetConnectionInfo(text);
}

void CSessionHandlers::OnDeviceConnectionLost()
{
    WriteLogError(WithLinkFailure(DiagText(21)));
    CDevice* device = CDevice::Current();
    // The user is asked only while the device still counts as connected, and only answer 1 runs
    // the disconnect sequence. Actions and title are refreshed in either case, after the sequence
    // has changed the state.
    if (device && device->IsConnected() && AskAbortOnConnectionLost() == 1)
        DisconnectTargetSequence();
    UpdateActions();
    UpdateWindowTitle();
}

void CSessionHandlers::OnDeviceAboutToDisconnect()
{
    if (!Main())
        return;
    // The trace capture is updated before the disconnect goes ahead, and the poll is stopped so
    // that it does not run on against a closing connection.
    Main()->UpdateInstTraceCapture(true);
    if (CTimer* timer = Main()->SessionTimer(SessionMainWindow::Timer::PeriodicUpdate))
        timer->stop();
}

// Reacts to three parameters and ignores the rest. A new device may mean another core, so the
// plug-in is checked before the register files are synchronised; while m_onProjectLoadRunning is
// set that synchronisation is left out.
void CSessionHandlers::OnDeviceConfigParamChanged(int id, int)
{
    if (id == DCP_DEVICE_INDEX) {
        ReloadCorePlugin();
        if (!m_onProjectLoadRunning)
            SyncProjectRegisterFiles();
    } else if (id == DCP_TIF_SPEED) {
        ShowConnectionInfo();
    } else if (id == DCP_ENDIAN) {
        // The order of the tests matters: the plug-in is reconfigured for the new byte order even
        // without a main window, which is needed only to announce a result of 0.
        if (IsCorePluginLoaded() && ReconfigureCorePlugin() == 0 && Main())
            Main()->AnnouncePluginReconfigured(GetCurrentCorePluginPath(), 0);
    }
}

// ---------------------------------------------------------------- Status bar

void CSessionHandlers::OnDeviceSetStatusMsg(const char* text)
{
    // Device texts go straight to the bar and, unlike those from ShowStatus, emit no
    // StatusTextShown. QString::fromLatin1 turns a null text into an empty one.
    if (CStatusBar* bar = StatusBar())
        bar->SetStatusMessage(QString::fromLatin1(text));
}

void CSessionHandlers::OnDeviceSetProgressMsg(const char* text)
{
    if (CStatusBar* bar = StatusBar())
        bar->SetProgressMessage(QString::fromLatin1(text));
}

void CSessionHandlers::OnDeviceStartProgress(int first, int last)
{
    if (CStatusBar* bar = StatusBar())
        bar->StartProgress(first, last);
}

void CSessionHandlers::OnDeviceEndProgress()
{
    EndProgressDisplay();
}

void CSessionHandlers::OnDeviceSetProgressValue(int value)
{
    if (CStatusBar* bar = StatusBar())
        bar->SetProgressValue(value);
}

void CSessionHandlers::OnDeviceWPStateChanged()
{
    UpdateActions();
}

void CSessionHandlers::OnDeviceBPStateChanged()
{
    UpdateActions();
}

void CSessionHandlers::OnDeviceTPStateChanged()
{
    UpdateActions();
}

// ---------------------------------------------------------------- Memory

void CSessionHandlers::ReadTargetIntoInstCache(U64 address, U64 size)
{
    SessionMainWindow* main = Main();
    CDevice* device = CDevice::Current();
    if (!main || !device)
        return;
    main->SetInstCacheRange(address, size);
    // The size is read back from the main window, which keeps the pending range, so the requests
    // below use what it stored and OnDeviceReadMemDone can compare the reply with the same values.
    const U64 stored = main->InstCacheSize();
    // The memory comes back to this listener, which fills the cache.
    if (stored != 0)
        CDeviceDataManager::Instance()->RequestMem(this, address, stored > 0xFFFFFFFFull ? 0xFFFFFFFFu : U32(stored),
                                                   nullptr, 0, -1, device->GetDefaultMemAccessFlags());
    device->ReadIntoTraceCacheAsync(address, stored);
}

void CSessionHandlers::OnDeviceReadMemDone(U64 address, U32 count, const char*, U8* data, U8*)
{
    SessionMainWindow* main = Main();
    // A block that wraps past the end of the address space counts as empty: address
    // 0xFFFFFFFFFFFFFFF0 with count 0x20 adds up to 0x10, below the address, so size becomes 0 and
    // the block is dropped.
    const U64 size = address + count < address ? 0 : count;
    // Only a reply that matches the pending range exactly is taken, in start and in size; the
    // results of other reads must not be analysed as code.
    if (!main || !data || size == 0 || address != main->InstCacheStart() || size != main->InstCacheSize())
        return;
    Core::AnalyzeAdd(address, address + size, data);
    // Clearing the pending range closes the request: a repeated reply no longer matches size 0.
    // Listeners are told last, when the instructions have been added.
    main->SetInstCacheRange(0, 0);
    main->AnnounceInstCacheInited();
}

void CSessionHandlers::OnDeviceStartInstTraceDone()
{
    CDevice* device = CDevice::Current();
    // The warning appears only when there is nothing to decode the trace with: no program sections
    // in the core module and a device that does not use its trace cache.
    if (Core::GetProgramSectionCount() == 0 && device && !device->IsTraceCacheUsed())
        ShowInstCacheNotInitializedWarning();
}
