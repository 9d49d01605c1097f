#pragma once
// The queries about one symbol handle (kind, name, scope, access, base
// classes, size, address range, source positions) and the program-level
// queries. The rest of the program asks the loaded program only through
// these and their neighbours (AddressLineQueries.h and the source-file,
// search and data-location queries).
//
// Common contract: each query takes SymbolLayerMutex for its whole run
// (GetAccessText, GetSymbolSourceLoc and IsFunctionPointerSym take none of
// their own: they touch no shared state but through locking queries);
// results are copies; with no program open, handle 0 or no answer in the
// debug information a query gives its none value (empty text or list, 0,
// the zero location, 0xFFFF for a tag). Per-handle answers are cached under
// the whole 64-bit handle, none values included; only CloseProgramSymbols
// empties the caches, and handle 0 never creates an entry (except that
// GetEnclosingFunction stores 0 under 0).
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <QStringList>

constexpr U32 SymbolTagNone = 0xFFFF;

// ---------------------------------------------------------------- program
// Relocated while symbol relocations are defined; all ones when none.
U64 GetProgramEntryPoint();
// Start of the address range of "main"; all ones when the program is not
// open, 0 when "main" has no range.
U64 GetMainFunctionAddr();
// Exact, case-sensitive; builds the macro table on first use.
QString GetMacroDefinition(const QString& name);

// ---------------------------------------------------------------- classification
// DWARF tag, or the ELF symbol type for a symbol-table handle; 0xFFFF none.
U32 GetSymbolTag(ELF_SYM_HANDLE handle);
bool IsElfSymHandle(ELF_SYM_HANDLE handle);
// Subprogram or inline expansion; for a symbol-table handle type 2 or 13.
bool IsFunctionSym(ELF_SYM_HANDLE handle);
// Tag 5, 13, 26, 31, 34 or 52.
bool IsVariableSym(ELF_SYM_HANDLE handle);
// Has an enclosing function: its location needs a call frame.
bool IsLocalSym(ELF_SYM_HANDLE handle);
// A pointer to a function or a pointer to member.
bool IsFunctionPointerSym(ELF_SYM_HANDLE handle);

// ---------------------------------------------------------------- names
enum SymbolNameMode { SYMBOL_NAME_PLAIN = 0, SYMBOL_NAME_QUALIFIED = 1, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS = 2 };
QString GetSymbolDisplayName(ELF_SYM_HANDLE handle, int mode);
// Display names (mode 2, else the demangled name) of the non-zero handles.
QStringList GetSymbolNameList(const SymbolHandleList& handles);
// The scope prefix without a trailing "::".
QString GetSymbolScopeName(ELF_SYM_HANDLE handle);
// 1 public, 2 protected, 3 private; 0 none.
U32 GetSymbolAccess(ELF_SYM_HANDLE handle);
QString GetAccessText(int code);
int GetBaseClassCount(ELF_SYM_HANDLE handle);
// Base-class type names joined with ", " (unnamed ones left out).
QString GetBaseClassNames(ELF_SYM_HANDLE handle);

// ---------------------------------------------------------------- extents and scopes
U64 GetSymbolSize(ELF_SYM_HANDLE handle);
// The first contiguous run of the handle's ranges, cached.
CAddrRange GetSymAddrRange(ELF_SYM_HANDLE handle);
// The innermost subprogram enclosing the handle; an inline expansion only
// when no subprogram encloses it; 0 when none.
ELF_SYM_HANDLE GetEnclosingFunction(ELF_SYM_HANDLE handle);
// The symbol's type is an array whose first dimension has no bound, so
// that any index names an element (a flexible array member).
bool HasOpenArrayType(ELF_SYM_HANDLE handle);
// Enclosing entries, innermost first (at most 64); empty for a symbol-table
// handle.
SymbolHandleList GetScopeChain(ELF_SYM_HANDLE handle);
// The handles of list whose tag is one of tags, grouped by tag in the order
// of tags, each group in list order. A symbol-table handle matches 46 or 29
// when it is a function and 5, 13, 39 or 52 when it is an object.
SymbolHandleList FilterSymbolsByTag(const SymbolHandleList& list, const QList<U32>& tags);
// The scope chain's lexical blocks, subprograms, classes, structures,
// namespaces and compilation units, in that grouping.
SymbolHandleList GetEnclosingScopes(ELF_SYM_HANDLE handle);
// The inline expansions of a function, most recently indexed first.
SymbolHandleList GetInlineExpansions(ELF_SYM_HANDLE handle);

// ---------------------------------------------------------------- source positions
// Declaration position of the defining entry (or of the entry itself).
CSrcLoc GetSymbolDeclLoc(ELF_SYM_HANDLE handle);
// Where a function is in the source: an expansion's call site, else the
// declaration when it is in the file of the line row at the function's
// start, else that row, else the enclosing function's declaration.
CSrcLoc GetFunctionSourceLoc(ELF_SYM_HANDLE handle);
// Where an inline expansion is called: its call-site attributes, or when it
// has none the position the line table gives at its address.
CSrcLoc GetCallSiteLoc(ELF_SYM_HANDLE handle);
// Any handle's position: a function's source position, else its
// declaration, else the source position of its enclosing function.
CSrcLoc GetSymbolSourceLoc(ELF_SYM_HANDLE handle);
// The file name of the function's source file; else that of its
// compilation unit's name.
QString GetFunctionSourceFile(ELF_SYM_HANDLE handle);

// An ELF symbol type of a function: STT_FUNC, or 13, the Arm Thumb function.
bool IsElfFunctionType(U32 type);
