/*
 * Builds the call graph of one ELF file and answers queries on it. ELF_CallGraphInit makes a row
 * per function, scans each row's code for calls and then marks the rows that no recorded call
 * names as roots. Edges hold symbol indices, which rowOfSym turns into rows.
 * ELF_CallGraphComputeStack walks the calls below one row and stores totals in the rows it meets;
 * ELF_CallGraphGetRow follows these stored totals, so it needs that computation first. The graph
 * sits in the file that ElfOpenFiles has registered as the call-graph file.
 */
#include "debuginfo/ElfCallGraph.h"

#include "debuginfo/CallFrameInfo.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfOpenFiles.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/SymbolHandle.h"
#include "foundation/AllOnes.h"

#include <algorithm>
#include <climits>

namespace {

// Bounds the scan in findCallees: a function with a larger range is given an empty one and is not
// scanned.
constexpr U64 MaxFunctionSize = 100000000;
constexpr U64 MaxPathSteps = 10000000;
// The callee count and capacity of a row are U16, so this is the largest value they can hold.
constexpr U16 MaxCallees = 0xFFFF;
// The path search recurses once per level; the window asks for 32.
constexpr int MaxPathSearchLength = 1024;

// The graph the queries read: the one built last, while its file is open.
ElfCallGraphState* current()
{
    ElfFile* file = ElfOpenFiles::Instance().CallGraphFile();
    return file ? &file->callGraph : nullptr;
}

U32 rowOfSym(const ElfCallGraphState& g, U32 symbolIndex)
{
    // Entries are row + 1, so 5 means row 4. ELF_CG_UNKNOWN, used as the symbol of an unknown
    // callee, normally ends here as an index beyond the map.
    if (symbolIndex >= g.rowOfSymbol.size() || g.rowOfSymbol[symbolIndex] == 0)
        return ELF_CG_UNKNOWN;
    return g.rowOfSymbol[symbolIndex] - 1;
}

bool validRow(const ElfCallGraphState& g, U32 row)
{
    return row < g.rows.size();
}

// The symbol's code range at the addresses the target runs it at; start all
// ones when it has none.
void symbolRange(ElfFile* file, U32 symbolIndex, U64* start, U64* end)
{
    ElfAddrRange range;
    if (ELF_GetSymAddrRangesRelocated(ELF_GetSymHandle(file, symbolIndex), 1, &range) < 1) {
        *start = U64_ALL_ONES;
        *end = U64_ALL_ONES;
        return;
    }
    *start = range.start;
    *end = range.end;
}

// Appends one edge per call site. Duplicates are not merged: two calls of the same function give
// two entries, each with its own address.
void addCallee(ElfCallGraphState& g, ELF_CALL_GRAPH_FUNC& row, U32 symbolIndex, U64 site)
{
    if (row.calleeCount == row.calleeCapacity) {
        if (row.calleeCapacity == MaxCallees)
            return; // the arrays cannot grow: the edge is lost
        // Capacity goes 4, 8, 16 and so on to 32768, then to 65535, because a doubled 65536 would
        // wrap to 0 in the U16 field.
        const U32 grown = row.calleeCapacity == 0 ? 4u : std::min<U32>(row.calleeCapacity * 2u, MaxCallees);
        // The arrays are as long as the capacity, with zeros behind the last edge, so loops over
        // them must stop at calleeCount and not at size().
        row.callees.resize(grown);
        row.callSites.resize(grown);
        row.calleeCapacity = static_cast<U16>(grown);
    }
    row.callees[row.calleeCount] = symbolIndex;
    row.callSites[row.calleeCount] = site;
    ++row.calleeCount;
    ++g.edges;
}

// Fills in the code range and own stack of a row whose symbolIndex is already set. A symbol
// without a range leaves the defaults: an empty range and an own stack of -1.
void initRow(ElfFile* file, ElfCallGraphState& g, ELF_CALL_GRAPH_FUNC& row)
{
    U64 start = U64_ALL_ONES;
    U64 end = U64_ALL_ONES;
    symbolRange(file, row.symbolIndex, &start, &end);
    if (start == U64_ALL_ONES)
        return;
    start = ELF_AlignFuncAddr(file, start);
    if (end != U64_ALL_ONES)
        end = ELF_AlignFuncAddr(file, end);
    // The row keeps relocated addresses, while the frame information is asked for at the
    // unrelocated one.
    const I64 cfa = ELF_IsFileReady(file) ? ELF_GetMaxCfaOffset(file, ELF_UnrelocateAddr(start, 0)) : -1;
    I64 own = cfa;
    if (g.hooks.stackUsage)
        own = std::max<I64>(own, g.hooks.stackUsage(row.symbolIndex));
    row.ownStack = static_cast<I32>(std::clamp<I64>(own, INT_MIN, INT_MAX));
    // At 0 only a function of a section of the program: a symbol there
    // outside every section (an undefined weak one) has no code.
    const ElfSymbol* record = ELF_GetSymRecord(file, row.symbolIndex);
    if (start == 0 && !(record && (ELF_GetSectionFlags(file, record->shndx) & SHF_ALLOC))) {
        row.start = 0;
        row.end = 0;
        return;
    }
    if (end > start && end - start <= MaxFunctionSize) {
        row.start = start;
        row.end = end;
        return;
    }
    // Only an oversized range can still have its end behind its start here; an empty or reversed
    // one is dropped without a message.
    if (end > start && g.hooks.log)
        g.hooks.log("function size invalid or exceeding limit for call graph analysis");
    row.start = 0;
    row.end = 0;
}

// Probes the row's range at each aligned address and leaves it to the hooks to say what is there.
// With an alignment of 2, the range 0x100 to 0x108 is probed four times. An empty range adds
// nothing.
void findCallees(ElfFile* file, ElfCallGraphState& g, ELF_CALL_GRAPH_FUNC& row)
{
    // A step of 0 would keep the loop at the same address for ever.
    const U64 step = std::max<U32>(ELF_GetFuncAddrAlignment(file), 1);
    for (U64 a = row.start; a < row.end; a += step) {
        U64 target = U64_ALL_ONES;
        if (g.hooks.decode && g.hooks.decode(a, &target) == 0 && target != U64_ALL_ONES) {
            const U64 aligned = ELF_AlignFuncAddr(file, target);
            const I64 pos = ELF_FindFuncPos(file, ELF_UnrelocateAddr(aligned, 0));
            const I64 symbol = pos >= 0 ? ELF_FuncIndexToSym(file, static_cast<U64>(pos)) : -1;
            // A known target that belongs to no function symbol makes no edge, and the address is
            // not tested as an indirect call either.
            if (symbol < 0)
                continue;
            const U64 symbolAddress = ELF_RelocateAddr(ELF_GetSymAddrByIndex(file, static_cast<U32>(symbol)), true,
                                                       false);
            if (symbolAddress != aligned)
                continue; // a jump into the middle of a function is no call of it
            // Kept as a mark and not as an edge, so a function called only by itself still counts
            // as a root.
            if (static_cast<U32>(symbol) == row.symbolIndex)
                row.callsItself = 1;
            else
                addCallee(g, row, static_cast<U32>(symbol), a);
            continue;
        }
        // Without an isCode hook each address is tested; without an isIndirectCall hook no unknown
        // callees are recorded.
        if ((!g.hooks.isCode || g.hooks.isCode(a)) && g.hooks.isIndirectCall && g.hooks.isIndirectCall(a))
            addCallee(g, row, ELF_CG_UNKNOWN, a);
    }
}

// Depth-first walk over the callees. The row it starts from also holds the visit counter that
// limits the whole walk.
struct Walk {
    ElfCallGraphState& g;
    ELF_CALL_GRAPH_FUNC& start;

