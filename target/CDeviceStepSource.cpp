// Source-level steps into and over a line: single instruction steps through
// the probe, each judged against the program's line table and function
// ranges; where stepping on would take long, the target runs to a hidden
// breakpoint at the next line or the return address instead.
#include "target/CDevice.h"

#include "debuginfo/DwarfConstants.h"
#include "foundation/AllOnes.h"
#include "foundation/DiagCatalogue.h"
#include "target/CoreModule.h"
#include "target/DeviceEventRing.h"
#include "target/DeviceStepping.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/JobTypes.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kNextLineSearch = 1000;

bool WasVisited(const SRC_STEP_CONTEXT& context, U64 pc)
{
    // The callers enter the PC before a step and ask about the PC after it, so an instruction that
    // branches to itself is found on its first step.
    for (U32 k = 0; k < context.VisitedCount; ++k) {
        if (context.Visited[k] == pc)
            return true;
    }
    return false;
}

// The start without line information counts any line as new.
bool IsNewLine(bool startHasLines, const CSrcLoc& start, bool hasLines, const CSrcLoc& now)
{
    // An address without line information is never a new line, so stepping goes on through it.
    return hasLines && (!startHasLines || !SameLine(now, start));
}

// The address after the instruction at address; all ones when the core
// cannot tell its length.
U64 AddressAfter(U64 address)
{
    INST_INFO info;
    std::memset(&info, 0, sizeof info);
    // A size of zero counts as unknown too; otherwise the instruction's own address would come
    // back as the address after it.
    if (Core::GetInstInfo(address, &info) < 0 || info.Size == 0)
        return U64_ALL_ONES;
    return address + info.Size;
}

U64 AlignDown(U64 address, U32 alignment)
{
    // All ones must pass unchanged: rounded down to 2 it would end in FE and no longer compare
    // equal to the marker. An ordinary 0x1003 with alignment 2 becomes 0x1002.
    if (address == U64_ALL_ONES || alignment == 0)
        return address;
    return address - address % alignment;
}

} // namespace

// Takes the start of a step from the stored execution state, where a state byte of 0 means the
// value is known. It has to run before the first StepInstBasic, which marks the return address
// unknown. A continued step over skips it, to keep its original start and visited PCs.
void CDevice::InitStepContext()
{
    const EXEC_STATE state = GetProcessorExecState();
    SRC_STEP_CONTEXT& c = m_stepContext;
    c = SRC_STEP_CONTEXT{};
    c.StartPC = state.PCState == 0 ? state.PC : U64_ALL_ONES;
    c.StartSP = state.SPState == 0 ? state.SP : U64_ALL_ONES;
    c.StartReturnAddress = state.ReturnAddressState == 0 ? state.ReturnAddress : U64_ALL_ONES;
    c.PCState = state.PCState;
    c.SPState = state.SPState;
    c.ReturnAddressState = state.ReturnAddressState;
    c.StartLoc.fileId = U32(state.SourceFileIndex);
    c.StartLoc.line = U32(state.SourceLine);
    c.StartFunction = c.StartPC == U64_ALL_ONES ? 0 : ::GetFunctionAtAddr(c.StartPC, false);
    // Lets StepOverSimple tell a return to the caller from a call into another function.
    c.CallerFunction = c.StartReturnAddress == U64_ALL_ONES ? 0 : ::GetFunctionAtAddr(c.StartReturnAddress, false);
}

// Steps until one of the checks in the loop ends it. The result is 0 whatever the reason, so
// StepInto learns of the end only through the refreshed state.
int CDevice::StepIntoSimple()
{
    InitStepContext();
    SRC_STEP_CONTEXT& c = m_stepContext;
    const bool startHasLines = c.StartPC != U64_ALL_ONES && ::IsSourceLineAddr(c.StartPC);
    U64 pc = c.StartPC;
    if (pc == U64_ALL_ONES && !ReadStepPC(&pc))
        pc = U64_ALL_ONES;
    bool read = false;
    int steps = 0;
    for (int pass = 0; pass < kMaxStepInstructions; ++pass) {
        if (c.VisitedCount >= SRC_STEP_MAX_VISITED)
            break;
        c.Visited[c.VisitedCount++] = pc;
        if (StepInstBasic() != 0)
            break;
        ++steps;
        U64 next = 0;
        if (!ReadStepPC(&next))
            break;
        pc = next;
        read = true;

        const bool hasLines = ::IsSourceLineAddr(pc);
        const CSrcLoc loc = hasLines ? ::GetSourceLocAtAddr(pc) : CSrcLoc{};
        // A breakpoint on the line where the step began does not end the step.
        if (IsUserBreakpointAt(pc) && !SameLine(loc, c.StartLoc)) {
            LogDebugMsg("User breakpoint hit");
            break;
        }
        if (WasVisited(c, pc)) {
            LogDebugMsg("Circular step sequence encountered");
            break;
        }
        // This is also what stops the step in a called function with line information, as its code
        // lies on another line.
        if (IsNewLine(startHasLines, c.StartLoc, hasLines, loc)) {
            LogDebugMsg("PC is on a new source line");
            break;
        }
        const U64 function = ::GetFunctionAtAddr(pc, false);
        if (function == 0 && c.StartFunction != 0) {
            LogDebugMsg("Unknown function was entered");
            break;
        }
        if (!::RangeHasSourceLines(::GetSymAddrRange(function))) {
            LogDebugMsg("Function was entered that has no source line info");
            break;
        }
        if (IsStopRequested() || steps >= kMaxStepInstructions)
            break;
    }
    LogDebugMsg("Stepped %d machine instruction(s)", steps);
    // The stack pointer is not read here; OnStepped in StepInto reads both registers again.
    if (read) {
        std::lock_guard<std::mutex> lock(m_execStateMutex);
        m_showsOtherContext = false;
        m_execState.PC = pc;
        m_execState.PCState = 0;
    }
    return 0;
}

