// Machine-level steps of the device: one instruction, and stepping out of
// the current function, either by running to a known return address or one
// instruction at a time until the stack pointer rises. The completion of a
// halt at a hidden breakpoint ends here too.
#include "target/CDevice.h"

#include "foundation/DiagCatalogue.h"
#include "target/DeviceEventRing.h"
#include "target/JobTypes.h"
#include "target/TraxoApi.h"

#include <mutex>

namespace {

constexpr int kMaxStepInstructions = 1000;

} // namespace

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
    m_steppedSinceTraceRead.store(true, std::memory_order_release);
    // A refused step may mean the target runs, or the link is gone.
    if (result != 0)
        TestConnectionLost();
    return result == 0 ? 0 : -1;
}

int CDevice::StepInst()
{
    if (!CheckCanStep() || StepInstBasic() != 0)
        return -1;
    OnStepped();
    return 0;
}

int CDevice::StepOutSimple()
{
    const EXEC_STATE start = GetExecState();
    const U64 startSP = start.SPState == 0 ? start.SP : ~U64(0);
    int steps = 0;
    bool read = false;
    U64 pc = 0;
    U64 sp = 0;
    while (steps < kMaxStepInstructions) {
        if (StepInstBasic() != 0)
            break;
        ++steps;
        OnStepped();
        const EXEC_STATE now = GetExecState();
        if (now.PCState != 0 || now.SPState != 0)
            break;
        pc = now.PC;
        sp = now.SP;
        read = true;
        if (sp > startSP) {
            LogDebugMsg("Function was exited");
            break;
        }
        if (IsStopRequested())
            break;
    }
    LogDebugMsg("Stepped %d machine instruction(s)", steps);
    if (read) {
        std::lock_guard<std::mutex> lock(m_execStateMutex);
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
    PostStatusMsgEvent(DiagPlainMessageFormat(161, text, int(sizeof text)));
    m_sourceStepActive.store(true, std::memory_order_release);

    const EXEC_STATE state = GetExecState();
    if (state.ReturnAddressState == 0) {
        m_pendingSrcStepKind.store(JT_STEP_OUT, std::memory_order_release);
        m_resumingJobType.store(JT_STEP_OUT, std::memory_order_release);
        if (RunTo(state.ReturnAddress) == 1)
            return 1;
        m_resumingJobType.store(0, std::memory_order_release);
        m_pendingSrcStepKind.store(0, std::memory_order_release);
    }
    StepOutSimple();
    OnStepped();
    m_sourceStepActive.store(false, std::memory_order_release);
    return 0;
}

void CDevice::CompleteSrcStepOnHiddenBP(U64 pc)
{
    // A step over still on its start line would continue here; without a
    // pending step over the halt is finished as it is.
    m_pendingSrcStepKind.store(0, std::memory_order_release);
    OnStepped();
    const I64 current = GetCurrentPC();
    HandleHalt_Step3_SemihostingIRQ(current == -1 ? ~U64(0) : pc, true);
    m_sourceStepActive.store(false, std::memory_order_release);
}
