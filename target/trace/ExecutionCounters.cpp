// The execution counter images, their range caches and the coverage rules.
#include "target/trace/ExecutionCounters.h"
#include "target/trace/InstructionSteps.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/IntervalTree.h"
#include "foundation/MessageLog.h"
#include "foundation/ValueStore.h"
#include "platform/core/InstInfoFlags.h"
#include "target/CoreModule.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <array>
#include <cstddef>
#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace {

using RangeKey = QPair<U64, U64>;

enum CacheKind : int {
    CACHE_FETCH = 0,
    CACHE_NOT_EXECUTED = 1,
    CACHE_COVERED_LINES = 2,
    CACHE_COVERED_INSTS = 3,
    CACHE_COVERAGE_STATE = 4,
    CACHE_KINDS = 5,
};

// The instructions of a range that count for its covered lines: their
// index among the range's aligned addresses, the line each counts for (as a
// slot in [0, lineCount)) and whether it is conditional.
struct RangeLineLayout {
    struct Item {
        U64 index = 0;
        U32 slot = 0;
        bool conditional = false;
    };
    std::vector<Item> items;
    std::vector<U64> instructionsPerSlot;
};

struct CounterState {
    U32 store[EXEC_COUNTER_IMAGES] = {kValueStoreNone, kValueStoreNone, kValueStoreNone, kValueStoreNone};
    U64 total[EXEC_COUNTER_IMAGES] = {};
    std::array<QHash<RangeKey, U64>, CACHE_KINDS> caches;
    QSet<RangeKey> registered;
    IntervalTree tree;
    // The change log: changeLog holds the addresses changed at marks
    // [logStart, logStart + size); a mark before logStart cannot be answered.
    U64 logStart = 0;
    std::vector<U64> changeLog;
    // The conditional instructions of each range counted for its covered
    // instructions, in address order: the code does not change between
    // recounts, and decoding every covered address at each one was the
    // larger part of a refresh after a step.
    QHash<RangeKey, std::vector<U64>> conditionalIn;
    // The same for the covered lines: which line each instruction of a range
    // counts for, found once.
    QHash<RangeKey, RangeLineLayout> lineLayoutIn;
};

// A step through a loop over thousands of functions changes tens of
// thousands of addresses, and a window asks for what changed in the last few
// steps: a full log drops its older half, so that recent marks still answer
// (dropping it all made every few refreshes a recount of the whole program).
// A long run may change the whole program, which a full recount handles.
constexpr size_t kChangeLogLimit = 1 << 18;

CounterState& State()
{
    static CounterState state;
    return state;
}

U64 LiveValue(int image, U64 address)
{
    const U32 slot = State().store[image];
    return slot != kValueStoreNone && ValueStoreIsClaimed(slot) ? ValueStoreGet(slot, address) : 0;
}

// Calls visit for every aligned address of [start, end).
template <typename Visit>
void WalkRange(U64 start, U64 end, Visit visit)
{
    const U32 step = CodeInstAlignment();
    for (U64 a = AlignDownToInstruction(start); a < end; a += step) {
        visit(a);
        if (a > U64_ALL_ONES - step)
            break;
    }
}

// The counts of one kind (EXEC_COUNTER_FETCH or EXEC_COUNTER_NOT_EXECUTED,
// both images added) at every aligned address of [start, end), in address
// order, into counts: one read of the store per image instead of a look-up
// per address, which was most of a recount's time.
void ReadRangeCounts(int kind, U64 start, U64 end, std::vector<U64>& counts)
{
    counts.clear();
    const U32 step = CodeInstAlignment();
    const U64 first = AlignDownToInstruction(start);
    if (end <= first)
        return;
    const U64 n = (end - first + step - 1) / step;
    counts.assign(n, 0);
    if (step % 2 != 0 || first % 2 != 0) {
        U64 i = 0;
        WalkRange(start, end, [&](U64 a) { counts[i++] = GetFetchCount(kind, a); });
        return;
    }
    // The stores keep one item per halfword: every (step / 2)th is one of
    // the range's addresses.
    thread_local std::vector<U64> halfwords;
    const U64 stride = step / 2;
    for (int image : {kind, kind + 2}) {
        const U32 slot = State().store[image];
        if (slot == kValueStoreNone || !ValueStoreIsClaimed(slot))
            continue;
        halfwords.assign((n - 1) * stride + 1, 0);
        ValueStoreRead(slot, first, halfwords.size(), halfwords.data());
        for (U64 i = 0; i < n; ++i)
            counts[i] += halfwords[i * stride];
    }
}

