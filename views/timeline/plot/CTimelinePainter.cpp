/*
 * Paints the code pane as rows of call blocks over time, into an off-screen image that is then
 * copied to the widget. A paint first saves the code source's instruction count and level range in
 * g_timelinePass, and the mapping, colouring and drawing helpers work from that snapshot, so it
 * has to be taken before they run. The visible blocks are gathered as pairs of row and block
 * index, and the fill, tick and label passes each walk that same list. Task switch columns and the
 * label width travel between steps through function-local statics, and the view state, metrics and
 * highlighted blocks through the shared timeline record.
 */
#include "views/timeline/plot/CTimelinePainter.h"

#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// These colours are constants, so they stay the same whatever the application palette is; the
// other fills and text colours are asked for at paint time.
const QColor kTimelineFocusFill = QColor::fromRgba(0xFFFAFAFFu);
const QColor kTimelineHandlerFill = QColor::fromRgba(0xFFFFD779u);
const QColor kTimelineOutline = QColor::fromRgba(0xFF282828u);
const QColor kTimelineBandA = QColor::fromRgba(0xFFF2F8FFu);
const QColor kTimelineBandB = QColor::fromRgba(0xFFF8FFFFu);
const QColor kTimelineSwitchLine = QColor::fromRgba(0xFFFFF400u);

// What one paint pass saved at its start.
struct TimelinePass {
    // Zero means there is nothing to index: TimelineIndexAt then returns 0 and the block search
    // and ticks leave early.
    U64 count = 0;
    int lowest = CALL_START_LEVEL;
    int highest = CALL_START_LEVEL;
    bool hasTaskSwitches = false;
};

// Shared by all code in this namespace and written by both PrepareCodePaint and GetLevelRange.
// Rows in the visible list count from its lowest level, so a list must be read with the same
// snapshot it was built from.
TimelinePass g_timelinePass;
U64 g_timelineProgramStamp = ~0ull;
// Filled on demand by GetFunctionName and emptied by PrepareCodePaint when the program stamp
// changes, since a function number may then stand for another name.
QHash<int, QString> g_timelineFunctionNames;
QFont g_timelineLabelFont;
int g_timelineLabelCharWidth = 0;

int TimelineLayout()
{
    return int(SysVarValue(SysVarAt(PREF_CALLSTACK_LAYOUT)));
}

// The instruction index at a time, clamped to the pass's instructions.
U64 TimelineIndexAt(I64 time, double add = 0)
{
    // The test is written as !(p > 0) so that a NaN position also ends up at index 0. With 100
    // instructions, a position of 99.4 and an add of 1 give 100, which is then clamped to 99.
    const double p = std::trunc(TimelinePositionAt(time) + add);
    if (g_timelinePass.count == 0 || !(p > 0))
        return 0;
    return std::min<U64>(U64(p), g_timelinePass.count - 1);
}

// Earliest time that belongs to the data once the view's shift is applied; block search and task
// bands do not reach left of it.
I64 TimelineOrigin(const PlotViewState& s)
{
    return s.DataStart + s.TimeShift;
}

bool TimelineHoldsBlock(const CallBlock* block)
{
    return block && block->end != 0;
}

} // namespace

CTimelinePainter::CTimelinePainter(QWidget* parent)
    : CPlotPainter(parent)
{
}

// The shared metrics pointer refers to a member of this object and would dangle after destruction.
// The painter entry is cleared only while it still names this object, so another painter
// registered since then stays in place.
CTimelinePainter::~CTimelinePainter()
{
    TimelineCodeShared& shared = GetTimelineCodeShared();
    shared.viewState = nullptr;
    shared.metrics = nullptr;
    if (shared.painter == this)
        shared.painter = nullptr;
}

// The metrics are copied after the base call so that they hold the line height and character width
// in force for the new font. The shared record gets a pointer to the member, not a copy, so later
// changes show through it.
void CTimelinePainter::SetFont(const QFont& font)
{
    CPlotPainter::SetFont(font);
    m_metrics = {m_LineHeight, m_CharWidth};
    GetTimelineCodeShared().metrics = &m_metrics;
}

