/*
 * Builds the source viewer, an editor with document tabs and two combo boxes above it and a side
 * bar beside it, and connects them to the window's slots. BuildForm has to run before anything
 * uses ui, and ConnectSignals after the timers exist. A new program counter enters through Update,
 * which moves the PC display and the header bar. Caret moves go out as SrcLocSelected or
 * InstSelected, and selections made elsewhere come back in through OnSrcLocSelected. The editor
 * can hold instruction rows between source rows, so a text row is not the same as a line number.
 */
#include "views/source/CSourceWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "foundation/SysVars.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "ui/ConnectAction.h"
#include "ui/WidgetHelpers.h"
#include "views/source/CSourceEditor.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// Becomes null by itself when the window is destroyed, so ExistingInstance does not return a
// dangling pointer.
QPointer<CSourceWindow> g_sourceWindow;

// The window owns the action, but the action is not added to it here; OnGuiInitComplete does that.
// icon may be null for an action with text alone.
QAction* MakeFormAction(QWidget* window, const char* name, const char* text, const char* icon, bool enabled,
                        bool checkable = false)
{
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setText(QString::fromUtf8(text));
    if (icon)
        action->setIcon(GetIcon(QString::fromLatin1(icon)));
    action->setEnabled(enabled);
    action->setCheckable(checkable);
    return action;
}

// Close buttons use the disabled image until the mouse is over them. The scroller width of 0 hides
// the tab bar's scroll arrows even though BuildForm turns scroll buttons on.
const char* const kTabWidgetStyle =
    "QTabBar::close-button {image: url(:/Resources/Icons/cross-disabled.png)} \n"
    "QTabBar::close-button:hover {image: url(:/Resources/Icons/cross.png)}\n"
    "QTabBar::tab{margin-left:-4px; left:4px; right:4px}\n"
    "QTabBar::tab {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px}\n"
    "QTabBar::tab:selected{font-weight:bold}\n"
    "QTabBar::tab:selected{color:white}\n"
    "QTabBar::tab:selected{background:white}\n"
    "QTabBar::scroller {width: 0px}\n"
    "QTabWidget::tab-bar{left:0px}\n"
    "QTabBar{qproperty-drawBase:0}\n\n\n";

} // namespace

// Parent and flags count only for the call that creates the window; later calls ignore them.
CSourceWindow* CSourceWindow::Instance(QWidget* parent, Qt::WindowFlags flags)
{
    if (!g_sourceWindow)
        g_sourceWindow = new CSourceWindow(parent, flags);
    return g_sourceWindow;
}

CSourceWindow* CSourceWindow::ExistingInstance()
{
    return g_sourceWindow;
}

