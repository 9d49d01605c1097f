#pragma once
// The local scope: the locals of the function at the program counter, kept
// current by UpdateLocalScope whenever symbols are to be evaluated at a new
// program counter (after a halt, before a breakpoint condition). Both calls
// take SymbolLayerMutex; a reader that holds it around a whole evaluation
// sees either the old or the new scope, never a mixture.
#include "debuginfo/symbollayer/SymbolLayer.h"

// Makes the locals of the innermost function or inline expansion at pc
// current. In the same function only the address index is dropped, since
// frame-relative addresses depend on the registers of the new stop.
void UpdateLocalScope(U64 pc);
// The same for a given function or inline expansion: the frames of a chain
// of inline expansions share one program counter, and each has its own
// locals.
void UpdateLocalScopeIn(U64 pc, ELF_SYM_HANDLE function);

// The locals named name of function (or inline expansion) visible at pc,
// ordered as FindSymbolsByName orders them; the current scope is left as it
// is. A function with no locals, or 0, has none.
SymbolHandleList FindVisibleLocalsByName(const QString& name, ELF_SYM_HANDLE function, U64 pc);

// The locals of list (all visible at one program counter) with the
// innermost declaration first: a name declared again in a nested block
// hides the outer one, as in C. Otherwise in list order.
SymbolHandleList InnermostLocalsFirst(const SymbolHandleList& list);

// All locals of the current scope, or only those with a memory address
// (register-held locals left out).
SymbolHandleList GetLocalVariableList(bool all);
