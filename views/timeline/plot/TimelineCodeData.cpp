#include "views/timeline/plot/TimelineCodeData.h"

TimelineCodeSource::~TimelineCodeSource() = default;

namespace {
TimelineCodeSource* g_installedCodeSource = nullptr;
}

TimelineCodeSource& GetTimelineCodeSource()
{
    return *g_installedCodeSource;
}

void SetTimelineCodeSource(TimelineCodeSource* source)
{
    g_installedCodeSource = source;
}

I64 TimelineTimeOf(double)
{
    return 0;
}

double TimelinePositionAt(I64)
{
    return 0;
}

TimelineCodeShared& GetTimelineCodeShared()
{
    static TimelineCodeShared shared;
    return shared;
}

CallBlock NormalizeTimelineBlock(const CallBlock& block, int lowestLevel)
{
    CallBlock b = block;
    b.level = U8(block.level - lowestLevel);
    return b;
}

bool SameTimelineBlock(const CallBlock& a, const CallBlock& b)
{
    return a.level == b.level && a.function == b.function && a.start == b.start && a.end == b.end
        && a.segment == b.segment;
}
