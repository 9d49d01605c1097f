#include "views/timeline/plot/CDockableWidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QMouseEvent>

CDockableWidget::CDockableWidget(QWidget* parent)
    : QWidget(parent)
{
    m_ShowTimer.setSingleShot(true);
    m_ShowTimer.setInterval(250);
    connect(&m_ShowTimer, &QTimer::timeout, this, &CDockableWidget::OnShowAndDelay);
    installEventFilter(this);
    if (parent)
        parent->installEventFilter(this);
}

CDockableWidget::~CDockableWidget() = default;

void CDockableWidget::OnShowAndDelay()
{
    // A parent that cannot hold the box is not laid out yet (a slow start):
    // the box would dock to no edge and stay at the left. The position waits
    // for the parent's resize to a width that holds it.
    const QWidget* parent = parentWidget();
    if (parent && parent->width() <= width())
        return;
    MoveTo(m_PendingPos);
    m_PendingPos = QPoint(-1, -1);
}

void CDockableWidget::MoveTo(const QPoint& p)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QRect P = parent->rect();
    const int w = width();
    const int h = height();
    int x = p.x() < 7 ? 0 : p.x();
    int y = p.y() < 7 ? 0 : p.y();
    if (p.x() + w > P.right() - 5)
        x = P.right() - w + 2;
    if (p.y() + h > P.bottom() - 5)
        y = P.bottom() - h + 2;
    move(x, y);
    const QRect box = geometry();
    m_DockGap = QPoint(P.right() - box.right(), P.bottom() - box.bottom());
    m_DockAlign = {};
    if (box.left() > m_DockGap.x())
        m_DockAlign |= Qt::AlignRight;
    if (box.top() > m_DockGap.y())
        m_DockAlign |= Qt::AlignBottom;
    // The plot placed its marker labels around the box where it was, and a
    // move repaints only the place the box left: the whole plot paints again
    // so that its labels keep clear of the box.
    parent->update();
}

bool CDockableWidget::IsOverControl() const
{
    const QWidget* under = childAt(mapFromGlobal(QCursor::pos()));
    return qobject_cast<const QComboBox*>(under) || qobject_cast<const QAbstractButton*>(under);
}

bool CDockableWidget::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* parent = parentWidget();
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            m_PressPos = parent ? parent->mapFromGlobal(mouse->globalPosition().toPoint()) : QPoint();
            m_PressBoxPos = pos();
            if (parent)
                parent->setFocus();
            return true;
        }
        case QEvent::MouseButtonRelease:
            return true;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (parent && !IsOverControl() && (mouse->buttons() & Qt::LeftButton)) {
                const QPoint q = parent->mapFromGlobal(mapToGlobal(mouse->position().toPoint()));
                MoveTo(q - m_PressPos + m_PressBoxPos);
            }
            return true;
        }
        case QEvent::Resize: {
            // A box docked to an edge stays there when its own size changes
            // (its legend grows or the pane limits its height): it keeps
            // its gap to that edge, not its left or top corner.
            QPoint p = pos();
            if (parent) {
                const QRect P = parent->rect();
                if (m_DockAlign & Qt::AlignRight)
                    p.setX(P.right() - m_DockGap.x() - width() + 1);
                if (m_DockAlign & Qt::AlignBottom)
                    p.setY(P.bottom() - m_DockGap.y() - height() + 1);
            }
            MoveTo(p);
            return false;
        }
        default:
            return false;
        }
    }
    if (parent && watched == parent) {
        if (event->type() == QEvent::Show && m_PendingPos != QPoint(-1, -1)) {
            m_ShowTimer.start();
        } else if (event->type() == QEvent::Resize && m_PendingPos != QPoint(-1, -1) && parent->isVisible()
                   && !m_ShowTimer.isActive() && parent->width() > width()) {
            // Shown too narrow before: now the position can be applied.
            m_ShowTimer.start();
        } else if (event->type() == QEvent::Resize) {
            const int pw = parent->width();
            const int ph = parent->height();
            int x = pos().x();
            int y = pos().y();
            if (m_DockAlign & Qt::AlignRight)
                x = pw - width() - m_DockGap.x();
            if (m_DockAlign & Qt::AlignBottom)
                y = ph - height() - m_DockGap.y();
            if (x + width() > pw)
                x = pw - width();
            if (y + height() > ph)
                y = ph - height();
            move(std::max(x, 0), std::max(y, 0));
        }
    }
    return false;
}
