// The symbol lists and function tables of the symbol database build.
#include "debuginfo/symbollayer/SymbolLists.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfDemangle.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/BuildWorkers.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/UnitBases.h"
#include "foundation/AddressRanges.h"
#include "foundation/AllOnes.h"

#include <QDebug>
#include <QtEndian>
#include <QSet>

#include <algorithm>

namespace {

constexpr int MaxSymbolRanges = 100;
constexpr U64 SectionFlagAlloc = 2;
constexpr U64 SectionFlagExec = 4;

U64 SaturatedEnd(const CAddrRange& range)
{
    return range.End();
}

void WarnAboutNulls(const SymbolHandleList& list)
{
    const qsizetype nulls = list.count(ELF_SYM_HANDLE(0));
    if (nulls > 0)
        qWarning() << "Warning: found " << nulls << " null pointers in symbol list";
}

// A range that may hold code: a size, not below the program image.
bool IsPlacedRange(const CAddrRange& range)
{
    return range.size != 0 && !IsBelowProgramImage(range.start);
}

// A usable code range: placed and not at 0, where the linker leaves the
// debug information of the code it dropped.
bool IsCodeRange(const CAddrRange& range)
{
    return range.start != 0 && IsPlacedRange(range);
}

// The functions that do start at address 0 (a reset entry in flash there):
// the ELF function symbols at 0 in a section of the program. A debug
// information function at 0 is one of them when it has one's name; the
// others there are dropped code.
class FunctionsAtZero {
public:
    FunctionsAtZero()
    {
        if (Db().ElfFunctionAddrMin != 0)
            return;
        for (const ELF_SYM_HANDLE h : std::as_const(Db().ElfFunctionSymbolList)) {
            const CAddrRange r = GetSymAddrRange(h);
            if (r.start != 0 || !IsPlacedRange(r) || !HoldsSymbol(h))
                continue;
            // The names come in a shared buffer: copied at once.
            const QByteArray raw(ELF_GetSymName(h));
            names_.insert(raw);
            // A C++ function's debug information names it without its
            // scopes and parameters.
            QByteArray plain(ELF_DemangleName(raw.constData()));
            if (const qsizetype open = plain.indexOf('('); open >= 0)
                plain.truncate(open);
            if (const qsizetype scope = plain.lastIndexOf("::"); scope >= 0)
                plain.remove(0, scope + 2);
            names_.insert(plain);
        }
    }
    // An ELF function symbol there: one defined in a section of the program.
    static bool HoldsSymbol(ELF_SYM_HANDLE h)
    {
        return ELF_GetSectionFlags(Db().ProgramFile, static_cast<U32>(ELF_GetSymSectionIndex(h))) & SectionFlagAlloc;
    }
    bool HoldsDebugFunction(ELF_SYM_HANDLE h) const
    {
        if (names_.isEmpty())
            return false;
        const char* name = ELF_GetSymName(h);
        return name && names_.contains(QByteArray(name));
    }

private:
    QSet<QByteArray> names_;
};

// The first of found address ranges (at most MaxSymbolRanges; ranges holds
// that many of them) in the reader's order, empty ones left out and adjacent
// ones joined (ComputeSymAddrPieces), handed to append; last() is the piece
// appended last, or null.
template <typename Last, typename Append>
void AppendRangesAsPieces(const ElfAddrRange* ranges, int found, Last last, Append append)
{
    // Empty pieces (start == end, which compilers emit for code that was
    // optimised away) cover nothing and must not hide the pieces after them.
    // A piece that starts where the one before it ends joins it.
    CAddrRange* previous = nullptr;
    for (int k = 0; k < std::min(found, MaxSymbolRanges); ++k) {
        if (ranges[k].end <= ranges[k].start)
            continue;
        if (previous && previous->End() == ranges[k].start) {
            previous->size += ranges[k].end - ranges[k].start;
        } else {
            append(CAddrRange{ranges[k].start, ranges[k].end - ranges[k].start});
            previous = last();
        }
    }
}

// The same of the ranges read(count, ranges) gives.
template <typename Read, typename Last, typename Append>
void AppendAddrPieces(Read read, Last last, Append append)
{
    ElfAddrRange ranges[MaxSymbolRanges];
    const int found = read(MaxSymbolRanges, ranges);
    AppendRangesAsPieces(ranges, found, last, append);
}

// The handle's pieces, as AppendAddrPieces hands them on.
template <typename Last, typename Append>
void AppendSymAddrPieces(ELF_SYM_HANDLE handle, Last last, Append append)
{
    const bool relocated = ELF_HasSymbolRelocations();
    AppendAddrPieces(
        [handle, relocated](int count, ElfAddrRange* ranges) {
            return relocated ? ELF_GetSymAddrRangesRelocated(handle, count, ranges)
                             : ELF_GetSymAddrRanges(handle, count, ranges);
        },
        last, append);
}

// FileAddrSpan and FileAddrRanges of every registered file, from its
// function ranges (rangesOf(file): any order, unmerged).
template <typename RangesOf>
void fillFileAddrRanges(RangesOf rangesOf)
{
    Db().FileAddrSpan.clear();
    Db().FileAddrRanges.clear();
    const QList<SourceFileId> files = Db().SourcePaths.keys();
    Db().FileAddrSpan.reserve(files.size());
    Db().FileAddrRanges.reserve(files.size());
    for (const SourceFileId file : files) {
        QAddrRanges ranges = rangesOf(file);
        if (ranges.size() >= 2)
            MergeAddressRanges(ranges, 0);
        if (ranges.isEmpty()) {
            Db().FileAddrSpan.insert(file, CAddrRange{});
        } else {
            const U64 first = ranges.first().start;
            Db().FileAddrSpan.insert(file, CAddrRange{first, SaturatedEnd(ranges.last()) - first});
        }
        Db().FileAddrRanges.insert(file, ranges);
    }
}

} // namespace