void CTimelinePainter::SetViewState(PlotViewState* state)
{
    CPlotPainter::SetViewState(state);
    GetTimelineCodeShared().viewState = state;
}

// Turns a row counted from the lowest level into a value on the vertical axis. Layout 0 keeps the
// order and the others mirror it: with levels 10 to 14, row 0 becomes 4 and row 4 becomes 0. The
// result depends on the level range saved for the current pass.
double CTimelinePainter::BlockRowValue(int row) const
{
    if (TimelineLayout() == 0)
        return row;
    return double(g_timelinePass.highest - g_timelinePass.lowest - row);
}

// A block fills one unit of the value axis, so row 2 in layout 0 spans the values 2 to 3. Start
// and end are instruction positions and are converted to times first. The block must be
// normalized, because its level is used as a row. Callers normalize the rectangle or take absolute
// sizes rather than rely on its orientation.
QRectF CTimelinePainter::GetBlockRect(const CallBlock& block) const
{
    if (block.end == 0)
        return {};
    const double r = BlockRowValue(block.level);
    const QPointF topLeft = MapToPixel(QPointF(double(TimelineTimeOf(double(block.start))), r + 1));
    const QPointF bottomRight = MapToPixel(QPointF(double(TimelineTimeOf(double(block.end))), r));
    return QRectF(topLeft, bottomRight);
}

// Has to run before any other step of a paint: rows, index clamping and the task band test all
// read what it saves here.
void CTimelinePainter::PrepareCodePaint()
{
    TimelineCodeSource& source = GetTimelineCodeSource();
    const U64 stamp = source.ProgramStamp();
    if (stamp != g_timelineProgramStamp) {
        g_timelineProgramStamp = stamp;
        g_timelineFunctionNames.clear();
    }
    g_timelinePass.count = source.InstructionCount();
    g_timelinePass.lowest = source.LowestLevel();
    g_timelinePass.highest = source.HighestLevel();
    g_timelinePass.hasTaskSwitches = source.TaskSwitchCount() > 0;
}

// Picks a font that fits the row height. Rows taller than the line height get the default font;
// otherwise the size is the row height less 2 pixels, but at least 1. With a line height of 16,
// rows of 12 pixels give a 10 pixel font. A scale of 0 also gives the default font. DrawBlockName
// later measures names with the global character width, so this must run before labels are drawn.
QFont TimelineLabelFont(double rowsPerPixel, const TimelineCodeMetrics& metrics, int* charWidth)
{
    // A small epsilon keeps 1 / (1 / 12) at 12 pixels per row.
    const double perRow = rowsPerPixel == 0 ? 0 : std::trunc(1.0 / rowsPerPixel + 1e-9);
    if (rowsPerPixel == 0 || perRow > metrics.lineHeight) {
        g_timelineLabelCharWidth = metrics.charWidth;
        if (charWidth)
            *charWidth = g_timelineLabelCharWidth;
        return QFont();
    }
    const int size = std::max(1, int(perRow) - 2);
    if (g_timelineLabelFont.pixelSize() != size) {
        g_timelineLabelFont = QFont();
        g_timelineLabelFont.setPixelSize(size);
        g_timelineLabelCharWidth = QFontMetrics(g_timelineLabelFont).horizontalAdvance(QLatin1Char('0'));
    }
    if (charWidth)
        *charWidth = g_timelineLabelCharWidth;
    return g_timelineLabelFont;
}

QFont CTimelinePainter::GetLabelFont()
{
    return TimelineLabelFont(m_ViewState ? m_ViewState->ValuePerPixel : 0, m_metrics, nullptr);
}

// CollectVisibleBlocks leaves the highlighted blocks out of the list, so they are drawn here after
// the rest and neighbours cannot cover their edges. They are passed on even when they lie outside
// the view.
template <typename Draw>
void CTimelinePainter::ForEachDrawnBlock(const QList<QPair<int, int>>& list, Draw draw) const
{
    // The listed blocks, then the two highlighted ones on top.
    for (const auto& entry : list) {
        CallBlock b;
        if (ListedBlock(entry, &b) && b.end != 0)
            draw(b);
    }
    const TimelineCodeShared& shared = GetTimelineCodeShared();
    for (const CallBlock* b : {shared.selectedBlock, shared.backtraceBlock}) {
        if (TimelineHoldsBlock(b))
            draw(*b);
    }
}

