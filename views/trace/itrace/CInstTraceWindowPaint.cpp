// The instruction trace window's layout and paint pass: blocks stacked from
// the bottom (block 0, the program counter, lowest), offsets kept in the
// blocks so the block at a height is a binary search, the scroll bars, and
// the painting of the visible blocks and rows only.
#include "views/trace/itrace/CInstTraceWindow.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "target/BreakpointRecords.h"
#include "target/CDevice.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppPainting.h"
#include "ui/CSideBar.h"
#include "ui/WidgetHelpers.h"
#include "views/source/CDisassemblyWindow.h"
#include "target/trace/CsvExportCells.h"
#include "target/trace/CodeAnalysis.h"
#include "target/trace/InstTraceStore.h"
#include "target/trace/InstTraceTimestamps.h"

#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Trace values from here up are not treated as code addresses: PaintRow shows a placeholder for
// them and skips the marker, analysis and disassembly lookups.
constexpr U64 kFirstMarkerValue = 0xFFFFFFF0u;

QString AddressPlaceholder()
{
    QString text = QStringLiteral("????????");
    const char16_t separator = HexBlockSeparator.load();
    if (SysVarValue(SysVarAt(PREF_HEX_BLOCK_SEPARATOR)) != 0 && separator != 0)
        text.insert(4, QChar(separator));
    return text;
}

// The device's code breakpoints by address, copied once per paint.
QHash<U64, int> BreakpointStates()
{
    // Stays empty without a device, so rows are then painted without markers. If two entries share
    // an address, the later one in the list wins.
    QHash<U64, int> states;
    CDevice* device = CDevice::Current();
    if (!device)
        return states;
    // Sized to BP_LIST_SIZE before the call, since the device writes through a bare pointer; only
    // the first n entries are read.
    std::vector<BP> list(BP_LIST_SIZE);
    const int n = device->BpListCopyUsed(list.data());
    for (int i = 0; i < n; ++i)
        states.insert(list[size_t(i)].Addr, int(list[size_t(i)].State));
    return states;
}

// Filled by OnPaint before it paints the blocks and read by PaintRow, so each row costs a hash
// lookup rather than a query to the device. Between paints the contents may be out of date.
QHash<U64, int> g_paintBreakpoints;

// The device's tracepoints by address (state and operation), copied once per
// paint.
struct InstTracePaintTracepoint {
    int state = 0;
    int op = 0;
};

QHash<U64, InstTracePaintTracepoint> TracepointStates()
{
    QHash<U64, InstTracePaintTracepoint> states;
    CDevice* device = CDevice::Current();
    if (!device)
        return states;
    std::vector<TP> list(BP_LIST_SIZE);
    const int n = device->TpListCopyUsed(list.data());
    for (int i = 0; i < n; ++i)
        states.insert(list[size_t(i)].Addr, {int(list[size_t(i)].State), int(list[size_t(i)].Op)});
    return states;
}

// Follows the same rule as g_paintBreakpoints: refreshed by OnPaint, valid only for the rows
// painted after that.
QHash<U64, InstTracePaintTracepoint> g_paintTracepoints;

// Compares the complete lists in order, by file and line. Two addresses without any source
// location count as equal, so such rows form one group.
bool SameSourceLines(U64 a, U64 b)
{
    const QList<CSrcLoc> x = GetSourceLocsAtAddr(a);
    const QList<CSrcLoc> y = GetSourceLocsAtAddr(b);
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x[i].fileId != y[i].fileId || x[i].line != y[i].line)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- geometry
//
// Content coordinates: x as on the canvas before horizontal scrolling, y
// negative upward from the bottom edge of block 0 (its lowest pixel row is
// y 0). The canvas shows y 0 at row H - 10 + v.

I64 CInstTraceWindow::BlockHeight(int k) const
{
    const InstTraceBlock& b = GetBlock(k);
    return b.expanded ? I64(m_hh) + I64(b.addresses.size()) * m_rh + 2 : m_hh;
}

