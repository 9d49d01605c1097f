#pragma once
// The narrow column left of the source and disassembly text: a marker
// column (breakpoints, tracepoints, program counter, trace start and stop)
// and a count column with the code profile's execution count per line,
// tinted by coverage. The owner hands over per-row lists; row 0 is the top
// visible text line and every row is lineHeight pixels high.
#include "foundation/Types.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QWidget>

class CTimer;
class QMainWindow;

class CSideBar : public QWidget {
    Q_OBJECT
public:
    explicit CSideBar(QWidget* parent = nullptr);

    void SetLineHeight(int lineHeight);
    void SetFont(const QFont& font);
    void SetPcActive(bool active);
    void SetMarkersShown(bool shown);
    void SetCountsShown(bool shown);
    // rows and layer1 of different lengths leave both layers empty.
    void SetLineStates(const QList<int>& rows, const QList<int>& layer1, const QList<int>& layer2);
    // Lists of different lengths change nothing.
    void SetExecutionProfile(const QList<int>& rows, const QList<quint64>& starts, const QList<quint64>& ends);
    // Empties the first marker layer and the ranges; the second layer stays.
    void Clear();
    void LoadIcons();
    void ScaleIcons(int lineHeight);
    void UpdateWidth();
    void DrawIcon(int kind, int x, int y, QPainter* painter);
    QSize sizeHint() const override;

    // The row's execution profile in the shared tool tip, for a position in
    // the side bar; cancels the tool tip when the row has no range.
    void ShowProfileToolTip(const QPoint& pos);
    // The row of a y position; -1 while no line height is set.
    int RowAt(int y) const;
    // The scaled size of a marker kind for a line height.
    static int ScaledIconSize(int kind, int lineHeight);
    // The process-wide disassembly window registers itself, so its side bar
    // tells instruction rows from source rows.
    static void SetDisassemblyWindow(QMainWindow* window);
    static QMainWindow* GetDisassemblyWindow();

    int GetLineHeight() const { return m_lineHeight; }
    int GetDigitWidth() const { return m_digitWidth; }
    int GetWidth() const { return m_width; }
    U64 GetRangeLow() const { return m_rangeLow; }
    U64 GetRangeSpan() const { return m_rangeSpan; }
    int GetMarker(int row, int layer) const;
    bool HasRowRange(int row) const { return m_rowRanges.contains(row); }
    QPixmap GetScaledPixmap(int kind) const { return m_scaledPixmaps.value(kind); }
    QMainWindow* GetOwnerWindow() const { return m_ownerWindow; }

signals:
    void MouseClicked(int Row, int Button);
    void StateChanged();

public slots:
    void OnUpdateTimerTimeout();
    void OnToolTipDelayTimerTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Range {
        U64 start = 0;
        U64 length = 0;
    };
    int MarkerAreaWidth() const;
    int VisibleRowCount() const;
    int DigitCount() const;
    bool IsEmphasised(int row) const;
    bool OwnedByDisassembly() const;
    void PaintCounts(QPainter& painter);
    void PaintMarkers(QPainter& painter);

    CTimer* m_updateTimer = nullptr;
    CTimer* m_toolTipDelayTimer = nullptr;
    QMainWindow* m_ownerWindow = nullptr;
    int m_lineHeight = 0;
    int m_digitWidth = 0;
    int m_width = 20;
    bool m_countsShown = false;
    bool m_markersShown = true;
    bool m_pcActive = false;
    U64 m_rangeLow = 0;
    U64 m_rangeSpan = 0;
    QHash<int, Range> m_rowRanges;
    QMap<int, QPixmap> m_pixmaps;
    QMap<int, QPixmap> m_scaledPixmaps;
    QMap<int, int> m_markerLayer1;
    QMap<int, int> m_markerLayer2;
};
