/*
 * Gives the debugger's windows their common behaviour: shared actions, a page for when there is
 * nothing to show, focus and activation state, an optional tool bar, and handlers for target and
 * project events. Many handlers are empty or return a neutral value, so that a subclass supplies
 * just what it needs. Target events check the reported PC and the update mode before they call
 * Update(). Changes of content, format, flags and focus are announced as signals which the window
 * also handles itself, so state and actions are brought up to date in those slots. A list of live
 * windows, joined in the constructor and left in DisconnectIncoming(), passes on call stack news.
 */
#include "ui/CWindow.h"

#include "commands/CommandDispatch.h"
#include "foundation/AllOnes.h"
#include "ui/Appearance.h"
#include "ui/ConnectAction.h"
#include "ui/StandardQuestions.h"
#include "ui/CDockWindow.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
#include <QGestureEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace {

// The live windows in the order they were made, which hear the call stack's
// news. A window leaves before its subclass parts are gone.
std::vector<CWindow*>& WindowsHearingCallStack()
{
    // Created on first use, so it exists whenever the first window is made, whatever the order of
    // static initialisation.
    static std::vector<CWindow*> windows;
    return windows;
}

// Hands news to each window live now; a window that one of them closes
// meanwhile is skipped, not reached.
template <typename Hear>
void HandToLiveWindows(Hear hear)
{
    // Works on a copy, because a window that hears the news may open or close others and so change
    // the live list during the loop. Each entry is looked up in the live list again just before
    // its call. A window opened meanwhile is not in the copy and misses this round.
    const std::vector<CWindow*> windows = WindowsHearingCallStack();
    for (CWindow* window : windows)
        if (std::ranges::find(WindowsHearingCallStack(), window) != WindowsHearingCallStack().end())
            hear(window);
}

struct LegacyName {
    const char* former;
    const char* current;
};
// Maps names that windows used to have to the present ones. Several former names may share a
// current one, but no current name appears as a former one, so a single lookup is enough and
// mapping twice changes nothing.
const LegacyName LegacyWindowNames[] = {
    {"Threads", "Tasks"},
    {"Registers", "Registers 1"},
    {"Memory Content", "Memory"},
    {"Memory Content1", "Memory 1"},
    {"Memory Content2", "Memory 2"},
    {"Memory Content3", "Memory 3"},
    {"Memory Content4", "Memory 4"},
    {"Memory1", "Memory 1"},
    {"Memory2", "Memory 2"},
    {"Memory3", "Memory 3"},
    {"Memory4", "Memory 4"},
    {"Data Breakpoints", "Break & Tracepoints"},
    {"Breakpoints", "Break & Tracepoints"},
    {"Breakpoints on Data", "Break & Tracepoints"},
    {"Tracepoints", "Break & Tracepoints"},
    {"Breakpoints/Tracepoints", "Break & Tracepoints"},
    {"Data Graph", "Data Sampling"},
    {"Power Graph", "Power Sampling"},
};

// Command numbers for ExecuteCommand(), which gets the name of the window to act on as the next
// argument.
constexpr int kCmdWindowSetDisplayFormat = 107;
constexpr int kCmdWindowClear = 111;

// The window a widget belongs to for focus tracking: a window inside it (a
// frame or other container), else the window around it.
CWindow* FocusWindowOf(QWidget* widget)
{
    if (!widget)
        return nullptr;
    // The inner search comes first so that focus on a container counts for the window it holds.
    // For an ordinary control inside a window it finds nothing, and the search upwards, which
    // starts at the widget itself, decides.
    if (CWindow* inner = CWindow::FindChildWindow(widget))
        return inner;
    return CWindow::FindParentWindow(widget);
}

} // namespace

// The comparison is exact and case-sensitive: "Memory1" becomes "Memory 1", while a name that is
// not in the table comes back unchanged.
QString MapLegacyWindowName(const QString& name)
{
    for (const LegacyName& entry : LegacyWindowNames) {
        if (name == QLatin1String(entry.former))
            return QString::fromLatin1(entry.current);
    }
    return name;
}

// The reverse lookup collects all matches in table order: "Memory 1" gives "Memory Content1" and
// "Memory1". A name without former ones gives an empty list.
QStringList LegacyNamesOf(const QString& currentName)
{
    QStringList names;
    for (const LegacyName& entry : LegacyWindowNames) {
        if (currentName == QLatin1String(entry.current))
            names.append(QString::fromLatin1(entry.former));
    }
    return names;
}

// ---------------------------------------------------------------- Construction