// The order matters: widgets first, then their settings, then the timers, then the signals.
// CloseAll comes last, when everything it might touch exists.
CSourceWindow::CSourceWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("Source"), flags)
{
    BuildForm();
    LinkWidgetActions(this);
    setContextMenuPolicy(Qt::CustomContextMenu);

    // Focus given to the side bar or the tab widget passes to the window, and from there to the
    // editor through the window's own proxy, so typing ends up in the text.
    ui.sideBar->setFocusProxy(this);
    ui.sideBar->setFocusPolicy(Qt::NoFocus);
    ui.tabWidget->setFocusProxy(this);
    ui.tabWidget->setFocusPolicy(Qt::TabFocus);
    ui.comboBoxScope->setFocusPolicy(Qt::TabFocus);
    ui.comboBoxSymbols->setFocusPolicy(Qt::TabFocus);
    setFocusProxy(ui.textEditor);

    CSourceEditor* editor = ui.textEditor;
    // The scroll bars are separate widgets in the grid, not the editor's built-in ones, so the
    // editor has to be handed them and told of their movements.
    editor->SetScrollBars(ui.horizontalScrollBar, ui.verticalScrollBar);
    // Qt calls slots in the order they were connected. Because these connections precede the ones
    // in ConnectSignals, the editor has handled a scroll before the window's slot updates the side
    // bar.
    connect(ui.horizontalScrollBar, &QScrollBar::valueChanged, editor, &CSourceEditor::OnHScrollBarValueChanged);
    connect(ui.verticalScrollBar, &QScrollBar::valueChanged, editor, &CSourceEditor::OnVScrollBarValueChanged);
    // A line number frequency of 0 turns the numbers off; other values turn them on.
    editor->SetLineNumbersShown(SysVarValue(SysVarAt(PREF_LINE_NUMBER_FREQ)) != 0);
    editor->SetExpansionIndicatorsShown(SysVarValue(SysVarAt(PREF_SHOW_EXP_INDICATORS)) != 0);
    // The font has to be set before GetLineHeight is read below, since the side bar takes its row
    // height from it.
    editor->OnFontChanged(GetApplicationFont(FONT_SRC_CODE));

    // Removes the placeholder tabs made in BuildForm. removeTab does not delete the page, so that
    // is done by hand. The tab signals are not connected yet, so none of this reaches
    // OnTabIndexChanged.
    while (ui.tabWidget->count() > 0) {
        QWidget* page = ui.tabWidget->widget(0);
        ui.tabWidget->removeTab(0);
        delete page;
    }
    ui.tabWidget->setDocumentMode(true);
    InitTabBarArrowButton();
    GetTabBar()->setContextMenuPolicy(Qt::CustomContextMenu);

    // Gives a disabled box the background of an active one, so the header bar does not turn grey
    // when its boxes are disabled.
    for (QComboBox* box : {ui.comboBoxScope, ui.comboBoxSymbols}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
        box->setPalette(palette);
    }

    // Falls back to 1 when the editor reports no height, so the side bar does not get a row height
    // of zero or less. A height of 18 gives icons of 13.
    const int rowHeight = editor->GetLineHeight() > 0 ? editor->GetLineHeight() : 1;
    ui.sideBar->SetLineHeight(rowHeight);
    ui.sideBar->ScaleIcons(rowHeight - 5);
    ui.sideBar->Clear();
    ui.sideBar->setVisible(true);

    // Both timers are made before ConnectSignals, which skips a timer that is still null; made
    // later, their timeouts would reach no slot.
    m_tooltipDelayTimer = new CTimer(this);
    m_tooltipDelayTimer->setSingleShot(true);
    m_tooltipDelayTimer->setInterval(50);
    m_headerBarUpdateTimer = new CTimer(this);
    m_headerBarUpdateTimer->setSingleShot(true);

    CSourceWindow::ConnectSignals();
    ConnectCommandSignals();

    if (!IsActive()) {
        SetActive(true);
        emit ActivationChanged(true);
        Repaint();
    }
    HighlightCallSites();
    HighlightPcLine();
    ui.sideBar->SetPcActive(true);
    ui.sideBar->LoadIcons();
    // Scaled a second time because LoadIcons has run since the first, so the icons just loaded fit
    // the row height too.
    ui.sideBar->ScaleIcons(rowHeight - 5);
    ui.sideBar->update();
    ui.actionSrcLockHeaderBar->setChecked(SysVarValue(SysVarAt(PREF_LOCK_HEADER_BAR)) != 0);
    // With these two flags off, open documents stay when the window is hidden or the device
    // disconnects.
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    emit FlagChanged(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    emit FlagChanged(WF_CLEAR_ON_DISCONNECT, false);
    CloseAll();
}

// Connections are cut before the base destructors run, so that no signal reaches a slot of a
// half-destroyed window. The project is a separate object that can go on emitting after this
// window is gone.
CSourceWindow::~CSourceWindow()
{
    DisconnectIncoming();
    if (m_project)
        QObject::disconnect(m_project, nullptr, this, nullptr);
}

// Creates widgets and actions without connecting them. The grid has three columns: tab bar, rule
// and header bar span all of them in rows 0 to 2, row 3 holds side bar, editor and vertical scroll
// bar, and row 4 the horizontal scroll bar.
void CSourceWindow::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SourceWindow"));
    resize(590, 432);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);

    ui.centralwidget = new QWidget(this);
    ui.centralwidget->setObjectName(QStringLiteral("centralwidget"));
    ui.centralwidget->setAutoFillBackground(true);
    ui.gridLayout_2 = new QGridLayout(ui.centralwidget);
    ui.gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    ui.gridLayout_2->setSpacing(0);
    ui.gridLayout_2->setContentsMargins(0, 0, 0, 0);

    ui.frameTabBar = new QFrame(ui.centralwidget);
    ui.frameTabBar->setObjectName(QStringLiteral("frameTabBar"));
    ui.frameTabBar->setFrameShape(QFrame::NoFrame);
    ui.frameTabBar->setFrameShadow(QFrame::Raised);
    ui.frameTabBar->setAutoFillBackground(true);
    ui.horizontalLayout_2 = new QHBoxLayout(ui.frameTabBar);
    ui.horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    ui.horizontalLayout_2->setSpacing(0);
    ui.horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    ui.spacerWidget = new QWidget(ui.frameTabBar);
    ui.spacerWidget->setObjectName(QStringLiteral("spacerWidget"));
    ui.horizontalLayout_2->addWidget(ui.spacerWidget);
    ui.tabWidget = new QTabWidget(ui.frameTabBar);
    ui.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // With a maximum height of 0 the tab bar takes no room until the limit is raised.
    ui.tabWidget->setMaximumHeight(0);
    ui.tabWidget->setTabPosition(QTabWidget::North);
    ui.tabWidget->setTabShape(QTabWidget::Triangular);
    ui.tabWidget->setIconSize(QSize(8, 8));
    ui.tabWidget->setUsesScrollButtons(true);
    ui.tabWidget->setDocumentMode(true);
    ui.tabWidget->setTabsClosable(true);
    ui.tabWidget->setMovable(true);
    ui.tabWidget->setFocusPolicy(Qt::TabFocus);
    ui.tabWidget->setStyleSheet(QString::fromLatin1(kTabWidgetStyle));
    // These two pages are just fillers, which the constructor removes before the window is used.
    auto* placeholder1 = new QWidget();
    placeholder1->setObjectName(QStringLiteral("tab_2"));
    ui.tabWidget->addTab(placeholder1, QStringLiteral(" Tab1.c"));
    auto* placeholder2 = new QWidget();
    placeholder2->setObjectName(QStringLiteral("tab"));
    ui.tabWidget->addTab(placeholder2, QStringLiteral(" Tab2.h"));
    ui.horizontalLayout_2->addWidget(ui.tabWidget, 1);
    ui.tabBarDropDownButton = new QToolButton(ui.frameTabBar);
    ui.tabBarDropDownButton->setObjectName(QStringLiteral("tabBarDropDownButton"));
    ui.tabBarDropDownButton->setMaximumSize(17, 10);
    ui.tabBarDropDownButton->setIcon(GetIcon(QStringLiteral("arrow-down.png")));
    ui.horizontalLayout_2->addWidget(ui.tabBarDropDownButton);
    ui.gridLayout_2->addWidget(ui.frameTabBar, 0, 0, 1, 3);

    ui.lineHeaderBarTop = new QFrame(ui.centralwidget);
    ui.lineHeaderBarTop->setObjectName(QStringLiteral("lineHeaderBarTop"));
    ui.lineHeaderBarTop->setFrameShape(QFrame::HLine);
    ui.lineHeaderBarTop->setFrameShadow(QFrame::Sunken);
    ui.lineHeaderBarTop->setStyleSheet(QStringLiteral("color:palette(light)"));
    ui.gridLayout_2->addWidget(ui.lineHeaderBarTop, 1, 0, 1, 3);

    ui.frameHeaderBar = new QFrame(ui.centralwidget);
    ui.frameHeaderBar->setObjectName(QStringLiteral("frameHeaderBar"));
    ui.frameHeaderBar->setFrameShape(QFrame::NoFrame);
    ui.frameHeaderBar->setFrameShadow(QFrame::Plain);
    ui.frameHeaderBar->setAutoFillBackground(true);
    ui.gridLayout = new QGridLayout(ui.frameHeaderBar);
    ui.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    ui.gridLayout->setSpacing(0);
    ui.gridLayout->setContentsMargins(0, 0, 0, 0);
    ui.comboBoxScope = new QComboBox(ui.frameHeaderBar);
    ui.comboBoxScope->setObjectName(QStringLiteral("comboBoxScope"));
    ui.comboBoxScope->setFrame(false);
    ui.gridLayout->addWidget(ui.comboBoxScope, 0, 0);
    ui.comboBoxSymbols = new QComboBox(ui.frameHeaderBar);
    ui.comboBoxSymbols->setObjectName(QStringLiteral("comboBoxSymbols"));
    ui.comboBoxSymbols->setFrame(false);
    ui.gridLayout->addWidget(ui.comboBoxSymbols, 0, 1);
    ui.line = new QFrame(ui.frameHeaderBar);
    ui.line->setObjectName(QStringLiteral("line"));
    ui.line->setFrameShape(QFrame::HLine);
    ui.line->setFrameShadow(QFrame::Sunken);
    ui.gridLayout->addWidget(ui.line, 1, 0, 1, 2);
    ui.gridLayout_2->addWidget(ui.frameHeaderBar, 2, 0, 1, 3);

    ui.sideBar = new CSideBar(ui.centralwidget);
    ui.sideBar->setObjectName(QStringLiteral("sideBar"));
    ui.sideBar->setMinimumWidth(20);
    ui.gridLayout_2->addWidget(ui.sideBar, 3, 0);
    ui.textEditor = new CSourceEditor(ui.centralwidget);
    ui.textEditor->setObjectName(QStringLiteral("textEditor"));
    ui.textEditor->setFocusPolicy(Qt::TabFocus);
    ui.textEditor->setAutoFillBackground(true);
    ui.textEditor->setFrameShape(QFrame::NoFrame);
    ui.gridLayout_2->addWidget(ui.textEditor, 3, 1);
    ui.verticalScrollBar = new QScrollBar(Qt::Vertical, ui.centralwidget);
    ui.verticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
    ui.gridLayout_2->addWidget(ui.verticalScrollBar, 3, 2);
    ui.horizontalScrollBar = new QScrollBar(Qt::Horizontal, ui.centralwidget);
    ui.horizontalScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    // Spans the side bar and editor columns, leaving the corner below the vertical scroll bar
    // empty.
    ui.gridLayout_2->addWidget(ui.horizontalScrollBar, 4, 0, 1, 2);
    setCentralWidget(ui.centralwidget);
    // Row 3 and column 1 alone stretch, so extra space goes to the editor while the bars around it
    // keep their size.
    ui.gridLayout_2->setRowStretch(3, 1);
    ui.gridLayout_2->setColumnStretch(1, 1);

    // In these calls the first boolean is the starting enabled state, and a second one makes the
    // action checkable, as for the execution counters. Actions created with false stay disabled
    // until other code enables them.
    ui.actionSrcShowPC = MakeFormAction(this, "actionSrcShowPC", "Go To &PC", "arrow-pc.png", true);
    ui.actionSrcBreakOnChange = MakeFormAction(this, "actionSrcBreakOnChange", "Break on &Change", "watchpoint-16.png", true);
    ui.actionSrcOpenIncludeFile =
        MakeFormAction(this, "actionSrcOpenIncludeFile", "Open Incl&ude File", "document-attribute-h.png", true);
    ui.actionSrcShowLine = MakeFormAction(this, "actionSrcShowLine", "Go To &Line...", nullptr, true);
    ui.actionSrcFindNext = MakeFormAction(this, "actionSrcFindNext", "Find Ne&xt", "document-search-result.png", true);
    ui.actionSrcFindNextUnderCursor =
        MakeFormAction(this, "actionSrcFindNextUnderCursor", "Find Ne&xt", "document-search-result.png", true);
    ui.actionSrcFindPrev = MakeFormAction(this, "actionSrcFindPrev", "Find Pre&vious", "document-search-result.png", true);
    ui.actionSrcShowNextDocument =
        MakeFormAction(this, "actionSrcShowNextDocument", "Show Ne&xt Document", "document-search-result.png", true);
    ui.actionSrcSetNextStmnt = MakeFormAction(this, "actionSrcSetNextStmnt", "Set Ne&xt Statement", "set-next-statement.png", false);
    ui.actionSrcSetNextPC = MakeFormAction(this, "actionSrcSetNextPC", "Set Ne&xt PC", "set-next-statement.png", false);
    ui.actionSrcRunToCursor = MakeFormAction(this, "actionSrcRunToCursor", "&Run To Cursor", "arrow-cursor.png", false);
    ui.actionSrcExpandLine = MakeFormAction(this, "actionSrcExpandLine", "E&xpand Line", nullptr, false);
    ui.actionSrcCollapseLine = MakeFormAction(this, "actionSrcCollapseLine", "C&ollapse Line", nullptr, false);
    ui.actionSrcExpandAllLines =
        MakeFormAction(this, "actionSrcExpandAllLines", "E&xpand All", "toggle-small-expand-all.png", false);
    ui.actionSrcCollapseAllLines =
        MakeFormAction(this, "actionSrcCollapseAllLines", "C&ollapse All", "toggle-small-all.png", false);
    ui.actionSrcShowPrevObsvPoint =
        MakeFormAction(this, "actionSrcShowPrevObsvPoint", "Previous O&bservation Point", nullptr, false);
    ui.actionSrcShowNextObsvPoint = MakeFormAction(this, "actionSrcShowNextObsvPoint", "Next O&bservation Point", nullptr, false);
    ui.actionSrcShowCodeProfile = MakeFormAction(this, "actionSrcShowCodeProfile", "&Execution Counters", nullptr, false, true);
    ui.actionSrcShowInstEncodings =
        MakeFormAction(this, "actionSrcShowInstEncodings", "&Instruction Encodings", nullptr, false, true);
    ui.actionSrcLockHeaderBar = MakeFormAction(this, "actionSrcLockHeaderBar", "Loc&k Header Bar", nullptr, false, true);
    ui.actionSrcResetCodeProfile = MakeFormAction(this, "actionSrcResetCodeProfile", "&Reset Execution Counters", nullptr, false);
    ui.actionSrcGotoHeaderFile =
        MakeFormAction(this, "actionSrcGotoHeaderFile", "Go To &Header File", "document-attribute-h.png", true);
    ui.actionSrcCut = MakeFormAction(this, "actionSrcCut", "Cut", "Cut.png", true);
    // Hides the icon in menus only; a tool bar that shows the action still has it.
    ui.actionSrcCut->setIconVisibleInMenu(false);
    ui.actionSrcPaste = MakeFormAction(this, "actionSrcPaste", "Paste", "Paste.png", true);
    ui.actionSrcPaste->setIconVisibleInMenu(false);
    ui.actionSrcSelectAll = MakeFormAction(this, "actionSrcSelectAll", "Select All", nullptr, true);
    // Limits the shortcuts to this window and its children, so the same keys go on working in
    // other windows' text fields.
    for (QAction* a : {ui.actionSrcCut, ui.actionSrcPaste, ui.actionSrcSelectAll})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// Meant to run once per window: a plain connect does not check for duplicates, so a second run
