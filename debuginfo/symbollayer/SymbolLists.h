#pragma once
// The symbol lists and function tables of the database: the ELF symbol list
// with its address index (step 4 of the open), the debug-information lists
// (step 5), the functions list (step 8), the file-to-functions map (step 10)
// and the per-file address ranges (step 11). All run with SymbolLayerMutex
// held.
#include "debuginfo/symbollayer/SymbolLayer.h"

struct ElfFile;

void BuildElfSymbolList();
void BuildDebugInfoLists();
void BuildFunctionList();
// Step 9's records: one per function of FunctionList and per inline
// expansion of it; the range tree is then built from them.
void FillFunctionRangeRecords();
void BuildFunctionsByFile();
// Also run by the source-file queries when they find FileAddrSpan empty.
void BuildFileAddrRanges();

using SymbolCountFunction = U64 (*)(ElfFile* file);
using SymbolGetFunction = U64 (*)(ElfFile* file, U64 n);
// Empties the list and appends get(file, n) for every n below the count,
// null handles included; warns once about nulls.
void FillSymbolList(SymbolHandleList& list, SymbolCountFunction count, SymbolGetFunction get);
// The same over the scope symbols (locals) of one debug-information entry.
void FillScopeSymbolList(SymbolHandleList& list, ELF_SYM_HANDLE handle);

// The handle's first contiguous run of address ranges; {0, 0} when it has
// none. Warns once per open when later pieces are dropped.
CAddrRange ComputeSymAddrRange(ELF_SYM_HANDLE handle);
// Sum of the sizes of the file's merged function ranges.
U64 GetFileCodeSize(SourceFileId file);