// The listed row is relative, so the lowest level is added back to ask the source and taken off
// again by the normalization. On failure the output block is left untouched.
bool CTimelinePainter::ListedBlock(const QPair<int, int>& entry, CallBlock* block) const
{
    CallBlock b;
    if (!GetTimelineCodeSource().GetBlock(g_timelinePass.lowest + entry.first, entry.second, &b))
        return false;
    *block = NormalizeTimelineBlock(b, g_timelinePass.lowest);
    return true;
}

// Lists the blocks worth drawing, scanning each level from the right column to the left. Each turn
// of the inner loop lowers x and adds at most one block, so the work is bounded by the pane's
// width rather than by the number of calls.
void CTimelinePainter::CollectVisibleBlocks(QList<QPair<int, int>>& list, int right)
{
    const PlotViewState& s = *m_ViewState;
    TimelineCodeSource& source = GetTimelineCodeSource();
    const TimelineCodeShared& shared = GetTimelineCodeShared();
    if (g_timelinePass.count == 0)
        return;
    const I64 tl = std::max(I64(MapFromPixel(QPointF(0, 0)).x()), TimelineOrigin(s));
    const I64 tr = std::min(s.ViewEnd, s.DataEnd);
    const U64 il = TimelineIndexAt(tl);
    // The extra 1 takes in the instruction after the right edge, so a block that begins in the
    // last partly shown column is still found.
    const U64 ir = TimelineIndexAt(tr, 1);
    const auto blockAt = [&source](int level, int n, CallBlock* b) { return source.GetBlock(level, n, b); };
    for (int r = 0;; ++r) {
        const int level = g_timelinePass.lowest + r;
        // A level without blocks ends the whole search, not just this row; higher levels are not
        // looked at. The same holds below for a level with nothing in view.
        if (level >= CALL_LEVELS || source.BlockCount(level) == 0)
            return;
        const int lastInView = source.FindBlock(level, ir);
        if (lastInView == -1)
            return;
        int first = std::max(source.FindBlock(level, il), 0);
        CallBlock fb;
        if (!blockAt(level, first, &fb))
            return;
        // The block found for the left edge may already have ended there. Block ends are
        // exclusive, so an end equal to il means it is out of view.
        if (fb.end <= il)
            ++first;
        if (first > lastInView)
            return;
        int prev = -1;
        I64 end = -1;
        for (int x = right; x >= 0;) {
            // The column stands for the instructions from i up to end, where end is the i of the
            // previous turn.
            I64 i = I64(TimelineIndexAt(I64(MapFromPixel(QPointF(x, 0)).x())));
            if (end == -1)
                end = i + 1;
            // When zoomed in, several columns map to the same instruction. Capping i at end - 1
            // makes the range hold at least one instruction: if end is 40 and the column also maps
            // to 40, i becomes 39.
            i = std::max<I64>(std::min(i, end - 1), 0);
            end = std::max<I64>(end, 0);
            const auto nextColumn = [&] {
                end = i;
                --x;
            };
            int a = source.FindBlock(level, U64(i));
            const int b = source.FindBlock(level, U64(end));
            if (b == -1) {
                nextColumn();
                continue;
            }
            a = std::max(a, 0);
            CallBlock block;
            if (!blockAt(level, a, &block)) {
                nextColumn();
                continue;
            }
            // If block a finished before this column, the first candidate is the one after it;
            // when that lies beyond b, the column falls in a gap between calls.
            if (block.end <= U64(i))
                ++a;
            if (a > b) {
                nextColumn();
                continue;
            }
            if (a < first)
                break;
            // The column's first block was the last one handled. If the range ends in that block
            // too there is nothing new here, otherwise the range's last block is taken instead.
            if (a == prev) {
                if (b == prev) {
                    nextColumn();
                    continue;
                }
                a = b;
            }
            prev = a;
            if (!blockAt(level, a, &block)) {
                nextColumn();
                continue;
            }
            const CallBlock normal = NormalizeTimelineBlock(block, g_timelinePass.lowest);
            // Compared in normalized form, because the shared highlighted blocks are kept that way
            // while the source returns absolute levels.
            const bool drawnLast = (TimelineHoldsBlock(shared.selectedBlock)
                                    && SameTimelineBlock(normal, *shared.selectedBlock))
                || (TimelineHoldsBlock(shared.backtraceBlock) && SameTimelineBlock(normal, *shared.backtraceBlock));
            if (drawnLast) {
                nextColumn();
                continue;
            }
            list.append({r, a});
            CallBlock left;
            if (!blockAt(level, a - 1, &left))
                break;
            const int xr = PlotPixel(MapToPixel(QPointF(double(TimelineTimeOf(double(left.end))), 0)).x());
            // The range end is moved before x jumps, so the next range also spans the columns
            // being skipped. If the left neighbour ends at pixel 300 while x is 500, the scan goes
            // on at 298.
            end = i;
            if (xr < x) {
                if (xr - 1 < 0)
                    break;
                x = xr - 2;
            } else {
                --x;
            }
        }
    }
}

