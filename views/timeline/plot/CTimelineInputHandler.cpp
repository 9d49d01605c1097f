/*
 * Maps input on the timeline's code pane to function blocks and moves the plot cursor between
 * them. A time becomes an instruction position, a level's block is looked up for that position,
 * and a normalized copy comes back. Two blocks are kept in one static module: the picked one, set
 * by a click or a menu jump, and the one at the cursor, used when nothing is picked. SetPlotWidget
 * publishes the addresses of both for drawing, and the destructor withdraws them. The event filter
 * lets the base handler act first and then updates pick, tooltip and repaint.
 */
#include "views/timeline/plot/CTimelineInputHandler.h"

#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "ui/CToolTip.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/TimelinePlotServices.h"
#include "views/timeline/plot/CTimelinePainter.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// State shared by the handler and the free search functions. The raw pointers are borrowed; the
// widget is a QPointer, so it turns null by itself when the widget is destroyed. A block whose end
// is 0 means that there is none.
struct TimelineInputModule {
    CTimelineInputHandler* handler = nullptr;
    PlotState* state = nullptr;
    PlotControls* controls = nullptr;
    QPointer<QWidget> widget;
    CallBlock picked{0, 0, 0, 0, 0};
    CallBlock cursor{0, 0, 0, 0, 0};
    // Global coordinates of the last mouse press, which hover events compare with to hold the
    // tooltip back after a click.
    QPoint lastPress;
};

TimelineInputModule& TimelineInput()
{
    static TimelineInputModule module;
    return module;
}

// The instruction count and level range, fixed for one search.
struct TimelineSnapshot {
    U64 count = 0;
    int lowest = CALL_START_LEVEL;
    int highest = CALL_START_LEVEL;
};

TimelineSnapshot TakeTimelineSnapshot()
{
    TimelineCodeSource& source = GetTimelineCodeSource();
    return {source.InstructionCount(), source.LowestLevel(), source.HighestLevel()};
}

// The position of a time; whole positions that come back from a round trip
// through time with a rounding error are taken as whole.
double TimelineSearchPosition(I64 time)
{
    const double p = TimelinePositionAt(time);
    const double r = std::round(p);
    // Callers cut the result to an integer: 41.9999999995 would become instruction 41, while the
    // snap makes it 42. A real fraction such as 41.5 passes unchanged.
    return std::abs(p - r) < 1e-6 ? r : p;
}

// The source is asked by absolute level, while callers count from the lowest one: with lowest at
// 3, relative level 2 reads level 5. An empty result means that the source has no such block.
std::optional<CallBlock> TimelineBlockCopy(const TimelineSnapshot& snap, int relativeLevel, int n)
{
    CallBlock b;
    if (!GetTimelineCodeSource().GetBlock(snap.lowest + relativeLevel, n, &b))
        return std::nullopt;
    return NormalizeTimelineBlock(b, snap.lowest);
}

QString TimelineGrouped(U64 value)
{
    return FormatUInt64Grouped(value, true);
}

// Start and end may come in either order; taking the smaller from the larger keeps the unsigned
// difference from wrapping.
U64 TimelineInstCount(const CallBlock& b)
{
    return b.end >= b.start ? b.end - b.start : b.start - b.end;
}

const CallBlock kTimelineNoBlock{0, 0, 0, 0, 0};

} // namespace

// The level counts from the lowest one. Without a plot state the time range is not checked, but
// negative positions and levels beyond CALL_LEVELS are still refused.
std::optional<CallBlock> FindTimelineBlockAt(I64 time, int level)
{
    const TimelineInputModule& m = TimelineInput();
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    if (m.state && (time < m.state->DataStart + m.state->TimeShift || time > m.state->DataEnd))
        return std::nullopt;
    const double p = TimelineSearchPosition(time);
    if (p < 0 || level < 0 || snap.lowest + level >= CALL_LEVELS)
        return std::nullopt;
    const U64 position = U64(p);
    const int n = GetTimelineCodeSource().FindBlock(snap.lowest + level, position);
    if (n < 0)
        return std::nullopt;
    const std::optional<CallBlock> b = TimelineBlockCopy(snap, level, n);
    // The block found can end before the position, which then lies in a gap. The end is exclusive:
    // a block from 10 to 20 holds position 19 but not 20.
    if (!b || position >= b->end)
        return std::nullopt;
    return b;
}