    // Returns true when row r has stored results its caller may use. On false the caller must not
    // read the row, as r may be ELF_CG_UNKNOWN. The arguments deepest and flags are the caller's
    // accumulators.
    bool visit(U32 r, U32 level, U32& deepest, U8& flags)
    {
        // Raised before the checks, so a callee that is cut off still counts as a level: a
        // function with nothing but an indirect call gets depth 1.
        deepest = std::max(deepest, level);
        if (++start.visits > ELF_CG_MAX_VISITS)
            return false;
        if (!validRow(g, r)) {
            flags |= ELF_CG_UNKNOWN_CALLEE;
            return false;
        }
        if (level >= ELF_CG_MAX_LEVEL) {
            flags |= ELF_CG_DEPTH_LIMIT;
            return false;
        }
        // The row is already open further up this path, so following it again would go round the
        // cycle.
        if (g.onPath[r]) {
            flags |= ELF_CG_RECURSION;
            return false;
        }
        ELF_CALL_GRAPH_FUNC& x = g.rows[r];
        if (x.ownStack < 0)
            flags |= ELF_CG_STACK_UNKNOWN;
        if (x.callsItself)
            flags |= ELF_CG_RECURSION;
        if (x.calleeCount == 0) {
            x.totalStack = x.ownStack;
            x.pathSize = x.end - x.start;
            x.depth = 0;
            x.flags = flags;
            return true;
        }
        g.onPath[r] = 1;
        // Collected separately from the caller's flags, so that the row stores only what its own
        // calls brought up.
        U8 localFlags = x.ownStack < 0 ? ELF_CG_STACK_UNKNOWN : 0;
        if (x.callsItself)
            localFlags |= ELF_CG_RECURSION;
        U32 localDeepest = 0;
        I64 bestTotal = 0;
        U64 bestPath = 0;
        for (U16 i = 0; i < x.calleeCount; ++i) {
            const U32 callee = rowOfSym(g, x.callees[i]);
            if (!visit(callee, level + 1, localDeepest, localFlags))
                continue;
            const ELF_CALL_GRAPH_FUNC& c = g.rows[callee];
            // The two maxima are independent: the deepest stack and the largest code size may come
            // from different callees.
            bestTotal = std::max<I64>(bestTotal, c.totalStack);
            bestPath = std::max(bestPath, c.pathSize);
        }
        // With an own stack of 32 and callee totals of 100 and 40 the total is 132. An unknown own
        // stack counts as 0.
        const I64 total = std::max<I32>(x.ownStack, 0) + bestTotal;
        x.totalStack = static_cast<I32>(std::min<I64>(total, INT_MAX));
        x.pathSize = (x.end - x.start) + bestPath;
        x.flags = localFlags;
        // Depth is relative to this row: met at level 2 with level 5 the deepest below it, the row
        // gets 3. There is at least one callee, so the difference is never below 1.
        x.depth = localDeepest - level;
        deepest = std::max(deepest, localDeepest);
        flags |= localFlags;
        // Cleared on the way out, so a row reached again by a separate path is not taken for
        // recursion.
        g.onPath[r] = 0;
        return true;
    }
};

// The callee row of r with the largest total stack that is not on the path
// yet; ELF_CG_UNKNOWN when none.
U32 heaviestCallee(const ElfCallGraphState& g, U32 r, const U32* path, int length, U64* steps)
{
    const ELF_CALL_GRAPH_FUNC& x = g.rows[r];
    U32 best = ELF_CG_UNKNOWN;
    I64 bestTotal = 0;
    for (U16 i = 0; i < x.calleeCount; ++i) {
        ++*steps;
        const U32 c = rowOfSym(g, x.callees[i]);
        if (!validRow(g, c) || std::find(path, path + length, c) != path + length)
            continue;
        const I64 total = g.rows[c].totalStack;
        // The first usable callee is taken even with a total of 0 or less; after that only a
        // larger total replaces it, so the earlier call wins a tie.
        if (best == ELF_CG_UNKNOWN || total > bestTotal) {
            best = c;
            bestTotal = total;
        }
    }
    return best;
}

} // namespace