CWindow::CWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    // The timer has to exist before anything can call SetActive(), which stops it without a null
    // check.
    m_deactivateTimer = new CTimer(this);
    WindowsHearingCallStack().push_back(this);
    // Set only if the direct parent is a dock; GetDock() in contrast searches all the way up.
    // sizeHint() and paintEvent() rely on this narrower test.
    m_dock = qobject_cast<CDockWindow*>(parent);
    // Only the window named "MainWindow" becomes a top-level window. The others stay embedded in
    // their parent.
    setWindowFlags(name == QLatin1String("MainWindow") ? Qt::Window : Qt::SubWindow);
    setAcceptDrops(true);
    // The name has to be set before BuildForm(), which calls a nameless window "Window".
    setObjectName(name);
    BuildForm();
    setFocusPolicy(Qt::StrongFocus);
    // The group makes the five formats exclude each other, so a click on one unticks the previous
    // one.
    m_formatGroup = new QActionGroup(this);
    m_formatGroup->setExclusive(true);
    for (QAction* a : {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatChar,
                       actionWinSetDisplayFormatDec, actionWinSetDisplayFormatHex})
        m_formatGroup->addAction(a);
    addAction(actionWinShowToolbar);
    buttonFrame->hide();
    m_deactivateTimer->setSingleShot(true);
    m_deactivateTimer->setInterval(500);
    // Both calls need the actions from BuildForm(). A call from a constructor cannot reach a
    // subclass override, and the qualified names make that plain. UpdateActions() thus sees the
    // IsEmpty() of this class, and a subclass that starts empty has to refresh its actions later.
    CWindow::ConnectSignals();
    CWindow::UpdateActions();
}

CWindow::~CWindow()
{
    DisconnectIncoming();
}