// Keeps each block's offset, its height above the bottom of the content, for the blocks from first
// up to but not including end. A delta of 0 stacks them again on top of block first - 1, whose
// offset must already be right; any other delta just shifts them. Blocks from end upwards are not
// touched, so the caller has to cover everything that moved.
void CInstTraceWindow::RelayoutBlocks(int first, int end, I64 delta)
{
    const int n = int(m_blocks.size());
    // An empty range with end equal to first goes on, since the content height below still has to
    // follow a change in the last block.
    if (end < first || n == 0)
        return;
    first = std::min(first, n);
    end = std::min(end, n);
    if (delta == 0) {
        I64 running = first > 0 ? m_blocks[first - 1].offset + BlockHeight(first - 1) : 0;
        for (int k = first; k < end; ++k) {
            m_blocks[k].offset = running;
            running += BlockHeight(k);
        }
    } else {
        for (int k = first; k < end; ++k)
            m_blocks[k].offset += delta;
    }
    const I64 height = m_blocks.back().offset + BlockHeight(n - 1) + 6;
    // The width is kept because it comes from painting, not from the layout. The height is cut to
    // what an int can hold.
    m_content = QRect(0, 0, m_content.width(), int(std::min<I64>(height, INT_MAX)));
}

// The block's lowest pixel row lies at y -offset: offset 182 and height 20 cover y -201 to -182.
// The width leaves 3 pixels on the left and 4 on the right of the canvas.
QRect CInstTraceWindow::BlockRect(int k) const
{
    const InstTraceBlock& b = GetBlock(k);
    const I64 h = BlockHeight(k);
    const int width = std::max(0, m_canvas->width() - 7);
    return QRect(3, int(-(b.offset + h - 1)), width, int(h));
}

// Row 0 is the lowest and ends one pixel above the block's bottom edge, and higher rows stack
// upward; HitTest and PaintBlock divide by the same spacing. The row index is not checked here.
QRect CInstTraceWindow::RowRect(int k, int row) const
{
    const InstTraceBlock& b = GetBlock(k);
    const int width = std::max(0, m_canvas->width() - 7);
    return QRect(3, int(-(b.offset + I64(row + 1) * m_rh)), width, m_rh);
}

// Shares its top edge with the block, as the header sits above the rows.
QRect CInstTraceWindow::HeaderRect(int k) const
{
    QRect r = BlockRect(k);
    r.setHeight(m_hh);
    return r;
}

// A larger m_scroll moves the content down and brings older blocks into view. On a canvas of 400,
// scroll 0 puts y 0 at row 390 and scroll 50 puts it at 440, below the edge. Horizontal scrolling
// is not applied here; the painting code subtracts it.
QPoint CInstTraceWindow::ToCanvas(QPoint content) const
{
    return content + QPoint(0, m_canvas->height() - 10 + m_scroll);
}

QRect CInstTraceWindow::ToCanvas(const QRect& content) const
{
    return content.translated(0, m_canvas->height() - 10 + m_scroll);
}

int CInstTraceWindow::ContentYOf(int canvasY) const
{
    return canvasY - (m_canvas->height() - 10 + m_scroll);
}

// With a canvas of 400 and scroll 50 this is -440, and VisibleBottom is -41; callers negate both
// to compare them with block offsets.
int CInstTraceWindow::VisibleTop() const
{
    return ContentYOf(0);
}

int CInstTraceWindow::VisibleBottom() const
{
    return ContentYOf(m_canvas->height() - 1);
}

// Finds the last block whose offset, or first position, is not above the value, or -1 when there
// is none. Both keys must rise with the block index. For offsets 0, 20 and 202, the value 150
// gives block 1 and 202 gives block 2.
int CInstTraceWindow::FindBlock(I64 value, bool byOffset) const
{
    int low = 0;
    int high = int(m_blocks.size());
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const I64 key = byOffset ? m_blocks[mid].offset : I64(m_blocks[mid].first);
        if (key <= value)
            low = mid + 1;
        else
            high = mid;
    }
    return low - 1;
}

