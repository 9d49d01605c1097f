/*
 * Builds the call stack of a halted target and answers questions about its frames. A visible stack
 * holds what readers see, and a work stack is filled during a pass. Unwind puts frame 0 on the
 * work stack; then each frame has its frame base, CFA and return address read in turn, every
 * read's answer re-entering UnwindStep, until its caller can be appended. When no caller can be
 * found, PublishFrames copies registers and frames to the visible stack and signals completion.
 * Halts, steps and resets only mark the visible stack stale; EnsureCurrent rebuilds frame 0 when
 * next asked.
 */
#include "symbols/CCallStack.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AllOnes.h"
#include "foundation/CacheState.h"
#include "foundation/NumberFormat.h"
#include "foundation/PrintfEngine.h"
#include "platform/core/CorePluginApi.h"
#include "target/ActiveTask.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "symbols/FrameRegisterInfo.h"
#include "target/CoreModule.h"
#include "target/CoreModuleServices.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace frame_registers;

namespace {

// The value of m_pendingStep while no read is outstanding. The steps themselves are 0 for the
// frame base, 1 for the CFA and 2 for the return address.
constexpr int kPendingNone = 3;

// A count rather than a flag, so that nested scopes do not end each other's effect.
std::atomic<int> g_liveReads{0};

// The frame an EvaluatedFrameScope has set on this thread. Below zero there is none, and the
// selected frame answers instead.
thread_local int t_evaluatedFrame = -1;

// "0x" and the value in upper-case digits, twice the core's address size
// (the fewest digits needed while it is not known).
QString StopTextHex(U64 value)
{
    const U32 addressSize = Core::IsInitialized() ? Core::GetStaticInfo().AddressSize : 0;
    return QStringLiteral("0x") + FormatHexValue(value, int(2 * addressSize), false, false, false).toUpper();
}

// A missing rule array, an index past its end and a location without pieces count as undefined
// too, so callers may index the rules once this has returned false. Only the first piece is looked
// at.
bool IsUndefinedRule(const ELF_SYM_LOC* rules, U32 count, U32 index)
{
    if (!rules || index >= count || rules[index].count == 0)
        return true;
    const ELF_SYM_LOC_PIECE& piece = rules[index].pieces[0];
    return (piece.kind == ELF_LOC_REG || piece.kind == ELF_LOC_REG_OFFSET) && piece.reg == ELF_REG_UNDEFINED;
}

// Same count and every counted piece alike in all its fields.
bool SameLocation(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b)
{
    if (a.count != b.count)
        return false;
    // Compares two pieces at most, whatever the count says, which bounds the index into the piece
    // array.
    for (U32 i = 0; i < std::min<U32>(a.count, 2); ++i) {
        if (!(a.pieces[i] == b.pieces[i]))
            return false;
    }
    return true;
}

} // namespace

// ---- The answers installed for the layers below -------------------------

U32 CCallStack::LowerLayerSelectedFrame()
{
    // During a live read the answer is frame 0 whatever is selected: RequestStep has already
    // resolved its location down to live registers, and resolving it again in a selected caller
    // would read the wrong place. Frame 0 is also the answer when the stack is stale and this
    // thread may not rebuild it.
    if (LiveRegisterReads::Active() || !CCallStack::Instance()->EnsureCurrent())
        return 0;
    return U32(std::max(0, CCallStack::Instance()->AskedFrameIndex()));
}

// Returns -1 only when there is no such frame. A register that cannot be read still returns 0,
// with the reason in the state, so callers must check both. Either output pointer may be null.
int CCallStack::LowerLayerFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state)
{
    CCallStack* stack = CCallStack::Instance();
    if (!stack->EnsureCurrent())
        return -1;
    // The core support plug-in asks while it unwinds: then the frames are
    // those of the pass.
    const U32 kind = stack->IsPassActive() ? CCallFrame::kWorkStack : CCallFrame::kVisibleStack;
    const CCallFrame& frame = stack->GetFrame(frameNo, kind);
    if (frame.IsEmpty() || frame.stackKind >= 2)
        return -1;
    U64 read = 0;
    U8 readState = 1;
    frame.ReadRegister(reg, &read, &readState);
    if (value)
        *value = read;
    if (state)
        *state = readState;
    return 0;
}

// A current frame whose PC is not valid gives all ones and does not fall back to the device. The
// device's PC is used only when the stack could not be made current or has no frame to ask.
U64 CCallStack::LowerLayerProgramCounter()
{
    const bool current = CCallStack::Instance()->EnsureCurrent();
    const CCallFrame& frame = CCallStack::Instance()->GetAskedFrame();
    // The caller of an inline expansion runs where the expansion runs:
    // its variables' locations are those at that PC, not at the call site
    // the frame shows.
    if (current && !frame.IsEmpty())
        return frame.pcState != 0 ? U64_ALL_ONES : frame.RunningPc();
    // Before the first pass: the halt state of the target.
    const CDevice* device = CDevice::Current();
    const I64 pc = device ? device->GetCurrentPC() : -1;
    return pc < 0 ? U64_ALL_ONES : U64(pc);
}

