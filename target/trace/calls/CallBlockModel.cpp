#include "target/trace/calls/CallBlockModel.h"

#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"
#include "target/trace/InstructionSteps.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace {

using CallBlockList = std::deque<CallBlock>;

constexpr int kMaxSavedStates = 10;
constexpr int kMaxContextSwitches = 100;
// The longest instruction: a step of at most this many bytes into another
// function is a fall-through.
constexpr U64 kSequentialStep = 4;

struct CallFunction {
    U64 start = 0;
    U64 end = 0;
    ELF_SYM_HANDLE symbol = 0;
    bool handler = false;
    std::vector<I32> callees;
};

struct OpenCallBlock {
    bool open = false;
    I32 function = CALL_NO_FUNCTION;
    U64 start = 0;
};

struct CallWalk {
    U64 current = ~0ull;
    U64 previous = ~0ull;
    I32 currentFunction = CALL_NO_FUNCTION;
    I32 previousFunction = CALL_NO_FUNCTION;
    I32 expectedReturn = CALL_NO_FUNCTION;
    int level = CALL_START_LEVEL;
    int low = CALL_START_LEVEL;
    int high = CALL_START_LEVEL;
    std::array<OpenCallBlock, CALL_LEVELS> open{};
};

struct CallModel {
    std::vector<CallFunction> functions;
    I32 cached = -1;
    // Newest first: a round of older instructions appends its blocks.
    // Each level's blocks, newest first. A deque grows without moving what
    // it holds: a vector of a million blocks copied on growth would hold the
    // user interface for a tenth of a second.
    std::array<CallBlockList, CALL_LEVELS> committed;
    std::array<std::vector<CallBlock>, CALL_LEVELS> batch;
    std::vector<U64> segmentBases;
    // Per segment: its run began at a context-switch address.
    std::vector<bool> segmentSwitch;
    // Task switch starts, oldest first, rebuilt when empty after a change.
    std::vector<U64> switchStarts;
    bool switchStartsValid = false;
    std::vector<U64> pending;
    QList<U64> switchesA;
    QList<U64> switchesB;
    ContextSwitchCallback contextSwitches = nullptr;
    std::unique_ptr<CallWalk> walk = std::make_unique<CallWalk>();
    std::vector<std::unique_ptr<CallWalk>> saved;
    U64 count = 0;
    int low = CALL_START_LEVEL;
    int high = CALL_START_LEVEL;
    bool any = false;
    U32 runSegment = 0;
    // The oldest run processed: its first address, the level its first
    // block has, and whether an older run continues it (no context switch
    // began it).
    U64 oldestAddress = ~0ull;
    int oldestLevel = CALL_START_LEVEL;
    bool oldestJoinable = false;
    // Levels below a run's start that a return reached: the block there is
    // shown from the run's start, the position says where the walk came.
    std::map<int, U64> reached;
    std::vector<std::pair<int, int>> newestJoined;
    // A handler entered before the run returned below the run's start: what
    // it interrupted is known only to the older instructions.
    bool stopAsked = false;
};

CallModel& Calls()
{
    static CallModel model;
    return model;
}

bool CallIsHandler(const CallModel& m, I32 f)
{
    return f >= 0 && f < I32(m.functions.size()) && m.functions[size_t(f)].handler;
}

I32 CallFunctionOf(CallModel& m, U64 address)
{
    if (m.cached >= 0 && m.cached < I32(m.functions.size())) {
        const CallFunction& f = m.functions[size_t(m.cached)];
        if (address >= f.start && address < f.end)
            return m.cached;
    }
    const I32 found = FindFunctionIndex(address);
    if (found >= 0)
        m.cached = found;
    return found;
}

void CallCloseBlock(CallModel& m, int level, U64 end)
{
    OpenCallBlock& b = m.walk->open[size_t(level)];
    if (!b.open)
        return;
    b.open = false;
    if (b.start >= end)
        return;
    m.batch[size_t(level)].push_back({U8(level), b.function, b.start, end, m.runSegment});
}

