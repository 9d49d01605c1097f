#pragma once
// The legend box that floats over a plot: dragged with the left button
// inside its parent, it snaps to an edge it is dropped near, keeps its
// distance to the edges it is nearest to when the parent is resized, and
// docks in the parent's top-right corner when the parent is first shown
// (first wide enough to hold it).
#include <QPoint>
#include <QTimer>
#include <QWidget>

class CDockableWidget : public QWidget {
    Q_OBJECT
public:
    explicit CDockableWidget(QWidget* parent = nullptr);
    ~CDockableWidget() override;

    // Moves with snapping; takes the new distances to the edges.
    void MoveTo(const QPoint& p);
    // Where the box goes when its parent is next shown.
    void SetPendingPosition(const QPoint& p) { m_PendingPos = p; }
    // The pointer is over a combo box or a button of the box.
    bool IsOverControl() const;
    Qt::Alignment DockAlign() const { return m_DockAlign; }
    QPoint DockGap() const { return m_DockGap; }

public slots:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void OnShowAndDelay();

private:
    QTimer m_ShowTimer;
    QPoint m_PendingPos{10000, -10000};
    QPoint m_DockGap;
    QPoint m_PressPos;
    QPoint m_PressBoxPos;
    Qt::Alignment m_DockAlign;
};