QPair<int, int> CInstTraceWindow::VisibleBlocks() const
{
    // A second index below the first makes the paint loop run zero times.
    if (m_blocks.isEmpty())
        return {0, -1};
    // Clamped because the view can reach below block 0: at scroll 0 the canvas shows nine pixel
    // rows under y 0.
    const I64 uBottom = std::max<I64>(-I64(VisibleBottom()), 0);
    const I64 uTop = -I64(VisibleTop());
    const int lo = std::max(FindBlock(uBottom, true), 0);
    const int hi = std::max(FindBlock(uTop, true), lo);
    return {lo, std::min(hi, int(m_blocks.size()) - 1)};
}

// Picks the block whose header has scrolled off the top edge so that PaintHeader can hold it
// there. It needs an up-to-date m_scroll and offsets, and the mouse code relies on its result.
void CInstTraceWindow::ComputePinned()
{
    m_pinned = -1;
    if (m_blocks.isEmpty())
        return;
    const I64 uTop = -I64(VisibleTop());
    const int k = FindBlock(uTop, true);
    if (k < 0)
        return;
    const InstTraceBlock& b = m_blocks[k];
    const I64 blockTop = b.offset + BlockHeight(k) - 1;
    // Pins only while at least a header, two pixels and two rows of the block lie below the top
    // edge. With a header of 20 and rows of 16 that is 54 pixels.
    if (b.expanded && blockTop > uTop && uTop - b.offset >= I64(m_hh) + 2 + 2 * m_rh)
        m_pinned = k;
}

// Runs twice in each paint, so every setter is called only when its value really changes.
void CInstTraceWindow::UpdateScrollBars()
{
    const int canvasHeight = m_canvas->height();
    // Lets the oldest block scroll a little below the top edge: content of 1000 on a canvas of 400
    // gives 620 rather than 600. Content that fits in 95 percent of the canvas needs no bar.
    int max = int(float(m_content.height()) - 0.95f * float(canvasHeight));
    max = std::max(max, 0);
    // Read before setRange, which alters the maximum this compares with.
    const bool atMax = m_vbar->value() == m_vbar->maximum() && m_vbar->maximum() > 0;
    if (m_vbar->maximum() != max)
        m_vbar->setRange(0, max);
    m_vbar->setVisible(max > 0);
    const int page = std::max(canvasHeight - 6 - 2 * m_rh, m_rh);
    if (m_vbar->pageStep() != page)
        m_vbar->setPageStep(page);
    if (m_vbar->singleStep() != m_rh)
        m_vbar->setSingleStep(m_rh);
    // While the user holds the mouse button with the bar at its maximum, the value follows the
    // maximum as the content grows.
    if (atMax && (QApplication::mouseButtons() & Qt::LeftButton))
        m_vbar->setValue(max);
    const int hmax = std::max(m_content.width() - m_canvas->width(), 0);
    if (m_hbar->maximum() != hmax)
        m_hbar->setRange(0, hmax);
    // The rows' width is measured as they are painted: rows not painted yet
    // (a new halt's) leave the horizontal bar as it is rather than hiding it
    // until the paint's end shows it again, laying the dock out twice.
    if (m_content.width() > 0 || m_blocks.isEmpty()) {
        m_hbar->setVisible(hmax > 0);
        m_spacer->setVisible(hmax > 0 && max > 0);
    }
    if (m_hbar->pageStep() != 5 * m_cw)
        m_hbar->setPageStep(5 * m_cw);
    if (m_hbar->singleStep() != m_cw)
        m_hbar->setSingleStep(m_cw);
}

// Painting and hit-testing work from m_scroll, so it is copied even when no repaint turns out to
// be needed.
void CInstTraceWindow::OnScrollBarValueChanged()
{
    m_scroll = m_vbar->value();
    if (NeedsRepaint())
        m_canvas->update();
}

