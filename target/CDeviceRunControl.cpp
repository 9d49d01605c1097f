// Run control: resuming, halting and running the target to an address, the
// detection of halts and resumes in the batch loop, the four steps by which a
// halt is judged, and the mailboxes through which the user-interface thread
// answers the device thread.
#include "target/CDevice.h"

#include "foundation/SysVars.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStepping.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr U64 kNoSemihostingCompletion = 0xABACABAFABAEABBBull;
constexpr I64 kNoMailValue = -1;

// The mark of a halt's report while it waits for the windows; never 0.
U64 HaltReportMark(U64 haltSerial, bool endsRunTo)
{
    return (haltSerial + 1) * 2 + (endsRunTo ? 1 : 0);
}

bool IsBreakpointState(const BP* bp, BP_STATES state)
{
    return bp && bp->State == state;
}

} // namespace

// ---- Resume, halt, run-to ---------------------------------------------------

int CDevice::Continue()
{
    if (!IsConnected()) {
        LogDebugMsg("Continue: not connected");
        return -1;
    }
    if (IsConnectionLost()) {
        LogDebugMsg("Continue: connection lost");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("Continue: not halted");
        return 0;
    }
    LogDebugMsg("Resuming target...");

    // An instruction that would stop the target again at once (an embedded
    // breakpoint) is passed over before resuming.
    const I64 pc = GetProcessorPC();
    INST_INFO info;
    std::memset(&info, 0, sizeof info);
    if (pc != -1 && Core::GetInstInfo(U64(pc), &info) >= 0 && (info.Flags & INST_FLAG_STEP_OVER) && info.Size) {
        const CORE_PLUGIN_API& api = Core::GetPluginApi();
        const U32 reg = ProbeIndexOf(Core::GetStaticInfo().PCRegIndex);
        if (reg != U32(-1) && api.WriteRegs) {
            const U64 next = U64(pc) + info.Size;
            api.WriteRegs(1, &reg, 8, &next, nullptr);
        }
    }

    m_halted.store(false, std::memory_order_release);
    m_haltedCopy.store(false, std::memory_order_release);
    {
        // The return address a call-stack pass gave belongs to this halt's
        // frame; at the next halt it is known only once a pass gives it again.
        std::lock_guard<std::mutex> stateLock(m_execStateMutex);
        m_execState.ReturnAddressState = 1;
    }
    Traxo().TRAXOARM_GoEx(0, TRAXOARM_GO_FLAG_OVERSTEP_BP);
    m_running.store(true, std::memory_order_release);
    m_semihostingWasRunning.store(false, std::memory_order_release);
    m_haltHandling.store(false, std::memory_order_release);
    // A halt request that found the target halted already must not make the
    // next breakpoint hit look requested (no hit count, no condition). One
    // whose job is still queued behind this resume is not forgotten: that
    // job may find the target stopped by a semihosting trap, which resumes
    // by itself once answered unless the request stands.
    if (!IsJobPending(this, JT_HALT))
        m_haltRequested.store(false, std::memory_order_release);
    if (m_resetMode.load(std::memory_order_acquire) == RM_RESET_AND_RUN)
        m_startupComplete.store(true, std::memory_order_release);
    return 0;
}

int CDevice::ContinueAfterTrap()
{
    // The halt request is read here, in the device thread's order of jobs,
    // and not when the resume was queued: a Halt pressed in between queues
    // its job ahead of this one, finds the target stopped on the trap and
    // leaves only the request.
    if (m_haltRequested.load(std::memory_order_acquire) && IsTargetHalted()) {
        HandleHalt_Step4_Halted();
        return -2;
    }
    return Continue();
}

int CDevice::Halt()
{
    if (!IsConnected()) {
        LogDebugMsg("Halt: not connected");
        return -1;
    }
    if (Traxo().TRAXOARM_Halt() == 0) {
        m_haltRequested.store(true, std::memory_order_release);
        return 0;
    }
    LogWarnMsg("Halt: TRAXO API call failed");
    TestConnectionLost();
    return -1;
}

