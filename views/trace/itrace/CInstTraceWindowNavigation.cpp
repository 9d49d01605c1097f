// The instruction trace window's selection and navigation: selecting rows
// (which publishes the backtrace position), expanding and collapsing
// blocks, keys, mouse and wheel, keeping the selection in view, and the
// time references.
#include "views/trace/itrace/CInstTraceWindow.h"

#include "debuginfo/symbollayer/SymbolQueries.h"
#include "ui/CDockWindow.h"
#include "target/trace/InstTraceStore.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// Turns keys, mouse events, menu actions and outside backtrace positions into one selection,
// m_sel, a block index plus a row index where row -1 means the block's header. Block 0 is the
// newest code and is drawn lowest, so moving up the window raises both indices and the position.
// Changes of selection mostly go through SelectRow, which stores the row before it emits its
// signals. Expanding or collapsing a block changes its height, so the offsets of the blocks above
// it must be laid out again before anything is measured or hit-tested. Scroll requests that depend
// on a fresh layout are left in m_pending, m_pendingRow and m_pendingMargin for the next paint to
// carry out.
I64 CInstTraceWindow::PositionOfRow(InstTraceRow row) const
{
    if (row.block < 0)
        return -1;
    // A header (row -1) stands for the block's first position: with first 40, both the header and
    // row 0 give 40, and row 3 gives 43.
    return I64(GetBlock(row.block).first) + std::max(row.row, 0);
}

// Only a real row publishes a backtrace position; a header publishes just the start address of its
// function, or all ones when the block has no function. An index outside the blocks is stored
// without any signal, which is how GoToRow clears the selection.
void CInstTraceWindow::SelectRow(InstTraceRow row)
{
    // Must be stored before the signals go out: a backtrace position that comes straight back to
    // OnBacktraceSelectionChanged then matches m_sel and stops there.
    m_sel = row;
    // Any ordinary selection ends a run of page keys; PageSelect puts its anchor back after
    // calling this.
    m_pageAnchor = QPoint();
    if (row.block >= 0 && row.block < m_blocks.size()) {
        const InstTraceBlock& b = m_blocks[row.block];
        if (row.row >= 0 && row.row < b.addresses.size()) {
            emit InstSelected(b.addresses[row.row]);
            emit BacktraceSelected(PositionOfRow(row));
        } else {
            emit InstSelected(b.function ? GetSymAddrRange(b.function).start : ~U64(0));
        }
    }
    if (NeedsRepaint())
        m_canvas->update();
}

void CInstTraceWindow::ExpandBlock(int k)
{
    // Cleared before the early return, so collapse mode ends even when the block is already open.
    m_collapseMode = false;
    if (k < 0 || k >= m_blocks.size() || m_blocks[k].expanded)
        return;
    const I64 before = BlockHeight(k);
    m_blocks[k].expanded = true;
    // Only the blocks above move, all by the height gained. With a header of 20, rows of 16 and
    // ten addresses the block grows from 20 to 182, so each higher block's offset rises by 162.
    RelayoutBlocks(k + 1, int(m_blocks.size()), BlockHeight(k) - before);
    if (m_blocks.size() == k + 1)
        RelayoutBlocks(k, k + 1, 0);
    m_canvas->update();
}

// The selection is left alone, so a caller that hides the selected row has to move it to the
// header, as the minus key and the mouse handler do.
void CInstTraceWindow::CollapseBlock(int k)
{
    if (k < 0 || k >= m_blocks.size() || !m_blocks[k].expanded)
        return;
    const I64 before = BlockHeight(k);
    m_blocks[k].expanded = false;
    RelayoutBlocks(k + 1, int(m_blocks.size()), BlockHeight(k) - before);
    if (m_blocks.size() == k + 1)
        RelayoutBlocks(k, k + 1, 0);
    m_canvas->update();
}

void CInstTraceWindow::ExpandAll()
{
    for (InstTraceBlock& b : m_blocks)
        b.expanded = true;
    m_collapseMode = false;
    // A delta of 0 stacks every block again from the bottom, since each one may have grown by a
    // different amount.
    RelayoutBlocks(0, int(m_blocks.size()), 0);
    // The selected row has probably moved far from the view, so the next paint scrolls back to it.
    m_pending = true;
    m_pendingRow = m_sel;
    m_pendingMargin = 0;
    m_canvas->update();
}