// would call each of those slots twice per signal. Most of the widgets are tested for null before
// they are connected.
void CSourceWindow::ConnectSignals()
{
    if (!ui.textEditor)
        return;
    CSourceEditor* editor = ui.textEditor;
    if (QScrollBar* bar = ui.verticalScrollBar) {
        connect(bar, &QScrollBar::valueChanged, this, &CSourceWindow::OnVerticalScrollbarValueChanged);
        connect(bar, &QScrollBar::rangeChanged, this, &CSourceWindow::OnVerticalScrollbarRangeChanged);
        connect(bar, &QScrollBar::actionTriggered, this, &CSourceWindow::OnVerticalScrollbarActionTriggered);
    }
    if (ui.horizontalScrollBar)
        connect(ui.horizontalScrollBar, &QScrollBar::actionTriggered, this,
                &CSourceWindow::OnHorizontalScrollbarActionTriggered);
    connect(editor, &CSourceEditor::CursorPositionChanged, this, &CSourceWindow::OnCursorPositionChanged);
    connect(editor, &CSourceEditor::TextSelectionChanged, this, &CSourceWindow::OnTextSelectionChanged);
    connect(editor, &CSourceEditor::LineExpansionStateToggled, this, &CSourceWindow::OnLineExpansionStateToggled);
    connect(editor, &CSourceEditor::LineExpansionRequested, this, &CSourceWindow::OnLineExpansionRequested);
    // The window's own slot is connected before the signal is passed on, so the window has handled
    // the change when its listeners hear of it.
    connect(editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::OnDocumentStateChanged);
    connect(editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::DocumentStateChanged);
    connect(editor, &CSourceEditor::DocumentEdited, this, &CSourceWindow::OnDocumentEdited);
    // Pairs each action with its slot. A new action needs an entry here, its creation in BuildForm
    // and a place in the list in OnGuiInitComplete; without the entry here, triggering it does
    // nothing.
    const struct {
        QAction* action;
        void (CSourceWindow::*handler)();
    } actions[] = {
        {ui.actionSrcShowPC, &CSourceWindow::OnActionShowPCTriggered},
        {ui.actionSrcBreakOnChange, &CSourceWindow::OnActionBreakOnChangeTriggered},
        {ui.actionSrcOpenIncludeFile, &CSourceWindow::OnActionOpenIncludeFileTriggered},
        {ui.actionSrcShowLine, &CSourceWindow::OnActionGotoLineTriggered},
        {ui.actionSrcFindNext, &CSourceWindow::OnActionFindNextTriggered},
        {ui.actionSrcFindNextUnderCursor, &CSourceWindow::OnActionFindNextUnderCursorTriggered},
        {ui.actionSrcFindPrev, &CSourceWindow::OnActionFindPrevTriggered},
        {ui.actionSrcShowNextDocument, &CSourceWindow::OnActionShowNextDocumentTriggered},
        {ui.actionSrcSetNextStmnt, &CSourceWindow::OnActionSetNextStmntTriggered},
        {ui.actionSrcSetNextPC, &CSourceWindow::OnActionSetNextPCTriggered},
        {ui.actionSrcRunToCursor, &CSourceWindow::OnActionRunToCursorTriggered},
        {ui.actionSrcExpandLine, &CSourceWindow::OnActionExpandLineTriggered},
        {ui.actionSrcCollapseLine, &CSourceWindow::OnActionCollapseLineTriggered},
        {ui.actionSrcExpandAllLines, &CSourceWindow::OnActionExpandAllLinesTriggered},
        {ui.actionSrcCollapseAllLines, &CSourceWindow::OnActionCollapseAllLinesTriggered},
        {ui.actionSrcShowPrevObsvPoint, &CSourceWindow::OnActionShowPrevObsvPointTriggered},
        {ui.actionSrcShowNextObsvPoint, &CSourceWindow::OnActionShowNextObsvPointTriggered},
        {ui.actionSrcShowCodeProfile, &CSourceWindow::OnActionShowCodeProfileTriggered},
        {ui.actionSrcShowInstEncodings, &CSourceWindow::OnActionShowInstEncodingsTriggered},
        {ui.actionSrcLockHeaderBar, &CSourceWindow::OnActionLockHeaderBarTriggered},
        {ui.actionSrcResetCodeProfile, &CSourceWindow::ResetExecCounters},
        {ui.actionSrcGotoHeaderFile, &CSourceWindow::OnActionGotoHeaderFileTriggered},
        {ui.actionSrcCut, &CSourceWindow::OnActionCutTriggered},
        {ui.actionSrcPaste, &CSourceWindow::OnActionPasteTriggered},
        {ui.actionSrcSelectAll, &CSourceWindow::OnActionSelectAllTriggered},
    };
    for (const auto& entry : actions)
        ConnectAction(this, entry.action, this, entry.handler);
    // The activated signal fires for a choice made by the user, not for an index set from code, so
    // moving the header bar selection to follow the caret or PC does not come back as a jump.
    if (ui.comboBoxScope)
        connect(ui.comboBoxScope, &QComboBox::activated, this, &CSourceWindow::OnComboBoxScopeIndexChanged);
    if (ui.comboBoxSymbols)
        connect(ui.comboBoxSymbols, &QComboBox::activated, this, &CSourceWindow::OnComboBoxSymbolsIndexChanged);
    if (ui.tabWidget) {
        connect(ui.tabWidget, &QTabWidget::tabCloseRequested, this, &CSourceWindow::OnTabCloseRequested);
        connect(ui.tabWidget, &QTabWidget::currentChanged, this, &CSourceWindow::OnTabIndexChanged);
    }
    if (QTabBar* tabs = GetTabBar())
        connect(tabs, &QTabBar::tabMoved, this, &CSourceWindow::OnTabMoved);
    if (ui.sideBar)
        connect(ui.sideBar, &CSideBar::MouseClicked, this, &CSourceWindow::OnSidebarClicked);
    if (m_tooltipDelayTimer)
        connect(m_tooltipDelayTimer, &QTimer::timeout, this, &CSourceWindow::OnTooltipDelayTimerTimeout);
    if (m_headerBarUpdateTimer)
        connect(m_headerBarUpdateTimer, &QTimer::timeout, this, &CSourceWindow::OnHeaderBarUpdateTimerTimeout);
    // Remembered so that the destructor can disconnect from the project without asking for its
    // instance again.
    m_project = CProject::Instance();
    connect(CProject::Instance(), &CProject::Saved, this, &CSourceWindow::OnProjectFileSaved);
    // Editor and canvas are separate widgets that receive their own events, so both are filtered,
    // as are the tab bar and the window itself. They all arrive in eventFilter.
    editor->installEventFilter(this);
    editor->GetCanvas()->installEventFilter(this);
    GetTabBar()->installEventFilter(this);
    installEventFilter(this);
}