void FillSymbolList(SymbolHandleList& list, SymbolCountFunction count, SymbolGetFunction get)
{
    list.clear();
    const U64 n = count(Db().ProgramFile);
    list.reserve(static_cast<qsizetype>(n));
    for (U64 k = 0; k < n; ++k)
        list.append(get(Db().ProgramFile, k));
    WarnAboutNulls(list);
}

void FillScopeSymbolList(SymbolHandleList& list, ELF_SYM_HANDLE handle)
{
    list.clear();
    DebugInfoEntry* entry = ELF_GetDie(handle);
    const U64 n = entry ? ELF_GetNumLocals(entry) : 0;
    list.reserve(static_cast<qsizetype>(n));
    for (U64 k = 0; k < n; ++k)
        list.append(ELF_GetRelatedSymByIndex(ELF_LocalEntry, handle, static_cast<int>(k)));
    WarnAboutNulls(list);
}

QAddrRanges ComputeSymAddrPieces(ELF_SYM_HANDLE handle)
{
    QAddrRanges pieces;
    AppendSymAddrPieces(handle, [&pieces]() -> CAddrRange* { return pieces.isEmpty() ? nullptr : &pieces.last(); },
                        [&pieces](const CAddrRange& piece) { pieces.append(piece); });
    return pieces;
}

void AppendSymAddrPiecesTo(ELF_SYM_HANDLE handle, DebugInfoEntry* entry, std::vector<CAddrRange>& out)
{
    const size_t begin = out.size();
    const auto last = [&out, begin]() { return out.size() == begin ? nullptr : &out.back(); };
    const auto append = [&out](const CAddrRange& piece) { out.push_back(piece); };
    // The entry's own ranges are the handle's unless relocations move them.
    if (entry && !ELF_HasSymbolRelocations()) {
        AppendAddrPieces(
            [entry](int count, ElfAddrRange* ranges) { return ELF_GetEntryAddrRanges(entry, count, ranges); }, last,
            append);
        return;
    }
    AppendSymAddrPieces(handle, last, append);
}

bool AppendPeekedPiecesTo(const DebugInfoEntry* entry, I64 unitBase, std::vector<CAddrRange>& out)
{
    const size_t begin = out.size();
    const auto last = [&out, begin]() { return out.size() == begin ? nullptr : &out.back(); };
    const auto append = [&out](const CAddrRange& piece) { out.push_back(piece); };
    // Most entries have a range or a few: room for a few first (setting up
    // room for every range the pieces may take is much of the read), for
    // all only when there are more. The read changes nothing, so it may be
    // repeated.
    constexpr int FewRanges = 8;
    ElfAddrRange few[FewRanges];
    const int found = ELF_PeekEntryAddrRanges(entry, unitBase, FewRanges, few);
    if (found < 0)
        return false;
    if (found <= FewRanges) {
        AppendRangesAsPieces(few, found, last, append);
        return true;
    }
    ElfAddrRange all[MaxSymbolRanges];
    const int again = ELF_PeekEntryAddrRanges(entry, unitBase, MaxSymbolRanges, all);
    if (again < 0)
        return false;
    AppendRangesAsPieces(all, again, last, append);
    return true;
}

QAddrRanges GetSymAddrPieces(ELF_SYM_HANDLE handle)
{
    // The handle's range (GetSymAddrRange, cached) leads: the later pieces
    // only count when the first one agrees with it.
    const CAddrRange first = GetSymAddrRange(handle);
    const QAddrRanges pieces = ComputeSymAddrPieces(handle);
    if (pieces.isEmpty() || !(pieces.first() == first))
        return first.size == 0 ? QAddrRanges{} : QAddrRanges{first};
    return pieces;
}

CAddrRange ComputeSymAddrRange(ELF_SYM_HANDLE handle)
{
    // The entry's first piece names where it starts and how long its first
    // run is; the range tree and the call-site rows take every piece
    // (ComputeSymAddrPieces).
    const QAddrRanges pieces = ComputeSymAddrPieces(handle);
    return pieces.isEmpty() ? CAddrRange{} : pieces.first();
}

