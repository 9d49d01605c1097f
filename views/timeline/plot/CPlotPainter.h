#pragma once
// The widget base of the timeline's plot panes (code, data, power): an
// off-screen paint pass, the time scale band, the vertical grid, the marker
// lines (sample cursor, hover line, measurement marker, time references)
// with their arrow heads and label boxes, the measurement range, the zoom
// rubber band and the mouse cursor shape; and the mapping between (time,
// value) and pixels. All it shows comes from the pane's PlotViewState.
#include "views/timeline/plot/PlotViewState.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QStringList>

class QPainter;

class CPlotPainter : public QFrame {
    Q_OBJECT
public:
    explicit CPlotPainter(QWidget* parent = nullptr);
    ~CPlotPainter() override;

    virtual void SetFont(const QFont& font);
    virtual void SetViewState(PlotViewState* state);
    virtual void UpdateCursorShape();

    PlotViewState* GetViewState() const { return m_ViewState; }
    int LineHeight() const { return m_LineHeight; }
    int CharWidth() const { return m_CharWidth; }

    QRect GetTimeScaleRect() const;
    QRect GetPlotRect() const;
    // (time, value) to pixels and back.
    QPointF MapToPixel(const QPointF& point) const;
    QPointF MapFromPixel(const QPointF& pixel) const;
    // The legend box grown by 5 pixels; null when it is missing or hidden.
    QRect GetLegendRect() const;
    bool IsHoverLineShown() const;

    void DrawTimeScale(QPainter* painter);
    void DrawGrid(QPainter* painter);
    void DrawMarkers(QPainter* painter);
    void DrawMeasureRange(QPainter* painter);
    void DrawZoomRect(QPainter* painter);
    void DrawReferences(QPainter* painter, bool labels);
    void DrawCursor(QPainter* painter, bool labels);
    void DrawHoverLine(QPainter* painter, bool labels);
    void DrawMeasureMarker(QPainter* painter, bool labels);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The background of a paint pass: lighter while the pane has the focus.
    QColor BackgroundColor() const;
    // The image a paint pass draws into, of the pane's size. It is kept from
    // pass to pass: a fresh one costs the first touch of each of its pages,
    // which on a large pane was most of a paint. Every pass begins by
    // filling it whole with an opaque background.
    QImage& PaintImage();
    // The x of a time, for markers whose x is not kept.
    int TimeToX(I64 time) const;

    QString m_UnitText;
    PlotViewState* m_ViewState = nullptr;
    int m_LineHeight = 5;
    int m_CharWidth = 5;

private:
    void DrawTimeScaleTicks(QPainter* painter);
    void DrawLabel(QPainter* painter, int type, I64 time, int x, const QColor& border);
    QList<I64> References() const;
    QImage m_paintImage;
    // Division i0 and count n, and pixels per division; false when nothing
    // is drawn.
    bool Divisions(I64& first, I64& count, double& pixelsPerDiv) const;
};

// The painter font's point size becomes the application font's plus delta.
void SetPainterFontSize(QPainter* painter, int delta);
// The label of scale division index: "+"/"-" and the offset from the cursor.
QString FormatScaleLabel(I64 index, I64 timePerDiv, bool blankZero);
// A signed time offset (picoseconds) as a time stamp, to ns when fine.
QString FormatTimeOffset(I64 offset, bool fine, bool separated);
void DrawMarkerLine(QPainter* painter, const QPoint& point, const QColor& colour, bool bottomArrow, bool topArrow);
void DrawMarkerArrow(QPainter* painter, QRect rect, const QColor& colour, bool pointingDown);

// What a marker label shows: captions left, values right.
struct MarkerLabelRows {
    QStringList captions;
    QStringList values;
};
// Rows of a label of type (0 cursor, 1 hover, 2 measurement, 3 + k
// reference k) at time.
MarkerLabelRows GetMarkerLabelRows(const PlotViewState& state, const QList<I64>& references, int type, I64 time);
// Draws a label box unless it has no rows or meets an earlier label; the
// box, or a null rectangle.
QRect DrawLabelBox(QPainter* painter, const MarkerLabelRows& rows, int x, const QColor& border, const QColor& fill,
                   const QList<QRect>& avoid);
// The label boxes drawn in the current marker pass (all panes share it).
QList<QRect>& PlotLabelRects();
