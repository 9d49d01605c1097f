#pragma once
// The input handler of one timeline pane: an event filter on the timeline
// window, the pane's painter and the splitter handles that turns mouse,
// key and wheel input and the changes of the window's controls into
// changes of the pane's view state (zoom, scroll position, cursor, time
// selection, offset marker, vertical scale), keeps that record consistent
// (RecalculatePlot) and keeps the 64-bit scroll bars in step with it. The
// panes are numbered in the order their handlers are made: data, power,
// code. Times are picoseconds; user-interface thread only.
#include "views/timeline/plot/PlotViewState.h"

#include <QObject>

#include <functional>

class CLongRangeScrollBar;
class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QSlider;
class QSplitter;
class QWidget;

// The geometry record of a pane, as the input handlers name it.
using PlotState = PlotViewState;

// Narrows [*start, *end] (given as the sentinels -2^63 + 1 and 2^63 - 1 it
// asks for the pane's whole data) and gives the smallest and largest value
// there and the distance from the start to the first time holding data
// (that pointer may be null).
using PlotDataRangeFn = void (*)(I64* start, I64* end, double* valueMin, double* valueMax, U64* startOffset);

// The widgets that belong to a pane; shared widgets serve all panes. The
// code pane's record also holds the navigation actions and the function
// info labels.
struct PlotControls {
    QComboBox* timeScale = nullptr;
    QComboBox* timeStamps = nullptr;
    QComboBox* pinCursor = nullptr;
    QAbstractButton* drawPoints = nullptr;
    QSlider* zoomSlider = nullptr;
    CLongRangeScrollBar* scrollX = nullptr;
    CLongRangeScrollBar* scrollY = nullptr;
    CLongRangeScrollBar* cursorScroll = nullptr; // code pane only; hidden
    QSplitter* splitter = nullptr;
    QAction* fitWidth = nullptr;
    QAction* fitHeight = nullptr;
    QAction* goToCursor = nullptr;
    QAction* goToTime = nullptr; // its data holds the time
    QAction* autoFitHeight = nullptr;
    QAction* setOffset = nullptr;
    QAction* gotoFuncStart = nullptr;
    QAction* gotoFuncEnd = nullptr;
    QAction* gotoNextFunc = nullptr;
    QAction* gotoPrevFunc = nullptr;
    QAction* gotoNextExec = nullptr;
    QAction* gotoPrevExec = nullptr;
    QLabel* functionInfo = nullptr;
    QLabel* functionInfoText = nullptr;
};

class CPlotInputHandler : public QObject {
    Q_OBJECT
public:
    // Takes the next pane number and filters the parent's events.
    explicit CPlotInputHandler(QObject* parent);
    ~CPlotInputHandler() override;

    virtual double AutoPixelHeight();
    virtual void SetPlotWidget(QWidget* widget);
    virtual void SetControls(PlotControls* controls);
    virtual void SetPlotState(PlotState* state);

    int Pane() const { return m_pane; }

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void OnUserInputViaControl();
    void OnUserInputViaMenuAction();

protected:
    int m_pane = 0;
};

constexpr int PLOT_PANES = 3;
constexpr I64 PLOT_RANGE_FIRST = -9223372036854775807LL;
constexpr I64 PLOT_RANGE_LAST = 9223372036854775807LL;
// Time-scale combo box indexes beyond the 34 spans.
constexpr int PLOT_SCALE_FIT_WIDTH = 34;
constexpr int PLOT_SCALE_FREE_ZOOM = 35;

// Pane tables.
CPlotInputHandler* GetPlotInputHandler(int pane);
PlotState* GetPaneState(int pane);
PlotControls* GetPaneControls(int pane);
QWidget* GetPanePlotWidget(int pane);
void SetPaneDataRangeFn(int pane, PlotDataRangeFn fn);
int CurrentPlotPane();
void SetCurrentPlotPane(int pane);
// Whether the re-entrancy guard is raised (a handler is running).
bool PlotInputBusy();

// Operations on the current pane.
void RecalculatePlot();
void UpdatePlotScrollSteps();
void SetPlotCursor(I64 time);
void SetPlotCursorAnchored(I64 time);
void EnsurePlotTimeVisible(I64 time);
void ScrollPlotTo(I64 time, double value);
// The time under a pixel column of the plot widget and the pixel of a time.
// Doubles held in range before they become integers: scroll units limited
// to [0, maximum], a time to the plot's range sentinels; and the difference
// of two times, saturated.
U64 PlotScrollUnits(double units, U64 maximum);
I64 PlotClampTime(double t);
I64 PlotSpan(I64 a, I64 b);

I64 PlotTimeAtPixel(int x);
int PlotPixelOfTime(I64 time);
// The time kept in place when the zoom changes.
I64 PlotZoomAnchor();

// Time per division of a time-scale index 0..33 (1 ns .. 500 s); 0 beyond.
I64 PlotTimeScaleSpan(int index);
// The pinned cursor's percent for a pin combo box index; -1 for free.
int PlotPinPercent(int index);
// The width of "0" in the application font, and so a division is 18 of it.
int PlotReferenceCharWidth();
// The zoom slider value for a time per pixel and back.
int PlotSliderValueOf(double timePerPixel, int minimum, int maximum);
double PlotTimePerPixelOf(int value, int minimum, int maximum);
// Half an instruction of the trace in picoseconds.
I64 PlotHalfInstruction();
// The PLOT INFO lines of a pane's record.
QStringList PlotInfoLines(const PlotState& state);