// Null until BuildForm has created the tab widget.
QTabBar* CSourceWindow::GetTabBar() const
{
    return ui.tabWidget ? ui.tabWidget->tabBar() : nullptr;
}

// FilterMouseEvent has the first say, and returning true stops the event from reaching its target.
bool CSourceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (FilterMouseEvent(watched, event))
        return true;
    // Releasing the mouse can end a tab drag, so the tab bar is brought up to date then. The event
    // is not consumed and goes on to the tab bar.
    if (watched == GetTabBar() && event->type() == QEvent::MouseButtonRelease)
        UpdateDocTabBar();
    return CWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Window virtuals

QString CSourceWindow::GetName() const
{
    return QStringLiteral("Source");
}

QString CSourceWindow::GetCursorInfoStr() const
{
    const QPoint cursor = ui.textEditor->GetCursorTextPos();
    const SourceLine& line = ui.textEditor->GetLine(cursor.y());
    const int lineNumber = line.textStart < 0 ? cursor.y() + 1 : line.lineNumber;
    return QStringLiteral("Ln %1  Ch %2").arg(lineNumber).arg(cursor.x() + 1);
}

QString CSourceWindow::GetStatusText()
{
    return ui.textEditor ? GetCursorInfoStr() : QString();
}

bool CSourceWindow::IsEmpty()
{
    return m_documents.isEmpty();
}