int CDevice::RunTo(U64 address)
{
    Lock lock(m_threadLock);
    if (!CheckCanStep()) {
        LogDebugMsg("run to: target not ready");
        return -1;
    }
    const int slot = BpListFind(address);
    const BP_STATES slotState = slot >= 0 ? m_bps[slot].State : BP_STATE_OFF;
    // A user breakpoint at the address is put aside and restored, hit count
    // and all, once the target halts there.
    if (slot >= 0 && slotState != BP_STATE_OFF && slotState != BP_STATE_ON_HIDDEN)
        m_savedBp = m_bps[slot];

    if (slotState != BP_STATE_ON_HIDDEN) {
        const auto type = BP_TYPES(int(SysVarValue(SysVarAt(VAR_BREAKPOINT_TYPE))));
        // Setting a hidden breakpoint where the probe already holds one of
        // the same type only relabels the slot.
        if (SetBreakpoint(address, BP_STATE_ON_HIDDEN, type) != 0) {
            LogWarnMsg("RunTo: could not set breakpoint on address 0x%0*llX", int(2 * GetTargetAddressSize()),
                       static_cast<unsigned long long>(address));
            // The user's breakpoint must not stay lost (or relabelled) when
            // the run does not start.
            RestoreSavedBreakpoint();
            return -1;
        }
    }
    int none = 0;
    m_resumingJobType.compare_exchange_strong(none, JT_RUN_TO, std::memory_order_acq_rel);
    ContinueAsync(GO_RUN_TO);
    return 1;
}

// ---- Halt and resume detection -------------------------------------------------

