// The memory usage window: construction, layout, view state and fitting.
#include "views/memory/usage/CMemoryUsageWindow.h"

#include "commands/ActionRegistry.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppSettings.h"
#include "foundation/NumberFormat.h"
#include "target/CoreModule.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CToolTip.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Shows the memory map as up to three columns of bars, with low addresses at the bottom and a gap
// band drawn where unused address space is skipped. Positions pass through three systems: a
// region's canvas offset, the display offset that adds the gap bands, and widget pixels reached
// through m_view. The zoom slider and the scroll bars hold the view state. Update turns them into
// scale, transform, scroll ranges, title and region groups, so code that changes zoom or scroll
// and then needs the new geometry must run Update in between.
QPointer<CMemoryUsageWindow> g_memoryUsageWindow;

// The band kept free above and below the viewport, in pixels.
constexpr int kUsageMargin = 14;
constexpr int kZoomSliderMax = INT_MAX;
// One step is a twentieth of the slider. The scale is exponential, so each step multiplies the
// bytes per pixel by exp(0.75), about 2.1, wherever the slider stands.
constexpr int kZoomSliderStep = kZoomSliderMax / 20;

QStringList UsageSettingsGroup(const QObject* window)
{
    return {QStringLiteral("AppData"), window->objectName()};
}

U64 UsageAddressDigits()
{
    // Two hex digits per address byte, so a 4-byte address gives 8. Eight is also the fallback
    // while the core is not initialized or reports an address size of 0.
    return Core::IsInitialized() && Core::GetStaticInfo().AddressSize ? Core::GetStaticInfo().AddressSize * 2 : 8;
}

} // namespace

CMemoryUsageWindow* CMemoryUsageWindow::Instance(QObject* parent)
{
    // The QPointer turns null by itself when the window is destroyed, so a later call builds a new
    // one. The parent counts only for the call that creates the window.
    if (!g_memoryUsageWindow)
        g_memoryUsageWindow = new CMemoryUsageWindow(parent);
    return g_memoryUsageWindow;
}

CMemoryUsageWindow* CMemoryUsageWindow::ExistingInstance()
{
    // Null when the window was not created yet or is already destroyed; unlike Instance, this
    // creates nothing.
    return g_memoryUsageWindow;
}

// The order matters: BuildForm makes the canvas and sets the object name that the settings group
// is built from, CreateToolBar makes the slider, and ConnectSignals needs both the slider and the
// tool tip timer. Clear comes last because its Update reads all of these widgets. A parent that is
// not a widget is cast to null and leaves the window without one.
CMemoryUsageWindow::CMemoryUsageWindow(QObject* parent)
    : CWindow(qobject_cast<QWidget*>(parent), QString())
    , m_fontMetrics(QFont())
{
    m_gaps.reserve(4);
    BuildForm();
    SetFlag(WF_CLEAR_WHEN_HIDDEN | WF_CLEAR_ON_DISCONNECT, false);
    SetFlag(WF_CLEAR_ON_PROJECT_CLOSE, true);
    m_textOption.setWrapMode(QTextOption::NoWrap);
    canvasWidget->setMouseTracking(true);
    CreateToolBar();
    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(75);
    // The form's actions use the widget-with-children shortcut context, so a shortcut such as
    // Ctrl+A works only once its action is added to a widget, and then only while the focus is in
    // that widget or below it.
    addActions({actionMemUsageZoomIn, actionMemUsageZoomOut, actionMemUsageShowAll, actionMemUsageGotoDialog});
    ConnectSignals();
    m_lastDialogInput = GetAppSetting(UsageSettingsGroup(this), QStringLiteral("LastDialogInput"), QStringLiteral("0"))
                            .toString();
    Clear();
}

CMemoryUsageWindow::~CMemoryUsageWindow()
{
    // Incoming connections are cut first, so that no signal can reach this window while its map is
    // being freed.
    DisconnectIncoming();
    SetAppSetting(UsageSettingsGroup(this), QStringLiteral("LastDialogInput"), m_lastDialogInput);
    MemMapFree();
}