void ELF_CallGraphReset()
{
    ElfOpenFiles& files = ElfOpenFiles::Instance();
    if (ElfFile* file = files.CallGraphFile())
        file->callGraph = ElfCallGraphState{};
    files.SetCallGraphFile(nullptr);
}

int ELF_CallGraphInit(ElfFile* file, const ELF_CALL_GRAPH_HOOKS* hooks)
{
    // The previous graph goes first, even if the new file is then refused; queries find no graph
    // after that.
    ELF_CallGraphReset();
    if (!file)
        return -1;
    // A file in no slot may be one already freed: it is not touched.
    if (!ELF_IsFileReady(file) || ELF_FindSlot(file) < 0)
        return 0;
    ElfCallGraphState& g = file->callGraph;
    g = ElfCallGraphState{};
    if (hooks)
        g.hooks = *hooks;
    ElfOpenFiles::Instance().SetCallGraphFile(file);
    const U32 count = ELF_GetNumFuncSymbols(file);
    g.rows.resize(count);
    g.onPath.assign(count, 0);
    g.rowOfSymbol.assign(ELF_GetNumSymbols(file), 0);
    for (U32 i = 0; i < count; ++i) {
        const I64 symbol = ELF_FuncIndexToSym(file, i);
        // The row stays in place with its defaults, which keeps row numbers equal to function
        // indices.
        if (symbol < 0)
            continue;
        ELF_CALL_GRAPH_FUNC& row = g.rows[i];
        row.symbolIndex = static_cast<U32>(symbol);
        if (row.symbolIndex < g.rowOfSymbol.size())
            g.rowOfSymbol[row.symbolIndex] = i + 1;
        initRow(file, g, row);
    }
    for (ELF_CALL_GRAPH_FUNC& row : g.rows)
        findCallees(file, g, row);
    std::vector<U8> called(g.rowOfSymbol.size(), 0);
    for (const ELF_CALL_GRAPH_FUNC& row : g.rows) {
        for (U16 i = 0; i < row.calleeCount; ++i) {
            // Unknown callees carry ELF_CG_UNKNOWN, which must not be used as an index here.
            if (row.callees[i] < called.size())
                called[row.callees[i]] = 1;
        }
    }
    for (ELF_CALL_GRAPH_FUNC& row : g.rows) {
        row.root = row.symbolIndex < called.size() && called[row.symbolIndex] ? 0 : 1;
        g.roots += row.root;
    }
    return 0;
}

