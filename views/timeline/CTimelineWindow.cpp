/*
 * Runs a window that plots sampled data, sampled power and executed code in three panes over a
 * common time axis. A timer drives it: on each tick the panes take a limited amount from their
 * stores, after which the cursor, the scroll position and the painters follow. Per-pane state
 * lives in static view states that painters, input handlers and the plot services at the end
 * share. Device events merely flag a reset, which the next code tick carries out. Many plot
 * helpers act on a current pane, so a pane has to be selected before they are called.
 */
#include "views/timeline/CTimelineWindow.h"

#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/ColorFontTables.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "platform/rtos/RtosPluginApi.h"
#include "scripting/ContextSwitchSymbols.h"
#include "scripting/OsPluginHost.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "symbols/CExpression.h"
#include "ui/AppFonts.h"
#include "ui/CTableWidget.h"
#include "ui/WidgetHelpers.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingModel.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "views/timeline/DataSamplingStatistics.h"
#include "views/timeline/SampledRecordBatch.h"
#include "target/DeviceEventRing.h"
#include "target/samples/SamplingStores.h"
#include "views/timeline/SamplingWindowParts.h"
#include "target/trace/calls/CallBlockModel.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CGraphPainter.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CTimelineInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "views/timeline/plot/PaneTimeAlignment.h"
#include "target/samples/KvbSampleStore.h"
#include "target/trace/InstTraceStore.h"
#include "views/trace/itrace/CInstTraceWindow.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace {

// Set by Instance and cleared by the destructor, so that Instance can build a new window after the
// old one is deleted.
CTimelineWindow* g_timelineWindow = nullptr;
// The window whose panes the plot services answer for: set once it is built
// and cleared first when it goes.
CTimelineWindow* g_plotWindow = nullptr;

// The gaps below are tested with a strict greater-than. At exact 25 ms ticks the 10 and 20 ms gaps
// are over by the next tick, but the 200 ms status gap is over on the ninth, since eight ticks
// make 200 and that is not more than 200.
constexpr int kTimelineTickMs = 25;
constexpr I64 kTimelineBatchGapMs = 10;
constexpr I64 kTimelineRepaintGapMs = 20;
constexpr I64 kTimelineStatusGapMs = 200;
// Upper limit on trace instructions taken in one tick, summed over its slices. The tick ends
// sooner when its time is used up or the store has no more.
constexpr U64 kTraceBatch = 500000;
// Instructions fed to the call-block builder at a time, and how long one
// tick may feed it.
constexpr U64 kTraceSlice = 8192;
// Tested after a slice has been fed, so a tick gets at least one slice through and can overrun the
// budget by the cost of one.
constexpr I64 kTraceTickBudgetMs = 10;
// Upper limit on one batch for the data and the power pane alike. 25,000 waiting samples are taken
// as 10,000, 10,000 and 5,000.
constexpr U64 kSampleBatch = 10000;

// Milliseconds since the epoch, so a real reading is far from 0. The data and power updates rely
// on that when they take a lastRepaint of 0 for a pane not painted yet.
I64 TimelineNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

PlotViewState& CodeState()
{
    return CTimelineWindow::ViewState(PANE_CODE);
}

// A text that converts completely to an unsigned number: hexadecimal after
// 0x, octal after a leading 0, else decimal.
bool ContextSwitchNumber(const QString& text, U64* value)
{
    // 0x1F gives 31, 017 gives 15, and a lone 0 is read as decimal. 08 fails as octal and is not
    // tried again as decimal, so FillContextSwitchInfo goes on to evaluate it as an expression. On
    // failure *value is 0.
    bool ok = false;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        *value = t.mid(2).toULongLong(&ok, 16);
    else if (t.size() > 1 && t.startsWith(QLatin1Char('0')))
        *value = t.mid(1).toULongLong(&ok, 8);
    else
        *value = t.toULongLong(&ok, 10);
    return ok;
}

// Callback handed to InitCallBlockModel. It resolves the context switch symbols afresh whenever it
// is called and appends to the lists without clearing them.
void ContextSwitchLists(QList<U64>& functions, QList<U64>& addresses)
{
    ContextSwitchInfo info;
    CTimelineWindow::FillContextSwitchInfo(&info);
    for (U32 i = 0; i < info.functionCount; ++i)
        functions << info.functions[i];
    for (U32 i = 0; i < info.addressCount; ++i)
        addresses << info.addresses[i];
}

} // namespace

// The states are static and outlive the window, so pointers to them stay valid. A pane number out
// of range is clamped: -1 gives the first state, 7 the last.
PlotViewState& CTimelineWindow::ViewState(int pane)
{
    static PlotViewState states[3];
    return states[std::clamp(pane, 0, 2)];
}

// The parent matters in the call that builds the window; while the window exists it is ignored.
CTimelineWindow* CTimelineWindow::Instance(QWidget* parent)
{
    if (!g_timelineWindow)
        g_timelineWindow = new CTimelineWindow(parent);
    return g_timelineWindow;
}

CTimelineWindow* CTimelineWindow::Existing()
{
    return g_timelineWindow;
}

