// Lazy lookup indexes and the finders over them.
#include "debuginfo/symbollayer/SymbolIndexes.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/ElfDemangle.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/symbollayer/BuildWorkers.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/ScopeNames.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr U32 SymbolIndexesAttrDeclFile = 58;
constexpr U32 SymbolIndexesAttrDeclLine = 59;

// True when the entry is indexed under name: its own name, or for a
// compilation unit also the file-name part of it.
bool IsIndexedUnder(ELF_SYM_HANDLE h, const QString& name)
{
    const char* raw = ELF_GetSymNameDemangled(h);
    if (!raw || !*raw)
        return false;
    const QString own = QString::fromUtf8(raw);
    if (own == name)
        return true;
    return GetSymbolTag(h) == DW_TAG_compile_unit && SourceFileNameOf(own) == name;
}

// The index is keyed by a 32-bit hash; names that merely share it are
// dropped here so that no caller sees another symbol under this name.
SymbolHandleList FindByName(const SymbolHandleList& list, SymbolNameIndex& index, const QString& name)
{
    if (index.isEmpty() && !list.isEmpty())
        BuildSymbolNameHash(list, index);
    SymbolHandleList found = index.values(StringHash(name));
    found.removeIf([&name](ELF_SYM_HANDLE h) { return !IsIndexedUnder(h, name); });
    return found;
}

SymbolHandleList FindByAddr(const SymbolHandleList& list, SymbolMultiIndex& index, U64 address)
{
    if (index.isEmpty() && !list.isEmpty())
        BuildSymbolAddrHash(list, index);
    return index.values(address);
}

SymbolHandleList FindLocalsByName(const QString& name)
{
    if (Db().LocalSymbolsByName.isEmpty() && !Db().LocalSymbolList.isEmpty())
        ++Db().Work.localNameIndexBuilds;
    return FindByName(Db().LocalSymbolList, Db().LocalSymbolsByName, name);
}

} // namespace

