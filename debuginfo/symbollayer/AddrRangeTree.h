#pragma once
// A centred interval tree over address ranges {start, last, handle}, and the
// one instance the symbol database keeps over every function and inline
// expansion of the program file. A node keeps the records that straddle its
// center; records wholly below go left, wholly above go right. The tree is
// built once per program file and replaced as a whole, never updated.
//
// No lock of its own: builds, queries and releases run with
// SymbolLayerMutex held.
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/Types.h"

#include <QMultiHash>
#include <QVector>

#include <memory>

struct AddressRangeRecord {
    U64 start = 0;
    // Inclusive; a record with last < start covers nothing.
    U64 last = 0;
    ELF_SYM_HANDLE handle = 0;
};
static_assert(sizeof(AddressRangeRecord) == 24);

using AddressRangeRecords = QVector<AddressRangeRecord>;

struct AddressRangeTree {
    AddressRangeRecords records; // ascending start
    std::unique_ptr<AddressRangeTree> left;
    std::unique_ptr<AddressRangeTree> right;
    U64 center = 0; // unused in a leaf

    bool IsEmpty() const { return records.isEmpty() && !left && !right; }
};

constexpr int AddressRangeTreeDepth = 16;
constexpr int AddressRangeTreeBucket = 64;

// Consumes the records. A node with fewer than bucket records, or at the
// last level of depth, is a leaf.
AddressRangeTree BuildAddressRangeTree(AddressRangeRecords records, int depth = AddressRangeTreeDepth,
                                       int bucket = AddressRangeTreeBucket);
// Appends every record with last >= from and start <= to: a node's own
// records first, then its left subtree's, then its right subtree's.
void FindAddressRanges(const AddressRangeTree& node, U64 from, U64 to, AddressRangeRecords& out);
// Frees the subtrees (left first) and the records; the node is left empty.
void FreeAddressRangeTree(AddressRangeTree& node);

// ---------------------------------------------------------------- the instance
// The program's records, tree and address cache (ProgramDatabase.h).
void AddFunctionRangeRecord(U64 start, U64 last, ELF_SYM_HANDLE handle);
// Builds the tree from FunctionRangeRecords (FillFunctionRangeRecords fills
// them during the open), empties them, replaces FunctionRangeTree (freeing the old one) and forgets the
// answers cached for the old tree.
void BuildFunctionRangeTree();
// What the open does instead: the records wait for the first
// FindFunctionsAtAddr, which builds the tree from them (an open that is
// only asked for names never needs it). Frees the old tree and forgets the
// answers cached for it.
void DeferFunctionRangeTree();
// For the close: empty root, no records, no cached answers.
void ClearFunctionRangeTables();

// The function covering the address, then the inline expansions nested in
// it, outermost first; one null handle when nothing covers it. Of several
// functions covering it (overlapping entries) the one starting nearest
// below it is taken.
// Caller holds SymbolLayerMutex.
SymbolHandleList FindFunctionsAtAddr(U64 address);