// Resolves in the asked frame and returns whether nothing is left to resolve. When the stack
// cannot be made current, the location is handed back unchanged with false. With no frame it is
// also unchanged, but counts as resolved if it never needed a frame.
bool CCallStack::LowerLayerResolveLocation(const ELF_SYM_LOC& location, ELF_SYM_LOC* out)
{
    if (!CCallStack::Instance()->EnsureCurrent()) {
        *out = location;
        return false;
    }
    const CCallFrame& frame = CCallStack::Instance()->GetAskedFrame();
    if (frame.IsEmpty()) {
        *out = location;
        return ELF_IsLocsResolved(location);
    }
    *out = frame.ResolveVariableLocation(location);
    return ELF_IsLocsResolved(*out);
}

int CCallStack::AskedFrameIndex() const
{
    return t_evaluatedFrame >= 0 ? t_evaluatedFrame : m_selected;
}

// The same choice as AskedFrameIndex, but an index outside the stack yields the empty frame here,
// so callers test IsEmpty rather than the index.
const CCallFrame& CCallStack::GetAskedFrame() const
{
    return t_evaluatedFrame >= 0 ? GetFrame(U32(t_evaluatedFrame), CCallFrame::kVisibleStack) : GetSelectedFrame();
}

// Keeps the index it replaces, so scopes nest: with frame 2 set, an inner scope for frame 0 puts 2
// back when it ends. The index belongs to the thread, so a scope must end on the thread that
// opened it. A negative index lets the selected frame answer again.
EvaluatedFrameScope::EvaluatedFrameScope(int index)
    : m_previous(t_evaluatedFrame)
{
    t_evaluatedFrame = index;
}

EvaluatedFrameScope::~EvaluatedFrameScope()
{
    t_evaluatedFrame = m_previous;
}

int EvaluatedFrameScope::Index()
{
    return t_evaluatedFrame;
}

// ------------------------------------------------------------------ live reads

LiveRegisterReads::LiveRegisterReads()
{
    g_liveReads.fetch_add(1);
}

LiveRegisterReads::~LiveRegisterReads()
{
    g_liveReads.fetch_sub(1);
}

// The count is shared by the whole process, so a scope open on one thread makes this true on the
// others as well.
bool LiveRegisterReads::Active()
{
    return g_liveReads.load() > 0;
}

// ------------------------------------------------------------------ instances

CCallStack* CCallStack::Instance()
{
    // Created on first use and held by pointer, so no destructor runs for it at program exit.
    static CCallStack* const visible = new CCallStack(CCallFrame::kVisibleStack);
    return visible;
}

// Only the visible stack creates a work stack; if the work stack did so as well, construction
// would never end.
CCallStack::CCallStack(int kind) : m_kind(kind)
{
    if (kind == CCallFrame::kVisibleStack)
        m_work = new CCallStack(CCallFrame::kWorkStack);
}

CCallStack::~CCallStack()
{
    delete m_work;
}

// ------------------------------------------------------------------ queries

const CCallFrame& CCallStack::GetSelectedFrame() const
{
    return m_selected >= 0 && m_selected < m_frames.size() ? m_frames[m_selected] : EmptyCallFrame();
}

// The outermost frame found, at the end of the list; the frame the processor runs in is at index
// 0.
const CCallFrame& CCallStack::GetTopFrame() const
{
    return m_frames.isEmpty() ? EmptyCallFrame() : m_frames.constLast();
}

// The kind decides which stack is read, whichever of the two objects the call is made on. The
// reference points into that stack's list and does not outlive a change to it, so keep a copy
// across a pass.
const CCallFrame& CCallStack::GetFrame(U32 index, U32 kind) const
{
    const CCallStack* stack = this;
    if (kind == CCallFrame::kVisibleStack)
        stack = Instance();
    else if (kind == CCallFrame::kWorkStack)
        stack = Instance()->m_work;
    if (!stack || index >= U32(stack->m_frames.size()))
        return EmptyCallFrame();
    return stack->m_frames[qsizetype(index)];
}

// The search starts at frame 0, so a recursive function gives its innermost call. Returns -1 when
// the function is not on the stack.
int CCallStack::FindFrameByFunction(U64 handle) const
{
    for (int i = 0; i < m_frames.size(); ++i) {
        if (m_frames[i].function == handle)
            return i;
    }
    return -1;
}

U64 CCallStack::GetStackUsage(int index) const
{
    // A negative index counts from frame 0. An index past the last frame leaves the loop without a
    // turn and the sum at 0.
    const int from = std::max(index, 0);
    U64 sum = 0;
    for (int i = int(m_frames.size()) - 1; i >= from; --i) {
        sum += m_frames[i].frameSize;
        // The frame outside this one starts a new stack (an exception
        // frame, say): what lies beyond it does not count.
        if (i != m_frames.size() - 1 && m_frames[i + 1].usageRestart)
            sum = 0;
    }
    return sum;
}

