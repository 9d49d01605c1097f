#pragma once
// Finding symbols by name, by address and by kind, the program's function
// and variable lists, and turning a user's text (a number, a symbol name or
// a file:line location) into an address. Each call takes SymbolLayerMutex
// for its whole run; results are copies of the database's lists.
#include "debuginfo/symbollayer/SymbolLayer.h"

// Handles named name, gathered as locals, global symbols, types, ELF
// symbols (each when its flag is set), then sorted (SortSymbolList) when
// sort is set. Empty name: empty list.
SymbolHandleList FindSymbolsByName(const QString& name, bool globals, bool locals, bool types, bool elf, bool sort);
// The local at the address, then global symbols, then ELF symbols (each
// when its flag is set), sorted.
SymbolHandleList FindSymbolsByAddr(U64 address, bool globals, bool locals, bool elf);
// The handles of list that have an enclosing entry whose plain display name
// is that of scope; scope 0 keeps the list.
SymbolHandleList FilterSymbolsByScopeName(const SymbolHandleList& list, ELF_SYM_HANDLE scope);

SymbolHandleList GetFunctionList();
SymbolHandleList GetGlobalVariableList();
// The functions without source line information, worked out once per
// program.
SymbolHandleList GetNoSourceFunctionList();

// A label of code that no function holds (an assembler routine without a
// function symbol or debug information) and the code it heads: up to the
// next function, or the next object or label of its section, or the end of
// its section. A label at data (an object there) heads no code.
struct CodeLabel {
    ELF_SYM_HANDLE symbol = 0;
    CAddrRange range;
};
// The program's code labels outside every function, by address.
QList<CodeLabel> GetCodeLabelsOutsideFunctions();
// The code label whose code holds the address; 0 when none does.
ELF_SYM_HANDLE GetCodeLabelAt(U64 address);

// What ParseSymbolExpression found.
enum SymbolExpressionKind {
    SYMBOL_EXPR_NONE = -1,
    SYMBOL_EXPR_NUMBER = 0,
    SYMBOL_EXPR_SOURCE_LOCATION = 1,
    SYMBOL_EXPR_SYMBOL_ADDRESS = 2,
    SYMBOL_EXPR_DECLARATION_LINE = 3,
};
// {address, size} of the text: a hexadecimal number (with or without "0x"),
// else the address and size of the first symbol of that exact name that
// has one, else the code of the first such symbol's declaration line, else
// the code of the source location the text names ("main.c:120"); {0, 0}
// with kind -1 when none. kind is written when not null.
CAddrRange ParseSymbolExpression(const QString& text, int* kind);
// The address of ParseSymbolExpression; all ones when nothing was found.
U64 GetAddrOfExpression(const QString& text);

// Reads a source location text ("file:line" or "file:line:column") into a
// location; the zero location when the text names no line of a source file
// of the program. The installed services read it; without them the
// built-in reader below is used, which finds the file as
// GetSourceFileIndex does.
CSrcLoc ParseSourceLocation(const QString& text);
CSrcLoc ParseSourceLocationText(const QString& text);
