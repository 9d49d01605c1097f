/*
 * Drags itself by filtering its own mouse events: a press stores the pointer and the pop-up's
 * corner in anchor coordinates, each left-button move adds the distance travelled, and MoveTo
 * places or docks the result.
 */
#include "ui/CDockablePopup.h"

#include <QMouseEvent>

#include <cstdlib>

CDockablePopup::CDockablePopup(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    installEventFilter(this);
}

QWidget* CDockablePopup::GetAnchorWidget() const
{
    return parentWidget() ? parentWidget() : anchor;
}

void CDockablePopup::MoveTo(const QPoint& globalPos)
{
    QWidget* a = GetAnchorWidget();
    if (!a)
        return;
    QPoint q = a->mapFromGlobal(globalPos);
    const QRect r = a->rect();
    const int w = width();
    // With an anchor 400 wide and a pop-up 100 wide, r.right() is 399, so an x from 286 to 312
    // near the top docks at x 295, y 2.
    if (std::abs(q.x() + w - r.right()) < 14 && std::abs(q.y()) < 14)
        q = QPoint(r.right() - w - 4, 2);
    const QPoint global = a->mapToGlobal(q);
    // A child widget moves in its parent's coordinates, a window in global ones.
    move(isWindow() ? global : parentWidget()->mapFromGlobal(global));
}

bool CDockablePopup::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* a = GetAnchorWidget();
    if (watched != this || !a)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressPos = a->mapFromGlobal(mouse->globalPosition().toPoint());
        m_originPos = a->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            const QPoint q = a->mapFromGlobal(mapToGlobal(mouse->position().toPoint()));
            // Pressed at (50, 10) with the corner at (40, 5), a pointer now at (70, 30) puts the
            // corner at (60, 25).
            MoveTo(a->mapToGlobal(q - m_pressPos + m_originPos));
            a->update();
        }
    }
    return false;
}