void CDevice::CheckHandleHalt()
{
    if (!IsMarkedRunning() || !IsConnected())
        return;
    if (m_haltHandling.load(std::memory_order_acquire) && !m_haltRequested.load(std::memory_order_acquire))
        return;
    const int status = PollTargetHaltStatus(50);
    if (status == -1) {
        OnInvalidHaltStatus();
        m_haltHandling.store(false, std::memory_order_release);
        return;
    }
    if (status < 1)
        return;

    m_haltHandling.store(true, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    m_halted.store(true, std::memory_order_release);
    LogDebugMsg("Target has halted. Evaluating halt conditions...");
    OnStepped();
    ReportFaultHalt();
    if (HandleHostIoHalt(true))
        return;
    const U64 pc = U64(GetProcessorPC());
    // A requested halt is never a breakpoint hit, whatever the PC.
    if (m_haltRequested.load(std::memory_order_acquire))
        HandleHalt_Step3_SemihostingIRQ(pc, true);
    else
        HandleHalt_Step1_EvalBP(pc);
}

int CDevice::CheckHandleResume(int state)
{
    if (IsMarkedRunning() || !IsConnected() || m_haltHandling.load(std::memory_order_acquire))
        return state;
    if (state == -1) {
        state = PollTargetHaltStatus(5000);
        if (state == -1) {
            OnInvalidHaltStatus();
            return 0;
        }
    }
    if (state != 0)
        return state;
    m_halted.store(false, std::memory_order_release);
    m_haltedCopy.store(false, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    PostNotificationJobValues(this, JT_CONTINUE, JOB_STATUS_DONE, 0, 0, 0);
    return state;
}

void CDevice::ReportFaultHalt()
{
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    if (Traxo().TRAXO_GetHaltReason(&info) != TRAXO_HALT_REASON_FAULT)
        return;
    const unsigned long long pc = static_cast<unsigned long long>(GetProcessorPC());
    const unsigned long long at = info.Addr;
    if (at == pc)
        LogErrorMsg("The CPU stopped on a fault at 0x%08llX: the target cannot run on from there", pc);
    else
        LogErrorMsg("The CPU stopped on a fault at 0x%08llX (access to 0x%08llX failed): the target cannot run on "
                    "from there",
                    pc, at);
}

bool CDevice::HandleHostIoHalt(bool wasRunning)
{
    TRAXO_HALT_INFO info{};
    info.SizeOfStruct = sizeof info;
    if (Traxo().TRAXO_GetHaltReason(&info) != TRAXO_HALT_REASON_HOST_IO)
        return false;
    // Like a semihosting trap: the target stays halted until the service
    // answers. After a run the answer resumes it; after a step it goes with
    // the next run or step.
    m_hostIoError.store(4, std::memory_order_release);
    m_hostIoWaiting.store(true, std::memory_order_release);
    m_semihostingWasRunning.store(wasRunning, std::memory_order_release);
    PostSemihostingRequestEvent(kHostIoRequest, 0);
    if (wasRunning)
        m_haltHandling.store(false, std::memory_order_release);
    return true;
}

QString CDevice::GetHostIoRequest() const
{
    char text[256] = {};
    const int length = Traxo().TRAXO_HOSTIO_GetRequest ? Traxo().TRAXO_HOSTIO_GetRequest(text, int(sizeof text)) : -1;
    return length > 0 && length < int(sizeof text) ? QString::fromLatin1(text, length) : QString();
}

// ---- The four steps of judging a halt ----------------------------------------

void CDevice::HandleHalt_Step1_EvalBP(U64 pc)
{
    Lock lock(m_threadLock);
    const int slot = BpListFind(pc);
    BP* bp = slot >= 0 ? &m_bps[slot] : nullptr;
    if (IsBreakpointState(bp, BP_STATE_ON)) {
        ++bp->HitCount;
        if (bp->HasCondition) {
            // The breakpoint manager answers through the condition mailbox.
            PostEvalBPConditionEvent(pc);
            return;
        }
        HandleHalt_Step4_Halted();
    } else if (IsBreakpointState(bp, BP_STATE_ON_HIDDEN)) {
        HandleHalt_Step2_CompleteSrcStep(pc);
    } else {
        HandleHalt_Step3_SemihostingIRQ(pc, true);
    }
}

void CDevice::HandleHalt_Step2_CompleteSrcStep(U64 pc)
{
    Lock lock(m_threadLock);
    const int slot = BpListFind(pc);
    if (m_haltHandling.load(std::memory_order_acquire) && slot >= 0 && m_bps[slot].State == BP_STATE_ON_HIDDEN)
        CompleteSrcStepOnHiddenBP(pc);
    else
        HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning)
{
    int answer = 0;
    U64 operation = 0;
    U64 parameter = 0;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    if (IsSessionReady() && pc != ~U64(0) && api.CheckSemihostingHalt) {
        const U64 at = pc == m_config.settings.SemihostingBPAddress ? ~U64(0) : pc;
        answer = api.CheckSemihostingHalt(at, &operation, &parameter, 0);
    }
    switch (answer) {
    case 1:
        // The target stays halted until the semihosting service answers.
        m_semihostingWasRunning.store(wasRunning, std::memory_order_release);
        PostSemihostingRequestEvent(operation, parameter);
        std::this_thread::yield();
        m_haltHandling.store(false, std::memory_order_release);
        return;
    case 3:
        if (wasRunning) {
            ResumeAfterTrapAsync();
            m_haltHandling.store(false, std::memory_order_release);
            return;
        }
        break;
    case 4:
        m_semihostingWasRunning.store(wasRunning, std::memory_order_release);
        PostSemihostingRequestEvent(~U64(0), 0);
        std::this_thread::yield();
        break;
    default:
        break;
    }
    HandleHalt_Step4_Halted();
}

void CDevice::HandleHalt_Step4_Halted()
{
    Lock lock(m_threadLock);
    const I64 pc = GetProcessorPC();
    const int slot = pc == -1 ? -1 : BpListFind(U64(pc));
    const bool atBreakpoint = slot >= 0 && m_bps[slot].State == BP_STATE_ON;
    const bool atHidden = slot >= 0 && m_bps[slot].State == BP_STATE_ON_HIDDEN;
    // The run-to stays under way until the windows have taken this halt's
    // report; until that report is marked queued, m_runToEnding says so.
    if (m_resumingJobType.load(std::memory_order_acquire) == JT_RUN_TO)
        m_runToEnding.store(true, std::memory_order_release);
    const int resuming = m_resumingJobType.exchange(0, std::memory_order_acq_rel);
    const bool endsRunTo = resuming == JT_RUN_TO;
    const bool endsStep = resuming >= JT_STEP_INST && resuming <= JT_STEP_OUT;
    // A step its hidden breakpoint ends reports its own end, not a halt.
    const bool reportsHalt = atHidden ? !endsStep && (endsRunTo || IsSessionReady()) : IsSessionReady();

    const U64 serial = m_haltSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
    // Marked queued before the target counts as halted: whoever sees it
    // halted (a script asking Debug.IsHalted) also sees that the windows
    // have yet to hear of it, and neither resumes ahead of that report nor
    // takes the halt for the run still going on.
    if (reportsHalt)
        m_queuedHaltReport.store(HaltReportMark(serial, endsRunTo), std::memory_order_release);
    m_halted.store(true, std::memory_order_release);
    m_haltedCopy.store(true, std::memory_order_release);
    m_streams.steppedSinceTraceRead.store(true, std::memory_order_release);
    LogDebugMsg("Target has halted and all halt conditions were passed");
    ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
    // Any source step ends with this halt. Cleared before the halt is
    // reported: the user-interface thread takes a step report that arrives
    // while a source step is active for a stale one and drops it.
    m_sourceStepActive.store(false, std::memory_order_release);

    if (!atHidden) {
        if (reportsHalt)
            PostHaltNotification(pc, atBreakpoint ? HR_BREAKPOINT : HR_HALTED, endsRunTo);
    } else {
        RestoreSavedBreakpoint();
        if (endsStep) {
            PostNotificationJobValues(this, resuming, JOB_STATUS_DONE, 0, pc, 0);
        } else if (endsRunTo) {
            if (U64(pc) == m_config.settings.BreakAddress) {
                m_startupComplete.store(true, std::memory_order_release);
                m_sessionReady.store(true, std::memory_order_release);
                PostNotificationJobValues(this, JT_RUN_TO, JOB_STATUS_DONE, 0, pc, 0);
            }
            PostHaltNotification(pc, HR_RUN_TO, true);
        } else if (reportsHalt) {
            // A hidden breakpoint nobody ran to: still a halt the user must
            // learn about.
            PostHaltNotification(pc, HR_HALTED);
        }
    }
    m_runToEnding.store(false, std::memory_order_release);
    m_haltHandling.store(false, std::memory_order_release);
    m_haltRequested.store(false, std::memory_order_release);
}

// ---- Answers of the user-interface thread ----------------------------------------

void CDevice::CheckHandleNotifications()
{
    // Each mailbox is taken with one exchange, so an answer written while
    // the previous one is served is kept for the next step.
    const I64 connectMode = m_pendingConnectFinish.exchange(kNoMailValue, std::memory_order_acq_rel);
    if (connectMode != kNoMailValue) {
        FinishConnect(CONNECT_MODES(int(connectMode)));
        PostNotificationJobValues(this, JT_CONNECT, IsConnected() ? JOB_STATUS_DONE : JOB_STATUS_FAILED, connectMode,
                                  GetProcessorPC(), 0);
    }
    const I64 resetMode = m_pendingResetFinish.exchange(kNoMailValue, std::memory_order_acq_rel);
    if (resetMode != kNoMailValue) {
        FinishReset(RESET_MODES(int(resetMode)));
        PostNotificationJobValues(this, JT_RESET, JOB_STATUS_DONE, resetMode, GetProcessorPC(), 0);
    }
    const I64 answer = m_pendingBPCondition.exchange(kNoMailValue, std::memory_order_acq_rel);
    if (answer != kNoMailValue)
        OnDeviceBPConditionEvaluated(U64(answer) & ~U64(1), (answer & 1) != 0);
    const U64 completion = m_pendingSemihosting.exchange(kNoSemihostingCompletion, std::memory_order_acq_rel);
    if (completion != kNoSemihostingCompletion)
        OnSemihostingOperationCompleted(completion);
}

void CDevice::OnDeviceBPConditionEvaluated(U64 pc, bool halt)
{
    Lock lock(m_threadLock);
    if (!m_haltHandling.load(std::memory_order_acquire) || !m_halted.load(std::memory_order_acquire))
        return;
    if (halt) {
        HandleHalt_Step2_CompleteSrcStep(pc);
        return;
    }
    Continue();
    m_haltHandling.store(false, std::memory_order_release);
}

void CDevice::OnSemihostingOperationCompleted(U64 value)
{
    Lock lock(m_threadLock);
    if (m_hostIoWaiting.exchange(false, std::memory_order_acq_rel))
        Traxo().TRAXO_HOSTIO_SetResult(I64(value), m_hostIoError.load(std::memory_order_acquire));
    else if (const auto done = Core::GetPluginApi().SemihostingDone)
        done(value);
    // The plug-in moves the PC past the trap: the recorded one is stale, and
    // resuming from it would pass over one more instruction.
    if (m_halted.load(std::memory_order_acquire))
        OnStepped();
    if (!m_semihostingWasRunning.load(std::memory_order_acquire))
        return;
    if (m_haltRequested.load(std::memory_order_acquire)) {
        HandleHalt_Step4_Halted();
    } else {
        ResumeAfterTrapAsync();
    }
}

void CDevice::OnSemihostingOperationCanceled()
{
    OnSemihostingOperationCompleted(~U64(0));
}

void CDevice::RequestHaltNotification()
{
    m_sessionReady.store(true, std::memory_order_release);
    // Judged between two batches of the device thread: a run or step posted
    // just before (the run to the break symbol) is then still queued, or has
    // resumed the target already. Its halt is reported when it comes; the
    // halt it ends must not be reported after it.
    Lock lock(m_threadLock);
    if (!IsTargetHaltedCopy())
        return;
    for (const int type : {JT_RUN_TO, JT_CONTINUE, JT_ANY_STEP, JT_RESET}) {
        if (IsJobPending(this, type))
            return;
    }
    // The run posted just before may also have ended already and reported
    // its own halt: that halt is not reported a second time.
    if (m_reportedHaltSerial.load(std::memory_order_acquire) == m_haltSerial.load(std::memory_order_acquire))
        return;
    PostHaltNotification(GetProcessorPC(), HR_HALTED);
}

void CDevice::PostHaltNotification(I64 pc, HALT_REASONS reason, bool endsRunTo)
{
    const U64 serial = m_haltSerial.load(std::memory_order_acquire);
    m_reportedHaltSerial.store(serial, std::memory_order_release);
    // Marked before it is posted: the windows may take it at once.
    const U64 mark = HaltReportMark(serial, endsRunTo);
    m_queuedHaltReport.store(mark, std::memory_order_release);
    static_assert(kHaltReportMark == 2, "the mark is the report's third result");
    if (PostNotificationJobValues(this, JT_HALT, JOB_STATUS_DONE, 0, pc, reason, I64(mark)) != 0) {
        // Muted or lost: no report will come to be waited for.
        U64 expected = mark;
        m_queuedHaltReport.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

void CDevice::SetPendingConnectFinish(CONNECT_MODES mode)
{
    m_pendingConnectFinish.store(I64(mode), std::memory_order_release);
    SignalWakeUp();
}

void CDevice::SetPendingResetFinish(RESET_MODES mode)
{
    m_pendingResetFinish.store(I64(mode), std::memory_order_release);
    SignalWakeUp();
}

void CDevice::SetPendingBPConditionAnswer(U64 answer)
{
    m_pendingBPCondition.store(I64(answer), std::memory_order_release);
    SignalWakeUp();
}

void CDevice::SetPendingSemihostingCompletion(U64 value)
{
    m_pendingSemihosting.store(value, std::memory_order_release);
    SignalWakeUp();
}

void CDevice::RestoreSavedBreakpoint()
{
    if (m_savedBp.State == BP_STATE_OFF)
        return;
    const BP saved = m_savedBp;
    std::memset(&m_savedBp, 0, sizeof m_savedBp);
    if (SetBreakpoint(saved.Addr, saved.State, saved.PermittedType) != 0)
        return;
    const int slot = BpListFind(saved.Addr);
    if (slot >= 0)
        m_bps[slot] = saved;
}

BP CDevice::GetSavedBreakpoint() const
{
    Lock lock(m_threadLock);
    return m_savedBp;
}
