// Inline expansions: origin index and call-site line rows.
#include "debuginfo/symbollayer/InlineExpansions.h"

#include "debuginfo/EntryStore.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "target/CoreModule.h"

#include <algorithm>


namespace {
void addCallSiteRows(const CAddrRange& range, const CSrcLoc& loc)
{
    const U64 alignment = Core::GetInstAlignment();
    const U64 first = range.start - range.start % alignment;
    const U64 end = range.End();
    // Only addresses with a line row take a call-site row, so walking the
    // sorted row addresses visits the same addresses as stepping through the
    // range by the alignment, and a huge bogus range costs no more than the
    // rows it holds.
    auto it = std::lower_bound(Db().LineAddrList.cbegin(), Db().LineAddrList.cend(), first);
    for (; it != Db().LineAddrList.cend() && *it < end; ++it) {
        const U64 a = *it;
        if ((a - first) % alignment != 0)
            continue;
        Db().LinesByAddr.insert(a, loc);
        Db().LinesByFileLine.insert(LineKey{loc.fileId, loc.line}, LineAddrEntry{loc.column, loc.fourth, a});
    }
}
} // namespace

void BuildInlineExpansions(CallSiteLocFunction callSiteLoc)
{
    Db().LineUnits.callSiteLoc = callSiteLoc;
    for (const ELF_SYM_HANDLE h : std::as_const(Db().InlineExpansionList)) {
        const ELF_SYM_HANDLE origin = ELF_GetRelatedSym(ELF_AbstractOriginEntry, h);
        const CAddrRange range = GetSymAddrRange(h);
        if (range.size == 0 || IsBelowProgramImage(range.start))
            continue;
        Db().InlineExpansionsByOrigin.insert(origin, h);
        // The call-site rows go in with the line rows of the expansion's
        // code, when a query first reads them.
        DeferCallSiteRows(h, range.start);
    }
    Db().InlineExpansionList.clear();
    Db().LinesByAddr.Seal();
    Db().LinesByFileLine.Seal();
}

void AddCallSiteRows(ELF_SYM_HANDLE handle, CallSiteLocFunction callSiteLoc)
{
    const CSrcLoc loc = callSiteLoc ? callSiteLoc(handle) : CSrcLoc{};
    if (loc.line == 0 || loc.fileId == 0 || loc.fileId == UnknownSourceFileId)
        return;
    // Every piece of a split expansion is the call's code.
    for (const CAddrRange& piece : GetSymAddrPieces(handle))
        addCallSiteRows(piece, loc);
}

void ClearInlineExpansionTables()
{
    Db().InlineExpansionsByOrigin.clear();
}
