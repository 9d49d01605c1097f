#pragma once
// A frameless pop-up tied to an anchor widget: the user drags it with the
// left button, and it snaps into the anchor's top-right corner when dropped
// near it.
#include <QPoint>
#include <QWidget>

class CDockablePopup : public QWidget {
public:
    explicit CDockablePopup(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The parent widget, else the anchor set by the creator.
    QWidget* GetAnchorWidget() const;
    // Places the pop-up at the global point, docked when within 14 pixels of
    // the anchor's top-right corner.
    void MoveTo(const QPoint& globalPos);
    // Watches the pop-up's own presses and drags; never consumes an event.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* anchor = nullptr;

private:
    QPoint m_pressPos;
    QPoint m_originPos;
};