void BuildElfSymbolList()
{
    Db().ElfFunctionAddrMax = 0;
    Db().ElfFunctionAddrMin = U64_ALL_ONES;
    Db().LineAddrMin = U64_ALL_ONES;
    Db().ElfFunctionSymbolList.clear();
    Db().ElfSymbolsByAddr.clear();
    Db().ElfSymbolList.clear();
    Db().ElfSymbolAddrList.clear();
    const bool relocated = ELF_HasSymbolRelocations();
    ElfFile* const file = Db().ProgramFile;

    // The records are read straight from the table: the per-handle queries
    // would resolve every handle several times, and a name is needed only
    // for its first character, so it is neither copied nor cached. Every
    // table is written once, in place: fresh memory costs more than the work.
    using Entry = SortedMultiMap<U64, ELF_SYM_HANDLE>::Entry;
    const U32 count = ELF_GetNumSymbols(file);
    std::vector<Entry> index; // the kept symbols with their addresses, in table order
    index.reserve(count);
    std::vector<bool> isFunction(count);
    U64 codeLabelMin = U64_ALL_ONES;
    Db().ElfSymbolList.reserve(count);
    Db().ElfFunctionSymbolList.reserve(ELF_GetNumFuncSymbols(file));
    for (U32 n = 0; n < count; ++n) {
        const ElfSymbol* record = ELF_GetSymRecord(file, n);
        const ELF_SYM_HANDLE h = record ? ELF_GetSymHandle(file, n) : 0;
        if (h == 0)
            continue;
        // Only a function's address is aligned (ELF_GetSymAddr).
        const bool function = IsElfFunctionType(record->info & 0x0F);
        U64 address = function ? ELF_GetSymAddr(h) : record->value;
        if (relocated)
            address = ELF_RelocateStartAddr(address);
        if (address == U64_ALL_ONES)
            continue;
        if (function) {
            if (IsBelowProgramImage(address))
                continue;
            // Mapping symbols and compiler-local labels are not functions.
            const char* name = ELF_DemangleName(ELF_GetSymNameByIndex(file, n));
            if (name && (name[0] == '?' || name[0] == '$'))
                continue;
            isFunction[n] = true;
            Db().ElfFunctionSymbolList.append(h);
            Db().ElfFunctionAddrMin = std::min(Db().ElfFunctionAddrMin, address);
            Db().ElfFunctionAddrMax = std::max(Db().ElfFunctionAddrMax, address);
        } else if (record->shndx == SHN_ABS) {
            // A value the linker script sets (nm's "A"): listed like any
            // symbol; file and section names are not symbols.
            const U32 type = record->info & 0x0F;
            if (type != STT_NOTYPE && type != STT_OBJECT)
                continue;
        } else {
            const U64 flags = ELF_GetSectionFlags(file, record->shndx);
            if (!(flags & (SectionFlagExec | SectionFlagAlloc)))
                continue;
            // A label heading code (hand-written start-up) below every
            // function keeps its line rows.
            if ((record->info & 0x0F) == STT_NOTYPE && (flags & SectionFlagExec) && (flags & SectionFlagAlloc)
                && !IsBelowProgramImage(address) && ELF_IsLabelName(ELF_GetSymNameByIndex(file, n)))
                codeLabelMin = std::min(codeLabelMin, address);
        }
        index.push_back({address, h});
        Db().ElfSymbolList.append(h);
    }
    // A program without function symbols keeps no line rows.
    Db().LineAddrMin = Db().ElfFunctionAddrMin == U64_ALL_ONES ? U64_ALL_ONES
                                                                : std::min(Db().ElfFunctionAddrMin, codeLabelMin);

    // By address, the symbol table's later symbols first (the handle holds
    // the table index in its low bits); a function symbol comes first for
    // every address that has one (the first of them is put in front once
    // more).
    std::sort(index.begin(), index.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.value > b.value;
    });
    const auto functionAt = [&index, &isFunction](size_t k) { return isFunction[static_cast<U32>(index[k].value)]; };
    // The group of one address that leads with a function, if any, found
    // from its first entry.
    const auto leadingFunction = [&](size_t first, size_t end) -> size_t {
        if (functionAt(first))
            return end;
        for (size_t k = first + 1; k < end; ++k) {
            if (functionAt(k))
                return k;
        }
        return end;
    };
    size_t distinct = 0;
    size_t extra = 0;
    for (size_t i = 0; i < index.size();) {
        size_t end = i + 1;
        while (end < index.size() && index[end].key == index[i].key)
            ++end;
        ++distinct;
        extra += leadingFunction(i, end) != end ? 1 : 0;
        i = end;
    }
    QVector<U64>& addresses = Db().ElfSymbolAddrList;
    addresses.reserve(static_cast<qsizetype>(distinct));
    for (size_t i = 0; i < index.size(); ++i) {
        if (i == 0 || index[i].key != index[i - 1].key)
            addresses.append(index[i].key);
    }
    // The repeated functions go in from the back, so that nothing is
    // overwritten before it is moved.
    size_t read = index.size();
    index.resize(index.size() + extra);
    size_t write = index.size();
    while (read > 0 && write != read) {
        size_t first = read - 1;
        while (first > 0 && index[first - 1].key == index[read - 1].key)
            --first;
        const size_t lead = leadingFunction(first, read);
        const Entry repeated = lead != read ? index[lead] : Entry{};
        for (size_t k = read; k > first; --k)
            index[--write] = index[k - 1];
        if (lead != read)
            index[--write] = repeated;
        read = first;
    }
    Db().ElfSymbolsByAddr.AssignSorted(std::move(index));
}

