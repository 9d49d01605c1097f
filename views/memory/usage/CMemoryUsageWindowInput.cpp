// The memory usage window: selection, keys, mouse, wheel, zoom, the go-to
// dialog, the context menu and editing the segments.
#include "views/memory/usage/CMemoryUsageWindow.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "foundation/CommandHooks.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/CToolTip.h"
#include "ui/WidgetHelpers.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPinchGesture>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <climits>
#include <cmath>

namespace {

// Distance in widget pixels, horizontal plus vertical, that a press must exceed to become a drag.
// A move of 20 right and 15 down sums to 35 and is not yet a drag; one pixel more starts it.
constexpr int kUsageDragThreshold = 35;
// A release nearer to the press than this, by the same summed distance, is a click. A release
// further away that ends no rubber band selects nothing and just resets the drag state.
constexpr int kUsageClickDistance = 5;
// Milliseconds that must have passed since the previous click's release for a new one to select.
// It keeps the second release of a fast double click from selecting again.
constexpr qint64 kUsageClickInterval = 200;
constexpr int kDiagOutOfMemory = 39;

QString UsageHex(U64 value)
{
    // Upper-casing is applied to the digits before the prefix is joined on, so the x stays lower
    // case: 0x2000ABCD, not 0X2000ABCD.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

// The main window, which the segment dialog takes as its parent; found by
// class name, as it lives in a layer above this one.
QWidget* UsageMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("CMainWindow"))
            return w;
    // Null tells the caller to fall back on the memory usage window itself as the dialog's parent.
    return nullptr;
}

} // namespace

bool CMemoryUsageWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == canvasWidget) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnWindowClicked(static_cast<QMouseEvent*>(event));
            OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonDblClick:
            OnWindowDoubleClicked(static_cast<QMouseEvent*>(event));
            OnMouseButtonDoubleClicked(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            OnMouseButtonReleased(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
            // Consumed here because the handler has already sent a copy of the event to a scroll
            // bar or the zoom slider; passing the original on could make it act twice.
            return true;
        case QEvent::Resize:
            // The canvas was resized, but the size handed on is that of the whole window, which is
            // not the size carried by the event.
            OnSizeChanged(width(), height());
            break;
        case QEvent::KeyPress:
            // Taken here, so that it does not reach the window a second
            // time on its way up.
            OnKeyPressed(static_cast<QKeyEvent*>(event));
            return true;
        default:
            break;
        }
    } else if (watched == this && event->type() == QEvent::KeyPress) {
        // Covers key presses that go to the window itself rather than to the canvas. Unlike the
        // canvas case, the event continues to the base class filter afterwards.
        OnKeyPressed(static_cast<QKeyEvent*>(event));
    }
    return CWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Selection

void CMemoryUsageWindow::UnselectAll()
{
    // The anchors are reset with the selection because a null anchor has a meaning elsewhere:
    // OnPageKeyPressed then scrolls without selecting, and SaveZoomCentre zooms around the middle
    // of the visible area.
    m_selection = {};
    m_anchorCanvas = QPointF();
    m_anchorView = QPointF();
}

// Makes the region the selection and announces its address to the rest of the program. The view
// must already be scrolled and updated, because UpdateSelectionAnchor works out the visible part
// of the bar from the current transform. Callers therefore scroll first and select last. A null
// region leaves the selection as it was.
void CMemoryUsageWindow::SelectItem(MEM_REGION* region)
{
    if (!region)
        return;
    const int g = FindRegionGroup(region->kind, region->canvasOffset, region->size);
    const REGION_GROUP* group = g >= 0 ? &m_groups[region->kind][size_t(g)] : nullptr;
    // Different ends mean a run of tiny regions sharing one group, and such a run is selected as a
    // whole. Otherwise the region alone becomes both ends of the selection, which also lets a
    // nested region be selected without its parent.
    if (group && group->first != group->last)
        m_selection = *group;
    else
        m_selection = {region, region, RegionDisplayMode(region)};
    UpdateSelectionAnchor();
    const U64 start = m_selection.first->start;
    ELF_SYM_HANDLE symbol = 0;
    const SymbolHandleList symbols = FindSymbolsByAddr(start, true, true, true);
    if (!symbols.isEmpty())
        symbol = symbols.first();
    emit InstSelected(start);
    FormatCommandEcho(CommandId::ShowData, UsageHex(start), UsageHex(region->size));
    FormatCommandEcho(CommandId::ShowDisassembly, UsageHex(start));
    FormatCommandEcho(CommandId::ShowSource, symbol ? GetSymbolDisplayName(symbol, SYMBOL_NAME_QUALIFIED_IF_AMBIGUOUS)
                                                    : QString());
    Repaint();
}