// The order of the steps matters. Controls are filled and painters get their view states before
// the input handlers are joined to both, and the timer starts once the handlers exist, because its
// tick reaches them through SetCursorTimeAllPanes.
CTimelineWindow::CTimelineWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Timeline"))
{
    for (int pane = 0; pane < 3; ++pane) {
        // The static states may still hold the values of an earlier window.
        ViewState(pane) = PlotViewState();
        m_controls[pane] = PlotControls();
    }
    ui.setupUi(this);
    SetWindowTitle(QStringLiteral("Timeline"));
    setWindowTitle(QStringLiteral("Timeline"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/window-timeline.png")));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Focus given to the window itself lands on the data painter. CancelOperation depends on this
    // when it calls setFocus.
    setFocusProxy(ui.graphPainterData);
    SetFlag(WF_CONTENTS_MODIFIABLE, false);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);
    ResetCallBlockBuilder();
    InitCallBlockModel(&ContextSwitchLists);

    // Actions added to the window keep their shortcuts working here even when no menu or toolbar
    // shows them.
    for (QAction* action :
         {ui.actionGraphWindowAutoFitHeight, ui.actionGraphWindowFitHeight, ui.actionGraphWindowFitWidth,
          ui.actionGraphWindowGoToCursor, ui.actionGraphWindowGoToTime, ui.actionGraphWindowToggleTimeRef,
          ui.actionGraphWindowShowData, ui.actionGraphWindowShowPower, ui.actionGraphWindowShowCode,
          ui.actionGraphWindowGotoFuncStart, ui.actionGraphWindowGotoFuncEnd, ui.actionGraphWindowGotoNextExec,
          ui.actionGraphWindowGotoPrevExec, ui.actionGraphWindowGotoNextFunc, ui.actionGraphWindowGotoPrevFunc})
        addAction(action);

    ui.labelSetOffset->hide();
    InitTimelineCombos(ui);
    ui.toolBar->addWidget(ui.frameToolbar);
    const int buttonWidth = ui.buttonShowPower->sizeHint().width();
    ui.buttonShowData->setMinimumWidth(buttonWidth);
    ui.buttonShowCode->setMinimumWidth(buttonWidth);
    InitTimelineScrollBars(ui);
    ConnectFormSignals();
    BuildCommandActions();

    BuildDataPaneControls(ui, &m_controls[PANE_DATA], this);
    BuildPowerPaneControls(ui, &m_controls[PANE_POWER], this);
    BuildCodePaneControls();

    const QFont font = GetApplicationFont(FONT_APP);
    // Indexed by pane number, so the order must match the pane constants; the same holds for the
    // ranges array below.
    CPlotPainter* painters[3] = {ui.graphPainterData, ui.graphPainterPower, ui.timelinePainter};
    for (int pane = 0; pane < 3; ++pane) {
        painters[pane]->SetViewState(&ViewState(pane));
        painters[pane]->SetFont(font);
        painters[pane]->setAcceptDrops(true);
    }
    ui.graphPainterData->m_SnapToSample = &SnapToDataSample;
    ui.graphPainterPower->m_SnapToSample = &SnapToPowerSample;
    ViewState(PANE_CODE).IsCodePane = true;

    const PlotDataRangeFn ranges[3] = {&GetDataPaneRange, &GetPowerPaneRange, &GetCodePaneRange};
    for (int pane = 0; pane < 3; ++pane) {
        CPlotInputHandler* handler =
            pane == PANE_CODE ? new CTimelineInputHandler(this) : new CPlotInputHandler(this);
        m_handlers[pane] = handler;
        handler->SetPlotState(&ViewState(pane));
        handler->SetControls(&m_controls[pane]);
        SetPaneDataRangeFn(handler->Pane(), ranges[pane]);
        handler->SetPlotWidget(painters[pane]);
    }

    // One entry more than a slice, because after a reset RunTraceBatch puts the program counter in
    // front of up to kTraceSlice trace entries.
    m_code.buffer.resize(kTraceSlice + 1);
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimelineTickMs);
    connect(m_timer, &QTimer::timeout, this, &CTimelineWindow::OnPeriodicUpdateTimeout);
    m_timer->start();
    OnButtonShowPaneToggled();
    g_plotWindow = this;
}

CTimelineWindow::~CTimelineWindow()
{
    m_timer->stop();
    if (g_plotWindow == this)
        g_plotWindow = nullptr;
    // The handlers are children of the window, but QObject would delete them only after the
    // window's members are gone, and they hold pointers into m_controls. Deleting them here keeps
    // those pointers valid for as long as the handlers live.
    for (int pane = 2; pane >= 0; --pane) {
        delete m_handlers[pane];
        m_handlers[pane] = nullptr;
    }
    DisconnectIncoming();
    if (g_timelineWindow == this)
        g_timelineWindow = nullptr;
}

QString CTimelineWindow::GetName() const
{
    return QStringLiteral("Timeline");
}

void CTimelineWindow::ConnectFormSignals()
{
    for (QToolButton* button : {ui.buttonShowData, ui.buttonShowPower, ui.buttonShowCode})
        connect(button, &QToolButton::toggled, this, &CTimelineWindow::OnButtonShowPaneToggled);
    connect(ui.buttonZoomIn, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomInClicked);
    connect(ui.buttonZoomOut, &QToolButton::clicked, this, &CTimelineWindow::OnButtonZoomOutClicked);
    connect(ui.comboBoxDataSamplingFreq, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxSamplingFreqIdxChanged);
    connect(ui.comboBoxPowerSamplingFreq, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxSamplingFreqIdxChanged);
    connect(ui.comboBoxTimeStamps, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxTimeStampsIdxChanged);
    connect(ui.comboBoxAvgFilterTime, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxAvgFilterTimeIdxChanged);
    connect(ui.comboBoxAvgFilterLen, &QComboBox::currentIndexChanged, this,
            &CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged);
    connect(ui.checkBoxDrawPointsData, &QCheckBox::toggled, this, &CTimelineWindow::OnCheckBoxDrawPointsToggled);
    connect(ui.checkBoxDrawPointsPower, &QCheckBox::toggled, this, &CTimelineWindow::OnCheckBoxDrawPointsToggled);
    // The function and execution navigation reaches only the code pane's
    // input handler.
    const QList<QAction*> windowActions = {
        ui.actionGraphWindowUniformSampleSpacing, ui.actionGraphWindowSetOffsetToCode,
        ui.actionGraphWindowOpenSamplingWin,      ui.actionGraphWindowFitWidth,
        ui.actionGraphWindowFitHeight,            ui.actionGraphWindowGoToCursor,
        ui.actionGraphWindowGoToTime,             ui.actionGraphWindowShowLegend,
        ui.actionGraphWindowShowToolbar,          ui.actionGraphWindowAutoFitHeight,
        ui.actionGraphWindowToggleTimeRef,        ui.actionGraphWindowDrawPoints,
        ui.actionGraphWindowSetColor,             ui.actionGraphWindowShowAll,
        ui.actionGraphWindowHideAll,              ui.actionGraphWindowResetColors,
        ui.actionGraphWindowShowGraph,            ui.actionGraphWindowClearTimeRefs,
        ui.actionGraphWindowGotoTimeRef,          ui.actionGraphWindowShowData,
        ui.actionGraphWindowShowPower,            ui.actionGraphWindowShowCode};
    for (QAction* action : windowActions)
        connect(action, &QAction::triggered, this, &CTimelineWindow::OnMenuActionTriggered);
    for (CLongRangeScrollBar* bar : {ui.scrollBarDataY, ui.scrollBarPowerY, ui.scrollBarCodeY})
        connect(bar, &QAbstractSlider::actionTriggered, this, &CTimelineWindow::OnVerticalScrollBarActionTriggered);
    // The window filters its own events, so the Enter event that RequestRecompute sends passes
    // through its eventFilter first.
    installEventFilter(this);
}