QString CCallStack::FormatUnwindStopReason() const
{
    const QString top = QStringLiteral("Top of stack");
    if (m_stopReason == STOP_TASK_CONTEXT_UNREADABLE)
        return QStringLiteral("The task's saved context cannot be read");
    // Reasons outside this range have no detail to show. This relies on the order of the STOP_
    // values, so a new reason with a text of its own must lie between these two.
    if (m_stopReason < STOP_PC_OUTSIDE_PROGRAM || m_stopReason > STOP_CALLER_BELOW_FRAME)
        return top;
    // The details come from the outermost frame that was kept. For a return address out of range,
    // OnUnwindComplete has removed the frame it led to, so the top is the callee that still holds
    // that address.
    const CCallFrame& frame = GetTopFrame();
    U32 count = 0;
    const ELF_SYM_LOC* rules = frame.Rules(&count);
    // A rule that does not exist is formatted as an empty location, so no message indexes past the
    // rules.
    auto ruleText = [&](U32 index) {
        return GetSymbolLocationText(rules && index < count ? rules[index] : ELF_SYM_LOC{}).toLatin1();
    };
    char buffer[512] = {};
    switch (m_stopReason) {
    case STOP_PC_OUTSIDE_PROGRAM:
        FormatMessage(buffer, sizeof buffer, "return address out of range: %llX", frame.returnAddress);
        break;
    case STOP_NO_CFA_RULE:
    case STOP_NO_RETURN_RULE: {
        const QByteArray pc = StopTextHex(frame.pc).toLatin1();
        FormatMessage(buffer, sizeof buffer, "no unwinding symbols at %s", pc.constData());
        break;
    }
    case STOP_FRAME_BASE_READ: {
        const QByteArray text = GetSymbolLocationText(frame.frameBaseLocation).toLatin1();
        FormatMessage(buffer, sizeof buffer, "frame base pointer location out of range: %s", text.constData());
        break;
    }
    case STOP_CFA_READ:
        FormatMessage(buffer, sizeof buffer, "stack pointer location out of range: %s", ruleText(SpIndex()).constData());
        break;
    case STOP_RETURN_READ:
        FormatMessage(buffer, sizeof buffer, "return address location out of range: %s", ruleText(PcIndex()).constData());
        break;
    case STOP_CFA_UNRESOLVED:
        FormatMessage(buffer, sizeof buffer, "invalid stack pointer location: %s", ruleText(SpIndex()).constData());
        break;
    case STOP_RETURN_UNRESOLVED:
        FormatMessage(buffer, sizeof buffer, "invalid return address location: %s", ruleText(PcIndex()).constData());
        break;
    case STOP_NO_CALLER_PC:
        FormatMessage(buffer, sizeof buffer, "PC out of range");
        break;
    case STOP_EXCEPTION_STACK_UNREADABLE:
        FormatMessage(buffer, sizeof buffer, "the stack the exception used cannot be read");
        break;
    case STOP_CALLER_BELOW_FRAME: {
        const QByteArray cfa = StopTextHex(frame.cfa).toLatin1();
        FormatMessage(buffer, sizeof buffer, "the caller's stack pointer %s lies below the frame's (corrupt stack?)",
                      cfa.constData());
        break;
    }
    default:
        FormatMessage(buffer, sizeof buffer, "depth limit reached");
        break;
    }
    if (buffer[0] == 0)
        return top;
    return top + QStringLiteral(" - ") + QString::fromLatin1(buffer);
}

// ------------------------------------------------------------------ frame 0

void CCallStack::OnDeviceHaltDone(U64, HALT_REASONS)
{
    // Nothing is read here: the stack is only marked, and the first question asked of it does the
    // work. The work stack is left alone, since a pass refills it anyway.
    if (m_kind == CCallFrame::kVisibleStack)
        m_stale = true;
}

void CCallStack::OnDeviceStepped(U64)
{
    if (m_kind == CCallFrame::kVisibleStack)
        m_stale = true;
}

void CCallStack::OnDeviceResetDone(U64, RESET_MODES)
{
    if (m_kind == CCallFrame::kVisibleStack)
        m_stale = true;
}

void CCallStack::MarkStale()
{
    if (m_kind == CCallFrame::kVisibleStack)
        m_stale = true;
}

// Moves the display to another context at once, with only its frame 0 known. Null stands for the
// processor's own halt state. A running pass is dropped first, because its remaining frames would
// belong to the context being left.
void CCallStack::StartContext(const CoreRegTable* registers)
{
    if (m_kind != CCallFrame::kVisibleStack)
        return Instance()->StartContext(registers);
    if (m_passActive) {
        // Its reads' answers find nothing pending and are ignored.
        m_passActive = false;
        m_autoContinue = false;
        m_work->Reset();
    }
    KeepOnlyFrameZero(registers);
}

void CCallStack::KeepOnlyFrameZero(const CoreRegTable* registers)
{
    // Only frame 0 is known now; the outer frames wait for the next pass.
    m_frames.erase(std::next(m_frames.begin(), std::min<qsizetype>(m_frames.size(), 1)), m_frames.end());
    m_selected = 0;
    StartUnwind(registers);
}