// Keeps a point inside the visible part of the selection, both in widget and in canvas
// coordinates. The page keys use it to pick the region at the same place on the screen, the left
// and right keys to stay at the same height, and zooming as its centre.
void CMemoryUsageWindow::UpdateSelectionAnchor()
{
    if (!m_selection.first)
        return;
    const int column = ColumnOfKind(m_selection.first->kind);
    const int lastColumn = ColumnOfKind(m_selection.last->kind);
    if (column < 0 || lastColumn < 0)
        return;
    const QRectF canvas(m_columnX[column], DisplayOffset(m_selection.first->canvasOffset), m_columnWidth[lastColumn],
                        double(m_selection.last->canvasOffset + m_selection.last->size - m_selection.first->canvasOffset));
    const QRectF s = CutToViewport(m_view.mapRect(canvas));
    const QRectF t = m_inverse.mapRect(s);
    // The anchor moves to the centre of the visible bar if either of its two heights has left the
    // bar; otherwise it stays put. Stepping sideways through tall bars thus does not drift up or
    // down. With nothing visible the rectangle is empty and the old anchor is kept.
    if (t.width() > 0 && t.height() > 0
        && (m_anchorView.y() < s.top() || m_anchorView.y() > s.bottom() || m_anchorCanvas.y() < t.top()
            || m_anchorCanvas.y() > t.bottom())) {
        m_anchorView = s.center();
        m_anchorCanvas = t.center();
    }
}

// A search result that starts above the address is refused, and then the selection does not
// change.
bool CMemoryUsageWindow::SelectRegion(REGION_TYPES kind, U64 address)
{
    const int index = FindMemMapRegion(kind, MEMMAP_KEY_START, address);
    MEM_REGION* r = nullptr;
    if (index < 0 || GetMemMapRegion(kind, U32(index), &r) != 0 || address < r->start)
        return false;
    SelectItem(r);
    return true;
}

// Tries the exact region under the point first. If that fails, it looks for a group of the column
// at that height and passes on its first region, which SelectItem widens to the whole run if the
// group has several. A point outside the columns changes nothing.
void CMemoryUsageWindow::SelectAt(QPointF point)
{
    MEM_REGION* r = nullptr;
    if (FindRegionAt(point, false, &r) == 0) {
        SelectItem(r);
        return;
    }
    const int column = ColumnAt(point.x());
    if (column < 0)
        return;
    const int kind = GetColumnKind(column);
    const int g = FindRegionGroup(kind, CanvasOffsetOfDisplay(point.y()), 1);
    if (g >= 0)
        SelectItem(m_groups[kind][size_t(g)].first);
}

// ---------------------------------------------------------------- Keys

int CMemoryUsageWindow::KeyKind() const
{
    if (m_selection.first)
        return m_selection.first->kind;
    // Without a selection the keys work on the leftmost column, and with no columns on the
    // segments.
    return m_columnCount ? GetColumnKind(0) : REGION_SEGMENT;
}

// Scans from one end of the kind's list and skips nested regions, so the result is a bar that
// stands on its own. Null if the list is empty or holds no top-level region.
MEM_REGION* CMemoryUsageWindow::TopLevelRegion(int kind, bool last) const
{
    const U32 n = GetMemMapRegionCount(kind);
    for (U32 k = 0; k < n; ++k) {
        MEM_REGION* r = nullptr;
        if (GetMemMapRegion(kind, last ? n - 1 - k : k, &r) == 0 && r->nestingLevel == 0)
            return r;
    }
    return nullptr;
}

