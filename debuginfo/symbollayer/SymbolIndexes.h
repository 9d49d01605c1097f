#pragma once
// Lookup indexes built on first use from the database's lists (by name, by
// address, by declaration line), the finders over them, the order of search
// results and a few lookups that sit on them. Caller holds SymbolLayerMutex.
//
// An index is built when a lookup finds it empty while its source list is
// not; the values of one key then come back in list order. Names are hashed
// to 32 bits (StringHash), and a finder keeps only the entries whose name
// equals the one asked for (a compilation unit also answers to its file
// name).
#include "debuginfo/symbollayer/SymbolLayer.h"

void BuildSymbolNameHash(const SymbolHandleList& list, SymbolNameIndex& index);
void BuildDeclLineHash(const SymbolHandleList& list);
void BuildSymbolAddrHash(const SymbolHandleList& list, SymbolMultiIndex& index);

SymbolHandleList FindGlobalSymbolsByName(const QString& name);
SymbolHandleList FindGlobalSymbolsAtDeclLine(const CSrcLoc& location);
SymbolHandleList FindGlobalSymbolsAtAddr(U64 address);
// "this" is the current function's object pointer when it names one.
SymbolHandleList FindLocalSymbolsByName(const QString& name);
// The same among a list of locals of function, without an index.
SymbolHandleList FindLocalSymbolsByNameAmong(const SymbolHandleList& locals, ELF_SYM_HANDLE function,
                                            const QString& name);
ELF_SYM_HANDLE FindLocalSymbolAtAddr(U64 address);
SymbolHandleList FindTypesByName(const QString& name);
SymbolHandleList FindElfSymbolsByName(const QString& name);
SymbolHandleList FindElfSymbolsAtAddr(U64 address);

// Inline expansions in reverse order, then the other debug-information
// entries, then the ELF symbol-table entries, each in their order.
void SortSymbolList(SymbolHandleList& list);
// The object pointer of a member function (0: the current scope function).
ELF_SYM_HANDLE GetThisSymbol(ELF_SYM_HANDLE handle);
// The symbols in scope just above a source line: those declared on the
// nearest line above, or the function whose code the line above starts,
// followed by the first one's enclosing scopes.
SymbolHandleList CollectSymbolsBeforeLine(const CSrcLoc& location);
// The registered file whose file name equals name ignoring case; -1 none.
SourceFileId FindSourceFileByName(const QString& name);
// How many global and local symbols bear exactly this display name.
int CountSymbolsNamed(const QString& name);

// Drops the two local indexes (when the current function changes).
void ClearLocalSymbolIndexes();