// The vertical value grows upward, towards older blocks, while Qt's add actions mean down, so the
// directions are swapped here. Qt emits this signal before it takes over the slider position as
// the value, so setting the position replaces the step Qt had chosen.
void CInstTraceWindow::OnScrollBarActionTriggered(int action)
{
    // Actions of any other bar keep Qt's normal behaviour.
    if (sender() != m_vbar)
        return;
    const int v = m_scroll;
    int target = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        target = v - m_rh;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        target = v + m_hh;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        target = v - m_vbar->pageStep();
        break;
    case QAbstractSlider::SliderPageStepSub:
        target = v + m_vbar->pageStep();
        break;
    case QAbstractSlider::SliderToMinimum:
        // The start of the bar is the top of the window, which has the largest scroll value.
        target = m_vbar->maximum();
        break;
    case QAbstractSlider::SliderToMaximum:
        target = m_vbar->minimum();
        break;
    // Dragging and other actions keep the position Qt has set.
    default:
        return;
    }
    m_vbar->setSliderPosition(std::clamp(target, m_vbar->minimum(), m_vbar->maximum()));
}

// A positive dy brings older blocks into view from above. The bars clamp to their current ranges,
// which may lag behind the layout until UpdateScrollBars runs.
void CInstTraceWindow::ScrollBy(int dx, int dy)
{
    if (dx != 0)
        m_hbar->setValue(m_hbar->value() + dx);
    if (dy != 0)
        m_vbar->setValue(m_vbar->value() + dy);
    // Read back after clamping, so that ToCanvas and HitTest are right immediately after the call.
    m_scroll = m_vbar->value();
}

// Compares the state that affects the picture with the last one recorded. It also records the new
// state, so a second call with nothing changed returns false and the caller must act on a true
// result. A change that Snapshot does not hold, such as a block's colours, needs a direct update.
bool CInstTraceWindow::NeedsRepaint()
{
    Snapshot now;
    now.blocks = int(m_blocks.size());
    now.shown = m_shownCount;
    now.refs = TimeMarkerCount();
    now.content = m_content;
    now.v = m_vbar->value();
    now.h = m_hbar->value();
    now.sel = m_sel;
    now.canvas = m_canvas->rect();
    now.backtrace = IsBacktraceModeActive();
    if (now == m_snapshot)
        return false;
    m_snapshot = now;
    return true;
}

// With the canvas hidden the window itself is updated instead.
void CInstTraceWindow::Repaint()
{
    if (m_canvas->isVisible())
        m_canvas->update();
    else
        update();
}

// The row height and character width come from the code font, the header height from the
// application font. Either one changes the height of blocks, so all offsets are rebuilt at the
// end; other fonts return before that.
void CInstTraceWindow::SetFont(int id, QFont& font)
{
    if (id == FONT_ASM_CODE) {
        font.setHintingPreference(QFont::PreferFullHinting); // whole-pixel metrics
        const QFontMetrics fm(font);
        m_rh = std::max(fm.height(), fm.lineSpacing());
        // At least 1, because this width also serves as the horizontal bar's step.
        m_cw = std::max(fm.horizontalAdvance(QLatin1Char('0')), 1);
        m_canvas->setFont(font);
        m_sideBar->ScaleIcons(m_rh - 5);
    } else if (id == FONT_APP) {
        m_hh = QFontMetrics(font).height() + 3;
    } else {
        return;
    }
    RelayoutBlocks(0, int(m_blocks.size()), 0);
}

// ---------------------------------------------------------------- paint