// Both kinds of counts of a range, read as ReadRangeCounts does; the
// coverage state of its i-th aligned address as GetInstructionCoverageState
// gives it.
struct RangeCounts {
    U64 first = 0;
    U32 step = 1;
    std::vector<U64> fetched;
    std::vector<U64> notExecuted;

    void Read(U64 start, U64 end)
    {
        step = CodeInstAlignment();
        first = AlignDownToInstruction(start);
        ReadRangeCounts(EXEC_COUNTER_FETCH, start, end, fetched);
        ReadRangeCounts(EXEC_COUNTER_NOT_EXECUTED, start, end, notExecuted);
    }
    int StateAt(size_t i) const
    {
        const U64 s = fetched[i];
        const U64 n = notExecuted[i];
        if (s == 0)
            return 0;
        if (n >= s)
            return 1;
        return n == 0 ? 2 : 3;
    }
};

U64 SumOf(const std::vector<U64>& counts)
{
    return std::accumulate(counts.begin(), counts.end(), U64(0));
}

// Normalises a range for the range operations: false when it gives 0.
bool PrepareRange(U64 start, U64& end)
{
    if (start == U64_ALL_ONES || end < start)
        return false;
    if (end == start)
        end = SaturatedRangeEnd(start, CodeMinInstLength());
    return !CheckProfileSizeLimit(end - start);
}

void RegisterRange(const RangeKey& key)
{
    CounterState& s = State();
    if (s.registered.contains(key))
        return;
    s.registered.insert(key);
    IntervalTreeInsert(&s.tree, key.first, key.second - 1);
}

template <typename Compute>
U64 Cached(CacheKind kind, U64 start, U64 end, Compute compute)
{
    const RangeKey key(start, end);
    QHash<RangeKey, U64>& cache = State().caches[kind];
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const U64 result = compute();
    // Short ranges cost less to count than to keep.
    if (end - start > 4) {
        cache.insert(key, result);
        RegisterRange(key);
    }
    return result;
}

// Forgets the cached counts of every range that meets [first, last].
void InvalidateSpan(U64 first, U64 last)
{
    CounterState& s = State();
    if (!s.tree.root)
        return;
    IntervalArray hits;
    IntervalTreeQuery(s.tree.root, first, last, &hits);
    for (U64 i = 0; i < hits.count; ++i) {
        const RangeKey key(hits.items[i].start, hits.items[i].end + 1);
        for (auto& cache : s.caches)
            cache.remove(key);
    }
    IntervalArrayClear(&hits);
}

// Gathers changed addresses, given in rising order, into runs of
// neighbouring instructions and invalidates each run with one query: a step
// changes thousands of addresses in a few hundred functions, and a query per
// address was most of the halt's cost.
class InvalidatedRuns {
public:
    explicit InvalidatedRuns(U64 step) : m_step(step) {}
    ~InvalidatedRuns() { Flush(); }
    InvalidatedRuns(const InvalidatedRuns&) = delete;
    InvalidatedRuns& operator=(const InvalidatedRuns&) = delete;

    void Add(U64 address)
    {
        if (m_open && address >= m_last && address - m_last <= m_step) {
            m_last = address;
            return;
        }
        Flush();
        m_open = true;
        m_first = address;
        m_last = address;
    }

    void Flush()
    {
        if (m_open)
            InvalidateSpan(m_first, m_last);
        m_open = false;
    }

private:
    U64 m_step;
    bool m_open = false;
    U64 m_first = 0;
    U64 m_last = 0;
};

void LogChange(U64 address)
{
    CounterState& s = State();
    if (s.changeLog.size() >= kChangeLogLimit) {
        const size_t dropped = s.changeLog.size() / 2;
        s.logStart += dropped;
        s.changeLog.erase(s.changeLog.begin(), s.changeLog.begin() + std::ptrdiff_t(dropped));
    }
    s.changeLog.push_back(address);
}