void CMemoryUsageWindow::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MemoryUsageWindow"));
    resize(727, 370);
    setDockNestingEnabled(true);
    const auto makeAction = [this](QAction*& action, const char* name, const char* icon) {
        action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (icon)
            action->setIcon(QIcon(QLatin1String(icon)));
    };
    makeAction(actionMemUsageZoomOut, "actionMemUsageZoomOut", ":/Resources/Icons/minus-white.png");
    makeAction(actionMemUsageZoomIn, "actionMemUsageZoomIn", ":/Resources/Icons/plus-white.png");
    makeAction(actionMemUsageShowAll, "actionMemUsageShowAll", nullptr);
    makeAction(actionMemUsageGotoDialog, "actionMemUsageGotoDialog", ":/Resources/Icons/go-to.png");
    makeAction(actionMemUsageEditSegments, "actionMemUsageEditSegments", nullptr);
    actionMemUsageZoomOut->setIconVisibleInMenu(false);
    actionMemUsageZoomIn->setIconVisibleInMenu(false);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    canvasWidget = new QWidget(central);
    canvasWidget->setObjectName(QStringLiteral("canvasWidget"));
    canvasWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvasWidget->setFocusPolicy(Qt::StrongFocus);
    grid->addWidget(canvasWidget, 0, 0);
    verticalScrollBar = new QScrollBar(Qt::Vertical, central);
    verticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
    // A vertical scroll bar has its minimum at the top by default. Inverting it puts 0 at the
    // bottom, which matches the upward-growing canvas that ComputeView sets up.
    verticalScrollBar->setInvertedAppearance(true);
    verticalScrollBar->setInvertedControls(false);
    grid->addWidget(verticalScrollBar, 0, 1);
    horizontalScrollBar = new QScrollBar(Qt::Horizontal, central);
    horizontalScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    grid->addWidget(horizontalScrollBar, 1, 0);
    spacerFrame = new QFrame(central);
    spacerFrame->setObjectName(QStringLiteral("spacerFrame"));
    spacerFrame->setAutoFillBackground(true);
    grid->addWidget(spacerFrame, 1, 1);
    setCentralWidget(central);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    // Right to left means the first action added stands at the right edge. With the slider
    // inserted before zoom out, the bar reads zoom out, slider, zoom in from left to right.
    toolBar->setLayoutDirection(Qt::RightToLeft);
    toolBar->setAutoFillBackground(true);
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->addAction(actionMemUsageZoomIn);
    toolBar->addAction(actionMemUsageZoomOut);

    setWindowTitle(QStringLiteral("Memory Usage Window"));
    actionMemUsageZoomOut->setText(QStringLiteral("Zoom &Out"));
    actionMemUsageZoomOut->setToolTip(QStringLiteral("Zoom Out"));
    actionMemUsageZoomIn->setText(QStringLiteral("Zoom &In"));
    actionMemUsageZoomIn->setToolTip(QStringLiteral("Zoom In"));
    actionMemUsageShowAll->setText(QStringLiteral("&Show All Regions"));
    actionMemUsageShowAll->setToolTip(QStringLiteral("Show All Regions"));
    actionMemUsageShowAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    actionMemUsageGotoDialog->setText(QStringLiteral("&Go To..."));
    actionMemUsageGotoDialog->setToolTip(QStringLiteral("Go To Location"));
    actionMemUsageEditSegments->setText(QStringLiteral("&Edit Regions..."));
    actionMemUsageEditSegments->setIconText(QStringLiteral("Edit Segment"));
    actionMemUsageEditSegments->setToolTip(QStringLiteral("Open Memory Segment Configuration Dialog"));
    toolBar->setWindowTitle(QStringLiteral("toolBar"));
    LinkWidgetActions(this);
}

void CMemoryUsageWindow::CreateToolBar()
{
    // The base takes the form's tool bar as the window's and hides it; its
    // show-toolbar action brings it back.
    CWindow::CreateToolBar();
    // Added after both actions, so in the right-to-left bar this spacer ends up at the left,
    // beside zoom out.
    auto* pad = new QLabel(toolBar);
    pad->setFixedWidth(4);
    toolBar->addWidget(pad);
    zoomSlider = new QSlider(Qt::Horizontal, toolBar);
    zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    zoomSlider->setMinimumWidth(50);
    zoomSlider->setMaximumWidth(175);
    zoomSlider->setRange(0, kZoomSliderMax);
    zoomSlider->setValue(0);
    zoomSlider->setSingleStep(kZoomSliderStep);
    zoomSlider->setPageStep(kZoomSliderStep);
    toolBar->insertWidget(actionMemUsageZoomOut, zoomSlider);
    for (QToolButton* button : toolBar->findChildren<QToolButton*>()) {
        button->setAutoRepeat(true);
        // Halving the interval makes a held zoom button repeat twice as fast as the Qt default.
        button->setAutoRepeatInterval(button->autoRepeatInterval() / 2);
        button->setFocusPolicy(Qt::TabFocus);
    }
    QWidget* outButton = toolBar->widgetForAction(actionMemUsageZoomOut);
    QWidget* inButton = toolBar->widgetForAction(actionMemUsageZoomIn);
    if (outButton && inButton) {
        // Tab order follows what is seen, zoom out, slider, zoom in, and not the order in which
        // the widgets were added.
        setTabOrder(outButton, zoomSlider);
        setTabOrder(zoomSlider, inButton);
    }
}

void CMemoryUsageWindow::ConnectSignals()
{
    CWindow::ConnectSignals();
    installEventFilter(this);
    canvasWidget->installEventFilter(this);
    horizontalScrollBar->installEventFilter(this);
    for (QScrollBar* bar : {verticalScrollBar, horizontalScrollBar}) {
        connect(bar, &QScrollBar::valueChanged, this, &CMemoryUsageWindow::OnScrollBarValueChanged);
        // The signal carries only the action, so the lambda adds the bar it came from; both bars
        // share one handler.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) { OnScrollBarActionTriggered(action, bar); });
    }
    connect(zoomSlider, &QSlider::valueChanged, this, &CMemoryUsageWindow::OnZoomSliderValueChanged);
    connect(m_tooltipTimer, &QTimer::timeout, this, &CMemoryUsageWindow::OnTooltipDelayTimeout);
    connect(actionMemUsageZoomIn, &QAction::triggered, this, &CMemoryUsageWindow::OnActionZoomInTriggered);
    connect(actionMemUsageZoomOut, &QAction::triggered, this, &CMemoryUsageWindow::OnActionZoomOutTriggered);
    connect(actionMemUsageShowAll, &QAction::triggered, this, &CMemoryUsageWindow::OnActionShowAllTriggered);
    connect(actionMemUsageGotoDialog, &QAction::triggered, this, &CMemoryUsageWindow::OnActionGotoDialogTriggered);
    connect(actionMemUsageEditSegments, &QAction::triggered, this,
            &CMemoryUsageWindow::OnActionEditSegmentsTriggered);
}