namespace {
// A list of handles the reader gives by count and index (FillSymbolList),
// and the keys it reads the entries by.
struct EntryListSource {
    SymbolHandleList* list;
    SymbolCountFunction count;
    SymbolGetFunction get;
    ChunkedArray ElfFile::*keys;
};

// The lists as FillSymbolList fills them. Each handle takes a look-up of its
// entry, most of them misses of the cache: the load threads make the
// handles of the entries the reader has read (a look-up of those changes
// nothing), and this thread looks up the others, in order.
template <size_t N>
void fillEntryLists(const EntryListSource (&lists)[N])
{
    ElfFile* const file = Db().ProgramFile;
    if (ELF_LoadThreadCount() <= 1 || !ELF_IsFileReady(file)) {
        for (const EntryListSource& source : lists)
            FillSymbolList(*source.list, source.count, source.get);
        return;
    }
    // The lists one after the other in one run of the threads, each sized
    // here and written in place.
    size_t firsts[N + 1] = {0};
    ELF_SYM_HANDLE* rooms[N] = {};
    constexpr ELF_SYM_HANDLE Unpeeked = ~ELF_SYM_HANDLE(0);
    for (size_t m = 0; m < N; ++m) {
        const size_t count = static_cast<size_t>(lists[m].count(file));
        firsts[m + 1] = firsts[m] + count;
        SymbolHandleList& list = *lists[m].list;
        list.clear();
        list.resize(static_cast<qsizetype>(count), Unpeeked);
        rooms[m] = list.data();
    }
    RunBuildChunks(firsts[N], 1024, [&](size_t, size_t begin, size_t end) {
        size_t m = 0;
        for (size_t i = begin; i < end; ++i) {
            while (i >= firsts[m + 1])
                ++m;
            const ChunkedArray& keys = file->*lists[m].keys;
            const I64 k = static_cast<I64>(i - firsts[m]);
            if (k >= keys.count)
                continue;
            if (const DebugInfoEntry* entry = ELF_PeekEntry(file, ChunkedArrayItemValue(&keys, k)))
                rooms[m][k] = ELF_MakeDieHandle(file, entry);
        }
    });
    for (size_t m = 0; m < N; ++m) {
        SymbolHandleList& list = *lists[m].list;
        for (qsizetype k = 0; k < list.size(); ++k) {
            if (rooms[m][k] == Unpeeked)
                rooms[m][k] = lists[m].get(file, static_cast<U64>(k));
        }
        WarnAboutNulls(list);
    }
}
} // namespace

void BuildDebugInfoLists()
{
    // The two lists only the next steps read, which look each entry up,
    // take their handles from the reader's keys: looking the entries up
    // here as well (to make a handle of each) cost as much as those steps'
    // own look-ups.
    const auto fillFromKeys = [](SymbolHandleList& list, ChunkedArray ElfFile::*keys) {
        list.clear();
        ElfFile* const file = Db().ProgramFile;
        if (!ELF_IsFileReady(file) || (file->*keys).count <= 0)
            return;
        const ChunkedArray& array = file->*keys;
        // A key's handle is the file's handle of key 0 with the key's bits
        // in: the keys are copied a chunk at a time and made handles in
        // place, where a call per key read it and found the file's slot.
        const ELF_SYM_HANDLE prefix = ELF_MakeEntryKeyHandle(file, 0);
        list.resize(static_cast<qsizetype>(array.count));
        if (prefix != 0 && array.itemSize == sizeof(U64)
            && ChunkedArrayReadRange(&array, 0, array.count, list.data()) == array.count) {
            for (ELF_SYM_HANDLE& h : list)
                h = prefix | (qFromLittleEndian(h) & ((U64(1) << 49) - 1));
        } else {
            for (I64 k = 0; k < array.count; ++k)
                list[k] = ELF_MakeEntryKeyHandle(file, ChunkedArrayItemValue(&array, k));
        }
        WarnAboutNulls(list);
    };
    fillFromKeys(Db().InlineExpansionList, &ElfFile::inlineFunctions);
    fillFromKeys(Db().DwarfFunctionList, &ElfFile::functions);
    const EntryListSource lists[] = {
        {&Db().GlobalVariableList, ELF_GetNumGlobals, ELF_GetGlobalHandle, &ElfFile::globals},
        {&Db().NamespaceList, ELF_GetNumNamespaces, ELF_GetNamespaceHandle, &ElfFile::namespaces},
        {&Db().CompileUnitList, ELF_GetNumCompileUnits, ELF_GetCompileUnitHandle, &ElfFile::compileUnits},
        {&Db().TypeList, ELF_GetNumTypes, ELF_GetTypeHandle, &ElfFile::types},
    };
    fillEntryLists(lists);
}

