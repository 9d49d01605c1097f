// Inline expansions: origin index and call-site line rows.
#include "debuginfo/symbollayer/InlineExpansions.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/BuildWorkers.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/UnitBases.h"
#include "target/CoreModule.h"

#include <algorithm>
#include <utility>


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

namespace {
// The pieces of the expansions that the load threads could read ahead of
// the build, by chunks of the list in order.
struct PeekedExpansions : ChunkedPieces {
    enum : U8 { Unknown, PiecesKnown, OriginKnown };
    std::vector<U8> known;                           // per expansion: what was read of it
    struct Origin {
        ELF_SYM_HANDLE handle;
        U32 callSiteGroup; // CallSiteGroupAt its start
        // An origin the store held no copy of, as a load thread read it:
        // the build keeps it where its own look-up would have read it.
        DebugInfoEntry* parsed;
    };
    std::vector<std::vector<Origin>> chunkOrigins; // of the chunk's OriginKnown ones, in order

    PeekedExpansions() = default;
    PeekedExpansions(PeekedExpansions&&) = default;
    PeekedExpansions& operator=(PeekedExpansions&&) = delete;
    // Read copies the build did not take (it takes every one unless it
    // stopped short).
    ~PeekedExpansions()
    {
        for (const std::vector<Origin>& origins : chunkOrigins) {
            for (const Origin& o : origins)
                dwarf::die_free(o.parsed);
        }
    }
};

// The expansion's origin as ELF_AbstractOriginEntry finds it, when that
// needs no change of the store but, at most, the read of an origin it holds
// no copy of (*parsed); false when it needs more.
bool peekOrigin(const ElfFile* file, DebugInfoEntry* entry, ELF_SYM_HANDLE* origin, DebugInfoEntry** parsed)
{
    *origin = 0;
    *parsed = nullptr;
    if (!dwarf::attr_find(entry, DW_AT_abstract_origin))
        return true; // never inherited
    U64 target = 0;
    bool global = false;
    if (!ELF_SlotReferenceTarget(entry, DW_AT_abstract_origin, &target, &global))
        return false;
    if (target == 0)
        return true;
    const bool inInfo = global || dwarf::die_in_info(entry);
    const DebugInfoEntry* found = ELF_PeekEntry(file, ELF_MakeEntryKey(target, inInfo));
    if (!found) {
        // Many origins of a C++ program were never read (the walk passes
        // abstract instances by): the look-up would parse them on the
        // loading thread.
        *parsed = ELF_ParseEntryAhead(file, target, inInfo ? 1 : 0);
        if (!*parsed)
            return false;
        found = *parsed;
    }
    if (found->offset != entry->offset || dwarf::die_in_info(found) != dwarf::die_in_info(entry))
        *origin = ELF_MakeDieHandle(file, found);
    return true;
}

// Reading an expansion's pieces takes a look-up of its entry (whose misses
// of the cache are most of the time) and reads of its attributes and range
// list: where nothing needs to change in the reader for them, the load
// threads read them all at once. The others are left to the build.
PeekedExpansions peekExpansions(const SymbolHandleList& list)
{
    PeekedExpansions peeked;
    const size_t count = static_cast<size_t>(list.size());
    peeked.known.assign(count, 0);
    ElfFile* const file = Db().ProgramFile;
    // One load thread reads them in the build's own loop.
    if (!CodeRangesReadAhead(count, file))
        return peeked;
    const UnitBases unitBases(file);
    peeked.Size(count);
    peeked.chunkOrigins.resize(peeked.chunkPieces.size());
    RunBuildChunks(count, PeekedExpansions::ChunkSize, [&](size_t chunk, size_t begin, size_t end) {
        std::vector<CAddrRange>& out = peeked.chunkPieces[chunk];
        out.reserve(end - begin);
        DebugInfoEntry* parsed = nullptr;
        for (size_t k = begin; k < end; ++k) {
            const ELF_SYM_HANDLE h = list[static_cast<qsizetype>(k)];
            DebugInfoEntry* entry = h ? ELF_PeekEntry(file, ELF_DieHandleKey(h)) : nullptr;
            // A member's ranges have no unit base (ELF_GetUnitBaseAddr).
            if (entry && dwarf::die_tag(entry) != DW_TAG_member) {
                const size_t first = out.size();
                I64 unitBase = 0;
                if (unitBases.Find(entry->unit, &unitBase) && AppendPeekedPiecesTo(entry, unitBase, out)) {
                    peeked.known[k] = PeekedExpansions::PiecesKnown;
                    // Only the kept ones' pieces are kept (the build drops
                    // one without any), with their origins.
                    const bool keep = out.size() > first && !IsBelowProgramImage(out[first].start);
                    if (!keep)
                        out.resize(first);
                    else if (ELF_SYM_HANDLE origin = 0; peekOrigin(file, entry, &origin, &parsed)) {
                        peeked.known[k] = PeekedExpansions::OriginKnown;
                        peeked.chunkOrigins[chunk].push_back(
                            {origin, CallSiteGroupAt(out[first].start), parsed});
                    }
                }
            }
            peeked.ends[k] = static_cast<U16>(out.size());
        }
    });
    return peeked;
}
} // namespace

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
    const SymbolHandleList& list = Db().InlineExpansionList;
    PeekedExpansions peeked = peekExpansions(list);
    // Room for every one the read-ahead kept and every one it left: grown
    // on the way, the list faulted in twice its pages.
    size_t keptBound = 0;
    for (size_t k = 0; k < peeked.known.size(); ++k) {
        keptBound += peeked.known[k] != PeekedExpansions::PiecesKnown || peeked.Begin(k) != peeked.End(k);
    }
    byHandle.reserve(keptBound);
    size_t originAt = 0; // the next origin of k's chunk
    for (qsizetype k = 0; k < list.size(); ++k) {
        if (static_cast<size_t>(k) % PeekedExpansions::ChunkSize == 0)
            originAt = 0;
        const ELF_SYM_HANDLE h = list[k];
        if (h == 0)
            continue;
        DebugInfoEntry* entry = nullptr;
        const size_t begin = pieces.size();
        if (peeked.known[static_cast<size_t>(k)]) {
            pieces.insert(pieces.end(), peeked.Begin(static_cast<size_t>(k)), peeked.End(static_cast<size_t>(k)));
        } else {
            entry = ELF_GetDie(h);
            AppendSymAddrPiecesTo(h, entry, pieces);
        }
        const CAddrRange range = pieces.size() > begin ? pieces[begin] : CAddrRange{};
        if (range.size == 0 || IsBelowProgramImage(range.start)) {
            pieces.resize(begin);
            continue;
        }
        ELF_SYM_HANDLE origin = 0;
        U32 callSiteGroup = 0;
        const bool originKnown = peeked.known[static_cast<size_t>(k)] == PeekedExpansions::OriginKnown;
        if (originKnown) {
            PeekedExpansions::Origin& o =
                peeked.chunkOrigins[static_cast<size_t>(k) / PeekedExpansions::ChunkSize][originAt++];
            origin = o.handle;
            callSiteGroup = o.callSiteGroup;
            if (DebugInfoEntry* parsed = std::exchange(o.parsed, nullptr)) {
                // Here the look-up would have read it; another expansion
                // of the same origin may have read it before.
                ELF_FindParsedEntry(Db().ProgramFile, parsed->offset, dwarf::die_in_info(parsed) ? 1 : 0, parsed);
            }
        } else {
            if (!entry)
                entry = ELF_GetDie(h);
            DebugInfoEntry* originEntry = entry ? ELF_AbstractOriginEntry(entry) : nullptr;
            origin = originEntry ? ELF_MakeDieHandle(ELF_EntryFile(entry), originEntry) : 0;
        }
        byHandle.push_back({h, static_cast<U32>(begin), static_cast<U32>(pieces.size()), origin});
        // The call-site rows go in with the line rows of the expansion's
        // code, when a query first reads them.
        if (originKnown)
            DeferCallSiteRowsIn(h, callSiteGroup);
        else
            DeferCallSiteRows(h, range.start);
    }
    // The tables go in once their size is known, in the same order: grown
    // on the way, they rehashed a dozen times.
    const auto keptCount = static_cast<qsizetype>(byHandle.size());
    // The two share nothing they write: one fills beside the other.
    RunBesideBuild(
        [&] {
            Db().SymbolAddrRangeCache.reserve(Db().SymbolAddrRangeCache.size() + keptCount);
            for (const ExpansionPieces::Kept& k : byHandle)
                Db().SymbolAddrRangeCache.insert(k.handle, pieces[k.begin]);
        },
        [&] {
            Db().InlineExpansionsByOrigin.reserve(Db().InlineExpansionsByOrigin.size() + keptCount);
            for (const ExpansionPieces::Kept& k : byHandle)
                Db().InlineExpansionsByOrigin.insert(k.origin, k.handle);
        });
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