// Forgets the log: no mark taken so far can be answered.
void BreakChangeLog()
{
    CounterState& s = State();
    s.logStart += s.changeLog.size() + 1;
    s.changeLog.clear();
}

bool HasLine(const CSrcLoc& loc)
{
    return loc.line != 0 && loc.fileId != 0 && loc.fileId != 0xFFFFFFFFu;
}

} // namespace

U32 ExecCounterStore(int image)
{
    if (image < 0 || image >= EXEC_COUNTER_IMAGES)
        return kValueStoreNone;
    U32& slot = State().store[image];
    if (slot == kValueStoreNone || !ValueStoreIsClaimed(slot))
        slot = ValueStoreCreate();
    return slot;
}

U64 ExecCounterExtra(int image)
{
    return image >= 0 && image < EXEC_COUNTER_IMAGES ? State().total[image] : 0;
}

void SetExecCounterExtra(int image, U64 value)
{
    if (image >= 0 && image < EXEC_COUNTER_IMAGES)
        State().total[image] = value;
}

void ResetExecutionCounters()
{
    CounterState& s = State();
    for (int i = 0; i < EXEC_COUNTER_IMAGES; ++i) {
        if (s.store[i] != kValueStoreNone && ValueStoreIsClaimed(s.store[i]))
            ValueStoreClear(s.store[i]);
        s.total[i] = 0;
    }
    ClearCodeProfileCaches();
}

void ClearCodeProfileCaches()
{
    CounterState& s = State();
    for (auto& cache : s.caches)
        cache.clear();
    s.conditionalIn.clear();
    s.lineLayoutIn.clear();
    s.registered.clear();
    IntervalTreeClear(&s.tree);
    BreakChangeLog();
}

U64 ExecCounterChangeMark()
{
    const CounterState& s = State();
    return s.logStart + s.changeLog.size();
}

bool ExecCounterChangesSince(U64 mark, std::vector<U64>* addresses)
{
    const CounterState& s = State();
    if (mark < s.logStart || mark > ExecCounterChangeMark())
        return false;
    if (addresses) {
        addresses->assign(s.changeLog.begin() + std::ptrdiff_t(mark - s.logStart), s.changeLog.end());
        std::sort(addresses->begin(), addresses->end());
        addresses->erase(std::unique(addresses->begin(), addresses->end()), addresses->end());
    }
    return true;
}

bool CheckProfileSizeLimit(U64 size)
{
    if (size <= EXEC_COUNTER_LIMIT)
        return false;
    WriteLogWarning(QStringLiteral("code profile analysis aborted prematurely: byte size limit exceeded"));
    return true;
}

void AddTraceAddressCounts(U64 count, const U64* addresses)
{
    if (!addresses || CheckProfileSizeLimit(count))
        return;
    const U32 slot = ExecCounterStore(EXEC_COUNTER_FETCH);
    std::vector<U64> counted;
    counted.reserve(count);
    for (U64 i = 0; i < count; ++i) {
        if (addresses[i] < EXEC_COUNTER_FIRST_MARKER)
            counted.push_back(addresses[i]);
    }
    State().total[EXEC_COUNTER_FETCH] += counted.size();
    // One store update per distinct address (the store's increment only
    // adds to items that were written before).
    std::sort(counted.begin(), counted.end());
    const bool invalidate = !State().registered.isEmpty();
    InvalidatedRuns runs(CodeInstAlignment());
    for (size_t i = 0; i < counted.size();) {
        size_t j = i;
        while (j < counted.size() && counted[j] == counted[i])
            ++j;
        ValueStoreSet(slot, counted[i], ValueStoreGet(slot, counted[i]) + (j - i));
        LogChange(counted[i]);
        if (invalidate)
            runs.Add(counted[i]);
        i = j;
    }
}