// Answers true whether or not the widget is on screen.
bool CSourceWindow::IsVisible()
{
    return true;
}

// Clearing comes first because the last two calls put the call site and PC highlights back;
// cleared afterwards, they would be lost. The side bar gets its row addresses before its icons, as
// it does after a scroll.
void CSourceWindow::Repaint()
{
    if (!ui.textEditor)
        return;
    ui.textEditor->ClearHighlights(QColor());
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    HighlightCallSites();
    HighlightPcLine();
}

// Reloads the text of the active document. The tab state is saved before LoadDocument replaces
// what the editor holds and is put back afterwards.
void CSourceWindow::Refresh()
{
    SaveDocumentTabs();
    const CSrcFile& active = GetActiveFile();
    ui.textEditor->LoadDocument(active.text, active.path);
    RestoreDocumentTabs();
}

// Takes the new PC to the editor, then to the document display, then to the header bar. The second
// argument is not used.
void CSourceWindow::Update(U64 pc, U8)
{
    m_pcAddress = pc;
    ui.textEditor->SetPcAddress(pc);
    // An address without a source line gives a default location, which is still passed on, so
    // UpdatePcLocation hears of that case too and the last PC line is not silently kept as
    // current.
    const CSrcLoc loc = IsSourceLineAddr(pc) ? GetSourceLocAtAddr(pc) : CSrcLoc();
    UpdatePcLocation(loc);
    // After the PC's document is shown, whose header bar starts at its
    // remembered (or first) symbol.
    SetHeaderBarSelection(GetFunctionAtAddr(pc, false));
}