void CallOpenBlock(CallModel& m, int level, I32 function, U64 start)
{
    m.walk->open[size_t(level)] = {true, function, start};
    m.walk->low = std::min(m.walk->low, level);
    m.walk->high = std::max(m.walk->high, level);
}

// The branch target of a decoded instruction: from the encoding, or for a
// load of the PC from a literal the address stored there.
std::optional<U64> CallBranchTarget(const INST_INFO& info, U32 flags)
{
    if (flags & INST_FLAG_TARGET_KNOWN)
        return U64(info.AccessAddr);
    if ((flags & INST_FLAG_BRANCH) && (flags & INST_FLAG_DATA_ACCESS)) {
        const U64 at = U64(info.AccessAddr);
        U64 value = 0;
        if (Core::ReadProgramValue(at, Core::GetPointerSize(at), &value) == 0)
            return value;
    }
    return std::nullopt;
}

CallTransition ClassifyTransition(const CallModel& m, const CallWalk& w)
{
    const I32 prev = w.previousFunction;
    const I32 cur = w.currentFunction;
    INST_INFO info{};
    const bool decoded = Core::IsInitialized() && Core::GetInstInfo(w.previous, &info) == 0 && info.Size != 0;
    const U32 flags = decoded ? info.Flags : 0;
    const bool call = flags & INST_FLAG_CALL;
    const bool ret = flags & INST_FLAG_RETURN;
    const bool jump = !call && !ret && (flags & (INST_FLAG_BRANCH | INST_FLAG_JUMP));
    const std::optional<U64> target = CallBranchTarget(info, flags);
    if (target && AlignDownToInstruction(w.current) == AlignDownToInstruction(*target)) {
        if (call)
            return CALL_STEP_CALL;
        if (ret)
            return CALL_STEP_RETURN;
        if (jump)
            return CALL_STEP_JUMP;
    }
    const bool inTable = prev >= 0;
    if (cur == w.expectedReturn && !call) {
        if (prev == CALL_OUTSIDE_FUNCTIONS)
            return CALL_STEP_OUTSIDE_RETURN;
        if (!inTable)
            return CALL_STEP_RETURN;
        return CallIsHandler(m, prev) ? CALL_STEP_HANDLER_RETURN : CALL_STEP_RETURN;
    }
    if (w.current > w.previous && w.current - w.previous <= kSequentialStep && !CallIsHandler(m, cur))
        return CALL_STEP_JUMP;
    const auto entry = [cur] { return cur < 0 ? CALL_STEP_OUTSIDE_ENTRY : CALL_STEP_HANDLER_ENTRY; };
    if (flags & INST_FLAG_EXCEPTION)
        return entry();
    if (call || ret || jump) {
        const auto isCallee = [&m, prev, cur] {
            if (cur < 0)
                return false;
            const std::vector<I32>& callees = m.functions[size_t(cur)].callees;
            return std::find(callees.begin(), callees.end(), prev) != callees.end();
        };
        if (CallIsHandler(m, prev) && ret)
            return CALL_STEP_HANDLER_RETURN;
        if (prev == CALL_OUTSIDE_FUNCTIONS) {
            if (ret)
                return CALL_STEP_OUTSIDE_RETURN;
            if (jump && CallIsHandler(m, cur))
                return CALL_STEP_JUMP;
        }
        if (CallIsHandler(m, cur) && (!ret || !isCallee()))
            return CALL_STEP_HANDLER_ENTRY;
        if (cur < 0 && (!ret || !isCallee()))
            return CALL_STEP_OUTSIDE_ENTRY;
        if (ret)
            return CALL_STEP_RETURN;
        if (call)
            return CALL_STEP_CALL;
        return CALL_STEP_JUMP;
    }
    return entry();
}