bool CInstTraceWindow::OnPaint(QWidget* widget)
{
    if (widget != m_canvas)
        return false;
    // Laying out the last block again is enough to refresh the content height before the bars use
    // it.
    if (!m_blocks.isEmpty())
        RelayoutBlocks(int(m_blocks.size()) - 1, int(m_blocks.size()), 0);
    // Taken from the bar at the start, so that one paint uses the same scroll value as the bar for
    // its geometry.
    m_scroll = m_vbar->value();
    ComputePinned();
    UpdateScrollBars();
    QPainter p(m_canvas);
    p.fillRect(m_canvas->rect(), GetBaseColor());
    const QPair<int, int> visible = VisibleBlocks();
    if (m_shownCount != 0 && visible.second >= visible.first) {
        const InstTraceBlock& lowest = m_blocks[visible.first];
        const InstTraceBlock& highest = m_blocks[visible.second];
        // One timestamp width for all visible blocks, worked out from the newest to the oldest
        // visible position, so the columns line up across blocks.
        m_tsWidth = InstTraceTimestampColumnWidth(lowest.first, highest.first + highest.addresses.size() - 1);
        p.setClipRect(m_canvas->rect().adjusted(3, 2, -3, -2));
        g_paintBreakpoints = BreakpointStates();
        g_paintTracepoints = TracepointStates();
        // Goes from the bottom up, so the block at the top edge, the only one that can be pinned,
        // is painted last.
        for (int k = visible.first; k <= visible.second; ++k)
            PaintBlock(p, k);
    }
    if (!m_blocks.isEmpty() && m_pending) {
        // Cleared before scrolling so that the request runs once. The bar's range is fresh by now,
        // and the scroll itself asks for another paint through OnScrollBarValueChanged.
        m_pending = false;
        EnsureVisible(m_pendingRow, m_pendingMargin);
    }
    // Painting may have widened m_content as it measured the source text, so the horizontal bar is
    // brought up to date again.
    UpdateScrollBars();
    return true;
}

void CInstTraceWindow::PaintBlock(QPainter& p, int k)
{
    const InstTraceBlock& b = m_blocks[k];
    const QRect block = ToCanvas(BlockRect(k));
    // An empty block has no valid row range to clamp to, so only its frame and header are drawn.
    if (b.expanded && !b.addresses.isEmpty()) {
        const I64 uBottom = std::max<I64>(-I64(VisibleBottom()), 0);
        const I64 uTop = -I64(VisibleTop());
        const int n = int(b.addresses.size());
        // The same division as in HitTest turns visible heights into rows. With offset 0 and rows
        // of 16, a top height of 390 gives 389 / 16 = row 24, cut to 9 in a block of ten rows.
        const int lo = int(std::clamp<I64>((uBottom - b.offset - 1) / m_rh, 0, n - 1));
        const int hi = int(std::clamp<I64>((uTop - b.offset - 1) / m_rh, 0, n - 1));
        // Holds one width per painted row, starting at lo, so PaintSourceGroups reads it with i -
        // lo.
        QList<int> columns;
        for (int i = lo; i <= hi; ++i)
            columns.append(PaintRow(p, k, i, ToCanvas(RowRect(k, i))));
        PaintSourceGroups(p, k, lo, hi, columns);
    }
    p.setPen(QColor(Qt::white).darker(130));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(block.adjusted(0, 0, -1, -1), 3, 3);
    // Comes after the rows so that a pinned header covers those beneath it.
    PaintHeader(p, k);
    if (k == 0) {
        p.setPen(QColor(0xAA, 0xAA, 0xAA));
        p.drawLine(block.left() + 2, block.bottom() + 2, block.right() - 2, block.bottom() + 2);
    }
}