void CTimelineWindow::BuildCodePaneControls()
{
    // This bar stays hidden and holds a 64-bit value for the pane's cursorScroll. The int range of
    // a Qt slider would not do for times in picoseconds: 2,147,483,647 ps is only about 2.1 ms.
    m_cursorBar = new CLongRangeScrollBar(this);
    m_cursorBar->setObjectName(QStringLiteral("scrollBarCursor"));
    m_cursorBar->setRange(0, std::numeric_limits<int>::max());
    m_cursorBar->maximum64 = U64(std::numeric_limits<I64>::max());
    m_cursorBar->SetMaximum64(m_cursorBar->maximum64);
    m_cursorBar->SetValue64(0);
    m_cursorBar->hide();
    PlotControls& c = m_controls[PANE_CODE];
    c.timeScale = ui.comboBoxTimeScale;
    c.timeStamps = ui.comboBoxTimeStamps;
    c.pinCursor = ui.comboBoxPinCursor;
    c.drawPoints = ui.checkBoxDrawPointsData;
    c.zoomSlider = ui.sliderTimeScale;
    c.scrollX = ui.scrollBarX;
    c.scrollY = ui.scrollBarCodeY;
    c.cursorScroll = m_cursorBar;
    c.splitter = ui.splitter;
    c.fitWidth = ui.actionGraphWindowFitWidth;
    // A new action instead of the form's, here and for autoFitHeight, so the checked state is kept
    // apart from actionGraphWindowFitHeight and actionGraphWindowAutoFitHeight.
    c.fitHeight = NewCheckableAction(this);
    c.goToCursor = ui.actionGraphWindowGoToCursor;
    c.goToTime = ui.actionGraphWindowGoToTime;
    c.autoFitHeight = NewCheckableAction(this);
    c.setOffset = ui.actionGraphWindowSetOffsetToCode;
    c.gotoFuncStart = ui.actionGraphWindowGotoFuncStart;
    c.gotoFuncEnd = ui.actionGraphWindowGotoFuncEnd;
    c.gotoNextFunc = ui.actionGraphWindowGotoNextFunc;
    c.gotoPrevFunc = ui.actionGraphWindowGotoPrevFunc;
    c.gotoNextExec = ui.actionGraphWindowGotoNextExec;
    c.gotoPrevExec = ui.actionGraphWindowGotoPrevExec;
    c.functionInfo = ui.labelFunctionInfo;
    c.functionInfoText = ui.labelFunctionInfoText;
}

// Any number other than the data and power panes gives the timeline painter, so the result is a
// widget even for a number out of range.
CPlotPainter* CTimelineWindow::Painter(int pane) const
{
    switch (pane) {
    case PANE_DATA:
        return ui.graphPainterData;
    case PANE_POWER:
        return ui.graphPainterPower;
    default:
        return ui.timelinePainter;
    }
}

// The code pane has no graph painter, and the data painter is returned for it. Callers have to
// rule PANE_CODE out first, as ValueRange does.
CGraphPainter* CTimelineWindow::GraphPainter(int pane) const
{
    return pane == PANE_POWER ? ui.graphPainterPower : ui.graphPainterData;
}

// Sends the window an Enter event to have the plots worked out again. sendEvent delivers at once
// and takes no ownership, so the event can live on the stack and has been handled on return.
void CTimelineWindow::RequestRecompute()
{
    QEvent event(QEvent::Enter);
    QCoreApplication::sendEvent(this, &event);
}

void CTimelineWindow::ResetCallBlockBuilder()
{
    FreeCallBlockModel();
}

// At least 1, because callers divide by it.
I64 CTimelineWindow::CoreClockHz() const
{
    return I64(std::max<U64>(InstTraceCpuFrequency(), 1));
}

// ---- Cursor and scrolling across the panes

void CTimelineWindow::SetCursorTimeAllPanes(I64 time)
{
    // SetPlotCursor and RecalculatePlot take no pane argument and work on the pane selected just
    // before, so SetCurrentPlotPane must come first in each round. The last pane stays selected
    // after the loop.
    for (int pane = 0; pane < 3; ++pane) {
        SetCurrentPlotPane(m_handlers[pane]->Pane());
        SetPlotCursor(time);
        RecalculatePlot();
        Painter(pane)->update();
    }
}

// Moves the views but not the cursor, so callers that want both set the cursor first. The pane has
// to be selected before EnsurePlotTimeVisible for the same reason as above.
void CTimelineWindow::ScrollToTimeAllPanes(I64 time)
{
    for (int pane = 0; pane < 3; ++pane) {
        SetCurrentPlotPane(m_handlers[pane]->Pane());
        EnsurePlotTimeVisible(time);
        Painter(pane)->update();
    }
}

I64 CTimelineWindow::GetCursorBacktracePosition() const
{
    // The position is the instruction index at the code cursor plus one, cut to an integer. With
    // 100 instructions in the model, index 98.6 gives 99, while 99.0 reaches the count and gives
    // -1, which stands for no selection.
    const double p = GetInstIndexAtTime(CodeState().CursorTime);
    if (p + 1 >= double(CallModelInstructionCount()))
        return -1;
    return I64(p + 1);
}

