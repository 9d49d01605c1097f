/*
 * Computes each size hint once and hands out the kept copy afterwards. An invalid QSize means "not
 * computed". A font or style change empties both before the base class handles the event, so a
 * request made during that handling recomputes.
 */
#include "views/rtos/RtosTableView.h"

#include <QEvent>

RtosTableView::RtosTableView(QWidget* parent, bool sortingEnabled)
    : CTreeView(parent, sortingEnabled)
{
}

QSize RtosTableView::sizeHint() const
{
    if (!m_sizeHint.isValid())
        m_sizeHint = CTreeView::sizeHint();
    return m_sizeHint;
}

QSize RtosTableView::minimumSizeHint() const
{
    if (!m_minimumSizeHint.isValid())
        m_minimumSizeHint = CTreeView::minimumSizeHint();
    return m_minimumSizeHint;
}

void RtosTableView::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ApplicationFontChange:
        m_sizeHint = QSize();
        m_minimumSizeHint = QSize();
        break;
    default:
        break;
    }
    CTreeView::changeEvent(event);
}
