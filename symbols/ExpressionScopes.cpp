/*
 * Ranks symbols that share a name by how closely their scope encloses an evaluation context, and
 * looks up enumerators by name. A source location or program counter is first turned into a scope
 * handle. The scope's printed name is then compared with each candidate's scope name, and the
 * resulting distance drives a stable sort. Enumerator lookups go through a hash table cached per
 * program, whose hits are candidates until their names are compared. Direct walks over debug
 * entries hold SymbolLayerMutex.
 */
#include "symbols/ExpressionScopes.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "foundation/TextHelpers.h"
#include "symbols/ProgramGeneration.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/FrameRules.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/FileServices.h"
#include "target/CDevice.h"
#include "target/CoreModuleServices.h"

#include <QMutexLocker>

#include <algorithm>
#include <optional>

namespace {

// The largest U32, so an ascending sort puts unrelated candidates behind every related one.
constexpr U32 kNoDistance = ~U32(0);

// Keeps the entries whose tag opens a scope, sorts them and takes the first; 0 when the list holds
// no such entry.
ELF_SYM_HANDLE FirstScope(const SymbolHandleList& list)
{
    SymbolHandleList scopes = FilterSymbolsByTag(list, ScopeEntryTags());
    if (scopes.isEmpty())
        return 0;
    QMutexLocker lock(&SymbolLayerMutex);
    SortSymbolList(scopes);
    return scopes.first();
}

} // namespace

const QList<U32>& ScopeEntryTags()
{
    static const QList<U32> tags{DW_TAG_lexical_block, DW_TAG_subprogram, DW_TAG_class_type,
                                 DW_TAG_structure_type, DW_TAG_namespace,  DW_TAG_compile_unit};
    return tags;
}

SymbolHandleList OrderByContext(const SymbolHandleList& list, const CSrcLoc& context)
{
    return OrderByContext(list, context, [] { return GetSelectedFramePC(); });
}

SymbolHandleList OrderByContext(const SymbolHandleList& list, const CSrcLoc& location,
                                const std::function<U64()>& framePC)
{
    // With fewer than two entries there is nothing to order, so neither a scope lookup nor framePC
    // runs. Past this point an invalid location calls framePC, which must then hold a callable: an
    // empty std::function throws.
    if (list.size() < 2)
        return list;
    const ELF_SYM_HANDLE scope = location.IsValid() ? GetScopeAtSrcLoc(location) : GetScopeAtAddr(framePC());
    return SortByScopeDistance(list, scope);
}

ELF_SYM_HANDLE GetScopeAtSrcLoc(const CSrcLoc& context)
{
    return FirstScope(GetSymbolsAtSourceLine(context));
}

ELF_SYM_HANDLE GetScopeAtAddr(U64 address)
{
    // All ones stands for an unknown program counter. The 0 returned makes every distance
    // kNoDistance, so a later sort leaves the list in its incoming order.
    if (address == ~U64(0))
        return 0;
    if (const ELF_SYM_HANDLE scope = FirstScope(FindSymbolsByAddr(address, true, true, false)))
        return scope;
    // The finder gives the symbols that start at the address; a program
    // counter inside a function lies in that function's scope.
    return GetFunctionAtAddr(address, false);
}

U64 GetSelectedFramePC()
{
    return SelectedFramePC(CDevice::Current());
}

U64 SelectedFramePC(const CDevice* device)
{
    // Frame 0 is where the target halted: the device holds its program
    // counter at once, before any register has been read.
    if (CoreServices().SelectedFrame() == 0) {
        if (device && device->IsConnected()) {
            // The counter comes back signed, and a negative result falls through to the call
            // stack's answer, as do a null or disconnected device and any frame other than 0.
            const I64 current = device->GetCurrentPC();
            if (current >= 0)
                return U64(current);
        }
    }
    return GetSelectedCallFrame();
}

// Counts how many "::" levels the candidate's scope lies outside the given one. For scope
// ns::Widget::draw, a candidate scoped in ns::Widget gets 1 (2 - 1) and one in ns gets 2 (2 - 0);
// a candidate scoped in draw itself gets 0.
U32 ScopeDistance(ELF_SYM_HANDLE candidate, ELF_SYM_HANDLE scope)
{
    if (scope == 0)
        return kNoDistance;
    const QString s = ScopeNameOfHandle(scope);
    const QString c = GetSymbolScopeName(candidate);
    // A candidate without a scope name counts as unrelated, not as enclosing everything; the empty
    // test is needed because every string starts with the empty one.
    if (c.isEmpty() || !s.startsWith(c))
        return kNoDistance;
    const qsizetype d = s.count(QStringLiteral("::")) - c.count(QStringLiteral("::"));
    return d < 0 ? kNoDistance : U32(d);
}

SymbolHandleList SortByScopeDistance(const SymbolHandleList& list, ELF_SYM_HANDLE scope)
{
    if (list.size() < 2)
        return list;
    // Each distance is computed once, up front, since it builds two names; a comparator that
    // called ScopeDistance would repeat that for every comparison.
    QList<std::pair<U32, ELF_SYM_HANDLE>> keyed;
    keyed.reserve(list.size());
    for (ELF_SYM_HANDLE h : list)
        keyed.append({ScopeDistance(h, scope), h});
    // Stability matters: candidates at equal distance, including all unrelated ones, keep the
    // order in which they came.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    SymbolHandleList sorted;
    sorted.reserve(list.size());
    for (const auto& entry : keyed)
        sorted.append(entry.second);
    return sorted;
}