std::optional<CallBlock> FindTimelineBlockUnder(const QPoint& widgetPos)
{
    const TimelineCodeShared& shared = GetTimelineCodeShared();
    if (!shared.painter)
        return std::nullopt;
    const QPointF tv = shared.painter->MapFromPixel(QPointF(widgetPos));
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    double value = tv.y();
    // A layout setting other than 0 stacks the levels the other way round, so the value is
    // mirrored. With levels 2 to 5 there are four rows, and 0.5 becomes 3.5, which is relative
    // level 3.
    if (SysVarValue(SysVarAt(PREF_CALLSTACK_LAYOUT)) != 0)
        value = double(snap.highest - snap.lowest + 1) - value;
    // Written as a negated comparison so that NaN is refused too, before the cast to int.
    if (!(value >= 0) || value >= CALL_LEVELS)
        return std::nullopt;
    return FindTimelineBlockAt(I64(tv.x()), int(value));
}

// Tries the levels from the highest down and returns the first hit, so where calls overlap in time
// the block with the highest level wins.
std::optional<CallBlock> FindTimelineCursorBlock(I64 time)
{
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    for (int level = snap.highest - snap.lowest; level >= 0; --level) {
        if (std::optional<CallBlock> b = FindTimelineBlockAt(time, level))
            return b;
    }
    return std::nullopt;
}

// Finds the earliest start after the time over all levels. Each level is scanned forward from the
// block at that time, and a result from one level limits the search in the next.
std::optional<CallBlock> FindNextExecution(int function, I64 time)
{
    TimelineCodeSource& source = GetTimelineCodeSource();
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    const double p = std::max(TimelineSearchPosition(time), 0.0);
    std::optional<CallBlock> best;
    for (int level = snap.lowest; level <= snap.highest; ++level) {
        const int count = source.BlockCount(level);
        CallBlock b;
        // FindBlock gives a negative index when it finds no block; the scan then starts at the
        // level's first one.
        for (int n = std::max(source.FindBlock(level, U64(p)), 0); n < count; ++n) {
            if (!source.GetBlock(level, n, &b))
                break;
            // Starts rise with n within a level, so from here on no block could beat the best one
            // found so far.
            if (best && b.start >= best->start)
                break;
            // The comparison is strict, so a block that starts exactly at the given time is not
            // its own successor.
            if (double(b.start) > p && b.function == function) {
                best = NormalizeTimelineBlock(b, snap.lowest);
                break;
            }
        }
    }
    return best;
}

// The mirror image of FindNextExecution: each level is scanned backward and the latest start
// before the time wins.
std::optional<CallBlock> FindPrevExecution(int function, I64 time)
{
    TimelineCodeSource& source = GetTimelineCodeSource();
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    const double p = std::max(TimelineSearchPosition(time), 0.0);
    std::optional<CallBlock> best;
    for (int level = snap.lowest; level <= snap.highest; ++level) {
        CallBlock b;
        // Rounding up keeps a block that starts between the whole part of p and p's ceiling in the
        // scan; the strict test below sorts out those that start too late. A negative index skips
        // the level.
        for (int n = source.FindBlock(level, U64(std::ceil(p))); n >= 0; --n) {
            if (!source.GetBlock(level, n, &b))
                break;
            if (best && b.start <= best->start)
                break;
            // The menu passes the start of the current block as time. Because
            // TimelineSearchPosition snaps rounding errors away, that start compares as equal and
            // the same block is not found again.
            if (double(b.start) < p && b.function == function) {
                best = NormalizeTimelineBlock(b, snap.lowest);
                break;
            }
        }
    }
    return best;
}

