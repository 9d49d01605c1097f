// Queries about one symbol handle and about the program as a whole.
#include "debuginfo/symbollayer/SymbolQueries.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/Macros.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/ScopeNames.h"
#include "debuginfo/symbollayer/SymbolLists.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "foundation/AllOnes.h"

#include <algorithm>


namespace {
constexpr U32 TagNone = SymbolTagNone;
// These are symbol types of the ELF symbol table, a different number space from the DWARF tags
// that GetSymbolTag returns for other handles. The same number can occur in both, so a tag means
// something only once IsElfSymHandle has told which kind of handle it came from.
constexpr U32 ElfTypeObject = 1;
constexpr U32 ElfTypeFunction = 2;
constexpr U32 ElfTypeThumbFunction = 13;

// The null test comes first so that the lookups get a real file. A file being opened or closed,
// one without a slot, and one not yet ready all count as not open.
bool IsProgramOpenAndReady()
{
    return Db().ProgramFile && !ELF_IsOpenOrCloseInProgress() && ELF_FindSlot(Db().ProgramFile) >= 0
        && ELF_IsFileReady(Db().ProgramFile);
}

// The family of per-handle queries: handle 0 is answered without touching
// the cache; a miss computes the value and keeps it, none values included.
template <typename Value, typename Compute>
Value CachedPerHandle(QHash<ELF_SYM_HANDLE, Value>& cache, ELF_SYM_HANDLE handle, Value none, Compute compute)
{
    // The mutex must be recursive: compute may call further queries that lock it again on the same
    // thread, as ComputeFunctionSourceLoc does through GetSymbolTag.
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0)
        return none;
    const auto it = cache.constFind(handle);
    if (it != cache.constEnd())
        return it.value();
    // The value is kept under the handle alone, so compute must not depend on anything else that
    // varies between calls. Nested queries may fill other caches meanwhile, and the iterator from
    // the lookup is not used again.
    const Value value = compute();
    cache.insert(handle, value);
    return value;
}

// This and the next two helpers give the reader's entry functions the shape that ELF_GetRelatedSym
// and ELF_GetRelatedSymByIndex take, so callers can go from handle to handle without touching
// entries.
DebugInfoEntry* DefinitionOf(DebugInfoEntry* entry)
{
    return ELF_DefinitionEntry(entry);
}

DebugInfoEntry* ResolvedTypeOf(DebugInfoEntry* entry, int typeStands)
{
    return ELF_TypeEntry(entry, typeStands);
}

DebugInfoEntry* BaseClassOf(DebugInfoEntry* entry, int n)
{
    return ELF_BaseEntry(entry, n);
}

// Tries the places from most to least specific: the call site of an inline expansion, the
// declaration when the line table confirms its file, the line table itself, and last the
// declaration of the enclosing function. An invalid location means that none applied.
CSrcLoc ComputeFunctionSourceLoc(ELF_SYM_HANDLE handle)
{
    if (handle == 0)
        return {};
    ELF_SYM_HANDLE origin = ELF_GetRelatedSym(DefinitionOf, handle);
    // An entry without a separate definition stands for itself.
    if (origin == 0)
        origin = handle;
    if (GetSymbolTag(origin) == DW_TAG_inlined_subroutine) {
        const CSrcLoc call = GetCallSiteLoc(origin);
        if (call.IsValid())
            return call;
    }
    // U64_ALL_ONES means no address. The line table is asked for a location only when the address
    // begins or belongs to a source line according to IsSourceLineAddr.
    const U64 address = GetSymbolAddress(origin, true);
    const CSrcLoc fromLines =
        address != U64_ALL_ONES && IsSourceLineAddr(address) ? GetSourceLocOfAddr(address) : CSrcLoc{};
    const CSrcLoc declared = GetDeclOrCallLoc(origin, DECL_LOC);
    if (declared.IsValid() && declared.fileId == fromLines.fileId)
        return declared;
    if (fromLines.IsValid())
        return fromLines;
    const ELF_SYM_HANDLE enclosing = GetEnclosingFunction(origin);
    const CSrcLoc outer = enclosing != 0 ? GetSymbolDeclLoc(enclosing) : CSrcLoc{};
    return outer.IsValid() ? outer : CSrcLoc{};
}
} // namespace

