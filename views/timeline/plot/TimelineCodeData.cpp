/*
 * Answers the code pane's questions about blocks, times, task switches and names from whichever
 * source is installed, else from one backed by the call-block model and the trace store. The free
 * time and position helpers fetch the source anew on each call, so an installed or removed source
 * takes effect at the next call. The source pointer and the shared record are process-wide and
 * have no locking, so they rely on being used from one thread.
 */
#include "views/timeline/plot/TimelineCodeData.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/CDeviceDataManager.h"
#include "target/trace/InstTraceStore.h"

TimelineCodeSource::~TimelineCodeSource() = default;

namespace {

// The call-block model over the instruction trace store. The model's
// positions count from the oldest instruction it processed, and it
// processes the newest instructions of the store first, so position p is
// store index count - 1 - p.
class ModelCodeSource final : public TimelineCodeSource {
public:
    U64 InstructionCount() override { return CallModelInstructionCount(); }
    int LowestLevel() override { return CallLevelLow(); }
    int HighestLevel() override { return CallLevelHigh(); }
    I64 PositionTime(double position) override
    {
        // With 1000 instructions processed, position 0 is store index 999 and position 999 is
        // index 0. The arithmetic is done in double so that a position between two instructions
        // keeps its fraction.
        return GetInstTime(double(CallModelInstructionCount()) - 1.0 - position);
    }
    double PositionAtTime(I64 time) override
    {
        // The same mirroring the other way round: store index 999 of 1000 gives position 0. Both
        // conversions must use the same count or they stop being inverses.
        return double(CallModelInstructionCount()) - 1.0 - GetInstIndexAtTime(time);
    }
    // The count query takes a level relative to the lowest one, while the range and block queries
    // below are given the absolute level.
    int BlockCount(int absoluteLevel) override { return GetCallBlockCount(absoluteLevel - CallLevelLow()); }
    int FindBlock(int absoluteLevel, U64 position) override
    {
        int first = 0;
        int last = -1;
        if (GetCallBlockRange(absoluteLevel, 0, position, &first, &last) != 0)
            return -1;
        return last;
    }
    bool GetBlock(int absoluteLevel, int n, CallBlock* block) override
    {
        // On failure the caller's block is left untouched.
        const std::optional<CallBlock> b = GetCallBlock(absoluteLevel, n);
        if (!b)
            return false;
        *block = *b;
        return true;
    }
    bool CountCalls(const CallBlock& block, int* count, U64* sum) override
    {
        return CountCallBlocks(block, count, sum) == 0;
    }
    int TaskSwitchCount() override { return CallTaskSwitchCount(); }
    U64 TaskSwitchStart(int k) override { return CallTaskSwitchStart(k); }
    int FindTaskSwitch(U64 position) override { return FindCallTaskSwitch(position); }
    bool IsHandlerFunction(int function) override { return IsCallHandlerFunction(function); }
    QString LookUpFunctionName(int function) override
    {
        const U64 address = CallFunctionStart(function);
        if (address == ~0ull)
            return {};
        // Keeps only subprogram entries, so that the first hit names a function and not some other
        // kind of symbol found at the address.
        const SymbolHandleList subprograms =
            FilterSymbolsByTag(FindSymbolsByAddr(address, true, true, true), {U32(DW_TAG_subprogram)});
        if (!subprograms.isEmpty())
            return GetSymbolDisplayName(subprograms.first(), 0);
        // Code without debug information: its symbol or the label heading it.
        const ELF_SYM_HANDLE symbol = CallFunctionSymbol(function);
        return symbol ? GetSymbolDisplayName(symbol, SYMBOL_NAME_PLAIN) : QString();
    }
    U64 ProgramStamp() override { return ProgramFileIdentity(); }
    bool TargetRunning() override { return DataManagerDetail::IsRunning(); }
};

// Not owned: whoever installs a source must keep it alive until it is replaced or reset to null.
TimelineCodeSource* g_installedCodeSource = nullptr;

} // namespace

TimelineCodeSource& GetTimelineCodeSource()
{
    static ModelCodeSource model;
    return g_installedCodeSource ? *g_installedCodeSource : model;
}

void SetTimelineCodeSource(TimelineCodeSource* source)
{
    g_installedCodeSource = source;
}

I64 TimelineTimeOf(double position)
{
    return GetTimelineCodeSource().PositionTime(position);
}

double TimelinePositionAt(I64 time)
{
    return GetTimelineCodeSource().PositionAtTime(time);
}

TimelineCodeShared& GetTimelineCodeShared()
{
    static TimelineCodeShared shared;
    return shared;
}

CallBlock NormalizeTimelineBlock(const CallBlock& block, int lowestLevel)
{
    CallBlock b = block;
    // Level 102 with a lowest level of 100 becomes 2. The lowest level must not exceed the block's
    // own, since a negative difference would wrap in the unsigned byte.
    b.level = U8(block.level - lowestLevel);
    return b;
}

bool SameTimelineBlock(const CallBlock& a, const CallBlock& b)
{
    // Levels are compared as stored, so both blocks must be in the same form, either absolute or
    // normalized.
    return a.level == b.level && a.function == b.function && a.start == b.start && a.end == b.end
        && a.segment == b.segment;
}