I32 CallFunctionBelow(const CallWalk& w)
{
    if (w.level > 0 && w.open[size_t(w.level - 1)].open)
        return w.open[size_t(w.level - 1)].function;
    return CALL_NO_FUNCTION;
}

void CallEnter(CallModel& m, U64 i)
{
    CallWalk& w = *m.walk;
    if (w.level + 1 >= CALL_LEVELS) { // no room above: the stay continues as a jump
        CallCloseBlock(m, w.level, i);
        CallOpenBlock(m, w.level, w.currentFunction, i);
        return;
    }
    w.expectedReturn = w.previousFunction;
    ++w.level;
    CallOpenBlock(m, w.level, w.currentFunction, i);
}

void CallReturn(CallModel& m, U64 i)
{
    CallWalk& w = *m.walk;
    CallCloseBlock(m, w.level, i);
    if (w.level == 0) {
        CallOpenBlock(m, 0, w.currentFunction, i);
        return;
    }
    --w.level;
    if (w.level < w.low) {
        // The run started inside the function returned from: its caller was
        // there from the run's start.
        m.reached[w.level] = i;
        CallOpenBlock(m, w.level, w.currentFunction, 0);
    } else if (!w.open[size_t(w.level)].open || w.open[size_t(w.level)].function != w.currentFunction) {
        CallCloseBlock(m, w.level, i);
        CallOpenBlock(m, w.level, w.currentFunction, i);
    }
    w.expectedReturn = CallFunctionBelow(w);
}

void ApplyTransition(CallModel& m, CallTransition t, U64 i)
{
    CallWalk& w = *m.walk;
    switch (t) {
    case CALL_STEP_CALL:
        CallEnter(m, i);
        break;
    case CALL_STEP_JUMP:
        CallCloseBlock(m, w.level, i);
        CallOpenBlock(m, w.level, w.currentFunction, i);
        break;
    case CALL_STEP_RETURN:
        CallReturn(m, i);
        break;
    case CALL_STEP_HANDLER_ENTRY:
    case CALL_STEP_OUTSIDE_ENTRY: {
        // A function the vector table does not name (a handler installed
        // at run time) returns as from a call: nothing is saved for it, so
        // the saved states stay paired with the returns that restore them.
        const bool saves = t == CALL_STEP_OUTSIDE_ENTRY || CallIsHandler(m, w.currentFunction);
        if (saves && int(m.saved.size()) < kMaxSavedStates) {
            // The state before this step: what the return restores.
            auto before = std::make_unique<CallWalk>(w);
            before->current = w.previous;
            before->currentFunction = w.previousFunction;
            m.saved.push_back(std::move(before));
        }
        CallEnter(m, i);
        break;
    }
    case CALL_STEP_HANDLER_RETURN:
    case CALL_STEP_OUTSIDE_RETURN: {
        // A handler entered before the run returns below it: what it
        // interrupted is shown from the run's start, and the states saved
        // inside the run belong to later entries. A handler that went down
        // to the level it interrupted (or below) returns as from a call.
        const bool belowRun = w.level - 1 < w.low;
        m.stopAsked = m.stopAsked || belowRun;
        if (m.saved.empty() || belowRun || m.saved.back()->level >= w.level) {
            if (!m.saved.empty() && !belowRun)
                m.saved.pop_back();
            CallReturn(m, i);
            break;
        }
        std::unique_ptr<CallWalk> back = std::move(m.saved.back());
        m.saved.pop_back();
        // The handler's blocks, and any it left open above the interrupted
        // level, end here; below it the saved state's blocks are still
        // open.
        for (int l = w.high; l > back->level; --l)
            CallCloseBlock(m, l, i);
        const int low = std::min(w.low, back->low);
        const int high = std::max(w.high, back->high);
        const CallWalk now = w;
        w = *back;
        w.low = low;
        w.high = high;
        // The walk goes on from the last instruction before the exception,
        // as if the handler had not run: the step from there may have been
        // a call, a return or a jump (the exception came right after it),
        // an entry into the next pending handler, or a task switch.
        w.previous = back->current;
        w.previousFunction = back->currentFunction;
        w.current = now.current;
        w.currentFunction = now.currentFunction;
        if (w.currentFunction != w.previousFunction) {
            CallTransition next = ClassifyTransition(m, w);
            const bool entry = next == CALL_STEP_HANDLER_ENTRY || next == CALL_STEP_OUTSIDE_ENTRY;
            if ((entry && !CallIsHandler(m, w.currentFunction)) || next == CALL_STEP_HANDLER_RETURN
                || next == CALL_STEP_OUTSIDE_RETURN)
                next = CALL_STEP_JUMP;
            ApplyTransition(m, next, i);
        }
        break;
    }
    default:
        break;
    }
}

