#pragma once
// The view of one plot pane (code, data or power): what is visible, where
// the markers are and how time and value map to pixels. The timeline window
// and the pane's input handler write it; the painters only read it. Times in
// picoseconds.
#include "foundation/Types.h"

#include <algorithm>

// A pixel coordinate as the int QPainter takes. A far zoom puts times
// billions of pixels off the pane; converting such a double to int is
// undefined, so it is held well inside int's range first.
inline int PlotPixel(double x)
{
    return int(std::clamp(x, -1e9, 1e9));
}

struct PlotViewState {
    I64 CursorTime = 0;
    I32 CursorX = 0;
    I64 HoverTime = 0;
    I32 HoverX = 0;
    I64 MeasureTime = 0;
    I32 MeasureX = 0;
    I64 ViewStart = 0;
    I64 ViewEnd = 0;
    I64 ViewSpan = 0;
    double ValueMin = 0;
    double ValueMax = 0;
    // The time range all panes' data covers, and this pane's data start
    // relative to it.
    I64 DataStart = 0;
    I64 DataEnd = 0;
    I64 DataSpan = 0;
    I64 TimeShift = 0;
    double DataValueMin = 0;
    double DataValueMax = 0;
    // The user's shift of a data or power pane against the code pane.
    I64 CodeOffset = 0;
    I32 ZoomRectX = 0;
    I32 ZoomRectWidth = 0;
    I64 ZoomRectStart = 0;
    I64 ZoomRectSpan = 0;
    I64 TimePerDiv = 0;
    double TimePerPixel = 0;
    double ValuePerPixel = 0;
    double ValueTickStep = 0;
    double ValueTickPixels = 0;
    I32 ValueDecimals = 0;
    I32 CursorPin = -1;
    I32 TimestampFormat = 0;
    bool MarkerDragging = false;
    bool MeasureMode = false;
    bool TimeScaleHidden = false;
    bool TopMarksHidden = false;
    bool DrawPoints = false;
    bool HeightFixed = false;

    // Kept by the pane's input handler: the value span shown, the ranges
    // the scroll bars cover (ScrollOrigin is the time at scroll value 0),
    // the scroll bars' units per picosecond and per value unit, the end of
    // a time selection, and the pane's flags.
    double ValueSpan = 0;
    I64 ScrollOrigin = 0;
    I64 ScrollEnd = 0;
    I64 ScrollSpan = 0;
    double ScrollValueMax = 0;
    double ScrollValueMin = 0;
    double ScrollValueSpan = 0;
    double DataValueSpan = 0;
    I64 ZoomRectEnd = 0;
    I32 ZoomRectEndX = 0;
    double ScrollScale = 0;
    double ScrollScaleInverse = 0;
    double VScrollScale = 0;
    double VScrollScaleInverse = 0;
    bool MeasureKeyFocus = false;
    bool IsCodePane = false;
};