void CInstTraceWindow::CollapseAll()
{
    for (InstTraceBlock& b : m_blocks)
        b.expanded = false;
    m_collapseMode = true;
    // The rows are hidden now, so the selection falls back to its block's header. It is set
    // directly, without SelectRow, and therefore emits nothing.
    m_sel.row = -1;
    RelayoutBlocks(0, int(m_blocks.size()), 0);
    ScrollToTop();
    m_canvas->update();
}

void CInstTraceWindow::OnActionExpandAllTriggered()
{
    ExpandAll();
}

void CInstTraceWindow::OnActionCollapseAllTriggered()
{
    CollapseAll();
}

// Goes to row 0 of the selected block, and when already there steps down to the last row of the
// next newer block. From row 0 of block 3, with 12 addresses in block 2, the target is row 11 of
// block 2; in block 0 the selection stays put.
void CInstTraceWindow::OnActionSelectFirstInstrTriggered()
{
    const int k = m_sel.block;
    if (k < 0 || k >= m_blocks.size())
        return;
    InstTraceRow target;
    if (m_sel.row != 0 || k == 0)
        target = {k, 0};
    else
        target = {k - 1, int(m_blocks[k - 1].addresses.size()) - 1};
    SelectRow(target);
    m_pending = true;
    m_pendingRow = target;
    m_pendingMargin = 1;
}

// Mirror of the action above: the block's last row first, then row 0 of the next older block. In
// the last block it stays on the last row.
void CInstTraceWindow::OnActionSelectLastInstrTriggered()
{
    const int k = m_sel.block;
    if (k < 0 || k >= m_blocks.size())
        return;
    const int last = int(m_blocks[k].addresses.size()) - 1;
    InstTraceRow target;
    if (m_sel.row != last || k == m_blocks.size() - 1)
        target = {k, last};
    else
        target = {k + 1, 0};
    SelectRow(target);
    m_pending = true;
    m_pendingRow = target;
    m_pendingMargin = 1;
}

void CInstTraceWindow::GoToRow(InstTraceRow row)
{
    if (row.block < 0) {
        SelectRow({-1, -1});
        return;
    }
    // The number of rows that fit on the canvas, at least 1; the test guards the division while
    // m_rh is still 0. A canvas of 400 with rows of 16 gives 25, and a margin of 12 puts the row
    // near the middle.
    const int r = m_rh > 0 ? std::max(m_canvas->height() / m_rh, 1) : 1;
    SelectRow(row);
    ExpandBlock(row.block);
    EnsureVisible(row, r / 2);
    // Asked for again at the next paint, because the scroll above is clamped to the scroll bar's
    // old range and the expansion may have made the content taller.
    m_pending = true;
    m_pendingRow = row;
    m_pendingMargin = r / 2;
}

// Scrolls only when the target is outside a band of the canvas; m is the number of extra rows to
// leave between the target and the edge it came in from.
void CInstTraceWindow::EnsureVisible(InstTraceRow row, int m)
{
    if (row.block < 0 || row.block >= m_blocks.size())
        return;
    const QRect target = ToCanvas(row.row < 0 ? HeaderRect(row.block) : RowRect(row.block, row.row));
    QRect band = m_canvas->rect().adjusted(3, 2, -3, -4);
    // Two header heights are kept free at the top so that a pinned header cannot cover the target,
    // and one row at the bottom.
    band.setTop(band.top() + 2 * m_hh);
    band.setBottom(band.bottom() - m_rh);
    if (target.top() >= band.top() && target.bottom() <= band.bottom())
        return;
    if (target.bottom() > band.bottom()) {
        // A smaller scroll value moves the content up. With the band ending at 379, a target
        // bottom of 411 and m 0, the change is 379 - 410 = -31.
        ScrollBy(0, band.bottom() - (target.bottom() - 1) - m * m_rh);
    } else if (target.top() < band.top()) {
        const double rows = row.row < 0 ? m + 1 : m + 0.8;
        ScrollBy(0, band.top() - target.top() + int(rows * m_rh));
    }
}