// Rebuilds frame 0 when a halt, step or reset has made it stale. Returns false only when it is
// stale and the caller is not on the application's thread, as the rebuild changes lists and
// register tables that this thread owns.
bool CCallStack::EnsureCurrent()
{
    if (!m_stale)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    // Cleared before the rebuild, so that a question coming back here while it runs gets true
    // instead of starting a second rebuild.
    m_stale = false;
    KeepOnlyFrameZero(GetActiveTaskId() != 0 ? GetTaskRegTable() : nullptr);
    return true;
}

// Fills frame 0 from a register record: the one given, or the core's current table holding the
// halt state. The record is copied into this stack's frame table, and PC and SP are then taken
// from that copy, so the frame and its table record agree.
void CCallStack::StartUnwind(const CoreRegTable* registers)
{
    // The record is not left untouched: its FrameNo is set to 0 before the copy.
    CoreRegTable* record = const_cast<CoreRegTable*>(registers);
    if (!record) {
        record = Core::GetCurrentRegTable();
        if (record) {
            // Only PC and SP are filled in below; clearing first keeps the values of an earlier
            // context or evaluated frame out of the other registers.
            Core::ClearRegTable(record);
            // The processor's halt state: all ones with its mark when the
            // device has none. Never a task's context the device still
            // shows: the other registers are the processor's.
            const CDevice* device = CDevice::Current();
            EXEC_STATE state{};
            // Marks both as not available, which stands when there is no device to ask.
            state.PCState = state.SPState = 1;
            if (device)
                state = device->GetProcessorExecState();
            const U64 pc = state.PCState == 0 ? state.PC : U64_ALL_ONES;
            const U64 sp = state.SPState == 0 ? state.SP : U64_ALL_ONES;
            if (record->Values && record->States) {
                if (PcIndex() < record->RegCount) {
                    record->Values[PcIndex()] = pc;
                    record->States[PcIndex()] = state.PCState;
                }
                if (SpIndex() < record->RegCount) {
                    record->Values[SpIndex()] = sp;
                    record->States[SpIndex()] = state.SPState;
                }
            }
        }
    }
    CCallFrame slot;
    slot.stackKind = U32(m_kind);
    slot.frameIndex = 0;
    CoreRegTable* table = record ? slot.TableRecord(true) : nullptr;
    if (record && table) {
        record->FrameNo = 0;
        Core::CopyFrameRegs(1, table, record);
    }
    // These hold when there is no table or it is too short for the register: the frame then
    // exists, but its PC and SP are marked unavailable.
    U64 pc = U64_ALL_ONES, sp = U64_ALL_ONES;
    U8 pcState = 1, spState = 1;
    if (table && table->Values && table->States) {
        if (PcIndex() < table->RegCount) {
            pc = table->Values[PcIndex()];
            pcState = table->States[PcIndex()];
        }
        if (SpIndex() < table->RegCount) {
            sp = table->Values[SpIndex()];
            spState = table->States[SpIndex()];
        }
    }
    // An existing frame 0 is reused, so each field that depends on the halt has to be set again
    // below; a new field of that sort must be added there.
    if (m_frames.isEmpty())
        m_frames.append(slot);
    CCallFrame& frame = m_frames.first();
    frame.stackKind = U32(m_kind);
    frame.frameIndex = 0;
    frame.sp = sp;
    frame.spState = spState;
    frame.pc = pc;
    frame.pcState = pcState;
    frame.StoreRegister(SpIndex(), sp, spState);
    frame.StoreRegister(PcIndex(), pc, pcState);
    // What the last pass found for frame 0 belongs to its halt.
    frame.cfa = U64_ALL_ONES;
    // State 3 means not worked out yet, so the old CFA is not taken for a valid one before the
    // next pass has read it.
    frame.cfaState = 3;
    frame.frameSize = 0;
    frame.returnAddress = U64_ALL_ONES;
    frame.returnAddressState = 3;
    frame.enclosingFunction = 0;
    frame.inlineChainPc = U64_ALL_ONES;
    // The function first, so that a frame-base message names this one.
    frame.LookupFunction();
    frame.InitFrameBase(sp);
}

// ------------------------------------------------------------------ a pass