// Finds the next block of whatever function on one relative level. The search begins one time unit
// later and does not go past the end of the data.
std::optional<CallBlock> FindNextFunction(int level, I64 time)
{
    const TimelineInputModule& m = TimelineInput();
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    if (!m.state || level < 0 || snap.lowest + level >= CALL_LEVELS)
        return std::nullopt;
    const double from = std::max(TimelineSearchPosition(time + 1), 0.0);
    const double to = TimelineSearchPosition(m.state->DataEnd);
    if (to < from)
        return std::nullopt;
    TimelineCodeSource& source = GetTimelineCodeSource();
    int n = std::max(source.FindBlock(snap.lowest + level, U64(from)), 0);
    std::optional<CallBlock> b = TimelineBlockCopy(snap, level, n);
    // The block at or before the position may already be over. If from is 20 and the block runs
    // from 10 to 20, the following index is taken instead.
    if (b && double(b->end) <= from)
        b = TimelineBlockCopy(snap, level, ++n);
    if (!b || double(b->start) > to)
        return std::nullopt;
    return b;
}

std::optional<CallBlock> FindPrevFunction(int level, I64 time)
{
    const TimelineInputModule& m = TimelineInput();
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    if (!m.state || level < 0 || snap.lowest + level >= CALL_LEVELS)
        return std::nullopt;
    const double from = std::max(TimelineSearchPosition(m.state->DataStart), 0.0);
    // Going back one time unit leaves the block that starts at the given time, so the lookup lands
    // on the one before it.
    const double to = TimelineSearchPosition(time - 1);
    if (to < from || to < 0)
        return std::nullopt;
    const int n = GetTimelineCodeSource().FindBlock(snap.lowest + level, U64(to));
    std::optional<CallBlock> b = n >= 0 ? TimelineBlockCopy(snap, level, n) : std::nullopt;
    // A block that ended at or before the start of the data is not offered.
    if (!b || double(b->end) <= from)
        return std::nullopt;
    return b;
}

QString TimelineFunctionInfoText(const CallBlock& block)
{
    return TimelineGrouped(TimelineInstCount(block)) + QStringLiteral(" Insts");
}

QString TimelineDurationText(I64 difference, int timeStampMode, U64 coreClock)
{
    const U64 magnitude = difference < 0 ? U64(0) - U64(difference) : U64(difference);
    // Mode 1 turns picoseconds into core cycles: 2000000 ps at 100000000 Hz give 200. The result
    // is cut to a whole number and carries no unit, which TimelineTooltipRows appends.
    if (timeStampMode == 1)
        return TimelineGrouped(U64(double(magnitude) * (double(coreClock) / 1e12)));
    return TimelineGrouped(magnitude / 1000) + QStringLiteral(" ns");
}

QStringList TimelineTooltipRows(const CallBlock& block, int timeStampMode, U64 coreClock)
{
    const U64 n = TimelineInstCount(block);
    QString first = TimelineGrouped(n) + QStringLiteral(" instructions executed");
    const TimelineSnapshot snap = TakeTimelineSnapshot();
    CallBlock absolute = block;
    // Blocks handed around here carry a level relative to the lowest one, but the source counts
    // calls by absolute level, so the offset is added back.
    absolute.level = U8(block.level + snap.lowest);
    int calls = 0;
    U64 sum = 0;
    if (GetTimelineCodeSource().CountCalls(absolute, &calls, &sum) && calls > 0) {
        // Splits the total into the block's own instructions and those spent in calls. With 100 in
        // total and 30 in 2 calls the row reads "100 instructions executed (70 + 30 in 2 calls)".
        const U64 own = n >= sum ? n - sum : sum - n;
        first += QStringLiteral(" (") + TimelineGrouped(own) + QStringLiteral(" + ") + TimelineGrouped(sum)
            + QStringLiteral(" in ") + TimelineGrouped(U64(calls)) + QStringLiteral(" calls)");
    }
    QStringList rows{first};
    const I64 t0 = TimelineTimeOf(double(block.start));
    const I64 t1 = TimelineTimeOf(double(block.end));
    // The duration row is left out when both ends map to the same time.
    if (t0 != t1) {
        QString second = TimelineDurationText(t1 - t0, timeStampMode, coreClock);
        if (timeStampMode == 1)
            second += QStringLiteral(" Cycles");
        rows << second;
    }
    return rows;
}

// The latest handler constructed becomes the one that Instance() returns. The timer is a child
// object, so Qt deletes it along with the handler.
CTimelineInputHandler::CTimelineInputHandler(QObject* parent)
    : CPlotInputHandler(parent)
    , m_tooltipTimer(new QTimer(this))
{
    m_tooltipTimer->setSingleShot(true);
    connect(m_tooltipTimer, &QTimer::timeout, this, &CTimelineInputHandler::OnTooltipDelayTimeout);
    TimelineInput().handler = this;
}