// Creates the shared actions and the empty-window page. The window's own content is not made here:
// a subclass sets it as the central widget, which the page covers when there is nothing to show.
void CWindow::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Window"));
    resize(278, 278);
    setWindowTitle(QStringLiteral("Window"));

    actionWinSetDisplayFormatAuto = MakeWindowAction(this, "actionWinSetDisplayFormatAuto", QStringLiteral("&Default"),
                                               QStringLiteral("Show Values in Data Type-Dependent Representation"),
                                               QStringLiteral("Alt+1"), true);
    actionWinSetDisplayFormatAuto->setChecked(true);
    actionWinSetDisplayFormatBinary =
        MakeWindowAction(this, "actionWinSetDisplayFormatBinary", QStringLiteral("&Binary"),
                   QStringLiteral("Show Values in Binary Representation"), QStringLiteral("Alt+4"), true);
    actionWinSetDisplayFormatDec =
        MakeWindowAction(this, "actionWinSetDisplayFormatDec", QStringLiteral("&Decimal"),
                   QStringLiteral("Show Values in Decimal Representation"), QStringLiteral("Alt+3"), true);
    actionWinSetDisplayFormatHex =
        MakeWindowAction(this, "actionWinSetDisplayFormatHex", QStringLiteral("&Hexadecimal"),
                   QStringLiteral("Show Values in Hexadecimal Representation"), QStringLiteral("Alt+2"), true);
    actionWinSetDisplayFormatChar =
        MakeWindowAction(this, "actionWinSetDisplayFormatChar", QStringLiteral("Charac&ter"),
                   QStringLiteral("Show Values in Charachter Representation"), QStringLiteral("Alt+5"), true);
    actionWinClear = MakeWindowAction(this, "actionWinClear", QStringLiteral("&Clear"), QStringLiteral("Clear"),
                                QStringLiteral("Alt+Del"), false);
    actionWinClear->setIcon(QIcon(QStringLiteral(":/Resources/Icons/broom.png")));
    actionWinAdd = MakeWindowAction(this, "actionWinAdd", QStringLiteral("&Add..."), QStringLiteral("Add"),
                              QStringLiteral("Alt+Shift++"), false);
    actionWinAdd->setIcon(QIcon(QStringLiteral(":/Resources/Icons/plus-small-white.png")));
    actionWinShowToolbar = MakeWindowAction(this, "actionWinShowToolbar", QStringLiteral("&Toolbar"),
                                      QStringLiteral("Show/hide the toolbar"), QString(), true);

    // The empty-window page: a bordered label and a button in the middle of
    // the window, above the central widget.
    buttonFrame = new QFrame(this);
    buttonFrame->setObjectName(QStringLiteral("buttonFrame"));
    buttonFrame->setFrameShape(QFrame::NoFrame);
    auto* grid = new QGridLayout(buttonFrame);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // Expanding spacers on all four sides push the content into the middle, which is row 2,
    // columns 1 to 3. The page keeps its natural size while the window grows.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1, 1, 3);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 4);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1, 1, 3);

    frameOuter = new QFrame(buttonFrame);
    frameOuter->setObjectName(QStringLiteral("frameOuter"));
    frameOuter->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(frameOuter);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));

    frameLabel = new QFrame(frameOuter);
    frameLabel->setObjectName(QStringLiteral("frameLabel"));
    // The rule names this one frame. QLabel is itself a QFrame, so a plain QFrame rule would draw
    // a second border around the text inside.
    frameLabel->setStyleSheet(QStringLiteral("QFrame#frameLabel{border:1px solid gray; border-radius:5px}"));
    auto* labelLayout = new QVBoxLayout(frameLabel);
    labelLayout->setObjectName(QStringLiteral("verticalLayout"));
    labelLayout->setContentsMargins(7, 7, 7, 7);
    // The text here and on the button below is a placeholder that UpdateEmptyWindowPage() replaces
    // before the page is painted.
    labelEmptyWindow = new QLabel(QStringLiteral("TextLabel"), frameLabel);
    labelEmptyWindow->setObjectName(QStringLiteral("labelEmptyWindow"));
    labelEmptyWindow->setAlignment(Qt::AlignCenter);
    labelLayout->addWidget(labelEmptyWindow);
    outer->addWidget(frameLabel);
    outer->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed));

    buttonFrameInner = new QFrame(frameOuter);
    buttonFrameInner->setObjectName(QStringLiteral("buttonFrameInner"));
    buttonFrameInner->setFrameShape(QFrame::NoFrame);
    auto* inner = new QHBoxLayout(buttonFrameInner);
    inner->setObjectName(QStringLiteral("horizontalLayout"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonEmptyWindow = new QPushButton(QStringLiteral("Text"), buttonFrameInner);
    buttonEmptyWindow->setObjectName(QStringLiteral("buttonEmptyWindow"));
    inner->addWidget(buttonEmptyWindow);
    inner->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addWidget(buttonFrameInner);

    grid->addWidget(frameOuter, 2, 1, 1, 3);
}

// Connects the window to its own signals as well as to its widgets. A change is thus made by
// emitting a signal, and its effect on this object happens in the matching slot, alongside any
// outside listeners.
void CWindow::ConnectSignals()
{
    connect(m_deactivateTimer, &QTimer::timeout, this, &CWindow::OnDeactivateTimerTimeout);
    ConnectAction(this, actionWinAdd, this, &CWindow::OnActionAddTriggered);
    ConnectAction(this, actionWinClear, this, &CWindow::OnActionClearTriggered);
    for (QAction* a : {actionWinSetDisplayFormatAuto, actionWinSetDisplayFormatBinary, actionWinSetDisplayFormatChar,
                       actionWinSetDisplayFormatDec, actionWinSetDisplayFormatHex})
        ConnectAction(this, a, this, &CWindow::OnActionSetDispFormTriggered);
    ConnectAction(this, actionWinShowToolbar, this, &CWindow::OnActionShowToolbarTriggered);
    if (buttonEmptyWindow)
        connect(buttonEmptyWindow, &QPushButton::clicked, this, &CWindow::OnEmptyWindowButtonClicked);

    connect(this, &CWindow::ContentChanged, this, &CWindow::OnContentChanged);
    connect(this, &CWindow::DisplayFormatChanged, this, &CWindow::OnDisplayFormatChanged);
    connect(this, &CWindow::SizeChanged, this, &CWindow::OnSizeChanged);
    connect(this, &CWindow::StateChanged, this, &CWindow::OnStateChanged);
    connect(this, &CWindow::ActivationChanged, this, &CWindow::OnActivationChanged);
    connect(this, &CWindow::FocusChanged, this, qOverload<bool>(&CWindow::OnFocusChanged));
    connect(this, &CWindow::VisibilityChanged, this, &CWindow::OnVisibilityChanged);
    // The application reports each change of focus to all windows, and the slot sorts out whether
    // this one is concerned. The overload has to be named because OnFocusChanged() also exists
    // with a bool.
    connect(qApp, &QApplication::focusChanged, this, qOverload<QWidget*, QWidget*>(&CWindow::OnFocusChanged));
    connect(this, &CWindow::FloatingStateChanged, this, &CWindow::OnFloatingStateChanged);
    connect(this, &CWindow::FlagChanged, this, &CWindow::OnFlagChanged);
}

// Cuts the connections that lead into this window and takes it off the live list. Calling it again
// does no harm, as there is nothing left to disconnect or erase, so a subclass destructor may call
// it early.
void CWindow::DisconnectIncoming()
{
    // A window's own signals, its children's (destroyed after its
    // destructor ran) and the application's focus changes would otherwise
    // reach slots of a class whose part of the object is already gone.
    disconnect(this, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // The application object may already be gone when a window is destroyed late in shutdown.
    if (qApp)
        QObject::disconnect(qApp, nullptr, this, nullptr);
    std::erase(WindowsHearingCallStack(), this);
}

// All windows receive the same two arrays, which belong to the caller. A window that wants to keep
// the values has to copy them during the call.
void CWindow::HandCallFrameEvaluated(int frame, U32 count, U64* values, U8* states)
{
    HandToLiveWindows([&](CWindow* window) { window->OnCallFrameEvaluated(frame, count, values, states); });
}

void CWindow::HandCallStackUnwound()
{
    HandToLiveWindows([](CWindow* window) { window->OnCallStackUnwinded(); });
}

// ---------------------------------------------------------------- Helpers

bool CWindow::IsCurrentHaltPC(U64 pc)
{
    return IsHaltPCCurrent(pc, ReadWindowDeviceState());
}

// Searches all levels below the widget but does not consider the widget itself. With several
// windows inside, one of them is returned.
CWindow* CWindow::FindChildWindow(QWidget* widget)
{
    return widget ? widget->findChild<CWindow*>() : nullptr;
}

// Starts with the widget itself and goes up. A top-level widget is still tested, but the search
// ends there, so a separate dialog is not attributed to the window that happens to be its parent.
CWindow* CWindow::FindParentWindow(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* window = qobject_cast<CWindow*>(w))
            return window;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void CWindow::AddMenuSeparator(QMenu* menu, const QString& text)
{
    ::AddMenuSeparator(menu, text);
}

// Searches all levels, so bars of nested views count too. This is why the scroll methods check how
// many there are.
QList<QScrollBar*> CWindow::ScrollBars() const
{
    return findChildren<QScrollBar*>();
}

// ---------------------------------------------------------------- Base slots

void CWindow::ApplyEditFocus() {}
void CWindow::BackupState(int) {}
// There is no data to drop at this level. The signal leads to OnContentChanged(), which switches
// to the empty page if IsEmpty() now says so.
void CWindow::Clear()
{
    emit ContentChanged();
}
void CWindow::ClearStateBackup() {}
void CWindow::CollapseAll() {}
void CWindow::CancelOperation() {}
void CWindow::ExpandAll() {}
U8 CWindow::GetDisplayFormat()
{
    return U8(m_displayFormat);
}
QStringList CWindow::GetAliasNames()
{
    return LegacyNamesOf(GetName());
}
// The parent's name takes precedence, so a window in a dock goes by the dock's name. SetName()
// writes both to keep them in step.
QString CWindow::GetName() const
{
    return parentWidget() ? parentWidget()->objectName() : objectName();
}
QString CWindow::GetDisplayName()
{
    return GetName();
}
QString CWindow::GetWindowTitle()
{
    return m_title;
}
QString CWindow::GetClearAllPostfix()
{
    return GetName();
}
QString CWindow::GetEmptyWindowText(DEBUG_STATES state)
{
    switch (state) {
    case DEBUG_STATE_RUNNING:
        return QStringLiteral("Program running");
    case DEBUG_STATE_NO_CONNECTION:
        return QStringLiteral("No target connection");
    default:
        return QStringLiteral("No data");
    }
}
QString CWindow::GetEmptyWindowButtonText(DEBUG_STATES)
{
    return {};
}
// The global position is mapped back because the event may come from a child widget, whose local
// coordinates would be off.
QPoint CWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    return event ? mapFromGlobal(event->globalPos()) : QPoint();
}
CDockWindow* CWindow::GetDock() const
{
    for (QWidget* w = const_cast<CWindow*>(this); w; w = w->parentWidget()) {
        if (auto* dock = qobject_cast<CDockWindow*>(w))
            return dock;
    }
    return nullptr;
}
QString CWindow::GetStatusText()
{
    return {};
}
WINDOW_FLAGS CWindow::GetFlags()
{
    return m_flags;
}
bool CWindow::HasFocus()
{
    return m_hasFocus;
}
// Old names are accepted as well: "Breakpoints" is first mapped to "Break & Tracepoints" and then
// compared with both names of the window.
bool CWindow::IsMatched(const QString& text)
{
    const QString name = MapLegacyWindowName(text);
    return GetName() == name || GetDisplayName() == name;
}
bool CWindow::IsContentsModifiable()
{
    return TestFlag(WF_CONTENTS_MODIFIABLE);
}
bool CWindow::IsEnabled()
{
    return m_enabled;
}
bool CWindow::IsEmpty()
{
    return false;
}
// Open includes the case of a dock that lies behind another tab; IsVisible() alone would miss it.
bool CWindow::IsOpen()
{
    return IsVisible() || IsObscured();
}
// Tells whether the user can see the window, which is more than Qt's isVisible(). A docked window
// behind another tab counts as shown for Qt but has an empty visible region. A floating dock has
// no tabs to check, and a window inside a dialog is taken as visible.
bool CWindow::IsVisible()
{
    if (CDockWindow* dock = GetDock()) {
        if (dock->isFloating())
            return dock->isVisible();
        return !dock->visibleRegion().isEmpty();
    }
    for (QWidget* w = this; w; w = w->parentWidget()) {
        if (qobject_cast<QDialog*>(w))
            return true;
    }
    // A top-level window's own visible region is empty once opaque children
    // cover it all, though it is on screen.
    if (isWindow())
        return isVisible();
    return !visibleRegion().isEmpty();
}
// The parent has not been hidden, yet nothing of the window can be seen, as with a dock behind
// another tab.
bool CWindow::IsObscured()
{
    QWidget* parent = parentWidget();
    return parent && !parent->isHidden() && !IsVisible();
}
bool CWindow::IsFloating()
{
    CDockWindow* dock = GetDock();
    return dock && dock->isFloating();
}
bool CWindow::IsActive()
{
    return m_active;
}
bool CWindow::IsUpdating()
{
    return false;
}
bool CWindow::IsEscapeKeyOpActive()
{
    return false;
}
bool CWindow::IsBackgrMemAccRequired()
{
    return false;
}
int CWindow::PerformAction(int, QVariant, QVariant, QVariant, QVariant)
{
    return -1;
}
void CWindow::Repaint()
{
    update();
}
void CWindow::RestoreState(int, U32) {}
// Refits the tool bar to the font the window has now. The arguments are not applied here, so a new
// font has to be in place before this runs.
void CWindow::SetFont(int, QFont&)
{
    UpdateToolBarHeight();
}
void CWindow::SetColor(int, QColor&) {}
void CWindow::SetPreference(int, I64) {}
// Keeps the title in a member of its own instead of passing it to Qt, and asks the parent to
// repaint. An unchanged title causes no repaint.
void CWindow::SetWindowTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (parentWidget())
        parentWidget()->update();
}
void CWindow::ShowContextMenu(QPoint pos)
{
    OnContextMenuRequested(pos);
}
void CWindow::SetSrcLanguage(int) {}
void CWindow::SetUpdateMode(WIN_UPDATE_MODES mode)
{
    m_updateMode = mode;
}
// Tracks a state of the window's own and leaves Qt's enabled flag alone. The signal leads through
// OnStateChanged() to a refresh of the content.
void CWindow::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit StateChanged(enabled);
}
void CWindow::SetActive(bool active)
{
    // The timer is stopped even if the window is already active. Otherwise a timeout started by
    // the last resume would still deactivate a window that has just been activated again.
    if (active)
        m_deactivateTimer->stop();
    if (active == m_active)
        return;
    m_active = active;
    emit ActivationChanged(active);
    Repaint();
}