// Fills the record from the configured symbols, or failing that from the RTOS plugin and script.
// Returns -1 for a null pointer and otherwise 0, even when nothing was found. Entries beyond
// CONTEXT_SWITCH_MAX are dropped without notice.
int CTimelineWindow::FillContextSwitchInfo(ContextSwitchInfo* info)
{
    if (!info)
        return -1;
    *info = ContextSwitchInfo();
    for (const QString& text : GetContextSwitchSymbols()) {
        U64 value = 0;
        // A plain number counts as an address, not as a function, and needs no symbol lookup.
        if (ContextSwitchNumber(text, &value)) {
            if (info->addressCount < CONTEXT_SWITCH_MAX)
                info->addresses[info->addressCount++] = value;
            continue;
        }
        const CSymbol symbol = CExpression::EvaluateText(text, ExpressionContext::Current());
        if (symbol.GetName().isEmpty() && symbol.GetTypeName().isEmpty())
            continue;
        const U64 address = symbol.GetAddress();
        if (address == ~U64(0))
            continue;
        if (IsFunctionSym(symbol.GetHandle())) {
            if (info->functionCount < CONTEXT_SWITCH_MAX)
                info->functions[info->functionCount++] = address;
        } else if (info->addressCount < CONTEXT_SWITCH_MAX) {
            info->addresses[info->addressCount++] = address;
        }
    }
    // One usable configured entry is enough to keep the plugin and the script from being asked.
    if (info->functionCount == 0 && info->addressCount == 0) {
        RtosContextSwitchInfo plugin{};
        if (GetOsPluginApi().pfGetContextSwitchInfo && OsPluginGetContextSwitchInfo(&plugin) == 0) {
            // The count comes from outside: never read past the record.
            const U32 count = std::min<U32>({plugin.count, U32(RTOS_CONTEXT_SWITCH_ADDRS), CONTEXT_SWITCH_MAX});
            info->functionCount = count;
            for (U32 i = 0; i < count; ++i)
                info->functions[i] = plugin.addresses[i];
        }
        // The script has precedence over the plugin: a successful call replaces the plugin's
        // functions from index 0 on, even if its list is empty. If the call fails, the plugin's
        // entries stay.
        CJavaScriptManager* scripts = CJavaScriptManager::Instance();
        if (scripts && !scripts->GetScriptFile(CJavaScriptManager::RTOS_SCRIPT).isEmpty() &&
            scripts->IsFunctionDefined(PSF_RTOS_GETCONTEXTSWITCHADDRS)) {
            QVariant result;
            if (scripts->CallFunction(CJavaScriptManager::RTOS_SCRIPT, PSF_RTOS_GETCONTEXTSWITCHADDRS, {}, &result) >=
                0) {
                const QVariantList list = result.toList();
                info->functionCount = 0;
                for (const QVariant& v : list) {
                    if (info->functionCount >= CONTEXT_SWITCH_MAX)
                        break;
                    info->functions[info->functionCount++] = v.toULongLong();
                }
            }
        }
    }
    return 0;
}

// ---- The update cycle

void CTimelineWindow::OnPeriodicUpdateTimeout()
{
    // The three results are stored first because a chain of || would skip the remaining updates
    // once one pane had taken something.
    const bool data = OnPeriodicUpdateTimeoutData();
    const bool power = OnPeriodicUpdateTimeoutPower();
    const bool code = OnPeriodicUpdateTimeoutCode();
    if (data || power || code) {
        if (SamplingTargetHalted()) {
            // Plot times are in picoseconds, hence the factor 1000 on nanoseconds. Going back half
            // an instruction puts the cursor inside the last instruction instead of on its end: at
            // 100 MHz and 2 cycles per instruction that is 10 ns * 1 * 1000 = 10,000 ps before
            // DataEnd.
            const double nsPerCycle = 1e9 / double(CoreClockHz());
            const double halfInstruction = nsPerCycle * (GetAvgCyclesPerInst() * 0.5) * 1000.0;
            SetCursorTimeAllPanes(I64(double(CodeState().DataEnd) - halfInstruction));
        }
        FollowNewestData();
    }
    // Comparing with the previous tick catches cursor moves from any source. The time is
    // remembered even when OnCursorPosChanged sends nothing, so a move made without focus is not
    // announced later.
    if (CodeState().CursorTime != m_lastCursorTime) {
        OnCursorPosChanged();
        m_lastCursorTime = CodeState().CursorTime;
    }
    if (ui.labelSetOffset->isVisible() != CodeState().MeasureMode)
        ui.labelSetOffset->setVisible(CodeState().MeasureMode);
}

// Puts the newest data at 97% of the view's width and leaves 3% free on the right: a DataEnd of
// 1000 and a ViewSpan of 100 give a left edge of 903. The edge comes from the code pane, but the
// data pane's origin and scale turn it into scroll units.
void CTimelineWindow::FollowNewestData()
{
    const PlotViewState& code = CodeState();
    const PlotViewState& data = ViewState(PANE_DATA);
    // Held in range before becoming integers: an empty pane's data end is
    // a sentinel far beyond any time.
    const I64 left = PlotClampTime(double(code.DataEnd) - 0.97 * double(code.ViewSpan));
    ui.scrollBarX->SetValue64(
        PlotScrollUnits(double(PlotSpan(left, data.ScrollOrigin)) * data.ScrollScale, ui.scrollBarX->maximum64));
}

CPlotPainter* CTimelineWindow::FocusedPainter() const
{
    return qobject_cast<CPlotPainter*>(QApplication::focusWidget());
}

// Focus must be on a painter itself. A button or a widget of another window gives -1, for which
// GetStatusText returns an empty text.
int CTimelineWindow::FocusedPane() const
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return -1;
    for (int pane = 0; pane < 3; ++pane) {
        if (focus == Painter(pane))
            return pane;
    }
    return -1;
}