QString ScopeNameOfHandle(ELF_SYM_HANDLE handle)
{
    // A compile unit is named by its file name without the directory, the same form
    // QualifySymbolName puts before a symbol that has no scope name.
    if (GetSymbolTag(handle) == DW_TAG_compile_unit)
        return FileNameOfPath(GetSymbolDisplayName(handle, SYMBOL_NAME_PLAIN));
    return GetSymbolDisplayName(handle, SYMBOL_NAME_QUALIFIED);
}

QString QualifySymbolName(const QString& name, const CSrcLoc& context)
{
    const SymbolHandleList candidates = FindSymbolsByName(name, true, false, false, false, false);
    // A name that is unknown or has a single match needs no scope to tell it apart and comes back
    // unchanged.
    if (candidates.size() <= 1)
        return name;
    const SymbolHandleList sorted = SortByScopeDistance(candidates, GetScopeAtSrcLoc(context));
    QString scope = GetSymbolScopeName(sorted.first());
    // The file stands in for a missing scope: count seen from src/main.cpp becomes
    // main.cpp::count. With an invalid context the scope stays empty and the result is ::count.
    if (scope.isEmpty() && context.IsValid())
        scope = FileNameOfPath(context.GetFilePath());
    return scope + QStringLiteral("::") + name;
}

namespace {

using EnumeratorsByName = QHash<U64, SymbolHandleList>;

// Every enumerator of the program in force. Caller holds SymbolLayerMutex.
void AddEnumerators(EnumeratorsByName& entries)
{
    for (const ELF_SYM_HANDLE type : Db().TypeList) {
        if (ELF_GetSymTag(type) != DW_TAG_enumeration_type)
            continue;
        const U64 count = ELF_GetNumChildren(ELF_GetDie(type), 0);
        // At most 0x10000 children of one enumeration are entered, which also keeps n within the
        // range of the int cast.
        for (U64 n = 0; n < count && n < 0x10000; ++n) {
            const ELF_SYM_HANDLE enumerator = ELF_GetRelatedSymByIndex(ELF_MemberEntry, type, int(n));
            if (enumerator == 0)
                continue;
            const QString name = GetSymbolDisplayName(enumerator, SYMBOL_NAME_PLAIN);
            // Appending keeps enumerators of the same name from different enumerations; names
            // whose hashes collide share the list too.
            if (!name.isEmpty())
                entries[U64(StringHash(name))].append(enumerator);
        }
    }
}

// Enumerators by the hash of their plain name, built at a program's first
// search. The table is built outside the cache's lock and handed out as a
// shared copy; two threads that ask first at once both build it.
EnumeratorsByName EnumeratorTable()
{
    static ProgramGenerationCache<EnumeratorsByName> cache;
    // The key is 0 here and in the insert below, so the cache holds one table for the whole
    // program.
    if (std::optional<EnumeratorsByName> built = cache.Find(0))
        return *std::move(built);
    EnumeratorsByName entries;
    {
        // This block ends before the insert, so SymbolLayerMutex is released before the cache is
        // entered again.
        QMutexLocker lock(&SymbolLayerMutex);
        AddEnumerators(entries);
    }
    cache.Insert(0, entries);
    return entries;
}

} // namespace

SymbolHandleList FindEnumeratorsByName(const QString& name)
{
    SymbolHandleList found;
    if (name.isEmpty())
        return found;
    const SymbolHandleList candidates = EnumeratorTable().value(U64(StringHash(name)));
    for (const ELF_SYM_HANDLE h : candidates) {
        // The table is keyed by hash alone, so the full name decides whether a candidate really
        // matches.
        if (GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) == name)
            found.append(h);
    }
    return found;
}

bool EnumeratorHasQualifiedName(ELF_SYM_HANDLE enumerator, const QString& qualified)
{
    const QString own = GetSymbolDisplayName(enumerator, SYMBOL_NAME_QUALIFIED);
    if (own == qualified)
        return true;
    // Named through its enumeration (Tone::Low), whose scope the
    // enumerator's own name may leave out.
    {
        QMutexLocker lock(&SymbolLayerMutex);
        DebugInfoEntry* entry = ELF_GetDie(enumerator);
        DebugInfoEntry* enumeration = entry ? ELF_ParentEntry(entry) : nullptr;
        if (enumeration) {
            // The parent entry carries no handle of its own here; one is made from it and the
            // enumerator's file so that its qualified name can be asked for.
            const ELF_SYM_HANDLE type = ELF_MakeDieHandle(ELF_HandleFile(enumerator), enumeration);
            if (GetSymbolDisplayName(type, SYMBOL_NAME_QUALIFIED) + QStringLiteral("::")
                    + GetSymbolDisplayName(enumerator, SYMBOL_NAME_PLAIN)
                == qualified)
                return true;
        }
    }
    // Drop the enumeration's own name, the last scope before the enumerator.
    const qsizetype last = own.lastIndexOf(QStringLiteral("::"));
    // Without a separator, or with one only at the very start, there is no enclosing name to drop.
    if (last <= 0)
        return false;
    const qsizetype before = own.lastIndexOf(QStringLiteral("::"), last - 1);
    // For ns::Size::KB, last is 8 and before is 2, so ns and ::KB join to ns::KB. For Size::KB
    // there is no earlier separator, and mid(6) leaves KB.
    const QString outer = before < 0 ? own.mid(last + 2) : own.left(before) + own.mid(last);
    return outer == qualified;
}