MEM_REGION* CMemoryUsageWindow::AdjacentTopLevel(const MEM_REGION* region, bool after) const
{
    const U32 n = GetMemMapRegionCount(region->kind);
    // The index is signed so that stepping down from entry 0 gives -1 and ends the loop; an
    // unsigned one would wrap to a huge value.
    for (I64 i = I64(region->listIndex) + (after ? 1 : -1); i >= 0 && i < I64(n); i += after ? 1 : -1) {
        MEM_REGION* r = nullptr;
        if (GetMemMapRegion(region->kind, U32(i), &r) == 0 && r->nestingLevel == 0)
            return r;
    }
    return nullptr;
}

void CMemoryUsageWindow::OnKeyPressed(QKeyEvent* event)
{
    CToolTip::Instance()->HideFor(1000);
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
        FitSelection();
        break;
    case Qt::Key_Home:
        OnHomeEndKeyPressed(true);
        break;
    case Qt::Key_End:
        OnHomeEndKeyPressed(false);
        break;
    case Qt::Key_PageUp:
        OnPageKeyPressed(true);
        break;
    case Qt::Key_PageDown:
        OnPageKeyPressed(false);
        break;
    default:
        OnArrowKeyPressed(event);
        break;
    }
}

void CMemoryUsageWindow::OnArrowKeyPressed(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        OnKeyLeftOrRightPressed(true);
        break;
    case Qt::Key_Right:
        OnKeyLeftOrRightPressed(false);
        break;
    case Qt::Key_Up:
        OnKeyUpOrDownPressed(true);
        break;
    case Qt::Key_Down:
        OnKeyUpOrDownPressed(false);
        break;
    default:
        break;
    }
}

// Home goes to the top of the picture, which is the highest address, so it asks for the last
// top-level region and centres on its upper end. End takes the first one and its lower end.
void CMemoryUsageWindow::OnHomeEndKeyPressed(bool home)
{
    MEM_REGION* r = TopLevelRegion(KeyKind(), home);
    if (!r)
        return;
    CenterOn(home ? r->canvasOffset + r->size : r->canvasOffset);
    Update();
    SelectItem(r);
}

// Scrolls by a page and selects what has then come to lie under the selection's old place on the
// screen. If the bar is already at its limit, the outermost top-level region is selected instead,
// so repeated presses end on the last bar of the column.
void CMemoryUsageWindow::OnPageKeyPressed(bool up)
{
    const int kind = KeyKind();
    const bool atEnd = up ? verticalScrollBar->value() >= verticalScrollBar->maximum()
                          : verticalScrollBar->value() <= verticalScrollBar->minimum();
    if (atEnd) {
        if (MEM_REGION* r = TopLevelRegion(kind, up))
            SelectItem(r);
        return;
    }
    ScrollBy(0, up ? verticalScrollBar->pageStep() : -verticalScrollBar->pageStep());
    Update();
    if (m_anchorView.isNull())
        return;
    // The anchor's widget position did not move with the scrolling, so converting it again, after
    // Update, gives the canvas point now shown there.
    const QPointF point = ToCanvas(m_anchorView);
    int index = FindMemMapRegion(kind, MEMMAP_KEY_CANVAS, CanvasOffsetOfDisplay(point.y()));
    MEM_REGION* r = nullptr;
    // Walks back from a nested region to the top-level one listed before it, so that paging does
    // not stop on inner bars.
    while (index >= 0 && GetMemMapRegion(kind, U32(index), &r) == 0 && r->nestingLevel > 0)
        --index;
    if (index >= 0 && r)
        SelectItem(r);
}

// Scrolls by the least amount that shows the rectangle's edge, with a margin of 1 or 2 canvas
// units. QRectF's bottom is the larger value and so the higher address. For a visible area from
// 1000 to 1400 and a bar from 1300 to 1500, dy is 102; at a scale of 2 the new vertical position
// is (1000 + 102) / 2 = 551 pixels.
void CMemoryUsageWindow::ScrollRectIntoView(const QRectF& rect)
{
    double dy = 0, dx = 0;
    const double visibleTop = m_visible.y() + m_visible.height();
    if (rect.bottom() > visibleTop)
        dy = rect.bottom() - visibleTop + 2;
    else if (rect.top() < m_visible.y())
        dy = -(m_visible.y() - rect.top() + 1);
    if (rect.left() > m_visible.right())
        dx = rect.left() - m_visible.right();
    else if (rect.left() < m_visible.left())
        dx = rect.left() - m_visible.left();
    ScrollTo(int(horizontalScrollBar->value() + dx / m_horizontalScale),
             int(std::max(0.0, (m_visible.y() + dy) / m_verticalScale)));
    Update();
    Repaint();
}

