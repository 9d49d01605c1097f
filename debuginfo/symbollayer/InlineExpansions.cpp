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

std::pair<const CAddrRange*, const CAddrRange*> ExpansionPieces::Of(ELF_SYM_HANDLE handle) const
{
    const auto it = std::lower_bound(byHandle.cbegin(), byHandle.cend(), handle,
                                     [](const Kept& k, ELF_SYM_HANDLE h) { return k.handle < h; });
    if (it == byHandle.cend() || it->handle != handle)
        return {nullptr, nullptr};
    return {pieces.data() + it->begin, pieces.data() + it->end};
}

void BuildInlineExpansions(CallSiteLocFunction callSiteLoc, ExpansionPieces& kept)
{
    Db().LineUnits.callSiteLoc = callSiteLoc;
    kept = ExpansionPieces();
    // Most expansions of an -O2 program sit in code the linker dropped (at
    // address 0): their pieces are read to find that out, and nothing else
    // is asked of them. The kept ones' origins are looked up and their
    // ranges cached, as the later steps and queries ask for them; all from
    // the entry at hand, which a look-up by handle would find again.
    std::vector<CAddrRange>& pieces = kept.pieces;
    std::vector<ExpansionPieces::Kept>& byHandle = kept.byHandle;
    // About a piece per expansion, of which a third are kept: room for one
    // each, made once, spares the copies of a growing vector.
    pieces.reserve(static_cast<size_t>(Db().InlineExpansionList.size()));
    for (const ELF_SYM_HANDLE h : std::as_const(Db().InlineExpansionList)) {
        if (h == 0)
            continue;
        DebugInfoEntry* entry = ELF_GetDie(h);
        const size_t begin = pieces.size();
        AppendSymAddrPiecesTo(h, entry, pieces);
        const CAddrRange range = pieces.size() > begin ? pieces[begin] : CAddrRange{};
        if (range.size == 0 || IsBelowProgramImage(range.start)) {
            pieces.resize(begin);
            continue;
        }
        DebugInfoEntry* origin = entry ? ELF_AbstractOriginEntry(entry) : nullptr;
        byHandle.push_back({h, static_cast<U32>(begin), static_cast<U32>(pieces.size()),
                            origin ? ELF_MakeDieHandle(ELF_EntryFile(entry), origin) : 0});
        // The call-site rows go in with the line rows of the expansion's
        // code, when a query first reads them.
        DeferCallSiteRows(h, range.start);
    }
    // The tables go in once their size is known, in the same order: grown
    // on the way, they rehashed a dozen times.
    Db().SymbolAddrRangeCache.reserve(Db().SymbolAddrRangeCache.size() + static_cast<qsizetype>(byHandle.size()));
    Db().InlineExpansionsByOrigin.reserve(Db().InlineExpansionsByOrigin.size() + static_cast<qsizetype>(byHandle.size()));
    for (const ExpansionPieces::Kept& k : byHandle) {
        Db().SymbolAddrRangeCache.insert(k.handle, pieces[k.begin]);
        Db().InlineExpansionsByOrigin.insert(k.origin, k.handle);
    }
    // The reader lists the expansions in entry order, so they come sorted.
    const auto byHandleOrder = [](const ExpansionPieces::Kept& a, const ExpansionPieces::Kept& b) {
        return a.handle < b.handle;
    };
    if (!std::is_sorted(byHandle.cbegin(), byHandle.cend(), byHandleOrder))
        std::stable_sort(byHandle.begin(), byHandle.end(), byHandleOrder);
    // Emptied with its room: the list is read once, and the room would
    // stay with the database.
    Db().InlineExpansionList = SymbolHandleList();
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