void AdvanceToAddress(CallModel& m, U64 a)
{
    CallWalk& w = *m.walk;
    const I32 f = CallFunctionOf(m, a);
    w.previous = w.current;
    w.previousFunction = w.currentFunction;
    w.current = a;
    w.currentFunction = f;
}

void CallResetStack(CallModel& m)
{
    *m.walk = CallWalk();
    m.saved.clear();
}

CallBlock CallAbsolute(const CallModel& m, CallBlock b)
{
    const U64 base = b.segment < m.segmentBases.size() ? m.segmentBases[b.segment] : 0;
    b.start += base;
    b.end += base;
    return b;
}

// The newer run's first instruction follows the new run's last one: the
// level that step leads to is where the newer run started. The walk goes
// on to it as one walk over both would; the shift moves the new run's
// levels so that the two meet (clamped to the levels there are, which then
// gives up meeting).
int CallBoundaryShift(CallModel& m, U64 n)
{
    AdvanceToAddress(m, m.oldestAddress);
    if (m.walk->currentFunction != m.walk->previousFunction)
        ApplyTransition(m, ClassifyTransition(m, *m.walk), n);
    int low = CALL_LEVELS;
    int high = -1;
    for (int l = 0; l < CALL_LEVELS; ++l) {
        if (!m.batch[size_t(l)].empty() || m.walk->open[size_t(l)].open) {
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    const int wanted = m.oldestLevel - m.walk->level;
    if (high < 0)
        return wanted;
    return std::clamp(wanted, -low, CALL_LEVELS - 1 - high);
}

// A block of an older segment moved into the new run's segment, from start
// (absolute) to its end.
CallBlock CallRehomed(const CallModel& m, const CallBlock& b, U64 start)
{
    const U64 base = b.segment < m.segmentBases.size() ? m.segmentBases[b.segment] : 0;
    return {b.level, b.function, start, b.end + base, m.runSegment};
}

// Closes the blocks the new run leaves open at its end n against the blocks
// of the newer runs, which begin at n: a block that goes on there becomes
// one block; a caller that the newer runs never return to stays to the end;
// a caller the newer runs show from their start was there from the new
// run's start when the new run never came down to it.
void CallJoinRuns(CallModel& m, U64 n, int shift)
{
    CallWalk& w = *m.walk;
    const U64 total = m.count + n;
    std::map<int, U64> kept;
    for (int t = 0; t < CALL_LEVELS; ++t) {
        const int l = t - shift;
        const OpenCallBlock open = l >= 0 && l < CALL_LEVELS ? w.open[size_t(l)] : OpenCallBlock();
        CallBlockList& committed = m.committed[size_t(t)];
        const bool atBoundary = !committed.empty() && CallAbsolute(m, committed.back()).start == n;
        const bool belowNewer = t < m.oldestLevel;
        if (!open.open) {
            if (atBoundary && belowNewer) {
                committed.back() = CallRehomed(m, committed.back(), 0);
                m.newestJoined.push_back({t, -1});
                if (m.reached.count(t))
                    kept[t] = m.reached[t];
            }
            continue;
        }
        U64 end = n;
        if (atBoundary && committed.back().function == open.function) {
            if (open.start < n) {
                committed.back() = CallRehomed(m, committed.back(), open.start);
                m.newestJoined.push_back({t, -1});
            }
            continue;
        }
        if (atBoundary && belowNewer && m.reached.count(t)) {
            // The newer run returned into another function at this level.
            end = m.reached[t];
            CallBlock& b = committed.back();
            b.start = end - m.segmentBases[b.segment];
        } else if (!atBoundary && belowNewer) {
            end = committed.empty() ? total : CallAbsolute(m, committed.back()).start;
        }
        if (open.start < end)
            m.batch[size_t(t)].push_back({U8(t), open.function, open.start, end, m.runSegment});
    }
    m.reached = kept;
}

// Walks one run (addresses newest first) and files its blocks before all
// earlier ones: the run is older than everything processed so far. Unless
// a context switch lies between them, the run continues into the newer
// runs: its levels are moved to meet theirs and the blocks that go on
// across the boundary are joined.
//
// A handler entered before the run that returns inside it stops the walk
// there, unless the run began at a context switch (nothing older continues
// it) or no older instructions are to come: the run's oldest instructions,
// up to the one the handler returned to, are left for the next (older)
// round, whose walk sees the handler's entry and so whether it interrupted
// a function or the call into it. Returns how many are left; nothing is
// filed then.
U64 ProcessCallRun(CallModel& m, U64 n, const U64* addresses, bool switchBegins, bool olderMayFollow)
{
    CallResetStack(m);
    m.runSegment = U32(m.segmentBases.size());
    m.stopAsked = false;
    std::map<int, U64> newerReached;
    newerReached.swap(m.reached);
    for (auto& level : m.batch)
        level.clear();
    const bool mayStop = olderMayFollow && !switchBegins;
    const auto wait = [&m, &newerReached](U64 left) {
        for (auto& level : m.batch)
            level.clear();
        m.reached = std::move(newerReached);
        return left;
    };
    for (U64 i = 0; i < n; ++i) {
        AdvanceToAddress(m, addresses[n - 1 - i]);
        if (i == 0)
            CallOpenBlock(m, m.walk->level, m.walk->currentFunction, 0);
        else if (m.walk->currentFunction != m.walk->previousFunction)
            ApplyTransition(m, ClassifyTransition(m, *m.walk), i);
        if (m.stopAsked && mayStop) {
            return wait(i + 1);
        }
    }
    std::map<int, U64> ownReached;
    ownReached.swap(m.reached);
    const bool join = m.any && m.oldestJoinable;
    int shift = 0;
    if (join) {
        shift = CallBoundaryShift(m, n);
        // The step into the newer runs may be that return: then the whole
        // run waits.
        if (m.stopAsked && mayStop)
            return wait(n);
        // Steps the boundary took below the run's start count as the run's.
        for (const auto& [level, at] : m.reached)
            ownReached[level] = at;
    }
    m.segmentBases.push_back(0);
    m.segmentSwitch.push_back(switchBegins);
    m.switchStartsValid = false;
    m.newestJoined.clear();
    for (U32 s = 0; s < m.runSegment; ++s)
        m.segmentBases[s] += n;
    if (shift != 0) {
        std::array<std::vector<CallBlock>, CALL_LEVELS> moved;
        for (int l = 0; l < CALL_LEVELS; ++l) {
            const int t = l + shift;
            if (t < 0 || t >= CALL_LEVELS)
                continue;
            moved[size_t(t)] = std::move(m.batch[size_t(l)]);
            for (CallBlock& b : moved[size_t(t)])
                b.level = U8(t);
        }
        m.batch = std::move(moved);
    }
    if (join) {
        for (auto& [level, at] : newerReached)
            at += n;
        m.reached = std::move(newerReached);
        CallJoinRuns(m, n, shift);
    } else {
        m.reached.clear();
        for (int l = m.walk->high; l >= m.walk->low; --l)
            CallCloseBlock(m, l, n);
    }
    for (const auto& [level, at] : ownReached) {
        if (level + shift >= 0 && level + shift < CALL_LEVELS)
            m.reached[level + shift] = at;
    }
    for (auto& [level, k] : m.newestJoined)
        k = int(m.batch[size_t(level)].size());
    for (int l = 0; l < CALL_LEVELS; ++l) {
        std::vector<CallBlock>& batch = m.batch[size_t(l)];
        CallBlockList& committed = m.committed[size_t(l)];
        committed.insert(committed.end(), batch.rbegin(), batch.rend());
        batch.clear();
    }
    m.count += n;
    m.any = true;
    m.oldestAddress = addresses[n - 1];
    m.oldestLevel = CALL_START_LEVEL + shift;
    m.oldestJoinable = !switchBegins;
    m.low = CALL_START_LEVEL;
    m.high = CALL_START_LEVEL;
    bool found = false;
    for (int l = 0; l < CALL_LEVELS; ++l) {
        if (m.committed[size_t(l)].empty())
            continue;
        m.low = found ? m.low : l;
        m.high = l;
        found = true;
    }
    return 0;
}


// Walks the pending addresses (newest first) in runs, each ended by a
// context switch or the oldest address; the number processed. What the
// oldest run leaves for older instructions stays pending.
U64 CallFeedPending(CallModel& m, bool olderMayFollow)
{
    // A context switch ends a run: the stacks before and after it are
    // different threads'.
    m.newestJoined.clear();
    U64 done = 0;
    const U64 total = m.pending.size();
    for (U64 i = 0; i < total; ++i) {
        const U64 a = m.pending[i];
        const bool isSwitch = m.switchesA.contains(a) || m.switchesB.contains(a);
        if (i + 1 < total && !isSwitch)
            continue;
        // After an early stop the rest of the run, the newer instructions,
        // is walked from a fresh stack.
        U64 n = i + 1 - done;
        while (n > 0) {
            const U64 left = ProcessCallRun(m, n, m.pending.data() + done, isSwitch, olderMayFollow);
            if (left == 0)
                break;
            n -= left;
        }
        done += n;
        if (done != i + 1)
            break;
    }
    m.pending.erase(m.pending.begin(), m.pending.begin() + long(done));
    return done;
}

bool CallLevelValid(int level)
{
    return level >= 0 && level < CALL_LEVELS;
}

} // namespace

void InitCallBlockModel(ContextSwitchCallback contextSwitches)
{
    FreeCallBlockModel();
    CallModel& m = Calls();
    m.contextSwitches = contextSwitches;
    for (ELF_SYM_HANDLE h : GetFunctionList()) {
        const CAddrRange r = GetSymAddrRange(h);
        if (r.size == 0)
            continue;
        m.functions.push_back({r.start, r.End(), h, false, {}});
    }
    // Code that only a label heads is a function of its own, named by it.
    for (const CodeLabel& label : GetCodeLabelsOutsideFunctions())
        m.functions.push_back({label.range.start, label.range.End(), label.symbol, false, {}});
    std::sort(m.functions.begin(), m.functions.end(),
              [](const CallFunction& a, const CallFunction& b) { return a.start < b.start; });
    // One stay in a function is one block: a function listed twice (an
    // assembler Thumb function also appears at its odd symbol value) or
    // overlapping the one before it would split it.
    std::vector<CallFunction> kept;
    for (CallFunction& f : m.functions) {
        if (kept.empty() || f.start >= kept.back().end)
            kept.push_back(std::move(f));
    }
    m.functions = std::move(kept);
    if (!Core::IsInitialized())
        return;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    U64 vectors = 0;
    if (!api.IsVectorHandler || Core::DetectVectorTable(&vectors) != 0)
        return;
    for (CallFunction& f : m.functions) {
        U8 handler = 0;
        f.handler = api.IsVectorHandler(f.start, vectors, &handler) == 0 && handler;
    }
    const U64 step = CodeInstAlignment();
    for (CallFunction& f : m.functions) {
        if (!f.handler)
            continue;
        for (U64 a = f.start; a < f.end;) {
            INST_INFO info{};
            if (Core::GetInstInfo(a, &info) != 0 || info.Size == 0) {
                a += step;
                continue;
            }
            if ((info.Flags & INST_FLAG_CALL) && (info.Flags & INST_FLAG_TARGET_KNOWN)) {
                const I32 callee = FindFunctionIndex(U64(info.AccessAddr));
                if (callee >= 0)
                    f.callees.push_back(callee);
            }
            a += info.Size;
        }
    }
}

void FreeCallBlockModel()
{
    ResetCallBlocks();
    CallModel& m = Calls();
    m.functions.clear();
    m.cached = -1;
    m.contextSwitches = nullptr;
    m.switchesA.clear();
    m.switchesB.clear();
}

void ResetCallBlocks()
{
    CallModel& m = Calls();
    for (auto& level : m.committed)
        level.clear();
    for (auto& level : m.batch)
        level.clear();
    m.segmentBases.clear();
    m.segmentSwitch.clear();
    m.switchStarts.clear();
    m.switchStartsValid = false;
    m.pending.clear();
    CallResetStack(m);
    m.count = 0;
    m.low = m.high = CALL_START_LEVEL;
    m.any = false;
    m.oldestAddress = ~0ull;
    m.oldestLevel = CALL_START_LEVEL;
    m.oldestJoinable = false;
    m.reached.clear();
    m.newestJoined.clear();
}

U64 AddTimelineInstructions(U64 n, const U64* addresses)
{
    CallModel& m = Calls();
    if (m.switchesA.isEmpty() && m.switchesB.isEmpty() && m.contextSwitches) {
        m.contextSwitches(m.switchesA, m.switchesB);
        m.switchesA = m.switchesA.mid(0, kMaxContextSwitches);
        m.switchesB = m.switchesB.mid(0, kMaxContextSwitches);
    }
    if (addresses && n > 0)
        m.pending.insert(m.pending.end(), addresses, addresses + n);
    return CallFeedPending(m, true);
}

U64 FinishTimelineInstructions()
{
    return CallFeedPending(Calls(), false);
}

U64 CallModelInstructionCount()
{
    return Calls().count;
}

int CallLevelLow()
{
    return Calls().low;
}

int CallLevelHigh()
{
    return Calls().high;
}

int GetCallBlockCount(int level)
{
    const int absolute = level + Calls().low;
    return CallLevelValid(absolute) ? int(Calls().committed[size_t(absolute)].size()) : 0;
}

std::optional<CallBlock> GetCallBlock(int absoluteLevel, int n)
{
    const CallModel& m = Calls();
    if (!CallLevelValid(absoluteLevel) || n < 0 || n >= int(m.committed[size_t(absoluteLevel)].size()))
        return std::nullopt;
    const CallBlockList& blocks = m.committed[size_t(absoluteLevel)];
    return CallAbsolute(m, blocks[blocks.size() - 1 - size_t(n)]);
}

int GetCallBlockAt(int level, int n, CallBlock* block)
{
    const std::optional<CallBlock> b = GetCallBlock(level + Calls().low, n);
    if (!b || !block)
        return -1;
    *block = *b;
    block->level = U8(level);
    return 0;
}

int FindCallBlockAt(int absoluteLevel, U64 position)
{
    int first = 0;
    int last = 0;
    if (GetCallBlockRange(absoluteLevel, position, position, &first, &last) != 0)
        return -1;
    return first;
}

int GetCallBlockRange(int absoluteLevel, U64 from, U64 to, int* first, int* last)
{
    const CallModel& m = Calls();
    if (!CallLevelValid(absoluteLevel) || from > to)
        return -1;
    const CallBlockList& blocks = m.committed[size_t(absoluteLevel)];
    // Blocks of a level are disjoint; read oldest first they are in
    // position order.
    const auto endOf = [&m](const CallBlock& b) { return CallAbsolute(m, b).end; };
    const auto startOf = [&m](const CallBlock& b) { return CallAbsolute(m, b).start; };
    const auto lo = std::partition_point(blocks.rbegin(), blocks.rend(),
                                         [&](const CallBlock& b) { return endOf(b) <= from; });
    const auto hi = std::partition_point(lo, blocks.rend(), [&](const CallBlock& b) { return startOf(b) <= to; });
    if (lo == hi)
        return -1;
    if (first)
        *first = int(lo - blocks.rbegin());
    if (last)
        *last = int(hi - blocks.rbegin()) - 1;
    return 0;
}

int CountCallBlocks(const CallBlock& block, int* count, U64* sum)
{
    int first = 0;
    int last = 0;
    if (block.end == 0 || GetCallBlockRange(block.level + 1, block.start, block.end - 1, &first, &last) != 0)
        return -1;
    U64 total = 0;
    for (int k = first; k <= last; ++k) {
        const CallBlock b = *GetCallBlock(block.level + 1, k);
        total += b.end - b.start;
    }
    if (count)
        *count = last - first + 1;
    if (sum)
        *sum = total;
    return 0;
}

int FindCallSegment(U64 position)
{
    const CallModel& m = Calls();
    // Later segments are older and lie lower.
    for (size_t s = m.segmentBases.size(); s-- > 0;) {
        const U64 base = m.segmentBases[s];
        const U64 end = s == 0 ? m.count : m.segmentBases[s - 1];
        if (position >= base && position < end)
            return int(s);
    }
    return -1;
}

int CallFunctionCount()
{
    return int(Calls().functions.size());
}

int FindFunctionIndex(U64 address)
{
    const std::vector<CallFunction>& f = Calls().functions;
    const auto it = std::upper_bound(f.begin(), f.end(), address,
                                     [](U64 a, const CallFunction& fn) { return a < fn.start; });
    if (it != f.begin() && address < std::prev(it)->end)
        return int(std::prev(it) - f.begin());
    return CALL_OUTSIDE_FUNCTIONS;
}

int GetFunctionIndexCached(U64 address)
{
    return CallFunctionOf(Calls(), address);
}

ELF_SYM_HANDLE CallFunctionSymbol(int function)
{
    const CallModel& m = Calls();
    return function >= 0 && function < int(m.functions.size()) ? m.functions[size_t(function)].symbol : 0;
}

bool IsCallHandlerFunction(int function)
{
    return CallIsHandler(Calls(), function);
}

U64 CallFunctionStart(int function)
{
    const CallModel& m = Calls();
    return function >= 0 && function < int(m.functions.size()) ? m.functions[size_t(function)].start : ~0ull;
}

namespace {
const std::vector<U64>& CallSwitchStarts()
{
    CallModel& m = Calls();
    if (!m.switchStartsValid) {
        m.switchStarts.clear();
        // Later segments are older: walk them backwards for time order.
        for (size_t s = m.segmentBases.size(); s-- > 0;) {
            if (s < m.segmentSwitch.size() && m.segmentSwitch[s])
                m.switchStarts.push_back(m.segmentBases[s]);
        }
        m.switchStartsValid = true;
    }
    return m.switchStarts;
}
} // namespace

int CallTaskSwitchCount()
{
    return int(CallSwitchStarts().size());
}

U64 CallTaskSwitchStart(int k)
{
    const std::vector<U64>& starts = CallSwitchStarts();
    return k >= 0 && k < int(starts.size()) ? starts[size_t(k)] : 0;
}

int FindCallTaskSwitch(U64 position)
{
    const std::vector<U64>& starts = CallSwitchStarts();
    const auto it = std::upper_bound(starts.begin(), starts.end(), position);
    return int(it - starts.begin()) - 1;
}

std::vector<std::pair<int, int>> NewestJoinedCallBlocks()
{
    return Calls().newestJoined;
}