void CMemoryUsageWindow::OnKeyUpOrDownPressed(bool up)
{
    if (!m_selection.first) {
        ScrollTo(horizontalScrollBar->value(), 0);
        return;
    }
    // Starts from the selection's outer end in the direction of travel, so a selected run of tiny
    // regions is left in one step.
    MEM_REGION* r = AdjacentTopLevel(up ? m_selection.last : m_selection.first, up);
    if (!r) {
        // No neighbour is left in this direction: the selection stays and its outer end is brought
        // to the middle.
        CenterOn(up ? m_selection.last->canvasOffset + m_selection.last->size : m_selection.first->canvasOffset);
        Update();
        return;
    }
    const QRectF bar = RegionCanvasRect(r);
    const double edge = up ? bar.bottom() : bar.top();
    // Tests just the height of the bar's far edge, at the horizontal middle of the view, so a
    // column that is scrolled off sideways does not by itself cause scrolling here.
    if (!m_visible.contains(QPointF(m_visible.center().x(), edge)))
        ScrollRectIntoView(bar);
    SelectItem(r);
}

void CMemoryUsageWindow::OnKeyLeftOrRightPressed(bool left)
{
    if (!m_selection.first || m_horizontalScale <= 0)
        return;
    const int column = ColumnOfKind(m_selection.first->kind);
    const int target = column + (left ? -1 : 1);
    // Past the outer columns the probe is put just beside them, half a digit left of the first or
    // one unit right of the canvas, rather than reading m_columnX out of range.
    const double x = target < 0                    ? m_columnX[0] - m_digitWidth / 2.0
                     : target >= int(m_columnCount) ? m_canvasWidth + 1
                                                    : m_columnX[target];
    MEM_REGION* r = nullptr;
    if (FindRegionAt(QPointF(x, m_anchorCanvas.y()), false, &r) < 0)
        return;
    const QRectF bar = RegionCanvasRect(r);
    if (!bar.intersects(m_visible)) {
        // The bar is wholly out of view, so both directions scroll. In the branch below it is
        // merely cut off at the side, and the vertical position is kept.
        ScrollTo(int((bar.left() - m_visible.width() / 2) / m_horizontalScale),
                 int(std::max(0.0, (bar.center().y() - m_visible.height() / 2) / m_verticalScale)));
        Update();
    } else if (bar.left() < m_visible.left() || bar.right() > m_visible.right()) {
        ScrollTo(int((bar.left() - m_visible.width() / 2) / m_horizontalScale), int(m_visible.y() / m_verticalScale));
        Update();
    }
    SelectItem(r);
}

// ---------------------------------------------------------------- Mouse

void CMemoryUsageWindow::UpdateMouseAnchor(QPointF pos)
{
    m_mousePos = pos.toPoint();
    m_mouseCanvas = ToCanvas(pos);
    m_mouseOffset = CanvasOffsetOfDisplay(m_mouseCanvas.y());
    // Pixels below the middle of the viewport, negative above it. Together with m_mouseOffset it
    // lets KeepMouseAnchor put the same address back under the pointer after a zoom.
    m_mouseDistance = int(pos.y() - (m_viewport.top() + m_viewport.bottom()) / 2);
}

void CMemoryUsageWindow::OnWindowClicked(QMouseEvent* event)
{
    if (m_verticalScale <= 0)
        return;
    m_pressPos = event->position().toPoint();
    m_pressScrollX = horizontalScrollBar->value();
    // The vertical bar counts in canvas units while ScrollTo takes pixels, hence the division; the
    // horizontal bar's value is used as pixels directly. At a scale of 8, a bar value of 4000 is
    // stored as 500.
    m_pressScrollY = verticalScrollBar->value() / m_verticalScale;
    CToolTip::Instance()->Cancel();
    UpdateActions();
}