// ---------------------------------------------------------------- Contents

bool CMemoryUsageWindow::IsEmpty()
{
    return GetMemMapRegionCount(REGION_ALL) == 0;
}

QString CMemoryUsageWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("No data");
}

void CMemoryUsageWindow::Clear()
{
    MemMapFree();
    MemMapInit();
    UnselectAll();
    emit ContentChanged();
    SetWindowTitle(GetName());
    emit ContentChanged();
    // No real map has these key values, so the Update below sees a change and rebuilds columns,
    // gaps and groups. Without the reset, an empty map that matched the old key would keep the
    // stale layout.
    m_keyExtent = m_keyCount = ~U64(0);
    Update();
}

void CMemoryUsageWindow::Init()
{
    if (!IsOpen())
        return;
    UnselectAll();
    // Only the section and symbol lists are dropped, since they come from the program. Segments
    // stay and are laid out again, with or without a program.
    ClearMemMapRegions(REGION_SECTION);
    ClearMemMapRegions(REGION_SYMBOL);
    const ElfFile* program = nullptr;
    {
        // The lock covers just the look at the database. ProgramFile is taken only when the
        // symbols are ready; otherwise program stays null and the map is recomputed from what is
        // left.
        QMutexLocker lock(&SymbolLayerMutex);
        if (ProgramDatabase::Current().ProgramSymbolsReady)
            program = ProgramDatabase::Current().ProgramFile;
    }
    if (program)
        LoadProgramMemMapRegions(program);
    else
        RecomputeMemMap();
    SetWindowTitle(GetName());
    emit ContentChanged();
    Update();
}

void CMemoryUsageWindow::OnProgramFileOpened(QString)
{
    Init();
}

void CMemoryUsageWindow::Repaint()
{
    // While the canvas is hidden, as when the empty-window page is up, the window itself has to be
    // repainted instead.
    if (canvasWidget && canvasWidget->isVisible())
        canvasWidget->update();
    else
        update();
}

void CMemoryUsageWindow::SetFont(int id, QFont& font)
{
    // Only font 0 drives the canvas. The metrics must be replaced before MeasureLabels runs, and
    // the labels measured before ComputeColumnWidths, as each step reads the result of the one
    // before. The line height also decides when RegionDisplayMode lets a bar show its full text.
    if (id == 0) {
        m_canvasFont = font;
        m_canvasFont.setStyleStrategy(QFont::PreferAntialias);
        m_fontMetrics = QFontMetrics(m_canvasFont);
        m_lineHeight = m_fontMetrics.height();
        m_digitWidth = m_fontMetrics.horizontalAdvance(QLatin1Char('0'));
        MeasureLabels();
        ComputeColumnWidths();
        Update();
    }
    CWindow::SetFont(id, font);
}

// ---------------------------------------------------------------- Layout

QString CMemoryUsageWindow::RegionDisplayText(const MEM_REGION* region) const
{
    const char* name = nullptr;
    QString text = GetMemMapRegionName(region, &name) == 0 ? QString::fromUtf8(name) : QString();
    // Sections and symbols may carry a second name, which goes on a line of its own;
    // RegionDisplayMode asks for two line heights in the same case. An index of 0 means there is
    // no alias.
    if (region->kind != REGION_SEGMENT && region->aliasIndex != 0) {
        const char* alias = nullptr;
        if (GetMemMapNameOf(region->kind, I32(region->aliasIndex), &alias) == 0)
            text += QLatin1Char('\n') + QString::fromUtf8(alias);
    }
    return text;
}

QString CMemoryUsageWindow::AddressText(U64 address) const
{
    return FormatHexValue(address, int(UsageAddressDigits()), false, true, false);
}

void CMemoryUsageWindow::MeasureLabels()
{
    // No column with regions gets narrower than this text, even if its own names are short.
    const int minimum = m_fontMetrics.horizontalAdvance(QStringLiteral("999 Regions"));
    for (int i = 0; i < 3; ++i) {
        m_labelWidth[i] = 0;
        if (i >= int(m_columnCount))
            continue;
        const int kind = GetColumnKind(i);
        const U32 n = GetMemMapRegionCount(kind);
        // Large lists are sampled to keep measuring quick: 5000 regions give a step of 5 and 1000
        // measured labels, while up to 1999 regions are all measured. A long name that is skipped
        // may therefore be wider than its column.
        const U32 step = std::max<U32>(n / 1000, 1);
        for (U32 index = 0; index < n; index += step) {
            MEM_REGION* r = nullptr;
            if (GetMemMapRegion(kind, index, &r) != 0)
                continue;
            int w = m_fontMetrics.boundingRect(QRect(), 0, RegionDisplayText(r)).width();
            // The first column must also have room for a full-width address, so the widest one,
            // all F digits, is measured too.
            if (i == 0)
                w = std::max(w, m_fontMetrics.horizontalAdvance(AddressText(~U64(0))) + 1);
            // One very long name may not push the other columns out of view; the last column has
            // nothing to its right and is left uncapped.
            if (i != int(m_columnCount) - 1)
                w = std::min(w, 300);
            // Nested bars get only a share of the column, so their labels need a wider column: 80
            // pixels at nesting level 2 ask for 240.
            w = std::max(w, minimum) * (r->nestingLevel + 1);
            m_labelWidth[i] = std::max(m_labelWidth[i], w);
        }
    }
}