// Returns the row's width in characters, which PaintSourceGroups uses to place the source text to
// the right of it. Each part drawn moves the left edge of text along and adds to the count.
int CInstTraceWindow::PaintRow(QPainter& p, int k, int i, const QRect& rect)
{
    const InstTraceBlock& b = m_blocks[k];
    const U64 a = b.addresses[i];
    const I64 position = I64(b.first) + i;
    // Tries the whole function first, which can serve its neighbouring rows too, and turns to the
    // single instruction when that returns nonzero.
    if (a < kFirstMarkerValue && !IsInstructionTextCached(a)) {
        if (AnalyzeFunctionAt(a) != 0)
            AnalyzeInstruction(a);
    }
    const bool focus = HasFocus();
    const bool selected = m_sel.block == k && m_sel.row == i;
    const bool backtrace = IsBacktraceModeActive();
    QColor background = GetBaseColor();
    // In backtrace mode without focus the selected row takes the backtrace colour, and its text
    // then keeps the normal colour.
    if (selected)
        background = backtrace && !focus ? GetApplicationColor(COLOR_PC_BACKTRACE) : GetHighlightColor(focus);
    p.fillRect(rect, background);
    const bool highlighted = background == GetHighlightColor(focus);
    const QColor foreground = selected && !(backtrace && !focus) ? GetHighlightedTextColor(focus) : GetTextColor(true);
    const int h = m_hbar->value();
    // Much wider than the canvas, so that shifting the row left by the horizontal scroll does not
    // cut long lines short.
    QRect text(rect.left() + 3 - h, rect.top(), 10000, rect.height());
    int columns = 0;
    if (a < kFirstMarkerValue) {
        const auto it = g_paintBreakpoints.constFind(a);
        // Only states 1 and 4 draw a marker, each with its own icon. A breakpoint drawn here hides
        // a tracepoint at the same address.
        if (it != g_paintBreakpoints.constEnd() && (it.value() == 1 || it.value() == 4)) {
            const QPixmap pixmap = m_sideBar->GetScaledPixmap(it.value() == 1 ? 1 : 2);
            const int markerHeight = m_rh * 2 / 3;
            p.drawPixmap(text.left(), text.top() + (m_rh - markerHeight) / 2, pixmap);
            text.setLeft(text.left() + m_rh);
            // The marker takes one row height of space and is counted as two characters.
            columns += 2;
        } else if (const auto tp = g_paintTracepoints.constFind(a);
                   tp != g_paintTracepoints.constEnd() && (tp->state == 1 || tp->state == 4)) {
            const int markerHeight = m_rh * 2 / 3;
            const int top = text.top() + (m_rh - markerHeight) / 2 - 1;
            p.drawPixmap(text.left(), top, m_sideBar->GetScaledPixmap(tp->state == 1 ? 5 : 6));
            // The trace operation is a second icon laid over the first, slightly inset.
            p.drawPixmap(text.left() + m_rh / 6, top + markerHeight / 5,
                         m_sideBar->GetScaledPixmap(tp->op == TP_OP_STOP_TRACE ? 13 : 12));
            text.setLeft(text.left() + m_rh);
            columns += 2;
        }
    }
    if (m_tsWidth > 0) {
        bool exact = false;
        const QString stamp = FormatInstTraceTimestamp(position - 1, true, &exact);
        // Stamps that are not exact are drawn paler, except on a highlighted row, where the pale
        // colour would be hard to read, and at position 0, which has no store entry of its own.
        const bool plain = highlighted || exact || position == 0;
        p.setPen(plain ? foreground : GetTextColor(false).lighter(130));
        p.drawText(QRect(text.left(), text.top(), m_tsWidth * m_cw, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   stamp);
        text.setLeft(text.left() + m_tsWidth * m_cw);
        columns += m_tsWidth;
    }
    p.setPen(foreground);
    if (a < kFirstMarkerValue) {
        const bool encodings = SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_ITRACE)) != 0;
        // An existing disassembly window draws the line, so both views look alike; otherwise the
        // address and plain instruction text are put together here.
        if (CDisassemblyWindow* dasm = CDisassemblyWindow::Existing()) {
            columns += dasm->PaintLineText(&p, text, a, highlighted, encodings, true);
        } else {
            const QString line = QString::number(a, 16).toUpper().rightJustified(ExportAddressDigits(), QLatin1Char('0'))
                + QStringLiteral("  ") + GetInstructionText(a);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, line);
            columns += int(line.size());
        }
    } else {
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, AddressPlaceholder());
        CDevice* device = CDevice::Current();
        // Two hex digits per address byte, so a 4-byte address counts as 8 columns; 4 is also used
        // when there is no device or it gives no size.
        const U32 size = device && device->GetTargetAddressSize() ? device->GetTargetAddressSize() : 4;
        columns += 2 * int(size);
    }
    return columns;
}

QString CInstTraceWindow::HeaderName(int k) const
{
    const InstTraceBlock& b = GetBlock(k);
    return b.function ? GetSymbolDisplayName(b.function, SYMBOL_NAME_PLAIN).trimmed() : QStringLiteral("<unknown>");
}