int CDevice::StepInto()
{
    if (!CheckCanStep())
        return -1;
    LogDebugMsg("-------------------- Step Into -------------------------");
    m_sourceStepActive.store(true, std::memory_order_release);
    StepIntoSimple();
    OnStepped();
    m_sourceStepActive.store(false, std::memory_order_release);
    return 0;
}

// Returns 0 when the step is finished, 1 when a function was entered and must be run out of, 2 for
// a circular sequence and 3 when maxSteps is reached. It stays -1 when a step or register read
// fails, a stop is requested or the visited table is full.
int CDevice::StepOverSimple(int maxSteps)
{
    SRC_STEP_CONTEXT& c = m_stepContext;
    const bool startHasLines = c.StartPC != U64_ALL_ONES && ::IsSourceLineAddr(c.StartPC);
    // A step continued after a halt starts where the target stopped.
    const EXEC_STATE now = GetProcessorExecState();
    U64 pc = now.PCState == 0 ? now.PC : U64_ALL_ONES;
    if (pc == U64_ALL_ONES && !ReadStepPC(&pc))
        pc = U64_ALL_ONES;
    U64 sp = 0;
    bool read = false;
    U64 returnAddress = U64_ALL_ONES;
    bool returnComputed = false;
    int result = -1;
    while (c.VisitedCount < SRC_STEP_MAX_VISITED) {
        // Kept because a call's return address is computed from the call itself: a 4-byte call at
        // 0x2000 gives 0x2004.
        const U64 before = pc;
        c.Visited[c.VisitedCount++] = pc;
        if (StepInstBasic() != 0)
            break;
        U64 nextPC = 0;
        U64 nextSP = 0;
        if (!ReadStepPC(&nextPC) || !ReadStepSP(&nextSP))
            break;
        // Taken over only after both reads succeeded, so PC and SP belong to the same halt.
        pc = nextPC;
        sp = nextSP;
        read = true;

        const U64 function = ::GetFunctionAtAddr(pc, false);
        const bool hasLines = ::IsSourceLineAddr(pc);
        const CSrcLoc loc = hasLines ? ::GetSourceLocAtAddr(pc) : CSrcLoc{};
        // A call pushes (or keeps) the stack; a return into another function
        // pops it above the start.
        const bool entered = function != 0 && function != c.StartFunction && function != c.CallerFunction
            && !(sp > c.StartSP);
        // Inlined code was not called and has no return address, so stepping goes on through it,
        // and its lines do not count as new.
        const bool inlined = entered && ::GetSymbolTag(function) == DW_TAG_inlined_subroutine;

        // Must come before the entry check: a breakpoint on the first instruction of a called
        // function ends the step there, where result 1 would run on to the return address.
        if (IsUserBreakpointAt(pc) && !SameLine(loc, c.StartLoc)) {
            LogDebugMsg("User breakpoint hit");
            result = 0;
            break;
        }
        if (WasVisited(c, pc)) {
            LogDebugMsg("Circular step sequence encountered");
            result = 2;
            break;
        }
        if (!entered) {
            if (IsNewLine(startHasLines, c.StartLoc, hasLines, loc)) {
                LogDebugMsg("PC is on a new source line");
                result = 0;
                break;
            }
        } else if (!inlined) {
            LogDebugMsg("Function was entered");
            returnAddress = AddressAfter(before);
            returnComputed = true;
            result = 1;
            break;
        }
        if (function == 0 && c.StartFunction != 0) {
            LogDebugMsg("Unknown function was entered");
            returnAddress = AddressAfter(before);
            returnComputed = true;
            result = 1;
            break;
        }
        if (!::RangeHasSourceLines(::GetSymAddrRange(function))) {
            LogDebugMsg("Function was entered that has no source line info");
            result = 0;
            break;
        }
        // The count covers the whole step, not this call. A step continued with 7 visited PCs and
        // maxSteps 2 makes one more instruction and, if nothing else ends it, returns 3.
        if (int(c.VisitedCount) >= maxSteps) {
            LogDebugMsg("Maximum step count reached");
            result = 3;
            break;
        }
        if (IsStopRequested())
            break;
    }
    LogDebugMsg("Stepped a total of %d machine instruction(s)", int(c.VisitedCount));

    std::lock_guard<std::mutex> lock(m_execStateMutex);
    // Stored only after the loop, since each StepInstBasic marks the return address unknown.
    if (returnComputed) {
        // Thumb code reports odd addresses nowhere, but a computed address
        // must still be an instruction start.
        m_execState.ReturnAddress = AlignDown(returnAddress, Core::GetInstAlignment());
        m_execState.ReturnAddressState = returnAddress == U64_ALL_ONES ? 1 : 0;
    }
    if (read) {
        m_showsOtherContext = false;
        m_execState.PC = pc;
        m_execState.PCState = 0;
        m_execState.SP = sp;
        m_execState.SPState = 0;
    }
    return result;
}