namespace {
// StringHash of the name as text. A name of ASCII characters hashes alike as
// bytes and as text: the usual name needs no text made of it, and its bytes
// are hashed in the same pass that finds them ASCII. Four bytes a step: their
// products with the powers of 33 do not wait on one another, where a byte at
// a time waited on the last (a demangled C++ name runs to a hundred).
U32 NameTextHash(const char* raw)
{
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    const size_t length = std::strlen(raw);
    U32 hash = 5381;
    unsigned char high = 0;
    size_t k = 0;
    for (; k + 4 <= length; k += 4) {
        high |= p[k] | p[k + 1] | p[k + 2] | p[k + 3];
        hash = hash * (33u * 33u * 33u * 33u) + p[k] * (33u * 33u * 33u) + p[k + 1] * (33u * 33u) + p[k + 2] * 33u
               + p[k + 3];
    }
    for (; k < length; ++k) {
        high |= p[k];
        hash = hash * 33u + p[k];
    }
    return high < 0x80 ? hash : StringHash(QString::fromUtf8(raw));
}

// ELF_GetSymNameDemangled, and whether GetSymbolTag is a compilation unit's,
// with one look-up of a debug-information handle's entry instead of two.
const char* NameAndUnitTag(ELF_SYM_HANDLE h, bool* unit)
{
    DebugInfoEntry* entry = IsElfSymHandle(h) ? nullptr : ELF_GetDie(h);
    if (!entry) {
        const char* raw = ELF_GetSymNameDemangled(h);
        *unit = raw && *raw && GetSymbolTag(h) == DW_TAG_compile_unit;
        return raw;
    }
    *unit = entry->context && dwarf::die_tag(entry) == DW_TAG_compile_unit;
    return ELF_DemangleName(ELF_GetEntryName(entry, 0));
}

// ELF_GetEntryName copies a name into a buffer of this size: a longer one is
// cut there, which the short way leaves to the long one.
constexpr size_t EntryNameRoom = 2048;
// Links the short way follows from an entry to its name: within the long
// way's limits on declarations and origins followed.
constexpr int MaxNameSteps = 4;

// The own name of the .debug_info entry at offset, read in place: false
// when the entry is not what the short way knows (see entry_name_facts).
bool NameFactsAt(const ElfFile* file, U64 offset, dwarf::EntryNameFacts* facts)
{
    const I64 index = ELF_EntryIndex(file, ELF_MakeEntryKey(offset, true));
    if (index < 0 || offset > 0x7FFFFFFFu)
        return false;
    const DwarfUnit* unit = dwarf::loaded_unit_holding(file->dwarf, offset, DW_UNIT_COMPILE);
    return unit && dwarf::entry_name_facts(file->dwarf, unit, offset, facts);
}

// NameAndUnitTag without reading entries: the name of a registered
// .debug_info entry that has one of its own, or whose abstract origin (else
// the declaration it completes) has one, is read from the unit's bytes; a symbol-table
// entry's from the table. Null when only the long way tells (the entry has
// no such name, or is not one the short way knows). Only reads: several
// threads may run it at once.
// files: the ready file of each of the two file slots a handle names, or null.
const char* ShortNameAndUnitTag(ELF_SYM_HANDLE h, const ElfFile* const files[2], bool* unit)
{
    if ((h >> 52) != ELF_HandleTag || (h & (U64(1) << 50)))
        return nullptr;
    const ElfFile* file = files[(h >> 49) & 1];
    if (IsElfSymHandle(h)) {
        // A symbol-table entry: its name from the table (its type is never
        // a compilation unit's tag).
        const U32 symbol = static_cast<U32>(h);
        if (!file || !ELF_IsElfSymHandle(h) || static_cast<I32>(symbol) < 0 || symbol >= file->symbolCount)
            return nullptr;
        *unit = false;
        return ELF_DemangleName(ELF_GetSymNameByIndex(file, symbol));
    }
    const U64 key = h & ((U64(1) << 49) - 1);
    if (!file || !file->dwarf || !ELF_EntryKeyInInfo(key))
        return nullptr;
    // The entry must be registered, as ELF_GetDie finds it.
    const EntryInfo* info = ELF_FindDieInfoRecord(file, key);
    if (!info || (!info->entry() && !info->unread))
        return nullptr;
    const U64 offset = ELF_EntryKeyOffset(key);
    dwarf::EntryNameFacts own;
    if (const DebugInfoEntry* entry = info->unread ? nullptr : info->entry(); entry && entry->name && entry->context) {
        // A read entry with a name of its own (a C program's usual one)
        // has it at hand.
        own.tag = dwarf::die_tag(entry);
        own.name = entry->name;
    } else if (!NameFactsAt(file, offset, &own)) {
        return nullptr;
    }
    // The origin first, else the declaration it completes, as the entry's
    // name is looked for, a few steps along (an out-of-line copy's origin
    // takes its name from its declaration); a link to the entry itself is
    // none.
    dwarf::EntryNameFacts at = own;
    U64 atOffset = offset;
    for (int step = 0; !at.name; ++step) {
        const U64 target = at.origin != 0 ? at.origin : at.declaration;
        if (step == MaxNameSteps || target == 0 || target == atOffset || !NameFactsAt(file, target, &at))
            return nullptr;
        atOffset = target;
    }
    const char* name = at.name;
    if (strnlen(name, EntryNameRoom) >= EntryNameRoom - 1)
        return nullptr;
    *unit = own.tag == DW_TAG_compile_unit;
    return ELF_DemangleName(name);
}

// A list entry's place in the name index: the hash of its name, or none.
struct NameSlot {
    U32 hash = 0;
    enum : U8 { None, Named, Unit, Long } kind = None;
};

// A stable sort by key, a byte at a time from the lowest: a third of the
// time a comparison sort took over a large program's names.
void SortByHashKeepingOrder(std::vector<SymbolNameIndex::Entry>& entries)
{
    std::vector<SymbolNameIndex::Entry> sorted(entries.size());
    for (unsigned shift = 0; shift < 32; shift += 8) {
        size_t starts[257] = {};
        for (const SymbolNameIndex::Entry& e : entries)
            ++starts[((e.key >> shift) & 0xFF) + 1];
        for (size_t b = 1; b <= 256; ++b)
            starts[b] += starts[b - 1];
        for (const SymbolNameIndex::Entry& e : entries)
            sorted[starts[(e.key >> shift) & 0xFF]++] = e;
        entries.swap(sorted);
    }
}

// Fills the places of list[begin, end) the short way; Long marks those left
// to the long way.
void HashNamesShort(const SymbolHandleList& list, const ElfFile* const files[2], size_t begin, size_t end,
                    std::vector<NameSlot>& places)
{
    for (size_t k = begin; k < end; ++k) {
        const ELF_SYM_HANDLE h = list[static_cast<qsizetype>(k)];
        if (h == 0)
            continue;
        bool unit = false;
        const char* raw = ShortNameAndUnitTag(h, files, &unit);
        if (!raw) {
            places[k].kind = NameSlot::Long;
            continue;
        }
        if (!*raw)
            continue;
        places[k] = NameSlot{NameTextHash(raw), unit ? NameSlot::Unit : NameSlot::Named};
    }
}
} // namespace