namespace {
// The tags and pieces of the listed functions that the load threads could
// read ahead of the functions list's loop, by chunks of the list in order:
// reading them takes a look-up of each entry, most of them misses of the
// cache. The ones whose reading would change the reader are left to the loop.
struct PeekedFunctions : ChunkedPieces {
    std::vector<U8> known; // per function: its tag and pieces were read
    std::vector<U16> tags;
    // When asked for, per function: whether it is an inlined origin and one
    // of its expansions has code (their ranges cached), or not known.
    enum : U8 { OriginUnknown, NoOrigin, OriginPlaced, OriginUnplaced };
    std::vector<U8> origins;
};

// An entry gives at most MaxSymbolRanges pieces (AppendPeekedPiecesTo).
static_assert(ChunkedPieces::ChunkSize * MaxSymbolRanges <= 0xFFFF, "a chunk's piece count fits its ends");

PeekedFunctions peekFunctions(const SymbolHandleList& list, bool withOrigins)
{
    PeekedFunctions peeked;
    const size_t count = static_cast<size_t>(list.size());
    peeked.known.assign(count, 0);
    ElfFile* const file = Db().ProgramFile;
    // One load thread reads them in the loop itself.
    if (!CodeRangesReadAhead(count, file))
        return peeked;
    const UnitBases unitBases(file);
    peeked.tags.assign(count, 0);
    peeked.Size(count);
    if (withOrigins)
        peeked.origins.assign(count, PeekedFunctions::OriginUnknown);
    const auto& byOrigin = Db().InlineExpansionsByOrigin;
    const auto& ranges = Db().SymbolAddrRangeCache;
    // As the functions list's loop finds it, from the ranges the expansions
    // step cached; unknown when one it would look at is not cached.
    const auto originState = [&byOrigin, &ranges](ELF_SYM_HANDLE h) -> U8 {
        auto it = byOrigin.constFind(h);
        if (it == byOrigin.cend())
            return PeekedFunctions::NoOrigin;
        for (; it != byOrigin.cend() && it.key() == h; ++it) {
            const auto range = ranges.constFind(it.value());
            if (range == ranges.cend())
                return PeekedFunctions::OriginUnknown;
            if (IsCodeRange(*range))
                return PeekedFunctions::OriginPlaced;
        }
        return PeekedFunctions::OriginUnplaced;
    };
    RunBuildChunks(count, PeekedFunctions::ChunkSize, [&](size_t chunk, size_t begin, size_t end) {
        std::vector<CAddrRange>& out = peeked.chunkPieces[chunk];
        for (size_t k = begin; k < end; ++k) {
            const ELF_SYM_HANDLE h = list[static_cast<qsizetype>(k)];
            if (withOrigins)
                peeked.origins[k] = originState(h);
            const DebugInfoEntry* entry = h ? ELF_PeekEntry(file, ELF_DieHandleKey(h)) : nullptr;
            I64 unitBase = 0;
            const size_t first = out.size();
            // A member's ranges have no unit base (ELF_GetUnitBaseAddr).
            if (entry && entry->context && dwarf::die_tag(entry) != DW_TAG_member
                && unitBases.Find(entry->unit, &unitBase) && AppendPeekedPiecesTo(entry, unitBase, out)) {
                peeked.known[k] = 1;
                peeked.tags[k] = dwarf::die_tag(entry);
                // The loop takes a function that is no origin only for code
                // at its first piece: the pieces of the others are not kept.
                if (withOrigins && peeked.origins[k] == PeekedFunctions::NoOrigin
                    && (out.size() == first || !IsPlacedRange(out[first])))
                    out.resize(first);
            }
            peeked.ends[k] = static_cast<U16>(out.size());
        }
    });
    return peeked;
}
} // namespace

CAddrRange FunctionFacts::Range(size_t k) const
{
    const U32 begin = PieceBegin(k);
    return begin < pieceEnds[k] ? pieces[begin] : CAddrRange{};
}