// Returns 1 while the target runs to a hidden breakpoint, 0 when the step has ended and -1 when it
// cannot start. After a 1, CompleteSrcStepOnHiddenBP takes over and may call this again with
// storeContext false.
int CDevice::StepOver(U8 storeContext)
{
    if (!CheckCanStep())
        return -1;
    LogDebugMsg("-------------------- Step Over -------------------------");
    // Stays set when 1 is returned: the continuation goes on only while it is set, and clears it
    // at the end.
    m_sourceStepActive.store(true, std::memory_order_release);
    if (storeContext)
        InitStepContext();
    const SRC_STEP_CONTEXT& c = m_stepContext;

    // A line left within two instructions is finished here without a run.
    int b = StepOverSimple(2);
    if (b != 0 && c.StartLoc.IsValid()) {
        // Straight-line code (calls allowed) up to the next line with code
        // in the same function: run there instead of stepping on.
        CSrcLoc from = c.StartLoc;
        from.column = 0;
        from.fourth = 0;
        const CSrcLoc next = ::GetNextSourceLine(from);
        const U64 nextAddress = next.IsValid() && next.line <= from.line + kNextLineSearch
            ? ::GetSourceLineAddr(next)
            : U64_ALL_ONES;
        // The next line may lie at a lower address or, after a function's last line, in another
        // function; neither is run to. If the run is refused, the step goes on below.
        if (c.StartPC != U64_ALL_ONES && nextAddress != U64_ALL_ONES && c.StartPC < nextAddress
            && Core::IsStraightLineRange(c.StartPC, nextAddress)
            && ::GetFunctionAtAddr(nextAddress, false) == c.StartFunction
            && RunToForSrcStep(nextAddress, kKindStepOver, JT_STEP_OVER) == 1)
            return 1;
    }
    if (b == 3)
        b = StepOverSimple(kMaxStepInstructions);

    char text[DIAG_TEXT_SIZE];
    PostStatusMsgEvent(DiagPlainMessageFormat(DIAG_CPU_HALTED, text, int(sizeof text)));

    // Read after the stepping, which has just stored the PC and any computed return address.
    const EXEC_STATE state = GetProcessorExecState();
    if (b == 1) {
        LogDebugMsg("Stepping out");
        const bool pcValid = state.PCState == 0;
        if (state.ReturnAddressState != 0) {
            // StepOut clears the source-step flag and refreshes the state.
            return StepOut();
        }
        // No run is needed when the PC already stands at the return address; with an unknown PC
        // that cannot be told, so the run is tried.
        if (!(pcValid && state.ReturnAddress == state.PC)
            && RunToForSrcStep(state.ReturnAddress, kKindStepOver, JT_STEP_OVER) == 1)
            return 1;
    } else if (b == 2 && state.PCState == 0 && state.PC != c.StartPC) {
        // A loop that came back to StartPC does not get here and the step ends there. Otherwise
        // the target runs to the end of the current line, provided that address is still in the
        // same function.
        LogDebugMsg("Stepping out of circular instruction sequence");
        U64 lineEnd = U64_ALL_ONES;
        if (::GetSourceLineEndAddr(state.PC, &lineEnd) == 0
            && ::GetFunctionAtAddr(lineEnd, false) == ::GetFunctionAtAddr(state.PC, false)
            && RunToForSrcStep(lineEnd, kKindStepOver, JT_STEP_OVER) == 1)
            return 1;
    }
    if (b == 1) {
        // Already at the return address: it is used up.
        std::lock_guard<std::mutex> lock(m_execStateMutex);
        m_execState.ReturnAddressState = 1;
    }
    // Adds the source line and function, which StepOverSimple does not store, and leaves the
    // return address state as set above.
    OnStepped();
    m_sourceStepActive.store(false, std::memory_order_release);
    return 0;
}
