#pragma once
// What the timeline's panes ask of the windows built on them: the sampling
// windows' tables and time bases, the data sampling model's record times,
// the timeline window's cursor and its panes' value ranges and view states.
// The program installs one implementation at set-up; until then, and for
// each question an implementation does not override, the panes answer from
// the stores alone (a data record's time is its stored time, no value
// range, no sampling window to step or repaint).
#include "foundation/InstalledServices.h"
#include "foundation/Types.h"

#include <optional>
#include <utility>

struct PlotViewState;

class TimelinePlotServices {
public:
    // Up (-1) or Down (+1) in the data (0) or power (1) pane: the sampling
    // window's table selects the row above or below and centres it.
    virtual void StepSampleRow(int pane, int step);
    // Places the code pane's cursor at a time and makes it visible; false
    // when nothing did, and the code pane sets its own cursor.
    virtual bool MoveCodeCursor(I64 time);
    // The data sampling model's time of a record (uniform spacing
    // included), and the record at a time; none: the stored times.
    virtual std::optional<I64> DataSampleTime(U64 record);
    virtual std::optional<U64> DataSampleIndex(I64 time);
    // Where the data and power samples now start on the common axis.
    virtual void SetDataTimeBase(I64 start);
    virtual void SetPowerTimeBase(I64 start);
    virtual void RepaintSamplingWindows();
    // The smallest and largest value of a pane's shown graphs, or its call
    // levels, in an absolute time range.
    virtual std::pair<double, double> ValueRange(int pane, I64 from, I64 to);
    // The view state of the data (0) or power (1) pane, which holds the
    // user's shift of that pane; null: no shift.
    virtual PlotViewState* PaneViewState(int pane);

protected:
    ~TimelinePlotServices() = default;
};

// Installed once at set-up; null returns the panes to their own answers.
inline void SetTimelinePlotServices(TimelinePlotServices* s) { InstalledServices<TimelinePlotServices>::Set(s); }
// The installed services, or the panes' own answers: never null.
inline TimelinePlotServices& TimelinePlot() { return InstalledServices<TimelinePlotServices>::Get(); }
inline bool TimelinePlotServicesInstalled() { return InstalledServices<TimelinePlotServices>::Installed(); }
