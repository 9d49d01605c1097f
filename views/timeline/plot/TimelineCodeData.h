#pragma once
// What the code pane of the timeline reads: the call blocks by level, the
// instruction count, the conversions between instruction positions and
// times, the task switches and the function table. By default these come
// from the call-block model and the instruction trace store; a test or a
// benchmark installs its own source. Also the records the code pane's
// painter and input handler share. Positions count from the oldest
// instruction (0); user-interface thread only.
#include "target/trace/calls/CallBlockModel.h"
#include "views/timeline/plot/PlotViewState.h"

#include <QString>

class TimelineCodeSource {
public:
    virtual ~TimelineCodeSource();
    virtual U64 InstructionCount() = 0;
    // Absolute levels in use; both CALL_START_LEVEL when there are none.
    virtual int LowestLevel() = 0;
    virtual int HighestLevel() = 0;
    // The time of a (fractional) position and the position at a time.
    virtual I64 PositionTime(double position) = 0;
    virtual double PositionAtTime(I64 time) = 0;
    virtual int BlockCount(int absoluteLevel) = 0;
    // The last block of the level that starts at or before position; -1
    // when the first one starts later or the level has none.
    virtual int FindBlock(int absoluteLevel, U64 position) = 0;
    // Block n of the level, its level absolute and its positions with the
    // base added; false when there is none.
    virtual bool GetBlock(int absoluteLevel, int n, CallBlock* block) = 0;
    // Direct calls inside a block (one level deeper) and the sum of their
    // instructions; false when there are none.
    virtual bool CountCalls(const CallBlock& block, int* count, U64* sum) = 0;
    virtual int TaskSwitchCount() = 0;
    // First instruction of task switch k.
    virtual U64 TaskSwitchStart(int k) = 0;
    // The task switch in effect at a position; -1 before the first.
    virtual int FindTaskSwitch(U64 position) = 0;
    virtual bool IsHandlerFunction(int function) = 0;
    // The name shown for a function index (not called for -1).
    virtual QString LookUpFunctionName(int function) = 0;
    // A stamp that changes whenever another program is loaded.
    virtual U64 ProgramStamp() = 0;
    // Whether a connected target is running (the pane then shows no blocks).
    virtual bool TargetRunning() = 0;
};

// The source in use: the installed one, else the model and trace store.
TimelineCodeSource& GetTimelineCodeSource();
// Installs a source (null: back to the default); not owned.
void SetTimelineCodeSource(TimelineCodeSource* source);

// The time of a position and the position at a time (truncated), with the
// source's instruction count.
I64 TimelineTimeOf(double position);
double TimelinePositionAt(I64 time);

// Line height and character width of the code pane's painter font.
struct TimelineCodeMetrics {
    int lineHeight = 0;
    int charWidth = 0;
};

// The records the painter and the input handler share. Block records are
// normalized: level relative to the lowest level, positions absolute; an
// end of 0 holds no block.
struct TimelineCodeShared {
    class CTimelinePainter* painter = nullptr;
    PlotViewState* viewState = nullptr;
    const TimelineCodeMetrics* metrics = nullptr;
    const CallBlock* selectedBlock = nullptr;
    const CallBlock* backtraceBlock = nullptr;
    // Whether a frame of the call stack window is selected (the backtrace
    // block is then filled in its own colour).
    bool frameSelected = false;
};
TimelineCodeShared& GetTimelineCodeShared();

// A block copy with the level made relative to the lowest level.
CallBlock NormalizeTimelineBlock(const CallBlock& block, int lowestLevel);
bool SameTimelineBlock(const CallBlock& a, const CallBlock& b);