// The band is cut to the data range in time and covers the full value range in height, whatever
// rows hold blocks.
QRectF CTimelinePainter::GetTaskBandRect(U64 start, U64 end) const
{
    const PlotViewState& s = *m_ViewState;
    const double left = std::max(double(TimelineTimeOf(double(start))), double(TimelineOrigin(s)));
    const double right = std::min(double(TimelineTimeOf(double(end))), double(s.DataEnd));
    return QRectF(MapToPixel(QPointF(left, s.ValueMax)), MapToPixel(QPointF(right, s.ValueMin)));
}

// Besides painting, this rebuilds the list of switch columns that the switch lines and labels use
// later in the same paint. The list is cleared before the early return, so columns from an earlier
// paint are not drawn again.
void CTimelinePainter::DrawTaskBands(QPainter* painter)
{
    QList<int>& xs = TimelineTaskSwitchX();
    xs.clear();
    TimelineCodeSource& source = GetTimelineCodeSource();
    const int switches = source.TaskSwitchCount();
    if (switches < 2 || !g_timelinePass.hasTaskSwitches)
        return;
    const PlotViewState& s = *m_ViewState;
    const double originX = MapToPixel(QPointF(double(TimelineOrigin(s)), 0)).x();
    const double endX = MapToPixel(QPointF(double(s.DataEnd), 0)).x();
    painter->fillRect(QRectF(QPointF(originX, 0), QPointF(endX, height())), kTimelineBandB);
    const U64 left = TimelineIndexAt(I64(MapFromPixel(QPointF(0, 0)).x()));
    const int plotRight = GetPlotRect().right();
    const int from = std::clamp(PlotPixel(originX), 0, std::max(plotRight, 0));
    const int to = std::clamp(PlotPixel(endX), 0, std::max(plotRight, 0));
    int prevTask = -1;
    for (int x = from; x <= to; ++x) {
        const int k = source.FindTaskSwitch(TimelineIndexAt(I64(MapFromPixel(QPointF(x, 0)).x())));
        if (k != prevTask && k >= 0 && x != from) {
            const U64 start = source.TaskSwitchStart(k);
            const U64 end = k + 1 < switches ? source.TaskSwitchStart(k + 1) : g_timelinePass.count;
            // Bands shorter than one pixel are left out. Colours alternate counting back from the
            // last switch: with three switches, k of 1 gets band A and k of 2 gets band B.
            if (double(TimelineTimeOf(double(end)) - TimelineTimeOf(double(start))) >= s.TimePerPixel)
                painter->fillRect(GetTaskBandRect(start, end), (switches - k) % 2 == 0 ? kTimelineBandA : kTimelineBandB);
            // Switches within 3 pixels of the last recorded one are dropped so that lines do not
            // run together: of the columns 100, 102 and 105, only 100 and 105 are kept.
            if (start >= left && (xs.isEmpty() || std::abs(xs.last() - x) > 3))
                xs.append(x);
        }
        prevTask = k;
    }
}

