#include "views/timeline/plot/CPlotInputHandler.h"

#include <QStringList>

PlotInputHooks& GetPlotInputHooks()
{
    static PlotInputHooks hooks;
    return hooks;
}

CPlotInputHandler::CPlotInputHandler(QObject* parent)
    : QObject(parent)
{
}

CPlotInputHandler::~CPlotInputHandler() = default;

double CPlotInputHandler::AutoPixelHeight()
{
    return 1;
}

void CPlotInputHandler::SetPlotWidget(QWidget*) {}
void CPlotInputHandler::SetControls(PlotControls*) {}
void CPlotInputHandler::SetPlotState(PlotState*) {}

bool CPlotInputHandler::eventFilter(QObject*, QEvent*)
{
    return false;
}

void CPlotInputHandler::OnUserInputViaControl() {}
void CPlotInputHandler::OnUserInputViaMenuAction() {}

CPlotInputHandler* GetPlotInputHandler(int)
{
    return nullptr;
}
PlotState* GetPaneState(int)
{
    return nullptr;
}
PlotControls* GetPaneControls(int)
{
    return nullptr;
}
QWidget* GetPanePlotWidget(int)
{
    return nullptr;
}
void SetPaneDataRangeFn(int, PlotDataRangeFn) {}
int CurrentPlotPane()
{
    return 0;
}
void SetCurrentPlotPane(int) {}
bool PlotInputBusy()
{
    return false;
}
void RecalculatePlot() {}
void UpdatePlotScrollSteps() {}
void SetPlotCursor(I64) {}
void SetPlotCursorAnchored(I64) {}
void EnsurePlotTimeVisible(I64) {}
void ScrollPlotTo(I64, double) {}
I64 PlotTimeAtPixel(int)
{
    return 0;
}
int PlotPixelOfTime(I64)
{
    return 0;
}
I64 PlotZoomAnchor()
{
    return 0;
}
I64 PlotTimeScaleSpan(int)
{
    return 0;
}
int PlotPinPercent(int)
{
    return -1;
}
int PlotReferenceCharWidth()
{
    return 1;
}
int PlotSliderValueOf(double, int minimum, int)
{
    return minimum;
}
double PlotTimePerPixelOf(int, int, int)
{
    return 1;
}
I64 PlotHalfInstruction()
{
    return 0;
}
QStringList PlotInfoLines(const PlotState&)
{
    return {};
}