U64 GetProgramEntryPoint()
{
    QMutexLocker lock(&SymbolLayerMutex);
    // With symbol relocations the entry point comes from the relocated query, and only a null file
    // is ruled out; the readiness test applies to the plain query alone.
    if (ELF_HasSymbolRelocations())
        return Db().ProgramFile ? ELF_GetEntryPointRelocated(Db().ProgramFile) : U64_ALL_ONES;
    return IsProgramOpenAndReady() ? ELF_GetEntryPoint(Db().ProgramFile) : U64_ALL_ONES;
}

// Returns U64_ALL_ONES when no program is ready or it has no main function; otherwise the start of
// the first address piece of main.
U64 GetMainFunctionAddr()
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsProgramOpenAndReady())
        return U64_ALL_ONES;
    const ELF_SYM_HANDLE main = ELF_GetMainFunc(Db().ProgramFile);
    if (main == 0)
        return U64_ALL_ONES;
    return GetSymAddrRange(main).start;
}

// For an ELF symbol the result is its ELF symbol type, for other handles the DWARF tag. Handle 0
// gives SymbolTagNone without being cached.
U32 GetSymbolTag(ELF_SYM_HANDLE handle)
{
    return CachedPerHandle(Db().SymbolTagCache, handle, TagNone, [handle] { return ELF_GetSymTag(handle); });
}

bool IsElfSymHandle(ELF_SYM_HANDLE handle)
{
    // The shift leaves the top 12 bits, which must equal ELF_HandleTag. Bit 51, just below them,
    // marks a symbol-table handle as opposed to a debug-information entry.
    return handle != 0 && (handle >> 52) == ELF_HandleTag && (handle & (U64(1) << 51)) != 0;
}

bool IsFunctionSym(ELF_SYM_HANDLE handle)
{
    if (handle == 0)
        return false;
    const U32 tag = GetSymbolTag(handle);
    // The kind of handle is settled before the tag is compared, because an ELF type of 2 means a
    // function while the DWARF side has its own numbers for functions.
    if (IsElfSymHandle(handle))
        return IsElfFunctionType(tag);
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

bool IsVariableSym(ELF_SYM_HANDLE handle)
{
    if (handle == 0)
        return false;
    switch (GetSymbolTag(handle)) {
    case 5:
    case 13:
    case 26:
    case 31:
    case 34:
    case 52:
        return true;
    default:
        return false;
    }
}

bool IsLocalSym(ELF_SYM_HANDLE handle)
{
    return handle != 0 && GetEnclosingFunction(handle) != 0;
}

// Follows the symbol to its type and then to the pointee. For void (*f)() the type is
// DW_TAG_pointer_type and the pointee DW_TAG_subroutine_type, so the answer is true; for int* the
// pointee is neither that nor a function, so it is false.
bool IsFunctionPointerSym(ELF_SYM_HANDLE handle)
{
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ResolvedTypeOf, handle, 1);
    if (type == 0)
        return false;
    const U32 tag = GetSymbolTag(type);
    if (tag == DW_TAG_ptr_to_member_type)
        return true;
    if (tag != DW_TAG_pointer_type)
        return false;
    const ELF_SYM_HANDLE pointee = ELF_GetRelatedSymByIndex(ResolvedTypeOf, type, 0);
    if (pointee == 0)
        return false;
    return GetSymbolTag(pointee) == DW_TAG_subroutine_type || IsFunctionSym(pointee);
}

QStringList GetSymbolNameList(const SymbolHandleList& handles)
{
    QMutexLocker lock(&SymbolLayerMutex);
    QStringList names;
    names.reserve(handles.size());
    for (const ELF_SYM_HANDLE h : handles) {
        // Null handles are dropped, so the result can be shorter than the input and positions need
        // not match.
        if (h == 0)
            continue;
        QString name = GetSymbolDisplayName(h, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS);
        // The demangled raw name stands in for a missing display name. If that is missing too, an
        // empty string is still appended, so each nonzero handle has its place in the result.
        if (name.isEmpty()) {
            const char* raw = ELF_GetSymNameDemangled(h);
            name = raw ? QString::fromUtf8(raw) : QString();
        }
        names.append(name);
    }
    return names;
}

QString GetSymbolScopeName(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return GetScopePrefix(handle);
}

U32 GetSymbolAccess(ELF_SYM_HANDLE handle)
{
    // A handle without an entry gives 0, the same as the answer for handle 0, and GetAccessText
    // turns 0 into an empty string.
    return CachedPerHandle(Db().SymbolAccessCache, handle, 0u, [handle]() -> U32 {
        DebugInfoEntry* entry = ELF_GetDie(handle);
        return entry ? static_cast<U32>(ELF_GetAccessibility(entry)) : 0u;
    });
}