// Relies on the blocks being in ascending order of first. The search begins five blocks before the
// binary search's answer and takes the first block that ends beyond p; a position past the end of
// the trace gives the default row.
InstTraceRow CInstTraceWindow::RowOfPosition(I64 p) const
{
    if (p < 0 || m_blocks.isEmpty())
        return {};
    int k = std::max(FindBlock(p, false) - 5, 0);
    const int limit = k + m_canvas->height() / (m_hh + 1) + 10;
    for (; k < m_blocks.size() && k <= limit; ++k) {
        const InstTraceBlock& b = m_blocks[k];
        if (I64(b.first) + b.addresses.size() > p)
            return {k, int(p - b.first)};
    }
    return {};
}

// The inverse of RowRect and HeaderRect for a canvas point. Points below block 0 count as its
// lowest line, and points above the last row of an open block count as its header.
InstTraceRow CInstTraceWindow::HitTest(QPoint point) const
{
    if (m_blocks.isEmpty())
        return {};
    // Content y is negative upward, so u is the height above the bottom edge of block 0.
    const I64 u = -I64(ContentYOf(point.y()));
    if (u < 0)
        return {0, m_blocks[0].expanded ? 0 : -1};
    const int k = FindBlock(u, true);
    if (k < 0)
        return {};
    const InstTraceBlock& b = m_blocks[k];
    if (!b.expanded)
        return {k, -1};
    // Rows start one pixel above the block's bottom edge, hence the - 1. With offset 100 and rows
    // of 16, heights 101 to 116 are row 0 and 117 is row 1; height 100 is the edge itself and also
    // counts as row 0.
    const I64 row = std::max<I64>((u - b.offset - 1) / m_rh, 0);
    if (row >= b.addresses.size())
        return {k, -1};
    return {k, int(row)};
}

// Moves one line towards older code, opening the next block when the current one ends, so headers
// of open blocks are stepped over. With nothing selected it starts at block 0.
void CInstTraceWindow::RowAbove()
{
    const int n = int(m_blocks.size());
    if (n == 0)
        return;
    InstTraceRow s = m_sel;
    const int k = s.block;
    // On the oldest row there is nowhere to go, so the view scrolls by one row instead. This
    // return also guarantees that block k + 1 exists in the branch that expands it.
    if (k == n - 1 && s.row == int(m_blocks[k].addresses.size()) - 1 && s.row >= 0) {
        ScrollBy(0, m_rh);
        return;
    }
    if (k < 0) {
        s = {0, m_blocks[0].expanded ? 0 : -1};
    } else if (s.row < 0) {
        if (k < n - 1)
            s = {k + 1, m_blocks[k + 1].expanded ? 0 : -1};
    } else if (s.row == int(m_blocks[k].addresses.size()) - 1) {
        ExpandBlock(k + 1);
        s = {k + 1, 0};
    } else {
        s.row += 1;
    }
    SelectRow(s);
    EnsureVisible(s, 0);
}

// Moves one line towards newer code. From row 0 it opens the block below and enters at that
// block's last row; from an open block's header it enters that block's own last row.
void CInstTraceWindow::RowBelow()
{
    InstTraceRow s = m_sel;
    const int k = s.block;
    if (k < 0 || k >= m_blocks.size())
        return;
    if (s.row == 0) {
        if (k > 0) {
            ExpandBlock(k - 1);
            s = {k - 1, int(m_blocks[k - 1].addresses.size()) - 1};
        }
    } else if (s.row > 0) {
        s.row -= 1;
    } else if (m_blocks[k].expanded) {
        s.row = int(m_blocks[k].addresses.size()) - 1;
    } else if (k > 0) {
        s = {k - 1, -1};
    }
    SelectRow(s);
    EnsureVisible(s, 0);
}