void CMemoryUsageWindow::ComputeColumnWidths()
{
    const int count = int(m_columnCount);
    // Label width plus two digit widths, and two more for each nesting level. With 8-pixel digits,
    // one nesting level and a 100-pixel label this is (2 + 2) x 8 + 100 = 132.
    for (int i = 0; i < 3; ++i)
        m_columnWidth[i] = i < count ? std::trunc((2.0 * GetMemMapMaxNestingLevel(GetColumnKind(i)) + 2) * m_digitWidth
                                                  + m_labelWidth[i])
                                     : 0;
    for (int i = 0; i < count; ++i)
        m_columnX[i] = i == 0 ? std::trunc(m_digitWidth / 2.0) : std::trunc(m_columnX[i - 1] + m_columnWidth[i - 1]) + m_digitWidth;
    if (count > 0) {
        const int last = count - 1;
        // The last column is stretched to the right edge. If it starts at 144 in a 500-pixel
        // viewport with 8-pixel digits, it gets at least 500 - 144 - 4 = 352, and the canvas is
        // exactly 500 wide, so nothing is left to scroll.
        const double reach = m_viewport.width() - m_columnX[last] - m_digitWidth / 2.0;
        m_columnWidth[last] = std::max(m_columnWidth[last], reach);
        m_canvasWidth = m_columnX[last] + m_columnWidth[last] + m_digitWidth / 2.0;
    } else {
        m_canvasWidth = 0;
    }
    // ComputeView compares against this width and calls back here only when the viewport has
    // become wider or narrower.
    m_lastViewportWidth = m_viewport.width();
}

// Collects the canvas offsets at which a gap band is drawn, looking at all three lists together.
// DisplayOffset searches the result with upper_bound and CanvasOffsetOfDisplay walks it, so it has
// to stay in ascending order.
void CMemoryUsageWindow::RebuildGaps()
{
    m_gaps.clear();
    std::vector<MEM_REGION*> all;
    all.reserve(GetMemMapRegionCount(REGION_ALL));
    for (int kind = 0; kind < 3; ++kind)
        for (U32 i = 0, n = GetMemMapRegionCount(kind); i < n; ++i) {
            MEM_REGION* r = nullptr;
            if (GetMemMapRegion(kind, i, &r) == 0)
                all.push_back(r);
        }
    std::stable_sort(all.begin(), all.end(), [](const MEM_REGION* a, const MEM_REGION* b) {
        // At equal starts the larger region comes first, so reach already covers the smaller ones
        // when they are looked at.
        return a->start != b->start ? a->start < b->start : a->size > b->size;
    });
    U64 reach = 0;
    bool any = false;
    for (const MEM_REGION* r : all) {
        if (r->nestingLevel > 0)
            continue;
        // A marked region gets a gap only if it starts beyond everything seen so far in any list.
        // A section gap that a segment bridges is thus not drawn, and one offset is not entered
        // twice.
        if (r->gapMark && any && r->start > reach && (m_gaps.empty() || m_gaps.back() != r->canvasOffset))
            m_gaps.push_back(r->canvasOffset);
        reach = any ? std::max(reach, r->start + r->size) : r->start + r->size;
        any = true;
    }
}

double CMemoryUsageWindow::GetGapHeight() const
{
    // A gap is 25 pixels high, given in canvas bytes, but at least 2 bytes. At 4 bytes per pixel
    // it takes 100 bytes; at 0.01 the floor of 2 bytes applies, which is 200 pixels.
    return std::max(25.0 * m_verticalScale, 2.0);
}

double CMemoryUsageWindow::DisplayOffset(U64 canvasOffset) const
{
    // Counts the gaps at or below the offset, so a region that starts right at a gap is drawn
    // above it. With a gap at 1000 and 100 bytes of gap height, 999 stays 999 and 1000 becomes
    // 1100.
    const size_t below = size_t(std::upper_bound(m_gaps.begin(), m_gaps.end(), canvasOffset) - m_gaps.begin());
    return double(canvasOffset) + GetGapHeight() * double(below);
}

// The inverse of DisplayOffset. Here q is the display position above the gaps handled so far and
// passed is the sum of their heights. With a gap at 1000 that is 100 high, 1050 lies inside the
// gap and gives 1000, and 1200 gives 1100.
U64 CMemoryUsageWindow::CanvasOffsetOfDisplay(double y) const
{
    const double gap = GetGapHeight();
    double q = 0, passed = 0, result = 0;
    bool done = false;
    for (size_t k = 0; k < m_gaps.size() && !done; ++k) {
        const double d = double(m_gaps[k]) - (k == 0 ? 0.0 : double(m_gaps[k - 1]));
        if (y < q + d) {
            result = y - passed;
            done = true;
        } else if (y <= q + d + gap) {
            result = double(m_gaps[k]);
            done = true;
        } else {
            passed += gap;
            q += d + gap;
        }
    }
    if (!done)
        result = y - passed;
    // The limit is the largest double below 2^64. Converting a larger or a negative double to U64
    // is undefined, so both ends are clamped first.
    return result <= 0 ? 0 : result >= 18446744073709549568.0 ? ~U64(0) : U64(result);
}

