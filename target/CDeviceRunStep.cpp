// Machine-level steps of the device: one instruction, and stepping out of
// the current function, either by running to a known return address or one
// instruction at a time until the stack pointer rises. The completion of a
// source step whose target halted at a hidden breakpoint ends here too.
#include "target/CDevice.h"

#include "foundation/AllOnes.h"
#include "foundation/DiagCatalogue.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceJobRing.h"
#include "target/DeviceStepping.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <cstring>
#include <mutex>

bool CDevice::CheckCanStep()
{
    if (!IsConnected()) {
        LogDebugMsg("cannot step. target not connected");
        return false;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("cannot step. target not halted");
        return false;
    }
    return true;
}

bool CDevice::ReadStepPC(U64* pc)
{
    return ReadReg(ProbeIndexOf(Core::GetStaticInfo().PCRegIndex), pc) == 0;
}

bool CDevice::ReadStepSP(U64* sp)
{
    return ReadReg(ProbeIndexOf(Core::GetStaticInfo().SPRegIndex), sp) == 0;
}

bool CDevice::IsUserBreakpointAt(U64 address)
{
    std::lock_guard<std::recursive_mutex> lock(m_threadLock);
    const int slot = BpListFind(address);
    return slot >= 0 && m_bps[slot].State == BP_STATE_ON;
}

int CDevice::RunToForSrcStep(U64 address, int kind, int jobType)
{
    m_pendingSrcStepKind.store(kind, std::memory_order_release);
    // A continued step keeps the job type that resumed it first, so the
    // final halt completes that job.
    int none = 0;
    const bool claimed = m_resumingJobType.compare_exchange_strong(none, jobType, std::memory_order_acq_rel);
    if (RunTo(address) == 1)
        return 1;
    if (claimed)
        m_resumingJobType.store(0, std::memory_order_release);
    m_pendingSrcStepKind.store(0, std::memory_order_release);
    return -1;
}

int CDevice::StepInstBasic()
{
    if (!IsConnected())
        return -1;
    const int result = Traxo().TRAXOARM_Step();
    {
        std::lock_guard<std::mutex> lock(m_execStateMutex);
        m_execState.ReturnAddress = 0;
        m_execState.ReturnAddressState = 1;
    }
    m_streams.steppedSinceTraceRead.store(true, std::memory_order_release);
    // A refused step may mean the target runs, or the link is gone.
    if (result != 0 && IsConnected())
        TestConnectionLost();
    if (result == 0)
        HandleHostIoHalt(false);
    return result == 0 ? 0 : -1;
}

int CDevice::StepInst()
{
    if (!CheckCanStep() || StepInstBasic() != 0)
        return -1;
    OnStepped();
    ReportFaultHalt();
    return 0;
}

void CDevice::SetStepOutReturnAddress(U64 address, U64 framePc)
{
    // A call-stack pass answers late, on the user-interface thread: by then
    // a step may be under way, whose own return address (a step over that
    // entered a call) this must not replace, or the target may have moved
    // on. Its address belongs to its halt only. No run control starts
    // meanwhile: only that thread queues it, and the device thread queues
    // its own only while the target runs.
    if (!IsTargetHaltedCopy() || IsSourceStepActive() || IsRunControlJobUnfinished(this))
        return;
    std::lock_guard<std::mutex> lock(m_execStateMutex);
    if (m_execState.PCState != 0 || m_execState.PC != framePc)
        return;
    m_execState.ReturnAddress = address;
    m_execState.ReturnAddressState = address == ~U64(0) ? 1 : 0;
}