// An action's shortcut works only once the action belongs to a widget, so the form's actions are
// added to the window here.
void CSourceWindow::OnGuiInitComplete()
{
    for (QAction* a :
         {ui.actionSrcFindNext, ui.actionSrcFindNextUnderCursor, ui.actionSrcFindPrev, ui.actionSrcShowNextDocument,
          ui.actionSrcSetNextStmnt, ui.actionSrcSetNextPC, ui.actionSrcRunToCursor, ui.actionSrcShowLine,
          ui.actionSrcShowPC, ui.actionSrcExpandLine, ui.actionSrcExpandAllLines, ui.actionSrcCollapseLine,
          ui.actionSrcCollapseAllLines, ui.actionSrcShowNextObsvPoint, ui.actionSrcShowPrevObsvPoint,
          ui.actionSrcShowCodeProfile, ui.actionSrcShowInstEncodings, ui.actionSrcLockHeaderBar,
          ui.actionSrcResetCodeProfile, ui.actionSrcBreakOnChange, ui.actionSrcOpenIncludeFile,
          ui.actionSrcGotoHeaderFile, ui.actionSrcCut, ui.actionSrcPaste, ui.actionSrcSelectAll})
        addAction(a);
    // These are catalogue rows whose actions are shared with the window; a row that has no action
    // is skipped.
    for (int row : {21, 29, 161, 317, 348, 349, 350, 351, 352}) {
        if (QAction* a = GetCommandAction(row))
            addAction(a);
    }
}

