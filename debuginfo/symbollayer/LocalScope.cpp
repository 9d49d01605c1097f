// The locals of the function at the program counter.
#include "debuginfo/symbollayer/LocalScope.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

#include <algorithm>

namespace {

constexpr U32 LocalScopeTagLexicalBlock = 0x0b;

// Whether every lexical block between the local and its function covers
// the PC: a loop's variable is gone once the loop's block is left. A block
// without addresses hides nothing.
bool IsVisibleAt(ELF_SYM_HANDLE local, ELF_SYM_HANDLE function, U64 pc)
{
    // The walk ends at the function itself, so blocks that enclose the function, as they can for
    // an inline expansion, don't affect the answer.
    for (const ELF_SYM_HANDLE scope : GetScopeChain(local)) {
        if (scope == function)
            return true;
        if (GetSymbolTag(scope) != LocalScopeTagLexicalBlock)
            continue;
        const QAddrRanges pieces = GetSymAddrPieces(scope);
        // Comparing the offset with the size avoids computing an end address that could wrap. For
        // a piece at 0x100 of size 0x10, pc 0x10f is inside and 0x110 is not.
        if (!pieces.isEmpty() && std::none_of(pieces.cbegin(), pieces.cend(), [pc](const CAddrRange& r) {
                return r.start <= pc && pc - r.start < r.size;
            }))
            return false;
    }
    return true;
}

} // namespace

void UpdateLocalScope(U64 pc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    // The lock is taken again inside the call, so the mutex must be recursive; holding it here
    // keeps the function lookup and the update in one step.
    UpdateLocalScopeIn(pc, GetFunctionAtAddr(pc, false));
}

void UpdateLocalScopeIn(U64 pc, ELF_SYM_HANDLE function)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!Db().ProgramFile)
        return;
    // Compared before CurrentScopeFunction is overwritten below. While the function stays the
    // same, its full list of locals is reused and only the visibility test runs again for the new
    // pc.
    const bool sameFunction = function == Db().CurrentScopeFunction;
    Db().CurrentScopePc = pc;
    if (!sameFunction) {
        FillScopeSymbolList(Db().ScopeFunctionLocals, function);
        Db().CurrentScopeFunction = function;
    }
    SymbolHandleList visible;
    visible.reserve(Db().ScopeFunctionLocals.size());
    for (const ELF_SYM_HANDLE h : std::as_const(Db().ScopeFunctionLocals)) {
        if (IsVisibleAt(h, function, pc))
            visible.append(h);
    }
    // Entering or leaving a block changes the visible list even within one function; that case
    // falls through to replace the list and clear the indexes built from it.
    if (sameFunction && visible == Db().LocalSymbolList) {
        Db().LocalSymbolsByAddr.clear();
        return;
    }
    Db().LocalSymbolList = visible;
    ClearLocalSymbolIndexes();
}

SymbolHandleList FindVisibleLocalsByName(const QString& name, ELF_SYM_HANDLE function, U64 pc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!Db().ProgramFile || name.isEmpty())
        return {};
    SymbolHandleList found;
    // Both must match, because another pc in the same function can lie in other blocks. Otherwise
    // the lists are built in local variables, so the current scope stays untouched.
    if (function == Db().CurrentScopeFunction && pc == Db().CurrentScopePc) {
        found = FindLocalSymbolsByName(name);
    } else {
        SymbolHandleList all;
        FillScopeSymbolList(all, function);
        SymbolHandleList visible;
        for (const ELF_SYM_HANDLE h : std::as_const(all)) {
            if (h != 0 && IsVisibleAt(h, function, pc))
                visible.append(h);
        }
        found = FindLocalSymbolsByNameAmong(visible, function, name);
    }
    SortSymbolList(found);
    return found;
}

SymbolHandleList InnermostLocalsFirst(const SymbolHandleList& list)
{
    if (list.size() < 2)
        return list;
    // Each visible local's blocks all hold the PC, so the one inside the
    // most enclosing entries is the innermost.
    QList<std::pair<qsizetype, ELF_SYM_HANDLE>> keyed;
    keyed.reserve(list.size());
    for (const ELF_SYM_HANDLE h : list)
        keyed.append({GetScopeChain(h).size(), h});
    // Longer scope chains sort first, and stability keeps list order among equals: chain lengths
    // 2, 4, 4 come out as 4, 4, 2 with the two 4s in their old order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    SymbolHandleList sorted;
    sorted.reserve(list.size());
    for (const auto& entry : keyed)
        sorted.append(entry.second);
    return sorted;
}

SymbolHandleList GetLocalVariableList(bool all)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (all)
        return Db().LocalSymbolList;
    SymbolHandleList result;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().LocalSymbolList)) {
        // All ones is the result that marks a local without a memory address; such a local appears
        // only when all is set.
        if (GetSymbolAddress(h, false) != ~U64(0))
            result.append(h);
    }
    return result;
}
