/*
 * Publishes the access point for the timeline plot services in the hook registry and supplies the
 * neutral answers a partial implementation inherits: no action, no value, a zero range or no view
 * state.
 */
#include "views/timeline/plot/TimelinePlotServices.h"

#include "foundation/HookRegistry.h"

namespace {

// Initialized for the side effect of registering; the constant itself is not read.
[[maybe_unused]] const bool kTimelinePlotServicesRegistered =
    RegisterHook("SetTimelinePlotServices", &InstalledServices<TimelinePlotServices>::Installed);

} // namespace

void TimelinePlotServices::StepSampleRow(int, int) {}

bool TimelinePlotServices::MoveCodeCursor(I64)
{
    return false;
}

std::optional<I64> TimelinePlotServices::DataSampleTime(U64)
{
    return std::nullopt;
}

std::optional<U64> TimelinePlotServices::DataSampleIndex(I64)
{
    return std::nullopt;
}

void TimelinePlotServices::SetDataTimeBase(I64) {}

void TimelinePlotServices::SetPowerTimeBase(I64) {}

void TimelinePlotServices::RepaintSamplingWindows() {}

std::pair<double, double> TimelinePlotServices::ValueRange(int, I64, I64)
{
    return {0, 0};
}

PlotViewState* TimelinePlotServices::PaneViewState(int)
{
    return nullptr;
}