// Draws a line two pixels wide from the top edge down to the point, the left pixel slightly
// darker. A point outside the window draws nothing.
void CTimelinePainter::DrawTaskSwitchLine(QPainter* painter, QPoint p)
{
    if (!painter->window().contains(p))
        return;
    painter->save();
    painter->setPen(kTimelineSwitchLine);
    painter->drawLine(p.x(), 0, p.x(), p.y());
    painter->setPen(kTimelineSwitchLine.darker(105));
    painter->drawLine(p.x() - 1, 0, p.x() - 1, p.y());
    painter->restore();
}

// Negative function numbers are answered here and do not reach the source.
bool IsExceptionHandler(int function)
{
    return function >= 0 && GetTimelineCodeSource().IsHandlerFunction(function);
}

// Expects a normalized block, as the shared ones it is compared with are. Without focus, a
// selected block falls through to the later cases, so it can still show as backtrace or handler.
int CTimelinePainter::BlockColourKind(const CallBlock& block) const
{
    // In order of priority: selected (with focus), backtrace (with a frame
    // selected), exception handler, other.
    const TimelineCodeShared& shared = GetTimelineCodeShared();
    if (hasFocus() && TimelineHoldsBlock(shared.selectedBlock) && SameTimelineBlock(block, *shared.selectedBlock))
        return 0;
    if (shared.frameSelected && TimelineHoldsBlock(shared.backtraceBlock)
        && SameTimelineBlock(block, *shared.backtraceBlock))
        return 1;
    return IsExceptionHandler(block.function) ? 2 : 3;
}

QColor CTimelinePainter::GetBlockFillColor(const CallBlock& block) const
{
    switch (BlockColourKind(block)) {
    case 0:
        return GetHighlightColor(true);
    case 1:
        return GetApplicationColor(COLOR_PC_BACKTRACE);
    case 2:
        return kTimelineHandlerFill;
    default:
        return GetBaseShadeColor(2);
    }
}

QColor CTimelinePainter::GetBlockTextColor(const CallBlock& block) const
{
    const int kind = BlockColourKind(block);
    if (kind == 0)
        return GetHighlightedTextColor(true);
    // Backtrace and handler blocks take black instead of the application's text colour, since the
    // handler fill does not follow the palette.
    return kind == 3 ? GetTextColor(true) : QColor(Qt::black);
}

void CTimelinePainter::DrawBlockFill(QPainter* painter, const CallBlock& block)
{
    const QRectF r = GetBlockRect(block);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(GetBlockFillColor(block), Qt::SolidPattern));
    if (IsExceptionHandler(block.function)) {
        // DrawBlockOutline uses the same third of the height as its radius; the two must agree or
        // the fill shows outside the rounded outline.
        const double radius = std::abs(r.height()) / 3;
        painter->drawRoundedRect(r, radius, radius);
    } else {
        painter->drawRect(r);
    }
    painter->restore();
}

void CTimelinePainter::DrawBlockFills(QPainter* painter, const QList<QPair<int, int>>& list)
{
    ForEachDrawnBlock(list, [&](const CallBlock& b) { DrawBlockFill(painter, b); });
}