int ELF_CallGraphComputeStack(U32 row)
{
    ElfCallGraphState* state = current();
    if (!state || state->rows.empty())
        return 0;
    ElfCallGraphState& g = *state;
    // The field is an I64, so its initial -1 equals no U32 row, not even ELF_CG_UNKNOWN.
    if (g.computedRow == static_cast<I64>(row))
        return -1;
    g.computedRow = row;
    if (!validRow(g, row))
        return 0;
    std::fill(g.onPath.begin(), g.onPath.end(), 0);
    ELF_CALL_GRAPH_FUNC& x = g.rows[row];
    // The visit limit is counted in this field, so a count left from an earlier walk would cut
    // this one short.
    x.visits = 0;
    x.depth = 0;
    x.flags = 0;
    U32 depth = 0;
    U8 flags = 0;
    Walk walk{g, x};
    walk.visit(row, 0, depth, flags);
    // The walk stores its results in the row; the accumulators only matter
    // when it gave up at the start row itself.
    x.depth = std::max(x.depth, depth);
    x.flags |= flags;
    return 0;
}

int ELF_CallGraphGetRow(U32 row, U32* path)
{
    const ElfCallGraphState* state = current();
    if (!path || !state || !validRow(*state, row))
        return 0;
    const ElfCallGraphState& g = *state;
    // The first 8 entries are cleared whatever the length; later ones are written only if the path
    // reaches them.
    std::fill(path, path + 8, 0u);
    path[0] = row;
    const ELF_CALL_GRAPH_FUNC& x = g.rows[row];
    if (x.depth == 0)
        return 1;
    // A depth of 3 means at most 4 rows, the start row included.
    const int limit = static_cast<int>(std::min<U32>(x.depth + 1, ELF_CG_MAX_PATH));
    int length = 1;
    U64 steps = 0;
    while (length < limit && steps < MaxPathSteps) {
        const U32 next = heaviestCallee(g, path[length - 1], path, length, &steps);
        if (next == ELF_CG_UNKNOWN)
            break;
        path[length++] = next;
    }
    return length;
}

namespace {
// Depth-first search that returns the first path in call order, not the shortest. Rows are not
// marked as seen; cycles end through maxLength and the shared step count. The level is also the
// row's index in path.
int findPath(const ElfCallGraphState& g, U32 row, U32 target, int level, U64* count, int maxLength, U32* path)
{
    if (!validRow(g, row) || level < 0)
        return 0;
    maxLength = std::min(maxLength, MaxPathSearchLength);
    if (level >= maxLength)
        return 0;
    if (row == target) {
        // The path is filled from its end: a target at level 2 writes path[2] and returns 3, then
        // its callers write path[1] and path[0].
        path[level] = row;
        return level + 1;
    }
    // Only the target itself may take the last place, so there is no point in looking at callees
    // from here.
    if (level >= maxLength - 1)
        return 0;
    const ELF_CALL_GRAPH_FUNC& x = g.rows[row];
    for (U16 i = 0; i < x.calleeCount; ++i) {
        // The count is shared by all levels, so once it is over the limit each waiting loop gives
        // up at its next callee as well.
        if (++*count > MaxPathSteps)
            return 0;
        const U32 c = rowOfSym(g, x.callees[i]);
        if (c == row || !validRow(g, c))
            continue;
        const int found = findPath(g, c, target, level + 1, count, maxLength, path);
        if (found) {
            path[level] = row;
            return found;
        }
    }
    return 0;
}
} // namespace

int ELF_CallGraphFindPath(U32 row, U32 target, int level, U64* count, int maxLength, U32* path)
{
    const ElfCallGraphState* g = current();
    if (!path || !count || !g)
        return 0;
    return findPath(*g, row, target, level, count, maxLength, path);
}

U32 ELF_CallGraphGetNumRows()
{
    const ElfCallGraphState* g = current();
    return g ? static_cast<U32>(g->rows.size()) : 0;
}

U32 ELF_CallGraphGetNumRoots()
{
    const ElfCallGraphState* g = current();
    return g ? g->roots : 0;
}

// Counts recorded call sites: repeated calls of one function and indirect calls each add one,
// calls of a function to itself none.
U64 ELF_CallGraphGetNumEdges()
{
    const ElfCallGraphState* g = current();
    return g ? g->edges : 0;
}

// The stack, depth and path size in a record stay 0 until a computation reaches the row.
const ELF_CALL_GRAPH_FUNC* ELF_CallGraphGetRecord(U32 row)
{
    const ElfCallGraphState* g = current();
    return g && validRow(*g, row) ? &g->rows[row] : nullptr;
}

U32 ELF_CallGraphRowOfSym(U32 symbolIndex)
{
    const ElfCallGraphState* g = current();
    return g ? rowOfSym(*g, symbolIndex) : ELF_CG_UNKNOWN;
}