void BuildFunctionList(FunctionFacts& facts)
{
    Db().FunctionList.clear();
    facts = FunctionFacts();
    // Every candidate's pieces are read once here; the later steps take them
    // from the facts instead of asking the reader again. Only picks are
    // kept: candidate k's pieces end at its pieceEnd and begin where k - 1's
    // end.
    struct Candidate {
        ELF_SYM_HANDLE handle;
        U32 tag;
        U32 pieceEnd;
    };
    std::vector<Candidate> candidates;
    std::vector<CAddrRange> candidatePieces;
    candidates.reserve(static_cast<size_t>(Db().DwarfFunctionList.size()));
    candidatePieces.reserve(candidates.capacity());
    // A function's pieces and tag: read ahead (peeked), or read here from
    // one look-up of its entry.
    PeekedFunctions peeked = peekFunctions(Db().DwarfFunctionList, true);
    std::vector<CAddrRange> pieces;
    const CAddrRange* piecesBegin = nullptr;
    const CAddrRange* piecesEnd = nullptr;
    U32 tag = 0;
    const auto readPieces = [&](ELF_SYM_HANDLE h) {
        pieces.clear();
        DebugInfoEntry* entry = ELF_GetDie(h);
        AppendSymAddrPiecesTo(h, entry, pieces);
        tag = entry && entry->context ? dwarf::die_tag(entry) : ELF_GetSymTag(h);
        piecesBegin = pieces.data();
        piecesEnd = pieces.data() + pieces.size();
        return pieces.empty() ? CAddrRange{} : pieces.front();
    };
    const auto readPeeked = [&](const PeekedFunctions& from, qsizetype k, ELF_SYM_HANDLE h) {
        const size_t at = static_cast<size_t>(k);
        if (!from.known[at])
            return readPieces(h);
        tag = from.tags[at];
        piecesBegin = from.Begin(at);
        piecesEnd = from.End(at);
        return piecesBegin == piecesEnd ? CAddrRange{} : *piecesBegin;
    };
    const auto keep = [&](ELF_SYM_HANDLE h) {
        candidatePieces.insert(candidatePieces.end(), piecesBegin, piecesEnd);
        candidates.push_back({h, tag, static_cast<U32>(candidatePieces.size())});
        return static_cast<U32>(candidates.size() - 1);
    };

    // Picks are keyed by the whole start address; functions that exist only
    // inlined are kept once per origin entry: a template instantiated in
    // several units, every lambda's operator() and the members of class
    // templates share names, and each has expansions of its own.
    struct Pick {
        U64 size;
        U32 candidate;
    };
    QHash<U64, Pick> picksByStart;
    SymbolHandleList inlinedOrigins;
    // Per inlined origin: where its tag and pieces were read ahead.
    struct PeekedAt {
        const PeekedFunctions* peeked;
        qsizetype at;
    };
    std::vector<PeekedAt> inlinedPeeked;
    QSet<ELF_SYM_HANDLE> originsSeen;
    // At most an origin per expansion: room made once.
    originsSeen.reserve(Db().InlineExpansionsByOrigin.size());
    inlinedPeeked.reserve(static_cast<size_t>(Db().InlineExpansionsByOrigin.size()));
    inlinedOrigins.reserve(Db().InlineExpansionsByOrigin.size());

    const auto largerThanKnown = [&picksByStart](const CAddrRange& r) {
        const auto it = picksByStart.constFind(r.start);
        return it == picksByStart.constEnd() || it->size < r.size;
    };
    const bool anyExpansions = !Db().InlineExpansionsByOrigin.isEmpty();
    const FunctionsAtZero atZero;

    for (qsizetype k = 0; k < Db().DwarfFunctionList.size(); ++k) {
        const ELF_SYM_HANDLE h = Db().DwarfFunctionList.at(k);
        const U8 origin = peeked.origins.empty() ? PeekedFunctions::OriginUnknown
                                                 : peeked.origins[static_cast<size_t>(k)];
        const bool isOrigin = origin == PeekedFunctions::OriginUnknown
            ? anyExpansions && Db().InlineExpansionsByOrigin.contains(h)
            : origin != PeekedFunctions::NoOrigin;
        if (!isOrigin) {
            const CAddrRange r = readPeeked(peeked, k, h);
            if (!IsPlacedRange(r) || (r.start == 0 && !atZero.HoldsDebugFunction(h)) || !largerThanKnown(r))
                continue;
            picksByStart.insert(r.start, Pick{r.size, keep(h)});
        } else {
            // The expansions in place, without a copy of their list.
            const auto& byOrigin = Db().InlineExpansionsByOrigin;
            bool placed = origin == PeekedFunctions::OriginPlaced;
            for (auto it = byOrigin.constFind(h);
                 origin == PeekedFunctions::OriginUnknown && !placed && it != byOrigin.cend() && it.key() == h; ++it)
                placed = IsCodeRange(GetSymAddrRange(it.value()));
            if (!placed || originsSeen.contains(h))
                continue;
            originsSeen.insert(h);
            inlinedOrigins.append(h);
            inlinedPeeked.push_back({&peeked, k});
        }
    }
    // Origins the reader does not list as functions (a lambda's operator()
    // defined inside another function) have expansions all the same. Their
    // tags and pieces are read ahead as the listed functions' are: the
    // others in the order they come.
    SymbolHandleList unlisted;
    {
        QSet<ELF_SYM_HANDLE> unlistedSeen;
        // A key comes once per expansion, its expansions one after another:
        // only its first is looked up.
        ELF_SYM_HANDLE previous = 0;
        for (auto it = Db().InlineExpansionsByOrigin.keyBegin(); it != Db().InlineExpansionsByOrigin.keyEnd(); ++it) {
            const ELF_SYM_HANDLE origin = *it;
            if (origin == previous)
                continue;
            previous = origin;
            if (origin == 0 || originsSeen.contains(origin) || unlistedSeen.contains(origin))
                continue;
            unlistedSeen.insert(origin);
            unlisted.append(origin);
        }
    }
    PeekedFunctions unlistedPeeked = peekFunctions(unlisted, false);
    for (qsizetype n = 0; n < unlisted.size(); ++n) {
        const ELF_SYM_HANDLE origin = unlisted.at(n);
        // The tag IsFunctionSym would read and keep, read ahead.
        if (unlistedPeeked.known[static_cast<size_t>(n)] && !Db().SymbolTagCache.contains(origin))
            Db().SymbolTagCache.insert(origin, unlistedPeeked.tags[static_cast<size_t>(n)]);
        if (!IsFunctionSym(origin))
            continue;
        originsSeen.insert(origin);
        inlinedOrigins.append(origin);
        inlinedPeeked.push_back({&unlistedPeeked, n});
    }

    for (const ELF_SYM_HANDLE h : std::as_const(Db().ElfFunctionSymbolList)) {
        const CAddrRange r = readPieces(h);
        if (!IsPlacedRange(r) || (r.start == 0 && !FunctionsAtZero::HoldsSymbol(h)) || !largerThanKnown(r))
            continue;
        picksByStart.insert(r.start, Pick{r.size, keep(h)});
    }
    Db().ElfFunctionSymbolList.clear();

    const qsizetype total = picksByStart.size() + inlinedOrigins.size();
    Db().FunctionList.reserve(total);
    facts.tags.reserve(static_cast<size_t>(total));
    facts.pieceEnds.reserve(static_cast<size_t>(total));
    facts.pieces.reserve(static_cast<size_t>(total));
    const auto take = [&facts](ELF_SYM_HANDLE h, U32 tag, const CAddrRange* begin, const CAddrRange* end) {
        Db().FunctionList.append(h);
        facts.tags.push_back(tag);
        facts.pieces.insert(facts.pieces.end(), begin, end);
        facts.pieceEnds.push_back(static_cast<U32>(facts.pieces.size()));
    };
    for (const Pick& pick : std::as_const(picksByStart)) {
        const Candidate& c = candidates[pick.candidate];
        const U32 begin = pick.candidate == 0 ? 0 : candidates[pick.candidate - 1].pieceEnd;
        take(c.handle, c.tag, candidatePieces.data() + begin, candidatePieces.data() + c.pieceEnd);
    }
    for (qsizetype n = 0; n < inlinedOrigins.size(); ++n) {
        const PeekedAt& from = inlinedPeeked[static_cast<size_t>(n)];
        readPeeked(*from.peeked, from.at, inlinedOrigins.at(n));
        take(inlinedOrigins.at(n), tag, piecesBegin, piecesEnd);
    }
    Db().DwarfFunctionList = SymbolHandleList(); // read once: its room goes too
    // What the facts now hold goes before the caches below grow.
    inlinedPeeked = std::vector<PeekedAt>();
    peeked = PeekedFunctions();
    unlistedPeeked = PeekedFunctions();
    candidates = std::vector<Candidate>();
    candidatePieces = std::vector<CAddrRange>();
    pieces = std::vector<CAddrRange>();
    picksByStart = QHash<U64, Pick>();
    originsSeen = QSet<ELF_SYM_HANDLE>();

    // The queries after the open ask the functions' tags and ranges most:
    // they find them known.
    // The two share nothing they write: one fills beside the other.
    RunBesideBuild(
        [&facts, total] {
            Db().SymbolTagCache.reserve(Db().SymbolTagCache.size() + total);
            for (qsizetype k = 0; k < total; ++k) {
                if (const ELF_SYM_HANDLE h = Db().FunctionList.at(k))
                    Db().SymbolTagCache.insert(h, facts.tags[static_cast<size_t>(k)]);
            }
        },
        [&facts, total] {
            Db().SymbolAddrRangeCache.reserve(Db().SymbolAddrRangeCache.size() + total);
            for (qsizetype k = 0; k < total; ++k) {
                if (const ELF_SYM_HANDLE h = Db().FunctionList.at(k))
                    Db().SymbolAddrRangeCache.insert(h, facts.Range(static_cast<size_t>(k)));
            }
        });
}