void CMemoryUsageWindow::OnWindowDoubleClicked(QMouseEvent*)
{
    Repaint();
}

void CMemoryUsageWindow::OnMouseButtonPressed(QMouseEvent* event)
{
    const QPointF point = ToCanvas(event->position());
    if (event->button() == Qt::RightButton) {
        SelectAt(point);
        return;
    }
    // Equal corners mean no band yet. OnMouseMoved moves the end once the drag is known to be a
    // rubber band, so a plain click keeps a band of zero size.
    m_bandStart = m_bandEnd = point;
}

void CMemoryUsageWindow::OnMouseButtonDoubleClicked(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_selection.first)
        FitSelection();
}

void CMemoryUsageWindow::OnMouseMoved(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    UpdateMouseAnchor(event->position());
    if (event->buttons() & Qt::LeftButton) {
        CToolTip::Instance()->HideFor(500);
        const QPoint move = pos - m_pressPos;
        if (m_dragMode == DM_NONE && std::abs(move.x()) + std::abs(move.y()) > kUsageDragThreshold) {
            // Steep drags pan and flatter ones draw a band, decided once per drag. A move of 10
            // across and 30 down gives about 72 degrees and pans; 20 by 20 gives 45 and starts a
            // band. A purely vertical move divides by zero in floating point, which yields
            // infinity and an angle of about 90; both parts cannot be zero past the threshold.
            const double angle = std::atan(std::abs(double(move.y())) / std::abs(double(move.x()))) * 57.324840764331206;
            m_dragMode = angle > 70 ? DM_PAN : DM_RUBBER_BAND;
        }
        if (m_dragMode == DM_PAN) {
            // Measured from the state at the press, not from the previous move, so rounding does
            // not add up. The signs differ because canvas offsets grow upwards: from a vertical
            // position of 300, dragging 40 pixels down scrolls to 340 and the picture follows the
            // pointer.
            ScrollTo(int(std::round(m_pressScrollX - move.x())), int(std::round(m_pressScrollY + move.y())));
            // A null band makes the release after a pan skip the zoom.
            m_bandStart = m_bandEnd = QPointF();
            canvasWidget->setCursor(Qt::ClosedHandCursor);
        } else if (m_dragMode == DM_RUBBER_BAND) {
            m_bandEnd = ToCanvas(event->position());
            canvasWidget->setCursor(Qt::ArrowCursor);
            Repaint();
        }
        return;
    }
    if (event->buttons() != Qt::NoButton)
        return;
    if (canvasWidget->cursor().shape() != Qt::ArrowCursor)
        canvasWidget->setCursor(Qt::ArrowCursor);
    ArmToolTipTimer(pos);
    Repaint();
}

void CMemoryUsageWindow::OnMouseButtonReleased(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QRectF band = QRectF(m_bandStart, m_bandEnd).normalized();
    // A band of real size zooms to the addresses it covers. The null checks reject a band that was
    // cleared by a pan or by CancelOperation.
    if ((band.height() != 0 || band.width() != 0) && !m_bandStart.isNull() && !m_bandEnd.isNull()) {
        const U64 o = CanvasOffsetOfDisplay(band.top() + 0.5);
        const U64 end = CanvasOffsetOfDisplay(band.top() + band.height() + 0.5);
        // Both end offsets are included, hence the extra 1: offsets 100 to 199 give a size of 100.
        ScaleToFitFile(o, end - o + 1);
    } else if (std::abs(pos.x() - m_pressPos.x()) + std::abs(pos.y() - m_pressPos.y()) < kUsageClickDistance) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_lastClickTime > kUsageClickInterval)
            SelectAt(ToCanvas(event->position()));
        // Stored even if the click was too early to select, so in a quick series each interval
        // counts from the click just before.
        m_lastClickTime = now;
    }
    m_dragMode = DM_NONE;
    m_bandStart = m_bandEnd = QPointF();
    canvasWidget->setCursor(Qt::ArrowCursor);
    Repaint();
}