int CDevice::StepOutSimple()
{
    const EXEC_STATE start = GetProcessorExecState();
    const U64 startPC = start.PCState == 0 ? start.PC : U64_ALL_ONES;
    const U64 startSP = start.SPState == 0 ? start.SP : U64_ALL_ONES;
    const U64 startFunction = startPC == U64_ALL_ONES ? 0 : ::GetFunctionAtAddr(startPC, false);
    int steps = 0;
    bool read = false;
    U64 pc = 0;
    U64 sp = 0;
    while (steps < kMaxStepInstructions) {
        if (StepInstBasic() != 0)
            break;
        ++steps;
        if (!ReadStepPC(&pc) || !ReadStepSP(&sp)) {
            read = false;
            break;
        }
        read = true;
        // A step out that begins on a function's first instruction finds the
        // stack pointer back at its start value, not above it, once the
        // function has returned: leaving the start function counts then.
        const bool left = startFunction != 0 && sp >= startSP && ::GetFunctionAtAddr(pc, false) != startFunction;
        if (sp > startSP || left) {
            LogDebugMsg("Function was exited");
            break;
        }
        // Stepping out of code the program knows nothing of (a handler
        // without debug information) ends where the program's own code with
        // line information resumes.
        if (startFunction == 0 && ::GetFunctionAtAddr(pc, false) != 0 && ::IsSourceLineAddr(pc)) {
            LogDebugMsg("PC entered a program function from a non-program function");
            break;
        }
        if (IsStopRequested())
            break;
    }
    LogDebugMsg("Stepped %d machine instruction(s)", steps);
    if (read) {
        std::lock_guard<std::mutex> lock(m_execStateMutex);
        m_showsOtherContext = false;
        m_execState.PC = pc;
        m_execState.PCState = 0;
        m_execState.SP = sp;
        m_execState.SPState = 0;
    }
    return 0;
}

int CDevice::StepOut()
{
    if (!CheckCanStep())
        return -1;
    LogDebugMsg("-------------------- Step Out -------------------------");
    char text[DIAG_TEXT_SIZE];
    PostStatusMsgEvent(DiagPlainMessageFormat(DIAG_STEPPING_OUT, text, int(sizeof text)));
    m_sourceStepActive.store(true, std::memory_order_release);

    const EXEC_STATE state = GetProcessorExecState();
    if (state.ReturnAddressState == 0 && RunToForSrcStep(state.ReturnAddress, kKindStepOut, JT_STEP_OUT) == 1)
        return 1;
    StepOutSimple();
    OnStepped();
    m_sourceStepActive.store(false, std::memory_order_release);
    return 0;
}

void CDevice::CompleteSrcStepOnHiddenBP(U64 pc)
{
    const int kind = m_pendingSrcStepKind.load(std::memory_order_acquire);
    // A kind left over from a step that a user breakpoint ended has no step
    // to continue.
    bool goOn = false;
    if (m_sourceStepActive.load(std::memory_order_acquire) && (kind == kKindStepOverAlt || kind == kKindStepOver)) {
        if (!::IsSourceLineAddr(pc)) {
            goOn = true;
        } else if (pc != m_stepContext.StartPC) {
            // Still on the line where the step began (the rest of a call
            // line after the return): step on.
            for (const CSrcLoc& loc : ::GetSourceLocsAtAddr(pc)) {
                if (SameLine(loc, m_stepContext.StartLoc)) {
                    goOn = true;
                    break;
                }
            }
        }
    }

    bool continued = false;
    if (goOn) {
        LogDebugMsg("Continueing source step after resume/halt cycle");
        std::lock_guard<std::recursive_mutex> lock(m_threadLock);
        ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
        // The user breakpoint the run-to put aside comes back now: a second
        // run-to of this step may need the saved slot for its own.
        RestoreSavedBreakpoint();
        if (StepOver(false) == 1)
            return;
        continued = true;
    }

    m_pendingSrcStepKind.store(0, std::memory_order_release);
    const int resuming = m_resumingJobType.load(std::memory_order_acquire);
    // The return address the step ran to is reached: a later step out must
    // not run to it again.
    {
        std::lock_guard<std::mutex> lock(m_execStateMutex);
        m_execState.ReturnAddressState = 1;
    }
    OnStepped();
    const I64 current = GetProcessorPC();
    HandleHalt_Step3_SemihostingIRQ(current == -1 ? U64_ALL_ONES : U64(current), true);
    m_sourceStepActive.store(false, std::memory_order_release);
    // Once the hidden breakpoint is gone the halt report cannot tell that a
    // step job ended here: complete that job as well.
    if (continued && IsTargetHaltedCopy() && resuming >= JT_STEP_INTO && resuming <= JT_STEP_OUT)
        PostNotificationJobValues(this, resuming, JOB_STATUS_DONE, 0, GetProcessorPC(), 0);
}

const SRC_STEP_CONTEXT& CDevice::GetStepContext() const
{
    return m_stepContext;
}