bool CCallStack::Unwind()
{
    if (m_kind != CCallFrame::kVisibleStack)
        return Instance()->Unwind();
    const CDevice* device = CDevice::Current();
    if (device && device->IsConnected() && !device->IsTargetHaltedCopy())
        return false;
    m_stale = false;
    m_passActive = true;
    // A task the user chose starts from its saved registers.
    StartUnwind(GetActiveTaskId() != 0 ? GetTaskRegTable() : nullptr);
    // The frames of the pass read live registers; a caller frame selected
    // in the last pass does not survive the halt.
    m_selected = 0;

    CCallStack& work = *m_work;
    // Set here because Reset does not touch the stop reason, and SetStopReason would otherwise
    // keep the one from the last pass.
    work.m_stopReason = STOP_NONE;
    const U32 frames = Core::GetFrameRegCacheFrames();
    const U32 workRow = CCallFrame::TableRow(CCallFrame::kWorkStack);
    const U32 visibleRow = CCallFrame::TableRow(CCallFrame::kVisibleStack);
    // Only the frames an earlier pass used hold values: a deep depth limit
    // costs nothing until a stack is that deep.
    Core::ResetFrameRegsInUse(workRow);
    if (frames > 0 && Core::AllocFrameRegs(visibleRow, 0) == 0 && Core::AllocFrameRegs(workRow, 0) == 0) {
        CoreRegTable* visible = Core::GetFrameRegTables(visibleRow);
        visible[0].FrameNo = 0;
        // StartUnwind filled the visible row only, while the frames of the pass read their
        // registers from the work row.
        Core::CopyFrameRegs(1, &Core::GetFrameRegTables(workRow)[0], &visible[0]);
    }
    work.Reset();
    // Remembered for the whole pass, because the answers may come later, when another task may
    // have been chosen.
    work.m_processorPass = GetActiveTaskId() == 0;
    // With no connection and no PC there is no program state to walk: the
    // pass publishes an empty stack, as a disconnect leaves it, rather than
    // a frame of all-ones values.
    const bool connected = device && device->IsConnected();
    if (!connected && GetActiveTaskId() == 0 && m_frames.first().pcState != 0)
        return true;
    // A chosen task without a program counter has no frames to show, only
    // the reason: never the frames of the context shown before.
    if (GetActiveTaskId() != 0 && m_frames.first().pcState != 0) {
        work.m_stopReason = STOP_TASK_CONTEXT_UNREADABLE;
        return true;
    }
    CCallFrame first = m_frames.first();
    first.stackKind = CCallFrame::kWorkStack;
    first.frameIndex = 0;
    work.m_frames.append(first);
    return true;
}

// Starts the work on the outermost frame known so far. The frame may be finished on return, or
// still be waiting for a read; callers tell the two apart by the counters, as ContinuePass does.
void CCallStack::UnwindNextFrame()
{
    if (m_kind != CCallFrame::kWorkStack)
        return m_work->UnwindNextFrame();
    if (m_frames.isEmpty())
        return OnUnwindComplete();
    if (U32(m_frames.size()) > Core::GetFrameRegCacheFrames()) {
        SetStopReason(STOP_DEPTH_LIMIT);
        return OnUnwindComplete();
    }
    CCallFrame& top = m_frames.last();
    top.LookupFunction();
    top.LoadUnwindRules();
    top.EvaluateFrameBase();
    top.cfa = U64_ALL_ONES;
    // State 3 is what makes EvaluateFrameStep request the CFA, and likewise the return address
    // below. Without it, values copied in with the frame would pass for finished ones.
    top.cfaState = 3;
    top.frameSize = 0;
    top.returnAddress = U64_ALL_ONES;
    top.returnAddressState = 3;
    // Puts the unknown state into the register table too, so that the return-address register does
    // not show an older value while this frame is worked on.
    StoreReturnAddress(top);
    UnwindStep();
}

void CCallStack::UnwindAll()
{
    CCallStack* visible = Instance();
    if (this != visible)
        return visible->UnwindAll();
    if (!Unwind())
        return;
    m_autoContinue = true;
    ContinuePass();
}

// Each round ends in one of three ways. A changed publish count means the pass is over, a changed
// frame count means there is a caller to go on with, and neither means a read is outstanding. In
// the last case OnUnwindNextFrameDone calls back here once the answer has completed the frame.
void CCallStack::ContinuePass()
{
    // While set, OnUnwindNextFrameDone does not call back in. Reads answered at once are then
    // handled by this loop, and a deep stack does not nest one more call for each frame.
    m_continuing = true;
    while (m_autoContinue) {
        const U64 frames = m_frameDoneCount;
        const U64 passes = m_publishCount;
        UnwindNextFrame();
        if (m_publishCount != passes) {
            m_autoContinue = false;
            break;
        }
        // A read is outstanding: its completion carries the pass on.
        if (m_frameDoneCount == frames)
            break;
    }
    m_continuing = false;
}

void CCallStack::StoreReturnAddress(CCallFrame& frame) const
{
    // Negative when there is no such register; the value then stays in the frame only.
    const I64 reg = ELF_GetReturnAddrRegister();
    if (reg >= 0)
        frame.StoreRegister(U32(reg), frame.returnAddress, frame.returnAddressState);
}

void CCallStack::SetStopReason(int reason)
{
    // The first reason wins: an unreadable frame base does not stop the pass, but it remains the
    // reason reported when a later step does.
    if (m_stopReason == STOP_NONE)
        m_stopReason = reason;
}

// Result 0 means the caller was appended, -1 that the pass has ended. With 1 a read was requested,
// and its answer calls this method again, possibly before RequestStep has returned. The frame may
// thus be finished already, so nothing may be done for it here in that case.
int CCallStack::UnwindStep()
{
    int r = EvaluateFrameStep();
    if (r == 0)
        r = AppendCallerFrame();
    if (r == 0)
        Instance()->OnUnwindNextFrameDone();
    else if (r == -1)
        OnUnwindComplete();
    return r;
}