void BuildSymbolNameHash(const SymbolHandleList& list, SymbolNameIndex& index)
{
    // The names are read on the load threads: the short way only reads the
    // store and the sections. The entries it cannot name are named here, one
    // after another (reading them writes to the store).
    const ElfFile* files[2] = {};
    for (int slot = 0; slot < 2; ++slot) {
        const ElfFile* file = ELF_GetSlotFile(slot);
        files[slot] = ELF_IsFileReady(file) ? file : nullptr;
    }
    std::vector<NameSlot> places(static_cast<size_t>(list.size()));
    RunBuildChunks(places.size(), 1024, [&list, &files, &places](size_t, size_t begin, size_t end) {
        HashNamesShort(list, files, begin, end, places);
    });
    for (size_t k = 0; k < places.size(); ++k) {
        if (places[k].kind != NameSlot::Long)
            continue;
        bool unit = false;
        const char* raw = NameAndUnitTag(list[static_cast<qsizetype>(k)], &unit);
        places[k] = raw && *raw ? NameSlot{NameTextHash(raw), unit ? NameSlot::Unit : NameSlot::Named} : NameSlot{};
    }
    // A key's handles come back in list order, and a compilation unit's
    // file name ahead of its name: the order the lookups have always had.
    std::vector<SymbolNameIndex::Entry> entries;
    entries.reserve(static_cast<size_t>(list.size()));
    for (qsizetype k = 0; k < list.size(); ++k) {
        const NameSlot& place = places[static_cast<size_t>(k)];
        if (place.kind == NameSlot::None)
            continue;
        const ELF_SYM_HANDLE h = list[k];
        if (place.kind == NameSlot::Unit) {
            bool unit = false;
            const char* raw = ShortNameAndUnitTag(h, files, &unit);
            const QString name = QString::fromUtf8(raw ? raw : NameAndUnitTag(h, &unit));
            const QString fileName = SourceFileNameOf(name);
            if (fileName != name)
                entries.push_back({StringHash(fileName), h});
        }
        entries.push_back({place.hash, h});
    }
    SortByHashKeepingOrder(entries);
    index.MergeSorted(std::move(entries));
}

void BuildDeclLineHash(const SymbolHandleList& list)
{
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        DebugInfoEntry* entry = ELF_GetDie(list[k]);
        if (!entry)
            continue;
        bool found = false;
        const U64 line = ELF_GetAttrUnsigned(entry, SymbolIndexesAttrDeclLine, &found);
        if (!found || line == 0)
            continue;
        const SourceFileId file = FileIdOfPath(ELF_GetDieFileName(entry, SymbolIndexesAttrDeclFile));
        Db().GlobalSymbolsByDeclLine.insert((U64(file) << 32) + (line & 0xFFFFFFFFu), list[k]);
    }
}

void BuildSymbolAddrHash(const SymbolHandleList& list, SymbolMultiIndex& index)
{
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        if (list[k] == 0)
            continue;
        const U64 address = GetSymbolAddress(list[k], true);
        if (address != U64_ALL_ONES)
            index.insert(address, list[k]);
    }
}

SymbolHandleList FindGlobalSymbolsByName(const QString& name)
{
    return FindByName(Db().GlobalSymbolList, Db().GlobalSymbolsByName, name);
}

SymbolHandleList FindGlobalSymbolsAtDeclLine(const CSrcLoc& location)
{
    if (Db().GlobalSymbolsByDeclLine.isEmpty() && !Db().GlobalSymbolList.isEmpty())
        BuildDeclLineHash(Db().GlobalSymbolList);
    return Db().GlobalSymbolsByDeclLine.values((U64(location.fileId) << 32) + location.line);
}

SymbolHandleList FindGlobalSymbolsAtAddr(U64 address)
{
    return FindByAddr(Db().GlobalSymbolList, Db().GlobalSymbolsByAddr, address);
}

namespace {
// The object of a member function: its object pointer. In a lambda the
// object pointer is the closure, and the "this" it captured (a local of
// that name) is the object.
// The owner's object pointer, else the "this" a lambda captured among the
// locals found by findLocals.
template <typename FindLocals>
ELF_SYM_HANDLE ObjectAmong(ELF_SYM_HANDLE owner, FindLocals findLocals)
{
    const ELF_SYM_HANDLE self = ELF_GetRelatedSym(ELF_ObjectPointerEntry, owner);
    const SymbolHandleList captured = findLocals(QStringLiteral("this"));
    if (self != 0 && GetSymbolDisplayName(self, SYMBOL_NAME_PLAIN) == QLatin1String("this")) {
        // The out-of-line copy of a function that is also inlined names its
        // object pointer through the abstract instance, whose parameter has
        // no location: the copy's own parameter of that origin has.
        for (const ELF_SYM_HANDLE h : captured) {
            if (ELF_GetRelatedSym(ELF_AbstractOriginEntry, h) == self)
                return h;
        }
        return self;
    }
    return captured.isEmpty() ? self : captured.first();
}

ELF_SYM_HANDLE ObjectOf(ELF_SYM_HANDLE owner)
{
    return ObjectAmong(owner, [](const QString& name) { return FindLocalsByName(name); });
}
} // namespace