// Scrolling acts only on windows with one or two scroll bars.
void CWindow::ScrollToTop()
{
    const auto bars = ScrollBars();
    if (bars.isEmpty() || bars.size() > 2)
        return;
    for (QScrollBar* bar : bars) {
        if (bar->orientation() == Qt::Vertical)
            bar->setValue(bar->minimum());
    }
}
void CWindow::ScrollToBottom()
{
    const auto bars = ScrollBars();
    if (bars.isEmpty() || bars.size() > 2)
        return;
    for (QScrollBar* bar : bars) {
        if (bar->orientation() == Qt::Vertical)
            bar->setValue(bar->maximum());
    }
}
// Steps far past the end and lets setValue() clamp the result to the bar's range. This reaches the
// end as long as the range is no wider than 65535.
void CWindow::ScrollToLeft()
{
    ScrollBy(-65535, 0);
}
void CWindow::ScrollToRight()
{
    ScrollBy(65535, 0);
}
// Horizontal bars move by dx and vertical ones by dy, so a zero leaves that direction where it is.
void CWindow::ScrollBy(int dx, int dy)
{
    const auto bars = ScrollBars();
    if (bars.isEmpty() || bars.size() > 2)
        return;
    for (QScrollBar* bar : bars)
        bar->setValue(bar->value() + (bar->orientation() == Qt::Horizontal ? dx : dy));
}

