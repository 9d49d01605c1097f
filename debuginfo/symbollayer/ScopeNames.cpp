// Scope prefixes and display base names.
#include "debuginfo/symbollayer/ScopeNames.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolQueries.h"

namespace {

// Works out a symbol's base name and the scope text that goes in front of it. QualifyName gets
// that text from GetScopePrefix, which builds it once per handle through BuildScopePrefix and
// keeps it in the program's cache. FindEnclosingOfKind follows the same look-up-then-remember
// pattern, with a cache its caller supplies.
bool IsUnitLikeScope(U32 tag)
{
    return tag == DW_TAG_class_type || tag == DW_TAG_compile_unit || tag == DW_TAG_namespace;
}
} // namespace

QString BuildScopePrefix(ELF_SYM_HANDLE handle)
{
    if (IsElfSymHandle(handle))
        return GetFunctionSourceFile(handle);
    QString prefix;
    // A class, namespace or unit starts with the unit part ruled out, so a class directly in a
    // file gets no file name as its prefix.
    bool unitDone = IsUnitLikeScope(GetSymbolTag(handle));
    for (const ELF_SYM_HANDLE scope : GetEnclosingScopes(handle)) {
        QString name = GetSymbolDisplayName(scope, SYMBOL_NAME_PLAIN);
        const U32 tag = GetSymbolTag(scope);
        if (tag == DW_TAG_compile_unit) {
            // Scopes arrive innermost first, so a class or namespace has already been seen when
            // its unit comes up. Scopes B, A, unit x.cpp give "A::B"; a lone function f in x.cpp
            // gives "x.cpp::f".
            if (unitDone)
                continue;
            name = SourceFileNameOf(name);
            unitDone = true;
        } else if (tag == DW_TAG_class_type || tag == DW_TAG_namespace) {
            unitDone = true;
        }
        // An unnamed scope (a lambda's closure class) adds no empty part.
        if (name.isEmpty())
            continue;
        prefix = prefix.isEmpty() ? name : name + QStringLiteral("::") + prefix;
    }
    return prefix;
}

QString GetScopePrefix(ELF_SYM_HANDLE handle)
{
    if (handle == 0)
        return {};
    const auto it = Db().ScopePrefixCache.constFind(handle);
    if (it != Db().ScopePrefixCache.constEnd())
        return it.value();
    // An empty prefix is stored too, so a symbol without one is not walked again.
    const QString prefix = BuildScopePrefix(handle);
    Db().ScopePrefixCache.insert(handle, prefix);
    return prefix;
}

bool QualifyName(QString& name, ELF_SYM_HANDLE handle, int mode)
{
    if (name.isEmpty())
        return false;
    if (mode == SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS) {
        if (CountSymbolsNamed(name) < 2)
            return false;
    } else if (mode != SYMBOL_NAME_QUALIFIED) {
        return false;
    }
    const QString prefix = GetScopePrefix(handle);
    if (prefix.isEmpty())
        return false;
    // The caller's text changes only on this path; each false return leaves it as it was.
    name = prefix + QStringLiteral("::") + name;
    return true;
}

QString GetSymbolBaseName(ELF_SYM_HANDLE handle)
{
    const char* raw = ELF_GetSymNameDemangled(handle);
    const QString name = raw ? QString::fromUtf8(raw) : QString();
    if (raw && GetSymbolTag(handle) == DW_TAG_compile_unit && ELF_IsPseudoSourceFile(raw)) {
        const SourceFileId file = SourceFileOfAddr(GetSymAddrRange(handle).start);
        if (file != UnknownSourceFileId) {
            const QString path = SourcePathOf(file);
            if (!path.isEmpty())
                return path;
        }
    }
    return name;
}

ELF_SYM_HANDLE FindEnclosingOfKind(ELF_SYM_HANDLE handle, const QList<U32>& tags,
                                   QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& cache)
{
    const auto it = cache.constFind(handle);
    if (it != cache.constEnd())
        return it.value();
    // Grouping by tag means an outer scope with an earlier tag beats a nearer one with a later
    // tag.
    const SymbolHandleList kept = FilterSymbolsByTag(GetScopeChain(handle), tags);
    const ELF_SYM_HANDLE found = kept.isEmpty() ? 0 : kept.first();
    // A miss is remembered as 0. The key is the handle alone, so one cache must serve one set of
    // tags.
    cache.insert(handle, found);
    return found;
}