// Keeps the selection at the same canvas point over repeated page keys, so it does not drift as
// rows and headers of different heights pass under it.
void CInstTraceWindow::PageSelect(bool up)
{
    const int step = m_vbar->pageStep();
    QPoint anchor = m_pageAnchor;
    if (anchor.isNull() && m_sel.block >= 0)
        anchor = ToCanvas(m_sel.row < 0 ? HeaderRect(m_sel.block) : RowRect(m_sel.block, m_sel.row)).center();
    // Hit-tested before scrolling, on the content that is about to arrive. With the anchor at 200
    // and a step of 300, page up tests y -100, and the scroll then brings that content down to
    // 200.
    const InstTraceRow hit = HitTest(anchor + QPoint(0, up ? -step : step));
    ScrollBy(0, up ? step : -step);
    SelectRow(hit);
    // SelectRow has just cleared the anchor, so it is restored here for the next page key.
    m_pageAnchor = anchor;
}

// Sees the window's own key presses and the canvas's mouse events. Handled keys and clicks still
// go on to CWindow::eventFilter; only the wheel is consumed here.
bool CInstTraceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int n = int(m_blocks.size());
        switch (key->key()) {
        // Home means the top of the window, which is the oldest instruction in the last block; End
        // goes to block 0, row 0.
        case Qt::Key_Home:
            if (n > 0) {
                ExpandBlock(n - 1);
                SelectRow({n - 1, int(m_blocks[n - 1].addresses.size()) - 1});
                ScrollToBottom();
            }
            break;
        case Qt::Key_End:
            if (n > 0) {
                ExpandBlock(0);
                SelectRow({0, 0});
                ScrollToTop();
            }
            break;
        case Qt::Key_Left:
            m_hbar->setValue(m_hbar->value() - m_hbar->pageStep());
            break;
        case Qt::Key_Right:
            m_hbar->setValue(m_hbar->value() + m_hbar->pageStep());
            break;
        case Qt::Key_Up:
            m_lastDirectionDown = false;
            RowAbove();
            break;
        case Qt::Key_Down:
            m_lastDirectionDown = true;
            RowBelow();
            break;
        case Qt::Key_PageUp:
            PageSelect(true);
            break;
        case Qt::Key_PageDown:
            PageSelect(false);
            break;
        case Qt::Key_Plus:
            if (m_sel.block >= 0 && m_sel.block < n && !m_blocks[m_sel.block].expanded) {
                ExpandBlock(m_sel.block);
                // The direction of travel picks the end at which the opened block is entered:
                // coming down it is the highest row, which is the last one, and coming up it is
                // row 0.
                if (m_lastDirectionDown)
                    OnActionSelectLastInstrTriggered();
                else
                    OnActionSelectFirstInstrTriggered();
            }
            break;
        case Qt::Key_Minus:
            if (m_sel.block >= 0 && m_sel.block < n && m_blocks[m_sel.block].expanded) {
                CollapseBlock(m_sel.block);
                SelectRow({m_sel.block, -1});
                m_pending = true;
                m_pendingRow = m_sel;
                m_pendingMargin = 0;
                Repaint();
            }
            break;
        default:
            break;
        }
    } else if (watched == m_canvas) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            m_lastDirectionDown = false;
            const QPoint pos = mouse->position().toPoint();
            InstTraceRow hit = HitTest(pos);
            // The pinned header is painted over rows, so HitTest reports the row hidden behind it.
            // ComputePinned leaves enough of the block below the top edge that this row belongs to
            // the pinned block, and only the row index needs correcting.
            if (m_pinned >= 0) {
                const QRect pinned = QRect(3, 4, m_canvas->width() - 7, m_hh).adjusted(-2, -2, 2, 2);
                if (pinned.contains(pos) && hit.block >= 0)
                    hit.row = -1;
            }
            if (hit.block >= 0 && hit.row < 0) {
                const bool expanded = m_blocks[hit.block].expanded;
                bool toggle = event->type() == QEvent::MouseButtonDblClick;
                // A double click toggles anywhere on the header, a single click only on the expand
                // box with 4 pixels of slack around it.
                if (!toggle) {
                    QRect header = ToCanvas(HeaderRect(hit.block));
                    if (hit.block == m_pinned)
                        header.moveTop(2);
                    // The same box arithmetic as in PaintHeader; the two must change together or
                    // clicks will miss the drawn box. A header of 21 gives d 6 and a side of 9,
                    // rounded up to 10.
                    const int d = int(m_hh / 3.222);
                    int side = m_hh - 2 * d;
                    if (side % 2)
                        ++side;
                    const QRect box = QRect(header.left() + d, header.top() + d, side, side).adjusted(-4, -4, 4, 4);
                    toggle = box.contains(pos);
                }
                if (toggle) {
                    if (expanded)
                        CollapseBlock(hit.block);
                    else
                        ExpandBlock(hit.block);
                }
            }
            SelectRow(hit);
            m_canvas->update();
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = mouse->position().toPoint();
            const InstTraceRow hit = HitTest(pos);
            const bool overBox = (hit.row < 0 || (m_pinned >= 0 && pos.y() < m_hh + 4)) && pos.x() < m_hh;
            m_canvas->setCursor(overBox ? Qt::ArrowCursor : Qt::IBeamCursor);
            break;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // The axis with the larger movement picks the bar, and a tie goes to the vertical one.
            QScrollBar* bar = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y()) ? m_hbar : m_vbar;
            QWheelEvent copy(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
            QCoreApplication::sendEvent(bar, &copy);
            // Stops here so that the canvas does not handle the same wheel movement as well.
            return true;
        }
        default:
            break;
        }
    }
    return CWindow::eventFilter(watched, event);
}