namespace {
// IsFunctionSym of a handle whose tag is known.
bool isFunctionWithTag(ELF_SYM_HANDLE handle, U32 tag)
{
    if (handle == 0)
        return false;
    if (IsElfSymHandle(handle))
        return IsElfFunctionType(tag);
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}
} // namespace

void FillFunctionRangeRecords(const FunctionFacts& facts, const ExpansionPieces& expansions)
{
    Db().FunctionRangeRecords.clear();
    // The functions' pieces and at most every kept expansion's.
    Db().FunctionRangeRecords.reserve(static_cast<qsizetype>(facts.pieces.size() + expansions.pieces.size()));
    // One record per piece. The last address is stored as end - 2, so a
    // 1-byte piece covers nothing; it is left out rather than let end - 2
    // wrap at address 0.
    const auto piecesOf = [&facts, &expansions](size_t k, auto add) {
        // The tag the functions list read (and cached) for it.
        const ELF_SYM_HANDLE h = Db().FunctionList.at(static_cast<qsizetype>(k));
        if (!isFunctionWithTag(h, facts.tags[k]))
            return;
        for (U32 p = facts.PieceBegin(k); p < facts.pieceEnds[k]; ++p)
            add(facts.pieces[p], h);
        // The expansion's pieces as the build read them: GetSymAddrPieces
        // would read them again (its range, cached then, is their first).
        const auto& byOrigin = Db().InlineExpansionsByOrigin;
        for (auto it = byOrigin.constFind(h); it != byOrigin.cend() && it.key() == h; ++it) {
            const auto [begin, end] = expansions.Of(it.value());
            for (const CAddrRange* r = begin; r != end; ++r)
                add(*r, it.value());
        }
    };
    const auto usable = [](const CAddrRange& r) { return r.size >= 2 && !IsBelowProgramImage(r.start); };
    const size_t count = static_cast<size_t>(Db().FunctionList.size());
    // Most of the time goes to the look-ups of the functions' expansions:
    // without any, the records are quicker made here than threads started.
    if (ELF_LoadThreadCount() <= 1 || Db().InlineExpansionsByOrigin.isEmpty()) {
        for (size_t k = 0; k < count; ++k) {
            piecesOf(k, [&usable](const CAddrRange& r, ELF_SYM_HANDLE h) {
                if (usable(r))
                    AddFunctionRangeRecord(r.start, SaturatedEnd(r) - 2, h);
            });
        }
        return;
    }
    // The load threads make the records of chunks of the functions, which
    // go in in order.
    constexpr size_t ChunkSize = 1024;
    std::vector<std::vector<AddressRangeRecord>> chunkRecords(BuildChunkCount(count, ChunkSize));
    RunBuildChunks(count, ChunkSize, [&](size_t chunk, size_t begin, size_t end) {
        std::vector<AddressRangeRecord>& out = chunkRecords[chunk];
        for (size_t k = begin; k < end; ++k) {
            piecesOf(k, [&usable, &out](const CAddrRange& r, ELF_SYM_HANDLE h) {
                if (usable(r))
                    out.push_back(AddressRangeRecord{r.start, SaturatedEnd(r) - 2, h});
            });
        }
    });
    for (std::vector<AddressRangeRecord>& records : chunkRecords) {
        for (const AddressRangeRecord& r : records)
            AddFunctionRangeRecord(r.start, r.last, r.handle);
        records = std::vector<AddressRangeRecord>();
    }
}

