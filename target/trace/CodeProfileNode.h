#pragma once
// The code profile's statistics tree: source files, functions, source lines
// and instructions, with the pseudo entries "[Unaccounted]", "[NoSource]",
// "[NoFunction]" and "[NoLine]". A value tree: each node holds its children
// by value, so a subtree can be copied and kept apart from the model that
// built it. A node's identity hash keys the filters and the export's check
// states across rebuilds.
#include "foundation/CAddrRange.h"
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

#include <QString>

#include <vector>

struct CP_COUNTERS {
    U32 InstCount = 0;
    U32 LineCount = 0;
    U64 FetchCount = 0;
    U64 ExecCount = 0;
    U64 InstsCovered = 0;
    U64 LinesCovered = 0;
    U64 RunCount = 0;
    float LoadPercent = 0;
    float LineCoverage = 0;
    float InstCoverage = 0;
};

enum CP_NODE_KINDS : int {
    CP_NODE_NONE = 0,
    CP_NODE_FUNCTION = 1,
    CP_NODE_INLINED_FUNCTION = 2,
    CP_NODE_FILE = 3,
    CP_NODE_LINE = 4,
    CP_NODE_INSTRUCTION = 5,
    CP_NODE_UNACCOUNTED = 6,
    CP_NODE_NO_SOURCE = 7,
    CP_NODE_NO_FUNCTION = 8,
    CP_NODE_FUNC_NO_SOURCE = 9,
    CP_NODE_ROOT = 10,
};

// The model's option bits.
enum CP_OPTION_FLAGS : U32 {
    CP_OPTION_GROUP_BY_FILES = 1,
    CP_OPTION_SORT_RESPECTS_FILTERS = 2,
    CP_OPTION_PARENT_RELATIVE_LOAD = 4,
    CP_OPTION_FULL_FILE_PATHS = 8,
};

// Counter blocks of a node.
enum : int { CP_ALL = 0, CP_FILTERED = 1 };

// The file index of file-level "[NoSource]" and "[NoFunction]".
constexpr U32 CP_NO_FILE = 0xFFFFFFFFu;
// Ranges larger than this are left out of the tree with all below them.
constexpr U64 CP_MAX_RANGE_SIZE = 1000000;
// Recursions over the tree stop beyond this depth counter.
constexpr U64 CP_MAX_DEPTH = 100000000;

class CCodeProfileNode {
public:
    CCodeProfileNode() = default;
    CCodeProfileNode(const CCodeProfileNode& other);
    CCodeProfileNode& operator=(const CCodeProfileNode& other);
    // A moved node takes its children along; they point to it afterwards.
    CCodeProfileNode(CCodeProfileNode&& other) noexcept;
    CCodeProfileNode& operator=(CCodeProfileNode&& other) noexcept;

    CP_COUNTERS Counters[2];
    QAddrRanges DataRanges;
    QAddrRanges Ranges;
    U64 Address = 0;
    U64 Size = 0;
    CSrcLoc SrcLoc;
    int Kind = CP_NODE_NONE;
    U64 SymHandle = 0;
    U32 FileIndex = 0;
    mutable U32 Hash = 0;
    int Row = 0;
    bool TextResolved = false;
    // Set by each recount for the passes after its first: the node's counts
    // stand, as none of its addresses changed.
    bool CountsKept = false;
    QString Name;
    std::vector<CCodeProfileNode> Children;
    CCodeProfileNode* Parent = nullptr;

    U32 GetHash() const;
    // The name for matching, sorting and reports.
    QString GetName() const;
    bool IsDisplayable() const;
    bool HasDisplayableChildren() const;
    void UpdateChildLinks();
    void SortChildren();
    void ClearTextResolved();
    // The start address: Address, or the first range's start.
    U64 StartAddress() const;
    // The process-wide empty node that stands for a missing one.
    static const CCodeProfileNode& Empty();

private:
    void CopyPlainFields(const CCodeProfileNode& other);
};

// {start, end} pairs folded from 23, 32-bit: the hash of a range list.
U32 HashAddressRangeList(const QAddrRanges& ranges);
// The location as "file:line[:column]"; empty for an invalid one.
QString CodeProfileLocationText(const CSrcLoc& loc);
// The instruction node's name: "0x" and two digits per byte of the target
// address.
QString CodeProfileAddressText(U64 address, bool prefix, bool grouping);

// Builds the tree from the debug information. Lazy leaves the lines and
// instructions of functions and "[NoFunction]" unbuilt; placeholders gives
// such nodes one empty child so that a view offers to expand them.
CCodeProfileNode BuildCodeProfileTree(U32 options, bool lazy, bool sort, bool placeholders);
// Builds the lazily left-out children of a node (and below it).
void RebuildCodeProfileNode(CCodeProfileNode& node, U32 options);
// A usable range: not empty, not at all ones, at most CP_MAX_RANGE_SIZE.
bool IsUsableProfileRange(const CAddrRange& range);
