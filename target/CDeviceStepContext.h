#pragma once
// What a source-level step remembers of where it began, shared by step into,
// step over and the continuation of a step over after the target halted at a
// hidden breakpoint. One per device; it survives the resume/halt cycles of
// one step over, so the instruction count and the visited PCs go on across
// them.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"

constexpr U32 SRC_STEP_MAX_VISITED = 1000;

struct SRC_STEP_CONTEXT {
    U64 StartPC;              // all ones when unknown
    U64 StartSP;              // all ones when unknown
    U64 StartReturnAddress;   // all ones when unknown
    U8 PCState;               // the execution state's state bytes at the start
    U8 SPState;
    U8 ReturnAddressState;
    CSrcLoc StartLoc;         // file index and line; column and fourth word zero
    U64 StartFunction;        // 0 when none
    U64 CallerFunction;       // function at the start return address; 0 when none
    U32 VisitedCount;
    U64 Visited[SRC_STEP_MAX_VISITED]; // the PC before each instruction step
};