void ApplyInstStatistics(U64 start, U64 count, U64 totalFetched, U64 totalNotExecuted, const U64* fetched,
                         const U64* notExecuted)
{
    if (start == U64_ALL_ONES || count == 0 || !fetched || !notExecuted || CheckProfileSizeLimit(count))
        return;
    CounterState& s = State();
    const U32 fetchSlot = ExecCounterStore(EXEC_COUNTER_FETCH);
    const U32 skipSlot = ExecCounterStore(EXEC_COUNTER_NOT_EXECUTED);
    s.total[EXEC_COUNTER_FETCH] = totalFetched;
    s.total[EXEC_COUNTER_NOT_EXECUTED] = totalNotExecuted;
    const U32 step = CodeInstAlignment();
    InvalidatedRuns runs(step);
    if (step == 2 && (start & 1) == 0) {
        // One item per halfword, as the store keeps them: the stored counts
        // are read a chunk at a time and only those that differ are
        // written, since after a step a few hundred of the program's
        // addresses change.
        constexpr U64 kChunk = 16384;
        constexpr U64 kBlock = 64;
        std::vector<U64> storedFetched(kChunk);
        std::vector<U64> storedSkipped(kChunk);
        for (U64 first = 0; first < count; first += kChunk) {
            const U64 n = std::min(kChunk, count - first);
            const U64 base = start + first * 2;
            std::fill_n(storedFetched.begin(), n, 0);
            std::fill_n(storedSkipped.begin(), n, 0);
            ValueStoreRead(fetchSlot, base, n, storedFetched.data());
            ValueStoreRead(skipSlot, base, n, storedSkipped.data());
            for (U64 i = 0; i < n; ++i) {
                // Most blocks of neighbouring counts hold no change: one
                // comparison of the block passes them.
                if (i % kBlock == 0) {
                    const U64 m = std::min(kBlock, n - i);
                    if (std::memcmp(fetched + first + i, &storedFetched[i], m * sizeof(U64)) == 0
                        && std::memcmp(notExecuted + first + i, &storedSkipped[i], m * sizeof(U64)) == 0) {
                        i += m - 1;
                        continue;
                    }
                }
                const U64 f = fetched[first + i];
                const U64 k = notExecuted[first + i];
                if (f == storedFetched[i] && k == storedSkipped[i])
                    continue;
                const U64 address = base + i * 2;
                if (f != storedFetched[i])
                    ValueStoreSet(fetchSlot, address, f);
                if (k != storedSkipped[i])
                    ValueStoreSet(skipSlot, address, k);
                LogChange(address);
                runs.Add(address);
            }
        }
        return;
    }
    for (U64 i = 0; i < count; ++i) {
        const U64 address = start + i * step;
        bool changed = false;
        if (ValueStoreGet(fetchSlot, address) != fetched[i]) {
            ValueStoreSet(fetchSlot, address, fetched[i]);
            changed = true;
        }
        if (ValueStoreGet(skipSlot, address) != notExecuted[i]) {
            ValueStoreSet(skipSlot, address, notExecuted[i]);
            changed = true;
        }
        if (changed) {
            LogChange(address);
            runs.Add(address);
        }
    }
}

bool ApplyInstStatisticsRanges(U32 rangeCount, const U64* ranges, U64 entries, U64 totalFetched,
                               U64 totalNotExecuted, const U64* fetched, const U64* notExecuted)
{
    if (!ranges || !fetched || !notExecuted)
        return false;
    U64 offset = 0;
    for (U32 i = 0; i < rangeCount; ++i) {
        const U64 start = ranges[2 * i];
        const U64 end = ranges[2 * i + 1];
        U64 count = end > start ? (end - start) / 2 : 0;
        if (offset + count > entries) {
            qWarning("array index out of bounds");
            ApplyInstStatistics(start, entries - offset, totalFetched, totalNotExecuted, fetched + offset,
                                notExecuted + offset);
            return false;
        }
        ApplyInstStatistics(start, count, totalFetched, totalNotExecuted, fetched + offset, notExecuted + offset);
        offset += count;
    }
    return true;
}

U64 GetTotalFetchCount()
{
    return State().total[EXEC_COUNTER_FETCH] + State().total[EXEC_COUNTER_FETCH_2];
}

U64 GetFetchCount(int image, U64 address)
{
    if (address == U64_ALL_ONES || (image != EXEC_COUNTER_FETCH && image != EXEC_COUNTER_NOT_EXECUTED))
        return 0;
    return LiveValue(image, address) + LiveValue(image + 2, address);
}

