#pragma once
// The plot of the timeline's data pane (0) and power pane (1): the pane's
// graphs drawn as step curves or points over time, with a value axis and
// value labels at the hover line. The graphs live in a process-wide table
// of up to 100 per pane, which the sampling windows also read.
#include "views/timeline/plot/CPlotPainter.h"
#include "views/timeline/plot/GraphRecord.h"

#include <QList>
#include <QPair>

#include <functional>
#include <utility>

class CGraphPainter : public CPlotPainter {
    Q_OBJECT
public:
    explicit CGraphPainter(QWidget* parent = nullptr);
    ~CGraphPainter() override;

    int Pane() const { return m_Pane; }
    void AddGraph(const QString& name, int valueSize, int valueType, const QString& unit);
    GraphRecord& GetGraph(int index);
    // The pane's graph count; the window sets it to 0 before adding the
    // graphs again.
    int& GetGraphCount();
    double GetGraphValue(int index, int kind);
    QColor GetGraphColor(int index);
    QColor GetAutoColor(int index);
    void ResetGraphColors();
    void ResetGraphData();
    // Smallest and largest value of the shown graphs between two absolute
    // times.
    std::pair<double, double> GetValueRange(I64 from, I64 to);

    // A relative time to the relative time of the sample that holds it.
    std::function<I64(U64)> m_SnapToSample;

    // The paint pass's steps.
    void BuildValueTicks();
    void DrawValueGrid(QPainter* painter);
    void DrawValueAxis(QPainter* painter);
    QString FormatAxisValue(double v) const;
    void DrawGraphs(QPainter* painter);
    void DrawGraphPoints(QPainter* painter);
    bool IsHoverInData() const;
    void BuildHoverLabels();
    void LayoutHoverLabels();
    QRect GetLabelBox(int graph, bool& toRight);
    void DrawHoverLabels(QPainter* painter);
    int AxisWidth() const { return m_AxisWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    I64 Origin() const;
    double HoverValue(const GraphRecord& g) const;

    int m_AxisWidth = 5;
    int m_Pane = 0;
};

// The graph table of a pane (0 data, 1 power, 2 unused): record index, or
// the empty record outside 0 .. count - 1.
GraphRecord& GraphOfPane(int pane, int index);
int& GraphCountOfPane(int pane);
// The unit all graphs of the pane share, or empty.
QString GetCommonUnit(int pane);
// The value-axis ticks of the last paint pass: values and their y.
const QList<double>& ValueTicks();
const QList<I64>& ValueTickY();

// Moves label boxes vertically so that they keep gap pixels apart within
// top .. bottom; each keeps its graph index.
using GraphLabelBox = QPair<QRect, int>;
QList<GraphLabelBox> SpreadBoxes(QList<GraphLabelBox> boxes, int top, int bottom, int gap);