SymbolHandleList FindLocalSymbolsByName(const QString& name)
{
    if (name == QLatin1String("this")) {
        const ELF_SYM_HANDLE self = ObjectOf(Db().CurrentScopeFunction);
        if (self != 0)
            return {self};
    }
    return FindLocalsByName(name);
}

SymbolHandleList FindLocalSymbolsByNameAmong(const SymbolHandleList& locals, ELF_SYM_HANDLE function,
                                            const QString& name)
{
    const auto named = [&locals](const QString& wanted) {
        SymbolHandleList found;
        for (const ELF_SYM_HANDLE h : locals) {
            if (h != 0 && IsIndexedUnder(h, wanted))
                found.append(h);
        }
        return found;
    };
    if (name == QLatin1String("this")) {
        const ELF_SYM_HANDLE self = ObjectAmong(function, named);
        if (self != 0)
            return {self};
    }
    return named(name);
}

ELF_SYM_HANDLE FindLocalSymbolAtAddr(U64 address)
{
    if (Db().LocalSymbolsByAddr.isEmpty() && !Db().LocalSymbolList.isEmpty())
        ++Db().Work.localAddrIndexBuilds;
    const SymbolHandleList found = FindByAddr(Db().LocalSymbolList, Db().LocalSymbolsByAddr, address);
    return found.isEmpty() ? 0 : found.first();
}

SymbolHandleList FindTypesByName(const QString& name)
{
    return FindByName(Db().TypeList, Db().TypesByName, name);
}

SymbolHandleList FindElfSymbolsByName(const QString& name)
{
    return FindByName(Db().ElfSymbolList, Db().ElfSymbolsByName, name);
}

SymbolHandleList FindElfSymbolsAtAddr(U64 address)
{
    // Built with the symbol list (BuildElfSymbolList), never empty beside it.
    return Db().ElfSymbolsByAddr.values(address);
}

void SortSymbolList(SymbolHandleList& list)
{
    if (list.size() < 2)
        return;
    SymbolHandleList expansions;
    SymbolHandleList entries;
    SymbolHandleList elfSymbols;
    for (const ELF_SYM_HANDLE h : std::as_const(list)) {
        if (IsElfSymHandle(h))
            elfSymbols.append(h);
        else if (GetSymbolTag(h) == DW_TAG_inlined_subroutine)
            expansions.prepend(h);
        else
            entries.append(h);
    }
    list = expansions + entries + elfSymbols;
}

ELF_SYM_HANDLE GetThisSymbol(ELF_SYM_HANDLE handle)
{
    return ObjectOf(handle != 0 ? handle : Db().CurrentScopeFunction);
}

SymbolHandleList CollectSymbolsBeforeLine(const CSrcLoc& location)
{
    EnsureLinesOfFile(location.fileId);
    const auto hasLineRow = [&location](U32 line) {
        return Db().LinesByFileLine.contains(LineKey{location.fileId, line});
    };
    U32 low = 0;
    for (U32 l = location.line; l-- > 0;) {
        if (hasLineRow(l)) {
            low = l;
            break;
        }
    }
    SymbolHandleList result;
    for (U32 l = location.line; l-- > low;) {
        result = FindGlobalSymbolsAtDeclLine(CSrcLoc{location.fileId, l, 0, 0});
        if (!result.isEmpty())
            break;
        if (hasLineRow(l)) {
            const ELF_SYM_HANDLE f = FunctionAtAddr(LowestLineAddrOf(location.fileId, l), true);
            if (f != 0 && !IsElfSymHandle(f)) {
                result = {f};
                break;
            }
        }
    }
    if (!result.isEmpty())
        result += GetEnclosingScopes(result.first());
    return result;
}

SourceFileId FindSourceFileByName(const QString& name)
{
    for (auto it = Db().SourceFileNames.constBegin(); it != Db().SourceFileNames.constEnd(); ++it) {
        if (it.value().compare(name, Qt::CaseInsensitive) == 0 && Db().SourcePaths.contains(it.key()))
            return it.key();
    }
    return UnknownSourceFileId;
}

int CountSymbolsNamed(const QString& name)
{
    int count = 0;
    const auto countIn = [&count, &name](const SymbolHandleList& found) {
        for (const ELF_SYM_HANDLE h : found) {
            if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == name)
                ++count;
        }
    };
    countIn(FindGlobalSymbolsByName(name));
    countIn(FindLocalsByName(name));
    return count;
}

void ClearLocalSymbolIndexes()
{
    Db().LocalSymbolsByName.clear();
    Db().LocalSymbolsByAddr.clear();
}