// Shows the number of instructions, preceded by the block's duration when timestamps are in cycles
// or time.
QString CInstTraceWindow::HeaderRightText(int k) const
{
    const InstTraceBlock& b = GetBlock(k);
    const int n = int(b.addresses.size());
    const QString count = FormatInt32Grouped(n, true) + QLatin1Char(' ');
    const int format = InstTraceTimestampFormat();
    // The block at position 0 has no store entry before its first row to measure from.
    if (b.first == 0 || (format != TIMESTAMP_CYCLES && format != TIMESTAMP_TIME))
        return count;
    const I64 newer = InstTraceTimeInFormat(GetInstTime(double(b.first - 1)), format);
    // This entry belongs to the next older block, so the duration includes the step into this one.
    // With first 10 and 5 rows, the block holds entries 9 to 13 and is measured from 9 to 14.
    const I64 older = InstTraceTimeInFormat(GetInstTime(double(b.first + n - 1)), format);
    const I64 duration = newer > older ? newer - older : older - newer;
    const QString unit = format == TIMESTAMP_CYCLES ? QStringLiteral(" cycles") : QStringLiteral(" ns");
    return FormatInt64Grouped(duration, true) + unit + QStringLiteral(" (") + count + QStringLiteral(") ");
}

// Paints at the block's own header place, or at the top edge for the pinned block.
void CInstTraceWindow::PaintHeader(QPainter& p, int k)
{
    QRect r = ToCanvas(HeaderRect(k));
    if (k == m_pinned)
        r.moveTop(2);
    const bool focus = HasFocus();
    const bool selected = m_sel.block == k && m_sel.row == -1;
    const QColor background = selected ? GetHighlightColor(focus) : ShiftColorLightness(GetBaseColor(), 15);
    p.setPen(ShiftColorLightness(background, 60));
    p.setBrush(background);
    p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
    p.setBrush(Qt::NoBrush);
    // eventFilter repeats this box arithmetic for clicks. The side is kept even; a header of 20
    // gives d 6 and side 8.
    const int d = int(m_hh / 3.222);
    int side = m_hh - 2 * d;
    if (side % 2)
        ++side;
    const QRect box(r.left() + d, r.top() + d, side, side);
    PaintBoxFrame(box, &p, m_blocks[k].expanded);
    const QFont code = p.font();
    p.setFont(GetApplicationFont(FONT_APP));
    p.setPen(selected ? GetHighlightedTextColor(focus) : GetTextColor(true));
    const int half = std::max(m_cw / 2, 1);
    const QRect text(box.right() + half, r.top(), r.right() - box.right() - half - 3, r.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, HeaderName(k));
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, HeaderRightText(k));
    // The painter is shared with the rows of the next block, which expect the code font.
    p.setFont(code);
}

