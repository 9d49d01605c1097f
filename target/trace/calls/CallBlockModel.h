#pragma once
// The model behind the timeline's code pane: the executed code as nested
// blocks over time, one row (level) per call depth and one block per stay
// in a function. Trace addresses (newest first) are walked oldest first;
// calls, returns, jumps to other functions and exception entries and
// returns open and close blocks. Positions count from the oldest
// instruction processed (0). User-interface thread only.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/Types.h"

#include <QList>

#include <optional>
#include <utility>
#include <vector>

constexpr int CALL_LEVELS = 255;
constexpr int CALL_START_LEVEL = 127;
constexpr I32 CALL_OUTSIDE_FUNCTIONS = -1;
constexpr I32 CALL_NO_FUNCTION = -2;

// A block: its level, its function (an index of the function table, or
// CALL_OUTSIDE_FUNCTIONS), and positions [start, end) relative to the base
// of its segment.
struct CallBlock {
    U8 level = 0;
    I32 function = CALL_NO_FUNCTION;
    U64 start = 0;
    U64 end = 0;
    U32 segment = 0;
};

// How a step from one instruction to the next changes the call stack.
enum CallTransition : int {
    CALL_STEP_NONE = 0,
    CALL_STEP_CALL = 1,
    CALL_STEP_JUMP = 2,
    CALL_STEP_RETURN = 3,
    CALL_STEP_HANDLER_ENTRY = 4,
    CALL_STEP_HANDLER_RETURN = 5,
    CALL_STEP_OUTSIDE_ENTRY = 6,
    CALL_STEP_OUTSIDE_RETURN = 7,
};

// Fills the two lists of context-switch addresses (at most 100 each).
using ContextSwitchCallback = void (*)(QList<U64>& first, QList<U64>& second);

// Builds the function table from the open program's functions, marks the
// handlers the core support reports and lists their callees.
void InitCallBlockModel(ContextSwitchCallback contextSwitches);
void FreeCallBlockModel();
// Drops blocks, segments and pending addresses; keeps the function table.
void ResetCallBlocks();
// Addresses in trace order (newest first), older than everything fed
// before; the number processed. The oldest instructions of a handler
// entered before them, up to its return, wait for the older instructions
// that show what the handler interrupted.
U64 AddTimelineInstructions(U64 n, const U64* addresses);
// No older instructions follow: walks what still waits; the number
// processed.
U64 FinishTimelineInstructions();

// Instructions processed; lowest and highest level used (absolute).
U64 CallModelInstructionCount();
int CallLevelLow();
int CallLevelHigh();

// Blocks of a level counted from the lowest used level; 0 beyond.
int GetCallBlockCount(int level);
// 0 with a copy at the relative level and with absolute positions, or -1.
int GetCallBlockAt(int level, int n, CallBlock* block);
// By absolute level, with absolute positions.
std::optional<CallBlock> GetCallBlock(int absoluteLevel, int n);
int FindCallBlockAt(int absoluteLevel, U64 position);
// First and last block numbers overlapping [from, to]: 0, or -1 for none.
int GetCallBlockRange(int absoluteLevel, U64 from, U64 to, int* first, int* last);
// Blocks one level deeper inside the block's range and the sum of their
// lengths: 0, or -1.
int CountCallBlocks(const CallBlock& block, int* count, U64* sum);
int FindCallSegment(U64 position);
// The blocks that the last run processed joined with the newer ones or
// stretched back to its start, as {absolute level, block number}: what a
// painter redraws besides the new run's own blocks.
std::vector<std::pair<int, int>> NewestJoinedCallBlocks();

// Function table.
int CallFunctionCount();
int FindFunctionIndex(U64 address);
int GetFunctionIndexCached(U64 address);
ELF_SYM_HANDLE CallFunctionSymbol(int function);
bool IsCallHandlerFunction(int function);
U64 CallFunctionStart(int function);

// Task switches: runs that began at a context-switch address, oldest first;
// the first position of switch k, and the switch in effect at a position
// (-1 before the first).
int CallTaskSwitchCount();
U64 CallTaskSwitchStart(int k);
int FindCallTaskSwitch(U64 position);