void CWindow::SetName(const QString& name)
{
    setObjectName(name);
    if (parentWidget())
        parentWidget()->setObjectName(name);
}
// The argument may combine several flags. The signal is sent even if nothing changed, so listeners
// have to cope with repeats.
void CWindow::SetFlag(WINDOW_FLAGS flags, bool on)
{
    if (on)
        m_flags |= flags;
    else
        m_flags &= ~flags;
    emit FlagChanged(flags, on);
}
// Stores nothing itself: OnDisplayFormatChanged() receives the signal, keeps the number and
// updates the ticks. While the window's signals are blocked, the format therefore stays as it was.
void CWindow::SetDisplayFormat(int format)
{
    emit DisplayFormatChanged(format);
}
// One common bit is enough: for a mask of two flags the answer is true if either is set.
bool CWindow::TestFlag(WINDOW_FLAGS flags)
{
    return (m_flags & flags) != 0;
}
void CWindow::Update(U64, U8) {}

void CWindow::OnTimeSelected(I64) {}
void CWindow::OnSrcLocSelected(CSrcLoc, int) {}
void CWindow::OnFuncSelected(ELF_SYM_HANDLE) {}
void CWindow::OnSymbolSelected(U64) {}
void CWindow::OnInstSelected(U64) {}
void CWindow::OnBacktraceSelected(I64) {}
void CWindow::OnBacktraceSelectionChanged(I64) {}
void CWindow::OnCallFrameEvaluated(int, U32, U64*, U8*) {}
void CWindow::OnCallStackUnwinded() {}
void CWindow::OnSysVarChanged(int, I64) {}
void CWindow::OnPluginLoaded(QString, int) {}
void CWindow::OnPluginUnloaded(QString, int) {}
void CWindow::OnPluginReconfigured(QString, int) {}
void CWindow::OnDebugSnapshotLoaded() {}
void CWindow::OnProgramFileOpened(QString) {}
void CWindow::OnProgramFileAboutToDownload(QString) {}
void CWindow::OnProgramFileDownloaded(QString) {}
void CWindow::OnProjectFileOpened(QString) {}
void CWindow::OnProjectFileClosed(QString)
{
    if (TestFlag(WF_CLEAR_ON_PROJECT_CLOSE))
        Clear();
}
void CWindow::OnProjectFileAboutToOpen(QString) {}
void CWindow::OnTimeReferencesChanged()
{
    Repaint();
}
void CWindow::OnInstCacheInited() {}
bool CWindow::OnPaint(QWidget*)
{
    return false;
}

// Turns focus changes between widgets into changes between windows. Moving from one field to
// another in the same window gives the same window twice and is ignored. When focus passes from
// one window to another, each of the two handles its own half.
void CWindow::OnFocusChanged(QWidget* old, QWidget* now)
{
    CWindow* before = FocusWindowOf(old);
    CWindow* after = FocusWindowOf(now);
    if (before == after)
        return;
    if (before == this) {
        // The member is set before the signal so that listeners asking HasFocus() get the new
        // state.
        m_hasFocus = false;
        emit FocusChanged(false);
    } else if (after == this) {
        m_hasFocus = true;
        emit FocusChanged(true);
        emit StatusTextChanged();
    }
}