// Runs from the top again after every answer; the states still at 3 tell what is left, in the
// order frame base, CFA, return address. Returns 1 when a read was requested, 0 when the frame is
// complete and -1 when the stack ends here.
int CCallStack::EvaluateFrameStep()
{
    CCallFrame& top = m_frames.last();
    U32 count = 0;
    const ELF_SYM_LOC* rules = top.Rules(&count);
    const U32 spIndex = SpIndex();
    const U32 pcIndex = PcIndex();
    if (IsUndefinedRule(rules, count, spIndex)) {
        // The core support plug-in knows the frame (an exception's entry)
        // but not where its caller's registers are: the stack they were
        // stacked on cannot be read.
        SetStopReason(top.ruleSource == 1 ? STOP_EXCEPTION_STACK_UNREADABLE : STOP_NO_CFA_RULE);
        // The stack pointer stands in for the unknown CFA, marked as not available, and the frame
        // counts as having no size.
        top.cfa = top.sp;
        top.cfaState = 1;
        top.frameSize = 0;
        return -1;
    }
    if (IsUndefinedRule(rules, count, pcIndex)) {
        SetStopReason(STOP_NO_RETURN_RULE);
        top.returnAddress = U64_ALL_ONES;
        top.returnAddressState = 1;
        StoreReturnAddress(top);
        return -1;
    }
    if (top.frameBaseState == 3) {
        QThread::yieldCurrentThread();
        if (top.frameBaseLocation.count > 0 && ELF_IsLocsResolved(top.frameBaseLocation))
            return RequestStep(0, top.frameBaseLocation, Core::GetStaticInfo().SPRegSize);
        // A frame base that cannot be located does not end the pass; setting state 1 keeps the
        // next run from trying it again.
        top.frameBase = U64_ALL_ONES;
        top.frameBaseState = 1;
    }
    // An inline expansion shares its caller's PC and registers, so it has no CFA or return address
    // of its own to read.
    if (top.inlined)
        return 0;
    if (top.cfaState == 3) {
        QThread::yieldCurrentThread();
        const ELF_SYM_LOC location = top.ResolveLocation(rules[spIndex]);
        if (location.count > 0 && ELF_IsLocsResolved(location))
            return RequestStep(1, location, Core::GetStaticInfo().SPRegSize);
        SetStopReason(STOP_CFA_UNRESOLVED);
        top.cfa = top.sp;
        top.cfaState = 1;
        top.frameSize = 0;
        return -1;
    }
    // Comes after the CFA because call frame rules commonly give the place of the saved return
    // address as an offset from it.
    if (top.returnAddressState == 3) {
        QThread::yieldCurrentThread();
        const ELF_SYM_LOC location = top.ResolveLocation(rules[pcIndex]);
        if (location.count > 0 && ELF_IsLocsResolved(location))
            return RequestStep(2, location, Core::GetStaticInfo().PCRegSize);
        SetStopReason(STOP_RETURN_UNRESOLVED);
        top.returnAddress = U64_ALL_ONES;
        top.returnAddressState = 1;
        StoreReturnAddress(top);
        return -1;
    }
    return 0;
}

int CCallStack::RequestStep(int step, const ELF_SYM_LOC& location, U32 size)
{
    // Recorded before the request, since the answer can arrive inside RequestSymData and is
    // ignored unless it matches what is pending.
    m_pendingLocation = location;
    m_pendingStep = step;
    // Comparing this count after the call shows whether the answer has already been handled. By
    // then the next step, or even the next frame, may be pending, and that must not be failed in
    // its place.
    const U64 before = m_completions;
    // Stands when the size is 0: no request is made, and the step goes on as a failed read.
    int result = CS_FAILED;
    if (size != 0) {
        const CDevice* device = CDevice::Current();
        const U32 flags = device ? device->GetMemAccessFlags(false) : 0;
        LiveRegisterReads live;
        result = CDeviceDataManager::Instance()->RequestSymData(this, &location, size, flags, nullptr);
    }
    // A request the data manager refused, or finished without telling us,
    // would leave the pass waiting for ever: it counts as a failed read.
    if (m_completions == before && result != CS_PENDING && m_pendingStep == step
        && SameLocation(m_pendingLocation, location))
        OnSymDataReadFailed(&location, size, nullptr);
    return 1;
}