CTimelineInputHandler::~CTimelineInputHandler()
{
    TimelineInputModule& m = TimelineInput();
    // A handler that has since been replaced must not clear the module, as that would wipe its
    // successor's state. The shared pointers are reset only if they still point at this module's
    // blocks.
    if (m.handler == this) {
        TimelineCodeShared& shared = GetTimelineCodeShared();
        if (shared.selectedBlock == &m.picked)
            shared.selectedBlock = nullptr;
        if (shared.backtraceBlock == &m.cursor)
            shared.backtraceBlock = nullptr;
        m.handler = nullptr;
        m.state = nullptr;
        m.controls = nullptr;
        m.widget = nullptr;
        m.picked = m.cursor = kTimelineNoBlock;
    }
}

CTimelineInputHandler* CTimelineInputHandler::Instance()
{
    return TimelineInput().handler;
}

// Computes level units per pixel so that the whole value span fits the plot, but keeps a row from
// growing taller than the line height plus 6. With a span of 4, 400 pixels and a line height of
// 14, fitting gives 0.01 and the limit is 1 / 20 = 0.05, so a row is 20 pixels high.
double CTimelineInputHandler::AutoPixelHeight()
{
    SetCurrentPlotPane(m_pane);
    const TimelineInputModule& m = TimelineInput();
    const QWidget* w = m.widget.data();
    int h = w ? w->height() : 0;
    // A plot pane's height is taken without its time scale band; for other widgets the full height
    // counts.
    if (auto* painter = qobject_cast<const CPlotPainter*>(w))
        h = painter->GetPlotRect().height();
    const double span = m.state ? m.state->DataValueSpan : 0;
    const double perPixel = h != 0 ? span / h : 1.0;
    const TimelineCodeMetrics* metrics = GetTimelineCodeShared().metrics;
    const int f = metrics ? metrics->lineHeight : QFontMetrics(QApplication::font()).height();
    return std::max(perPixel, 1.0 / std::max(f + 6, 1));
}

void CTimelineInputHandler::SetPlotWidget(QWidget* widget)
{
    TimelineInputModule& m = TimelineInput();
    m.widget = widget;
    TimelineCodeShared& shared = GetTimelineCodeShared();
    // The blocks are shared by address, so whoever reads them there sees later picks and cursor
    // moves without another call.
    shared.selectedBlock = &m.picked;
    shared.backtraceBlock = &m.cursor;
    if (auto* painter = qobject_cast<CTimelinePainter*>(widget))
        shared.painter = painter;
    CPlotInputHandler::SetPlotWidget(widget);
}

// Null is stored and passed on to the base class but connects nothing. Each call with controls
// adds connections, so a second call with the same set would make the slots run twice.
void CTimelineInputHandler::SetControls(PlotControls* controls)
{
    TimelineInput().controls = controls;
    CPlotInputHandler::SetControls(controls);
    if (!controls)
        return;
    for (QAction* a : {controls->gotoFuncStart, controls->gotoFuncEnd, controls->gotoNextFunc, controls->gotoPrevFunc,
                       controls->gotoNextExec, controls->gotoPrevExec}) {
        if (a)
            connect(a, &QAction::triggered, this, &CTimelineInputHandler::OnInputViaMenu);
    }
    for (CLongRangeScrollBar* bar : {controls->scrollX, controls->cursorScroll}) {
        if (bar)
            connect(bar, &QScrollBar::valueChanged, this, &CTimelineInputHandler::OnCursorPosChanged);
    }
}

void CTimelineInputHandler::SetPlotState(PlotState* state)
{
    TimelineInput().state = state;
    CPlotInputHandler::SetPlotState(state);
}

const CallBlock& CTimelineInputHandler::PickedBlock() const
{
    return TimelineInput().picked;
}

const CallBlock& CTimelineInputHandler::CursorBlock() const
{
    return TimelineInput().cursor;
}

// Falls back to the cursor block, which can itself be empty, so callers that need a block still
// have to test its end for 0. The reference follows later changes of the pick.
const CallBlock& CTimelineInputHandler::BlockInUse() const
{
    const TimelineInputModule& m = TimelineInput();
    return m.picked.end != 0 ? m.picked : m.cursor;
}

