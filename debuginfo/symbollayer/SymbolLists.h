#pragma once
// The symbol lists and function tables of the database, built by
// OpenProgramSymbols in this order among its other steps: the ELF symbol list
// with its address index, the debug-information lists, the functions list,
// the function range records, the file-to-functions map with the per-file
// address ranges. All run while the opening thread holds SymbolLayerMutex;
// the ELF symbol list on a load thread beside other steps (it reads the
// symbol table alone and writes only its own lists).
#include "debuginfo/symbollayer/SymbolLayer.h"

#include <vector>

struct DebugInfoEntry;
struct ElfFile;

void BuildElfSymbolList();
void BuildDebugInfoLists();
// What the functions list step learns of every function of FunctionList, in
// its order, for the steps after it: the tag and the address pieces
// (ComputeSymAddrPieces; the first is the function's GetSymAddrRange).
struct FunctionFacts {
    std::vector<U32> tags;
    std::vector<U32> pieceEnds; // entry k's pieces end here and begin where k - 1's end
    std::vector<CAddrRange> pieces;

    // Where entry k's pieces begin in pieces.
    U32 PieceBegin(size_t k) const { return k == 0 ? 0 : pieceEnds[k - 1]; }
    CAddrRange Range(size_t k) const;
};

void BuildFunctionList(FunctionFacts& facts);
// The range tree's records: one per function of FunctionList and per
// inline expansion of it; BuildFunctionRangeTree then builds the tree.
struct ExpansionPieces;
void FillFunctionRangeRecords(const FunctionFacts& facts, const ExpansionPieces& expansions);
// Notes what FunctionsByFile is built from; EnsureFunctionsByFile builds it
// (every line row is read for it) when a file query first needs it, and
// fills FileAddrSpan and FileAddrRanges too, as BuildFileAddrRanges would.
void BuildFunctionsByFile(const FunctionFacts& facts);
void EnsureFunctionsByFile();
// Also run by the source-file queries when they find FileAddrSpan empty.
void BuildFileAddrRanges();

using SymbolCountFunction = U64 (*)(ElfFile* file);
using SymbolGetFunction = U64 (*)(ElfFile* file, U64 n);
// Empties the list and appends get(file, n) for every n below the count,
// null handles included; warns once about nulls.
void FillSymbolList(SymbolHandleList& list, SymbolCountFunction count, SymbolGetFunction get);
// The same over the scope symbols (locals) of one debug-information entry.
void FillScopeSymbolList(SymbolHandleList& list, ELF_SYM_HANDLE handle);

// The handle's address ranges in the reader's order, empty ones left out and
// adjacent ones joined: every piece of a function or inline expansion that
// the compiler split.
QAddrRanges ComputeSymAddrPieces(ELF_SYM_HANDLE handle);
// The same pieces appended to out (the first appended is the handle's
// range), read from the handle's entry when it is at hand (ELF_GetDie).
void AppendSymAddrPiecesTo(ELF_SYM_HANDLE handle, DebugInfoEntry* entry, std::vector<CAddrRange>& out);
// The same pieces of an entry with code of the usual kind, read without
// changing the reader (ELF_PeekEntryAddrRanges, unitBase its unit's base
// address), so from the load threads; false (nothing appended) for an
// entry that needs AppendSymAddrPiecesTo.
bool AppendPeekedPiecesTo(const DebugInfoEntry* entry, I64 unitBase, std::vector<CAddrRange>& out);
// Those pieces, as long as the first agrees with GetSymAddrRange; else that
// range alone (empty when its size is 0).
QAddrRanges GetSymAddrPieces(ELF_SYM_HANDLE handle);
// The first of those pieces; {0, 0} when it has none.
CAddrRange ComputeSymAddrRange(ELF_SYM_HANDLE handle);
// Sum of the sizes of the file's merged function ranges.
U64 GetFileCodeSize(SourceFileId file);