void CMemoryUsageWindow::KeepMouseAnchor()
{
    if (m_verticalScale <= 0)
        return;
    // Solves for the lower edge of the view. With the pointer 50 pixels below the middle and a
    // scale of 4, the centre must lie 200 units above the pointer's address; half the visible
    // height is then taken off and the result turned into pixels.
    const double y = (DisplayOffset(m_mouseOffset) + m_mouseDistance * m_verticalScale - m_visible.height() / 2)
                     / m_verticalScale;
    ScrollTo(int(m_visible.x()), int(std::clamp<double>(y, 0, INT_MAX)));
}

void CMemoryUsageWindow::OnMouseWheelScrolled(QWheelEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool vertical = event->angleDelta().y() != 0;
    if (vertical && ctrl) {
        if (zoomSlider) {
            // The deltas are negated because lower slider values zoom in. Ctrl is removed because
            // Qt's sliders take it as a request to move by whole pages.
            QWheelEvent copy(event->position(), event->globalPosition(), -event->pixelDelta(), -event->angleDelta(),
                             event->buttons(), Qt::NoModifier, event->phase(), event->inverted());
            QApplication::sendEvent(zoomSlider, &copy);
            Update();
            // Uses the address remembered before the zoom, so the mouse anchor may be refreshed
            // only after this.
            KeepMouseAnchor();
        }
    } else if (vertical || !ctrl) {
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(vertical ? verticalScrollBar : horizontalScrollBar, &copy);
    }
    UpdateMouseAnchor(event->position());
    CToolTip::Instance()->HideFor(500);
}

void CMemoryUsageWindow::OnPinchGestureEvent(QPinchGesture* gesture)
{
    if (!zoomSlider || !gesture)
        return;
    if (gesture->state() == Qt::GestureStarted)
        m_pinchStartValue = zoomSlider->value();
    // Spreading the fingers lowers the slider value. With a maximum of 100, a factor of 1.5 sets
    // it 10 below the value stored at the start of the gesture.
    const double value = m_pinchStartValue - zoomSlider->maximum() / 5.0 * (gesture->scaleFactor() - 1);
    zoomSlider->setValue(int(std::clamp<double>(value, 0, INT_MAX)));
    CToolTip::Instance()->HideFor(500);
    KeepMouseAnchor();
}

// ---------------------------------------------------------------- Scroll bars and zoom

void CMemoryUsageWindow::OnScrollBarValueChanged()
{
    Update();
}

void CMemoryUsageWindow::OnScrollBarActionTriggered(int action)
{
    if (auto* bar = qobject_cast<QScrollBar*>(sender()))
        OnScrollBarActionTriggered(action, bar);
}

void CMemoryUsageWindow::OnScrollBarActionTriggered(int action, QScrollBar* bar)
{
    // Higher addresses lie further up: the vertical bar's steps run the
    // other way round.
    const int sign = bar->orientation() == Qt::Vertical ? -1 : 1;
    const qint64 value = bar->value();
    qint64 next = value;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        next = value + sign * bar->singleStep();
        break;
    case QAbstractSlider::SliderSingleStepSub:
        next = value - sign * bar->singleStep();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        next = value + sign * bar->pageStep();
        break;
    case QAbstractSlider::SliderPageStepSub:
        next = value - sign * bar->pageStep();
        break;
    case QAbstractSlider::SliderToMinimum:
        next = bar->maximum();
        break;
    case QAbstractSlider::SliderToMaximum:
        next = bar->minimum();
        break;
    default:
        return;
    }
    // Qt emits the action signal after moving the slider position but before taking it over as the
    // value, so setting the position here replaces Qt's own step. For a vertical bar at 1000 with
    // a single step of 16, an add action leads to 984. The 64-bit sum is clamped before it is
    // narrowed to int.
    bar->setSliderPosition(int(std::clamp<qint64>(next, bar->minimum(), bar->maximum())));
}

void CMemoryUsageWindow::SaveZoomCentre()
{
    m_zoomCentreY = !m_anchorCanvas.isNull() ? m_anchorCanvas.y() : m_visible.y() + m_visible.height() / 2;
    m_zoomCentreX = m_visible.x() + m_visible.width() / 2;
}

