#pragma once
// The painter of the timeline's code pane: every function activation of the
// traced program as a block from its first instruction to its end, in rows
// by call depth, filled, framed and named where the name fits, with a tick
// at each instruction at high zoom, and the task switches of an RTOS as
// alternating background bands, marker lines and "Task Switch" labels. The
// time scale, grid and markers of the base painter lie on top. What it
// shows comes from the code pane's view state and TimelineCodeSource.
#include "views/timeline/plot/CPlotPainter.h"
#include "views/timeline/plot/TimelineCodeData.h"

#include <QFont>
#include <QList>
#include <QPair>

class CTimelinePainter : public CPlotPainter {
    Q_OBJECT
public:
    explicit CTimelinePainter(QWidget* parent = nullptr);
    ~CTimelinePainter() override;

    void SetFont(const QFont& font) override;
    void SetViewState(PlotViewState* state) override;

    // The pixel rectangle of a normalized block; empty for no block.
    QRectF GetBlockRect(const CallBlock& block) const;
    // The row band (value) a normalized block's row starts at.
    double BlockRowValue(int row) const;
    // The blocks of the last pass: (row, block number in its level).
    const QList<QPair<int, int>>& VisibleBlocks() const { return m_visible; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PrepareCodePaint();
    QFont GetLabelFont();
    void CollectVisibleBlocks(QList<QPair<int, int>>& list, int right);
    void DrawTaskBands(QPainter* painter);
    void DrawTaskSwitchLine(QPainter* painter, QPoint p);
    void DrawBlockFills(QPainter* painter, const QList<QPair<int, int>>& list);
    void DrawInstructionTicks(QPainter* painter, const QList<QPair<int, int>>& list);
    void DrawBlockLabels(QPainter* painter, const QList<QPair<int, int>>& list);
    void DrawTaskSwitchLabels(QPainter* painter);
    QColor GetBlockFillColor(const CallBlock& block) const;
    QColor GetBlockTextColor(const CallBlock& block) const;
    void DrawBlockFill(QPainter* painter, const CallBlock& block);
    void DrawBlockOutline(QPainter* painter, const CallBlock& block);
    void DrawBlockLabel(QPainter* painter, const CallBlock& block);
    void DrawBlockName(QPainter* painter, const CallBlock& block, const QRectF& rect);
    void DrawBlockTicks(QPainter* painter, const CallBlock& block);
    QRectF GetTaskBandRect(U64 start, U64 end) const;
    bool ListedBlock(const QPair<int, int>& entry, CallBlock* block) const;

    QList<QPair<int, int>> m_visible;
    TimelineCodeMetrics m_metrics;
};

// "<unknown>" for -1, else the function's name, looked up once per program.
QString GetFunctionName(int function);
bool IsExceptionHandler(int function);
// The rows (0, count) that hold blocks in a time window.
QPair<double, double> GetLevelRange(I64 from, I64 to);
// The rectangle a block of text rows needs around the origin; null for none.
QRect TextBlockRect(QPainter* painter, const QStringList& lines);
// A one-line text box whose top edge is centred on p; its width.
int DrawTextBox(QPainter* painter, const QString& text, QPoint p);
// The label font for the code pane's current row height, and the width of
// "0" the labels use with it.
QFont TimelineLabelFont(double rowsPerPixel, const TimelineCodeMetrics& metrics, int* charWidth);
// How a block's name is aligned (Qt flags), or 0 when the block is too
// narrow for one: right-aligned when it is wider than the shown part.
int TimelineNameAlignment(double blockWidth, double shownWidth, int nameLength, int charWidth);
// The painter font's italic state, changed only when it differs.
void SetPainterItalic(QPainter* painter, bool italic);
// Positions of the task switch markers of the last pass, and the width of
// the last "Task Switch" box.
QList<int>& TimelineTaskSwitchX();
int& TimelineTaskLabelWidth();
// Which markers get a "Task Switch" label, given the last label width.
QList<bool> TaskSwitchLabelsShown(const QList<int>& xs, int labelWidth);