QRectF CMemoryUsageWindow::RegionCanvasRect(const MEM_REGION* region) const
{
    const int column = ColumnOfKind(region->kind);
    if (column < 0)
        return {};
    // A nested bar keeps the left edge of its column and takes a share of the width: depth 0 where
    // the deepest level is 1 gives one half. The height is the size in bytes, not pixels.
    const double width = region->nestingLevel == 0
                             ? m_columnWidth[column]
                             : (region->nestedDepth + 1.0) / (GetMemMapMaxNestingLevel(region->kind) + 1.0) * m_columnWidth[column];
    return {m_columnX[column], DisplayOffset(region->canvasOffset), width, double(region->size)};
}

QRectF CMemoryUsageWindow::RegionViewRect(const MEM_REGION* region) const
{
    // The view flips the vertical axis, so the top of the returned rectangle is the region's high
    // end.
    return m_view.mapRect(RegionCanvasRect(region));
}

QRectF CMemoryUsageWindow::CutToViewport(QRectF rect) const
{
    // Zoomed in, a bar can be far taller than the widget. Cutting it 14 pixels outside the
    // viewport keeps the coordinates small while the cut edges stay out of the viewport.
    const double top = m_viewport.top() - kUsageMargin;
    const double bottom = m_viewport.bottom() + 1 + kUsageMargin;
    if (rect.top() < top)
        rect.setTop(top);
    if (rect.bottom() > bottom)
        rect.setBottom(bottom);
    return rect;
}

REGION_DISPLAY_MODES CMemoryUsageWindow::RegionDisplayMode(const MEM_REGION* region) const
{
    // With a 15-pixel line, a region without an alias shows in full from 15 pixels, small from 5
    // and tiny below that. An alias doubles both limits.
    const double t = m_lineHeight * (region->kind != REGION_SEGMENT && region->aliasIndex ? 2.0 : 1.0);
    const double h = m_verticalScale > 0 ? double(region->size) / m_verticalScale : 0;
    if (h >= t)
        return RDM_FULL;
    if (h >= std::max(t / 3, 1.0))
        return RDM_SMALL;
    return RDM_TINY;
}

int CMemoryUsageWindow::ColumnOfKind(int kind) const
{
    for (int column = 0; column < int(m_columnCount); ++column)
        if (m_columnKinds[column] == kind)
            return column;
    // A kind whose list is empty has no column; callers take -1 as not shown.
    return -1;
}

int CMemoryUsageWindow::ColumnAt(double x) const
{
    for (int i = 0; i < int(m_columnCount); ++i)
        if (m_columnX[i] <= x && x <= m_columnX[i] + m_columnWidth[i])
            return i;
    return -1;
}

QPointF CMemoryUsageWindow::ToCanvas(QPointF widgetPos) const
{
    // Valid for the scroll and zoom state of the last ComputeView.
    return m_inverse.map(widgetPos);
}

void CMemoryUsageWindow::ComputeView()
{
    const QRect r = canvasWidget->rect();
    // The corners are inclusive, so a 370-pixel canvas gives rows 14 to 355, which is 342 rows
    // with a margin of 14 on both sides.
    m_viewport = QRect(QPoint(0, kUsageMargin), QPoint(r.width() - 1, r.height() - 15));
    if (m_viewport.width() != m_lastViewportWidth)
        ComputeColumnWidths();
    m_horizontalScale = 1;
    const int v = zoomSlider ? zoomSlider->value() : 1;
    // Bytes per pixel, from 0.01 with the slider at 0 up to 0.01 x exp(15), about 32690, at its
    // end. SetZoomScale holds the inverse and must change together with this line.
    m_verticalScale = 0.01 * std::exp(15.0 * v / double(kZoomSliderMax));
    // Must follow the new scale, because the gap height inside DisplayOffset depends on it.
    m_canvasHeight = DisplayOffset(GetMemMapCanvasExtent());
    // The vertical bar counts canvas bytes and the horizontal one pixels, hence only the
    // horizontal value is multiplied by its scale.
    m_visible = QRectF(horizontalScrollBar->value() * m_horizontalScale, double(verticalScrollBar->value()),
                       m_viewport.width() * m_horizontalScale, std::max(0, m_viewport.height()) * m_verticalScale);
    QTransform view;
    // Qt applies the last call to a point first: the point is shifted so that the top of the
    // visible part is 0, then scaled and flipped, then moved to the viewport. The highest visible
    // offset lands on the viewport's top row and lower offsets below it.
    view.translate(m_viewport.left(), m_viewport.top());
    view.scale(m_horizontalScale != 0 ? 1 / m_horizontalScale : 1, m_verticalScale != 0 ? -1 / m_verticalScale : -1);
    view.translate(-m_visible.x(), -(m_visible.y() + m_visible.height()));
    m_view = view;
    if (std::abs(view.m22()) < 1e-19)
        m_inverse = QTransform();
    else
        m_inverse = QTransform(1 / view.m11(), 0, 0, 1 / view.m22(), -view.dx() / view.m11(), -view.dy() / view.m22());
}