void CMemoryUsageWindow::RestoreZoomCentre()
{
    // Turns the saved centre into the lower left corner in pixels. A centre at 10000 with a
    // visible height of 4000 and a scale of 10 gives (10000 - 2000) / 10 = 800. The clamp comes
    // before the cast, since converting an out-of-range double to int is undefined.
    ScrollTo(int(std::max(0.0, (m_zoomCentreX - m_visible.width() / 2) / m_horizontalScale)),
             int(std::clamp<double>((m_zoomCentreY - m_visible.height() / 2) / m_verticalScale, 0, INT_MAX)));
}

void CMemoryUsageWindow::OnZoomSliderValueChanged(int)
{
    // Has to come before Update, while the visible area still describes the old scale.
    SaveZoomCentre();
    // The centre is a display offset at the old scale: keep its canvas
    // offset, whose display offset changes with the gap height.
    const U64 centre = CanvasOffsetOfDisplay(m_zoomCentreY);
    Update();
    m_zoomCentreY = DisplayOffset(centre);
    // Needs the visible size from the first Update; the second one then brings the view in line
    // with the restored position.
    RestoreZoomCentre();
    Update();
}

void CMemoryUsageWindow::OnActionZoomInTriggered()
{
    if (zoomSlider)
        zoomSlider->setValue(zoomSlider->value() - zoomSlider->singleStep());
}

void CMemoryUsageWindow::OnActionZoomOutTriggered()
{
    if (zoomSlider)
        zoomSlider->setValue(int(std::min<qint64>(qint64(zoomSlider->value()) + zoomSlider->singleStep(), INT_MAX)));
}

void CMemoryUsageWindow::OnActionShowAllTriggered()
{
    ScaleToFitAllRegions();
}

// ---------------------------------------------------------------- Go to, menu, segments

void CMemoryUsageWindow::OnActionGotoDialogTriggered()
{
    auto* dialog = new CInputDialog(this);
    dialog->SetTitle(actionMemUsageGotoDialog->text());
    dialog->setWindowIcon(actionMemUsageGotoDialog->icon());
    if (dialog->ui.groupBox)
        dialog->ui.groupBox->setTitle(QStringLiteral("Memory Map Location") + QLatin1Char(':'));
    if (dialog->ui.lineEdit)
        dialog->ui.lineEdit->setText(m_lastDialogInput);
    if (dialog->ui.textEdit) {
        dialog->ui.textEdit->setReadOnly(true);
        dialog->ui.textEdit->setPlainText(
            QStringLiteral("Address:        \t\t e.g.  0x20000000\nAddress Range:  \t e.g.  0x20000000,1024\n"
                           "Symbol:         \t\t e.g.  main\nExpression:     \t\t e.g.  (MyStruct*)0x20000000"));
    }
    const QString text = dialog->GetText();
    // A null result is stored as an empty string: no command runs, and the next dialog opens with
    // an empty line.
    m_lastDialogInput = text.isNull() ? QString() : text;
    delete dialog;
    if (!m_lastDialogInput.isEmpty())
        ExecuteCommand(CommandId::ShowMemoryMap, QVariantList{m_lastDialogInput});
}

QPoint CMemoryUsageWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    // A menu opened from the keyboard appears at the middle of the visible part of the selected
    // bar. If that bar is out of view, the event's own position is used. The result is in window
    // coordinates, as ShowContextMenu expects.
    if (event->reason() != QContextMenuEvent::Mouse && m_selection.first) {
        const QRectF canvas = RegionCanvasRect(m_selection.first);
        const QRect hit = m_view.mapRect(canvas).toRect().intersected(m_viewport);
        if (!hit.isEmpty())
            return canvasWidget->mapTo(this, hit.center());
    }
    return mapFromGlobal(event->globalPos());
}

void CMemoryUsageWindow::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(GetContextMenuPos(event));
    event->accept();
}

void CMemoryUsageWindow::ShowContextMenu(QPoint pos)
{
    if (canvasWidget->contentsRect().contains(canvasWidget->mapFrom(this, pos)))
        OnContextMenuRequested(pos);
}