// A menu opened without the mouse appears just below the selected line, 10 pixels in from its left
// edge.
QPoint CInstTraceWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    if (event->reason() != QContextMenuEvent::Mouse && m_sel.block >= 0) {
        const QRect r = ToCanvas(m_sel.row < 0 ? HeaderRect(m_sel.block) : RowRect(m_sel.block, m_sel.row));
        return m_canvas->mapTo(this, QPoint(r.left() + 10, r.bottom()));
    }
    return mapFromGlobal(event->globalPos());
}

void CInstTraceWindow::OnFocusChanged(bool on)
{
    // Publishes the selection again when the window gains focus; with no selection this sends -1.
    if (on)
        emit BacktraceSelected(PositionOfRow(m_sel));
    if (CDockWindow* dock = GetDock())
        dock->SetHighlighted(on);
    CWindow::OnFocusChanged(on);
}

void CInstTraceWindow::OnBacktraceSelectionChanged(I64 position)
{
    // No position (the timeline sends none at every resume and halt) changes
    // the rows only through the backtrace mode, which the repaint check sees.
    if (position < 0) {
        if (NeedsRepaint())
            Repaint();
        return;
    }
    const InstTraceRow row = RowOfPosition(position);
    if (row == m_sel)
        return;
    GoToRow(row);
}

I64 CInstTraceWindow::InstTimeOfSelection(int delta) const
{
    const InstTraceBlock& b = GetBlock(m_sel.block);
    const I64 position = m_sel.row < 0 ? I64(b.first) - 1 : I64(b.first) + m_sel.row;
    // The store index of backtrace position p is p - 1.
    return GetInstTime(double(position - 1 + delta));
}

void CInstTraceWindow::OnActionToggleTimeRefTriggered()
{
    ToggleTimeMarker(InstTimeOfSelection(0), 0);
    UpdateActions();
    m_canvas->update();
    emit TimeReferencesChanged();
}

void CInstTraceWindow::OnActionClearAllTimeRefs()
{
    ClearTimeMarkers();
    UpdateActions();
    m_canvas->update();
    emit TimeReferencesChanged();
}

// Goes to the latest reference that is not after the time taken one store entry before the
// selection's.
void CInstTraceWindow::OnActionGotoTimeRefTriggered()
{
    if (TimeMarkerCount() == 0)
        return;
    const I64 t = InstTimeOfSelection(-1);
    bool found = false;
    I64 best = 0;
    for (int i = 0; i < TimeMarkerCount(); ++i) {
        const I64 r = TimeMarkerAt(i);
        // With t 500 and references at 100, 450 and 520, 520 is skipped as later than t and 450
        // wins as the closest.
        if (t - r >= 0 && (!found || t - r < t - best)) {
            best = r;
            found = true;
        }
    }
    if (!found)
        return;
    // The index may be fractional; it is cut to a whole store entry and 1 is added to get a
    // position, so 41.6 becomes position 42.
    GoToRow(RowOfPosition(I64(std::trunc(GetInstIndexAtTime(best))) + 1));
}
