#pragma once
// Scope ordering of symbols that share a name: candidates are put in order
// of their scope distance from the evaluation's context (a source location,
// else the selected call frame's program counter), so that the innermost
// visible declaration comes first. Also the names the source views and
// expression texts put a scope in front of.
//
// User-interface thread only.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QList>
#include <QString>

#include <functional>

class CDevice;

// The tags of scope entries, in filter order: lexical block, subprogram,
// class, structure, namespace, compile unit.
const QList<U32>& ScopeEntryTags();

SymbolHandleList OrderByContext(const SymbolHandleList& list, const CSrcLoc& context);
// The same with the frame's program counter asked of framePC (only when the
// location is zero and the list holds two or more).
SymbolHandleList OrderByContext(const SymbolHandleList& list, const CSrcLoc& location,
                                const std::function<U64()>& framePC);
ELF_SYM_HANDLE GetScopeAtSrcLoc(const CSrcLoc& context);
ELF_SYM_HANDLE GetScopeAtAddr(U64 address);
// The selected call frame's program counter; all ones when not known.
U64 GetSelectedFramePC();
// The same, with frame 0's program counter taken from that device.
U64 SelectedFramePC(const CDevice* device);
// All ones when unrelated (or scope 0); compared unsigned.
U32 ScopeDistance(ELF_SYM_HANDLE candidate, ELF_SYM_HANDLE scope);
SymbolHandleList SortByScopeDistance(const SymbolHandleList& list, ELF_SYM_HANDLE scope);
QString ScopeNameOfHandle(ELF_SYM_HANDLE handle);
QString QualifySymbolName(const QString& name, const CSrcLoc& context);
// The enumerators of that plain name, from every enumeration of the
// program (the name lists hold no enumerators).
SymbolHandleList FindEnumeratorsByName(const QString& name);
// Whether the enumerator answers to the qualified name: its own qualified
// name, or, as an unscoped enumeration's enumerators are also named in the
// enumeration's scope, that name without the enumeration (ns::KB).
bool EnumeratorHasQualifiedName(ELF_SYM_HANDLE enumerator, const QString& qualified);