// Marks instruction boundaries along the top of a block. Only the part inside the window is
// walked, so a long call costs no more than its visible stretch.
void CTimelinePainter::DrawBlockTicks(QPainter* painter, const CallBlock& block)
{
    const PlotViewState& s = *m_ViewState;
    if (s.TimePerPixel <= 0 || g_timelinePass.count == 0)
        return;
    const QRectF r = GetBlockRect(block);
    const QRectF v = r.normalized().intersected(QRectF(painter->window()));
    if (v.isEmpty())
        return;
    const double startTime = double(TimelineTimeOf(double(block.start)));
    const double endTime = double(TimelineTimeOf(double(block.end)));
    painter->save();
    painter->setPen(GetBlockFillColor(block).darker(130));
    // Ticks cover the upper 30 percent of the visible part: from a top of 100 to a bottom of 121
    // they run from 101 to 107.
    const double tickBottom = v.top() + 1 + (v.bottom() - (v.top() + 1)) * 0.3;
    const auto indexAt = [](double pixelTime) {
        const double p = std::trunc(TimelinePositionAt(I64(pixelTime)) + 0.5);
        if (!(p > 0))
            return I64(0);
        return std::min<I64>(I64(p), I64(g_timelinePass.count) - 1);
    };
    // Walks from j0 in direction d, for at most 1001 instructions. It stops once the next boundary
    // is closer than 10 pixels or the block's far edge is passed.
    const auto run = [&](I64 j0, int d) {
        for (I64 j = j0; std::abs(j - j0) <= 1000;) {
            const double e = double(TimelineTimeOf(double(j)));
            // The step is taken before the checks, so the continue below moves on to the next
            // instruction instead of looping on the same one.
            j += d;
            const double g = double(TimelineTimeOf(double(j)));
            const double ex = MapToPixel(QPointF(e, 0)).x();
            if (std::abs(MapToPixel(QPointF(g, 0)).x() - ex) < 10)
                break;
            if ((d > 0 && e > endTime) || (d < 0 && e < startTime))
                break;
            // Boundaries on the block's own edges get no tick, as the outline is drawn there.
            if (std::abs(e - startTime) <= 0.5 || std::abs(e - endTime) <= 0.5)
                continue;
            painter->drawLine(QPointF(ex, v.top() + 1), QPointF(ex, tickBottom));
        }
    };
    // Two walks start from opposite edges because spacing can vary inside a block: where a dense
    // stretch stops one, the other still marks the far side.
    run(indexAt(MapFromPixel(QPointF(v.left(), 0)).x()), 1);
    run(indexAt(MapFromPixel(QPointF(v.right(), 0)).x()), -1);
    painter->restore();
}

void CTimelinePainter::DrawInstructionTicks(QPainter* painter, const QList<QPair<int, int>>& list)
{
    ForEachDrawnBlock(list, [&](const CallBlock& b) { DrawBlockTicks(painter, b); });
}

void SetPainterItalic(QPainter* painter, bool italic)
{
    if (painter->font().italic() == italic)
        return;
    QFont f = painter->font();
    f.setItalic(italic);
    painter->setFont(f);
}

void CTimelinePainter::DrawBlockOutline(QPainter* painter, const CallBlock& block)
{
    const QRectF r = GetBlockRect(block);
    const TimelineCodeShared& shared = GetTimelineCodeShared();
    // Selection lightens the outline with or without keyboard focus, unlike the fill, which needs
    // focus.
    const bool selected = TimelineHoldsBlock(shared.selectedBlock) && SameTimelineBlock(block, *shared.selectedBlock);
    painter->save();
    painter->setPen(selected ? kTimelineOutline.lighter(110) : kTimelineOutline);
    painter->setBrush(Qt::NoBrush);
    if (IsExceptionHandler(block.function)) {
        const double radius = std::abs(r.height()) / 3;
        painter->drawRoundedRect(r, radius, radius);
    } else {
        painter->drawRect(r);
    }
    painter->restore();
}

void CTimelinePainter::DrawBlockName(QPainter* painter, const CallBlock& block, const QRectF& rect)
{
    // The name is placed within the visible part, so a call that reaches far beyond the window
    // still shows it. The full width decides whether there is a name, the visible width how it is
    // aligned.
    const QRectF r = rect.normalized().intersected(QRectF(painter->window()));
    const QString name = GetFunctionName(block.function);
    const int align = TimelineNameAlignment(std::abs(rect.width()), r.width(), int(name.size()), g_timelineLabelCharWidth);
    if (align != 0)
        painter->drawText(r, align | Qt::AlignVCenter | Qt::TextDontClip, name);
}

// Returns 0 for blocks under 8 pixels, meaning no name. At 7 pixels per character, a name of 12
// needs 84: it is centred in 100 visible pixels but right aligned in 60, which keeps its end in
// sight.
int TimelineNameAlignment(double blockWidth, double shownWidth, int nameLength, int charWidth)
{
    if (blockWidth < 8)
        return 0;
    return double(charWidth) * double(nameLength) > shownWidth ? int(Qt::AlignRight) : int(Qt::AlignHCenter);
}

