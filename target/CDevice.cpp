/*
 * Covers the device object's lifetime, the wake-up and stop signalling of its thread, and the
 * state other threads read. Construction publishes the object and then starts the thread;
 * destruction joins the thread first, then releases queued reports and jobs, and withdraws the
 * pointer at the end. Single flags are atomics, while the execution state, the link failure text
 * and the wake flag each sit behind a mutex of their own. Messages are formatted on the calling
 * thread and posted as log events.
 */
#include "target/CDevice.h"

#include "foundation/MessageLog.h"
#include "foundation/StartupOptions.h"
#include "foundation/SysVars.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStateWait.h"
#include "target/JobTypes.h"

#include <QCoreApplication>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::atomic<CDevice*> g_current{nullptr};
std::atomic<U64> g_deviceInstances{0};

// Device messages travel as log events; the text is cut by the message slot
// anyway.
constexpr size_t kMessageBuffer = 2048;

// Claims a queued report only when its job lies in this device's rings, and releases the job then;
// reports of other jobs are left alone.
bool OwnsJob(DEVICE_JOB* job, void* context)
{
    auto* device = static_cast<CDevice*>(context);
    if (!IsJobInRings(device, job))
        return false;
    ReleaseJob(device, job);
    return true;
}

} // namespace

CDevice* CDevice::Instance()
{
    if (CDevice* device = g_current.load(std::memory_order_acquire))
        return device;
    // The constructor stores the new object in g_current itself, so the next call finds it there.
    return new CDevice;
}

CDevice* CDevice::Current()
{
    return g_current.load(std::memory_order_acquire);
}

void CDevice::ConnectSysVarStorage()
{
    SetSysVarDeviceStorage(&m_config.settings.Speed, &m_config.settings.DRPre, &m_config.settings.IRPre);
}

CDevice::CDevice()
    : QObject(nullptr)
    , m_rings(new DeviceJobRings())
{
    Q_ASSERT(!g_current.load());
    m_instanceNumber = ++g_deviceInstances;
    ResetConnectionState();
    ResetExecState();
    // Published before the thread starts, so code on that thread which calls Current() already
    // finds this device.
    g_current.store(this, std::memory_order_release);
    // A waiter that looks before the thread body runs must not take the
    // device for stopped.
    m_threadRunning.store(true, std::memory_order_release);
    m_thread = std::thread([this] { run(); });
}