// A narrower window can push the current tab out of sight.
void CSourceWindow::OnSizeChanged(int, int)
{
    KeepCurrentTabVisible();
}

// sender is null in a direct call, so the check against this window stops only its own signal. The
// second argument is not used.
void CSourceWindow::OnSrcLocSelected(CSrcLoc location, int)
{
    // Every window's selection reaches every window, this one's own
    // included: the caret already stands where this window announced it,
    // and moving it again would announce it again without end.
    if (!location.IsValid() || sender() == this)
        return;
    const QString path = PathOfSrcLoc(location);
    if (path.isEmpty())
        return;
    // The document has to be open before the position is looked up, because the editor turns the
    // location into a row of the text it holds at that moment.
    Open(path, DOC_OPEN_SHOW);
    CSourceEditor* editor = ui.textEditor;
    const QPoint pos = editor->GetTextPosOfSrcLoc(location);
    editor->SetCursorTextPos(pos);
    editor->ScrollToLine(pos.y(), true);
}

// ---------------------------------------------------------------- Slots the other parts fill

void CSourceWindow::OnVerticalScrollbarValueChanged(int)
{
    // The editor has already handled this scroll, its slot having been connected first, so
    // addresses and icons are taken from the rows now showing.
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
}

void CSourceWindow::OnVerticalScrollbarRangeChanged()
{
    UpdateSidebar();
}
void CSourceWindow::OnVerticalScrollbarActionTriggered(int) {}
void CSourceWindow::OnHorizontalScrollbarActionTriggered(int) {}

