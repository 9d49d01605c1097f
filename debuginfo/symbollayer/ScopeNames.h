#pragma once
// Scope prefixes, qualified names and base display names of symbols, and the
// nearest enclosing entry of given kinds. Caller holds SymbolLayerMutex.
#include "debuginfo/symbollayer/SymbolLayer.h"

// For a symbol-table handle the file name of its function's source file;
// otherwise the enclosing scopes' names joined with "::", outermost first,
// a compilation unit given by its file name and only when no class or
// namespace is named.
QString BuildScopePrefix(ELF_SYM_HANDLE handle);
// Cached in ScopePrefixCache; empty for handle 0.
QString GetScopePrefix(ELF_SYM_HANDLE handle);
// Mode 1 always, mode 2 only when the name is ambiguous: prefix + "::" +
// name. False when the name is empty, the mode is neither or there is no
// prefix.
bool QualifyName(QString& name, ELF_SYM_HANDLE handle, int mode);
// The demangled name; a compilation unit named "<built-in>" or "<stdin>"
// takes the path of the source file of its first address when known.
QString GetSymbolBaseName(ELF_SYM_HANDLE handle);
// The first entry of the scope chain with one of the tags (grouped in tag
// order), or 0; remembered in the caller's cache.
ELF_SYM_HANDLE FindEnclosingOfKind(ELF_SYM_HANDLE handle, const QList<U32>& tags,
                                   QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& cache);