U64 GetExecutedCount(U64 address)
{
    const U64 fetched = GetFetchCount(EXEC_COUNTER_FETCH, address);
    const U64 skipped = GetFetchCount(EXEC_COUNTER_NOT_EXECUTED, address);
    return fetched > skipped ? fetched - skipped : 0;
}

int GetInstructionCoverageState(U64 address)
{
    const U64 s = GetFetchCount(EXEC_COUNTER_FETCH, address);
    const U64 n = GetFetchCount(EXEC_COUNTER_NOT_EXECUTED, address);
    if (s == 0)
        return 0;
    if (n >= s)
        return 1;
    return n == 0 ? 2 : 3;
}

bool IsConditionalInstruction(U64 address)
{
    INST_INFO info{};
    return Core::IsInitialized() && Core::GetInstInfo(address, &info) >= 0 && (info.Flags & INST_FLAG_CONDITIONAL);
}

bool IsInstructionCovered(U64 address)
{
    const int state = GetInstructionCoverageState(address);
    if (state == 3)
        return true;
    return !IsConditionalInstruction(address) && state == 2;
}

U64 GetRangeFetchCount(U64 start, U64 end)
{
    if (!PrepareRange(start, end))
        return 0;
    return Cached(CACHE_FETCH, start, end, [&] {
        thread_local std::vector<U64> counts;
        ReadRangeCounts(EXEC_COUNTER_FETCH, start, end, counts);
        return SumOf(counts);
    });
}

U64 GetRangeNotExecutedCount(U64 start, U64 end)
{
    if (!PrepareRange(start, end))
        return 0;
    return Cached(CACHE_NOT_EXECUTED, start, end, [&] {
        thread_local std::vector<U64> counts;
        ReadRangeCounts(EXEC_COUNTER_NOT_EXECUTED, start, end, counts);
        return SumOf(counts);
    });
}

U64 GetRangeExecutedCount(U64 start, U64 end)
{
    const U64 fetched = GetRangeFetchCount(start, end);
    const U64 skipped = GetRangeNotExecutedCount(start, end);
    return fetched > skipped ? fetched - skipped : 0;
}

U64 GetRangeListFetchCount(const QAddrRanges& ranges)
{
    U64 sum = 0;
    for (const CAddrRange& r : ranges)
        sum += GetRangeFetchCount(r.start, r.End());
    return sum;
}

U64 GetRangeCoveredInstructionCount(U64 start, U64 end)
{
    if (!PrepareRange(start, end))
        return 0;
    return Cached(CACHE_COVERED_INSTS, start, end, [&] {
        QHash<RangeKey, std::vector<U64>>& known = State().conditionalIn;
        auto conditional = known.find(RangeKey(start, end));
        if (conditional == known.end()) {
            std::vector<U64> addresses;
            WalkRange(start, end, [&](U64 a) {
                if (IsConditionalInstruction(a))
                    addresses.push_back(a);
            });
            conditional = known.insert(RangeKey(start, end), std::move(addresses));
        }
        const std::vector<U64>& conditionals = *conditional;
        thread_local RangeCounts counts;
        counts.Read(start, end);
        U64 covered = 0;
        for (size_t i = 0; i < counts.fetched.size(); ++i) {
            const int state = counts.StateAt(i);
            const U64 a = counts.first + i * counts.step;
            covered += state == 3
                    || (state == 2 && !std::binary_search(conditionals.begin(), conditionals.end(), a))
                ? 1
                : 0;
        }
        return covered;
    });
}

namespace {

RangeLineLayout LayOutRangeLines(U64 start, U64 end)
{
    // Line numbers alone are the key: equal numbers of two files in one range
    // count as one line.
    RangeLineLayout layout;
    std::map<U32, U32> lineSlots;
    CSrcLoc previous;
    bool havePrevious = false;
    U64 index = 0;
    WalkRange(start, end, [&](U64 a) {
        const U64 i = index++;
        if (!Core::IsInstructionAt(a))
            return;
        CSrcLoc loc = GetLineInfoAtAddr(a);
        if (!HasLine(loc)) {
            if (!havePrevious)
                return;
            loc = previous;
        }
        previous = loc;
        havePrevious = true;
        const U32 slot = lineSlots.try_emplace(loc.line, U32(lineSlots.size())).first->second;
        if (slot >= layout.instructionsPerSlot.size())
            layout.instructionsPerSlot.resize(slot + 1, 0);
        ++layout.instructionsPerSlot[slot];
        layout.items.push_back({i, slot, IsConditionalInstruction(a)});
    });
    return layout;
}

} // namespace