// Labels a group with the first source line found from row i upward, then with a symbol name, and
// finally with the function at the block's row 0. Blocks of one row get no label.
QString CInstTraceWindow::GroupText(int k, int i) const
{
    const InstTraceBlock& b = m_blocks[k];
    const int n = int(b.addresses.size());
    if (n <= 1)
        return QString();
    // Limits the lookups in long blocks: from row 5 of 3000, rows 5 to 1005 are tried.
    const int last = std::min(n - 1, i + 1000);
    ExportSourceLines lines;
    for (int r = i; r <= last; ++r) {
        const CSrcLoc loc = GetLastSourceLocAtAddr(b.addresses[r]);
        if (loc.line != 0 && loc.IsValid() && SourceFileExists(loc.fileId))
            return lines.Line(loc).trimmed();
    }
    for (int r = i; r <= last; ++r) {
        if (const ELF_SYM_HANDLE h = FindElfSymbolByAddr(b.addresses[r])) {
            const QString name = GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    const ELF_SYM_HANDLE f = GetFunctionAtAddr(b.addresses[0], false);
    return f ? GetSymbolDisplayName(f, SYMBOL_NAME_PLAIN) : QString();
}

// Splits the visible rows into runs with the same source lines, then draws the separators and one
// text per run at its highest row. Needs the widths PaintRow returned for lo to hi.
void CInstTraceWindow::PaintSourceGroups(QPainter& p, int k, int lo, int hi, const QList<int>& columns)
{
    // One run of rows: its highest row, the left edge of its text before horizontal scrolling, the
    // canvas y of its upper edge, and its label.
    struct Entry {
        int row;
        int x;
        int y;
        QString text;
    };
    const InstTraceBlock& b = m_blocks[k];
    const int n = int(b.addresses.size());
    const QRect block = ToCanvas(BlockRect(k));
    QList<Entry> entries;
    int widest = 0;
    for (int i = lo; i <= hi; ++i) {
        widest = std::max(widest, columns[i - lo]);
        const QRect row = ToCanvas(RowRect(k, i));
        // The test for the last row must come first, as there is no address after it to compare
        // with.
        const bool groupEnd = i == n - 1 || !SameSourceLines(b.addresses[i + 1], b.addresses[i]);
        // A run that reaches past the top of the canvas is ended early here, so its text is still
        // shown; the rows above are out of view and the loop stops.
        if (groupEnd || row.top() <= m_rh) {
            // One character and 6 pixels clear of the run's widest row: 40 columns of 8 pixels
            // give 41 * 8 + 6 = 334.
            const int x = (widest + 1) * m_cw + 6;
            const int y = i == n - 1 ? block.top() : row.top();
            entries.append({i, x, y, GroupText(k, i)});
            widest = 0;
            if (!groupEnd)
                break;
        }
    }
    // Entries in one 100-pixel band line up.
    QHash<int, int> bands;
    // Each band takes its largest x: 334 and 371 both become 371, while 405 belongs to the next
    // band and stays.
    for (const Entry& e : entries)
        bands[e.x / 100] = std::max(bands.value(e.x / 100), e.x);
    for (Entry& e : entries)
        e.x = bands.value(e.x / 100);
    const int h = m_hbar->value();
    const QRect view = m_canvas->rect();
    const QRect inner = block.adjusted(10, 10, -10, -10);
    p.setPen(GetApplicationColor(COLOR_TABLE_GRID_LINES));
    // The entries run upward, so each run spans from the previous run's upper edge to its own,
    // starting at the block's bottom.
    int previousY = block.bottom();
    for (const Entry& e : entries) {
        const int x = block.left() + e.x - h;
        if (x >= view.left() + 10 && x <= view.right() - 10)
            p.drawLine(x, e.y, x, previousY);
        for (int y : {e.y, previousY}) {
            // Lines within 10 pixels of the block's own edges are left out, as are those next to
            // the top edge of a pinned header.
            if (y >= view.top() && y <= view.bottom() && y >= inner.top() && y <= inner.bottom()
                && !(m_pinned >= 0 && std::abs(y - 2) <= 5))
                p.drawLine(block.left(), y, block.right(), y);
        }
        previousY = e.y;
    }
    const bool focus = HasFocus();
    int previousTop = INT_MAX;
    for (const Entry& e : entries) {
        const QRect row = ToCanvas(RowRect(k, e.row));
        int top = row.top();
        const int ceiling = m_pinned >= 0 ? m_hh + 2 + 2 : 2;
        // Holds the text of a partly hidden run just below the pinned header or the canvas edge,
        // but lets row 0 scroll away with its block.
        if (top < ceiling && e.row > 0)
            top = ceiling;
        // A text held down this way could overlap the one below. With the ceiling at 24, rows of
        // 16 and the previous text at 30, 24 + 16 exceeds 30 and drawing stops.
        if (top + m_rh > previousTop)
            break;
        const int left = block.left() + e.x - h + 3;
        const int width = block.right() - 3 - left;
        // Measured even when there is no room to draw, so that the horizontal bar lets the user
        // reach the text. Here the width only grows.
        m_content.setWidth(std::max(m_content.width(), e.x + (int(e.text.size()) + 2) * m_cw + 6));
        if (width > 10) {
            const bool selected = m_sel.block == k && m_sel.row == e.row && focus && !IsBacktraceModeActive();
            p.setPen(selected ? GetHighlightedTextColor(focus) : GetTextColor(false));
            p.drawText(QRect(left, top, width, m_rh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, e.text);
        }
        previousTop = top;
    }
}