// Reports a newly focused painter once and remembers it. Focus on another kind of widget is no
// change, so going from a painter to a combo box and back gives false.
bool CTimelineWindow::FocusedPainterChanged(CPlotPainter*& remembered)
{
    CPlotPainter* focused = FocusedPainter();
    if (!focused || focused == remembered)
        return false;
    remembered = focused;
    return true;
}

// Carries out a pending reset, feeds trace to the call-block builder, and limits how often it
// paints and reports. True means trace was fed in this tick, which makes the caller follow the
// newest data.
bool CTimelineWindow::OnPeriodicUpdateTimeoutCode()
{
    const I64 now = TimelineNowMs();
    CodeUpdate& c = m_code;
    // Handled before the trace test below, so that the rebuild can begin at instruction 0 in this
    // same tick.
    if (m_ResetPending) {
        m_ResetPending = false;
        ClearTimeMarkers();
        ::ResetCallBlocks();
        c.processed = 0;
        CodeState().CodeOffset = 0;
        RequestRecompute();
        c.repaintPending = true;
        c.statusPending = true;
        emit BacktraceSelected(-1);
    }
    bool consumed = false;
    const U64 stored = U64(std::max<I64>(InstTraceCount(), 0));
    // While the target runs the pane shows no blocks, and the store still
    // holds the last halt's trace, which the next halt's read replaces: the
    // blocks are built once the target halts, not once more for that trace.
    const bool running = GetTimelineCodeSource().TargetRunning();
    // Defer is asked last, so it is consulted only when a batch is otherwise due.
    if (c.processed < stored && !running && now - c.lastBatch > kTimelineBatchGapMs
        && !c.deferral.Defer(PendingDeviceEventCount() != 0)) {
        RunTraceBatch();
        RequestRecompute();
        c.lastBatch = now;
        c.repaintPending = true;
        c.statusPending = true;
        consumed = true;
    }
    // A request made within the gap stays pending, so several of them merge into one repaint.
    if (c.repaintPending && now - c.lastRepaint > kTimelineRepaintGapMs) {
        c.lastRepaint = now;
        c.repaintPending = false;
        Repaint();
    }
    if (!c.statusPending && !FocusedPainterChanged(c.focused))
        return consumed;
    if (now - c.lastStatus > kTimelineStatusGapMs) {
        c.lastStatus = now;
        c.statusPending = false;
        emit StatusTextChanged();
    }
    return consumed;
}

void CTimelineWindow::RunTraceBatch()
{
    // Building the call blocks costs about a microsecond per instruction, so
    // a whole batch would hold the user interface for the better part of a
    // second: the batch is fed in slices until the tick's time is used up,
    // and the rest follows in the next ticks. Rounds of any size give the
    // same blocks.
    QElapsedTimer clock;
    clock.start();
    U64 taken = 0;
    while (taken < kTraceBatch) {
        const U64 stored = U64(std::max<I64>(InstTraceCount(), 0));
        // The comparison comes before the subtraction because the counts are unsigned: a store
        // that has become shorter than processed would otherwise give a huge number. A trace of
        // 20,000 is fed as 8192, 8192 and 3616.
        const U64 n = std::min({stored > m_code.processed ? stored - m_code.processed : 0, kTraceBatch - taken,
                                kTraceSlice});
        if (n == 0)
            return;
        U64* buffer = m_code.buffer.data();
        I64 r = 0;
        if (m_code.processed != 0) {
            r = std::max<I64>(ReadInstTraceRange(I64(m_code.processed), I64(n), buffer), 0);
            AddTimelineInstructions(U64(r), buffer);
        } else {
            // The first slice after a reset starts at the current program
            // counter.
            buffer[0] = SamplingProgramCounter();
            // The entries go in behind the program counter. r + 1 addresses are passed on, but
            // processed advances by r, since the counter is not an entry of the store.
            r = std::max<I64>(ReadInstTraceRange(0, I64(n), buffer + 1), 0);
            AddTimelineInstructions(U64(r) + 1, buffer);
        }
        m_code.processed += U64(r);
        taken += U64(r);
        if (r > 0 && m_code.processed >= stored) {
            // The whole trace is in: what waited for older instructions (a
            // handler entered before the trace began) is walked now.
            FinishTimelineInstructions();
            return;
        }
        // A read that yields nothing ends the tick instead of looping. processed has not moved, so
        // a later tick asks for the same range.
        if (r == 0 || clock.elapsed() >= kTraceTickBudgetMs)
            return;
    }
}

// Works in two steps so that a tick need not wait for a batch: TakeDataBatch starts one, and the
// tick that finds it done passes it to ApplyDataBatch. True is returned in the tick that applied
// one.
bool CTimelineWindow::OnPeriodicUpdateTimeoutData()
{
    const I64 now = TimelineNowMs();
    DataUpdate& d = m_data;
    CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
    const int expressions = setup ? setup->GetExpressionCount() : 0;
    bool active = d.repaintPending;
    // Graphs and expressions are matched by index. When their numbers differ, a batch under way
    // belongs to the old set and is dropped before the graphs are rebuilt.
    if (d.lastRepaint == 0 || expressions != ui.graphPainterData->GetGraphCount()) {
        m_dataBatch.reset();
        RebuildDataGraphs();
        d.repaintPending = true;
        d.statusPending = true;
        active = true;
    }
    const U64 size = GetKvbRecordSize();
    const U64 held = size ? GetKvbFill() / size : 0;
    // Fewer records than after the last applied batch mean the store was emptied, so graphs,
    // offset and interval statistics start over. A record size of 0 makes held 0 and leads here
    // too once records have been seen.
    if (held < d.recordsSeen) {
        m_dataBatch.reset();
        ui.graphPainterData->ResetGraphData();
        ViewState(PANE_DATA).CodeOffset = 0;
        d.largestInterval = 0;
        d.largestIntervalTime = 0;
        d.recordsSeen = 0;
        RequestRecompute();
        d.repaintPending = true;
        d.statusPending = true;
        active = true;
    }
    bool consumed = false;
    // One batch is under way at a time; the next is taken when m_dataBatch is empty again.
    if (size != 0 && !m_dataBatch && GetKvbUnreadCount() > 0 && now - d.lastBatch > kTimelineBatchGapMs) {
        TakeDataBatch();
        d.lastBatch = now;
    }
    if (m_dataBatch && m_dataBatch->Done()) {
        ApplyDataBatch();
        RequestRecompute();
        d.repaintPending = true;
        d.statusPending = true;
        d.recordsSeen = size ? GetKvbFill() / size : 0;
        consumed = true;
    }
    if (consumed || active) {
        if (now - d.lastRepaint > kTimelineRepaintGapMs) {
            d.lastRepaint = now;
            d.repaintPending = false;
            Repaint();
        }
    }
    if (!d.statusPending && !FocusedPainterChanged(d.focused))
        return consumed;
    if (now - d.lastStatus > kTimelineStatusGapMs) {
        d.lastStatus = now;
        d.statusPending = false;
        ui.widgetDataLegend->resize(ui.widgetDataLegend->sizeHint());
        emit StatusTextChanged();
    }
    return consumed;
}