U64 GetRangeCoveredLineCount(U64 start, U64 end)
{
    if (!PrepareRange(start, end))
        return 0;
    return Cached(CACHE_COVERED_LINES, start, end, [&]() -> U64 {
        if (!Core::IsInitialized())
            return 0;
        QHash<RangeKey, RangeLineLayout>& known = State().lineLayoutIn;
        auto layout = known.find(RangeKey(start, end));
        if (layout == known.end())
            layout = known.insert(RangeKey(start, end), LayOutRangeLines(start, end));
        thread_local RangeCounts counts;
        counts.Read(start, end);
        thread_local std::vector<U64> coveredPerSlot;
        coveredPerSlot.assign(layout->instructionsPerSlot.size(), 0);
        for (const RangeLineLayout::Item& item : layout->items) {
            const int state = counts.StateAt(size_t(item.index));
            coveredPerSlot[item.slot] += state == 3 || (state == 2 && !item.conditional) ? 1 : 0;
        }
        U64 covered = 0;
        for (size_t slot = 0; slot < coveredPerSlot.size(); ++slot) {
            const U64 n = coveredPerSlot[slot];
            covered += n != 0 && n == layout->instructionsPerSlot[slot] ? 1 : 0;
        }
        return covered;
    });
}

int GetRangeCoverageState(U64 start, U64 end)
{
    if (start == U64_ALL_ONES || end < start || !Core::IsInitialized())
        return 0;
    if (start == end)
        return GetInstructionCoverageState(start);
    if (CheckProfileSizeLimit(end - start))
        return 0;
    return int(Cached(CACHE_COVERAGE_STATE, start, end, [&]() -> U64 {
        if (GetRangeFetchCount(start, end) == 0)
            return 0;
        const U32 step = CodeInstAlignment();
        for (U64 a = AlignDownToInstruction(start); a < end; a += step) {
            if (Core::IsInstructionAt(a)) {
                const int state = GetInstructionCoverageState(a);
                if (state == 0 || (IsConditionalInstruction(a) && (state == 1 || state == 2)))
                    return 2;
            }
            if (a > U64_ALL_ONES - step)
                break;
        }
        return 1;
    }));
}

U64 CountFetchedAddresses(const CAddrRange& range)
{
    if (range.start == U64_ALL_ONES || (range.start == 0 && range.size == 0))
        return 0;
    if (CheckProfileSizeLimit(range.size))
        return 0;
    if (range.size == 0)
        return HasLine(GetLineInfoAtAddr(range.start)) ? 1 : 0;
    U64 fetched = 0;
    WalkRange(range.start, range.End(),
              [&](U64 a) { fetched += GetFetchCount(EXEC_COUNTER_FETCH, a) != 0 ? 1 : 0; });
    return fetched;
}

U64 CountRangeListFetchedAddresses(const QAddrRanges& ranges)
{
    U64 sum = 0;
    for (const CAddrRange& r : ranges)
        sum += CountFetchedAddresses(r);
    return sum;
}

U64 CountRangeListFetchedLines(const QAddrRanges& ranges)
{
    std::set<U32> lines;
    for (const CAddrRange& r : ranges) {
        if (r.start == U64_ALL_ONES || (r.start == 0 && r.size == 0) || CheckProfileSizeLimit(r.size))
            return 0;
        if (r.size == 0)
            return HasLine(GetLineInfoAtAddr(r.start)) ? 1 : 0;
        WalkRange(r.start, r.End(), [&](U64 a) {
            if (GetFetchCount(EXEC_COUNTER_FETCH, a) == 0)
                return;
            const CSrcLoc loc = GetLineInfoAtAddr(a);
            if (HasLine(loc))
                lines.insert(loc.line);
        });
    }
    return lines.size();
}
