#pragma once
// Where a variable lives: the location of a symbol at a program counter,
// the address of a symbol, and the text the call stack shows for a
// location. Locations of globals are cached per handle; those of functions
// and locals depend on the program counter and are always worked out anew.
//
// GetSymbolLocation and GetSymbolAddress take SymbolLayerMutex;
// GetSymbolLocationText formats its argument and takes no lock.
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/symbollayer/SymbolLayer.h"

// Locations of globals are cached per handle in the program's object;
// ClearSymbolLocCache empties the cache, and it goes with its program.

// The location of a variable or function at pc; pc all ones means the
// program counter of the selected call frame. Count 0 for anything else.
ELF_SYM_LOC GetSymbolLocation(ELF_SYM_HANDLE handle, U64 pc);

// The symbol's start address, or the memory address of its location (for a
// local, resolved in the selected call frame unless noFrame is set); all
// ones when it has none (register, constant, mixed, or a frame that cannot
// be resolved).
U64 GetSymbolAddress(ELF_SYM_HANDLE handle, bool noFrame);

// Text of the first piece only ("[BP - 12]", "R7 + 4", "const", ...);
// "N/A" for an unknown kind.
QString GetSymbolLocationText(const ELF_SYM_LOC& loc);

// For the close.
void ClearSymbolLocCache();