void BuildFunctionsByFile(const FunctionFacts& facts)
{
    Db().FunctionsByFile.clear();
    Db().FunctionsByFileBuilt = false;
    const size_t functions = static_cast<size_t>(Db().FunctionList.size());
    Db().FunctionFileTags = facts.tags;
    Db().FunctionFileRanges.resize(functions);
    for (size_t k = 0; k < functions; ++k)
        Db().FunctionFileRanges[k] = facts.Range(k);
}

void EnsureFunctionsByFile()
{
    if (Db().FunctionsByFileBuilt)
        return;
    Db().FunctionsByFileBuilt = true;
    // The probes below read the table from the load threads: every row is
    // read first, here.
    EnsureAllLines();
    Db().FunctionsByFile.clear();
    // The functions, then every inline expansion, with their ranges and tags.
    std::vector<ELF_SYM_HANDLE> handles(Db().FunctionList.cbegin(), Db().FunctionList.cend());
    std::vector<CAddrRange> ranges = std::move(Db().FunctionFileRanges);
    std::vector<U32> tags = std::move(Db().FunctionFileTags);
    Db().FunctionFileRanges = {};
    Db().FunctionFileTags = {};
    ranges.resize(handles.size());
    tags.resize(handles.size());
    for (const ELF_SYM_HANDLE e : std::as_const(Db().InlineExpansionsByOrigin)) {
        handles.push_back(e);
        ranges.push_back(GetSymAddrRange(e));
        tags.push_back(ELF_GetSymTag(e));
    }
    // Which file each one's code starts in: line table probes only, so they
    // run on the load threads, in address order, where one probe finds the
    // table rows the one before it read.
    std::vector<U32> byStart(handles.size());
    for (size_t k = 0; k < byStart.size(); ++k)
        byStart[k] = static_cast<U32>(k);
    std::sort(byStart.begin(), byStart.end(), [&ranges](U32 a, U32 b) { return ranges[a].start < ranges[b].start; });
    std::vector<SourceFileId> files(handles.size());
    RunBuildChunks(handles.size(), 2048, [&ranges, &files, &byStart](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const U32 k = byStart[i];
            const CAddrRange& r = ranges[k];
            const bool hasLines = HasLineRowsAt(r.start) || LineStartAfter(r.start) < SaturatedEnd(r);
            files[k] = hasLines ? SourceFileOfAddr(r.start) : UnknownSourceFileId;
        }
    });
    // The file's function ranges are gathered on the way, for
    // FileAddrRanges: the same functions, without the inline expansions.
    QHash<SourceFileId, QAddrRanges> rangesByFile;
    for (size_t k = 0; k < handles.size(); ++k) {
        if (files[k] == UnknownSourceFileId)
            continue;
        Db().FunctionsByFile.insert(files[k], handles[k]);
        if (tags[k] != DW_TAG_inlined_subroutine)
            rangesByFile[files[k]].append(ranges[k]);
    }
    fillFileAddrRanges([&rangesByFile](SourceFileId file) { return rangesByFile.take(file); });
}

void BuildFileAddrRanges()
{
    if (!Db().FunctionsByFileBuilt) {
        EnsureFunctionsByFile();
        return;
    }
    fillFileAddrRanges([](SourceFileId file) {
        QAddrRanges ranges;
        const auto functions = Db().FunctionsByFile.values(file);
        for (const ELF_SYM_HANDLE h : functions) {
            if (ELF_GetSymTag(h) != DW_TAG_inlined_subroutine)
                ranges.append(GetSymAddrRange(h));
        }
        return ranges;
    });
}

U64 GetFileCodeSize(SourceFileId file)
{
    QMutexLocker lock(&SymbolLayerMutex);
    EnsureFunctionsByFile();
    U64 total = 0;
    for (const CAddrRange& r : Db().FileAddrRanges.value(file))
        total += r.size;
    return total;
}