void CWindow::OnDragEnter(QDragEnterEvent*) {}
void CWindow::OnDragLeave(QDragLeaveEvent*) {}
void CWindow::OnDragMove(QDragMoveEvent*) {}
void CWindow::OnDragDrop(QDropEvent*) {}
void CWindow::OnDisplayFormatChanged(int format)
{
    m_displayFormat = format;
    UpdateActions();
}
void CWindow::OnSizeChanged(int, int) {}
void CWindow::OnFlagChanged(WINDOW_FLAGS flags, bool on)
{
    // Compares for exactly this flag, so the action is not updated when the flag is set as part of
    // a larger mask.
    if (flags == WF_TOOL_BAR_SHOWN)
        actionWinShowToolbar->setChecked(on);
}
void CWindow::OnFocusChanged(bool on)
{
    if (CDockWindow* dock = GetDock())
        dock->SetHighlighted(on);
}
void CWindow::OnStateChanged(bool)
{
    OnContentChanged();
}
void CWindow::OnStatusChanged() {}
void CWindow::OnGestureEvent(QGestureEvent* event)
{
    if (!event)
        return;
    if (auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture)))
        OnPinchGestureEvent(pinch);
}
void CWindow::OnPinchGestureEvent(QPinchGesture*) {}
void CWindow::OnFloatingStateChanged(bool) {}
// Makes up for updates that PassesUpdateGate() held back while the window was out of sight. With
// the target halted at 0x8000 this calls Update(0x8000, 0). While it runs there is no valid PC, so
// the call passes all ones and 1.
void CWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        const WindowDeviceState state = ReadWindowDeviceState();
        Update(state.running ? U64_ALL_ONES : state.haltPc, state.running ? 1 : 0);
    } else if (TestFlag(WF_CLEAR_WHEN_HIDDEN)) {
        Clear();
    }
}
void CWindow::OnActivationChanged(bool) {}
void CWindow::OnContextMenuRequested(QPoint) {}
void CWindow::OnGuiInitComplete() {}
void CWindow::OnEmptyWindowButtonClicked() {}

// Shows or hides the central widget according to IsEmpty() and refreshes the actions. A hidden
// central widget leaves room for the empty-window page, which paintEvent() brings up.
void CWindow::OnContentChanged()
{
    // Lifts any size limits left from the former content, which might not suit the new one.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (QWidget* central = centralWidget()) {
        if (IsEmpty()) {
            // Has to be read before hiding: Qt takes the focus from a hidden widget, and
            // OnFocusChanged() would then already have cleared the state. The window takes the
            // focus itself so that it does not wander to another one.
            const bool hadFocus = HasFocus();
            ShowCentralWidget(false);
            if (hadFocus)
                setFocus();
        } else {
            ShowCentralWidget(true);
            QWidget* proxy = focusProxy();
            if (hasFocus() && proxy && !proxy->hasFocus())
                proxy->setFocus();
            Q_UNUSED(central);
        }
    }
    UpdateActions();
}

void CWindow::OnActionAddTriggered() {}

// Asks first if the window is flagged for it, and any answer but 1 cancels. The clearing goes
// through the command with the window's name, not through a direct call of Clear().
void CWindow::OnActionClearTriggered()
{
    if (TestFlag(WF_CONFIRM_CLEAR) && ConfirmClearAction(qobject_cast<QAction*>(sender())) != 1)
        return;
    ExecuteCommand(kCmdWindowClear, GetName());
}

// Passes on whichever action triggered the slot. sender() is valid only while a signal is being
// delivered, so a direct call emits nothing.
void CWindow::OnActionTriggered()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        emit ActionTriggered(action);
}

void CWindow::OnActionPerformed()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        emit ActionPerformed(action);
}

// Translates the action into the name of a format constant and issues a command: the hexadecimal
// action sends "DISPLAY_FORMAT_HEX". The stored format is not touched here; it changes when
// DisplayFormatChanged arrives. Any other sender is ignored.
void CWindow::OnActionSetDispFormTriggered()
{
    const QObject* from = sender();
    const char* constant = nullptr;
    if (from == actionWinSetDisplayFormatAuto)
        constant = "DISPLAY_FORMAT_DEFAULT";
    else if (from == actionWinSetDisplayFormatBinary)
        constant = "DISPLAY_FORMAT_BINARY";
    else if (from == actionWinSetDisplayFormatDec)
        constant = "DISPLAY_FORMAT_DEC";
    else if (from == actionWinSetDisplayFormatHex)
        constant = "DISPLAY_FORMAT_HEX";
    else if (from == actionWinSetDisplayFormatChar)
        constant = "DISPLAY_FORMAT_CHAR";
    if (!constant)
        return;
    ExecuteCommand(kCmdWindowSetDisplayFormat, GetName(), QString::fromLatin1(constant));
}

// The action's tick states the wanted visibility. Without a tool bar there is nothing to do.
void CWindow::OnActionShowToolbarTriggered()
{
    if (m_toolBar)
        m_toolBar->setVisible(actionWinShowToolbar->isChecked());
}

