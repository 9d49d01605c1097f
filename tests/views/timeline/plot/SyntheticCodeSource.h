#pragma once
// A code source for the timeline's code pane built from block lists: every
// instruction lasts the same time, levels and blocks are given directly, and
// task switches and function names are plain lists. Used by the painter
// and input handler tests and by the timeline benchmark.
#include "views/timeline/plot/TimelineCodeData.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

class SyntheticCodeSource final : public TimelineCodeSource {
public:
    // Instruction i runs from i x period to (i + 1) x period picoseconds.
    U64 count = 0;
    I64 period = 1000;
    std::array<std::vector<CallBlock>, CALL_LEVELS> levels{};
    std::vector<U64> switches;
    QHash<int, QString> names;
    QSet<int> handlers;
    U64 stamp = 1;
    bool running = false;

    // Appends a block [start, end) at an absolute level (blocks of a level
    // in position order).
    void Add(int level, int function, U64 start, U64 end)
    {
        levels[size_t(level)].push_back({U8(level), function, start, end, 0});
    }

    U64 InstructionCount() override { return count; }
    int LowestLevel() override
    {
        for (int l = 0; l < CALL_LEVELS; ++l) {
            if (!levels[size_t(l)].empty())
                return l;
        }
        return CALL_START_LEVEL;
    }
    int HighestLevel() override
    {
        for (int l = CALL_LEVELS - 1; l >= 0; --l) {
            if (!levels[size_t(l)].empty())
                return l;
        }
        return CALL_START_LEVEL;
    }
    I64 PositionTime(double position) override { return I64(position * double(period)); }
    double PositionAtTime(I64 time) override { return double(time) / double(period); }
    int BlockCount(int level) override { return Valid(level) ? int(levels[size_t(level)].size()) : 0; }
    int FindBlock(int level, U64 position) override
    {
        if (!Valid(level))
            return -1;
        const std::vector<CallBlock>& l = levels[size_t(level)];
        const auto it = std::upper_bound(l.begin(), l.end(), position,
                                         [](U64 p, const CallBlock& b) { return p < b.start; });
        return int(it - l.begin()) - 1;
    }
    bool GetBlock(int level, int n, CallBlock* block) override
    {
        if (!Valid(level) || n < 0 || n >= int(levels[size_t(level)].size()))
            return false;
        *block = levels[size_t(level)][size_t(n)];
        return true;
    }
    bool CountCalls(const CallBlock& block, int* calls, U64* sum) override
    {
        const int deeper = block.level + 1;
        if (!Valid(deeper))
            return false;
        int k = 0;
        U64 s = 0;
        for (const CallBlock& b : levels[size_t(deeper)]) {
            if (b.start >= block.start && b.end <= block.end) {
                ++k;
                s += b.end - b.start;
            }
        }
        *calls = k;
        *sum = s;
        return k > 0;
    }
    int TaskSwitchCount() override { return int(switches.size()); }
    U64 TaskSwitchStart(int k) override { return switches[size_t(k)]; }
    int FindTaskSwitch(U64 position) override
    {
        return int(std::upper_bound(switches.begin(), switches.end(), position) - switches.begin()) - 1;
    }
    bool IsHandlerFunction(int function) override { return handlers.contains(function); }
    QString LookUpFunctionName(int function) override { return names.value(function); }
    U64 ProgramStamp() override { return stamp; }
    bool TargetRunning() override { return running; }

private:
    static bool Valid(int level) { return level >= 0 && level < CALL_LEVELS; }
};