// Runs after caret moves made by the user and by code alike. It updates the header bar, tells
// other windows where the caret is and then refreshes status text, side bar and actions.
void CSourceWindow::OnCursorPositionChanged()
{
    CSourceEditor* editor = ui.textEditor;
    const QPoint cursor = editor->GetCursorTextPos();
    const SourceLine& line = editor->GetLine(cursor.y());
    // On an instruction row the header bar keeps the symbol it last showed.
    if (line.isSourceLine)
        FollowCursorInHeaderBar(line.lineNumber);
    // Announces the caret only from a real row, with the focus here and a document active. The
    // focus check keeps a window that is merely following another from answering with a selection
    // of its own. Without the check for -1, the cast to U32 would turn it into document
    // 4294967295.
    if (line.textStart >= 0 && HasFocus() && m_activeDoc != -1) {
        if (line.isSourceLine)
            emit SrcLocSelected(CSrcLoc{U32(m_activeDoc), U32(line.lineNumber), U32(std::max(cursor.x(), 0)), 0}, 0);
        else
            emit InstSelected(line.address);
    }
    // Emitted for each move, even without focus, because the status text contains the column.
    emit StatusTextChanged();
    UpdateSidebar();
    UpdateActions();
}

void CSourceWindow::OnTextSelectionChanged()
{
    UpdateActions();
}

// For -1 the view is brought back to the caret's row, or to the PC when the caret has no row. For
// any other value the scroll position is left alone, and just the side bar and actions are
// refreshed.
void CSourceWindow::OnLineExpansionStateToggled(int line)
{
    CSourceEditor* editor = ui.textEditor;
    if (line == -1) {
        if (editor->GetCursorTextPos().y() < 0)
            EnsurePcVisible(true);
        else
            EnsureTextLineVisible(editor->GetCursorTextPos().y(), true);
    }
    UpdateSidebar();
    UpdateActions();
}

void CSourceWindow::OnLineExpansionRequested()
{
    // The instructions come from the program image: nothing to wait for.
    ui.textEditor->ExpandRequestedLines();
    // The requests are dropped only after they have been carried out; the other way round, there
    // would be nothing left to expand.
    ui.textEditor->ClearExpansionRequests();
    // New rows shift those below them, so highlights and side bar are set again for the changed
    // layout.
    Repaint();
}




// Files a request and adds no rows itself; OnLineExpansionRequested does the expanding.
void CSourceWindow::OnActionExpandLineTriggered()
{
    CSourceEditor* editor = ui.textEditor;
    const int cursorRow = editor->GetCursorTextPos().y();
    const SourceLine& cursorLine = editor->GetLine(cursorRow);
    // An instruction row stands for its source row.
    const int row = cursorLine.isSourceLine ? cursorRow : cursorRow - cursorLine.ownerOffset;
    const SourceLine& line = editor->GetLine(row);
    // Skips a caret without a row, a source line that is already expanded and one with nothing to
    // expand. From an instruction row whose owner is still expanded, this therefore does nothing.
    if (line.textStart >= 0 && line.isSourceLine && !line.isExpanded && editor->IsLineExpandable(row))
        editor->RequestLineExpansion(CSrcLoc{editor->GetDocumentNumber(), U32(line.lineNumber), 0, 0});
}

// Works from the source row or from any of its instruction rows. With the caret on instruction row
// 11 and an ownerOffset of 2, the line on row 9 is collapsed.
void CSourceWindow::OnActionCollapseLineTriggered()
{
    CSourceEditor* editor = ui.textEditor;
    const int row = editor->GetCursorTextPos().y();
    // A negative textStart marks a caret position without a real row, and then nothing is
    // collapsed.
    const SourceLine& line = editor->GetLine(row);
    if (line.textStart >= 0)
        editor->CollapseLineAt(line.isSourceLine ? row : row - line.ownerOffset);
}

void CSourceWindow::OnActionExpandAllLinesTriggered()
{
    ui.textEditor->ExpandAllLines();
}

void CSourceWindow::OnActionCollapseAllLinesTriggered()
{
    ui.textEditor->CollapseAllLines(true);
}


// Sends the editor the key press a user would make, so the menu entry and the keyboard share one
// path through the editor's key handling. Paste and select all work the same way.
void CSourceWindow::OnActionCutTriggered()
{
    ui.textEditor->SendKey(Qt::Key_X, Qt::ControlModifier);
}

void CSourceWindow::OnActionPasteTriggered()
{
    ui.textEditor->SendKey(Qt::Key_V, Qt::ControlModifier);
}

// If the selection changes, the editor reports it through TextSelectionChanged, and
// OnTextSelectionChanged then updates the actions.
void CSourceWindow::OnActionSelectAllTriggered()
{
    ui.textEditor->SendKey(Qt::Key_A, Qt::ControlModifier);
}
