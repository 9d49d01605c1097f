/*
 * Keeps the graphs of the timeline's panes in one static table and answers questions about their
 * values, colours and units. Each painter takes a pane number when it is constructed and reaches
 * its slice of the table through GraphOfPane and GraphCountOfPane, as outside readers do. AddGraph
 * fills the next free record and raises the count; records at or above the count are out of reach
 * until then.
 */
#include "views/timeline/plot/CGraphPainter.h"

#include "ui/AppColors.h"

#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int kGraphPanes = 3;

struct GraphTable {
    // One flat array: graph i of pane p is at p * GRAPH_MAX_PER_PANE + i.
    std::unique_ptr<GraphRecord[]> records{new GraphRecord[kGraphPanes * GRAPH_MAX_PER_PANE]};
    int counts[kGraphPanes] = {};
    GraphRecord empty;
};

GraphTable& Graphs()
{
    static GraphTable table;
    return table;
}

int g_GraphPainterCount = 0;

// A pane number out of range is sent to the last pane, so it cannot index outside the table.
int GraphPaneIndex(int pane)
{
    return pane < 0 || pane >= kGraphPanes ? kGraphPanes - 1 : pane;
}

QColor GraphHue(int index, int n)
{
    return QColor::fromHsv(int((index % n) * 255.0 / n), 240, 160, 255);
}

} // namespace

GraphRecord& GraphOfPane(int pane, int index)
{
    GraphTable& t = Graphs();
    pane = GraphPaneIndex(pane);
    if (index < 0 || index >= t.counts[pane])
        return t.empty;
    return t.records[pane * GRAPH_MAX_PER_PANE + index];
}

int& GraphCountOfPane(int pane)
{
    return Graphs().counts[GraphPaneIndex(pane)];
}

QString GetCommonUnit(int pane)
{
    const int n = GraphCountOfPane(pane);
    if (n == 0)
        return {};
    const QString unit = GraphOfPane(pane, 0).Unit;
    for (int i = 1; i < n; ++i) {
        if (GraphOfPane(pane, i).Unit != unit)
            return {};
    }
    return unit;
}

CGraphPainter::CGraphPainter(QWidget* parent)
    : CPlotPainter(parent)
    , m_Pane(g_GraphPainterCount++)
{
}

CGraphPainter::~CGraphPainter()
{
    --g_GraphPainterCount;
}

void CGraphPainter::AddGraph(const QString& name, int valueSize, int valueType, const QString& unit)
{
    int& count = GraphCountOfPane(m_Pane);
    if (count >= GRAPH_MAX_PER_PANE)
        return;
    // The record is addressed directly because GraphOfPane would return the empty record for an
    // index equal to the count.
    GraphRecord& g = Graphs().records[GraphPaneIndex(m_Pane) * GRAPH_MAX_PER_PANE + count];
    g.Renew();
    g.Name = name;
    g.ValueSize = valueSize;
    g.ValueType = valueType;
    g.Unit = unit;
    const int n = ++count;
    // The hue depends on the count at this moment: the first three graphs get 0, 127 and 170, and
    // earlier graphs keep theirs.
    g.Color = GraphHue(n - 1, n);
    m_UnitText = GetCommonUnit(m_Pane);
    update();
}

GraphRecord& CGraphPainter::GetGraph(int index)
{
    return GraphOfPane(m_Pane, index);
}

int& CGraphPainter::GetGraphCount()
{
    return GraphCountOfPane(m_Pane);
}

double CGraphPainter::GetGraphValue(int index, int kind)
{
    const GraphRecord& g = GetGraph(index);
    const I64 n = g.Count();
    switch (kind) {
    case 0:
        return double(U64(n));
    case 1:
        return n > 0 ? double(g.TimeAt(n - 1)) : 0.0;
    case 2:
        return n > 0 ? g.ValueAtIndex(n - 1) : 0.0;
    case 3:
        return g.MinValue;
    case 4:
        return g.MaxValue;
    case 5:
        return g.Average;
    case 6:
        return double(g.ChangeCount);
    case 7:
        return g.MinChange;
    case 8:
        return g.MaxChange;
    default:
        return 0;
    }
}

QColor CGraphPainter::GetGraphColor(int index)
{
    // Transparent marks a graph without a colour of its own, as ResetGraphColors leaves it.
    const QColor c = GetGraph(index).Color;
    return c == QColor(Qt::transparent) ? GetAutoColor(index) : c;
}

QColor CGraphPainter::GetAutoColor(int index)
{
    const int n = GetGraphCount();
    if (n == 0)
        return GetTextColor(true);
    // The second modulo brings a negative index into range: -1 of 4 graphs becomes 3.
    return GraphHue(((index % n) + n) % n, n);
}

void CGraphPainter::ResetGraphColors()
{
    for (int i = 0; i < GetGraphCount(); ++i)
        GetGraph(i).Color = Qt::transparent;
    update();
}

void CGraphPainter::ResetGraphData()
{
    for (int i = 0; i < GetGraphCount(); ++i)
        GetGraph(i).Reset();
}

I64 CGraphPainter::Origin() const
{
    return m_ViewState ? m_ViewState->DataStart + m_ViewState->TimeShift : 0;
}

std::pair<double, double> CGraphPainter::GetValueRange(I64 from, I64 to)
{
    const I64 origin = Origin();
    // The records count time from Origin(), so times before it are cut to 0.
    const U64 f = U64(std::max<I64>(from - origin, 0));
    const U64 e = U64(std::max<I64>(to - origin, 0));
    constexpr double kStart = std::numeric_limits<double>::max();
    double lo = kStart;
    double hi = -kStart;
    for (int i = 0; i < GetGraphCount(); ++i) {
        const GraphRecord& g = GetGraph(i);
        if (!g.Shown)
            continue;
        const auto [a, b] = g.FindMinMax(f, e);
        // A shown graph with no valid sample in the range counts as 0.0.
        const bool valid = a >= 0 && b >= 0 && a < g.Count() && b < g.Count();
        lo = std::min(lo, valid ? g.ValueAtIndex(a) : 0.0);
        hi = std::max(hi, valid ? g.ValueAtIndex(b) : 0.0);
    }
    // Untouched start values mean that no graph is shown.
    if (lo == kStart || hi == -kStart)
        return {0, 0};
    return {lo, hi};
}
