#pragma once
// The instruction questions the call-graph analysis asks, answered by the
// core module from the loaded core support plug-in, and the analysis's
// warning output into the message log.
#include "debuginfo/ElfCallGraph.h"
#include "foundation/Types.h"

// 0 with *target set when the instruction starting at address is a branch
// whose target the encoding gives; -1 otherwise.
int CallGraphGetBranchTarget(U64 address, U64* target);
// 1 when the instruction starting at address is a call, else 0.
int CallGraphIsCall(U64 address);
int CallGraphIsInstructionAt(U64 address);
// The function's stack estimate from its instructions (never negative).
int CallGraphFunctionFrameSize(U32 symbolIndex);
// Logs text as a warning; 0.
int CallGraphLogWarning(const char* text);
// A row's stack total, -1 for an invalid row.
I64 CallGraphGetStackTotal(U32 row);

// The four questions in the order the analysis takes them, and the warning
// output.
ELF_CALL_GRAPH_HOOKS CallGraphCoreHooks();
// Builds the graph of file with the core module's hooks; the result of
// ELF_CallGraphInit.
int CallGraphBuildForCore(ElfFile* file);