void CMemoryUsageWindow::UpdateScrollBars()
{
    // setRange may clamp the value and emit valueChanged. Blocked, the change does not call the
    // scroll handler in the middle of an Update.
    const QSignalBlocker blockH(horizontalScrollBar);
    const QSignalBlocker blockV(verticalScrollBar);
    if (m_horizontalScale > 0) {
        const double maximum = std::min<double>(INT_MAX, (m_canvasWidth - m_visible.width()) / m_horizontalScale);
        const int page = int(std::max(1.0, m_visible.width() / m_horizontalScale));
        horizontalScrollBar->setRange(0, std::max(0, int(maximum)));
        horizontalScrollBar->setPageStep(page);
        horizontalScrollBar->setSingleStep(std::max(1, page / 50));
        horizontalScrollBar->setVisible(horizontalScrollBar->maximum() > 0);
    } else {
        horizontalScrollBar->setRange(0, 0);
        horizontalScrollBar->hide();
    }
    if (m_verticalScale > 0) {
        // The bar stores an int, so the range of a very tall canvas is capped at INT_MAX.
        const double maximum = std::min<double>(INT_MAX, m_canvasHeight - m_visible.height() + 1);
        const int page = int(std::min<double>(INT_MAX, std::floor(m_visible.height() + 0.5)));
        verticalScrollBar->setRange(0, std::max(0, int(maximum)));
        verticalScrollBar->setPageStep(page);
        verticalScrollBar->setSingleStep(std::max(1, page / 50));
        // The range is in bytes, so the bar shows only if there is at least one whole pixel to
        // scroll: at 4 bytes per pixel a maximum of 3 keeps it hidden.
        verticalScrollBar->setVisible(m_verticalScale <= verticalScrollBar->maximum());
    } else {
        verticalScrollBar->setRange(0, 0);
        verticalScrollBar->hide();
    }
}

void CMemoryUsageWindow::Update()
{
    // Extent and region count serve as the key of the map. Scrolling and zooming leave them alone
    // and so skip the costly measuring, column and gap work.
    if (GetMemMapCanvasExtent() != m_keyExtent || GetMemMapTotalCount() != m_keyCount) {
        m_keyLowest = GetMemMapLowestStart();
        m_keyHighest = GetMemMapHighestStart();
        m_keyExtent = GetMemMapCanvasExtent();
        m_keyCount = GetMemMapTotalCount();
        // Each non-empty list gets a column, in the order segments,
        // sections, symbols: segments without a program still show.
        m_columnCount = 0;
        for (int kind = 0; kind < 3; ++kind)
            m_columnKinds[kind] = -1;
        for (int kind = 0; kind < 3; ++kind)
            if (GetMemMapRegionCount(kind) > 0)
                m_columnKinds[m_columnCount++] = kind;
        MeasureLabels();
        ComputeColumnWidths();
        RebuildGaps();
        // The canvas shows, or gives way to the empty-window page; lay it
        // out now so that the view is computed in its real size.
        emit ContentChanged();
        if (centralWidget()->isVisible()) {
            layout()->activate();
            centralWidget()->layout()->activate();
        }
    }
    // The scroll ranges need the visible size, and setting them can clamp a value or show or hide
    // a bar. The second pass picks up the values as they stand afterwards; title and groups then
    // read the final view.
    ComputeView();
    UpdateScrollBars();
    ComputeView();
    UpdateTitle();
    for (int kind = 0; kind < 3; ++kind)
        BuildRegionGroups(kind);
    Repaint();
}

// Collects the top-level regions in view from the bottom up and joins neighbours too small to draw
// apart. The groups point into the region list, so they must be rebuilt once regions are cleared;
// clearing them before the early return keeps old pointers from surviving an emptied list.
void CMemoryUsageWindow::BuildRegionGroups(int kind)
{
    std::vector<REGION_GROUP>& groups = m_groups[kind];
    groups.clear();
    const U32 count = GetMemMapRegionCount(kind);
    if (count == 0 || ColumnOfKind(kind) < 0 || m_verticalScale <= 0)
        return;
    const U64 from = CanvasOffsetOfDisplay(m_visible.y() - kUsageMargin * m_verticalScale);
    int index = FindMemMapRegion(kind, MEMMAP_KEY_CANVAS, from);
    MEM_REGION* r = nullptr;
    // The lookup may land on a nested region; step back to the top-level one before it, as the
    // walk below visits only those.
    while (index > 0 && GetMemMapRegion(kind, U32(index), &r) == 0 && r->nestingLevel > 0)
        --index;
    if (index < 0 || GetMemMapRegion(kind, U32(index), &r) != 0)
        return;
    const double tenPixels = 10 * m_verticalScale;
    REGION_GROUP current{r, r, RegionDisplayMode(r)};
    for (;;) {
        const double bottom = m_view.map(QPointF(0, DisplayOffset(r->canvasOffset))).y();
        // Pixel rows shrink as offsets grow, so a lower edge above the top margin means the rest
        // of the list is out of view.
        if (bottom <= -kUsageMargin)
            break;
        // The next top-level region.
        MEM_REGION* next = nullptr;
        for (U32 i = r->listIndex + 1; i < count; ++i) {
            MEM_REGION* candidate = nullptr;
            if (GetMemMapRegion(kind, i, &candidate) == 0 && candidate->nestingLevel == 0) {
                next = candidate;
                break;
            }
        }
        if (!next)
            break;
        const REGION_DISPLAY_MODES mode = RegionDisplayMode(next);
        // Only tiny neighbours join, and never across a gap. The distance is taken from the last
        // member, not the first: at 4 bytes per pixel each start may be up to 40 bytes from the
        // previous one, and a long run can still form one group.
        if (current.mode == RDM_TINY && mode == RDM_TINY && !next->gapMark
            && double(next->canvasOffset - current.last->canvasOffset) < tenPixels) {
            current.last = next;
        } else {
            groups.push_back(current);
            current = {next, next, mode};
        }
        r = next;
    }
    // The loop leaves with its last group still open, whether the list or the view ended.
    groups.push_back(current);
}