void CTimelineInputHandler::SetPickedBlock(const CallBlock& block)
{
    TimelineInput().picked = block;
    UpdateFunctionInfo();
}

void CTimelineInputHandler::UpdateFunctionInfo()
{
    const TimelineInputModule& m = TimelineInput();
    if (m.controls && m.controls->functionInfo)
        m.controls->functionInfo->setText(TimelineFunctionInfoText(BlockInUse()));
}

// Runs when a context menu is requested, so the texts name the block in use at that moment. The
// entries for the next and previous function are left alone because they do not depend on its
// name.
void CTimelineInputHandler::UpdateNavigationTexts()
{
    const TimelineInputModule& m = TimelineInput();
    if (!m.controls)
        return;
    const QString name = GetFunctionName(BlockInUse().function);
    const auto label = [&name](QAction* a, const char* text) {
        if (a)
            a->setText(QString::fromLatin1(text) + QLatin1Char(' ') + name);
    };
    label(m.controls->gotoFuncStart, "Go To &Start of");
    label(m.controls->gotoFuncEnd, "Go To &End of");
    label(m.controls->gotoNextExec, "Go To &Next execution of");
    label(m.controls->gotoPrevExec, "Go To Pre&vious execution of");
}

// A tooltip whose showing is still pending is left to appear; just one that is not pending gets
// cancelled.
void CTimelineInputHandler::HideTooltipNow()
{
    CToolTip* tip = CToolTip::Instance();
    if (!tip->IsShowPending())
        tip->Cancel();
}

void CTimelineInputHandler::MoveTo(I64 time)
{
    // A true result means that the move has been dealt with, and the plot cursor is not set here.
    if (TimelinePlot().MoveCodeCursor(time))
        return;
    SetCurrentPlotPane(m_pane);
    SetPlotCursor(time);
    EnsurePlotTimeVisible(time);
    RecalculatePlot();
    // Comes last because it looks up the block from the state's CursorTime, which has to hold the
    // new position by then.
    OnCursorPosChanged();
}

void CTimelineInputHandler::OnCursorPosChanged()
{
    TimelineInputModule& m = TimelineInput();
    if (!m.state)
        return;
    // A cursor outside all blocks stores the empty block, so an old one does not linger.
    m.cursor = FindTimelineCursorBlock(m.state->CursorTime).value_or(kTimelineNoBlock);
    UpdateFunctionInfo();
}

void CTimelineInputHandler::OnInputViaMenu()
{
    TimelineInputModule& m = TimelineInput();
    if (!m.controls || !m.state)
        return;
    const PlotControls* c = m.controls;
    // The actions share this slot and are told apart by sender(), so it has to be run by their
    // signal and not called directly.
    QObject* from = sender();
    // A copy is needed: BlockInUse returns a reference into the module, and the code below
    // overwrites the pick.
    const CallBlock use = BlockInUse();
    // An unsuccessful search leaves pick and cursor as they were. The pick is set before the move,
    // so the info text already shows the target when the cursor changes.
    const auto pick = [&](const std::optional<CallBlock>& found) {
        if (!found)
            return;
        m.picked = *found;
        UpdateFunctionInfo();
        MoveTo(TimelineTimeOf(double(found->start) + 0.5));
    };
    if (from == c->gotoFuncStart || from == c->gotoFuncEnd) {
        if (use.end != 0) {
            m.picked = use;
            UpdateFunctionInfo();
            // Half an instruction inward keeps the cursor within the block despite rounding. A
            // block from 100 to 120 gives 100.5 for its start and 119.5 for its end, since 120 is
            // already outside.
            MoveTo(from == c->gotoFuncStart ? TimelineTimeOf(double(use.start) + 0.5)
                                            : TimelineTimeOf(double(use.end) - 0.5));
        }
    } else if (use.end != 0 && from == c->gotoNextExec) {
        pick(FindNextExecution(use.function, TimelineTimeOf(double(use.end))));
    } else if (use.end != 0 && from == c->gotoPrevExec) {
        pick(FindPrevExecution(use.function, TimelineTimeOf(double(use.start))));
    } else if (use.end != 0 && from == c->gotoNextFunc) {
        pick(FindNextFunction(use.level, TimelineTimeOf(double(use.end))));
    } else if (use.end != 0 && from == c->gotoPrevFunc) {
        pick(FindPrevFunction(use.level, TimelineTimeOf(double(use.start))));
    }
    if (m.widget)
        m.widget->update();
}