QString GetAccessText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("public");
    case 2:
        return QStringLiteral("protected");
    case 3:
        return QStringLiteral("private");
    default:
        return {};
    }
}

int GetBaseClassCount(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0)
        return 0;
    DebugInfoEntry* entry = ELF_GetDie(handle);
    // The clamp to the largest int keeps a huge 64-bit count from turning negative in the cast.
    return entry ? static_cast<int>(std::min<U64>(ELF_GetNumBases(entry), 0x7FFFFFFF)) : 0;
}

QString GetBaseClassNames(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const int count = GetBaseClassCount(handle);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const ELF_SYM_HANDLE base = ELF_GetRelatedSymByIndex(BaseClassOf, handle, i);
        const char* name = base ? ELF_GetTypeName(ELF_GetDie(base)) : nullptr;
        // Bases without a name are left out, so the text may list fewer names than
        // GetBaseClassCount reports.
        if (name && *name)
            names.append(QString::fromUtf8(name));
    }
    return names.join(QStringLiteral(", "));
}

U64 GetSymbolSize(ELF_SYM_HANDLE handle)
{
    return CachedPerHandle(Db().SymbolSizeCache, handle, U64(0), [handle] { return ELF_GetSymSize(handle); });
}

CAddrRange GetSymAddrRange(ELF_SYM_HANDLE handle)
{
    return CachedPerHandle(Db().SymbolAddrRangeCache, handle, CAddrRange{},
                           [handle] { return ComputeSymAddrRange(handle); });
}

ELF_SYM_HANDLE GetEnclosingFunction(ELF_SYM_HANDLE handle)
{
    static const QList<U32> functionTags = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    QMutexLocker lock(&SymbolLayerMutex);
    return FindEnclosingOfKind(handle, functionTags, Db().EnclosingFunctionCache);
}

SymbolHandleList GetInlineExpansions(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0)
        return {};
    // The table is keyed by the origin function, so several expansions can share one key. A
    // function that was never expanded gives an empty list.
    return Db().InlineExpansionsByOrigin.values(handle);
}

CSrcLoc GetSymbolDeclLoc(ELF_SYM_HANDLE handle)
{
    return CachedPerHandle(Db().DeclLocCache, handle, CSrcLoc{}, [handle] {
        // The definition's entry is preferred to the handle's own, which is used only when no
        // definition is found.
        const ELF_SYM_HANDLE definition = ELF_GetRelatedSym(DefinitionOf, handle);
        return GetDeclOrCallLoc(definition != 0 ? definition : handle, DECL_LOC);
    });
}

CSrcLoc GetFunctionSourceLoc(ELF_SYM_HANDLE handle)
{
    return CachedPerHandle(Db().FunctionLocCache, handle, CSrcLoc{},
                           [handle] { return ComputeFunctionSourceLoc(handle); });
}

// Functions go through GetFunctionSourceLoc, which weighs the line table too. Other symbols use
// their declaration, and one without a valid declaration takes the location of a function that
// encloses it.
CSrcLoc GetSymbolSourceLoc(ELF_SYM_HANDLE handle)
{
    if (handle == 0)
        return {};
    if (IsFunctionSym(handle))
        return GetFunctionSourceLoc(handle);
    const CSrcLoc declared = GetSymbolDeclLoc(handle);
    if (declared.IsValid())
        return declared;
    static const QList<U32> functionTags = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    const SymbolHandleList functions = FilterSymbolsByTag(GetEnclosingScopes(handle), functionTags);
    return functions.isEmpty() ? CSrcLoc{} : GetFunctionSourceLoc(functions.first());
}

QString GetSymbolDisplayName(ELF_SYM_HANDLE handle, int mode)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0)
        return {};
    QString name;
    const auto it = Db().SymbolNameCache.constFind(handle);
    if (it != Db().SymbolNameCache.constEnd()) {
        name = it.value();
    } else {
        name = GetSymbolBaseName(handle);
        // Only the base name is cached. Qualification depends on the mode, so it is applied to the
        // local copy on each call; storing the qualified text would leak it into calls with
        // another mode.
        Db().SymbolNameCache.insert(handle, name);
    }
    if (mode == SYMBOL_NAME_QUALIFIED || mode == SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS)
        QualifyName(name, handle, mode);
    return name;
}