// The smaller of the two counts keeps the batch's values within the graphs that exist. Without a
// setup model the batch has no values to plot, but its records are still taken and later consumed.
void CTimelineWindow::TakeDataBatch()
{
    CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
    const U64 n = std::min<U64>(GetKvbUnreadCount(), kSampleBatch);
    const int expressions = setup ? std::min(setup->GetExpressionCount(), ui.graphPainterData->GetGraphCount()) : 0;
    m_dataBatch = SampledRecordBatch::Take(setup, expressions, GetKvbFirstUnreadRecord(), n);
    m_dataBatch->Start();
}

void CTimelineWindow::ApplyDataBatch()
{
    // The move empties m_dataBatch, which lets the next batch be taken, while the local pointer
    // keeps this one alive to the end of the method.
    const std::shared_ptr<SampledRecordBatch> batch = std::move(m_dataBatch);
    const U64 n = batch->Count();
    const int expressions = std::min(batch->Rows(), ui.graphPainterData->GetGraphCount());
    for (U64 i = 0; i < n; ++i) {
        const U64 t = batch->Time(i);
        const U64 k = batch->First() + i;
        // Record 0 has no predecessor. The first record of a later batch is measured against
        // PreviousTime, so gaps across batch borders count as well. The difference is unsigned and
        // relies on times that do not run backwards.
        if (k >= 1) {
            const U64 previous = i >= 1 ? batch->Time(i - 1) : batch->PreviousTime();
            const U64 d = t - previous;
            if (d > m_data.largestInterval) {
                m_data.largestInterval = d;
                m_data.largestIntervalTime = t;
            }
        }
        for (int e = 0; e < expressions; ++e) {
            GraphRecord& graph = ui.graphPainterData->GetGraph(e);
            // Times in a graph must rise strictly: after a sample at 500, another at 500 is left
            // out and one at 510 is added.
            if (graph.Count() == 0 || graph.LastTime < t)
                graph.AddSample(t, batch->Value(i, e));
        }
    }
    // Covers all n records, including those whose values no graph took. A batch dropped before
    // this point does not reach this call.
    ConsumeKvbRecords(n);
}

// Reads samples directly from the store and keeps its own place in consumed, without a batch
// object as in the data pane. True means samples were added in this tick.
bool CTimelineWindow::OnPeriodicUpdateTimeoutPower()
{
    const I64 now = TimelineNowMs();
    PowerUpdate& p = m_power;
    CPowerSamplingWindow* window = CPowerSamplingWindow::Instance();
    // Two of the model's columns are not channels, so 5 columns give 3 graphs. Without a model
    // there are none.
    const int channels = window->GetModel() ? window->GetModel()->columnCount() - 2 : 0;
    bool active = p.repaintPending;
    if (p.lastRepaint == 0 || channels != ui.graphPainterPower->GetGraphCount()) {
        // Reading restarts at sample 0, so the samples already held are fed again, batch by batch,
        // into the rebuilt graphs.
        p.consumed = 0;
        RebuildPowerGraphs();
        p.repaintPending = true;
        p.statusPending = true;
        active = true;
    }
    const U64 held = power_samples::Count();
    if (held < p.consumed) {
        ui.graphPainterPower->ResetGraphData();
        ViewState(PANE_POWER).CodeOffset = 0;
        p.consumed = 0;
        RequestRecompute();
        p.repaintPending = true;
        p.statusPending = true;
        active = true;
    }
    bool consumed = false;
    if (held > p.consumed && now - p.lastBatch > kTimelineBatchGapMs) {
        RunPowerBatch();
        RequestRecompute();
        p.repaintPending = true;
        p.statusPending = true;
        p.lastBatch = now;
        consumed = true;
    }
    if ((consumed || active) && now - p.lastRepaint > kTimelineRepaintGapMs) {
        p.repaintPending = false;
        p.lastRepaint = now;
        Repaint();
    }
    if ((p.statusPending || FocusedPainterChanged(p.focused)) && now - p.lastStatus > kTimelineStatusGapMs) {
        emit StatusTextChanged();
        RefreshPowerAverage();
        ui.widgetPowerLegend->resize(ui.widgetPowerLegend->sizeHint());
        p.statusPending = false;
        p.lastStatus = now;
    }
    // The average has a time gap of its own, so it is refreshed even while no new samples arrive.
    if (now - p.lastAverage > kTimelineStatusGapMs) {
        RefreshPowerAverage();
        p.lastAverage = now;
    }
    return consumed;
}

void CTimelineWindow::RunPowerBatch()
{
    const U64 held = power_samples::Count();
    if (held <= m_power.consumed)
        return;
    const U64 first = m_power.consumed;
    const U64 n = std::min(held - first, kSampleBatch);
    const int channels = ui.graphPainterPower->GetGraphCount();
    for (U64 i = first; i < first + n; ++i) {
        // Microseconds become picoseconds, the unit of the time axis: 5 us give 5,000,000.
        const U64 t = power_samples::TimeUs(i) * 1000000;
        for (int j = 0; j < channels; ++j) {
            GraphRecord& graph = ui.graphPainterPower->GetGraph(j);
            if (graph.Count() == 0 || graph.LastTime < t)
                graph.AddSample(t, GetPowerSampleValue(j, i));
        }
    }
    m_power.consumed += n;
}