void CMemoryUsageWindow::UpdateTitle()
{
    if (m_columnCount == 0) {
        SetWindowTitle(GetName());
        return;
    }
    // The title follows the first column, probed halfway across it.
    const double x = m_columnX[0] + m_columnWidth[0] / 2;
    MEM_REGION* high = nullptr;
    MEM_REGION* low = nullptr;
    const double top = m_visible.y() + m_visible.height() + kUsageMargin * m_verticalScale;
    const double bottom = m_visible.y() - kUsageMargin * m_verticalScale;
    // The address at a point: its place in the region found there, kept
    // inside the region.
    const auto addressAt = [this](const MEM_REGION* r, double y) {
        const U64 offset = CanvasOffsetOfDisplay(y);
        // Keeps the address inside the region: 0x180 bytes into a region of size 0x100 gives its
        // last byte, start + 0xFF. A point below the region gives its start.
        const U64 into = offset > r->canvasOffset ? std::min(offset - r->canvasOffset, r->size - 1) : 0;
        return r->start + into;
    };
    U64 highest = 0, lowest = 0;
    // The upper edge is looked up with below set, so that an edge exactly on a boundary belongs to
    // the region under it. If nothing is found, that end of the range stays 0.
    if (FindRegionAt(QPointF(x, top), true, &high) >= 0)
        highest = addressAt(high, top);
    if (FindRegionAt(QPointF(x, std::max(0.0, bottom)), false, &low) >= 0)
        lowest = addressAt(low, std::max(0.0, bottom));
    SetWindowTitle(QStringLiteral("Memory Usage  ") + FormatAddressRange(lowest, highest, int(UsageAddressDigits())));
}

// ---------------------------------------------------------------- Lookups

int CMemoryUsageWindow::FindRegionAt(QPointF point, bool below, MEM_REGION** region) const
{
    // Returns 0 when a bar contains the point, 1 when the region is only the nearest top-level one
    // at or below it, and -1 when there is none. The region pointer is written only for 0 and 1.
    const int column = ColumnAt(point.x());
    const int kind = column < 0 ? REGION_ALL : GetColumnKind(column);
    U64 offset = CanvasOffsetOfDisplay(point.y());
    if (below && offset > 0)
        --offset;
    int index = FindMemMapRegion(kind, MEMMAP_KEY_CANVAS, offset);
    if (index < 0)
        return -1;
    // Combined lookups answer from the first list that has regions.
    int list = kind;
    if (kind == REGION_ALL)
        for (int k : {REGION_SYMBOL, REGION_SECTION, REGION_SEGMENT})
            if (GetMemMapRegionCount(k) > 0) {
                list = k;
                break;
            }
    // Walks down from the found index, since a nested bar covers only part of the column and the
    // point may lie beside it on its parent. The first top-level region ends the walk; ten tries
    // bound it.
    for (int tries = 0; tries < 10 && index >= 0; ++tries, --index) {
        MEM_REGION* r = nullptr;
        if (GetMemMapRegion(list, U32(index), &r) != 0)
            continue;
        const QRectF bar = RegionCanvasRect(r);
        // Outside all columns the horizontal position is ignored and only the height has to match.
        if (point.y() >= bar.top() && point.y() <= bar.bottom() && (column < 0 || (point.x() >= bar.left() && point.x() <= bar.right()))) {
            *region = r;
            return 0;
        }
        if (r->nestingLevel == 0) {
            *region = r;
            return 1;
        }
    }
    return -1;
}

int CMemoryUsageWindow::FindRegionGroup(int kind, U64 offset, U64 size) const
{
    if (kind < 0 || kind > 2)
        return -1;
    const auto& groups = m_groups[kind];
    for (size_t i = 0; i < groups.size(); ++i) {
        const REGION_GROUP& g = groups[i];
        // Both ranges exclude their end: a group covering 0x100 to 0x180 does not match a query
        // that starts at 0x180. Groups exist only for regions in view, so -1 can also mean
        // scrolled away.
        if (g.first && g.last && g.first->canvasOffset < offset + size && g.last->canvasOffset + g.last->size > offset)
            return int(i);
    }
    return -1;
}

// ---------------------------------------------------------------- Fitting

void CMemoryUsageWindow::ScrollTo(int x, int y)
{
    if (horizontalScrollBar->value() != x)
        horizontalScrollBar->setValue(x);
    // The arguments are pixels, but the vertical bar counts bytes: y = 100 at 4 bytes per pixel
    // sets 400.
    const double value = y * m_verticalScale;
    const int v = int(std::clamp<double>(std::round(value), 0, INT_MAX));
    if (verticalScrollBar->value() != v)
        verticalScrollBar->setValue(v);
}

void CMemoryUsageWindow::SetZoomScale(double bytesPerPixel)
{
    if (!zoomSlider)
        return;
    // Solves ComputeView's formula for the slider: 1 byte per pixel gives ln(100) / 15, about 31
    // percent of the range. Zero or negative scales would break the logarithm and go to the lowest
    // zoom. m_verticalScale itself changes only at the next ComputeView.
    const double value = bytesPerPixel > 0 ? std::log(100 * bytesPerPixel) * kZoomSliderMax / 15 : 0;
    zoomSlider->setValue(int(std::clamp<double>(value, 0, kZoomSliderMax)));
}

