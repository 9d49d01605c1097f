// The timeline window answers its panes' questions as the program has it
// do, in every test of the windows built on the panes.
#include "views/timeline/CTimelineWindow.h"
#include "views/timeline/plot/TimelinePlotServices.h"

#include <gtest/gtest.h>

namespace {

class WindowAnswersPanes final : public TimelineWindowPlotServices {};

class TimelinePlotEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static WindowAnswersPanes answers;
        SetTimelinePlotServices(&answers);
    }
    void TearDown() override { SetTimelinePlotServices(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const kTimelinePlotEnvironment =
    ::testing::AddGlobalTestEnvironment(new TimelinePlotEnvironment);

} // namespace