// ---- Window operations

QString CTimelineWindow::GetStatusText()
{
    switch (FocusedPane()) {
    case PANE_DATA:
        return CDataSamplingWindow::Instance()->GetStatusText();
    case PANE_POWER:
        return CPowerSamplingWindow::Instance()->GetStatusText();
    case PANE_CODE: {
        // Instructions times cycles per instruction times nanoseconds per cycle: 1,000,000
        // instructions at 1.5 cycles and 100 MHz take 15,000,000 ns, or 15 ms. The duration rests
        // on the trace store's count and the text shows the call model's, so the two can differ
        // while slices are still being fed.
        const double ns = double(std::max<I64>(InstTraceCount(), 0)) * GetAvgCyclesPerInst() *
                          (1e9 / double(CoreClockHz()));
        const QString duration = FormatTimeNs(I64(U64(ns)), 1);
        QString text = QStringLiteral("Timeline: ") + FormatUInt64Grouped(CallModelInstructionCount(), true) +
                       QStringLiteral(" instructions ");
        if (!duration.isEmpty())
            text += QLatin1Char('(') + duration + QLatin1Char(')');
        return text;
    }
    default:
        return QString();
    }
}

bool CTimelineWindow::IsUpdating()
{
    return CInstTraceWindow::Instance()->IsUpdating() || CDataSamplingWindow::Instance()->IsUpdating() ||
           CPowerSamplingWindow::Instance()->IsUpdating();
}

// Must cover the same cases that CancelOperation handles, or one would announce an operation the
// other does not end.
bool CTimelineWindow::IsEscapeKeyOpActive()
{
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus) ||
           qobject_cast<QAbstractSlider*>(focus) || ui.labelSetOffset->isVisible();
}

void CTimelineWindow::CancelOperation()
{
    // Works in two stages. From a button, combo box or slider, focus goes back to the data painter
    // through the focus proxy and measure mode stays on. With focus elsewhere, measure mode ends
    // in all panes.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus) || qobject_cast<QAbstractSlider*>(focus)) {
        setFocus();
        return;
    }
    if (ui.labelSetOffset->isVisible()) {
        for (int pane = 0; pane < 3; ++pane)
            ViewState(pane).MeasureMode = false;
        ui.labelSetOffset->hide();
    }
}

void CTimelineWindow::Repaint()
{
    for (int pane = 0; pane < 3; ++pane)
        Painter(pane)->update();
}

void CTimelineWindow::SetFont(int id, QFont& font)
{
    if (id != FONT_APP)
        return;
    for (int pane = 0; pane < 3; ++pane)
        Painter(pane)->SetFont(font);
}

void CTimelineWindow::SetPreference(int id, I64)
{
    if (id == PREF_TIMELINE_CURSOR_LABELS || id == PREF_TIMELINE_TIME_ORIGIN)
        RequestRecompute();
}

void CTimelineWindow::OnTimeSelected(I64 time)
{
    // Stops echoes: OnCursorPosChanged sends out the code pane's cursor time, and if the same time
    // comes back there is nothing left to do.
    if (time == CodeState().CursorTime)
        return;
    SetCursorTimeAllPanes(time);
    ScrollToTimeAllPanes(time);
}

void CTimelineWindow::OnBacktraceSelectionChanged(I64 position)
{
    if (position < 0 || GetBacktraceSelection().position == GetCursorBacktracePosition())
        return;
    // Half a step back aims at the middle of an instruction: position 5 asks for the time of index
    // 4.5, and GetCursorBacktracePosition turns index 4.5 into 5 again. A whole index would sit on
    // a border, where rounding could select the neighbour.
    const I64 t = GetInstTime(double(position) - 0.5);
    SetCursorTimeAllPanes(t);
    ScrollToTimeAllPanes(t);
}

void CTimelineWindow::OnSysVarChanged(int id, I64 value)
{
    if (id == VAR_KVB_SPEED) {
        if (SelectFrequencyItem(ui.comboBoxDataSamplingFreq, VAR_KVB_SPEED, value))
            Repaint();
    } else if (id == VAR_POWER_SAMPLING_SPEED) {
        if (SelectFrequencyItem(ui.comboBoxPowerSamplingFreq, VAR_POWER_SAMPLING_SPEED, value))
            Repaint();
    } else if (id == VAR_TRACE_CORE_CLOCK) {
        // A clock of 0 is stored as 1 Hz, since the frequency is used as a divisor.
        SetInstTraceCpuFrequency(value == 0 ? 1 : U64(value));
        Repaint();
    }
}

void CTimelineWindow::OnProgramFileOpened(QString)
{
    // Context switch symbols are evaluated against the loaded program, so the model is freed and
    // set up again when another one is opened.
    ResetCallBlockBuilder();
    InitCallBlockModel(&ContextSwitchLists);
}

void CTimelineWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    // Titles are restyled when a painter gains or loses focus. If focus moves to something else,
    // no painter equals now and all three titles become plain.
    if (qobject_cast<CPlotPainter*>(old) || qobject_cast<CPlotPainter*>(now)) {
        const std::pair<QLabel*, CPlotPainter*> titles[] = {{ui.labelDataTitle, ui.graphPainterData},
                                                           {ui.labelPowerTitle, ui.graphPainterPower},
                                                           {ui.labelCodeTitle, ui.timelinePainter}};
        for (const auto& [label, painter] : titles) {
            const bool focused = painter == now;
            label->setBackgroundRole(focused ? QPalette::Highlight : QPalette::Window);
            label->setForegroundRole(focused ? QPalette::HighlightedText : QPalette::Text);
            QFont font = label->font();
            font.setBold(focused);
            label->setFont(font);
        }
    }
    // Climbs to the nearest main window around the focused widget. If that is this window, its
    // cursor position becomes the backtrace selection. A null now ends the walk at once.
    QWidget* w = now;
    while (w && !qobject_cast<QMainWindow*>(w))
        w = w->parentWidget();
    if (w == this)
        emit BacktraceSelected(GetCursorBacktracePosition());
    CWindow::OnFocusChanged(old, now);
}