void CMemoryUsageWindow::CenterOn(U64 canvasOffset)
{
    if (m_verticalScale <= 0)
        return;
    // Uses the visible height of the last ComputeView, so after a zoom change Update must run
    // first. Near the bottom the position stops at 0 and the offset is no longer in the middle.
    const double y = std::max(0.0, (DisplayOffset(canvasOffset) - m_visible.height() / 2) / m_verticalScale);
    ScrollTo(horizontalScrollBar->value(), int(std::min<double>(y, INT_MAX)));
}

void CMemoryUsageWindow::ScaleToFitFile(U64 offset, U64 size)
{
    const int h = m_viewport.height();
    if (h <= 0)
        return;
    // 4096 bytes in a 512-pixel viewport ask for 8 bytes per pixel. The first Update makes that
    // scale real for CenterOn, the second applies the new scroll position.
    SetZoomScale(double(size) / h);
    Update();
    CenterOn(offset + size / 2 + 1);
    Update();
}

void CMemoryUsageWindow::ScaleToFit(U64 address, U64 size)
{
    // The address is looked up in the first column's list; with no column at all the segment list
    // is used.
    const int kind = m_columnCount ? GetColumnKind(0) : REGION_SEGMENT;
    const int index = FindMemMapRegion(kind, MEMMAP_KEY_START, address);
    MEM_REGION* r = nullptr;
    if (index < 0 || GetMemMapRegion(kind, U32(index), &r) != 0)
        return;
    // An address below the region has no place on the canvas: take the
    // region's own start.
    const U64 position = address < r->start                ? r->canvasOffset
                         : address - r->start < r->size    ? r->canvasOffset + (address - r->start)
                                                           : r->canvasOffset + r->size;
    ScaleToFitFile(position, size);
}

int CMemoryUsageWindow::ShowRegion(U64 address, U64 size)
{
    if (address < m_keyLowest || address > m_keyHighest)
        return -1;
    // Shows eight times the size with the address in the middle: 0x1000 with size 0x100 fits 0x800
    // bytes from 0xC00. Closer to 0 than four sizes, the subtraction would wrap, so the span
    // starts at 0 instead.
    if (address < 4 * size)
        ScaleToFit(0, address + 8 * size);
    else
        ScaleToFit(address - 4 * size, 8 * size);
    return 0;
}

double CMemoryUsageWindow::FitAllScale() const
{
    // The canvas height holds the gaps, whose height depends on the scale:
    // solve height = (extent + gaps x max(25 x scale, 2)) / scale for it.
    const int h = m_viewport.height();
    if (h <= 0)
        return 1.0;
    const double extent = double(GetMemMapCanvasExtent());
    const double gaps = double(m_gaps.size());
    // First assumes that the gaps sit at their 2-byte floor, which holds as long as 25 times the
    // resulting scale is no more than 2.
    const double small = (extent + 2 * gaps) / h;
    if (25 * small <= 2)
        return small;
    // Otherwise each gap costs a fixed 25 pixels: an extent of 10000 with 4 gaps in 600 pixels
    // gives 10000 / 500 = 20. If the gaps alone fill the viewport there is no solution, and the
    // whole extent goes in as the scale for SetZoomScale to clamp.
    return h > 25 * gaps + 1 ? extent / (h - 25 * gaps) : extent;
}

void CMemoryUsageWindow::ScaleToFitAllRegions()
{
    SetZoomScale(FitAllScale());
    Update();
    // ScrollTo expects pixels, so the visible position is divided by the scale that the Update
    // above has just set.
    ScrollTo(int(m_visible.x() / m_horizontalScale), int(m_visible.y() / m_verticalScale));
    Update();
}

void CMemoryUsageWindow::FitSelection()
{
    if (!m_selection.first)
        return;
    // The span runs from the start of the first selected region to the end of the last, in canvas
    // bytes.
    ScaleToFitFile(m_selection.first->canvasOffset,
                   m_selection.last->canvasOffset + m_selection.last->size - m_selection.first->canvasOffset);
}

// ---------------------------------------------------------------- Lifecycle

void CMemoryUsageWindow::showEvent(QShowEvent* event)
{
    CWindow::showEvent(event);
    OnOpened();
}

void CMemoryUsageWindow::OnOpened()
{
    CWindow::OnOpened();
    // showEvent calls this at each showing; a map that already has regions keeps its contents and
    // its zoom.
    if (GetMemMapRegionCount(REGION_ALL) == 0) {
        Init();
        adjustSize();
        ScaleToFitAllRegions();
    }
}

void CMemoryUsageWindow::OnVisibilityChanged(bool visible)
{
    // The fit happens at the first time the window becomes visible; later showings keep the zoom
    // and position the user left.
    if (visible && !m_fittedOnce) {
        ScaleToFitAllRegions();
        m_fittedOnce = true;
    }
    CWindow::OnVisibilityChanged(visible);
}

void CMemoryUsageWindow::OnSizeChanged(int, int)
{
    // A resize moves what this window's own tool tip points at. A hidden
    // window has no tip of its own out, and it is laid out whenever its
    // parent is first painted or grabbed: holding the shared tip back then
    // would only keep the other windows' tips from showing.
    if (isVisible())
        CToolTip::Instance()->HideFor(1000);
    ComputeView();
    // ComputeView has set the new viewport height, so FitAllScale answers for the new size. A view
    // zoomed out past the fit is fitted again, while a closer zoom is kept: with a fit of 20, a
    // scale of 25 is refitted and 10 stays. The small tolerance absorbs the rounding of the
    // integer slider.
    if (m_verticalScale > FitAllScale() * 1.0001)
        ScaleToFitAllRegions();
    else
        Update();
}