CDevice::~CDevice()
{
    // The thread has to be gone before the rings are emptied below, or it could still be working
    // on a record that is being released.
    StopThread();
    // The system variables point into m_config, which dies with this object. They are disconnected
    // only while the speed entry still points here, so storage connected by someone else stays.
    if (const SysVarEntry* speed = SysVarAt(VAR_TIF_SPEED); speed && speed->current == &m_config.settings.Speed)
        SetSysVarDeviceStorage(nullptr, nullptr, nullptr);

    // Reports still queued point into our rings: they are released here and
    // deliver nothing.
    DetachQueuedJobEvents(OwnsJob, this);
    for (auto& ring : m_rings->jobs) {
        for (DEVICE_JOB& job : ring) {
            if (job.Type != 0)
                ReleaseJob(this, &job);
        }
    }
    for (DEVICE_JOB& job : m_rings->notifications) {
        if (job.Type != 0)
            ReleaseJob(this, &job);
    }
    CDevice* self = this;
    // Clears the pointer only if it still names this device. A failed exchange writes the found
    // value into its first argument, hence the local copy of this.
    g_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// --- Thread -------------------------------------------------------------

bool CDevice::IsThreadRunning() const
{
    return m_threadRunning.load(std::memory_order_acquire);
}

bool CDevice::IsStopRequested() const
{
    return m_stopRequest.load(std::memory_order_acquire);
}

void CDevice::RequestStop()
{
    // The flag is set before either signal goes out, so a waiter that they wake already sees the
    // request.
    m_stopRequest.store(true, std::memory_order_release);
    SignalWakeUp();
    NotifyDeviceStateWaiters();
}

void CDevice::StopThread()
{
    RequestStop();
    // No longer joinable after the first join, so the destructor can run this again after an
    // explicit stop.
    if (m_thread.joinable())
        m_thread.join();
}

void CDevice::SignalWakeUp()
{
    {
        // Set under the mutex, so a signal cannot fall between a waiter's check and its sleep. One
        // sent while nobody waits stays set and ends the next wait at once.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeSignalled = true;
    }
    m_wakeCondition.notify_one();
}

void CDevice::WaitForWakeUp(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // Checked before sleeping and after each wake-up, so a spurious wake-up does not end the wait.
    // A negative timeout waits without limit.
    auto woken = [this] { return m_wakeSignalled || m_stopRequest.load(std::memory_order_acquire); };
    if (timeoutMs < 0)
        m_wakeCondition.wait(lock, woken);
    else
        m_wakeCondition.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    // Several signals sent before this point count as one. The stop request is not consumed, so
    // later waits return at once while it stands.
    m_wakeSignalled = false;
}

std::recursive_mutex& CDevice::DeviceThreadLock()
{
    return m_threadLock;
}

bool CDevice::IsDeviceThread() const
{
    return std::this_thread::get_id() == m_threadId.load(std::memory_order_acquire);
}

void CDevice::QuitDeviceThread()
{
    CancelAllPendingJobs();
    // Polls instead of joining, because a join would block the event loop that the device thread
    // may be waiting for. Connections are dropped again on each turn, since a processed event
    // could have made new ones.
    while (IsThreadRunning()) {
        disconnect(this, nullptr, nullptr, nullptr);
        RequestStop();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        std::this_thread::yield();
    }
}

// --- Jobs ---------------------------------------------------------------

DeviceJobRings& CDevice::Rings()
{
    return *m_rings;
}

void CDevice::SetJobEventMuted(int type, bool muted)
{
    // The cast turns a negative type into a large number, so one comparison rejects both ends: -1
    // becomes 4294967295, while 0 to 63 pass.
    if (U32(type) < 64)
        m_rings->muted[type].store(muted ? 1 : 0, std::memory_order_release);
}

bool CDevice::IsJobEventMuted(int type) const
{
    return U32(type) < 64 && m_rings->muted[type].load(std::memory_order_acquire) != 0;
}

int CDevice::CancelAllPendingJobs()
{
    const int count = CancelPendingJobs(this, -1, 63);
    m_rings->cancelledCount.fetch_add(U64(count), std::memory_order_relaxed);
    return count;
}

U64 CDevice::CancelledJobCount() const
{
    return m_rings->cancelledCount.load(std::memory_order_relaxed);
}

// --- State --------------------------------------------------------------

bool CDevice::IsConnected() const
{
    return m_connected.load(std::memory_order_acquire);
}

bool CDevice::IsConnectionLost() const
{
    return m_connectionLost.load(std::memory_order_acquire);
}

bool CDevice::HasLinkFailed() const
{
    return m_linkFailed.load(std::memory_order_acquire);
}

std::string CDevice::GetLinkFailure() const
{
    std::lock_guard<std::mutex> lock(m_linkFailureMutex);
    return m_linkFailure;
}

void CDevice::NoteLinkFailure(const std::string& reason)
{
    {
        std::lock_guard<std::mutex> lock(m_linkFailureMutex);
        m_linkFailure = reason;
    }
    // Raised after the text is stored, so a thread that sees the flag finds the reason already in
    // place.
    m_linkFailed.store(true, std::memory_order_release);
}

void CDevice::ClearLinkFailure()
{
    // The reverse of NoteLinkFailure: the flag falls first, so it does not stand over an erased
    // reason.
    m_linkFailed.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_linkFailureMutex);
    m_linkFailure.clear();
}

bool CDevice::IsSessionReady() const
{
    return m_sessionReady.load(std::memory_order_acquire);
}

bool CDevice::IsStartupComplete() const
{
    return m_startupComplete.load(std::memory_order_acquire);
}

bool CDevice::IsTargetHaltedCopy() const
{
    return m_haltedCopy.load(std::memory_order_acquire);
}

bool CDevice::IsRunToUnderway()
{
    // Without the device thread's lock, which it holds through whole jobs.
    // A run-to passes from its ring to the taken job, to the resume it
    // notes, to the halt handling that ends it, to its halt's queued report;
    // each mark is set before the one before it is cleared, and they are
    // read in that order, so one read finds a run-to under way in one of
    // them.
    return IsJobPending(this, JT_RUN_TO) || m_takenJobType.load(std::memory_order_acquire) == JT_RUN_TO
        || m_resumingJobType.load(std::memory_order_acquire) == JT_RUN_TO
        || m_runToEnding.load(std::memory_order_acquire)
        || (m_queuedHaltReport.load(std::memory_order_acquire) & 1) != 0;
}

bool CDevice::IsHaltReportQueued() const
{
    return m_queuedHaltReport.load(std::memory_order_acquire) != 0;
}

void CDevice::OnHaltReportTaken(const DEVICE_JOB& report)
{
    // Only the last report posted clears the mark: an older one still
    // queued leaves the newer halt unseen.
    U64 mark = U64(report.Result[kHaltReportMark]);
    // With halts of serial 4 and 5 posted, neither ending a run-to, the marks are 10 and 12.
    // Taking the first report finds 12 stored and changes nothing; taking the second stores 0.
    if (mark != 0)
        m_queuedHaltReport.compare_exchange_strong(mark, 0, std::memory_order_acq_rel);
}

bool CDevice::IsMarkedRunning() const
{
    return m_running.load(std::memory_order_acquire);
}

bool CDevice::IsSourceStepActive() const
{
    return m_sourceStepActive.load(std::memory_order_acquire);
}