void CTimelineWindow::OnCursorPosChanged()
{
    // A window without focus stays silent, so a cursor moved at another window's request is not
    // sent out again.
    if (!HasFocus())
        return;
    // While a connected target runs, the code pane shows no blocks to select from. Without a
    // device the cursor is still announced.
    if (ConnectedSamplingDevice() && !SamplingTargetHalted())
        return;
    emit TimeSelected(CodeState().CursorTime);
    const I64 position = GetCursorBacktracePosition();
    if (GetBacktraceSelection().position != position)
        emit BacktraceSelected(position);
}

void CTimelineWindow::OnDragEnter(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime && (mime->hasFormat(QStringLiteral(".symbol")) || mime->hasFormat(QStringLiteral("text/plain"))))
        event->acceptProposedAction();
}

void CTimelineWindow::OnDragDrop(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const QString text = mime && mime->hasText() ? mime->text() : QString();
    // The text goes to the data sampling window rather than to a graph. If that changes the number
    // of expressions, the next data tick notices and rebuilds the graphs.
    if (!text.isEmpty())
        CDataSamplingWindow::Instance()->AddItem(text);
}

void CTimelineWindow::OnVisibilityChanged(bool visible)
{
    if (CodeState().DataSpan > 0)
        FollowNewestData();
    CWindow::OnVisibilityChanged(visible);
}

void CTimelineWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    // After a served semihosting request the run goes on: its code keeps
    // its place in time.
    if (mode == GO_AFTER_TRAP)
        return;
    // Sets a flag instead of resetting here, so the code tick does the clearing in one place
    // however many events ask for it. The backtrace selection is dropped at once and again by that
    // tick.
    m_ResetPending = true;
    emit BacktraceSelected(-1);
}

void CTimelineWindow::OnDebugSnapshotLoaded()
{
    m_ResetPending = true;
    emit BacktraceSelected(-1);
}

void CTimelineWindow::OnDeviceReadInstTraceDone(U32, int read, int, int restarted, U64*, void*, int)
{
    // A read that carries on the old trace needs no reset, since processed still fits the store. A
    // restarted trace that delivered entries makes the built blocks obsolete.
    if (read > 0 && restarted)
        m_ResetPending = true;
}

// ---- The window's answers to its panes -------------------------------------

void TimelineWindowPlotServices::StepSampleRow(int pane, int step)
{
    // The services can be called while no window is ready, during its construction or after its
    // teardown has begun. They then do nothing or return an empty answer.
    if (!g_plotWindow)
        return;
    // Up and Down in a sampled pane step through the sampling window's rows.
    CTableWidget* table = pane == PANE_DATA ? CDataSamplingWindow::Instance()->ui.tableWidgetSamples
                                            : CPowerSamplingWindow::Instance()->ui.tableWidgetSamples;
    // The row is held at 0 at the top. It is read back from the table for scrolling, so the view
    // follows the row the table really selected.
    const I64 row = std::max<I64>(table->GetCurrentRow() + step, 0);
    table->SetCurrentRow(row, true);
    table->ScrollToRow(table->GetCurrentRow());
}

bool TimelineWindowPlotServices::MoveCodeCursor(I64 time)
{
    if (!g_plotWindow)
        return false;
    g_plotWindow->SetCursorTimeAllPanes(time);
    g_plotWindow->ScrollToTimeAllPanes(time);
    return true;
}

// The data pane counts time as the data sampling model does (uniform
// spacing included), and the sampling windows learn where their samples lie
// on the common axis.
std::optional<I64> TimelineWindowPlotServices::DataSampleTime(U64 record)
{
    if (!g_plotWindow)
        return std::nullopt;
    return I64(GetDataSampleTime(CDataSamplingSetupModel::Current(), I64(record)));
}

std::optional<U64> TimelineWindowPlotServices::DataSampleIndex(I64 time)
{
    if (!g_plotWindow)
        return std::nullopt;
    // A negative row cannot be held in an unsigned index and becomes record 0.
    return U64(std::max<I64>(GetDataSampleRowAtTime(CDataSamplingSetupModel::Current(), U64(time)), 0));
}

void TimelineWindowPlotServices::SetDataTimeBase(I64 start)
{
    if (g_plotWindow)
        SetDataTimeOffset(start);
}

void TimelineWindowPlotServices::SetPowerTimeBase(I64 start)
{
    if (g_plotWindow)
        SetPowerTimeOffset(start);
}

void TimelineWindowPlotServices::RepaintSamplingWindows()
{
    if (!g_plotWindow)
        return;
    // Existing may give null, in which case there is no window to repaint.
    if (CDataSamplingWindow* data = CDataSamplingWindow::Existing())
        data->Repaint();
    if (CPowerSamplingWindow* power = CPowerSamplingWindow::Existing())
        power->Repaint();
}

std::pair<double, double> TimelineWindowPlotServices::ValueRange(int pane, I64 from, I64 to)
{
    // The code pane is turned away here because GraphPainter would answer for it with the data
    // painter and so with the data pane's values.
    if (!g_plotWindow || pane == PANE_CODE)
        return {0, 0};
    return g_plotWindow->GraphPainter(pane)->GetValueRange(from, to);
}

PlotViewState* TimelineWindowPlotServices::PaneViewState(int pane)
{
    // ViewState would clamp a wrong pane number to a valid one, so other panes are refused here.
    // The states also outlive the window, which is why g_plotWindow is tested as well.
    if (!g_plotWindow || (pane != PANE_DATA && pane != PANE_POWER))
        return nullptr;
    return &CTimelineWindow::ViewState(pane);
}
