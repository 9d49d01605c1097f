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
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/ScopeNames.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/TextHelpers.h"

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
// are hashed in the same pass that finds them ASCII.
U32 NameTextHash(const char* raw)
{
    U32 hash = 5381;
    unsigned char high = 0;
    for (const char* p = raw; *p; ++p) {
        high |= static_cast<unsigned char>(*p);
        hash = hash * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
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
} // namespace

void BuildSymbolNameHash(const SymbolHandleList& list, SymbolNameIndex& index)
{
    // Nearly every symbol has one name: room for all at once spares the
    // rehashes of a growing index.
    index.reserve(index.size() + list.size());
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        const ELF_SYM_HANDLE h = list[k];
        if (h == 0)
            continue;
        bool unit = false;
        const char* raw = NameAndUnitTag(h, &unit);
        if (!raw || !*raw)
            continue;
        index.insert(NameTextHash(raw), h);
        if (unit) {
            const QString name = QString::fromUtf8(raw);
            const QString fileName = SourceFileNameOf(name);
            if (fileName != name)
                index.insert(StringHash(fileName), h);
        }
    }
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
    if (self != 0 && GetSymbolDisplayName(self, SYMBOL_NAME_PLAIN) == QLatin1String("this"))
        return self;
    const SymbolHandleList captured = findLocals(QStringLiteral("this"));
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