EXEC_STATE CDevice::GetExecState() const
{
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    // Starts from the processor's record and replaces only the location fields, so the others,
    // such as ReturnAddressState, still describe the processor even while a task is shown.
    EXEC_STATE state = m_execState;
    if (m_showsOtherContext) {
        const EXEC_STATE& shown = m_shownExecState;
        state.PC = shown.PC;
        state.PCState = shown.PCState;
        state.SP = shown.SP;
        state.SPState = shown.SPState;
        state.SourceFileIndex = shown.SourceFileIndex;
        state.SourceLine = shown.SourceLine;
        state.FunctionStart = shown.FunctionStart;
        state.FunctionEnd = shown.FunctionEnd;
        state.FunctionHandle = shown.FunctionHandle;
    }
    return state;
}

EXEC_STATE CDevice::GetProcessorExecState() const
{
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    return m_execState;
}

I64 CDevice::GetCurrentPC() const
{
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    const EXEC_STATE& state = m_showsOtherContext ? m_shownExecState : m_execState;
    // State 0 marks a valid PC. ResetExecState leaves the state at 3, so the answer is -1 until a
    // PC is stored.
    return state.PCState == 0 ? I64(state.PC) : -1;
}

I64 CDevice::GetProcessorPC() const
{
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    return m_execState.PCState == 0 ? I64(m_execState.PC) : -1;
}

U32 CDevice::GetCorePCRegIndex() const
{
    if (!Core::IsInitialized())
        return 0xFFFFFFFFu;
    const CorePluginGetProbeRegIndexFn map = Core::GetPluginApi().GetProbeRegIndex;
    if (!map)
        return 0xFFFFFFFFu;
    // The plug-in translates the PC's index from the static information. A negative answer is
    // folded into the same all-ones result as a missing plug-in or function.
    const int index = map(Core::GetStaticInfo().PCRegIndex);
    return index < 0 ? 0xFFFFFFFFu : U32(index);
}

U32 CDevice::GetTargetAddressSize() const
{
    return Core::IsInitialized() ? Core::GetStaticInfo().AddressSize : 0;
}

U32 CDevice::GetTraxoLibVersion() const
{
    return m_config.traxoLibVersion.load(std::memory_order_acquire);
}

int CDevice::GetTraxoNumDevices() const
{
    return m_config.traxoNumDevices.load(std::memory_order_acquire);
}

U8 CDevice::GetCapability(int index) const
{
    return index >= 0 && index < 6 ? m_config.capabilities[index].load(std::memory_order_acquire) : 0;
}

std::vector<U32>& CDevice::RegRequestList()
{
    return m_regRequestList;
}

int CDevice::ResetExecState()
{
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    // Dropped under the same lock as the reset below, so no reader sees another context laid over
    // a cleared processor record.
    m_showsOtherContext = false;
    m_execState = EXEC_STATE{};
    m_execState.SPState = 3;
    m_execState.PCState = 3;
    m_execState.ReturnAddressState = 3;
    m_execState.SourceFileIndex = -1;
    m_execState.SourceLine = 0;
    // All ones stands for no known function, because 0 could be a real start address.
    m_execState.FunctionStart = ~U64(0);
    m_execState.FunctionEnd = ~U64(0);
    m_execState.FunctionHandle = 0;
    return 0;
}

// --- Messages -----------------------------------------------------------

bool CDevice::VerboseMessagesOn()
{
    return GetLogFilePath() != nullptr || GetStartupOptions().debug;
}

bool CDevice::MessagesSuppressed()
{
    CDevice* device = Current();
    // SuppressMessages is a plain field of the settings record; atomic_ref makes this read atomic
    // for callers on any thread. Without a device nothing counts as suppressed.
    return device
        && std::atomic_ref<I32>(device->m_config.settings.SuppressMessages).load(std::memory_order_relaxed) != 0;
}

namespace {

void PostDeviceMessage(MSG_FLAGS flags, const char* format, va_list args)
{
    char text[kMessageBuffer];
    // Keeps at most 2047 characters and always ends the text with a zero. The caller started args
    // and has to end it.
    std::vsnprintf(text, sizeof text, format, args);
    PostLogMsgEvent(text, flags);
}

} // namespace

void CDevice::LogDebugMsg(const char* format, ...)
{
    // Tested before the arguments are touched, so a message nobody will see costs no formatting.
    if (!format || !VerboseMessagesOn())
        return;
    va_list args;
    va_start(args, format);
    PostDeviceMessage(0x1019, format, args);
    va_end(args);
}

void CDevice::LogInfoMsg(const char* format, ...)
{
    if (!format || MessagesSuppressed())
        return;
    va_list args;
    va_start(args, format);
    PostDeviceMessage(0x1041, format, args);
    va_end(args);
}

void CDevice::LogWarnMsg(const char* format, ...)
{
    if (!format || !VerboseMessagesOn())
        return;
    va_list args;
    va_start(args, format);
    PostDeviceMessage(0x101A, format, args);
    va_end(args);
}

void CDevice::LogErrorMsg(const char* format, ...)
{
    // Errors are dropped too while messages are suppressed, but are posted when no device exists.
    if (!format || MessagesSuppressed())
        return;
    va_list args;
    va_start(args, format);
    PostDeviceMessage(0x1044, format, args);
    va_end(args);
}

void CDevice::LogAPICall(const char*)
{
}