void CWindow::OnDeactivateTimerTimeout()
{
    SetActive(false);
}
void CWindow::OnOpened()
{
    m_opened = true;
}
void CWindow::OnClosed()
{
    m_opened = false;
}
void CWindow::OnWindowOpened(CWindow* window)
{
    if (window == this)
        OnOpened();
}
void CWindow::OnWindowClosed(CWindow* window)
{
    if (window == this)
        OnClosed();
}

// ---------------------------------------------------------------- Operations

void CWindow::UpdateContent()
{
    OnContentChanged();
    UpdateActions();
}

// Adds the same action objects that the window uses elsewhere, so ticks and shortcuts agree
// without extra work. The order follows the shortcuts Alt+1 to Alt+5.
void CWindow::AddDisplayFormatMenu(QPoint, QMenu* menu)
{
    if (!menu)
        return;
    QMenu* sub = menu->addMenu(QStringLiteral("Display &All As"));
    sub->addAction(actionWinSetDisplayFormatAuto);
    sub->addAction(actionWinSetDisplayFormatHex);
    sub->addAction(actionWinSetDisplayFormatDec);
    sub->addAction(actionWinSetDisplayFormatBinary);
    sub->addAction(actionWinSetDisplayFormatChar);
}

// Derives the state of the shared actions from the window, so it can be called at any time after
// BuildForm() and as often as needed.
void CWindow::UpdateActions()
{
    const bool hasContent = !IsEmpty();
    actionWinClear->setVisible(hasContent);
    actionWinClear->setEnabled(hasContent);
    // The stored number is compared with one value per action: 16 ticks hexadecimal and unticks
    // the rest. A number outside these five leaves all of them unticked.
    actionWinSetDisplayFormatAuto->setChecked(m_displayFormat == 0);
    actionWinSetDisplayFormatBinary->setChecked(m_displayFormat == 2);
    actionWinSetDisplayFormatChar->setChecked(m_displayFormat == 8);
    actionWinSetDisplayFormatDec->setChecked(m_displayFormat == 10);
    actionWinSetDisplayFormatHex->setChecked(m_displayFormat == 16);
    // Asks isHidden() instead of isVisible(), because a tool bar that is switched on also counts
    // as not visible while its window is off screen.
    actionWinShowToolbar->setChecked(m_toolBar && !m_toolBar->isHidden());
}

// Builds the bar from the actions the window has at this moment, so a subclass has to add its own
// beforehand. The bar ends up hidden and appears through the toolbar action.
void CWindow::CreateToolBar()
{
    QToolBar* bar = findChild<QToolBar*>();
    if (!bar)
        bar = new QToolBar(this);
    m_toolBar = bar;
    // An expanding blank label at the front pushes the buttons to the right edge.
    auto* spacer = new QLabel(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bar->addWidget(spacer);
    for (QAction* action : actions()) {
        // The buttons show icons, so actions without one, such as the toolbar switch, are left
        // out.
        if (!action->icon().isNull() && !action->toolTip().isEmpty())
            bar->addAction(action);
    }
    // The bar creates a button when an action is added, so this loop has to come after the one
    // above. Halving the interval doubles the repeat rate: 100 ms becomes 50 ms.
    for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoRepeatInterval(button->autoRepeatInterval() / 2);
        button->setFixedWidth(22);
    }
    bar->setMovable(false);
    // Taking the bar out and adding it again puts a bar that already existed into the top area as
    // well.
    removeToolBar(bar);
    addToolBar(Qt::TopToolBarArea, bar);
    UpdateToolBarHeight();
    bar->hide();
}

void CWindow::UpdateToolBarHeight()
{
    // The bar is 9 pixels higher than a text line: a font height of 16 gives 25. Before
    // CreateToolBar() there is no bar to adjust.
    if (m_toolBar)
        m_toolBar->setFixedHeight(fontMetrics().height() + 9);
}

void CWindow::ShowCentralWidget(bool on)
{
    if (QWidget* central = centralWidget())
        central->setVisible(on);
}

// ---------------------------------------------------------------- Target events

bool CWindow::PassesUpdateGate()
{
    // Decides whether an update is worth doing now. In the other modes it always is; a window
    // skipped here catches up in OnVisibilityChanged().
    switch (m_updateMode) {
    case WIN_UPDATE_WHEN_VISIBLE:
        return IsVisible();
    case WIN_UPDATE_WHEN_OPEN:
        return IsOpen();
    default:
        return true;
    }
}

// The common path for halt, reset and a changed execution state. Activation comes first, so a
// flagged window is marked active even if the update is then skipped.
void CWindow::FollowHalt(U64 pc, U8 running)
{
    if (TestFlag(WF_ACTIVATE_ON_TARGET_EVENTS))
        SetActive(true);
    // The target may have moved on by the time the event arrives. Updating for an old PC would
    // show outdated data, so the event is dropped and left to a later one.
    if (!IsCurrentHaltPC(pc)) {
        qDebug().noquote() << QStringLiteral("Not updating window ") + GetName()
                + QStringLiteral(" as PC is superseeded");
        return;
    }
    if (!PassesUpdateGate())
        return;
    Update(pc, running);
    // The empty page shows text that depends on the debug state, so it is repainted even though no
    // content arrived.
    if (IsEmpty())
        Repaint();
    UpdateActions();
}

void CWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS)
{
    FollowHalt(pc, 0);
}

void CWindow::OnDeviceResetDone(U64 pc, RESET_MODES)
{
    FollowHalt(pc, 0);
}