bool HasOpenArrayType(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    // ELF symbols are turned away before the type lookup, which works on debug-information
    // entries.
    if (handle == 0 || IsElfSymHandle(handle))
        return false;
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, handle, 1);
    return type != 0 && ELF_IsOpenArray(ELF_GetDie(type));
}

SymbolHandleList GetScopeChain(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0 || IsElfSymHandle(handle))
        return {};
    DebugInfoEntry* entry = ELF_GetDie(handle);
    if (!entry)
        return {};
    ELF_SYM_HANDLE handles[ELF_MaxScopeChain] = {};
    // The count must not exceed ELF_MaxScopeChain, since the loop below reads that many slots of
    // the fixed array.
    const int count = ELF_GetScopeChainOffsets(entry, handles);
    SymbolHandleList chain;
    chain.reserve(count);
    for (int k = 0; k < count; ++k)
        chain.append(handles[k]);
    return chain;
}

// The result is grouped by wanted tag, in the order of tags, and keeps list order within a group.
// With tags {46, 11} and a list whose tags are 11, 46, 11, the handle tagged 46 comes first, then
// the two tagged 11. An empty tags list means no filter and returns the list as it is, null
// handles included.
SymbolHandleList FilterSymbolsByTag(const SymbolHandleList& list, const QList<U32>& tags)
{
    if (tags.isEmpty())
        return list;
    QMutexLocker lock(&SymbolLayerMutex);
    SymbolHandleList result;
    for (const U32 wanted : tags) {
        for (const ELF_SYM_HANDLE h : list) {
            if (h == 0)
                continue;
            // The uncached tag: lists may hold handles of several files.
            const U32 tag = ELF_GetSymTag(h);
            bool match;
            if (IsElfSymHandle(h)) {
                // An ELF symbol has no DWARF tag, so the wanted tag is translated: 46 and 29
                // accept the ELF function types, and 5, 13, 39 and 52 accept the object type. The
                // wanted 13 is unrelated to the ELF type 13, a Thumb function.
                match = ((wanted == 46 || wanted == 29) && IsElfFunctionType(tag))
                    || ((wanted == 5 || wanted == 13 || wanted == 39 || wanted == 52) && tag == ElfTypeObject);
            } else {
                match = tag == wanted;
            }
            if (match)
                result.append(h);
        }
    }
    return result;
}

SymbolHandleList GetEnclosingScopes(ELF_SYM_HANDLE handle)
{
    static const QList<U32> scopeTags = {11, 46, 2, 19, 57, 17};
    // Scopes come back in the order of scopeTags, not in the order of the chain, so the first one
    // is not necessarily the nearest.
    return FilterSymbolsByTag(GetScopeChain(handle), scopeTags);
}

QString GetFunctionSourceFile(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (handle == 0)
        return {};
    const CSrcLoc loc = GetFunctionSourceLoc(handle);
    if (loc.IsValid()) {
        const QString path = SourcePathOf(loc.fileId);
        if (!path.isEmpty())
            return SourceFileNameOf(path);
    }
    // Without a usable location the name of the compile unit serves instead. Both ways end in
    // SourceFileNameOf, so callers get the same form of name.
    const ELF_SYM_HANDLE unit = ELF_GetSymCompileUnit(handle);
    const char* name = unit ? ELF_GetSymName(unit) : nullptr;
    if (!name || !*name)
        return {};
    return SourceFileNameOf(QString::fromUtf8(name));
}

CSrcLoc GetCallSiteLoc(ELF_SYM_HANDLE handle)
{
    constexpr U32 AttrCallLine = 0x59;
    return CachedPerHandle(Db().CallSiteLocCache, handle, CSrcLoc{}, [handle] {
        bool found = false;
        DebugInfoEntry* entry = ELF_GetDie(handle);
        // The recorded call site is used only when the call-line attribute is present and nonzero;
        // otherwise the location is derived by DeriveCallSiteLoc. Either result is cached, an
        // invalid one too.
        if (entry && ELF_GetAttrUnsigned(entry, AttrCallLine, &found) != 0 && found)
            return GetDeclOrCallLoc(handle, CALL_SITE_LOC);
        return DeriveCallSiteLoc(handle);
    });
}

QString GetMacroDefinition(const QString& name)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!Db().ProgramFile)
        return {};
    // The table must be built before the lookup. A name that is not in it gives an empty string.
    BuildMacroTable();
    return Db().MacroDefinitions.value(name);
}

bool IsElfFunctionType(U32 type)
{
    return type == ElfTypeFunction || type == ElfTypeThumbFunction;
}
