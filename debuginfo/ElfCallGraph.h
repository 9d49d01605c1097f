#pragma once
// Call-graph data: for every function symbol of one program file, the
// functions it calls (found by stepping through its machine code with the
// host's instruction hooks), its own stack from the call-frame information
// or the host, and on request the worst-case stack, depth and code size over
// its call tree, a call path between two functions and the heaviest path.
// The graph lives in the file it was built for and goes with it; the queries
// read the graph built last while its file is open. User-interface thread
// only.
#include "foundation/Types.h"

#include <vector>

struct ElfFile;

// A text sink for the analysis's warnings.
using ELF_CallGraphLogFn = int (*)(const char* text);

// What the host answers about the program's instructions, and where the
// build's warnings go.
struct ELF_CALL_GRAPH_HOOKS {
    // 0 with *target set when the instruction at address is a call or branch
    // with a known target; non-zero otherwise.
    int (*decode)(U64 address, U64* target) = nullptr;
    // Non-zero when an instruction worth testing further starts at address.
    int (*isCode)(U64 address) = nullptr;
    // Non-zero for an indirect call.
    int (*isIndirectCall)(U64 address) = nullptr;
    // Stack bytes of a function symbol; negative when unknown.
    int (*stackUsage)(U32 symbolIndex) = nullptr;
    // The warning sink; null: none.
    ELF_CallGraphLogFn log = nullptr;
};

enum : U8 {
    ELF_CG_RECURSION = 1,
    ELF_CG_UNKNOWN_CALLEE = 2,
    ELF_CG_STACK_UNKNOWN = 4,
    ELF_CG_DEPTH_LIMIT = 8,
};

constexpr U32 ELF_CG_UNKNOWN = 0xFFFFFFFFu;
constexpr int ELF_CG_MAX_PATH = 32;
constexpr U32 ELF_CG_MAX_LEVEL = 17;
constexpr U64 ELF_CG_MAX_VISITS = 1000000;

struct ELF_CALL_GRAPH_FUNC {
    U8 root = 0;
    U32 symbolIndex = ELF_CG_UNKNOWN;
    U64 start = 0; // 0 with end 0: not analysed
    U64 end = 0;
    U64 pathSize = 0;
    I32 ownStack = -1;
    I32 totalStack = 0;
    U64 visits = 0;
    U32 depth = 0;
    U8 flags = 0;
    U16 calleeCount = 0;
    U16 calleeCapacity = 0;
    std::vector<U32> callees; // symbol indices, ELF_CG_UNKNOWN for an unknown callee
    std::vector<U64> callSites;
    // The function calls itself. Such a call is no edge, but a computation
    // that meets the function reports it as recursion.
    U8 callsItself = 0;
};

// One file's graph: its rows, the row of each symbol, its counts and the
// host's answers it was built with.
struct ElfCallGraphState {
    std::vector<ELF_CALL_GRAPH_FUNC> rows;
    std::vector<U32> rowOfSymbol; // row + 1; 0 for symbols without a row
    U32 roots = 0;
    U64 edges = 0;
    I64 computedRow = -1;
    ELF_CALL_GRAPH_HOOKS hooks;
    // The on-path marks of the running computation.
    std::vector<U8> onPath;
};

// Resets and builds the graph for file: 0, or -1 for a null file.
int ELF_CallGraphInit(ElfFile* file, const ELF_CALL_GRAPH_HOOKS* hooks);
// 0 after computing row's call tree (or for an empty graph); -1 when row was
// computed last and its results stand.
int ELF_CallGraphComputeStack(U32 row);
// Heaviest path from row: its length, the rows written to path (room for
// ELF_CG_MAX_PATH); 0 for an invalid row.
int ELF_CallGraphGetRow(U32 row, U32* path);
// A call path from row to target: its length with the rows written to path
// (room for maxLength), 0 when none. Called with level 0 and *count 0.
int ELF_CallGraphFindPath(U32 row, U32 target, int level, U64* count, int maxLength, U32* path);
void ELF_CallGraphReset();

U32 ELF_CallGraphGetNumRows();
U32 ELF_CallGraphGetNumRoots();
U64 ELF_CallGraphGetNumEdges();
// The record of a row, null out of range. Valid until the next build.
const ELF_CALL_GRAPH_FUNC* ELF_CallGraphGetRecord(U32 row);
// The row of a symbol index; ELF_CG_UNKNOWN for all ones, an index beyond
// the map, or a symbol without a row.
U32 ELF_CallGraphRowOfSym(U32 symbolIndex);