void CTimelinePainter::DrawBlockLabel(QPainter* painter, const CallBlock& block)
{
    const QRectF r = GetBlockRect(block);
    DrawBlockOutline(painter, block);
    const bool handler = IsExceptionHandler(block.function);
    if (handler)
        SetPainterItalic(painter, true);
    painter->setPen(GetBlockTextColor(block));
    DrawBlockName(painter, block, r);
    // Italic is switched off again because the same painter goes on to the next block, which may
    // not be a handler.
    SetPainterItalic(painter, false);
}

void CTimelinePainter::DrawBlockLabels(QPainter* painter, const QList<QPair<int, int>>& list)
{
    const QRect band = GetTimeScaleRect();
    // Keeps names out of the time scale at the bottom, which matters because they are drawn
    // without clipping to their own block. Clipping is turned off afterwards so that later layers
    // can use the whole window.
    painter->setClipRect(painter->window().adjusted(0, 0, 0, -band.height()));
    ForEachDrawnBlock(list, [&](const CallBlock& b) { DrawBlockLabel(painter, b); });
    painter->setClipRect(painter->window());
    painter->setClipping(false);
}

// A label is shown only if the gaps to both neighbours are wider than the label; the first and
// last have one neighbour to check. For columns 100, 150 and 300 and a width of 80, only the last
// is shown.
QList<bool> TaskSwitchLabelsShown(const QList<int>& xs, int labelWidth)
{
    QList<bool> shown;
    const qsizetype n = xs.size();
    for (qsizetype k = 0; k < n; ++k) {
        const int before = std::abs(xs[k] - (k > 0 ? xs[k - 1] : 0));
        const int after = std::abs(xs[k] - (k + 1 < n ? xs[k + 1] : 0));
        shown.append((k == 0 || before > labelWidth) && (k + 1 == n || after > labelWidth));
    }
    return shown;
}

void CTimelinePainter::DrawTaskSwitchLabels(QPainter* painter)
{
    const QList<int>& xs = TimelineTaskSwitchX();
    for (qsizetype k = 0; k < xs.size(); ++k) {
        // The width compared is the box drawn last, so each label decides
        // on its own.
        if (TaskSwitchLabelsShown(xs, TimelineTaskLabelWidth())[k])
            DrawTextBox(painter, QStringLiteral("Task Switch"), QPoint(xs[k], 5));
    }
}

// The rectangle is relative to the text's top left corner and adds margins of 5 pixels at the
// sides and 3 above and below. QRect corners are inclusive, so one line of 60 by 14 gives a box of
// 70 by 20.
QRect TextBlockRect(QPainter* painter, const QStringList& lines)
{
    if (lines.isEmpty())
        return {};
    const QFontMetrics metrics(painter->font());
    int w = 0;
    for (const QString& line : lines)
        w = std::max(w, metrics.horizontalAdvance(line));
    const int h = metrics.height();
    return QRect(QPoint(-5, -3), QPoint(w + 4, int(lines.size()) * h + 2));
}

// The point is the middle of the box's top edge: the box is centred on it and then moved down by
// half its height. The font size is changed before measuring, so box and text agree, and set to 0
// again at the end. The width is stored for the next label's decision.
int DrawTextBox(QPainter* painter, const QString& text, QPoint p)
{
    SetPainterFontSize(painter, 1);
    const int h = QFontMetrics(painter->font()).height();
    QRect box = TextBlockRect(painter, {text});
    box.moveCenter(p);
    box.translate(0, box.height() / 2);
    painter->save();
    painter->setPen(kTimelineSwitchLine);
    painter->setBrush(QBrush(Qt::white, Qt::SolidPattern));
    painter->drawRoundedRect(box, 2, 2);
    painter->setPen(GetTextColor(true));
    // Takes the margins of TextBlockRect off again, leaving exactly the measured width and one
    // line height for the text.
    painter->drawText(QRect(QPoint(box.left() + 5, box.top() + 3), QPoint(box.right() - 5, box.top() + h + 2)),
                      Qt::AlignRight | Qt::AlignVCenter, text);
    painter->restore();
    TimelineTaskLabelWidth() = box.width();
    SetPainterFontSize(painter, 0);
    return box.width();
}

// One list for all painters, rebuilt by DrawTaskBands; callers get a reference and can change it.
QList<int>& TimelineTaskSwitchX()
{
    static QList<int> xs;
    return xs;
}