// Takes the answer for the pending step, stores it in the outermost frame and continues. Answers
// with a zone, or for a location other than the pending one, are dropped, so a late answer to an
// abandoned pass does no harm. A length of 0 or null data means the read failed.
void CCallStack::OnSymDataReadDone(const ELF_SYM_LOC* location, U32 length, const char* zone, const U8* data)
{
    if (m_kind != CCallFrame::kWorkStack || m_frames.isEmpty() || zone || !location || m_pendingStep == kPendingNone
        || !SameLocation(*location, m_pendingLocation))
        return;
    ++m_completions;
    const int step = m_pendingStep;
    m_pendingLocation = ELF_SYM_LOC{};
    const U64 offset = U64(FrameValueOffset(*location));
    U64 value = 0;
    // Puts together up to eight bytes, lowest first: 00 10 00 20 becomes 0x20001000. With a frame
    // value offset of 8 the result is 0x20001008; a negative offset works through unsigned
    // wrap-around.
    for (U32 i = 0; data && i < std::min<U32>(length, 8); ++i)
        value |= U64(data[i]) << (8 * i);
    value += offset;
    CCallFrame& top = m_frames.last();
    const bool ok = length != 0 && data;
    switch (step) {
    case 0:
        top.frameBase = ok ? value : U64_ALL_ONES;
        top.frameBaseState = ok ? 0 : 1;
        if (!ok)
            SetStopReason(STOP_FRAME_BASE_READ);
        break;
    case 1:
        if (ok) {
            top.cfa = value;
            top.cfaState = 0;
            // With SP at 0x20001000 and a CFA of 0x20001020 the size is 32. A CFA below SP, or
            // further away than kMaxFrameSize, gives 0, so one corrupt value does not swell the
            // stack usage.
            top.frameSize = top.sp <= value && value - top.sp <= kMaxFrameSize ? U32(value - top.sp) : 0;
        } else {
            top.cfa = top.sp;
            top.cfaState = 1;
            top.frameSize = 0;
            SetStopReason(STOP_CFA_READ);
        }
        break;
    case 2: {
        U64 ra = U64_ALL_ONES;
        if (ok) {
            ra = value;
            // Only an address inside the program is aligned: with an alignment of 2, 0x08000123
            // becomes 0x08000122. Other values keep their low bits.
            if (ProgramHoldsAddress(ra))
                ra = AlignDown(ra, Alignment());
            // As it lies in memory: an exception's entry returns to the very
            // address the processor stacked (see MakeCallerFrame).
            top.returnAddress = ra;
            top.returnAddressState = 0;
        } else {
            top.returnAddress = U64_ALL_ONES;
            top.returnAddressState = 1;
            SetStopReason(STOP_RETURN_READ);
        }
        StoreReturnAddress(top);
        // Step Out leaves the function the processor runs, whichever
        // context the windows show: a task's return address is not it.
        if (top.frameIndex == 0 && m_processorPass) {
            // A failed read is passed on as all ones, which must not go through AlignDown, as that
            // would turn it into an ordinary address.
            if (CDevice* device = CDevice::Current())
                device->SetStepOutReturnAddress(ra == U64_ALL_ONES ? U64_ALL_ONES : AlignDown(ra, Alignment()),
                                                top.pc);
        }
        break;
    }
    default:
        break;
    }
    // Must come before UnwindStep, which may request the next read and set the pending step;
    // clearing it afterwards would make that answer be ignored.
    m_pendingStep = kPendingNone;
    UnwindStep();
}

void CCallStack::OnSymDataReadFailed(const ELF_SYM_LOC* location, U32, const char* zone)
{
    OnSymDataReadDone(location, 0, zone, nullptr);
}

// Returns 0 with the caller as the new outermost frame, or -1 with the stop reason set and the
// list unchanged.
int CCallStack::AppendCallerFrame()
{
    CCallFrame& top = m_frames.last();
    CCallFrame caller = top.MakeCallerFrame();
    const U32 limit = Core::GetFrameRegCacheFrames();
    // With a limit of 4, frames 0 to 3 fit, and frame 3 gets no caller. The test for 0 comes first
    // because limit - 1 would wrap to the largest value.
    if (limit == 0 || top.frameIndex >= limit - 1) {
        SetStopReason(STOP_DEPTH_LIMIT);
        return -1;
    }
    if (caller.pcState != 0) {
        SetStopReason(STOP_NO_CALLER_PC);
        return -1;
    }
    // A caller stands above its callee on the stack. One below it comes of
    // a frame pointer that points nowhere (a task's first frame, say): the
    // stack ends here, as gdb's "previous frame inner to this frame". The
    // stack an exception's entry goes on with may lie anywhere.
    if (top.ruleSource == 0 && !top.inlined && top.spState == 0 && caller.sp < top.sp) {
        SetStopReason(STOP_CALLER_BELOW_FRAME);
        return -1;
    }
    caller.stackKind = CCallFrame::kWorkStack;
    caller.frameIndex = U32(m_frames.size());
    // The append may move the list's storage, so top must not be used after it.
    m_frames.append(caller);
    return 0;
}

void CCallStack::OnUnwindNextFrameDone()
{
    ++m_frameDoneCount;
    emit UnwindNextFrameDone();
    // Only an answer that arrives after ContinuePass has returned restarts it from here.
    if (m_autoContinue && !m_continuing)
        ContinuePass();
}

void CCallStack::OnUnwindComplete()
{
    if (m_kind == CCallFrame::kWorkStack && !m_frames.isEmpty()) {
        // A caller reached through a return address that leads nowhere in
        // the program's code (0 in the vector table, say) is no frame. The
        // entry of an exception, outside the program too, is one.
        const CCallFrame& top = m_frames.last();
        const bool caller = top.frameIndex > 0;
        // A caller must lie in code, while frame 0 need only lie somewhere in the program, because
        // the processor really is there.
        if (top.pcState == 0 && top.ruleSource == 0
            && !(caller ? ProgramCodeHoldsAddress(top.pc) : ProgramHoldsAddress(top.pc))) {
            m_frames.removeLast();
            // Assigned directly, over any reason already set: the bad frame has usually failed for
            // want of rules, which is only a consequence of the bad address.
            m_stopReason = STOP_PC_OUTSIDE_PROGRAM;
        }
    }
    Instance()->PublishFrames();
}

