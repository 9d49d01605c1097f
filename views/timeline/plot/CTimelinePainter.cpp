#include "views/timeline/plot/CTimelinePainter.h"

#include <QPainter>

CTimelinePainter::CTimelinePainter(QWidget* parent)
    : CPlotPainter(parent)
{
}

CTimelinePainter::~CTimelinePainter() = default;

void CTimelinePainter::SetFont(const QFont& font)
{
    CPlotPainter::SetFont(font);
}

void CTimelinePainter::SetViewState(PlotViewState* state)
{
    CPlotPainter::SetViewState(state);
}

QRectF CTimelinePainter::GetBlockRect(const CallBlock&) const
{
    return {};
}

double CTimelinePainter::BlockRowValue(int row) const
{
    return row;
}

void CTimelinePainter::paintEvent(QPaintEvent* event)
{
    CPlotPainter::paintEvent(event);
}

QString GetFunctionName(int)
{
    return QStringLiteral("<unknown>");
}

bool IsExceptionHandler(int)
{
    return false;
}

QPair<double, double> GetLevelRange(I64, I64)
{
    return {0, 0};
}

QRect TextBlockRect(QPainter*, const QStringList&)
{
    return {};
}

int DrawTextBox(QPainter*, const QString&, QPoint)
{
    return 0;
}

QFont TimelineLabelFont(double, const TimelineCodeMetrics&, int*)
{
    return {};
}

void SetPainterItalic(QPainter*, bool) {}

QList<int>& TimelineTaskSwitchX()
{
    static QList<int> xs;
    return xs;
}

int& TimelineTaskLabelWidth()
{
    static int width = 0;
    return width;
}

QList<bool> TaskSwitchLabelsShown(const QList<int>& xs, int)
{
    return QList<bool>(xs.size(), false);
}