void CWindow::OnDeviceSetExecStateDone(U64 pc, U8 pcState, U64, U8)
{
    FollowHalt(pc, pcState);
}

// Applies the same checks as FollowHalt() but drops an outdated step without a log entry and
// leaves the actions as they are.
void CWindow::OnDeviceStepped(U64 pc)
{
    if (TestFlag(WF_ACTIVATE_ON_TARGET_EVENTS))
        SetActive(true);
    if (!IsCurrentHaltPC(pc) || !PassesUpdateGate())
        return;
    Update(pc, 0);
    if (IsEmpty())
        Repaint();
}

void CWindow::OnDeviceResumeDone(RESUME_MODES)
{
    if (IsEmpty())
        Repaint();
    // Deactivation is delayed by 500 ms. If the target halts again after, say, 200 ms,
    // SetActive(true) stops the timer and the window stays active without flicker.
    if (TestFlag(WF_ACTIVATE_ON_TARGET_EVENTS))
        m_deactivateTimer->start(500);
    UpdateActions();
}

void CWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    Repaint();
    UpdateActions();
}

void CWindow::OnDeviceDisconnectDone()
{
    // Clearing comes before the repaint, so the empty page can appear at once.
    if (TestFlag(WF_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateActions();
}

// Forwards a single breakpoint as a list of one, so a subclass can handle both cases in the list
// version. The pointer refers to the parameter and is valid only during the call; the three
// methods below work the same way.
void CWindow::OnDeviceSetBPDone(U64 address)
{
    OnDeviceSetBPsDone(1, &address);
}
void CWindow::OnDeviceSetBPFailed(U64 address)
{
    OnDeviceSetBPsFailed(1, &address);
}
void CWindow::OnDeviceClearBPDone(U64 address)
{
    OnDeviceClearBPsDone(1, &address);
}
void CWindow::OnDeviceClearBPFailed(U64 address)
{
    OnDeviceClearBPsFailed(1, &address);
}

// ---------------------------------------------------------------- Widget

QSize CWindow::sizeHint() const
{
    if (m_dock)
        return m_dock->sizeHint();
    return QSize(300, 300);
}

// Lets the window watch events without swallowing them: they all go on to the base class, and the
// result of OnPaint() is not used. Paint events are handled for any watched widget, the others
// only if the window filters its own events.
bool CWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            OnPaint(widget);
    } else if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            CToolTip::Instance()->Cancel();
            break;
        case QEvent::Gesture:
            OnGestureEvent(static_cast<QGestureEvent*>(event));
            break;
        case QEvent::DragEnter:
            OnDragEnter(static_cast<QDragEnterEvent*>(event));
            break;
        case QEvent::DragLeave:
            OnDragLeave(static_cast<QDragLeaveEvent*>(event));
            break;
        case QEvent::DragMove:
            OnDragMove(static_cast<QDragMoveEvent*>(event));
            break;
        case QEvent::Drop:
            OnDragDrop(static_cast<QDropEvent*>(event));
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget* central = centralWidget();
    // A hidden central widget means the empty page is showing, so the click gives the focus to the
    // parent.
    if (central && central->isHidden() && parentWidget())
        parentWidget()->setFocus();
    // Ignoring the event lets Qt offer the click to the parent widget.
    event->ignore();
}

// Only a window directly in a dock uses the empty page. With content the page is hidden before the
// normal painting; without content the background is filled, and the page, being a child widget,
// paints itself on top.
void CWindow::paintEvent(QPaintEvent* event)
{
    if (!m_dock) {
        QMainWindow::paintEvent(event);
        return;
    }
    if (IsEmpty()) {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        UpdateEmptyWindowPage();
    } else {
        buttonFrame->hide();
        QMainWindow::paintEvent(event);
    }
}

// Asks for the texts at each paint because they depend on the debug state. Without a connection
// the default label is "No target connection" and there is no button text, so just the label is
// shown. If both texts are empty the whole page is hidden.
void CWindow::UpdateEmptyWindowPage()
{
    const DEBUG_STATES state = DebugStateOf(ReadWindowDeviceState());
    const QString text = GetEmptyWindowText(state);
    const QString buttonText = GetEmptyWindowButtonText(state);
    const bool show = !text.isEmpty() || !buttonText.isEmpty();
    buttonFrame->setVisible(show);
    if (!show)
        return;
    // The page lies in no layout of the window, so it has to be fitted to the window's area by
    // hand.
    if (buttonFrame->geometry() != rect())
        buttonFrame->setGeometry(rect());
    buttonFrameInner->setVisible(!buttonText.isEmpty());
    frameLabel->setVisible(!text.isEmpty());
    buttonEmptyWindow->setText(QLatin1Char(' ') + buttonText + QLatin1Char(' '));
    labelEmptyWindow->setText(text);
    // Painting is under way: lay the page out now, so that new texts are not
    // drawn in the old sizes.
    buttonFrame->layout()->activate();
}

void CWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit SizeChanged(width(), height());
}

void CWindow::showEvent(QShowEvent* event)
{
    // Removes size limits before the window appears, as OnContentChanged() does, so that the
    // surrounding layout is free to size it.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QMainWindow::showEvent(event);
}