int& TimelineTaskLabelWidth()
{
    static int width = 0;
    return width;
}

// Names are looked up once and then served from the cache, empty results included, until a paint
// notices a new program stamp.
QString GetFunctionName(int function)
{
    if (function == CALL_OUTSIDE_FUNCTIONS)
        return QStringLiteral("<unknown>");
    const auto it = g_timelineFunctionNames.constFind(function);
    if (it != g_timelineFunctionNames.constEnd())
        return *it;
    const QString name = GetTimelineCodeSource().LookUpFunctionName(function);
    g_timelineFunctionNames.insert(function, name);
    return name;
}

// Returns 0 and the number of rows needed for the calls between two times. If levels 10 to 14
// exist but only 10 to 12 hold blocks in that time, the result is 0 and 3. Empty levels between
// the first and last used one are counted too, and a range without blocks gives 0 and 0.
QPair<double, double> GetLevelRange(I64 from, I64 to)
{
    TimelineCodeSource& source = GetTimelineCodeSource();
    // The pane's height is fitted before its first paint too: take the
    // source's figures now rather than the last pass's.
    g_timelinePass.count = source.InstructionCount();
    g_timelinePass.lowest = source.LowestLevel();
    g_timelinePass.highest = source.HighestLevel();
    const U64 n = g_timelinePass.count;
    const int lowest = g_timelinePass.lowest;
    const int highest = g_timelinePass.highest;
    const U64 d = TimelineIndexAt(from);
    const U64 f = TimelineIndexAt(to, 1);
    // A range that covers everything, or a source without instructions, needs no search and gets
    // the full level count.
    if (d == 0 && (n == 0 || f == n - 1))
        return {0, double(highest - lowest + 1)};
    const auto hasBlocks = [&](int level) {
        // The first block not yet finished at d is compared with the last one found for f. With no
        // block found for f the search gives -1, which is below any index, so the level counts as
        // empty.
        int a = std::max(source.FindBlock(level, d), 0);
        CallBlock b;
        if (source.GetBlock(level, a, &b) && b.end <= d)
            ++a;
        return source.FindBlock(level, f) >= a;
    };
    int i = lowest;
    while (i <= highest && !hasBlocks(i))
        ++i;
    if (i > highest)
        return {0, 0};
    int j = highest;
    // Level i is known to hold blocks, so the search from the top can stop there.
    while (j > i && !hasBlocks(j))
        --j;
    return {0, double(j - i + 1)};
}

// Layers are painted from back to front. Without a view state nothing is drawn, and while the
// target runs the code layers are left out and the visible list stays empty.
void CTimelinePainter::paintEvent(QPaintEvent*)
{
    if (!m_ViewState)
        return;
    QImage& image = PaintImage();
    m_visible.clear();
    PrepareCodePaint();
    UpdateCursorShape();
    QPainter painter(&image);
    painter.fillRect(rect(), hasFocus() ? kTimelineFocusFill : GetBaseColor());
    painter.setPen(GetTextColor(true));
    if (GetTimelineCodeSource().TargetRunning()) {
        DrawGrid(&painter);
    } else {
        painter.setFont(GetLabelFont());
        CollectVisibleBlocks(m_visible, painter.window().right());
        // Comes before the grid, which would otherwise be covered by the bands, and before the
        // line loop, which reads the columns found here.
        DrawTaskBands(&painter);
        DrawGrid(&painter);
        const int top = GetTimeScaleRect().top();
        for (int x : TimelineTaskSwitchX())
            DrawTaskSwitchLine(&painter, QPoint(x, top));
        DrawBlockFills(&painter, m_visible);
        DrawInstructionTicks(&painter, m_visible);
        DrawBlockLabels(&painter, m_visible);
        DrawTaskSwitchLabels(&painter);
    }
    // The code layers leave the label font on the painter, so the widget's font is put back for
    // the time scale and markers.
    painter.setFont(font());
    DrawTimeScale(&painter);
    DrawMarkers(&painter);
    DrawMeasureRange(&painter);
    DrawZoomRect(&painter);
    // Painting on the image is finished before it is copied to the widget in one go.
    painter.end();
    QPainter(this).drawImage(0, 0, image);
}