void CMemoryUsageWindow::OnContextMenuRequested(QPoint pos)
{
    if (IsEmpty())
        return;
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    for (int id : {CommandId::ShowSource, CommandId::ShowDisassembly, CommandId::ShowData})
        if (QAction* action = GetCommandAction(id))
            menu->addAction(action);
    menu->addSeparator();
    menu->addActions({actionMemUsageZoomIn, actionMemUsageZoomOut, actionMemUsageShowAll});
    menu->addSeparator();
    menu->addActions({actionMemUsageGotoDialog, actionMemUsageEditSegments});
    menu->addSeparator();
    menu->addAction(actionWinShowToolbar);
    CPopupMenu::SetStandardIcons(menu);
    // exec runs its own event loop until the menu closes, so other handlers run meanwhile; the
    // flag tells them that the menu is open.
    m_contextMenuOpen = true;
    menu->exec(mapToGlobal(pos));
    m_contextMenuOpen = false;
    // The menu does not own actions added to it this way, so the shared command actions outlive
    // it.
    delete menu;
}

void CMemoryUsageWindow::OnActionEditSegmentsTriggered()
{
    QWidget* main = UsageMainWindow();
    auto* dialog = new (std::nothrow) CMemMapConfigDialog(main ? main : static_cast<QWidget*>(this));
    if (!dialog) {
        WriteLogError(QString::fromLatin1(DiagMessageFormat(kDiagOutOfMemory)));
        return;
    }
    dialog->AddMemoryMapRegions();
    CenterWidgetOnParent(dialog);
    if (dialog->Run() == QDialog::Accepted) {
        const QAddrRanges regions = dialog->GetRegions();
        const QStringList names = dialog->GetRegionNames();
        // The old segments go only once the dialog has been accepted; cancelling leaves the map
        // untouched.
        ClearMemMapRegions(REGION_SEGMENT);
        for (int i = 0; i < regions.size(); ++i) {
            MEM_REGION region = {};
            region.start = regions[i].start;
            region.size = regions[i].size;
            region.canvasOffset = region.start;
            // A missing name becomes an empty one, as value() does not fail past the end of the
            // list. The byte array has to stay a named variable so that the pointer is valid
            // during the call below.
            const QByteArray name = names.value(i).toLocal8Bit();
            if (AddMemMapRegion(&region, name.constData()) == 0) {
                SortMemMapSegments();
                RecomputeMemMap();
            }
        }
        if (dialog->GetExitButton() == CMemMapConfigDialog::EXIT_SAVE_TO_PROJECT)
            dialog->SaveToProject();
        Init();
    }
    delete dialog;
}

// ---------------------------------------------------------------- Escape and actions

bool CMemoryUsageWindow::IsEscapeKeyOpActive()
{
    const bool band = std::abs(m_bandStart.x() - m_bandEnd.x()) > 1e-12 || std::abs(m_bandStart.y() - m_bandEnd.y()) > 1e-12;
    QWidget* focus = QApplication::focusWidget();
    // Focus on a button or slider also counts, because CancelOperation gives the focus back to the
    // window. A pan does not count, as it keeps both band corners at the origin.
    return band || qobject_cast<QToolButton*>(focus) || qobject_cast<QAbstractSlider*>(focus)
           || qobject_cast<QPushButton*>(focus);
}

void CMemoryUsageWindow::CancelOperation()
{
    // With the band null, releasing the still pressed button does not zoom.
    m_bandStart = m_bandEnd = QPointF();
    m_dragMode = DM_NONE;
    m_pressPos = QPoint(0, 0);
    setFocus();
    Repaint();
}

void CMemoryUsageWindow::UpdateActions()
{
    CWindow::UpdateActions();
    for (int id : {CommandId::MemUsageZoomIn, CommandId::MemUsageZoomOut, CommandId::MemUsageShowAll,
                   CommandId::MemUsageGotoDialog})
        if (QAction* action = GetCommandAction(id)) {
            // Done after the base class has updated its actions, so these four end up enabled and
            // visible whatever it set.
            action->setEnabled(true);
            action->setVisible(true);
        }
}
