#include "views/timeline/plot/CTimelineInputHandler.h"

#include <QTimer>

namespace {
CallBlock g_timelineNoBlock;
}

CTimelineInputHandler::CTimelineInputHandler(QObject* parent)
    : CPlotInputHandler(parent)
    , m_tooltipTimer(new QTimer(this))
{
    m_tooltipTimer->setSingleShot(true);
}

CTimelineInputHandler::~CTimelineInputHandler() = default;

double CTimelineInputHandler::AutoPixelHeight()
{
    return CPlotInputHandler::AutoPixelHeight();
}

void CTimelineInputHandler::SetPlotWidget(QWidget* widget)
{
    CPlotInputHandler::SetPlotWidget(widget);
}

void CTimelineInputHandler::SetControls(PlotControls* controls)
{
    CPlotInputHandler::SetControls(controls);
}

void CTimelineInputHandler::SetPlotState(PlotState* state)
{
    CPlotInputHandler::SetPlotState(state);
}

bool CTimelineInputHandler::eventFilter(QObject* watched, QEvent* event)
{
    return CPlotInputHandler::eventFilter(watched, event);
}

CTimelineInputHandler* CTimelineInputHandler::Instance()
{
    return nullptr;
}

const CallBlock& CTimelineInputHandler::PickedBlock() const
{
    return g_timelineNoBlock;
}

const CallBlock& CTimelineInputHandler::CursorBlock() const
{
    return g_timelineNoBlock;
}

const CallBlock& CTimelineInputHandler::BlockInUse() const
{
    return g_timelineNoBlock;
}

void CTimelineInputHandler::SetPickedBlock(const CallBlock&) {}
void CTimelineInputHandler::OnTooltipDelayTimeout() {}
void CTimelineInputHandler::OnInputViaMenu() {}
void CTimelineInputHandler::OnCursorPosChanged() {}
void CTimelineInputHandler::UpdateFunctionInfo() {}
void CTimelineInputHandler::UpdateNavigationTexts() {}
void CTimelineInputHandler::HideTooltipNow() {}
void CTimelineInputHandler::MoveTo(I64) {}

std::optional<CallBlock> FindTimelineBlockAt(I64, int)
{
    return std::nullopt;
}
std::optional<CallBlock> FindTimelineBlockUnder(const QPoint&)
{
    return std::nullopt;
}
std::optional<CallBlock> FindTimelineCursorBlock(I64)
{
    return std::nullopt;
}
std::optional<CallBlock> FindNextExecution(int, I64)
{
    return std::nullopt;
}
std::optional<CallBlock> FindPrevExecution(int, I64)
{
    return std::nullopt;
}
std::optional<CallBlock> FindNextFunction(int, I64)
{
    return std::nullopt;
}
std::optional<CallBlock> FindPrevFunction(int, I64)
{
    return std::nullopt;
}
QString TimelineFunctionInfoText(const CallBlock&)
{
    return QStringLiteral("0 Insts");
}
QString TimelineDurationText(I64, int, U64)
{
    return {};
}
QStringList TimelineTooltipRows(const CallBlock&, int, U64)
{
    return {};
}