void CTimelineInputHandler::OnTooltipDelayTimeout()
{
    const TimelineInputModule& m = TimelineInput();
    if (QApplication::mouseButtons() != Qt::NoButton || !m.widget)
        return;
    // The mouse position is read when the timer fires, so the tooltip describes what is under the
    // mouse now and not what was there when the delay began.
    const QPoint global = QCursor::pos();
    const std::optional<CallBlock> block = FindTimelineBlockUnder(m.widget->mapFromGlobal(global));
    if (!block) {
        HideTooltipNow();
        return;
    }
    CToolTip* tip = CToolTip::Instance();
    tip->Reset();
    tip->title = GetFunctionName(block->function);
    const QStringList rows = TimelineTooltipRows(*block, m.state ? m.state->TimestampFormat : 0,
                                                 SysVarValue(SysVarAt(VAR_TRACE_CORE_CLOCK)));
    tip->SetRows(rows, QStringList{QString()});
    tip->RequestShow(global, 0);
}

bool CTimelineInputHandler::eventFilter(QObject* watched, QEvent* event)
{
    // Has to be read before the base handler runs, so that it tells whether this event arrived in
    // the middle of other plot input. Such events get the base handling alone.
    const bool nested = PlotInputBusy();
    const bool result = CPlotInputHandler::eventFilter(watched, event);
    TimelineInputModule& m = TimelineInput();
    if (nested || !m.state || !m.widget || watched != parent())
        return result;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint global = me->globalPosition().toPoint();
        // A press on an empty spot clears the pick, which brings the cursor block back into use.
        m.picked = FindTimelineBlockUnder(m.widget->mapFromGlobal(global)).value_or(kTimelineNoBlock);
        m.lastPress = global;
        UpdateFunctionInfo();
        HideTooltipNow();
        break;
    }
    case QEvent::KeyPress: {
        if (!m.widget->hasFocus())
            return result;
        // With the focus in the pane, a key of whatever kind drops the pick, so the info text
        // follows the cursor again.
        m.picked = kTimelineNoBlock;
        UpdateFunctionInfo();
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // Trace indexes count back from the newest instruction.
            const double n = double(GetTimelineCodeSource().InstructionCount());
            const double index = n - 1 - TimelinePositionAt(m.state->CursorTime);
            // Both targets are the middle of a neighbouring instruction. With 100 instructions and
            // position 40.5 the index is 58.5; Up gives 59.5, which is position 39.5, and Down
            // gives 57.5, which is position 41.5.
            const double target = key == Qt::Key_Up ? std::floor(index) + 1.5 : std::trunc(index) - 0.5;
            MoveTo(TimelineTimeOf(n - 1 - target));
        }
        break;
    }
    case QEvent::ContextMenu:
        UpdateNavigationTexts();
        HideTooltipNow();
        break;
    case QEvent::HoverMove: {
        const QPoint global = static_cast<QHoverEvent*>(event)->globalPosition().toPoint();
        CToolTip* tip = CToolTip::Instance();
        if (tip->AnchorPos() != QPoint(0, 0) && !m.widget->rect().contains(m.widget->mapFromGlobal(global)))
            HideTooltipNow();
        // While a tooltip is visible the next one follows after 50 ms; otherwise the mouse has to
        // rest for 500 ms.
        m_tooltipTimer->setInterval(tip->isVisible() ? 50 : 500);
        const QPoint d = global - m.lastPress;
        // Within 5 pixels of the last press on both axes no tooltip is started, so a click does
        // not bring one straight back. Farther away each move restarts the timer, which delays the
        // tooltip until the mouse rests.
        if (std::max(std::abs(d.x()), std::abs(d.y())) < 6)
            m_tooltipTimer->stop();
        else
            m_tooltipTimer->start();
        break;
    }
    default:
        return result;
    }
    // Reached by the handled events only; other types and key presses without the focus have
    // returned before and cause no repaint here.
    m.widget->update();
    return result;
}