// ------------------------------------------------------------------ publishing

void CCallStack::PublishFrames()
{
    if (m_kind != CCallFrame::kVisibleStack)
        return Instance()->PublishFrames();
    const CCallStack& work = *m_work;
    const U32 workRow = CCallFrame::TableRow(CCallFrame::kWorkStack);
    const U32 visibleRow = CCallFrame::TableRow(CCallFrame::kVisibleStack);
    for (int i = 0; i < work.m_frames.size(); ++i) {
        const U32 f = U32(i);
        // A frame whose register record cannot be allocated is still published, only without its
        // registers being copied.
        if (Core::AllocFrameRegs(workRow, f) != 0 || Core::AllocFrameRegs(visibleRow, f) != 0)
            continue;
        CoreRegTable* source = &Core::GetFrameRegTables(workRow)[f];
        source->FrameNo = f;
        Core::CopyFrameRegs(1, &Core::GetFrameRegTables(visibleRow)[f], source);
    }
    CopyFramesFrom(work);
    m_passActive = false;
    UpdateMaxFrameSize();
    CollectCallSites();
    // This count is how ContinuePass learns that the pass is over.
    ++m_publishCount;
    emit UnwindComplete();
}

void CCallStack::Reset()
{
    m_frames.clear();
    m_selected = 0;
    m_pendingStep = kPendingNone;
    m_pendingLocation = ELF_SYM_LOC{};
}

void CCallStack::CopyFramesFrom(const CCallStack& other)
{
    m_frames = other.m_frames;
    m_selected = other.m_selected;
    m_stopReason = other.m_stopReason;
    m_pendingStep = kPendingNone;
    m_pendingLocation = ELF_SYM_LOC{};
    // The copies still name the work stack; without this their register reads would go to the row
    // that the next pass resets.
    for (CCallFrame& frame : m_frames)
        frame.stackKind = CCallFrame::kVisibleStack;
}

void CCallStack::UpdateMaxFrameSize()
{
    U32 largest = 0;
    for (const CCallFrame& frame : m_frames)
        largest = std::max(largest, frame.frameSize);
    m_largestFrameSize = int(std::min<U32>(largest, U32(INT32_MAX)));
}

void CCallStack::CollectCallSites()
{
    m_callSiteAddresses.clear();
    m_callSiteLocations.clear();
    // Starts at 1 because frame 0 is where execution stands, not a place a call was made from.
    for (int i = 1; i < m_frames.size(); ++i) {
        m_callSiteAddresses.append(m_frames[i].pc);
        m_callSiteLocations.append(m_frames[i].GetSourceLocation());
    }
}

// ------------------------------------------------------------------ selection

void CCallStack::EmitFrameEvaluated(int index)
{
    if (!Core::IsInitialized())
        return;
    const CCallFrame& frame = index >= 0 && index < m_frames.size() ? m_frames[index] : EmptyCallFrame();
    if (frame.pcState != 0 || frame.spState != 0 || frame.stackKind >= 2)
        return;
    // For frame 0 the signal goes out twice, first without registers and then with them, so
    // receivers must accept null arrays and a count of 0.
    if (index == 0)
        emit EvalFrameDone(0, 0, nullptr, nullptr);
    // This is the same table StartUnwind fills with the halt state, and the signal hands out
    // pointers into it. Its contents last only until the next evaluation or rebuild.
    CoreRegTable* scratch = Core::GetCurrentRegTable();
    if (!scratch || !scratch->Values || !scratch->States)
        return;
    const U32 n = std::min(frame.registerCount, scratch->RegCount);
    for (U32 i = 0; i < n; ++i) {
        scratch->Values[i] = 0;
        // The frame's registers as the code held them (gdb's view).
        frame.ReadLocationRegister(i, &scratch->Values[i], &scratch->States[i]);
    }
    emit EvalFrameDone(index, n, scratch->Values, scratch->States);
}

// An index outside the stack is ignored and the old selection stays. The frame's registers are
// stored before the signal is sent, so receivers reading the table find them there.
void CCallStack::SelectFrame(int index)
{
    if (index < 0 || index >= m_frames.size())
        return;
    HandOnRegisters(index);
    m_selected = index;
    EmitFrameEvaluated(index);
}

// Writes the registers, as worked out through the rules of the inner frames, into the frame's own
// table record. Frame 0 is left out because StartUnwind has already filled its record. A register
// that cannot be read is stored along with its state, so an older value does not remain.
void CCallStack::HandOnRegisters(int index) const
{
    if (index <= 0 || index >= m_frames.size())
        return;
    const CCallFrame& frame = m_frames[index];
    if (frame.pcState != 0 || frame.spState != 0)
        return;
    for (U32 reg = 0; reg < frame.registerCount; ++reg) {
        U64 value = 0;
        U8 state = 1;
        frame.ReadLocationRegister(reg, &value, &state);
        frame.StoreRegister(reg, value, state);
    }
}
