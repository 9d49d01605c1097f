// The disassembly window: construction, actions, target events and the
// arrangement of the line table around requested addresses.
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CodeProfileAvailability.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/AppSettings.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "platform/core/InstInfoFlags.h"
#include "scripting/plugins/CJavaScriptManager.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/AppFonts.h"
#include "ui/CDockWindow.h"
#include "ui/CInputDialog.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "ui/ConnectAction.h"
#include "ui/WidgetHelpers.h"
#include "target/trace/CodeAnalysis.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// These ids share one number space with the base window's settings, because the lookups below pass
// unknown ids on to CWindow.
enum : int { kSettingExecCountersShown = 7, kSettingInstEncodingsShown = 31 };

CDisassemblyWindow* g_instance = nullptr;
// All ones means that no address has been requested yet. Write it through SetLastRequestedAddress,
// which passes the same address to Core as its display anchor; a direct assignment would let the
// two drift apart.
U64 g_lastRequested = U64_ALL_ONES;

QAction* MakeAction(QObject* parent, const char* name, const QString& text, const QString& icon,
                    const QString& tip, bool checkable, bool checked, bool enabled)
{
    auto* a = new QAction(parent);
    a->setObjectName(QLatin1String(name));
    a->setText(text);
    if (!icon.isEmpty())
        a->setIcon(QIcon(icon));
    a->setToolTip(tip);
    a->setStatusTip(tip);
    a->setCheckable(checkable);
    a->setChecked(checked);
    a->setEnabled(enabled);
    return a;
}

// Four address bytes give (1 << 32) - 1 = 0xFFFFFFFF. Sizes of 8 and more are handled apart
// because shifting a 64-bit value by 64 is undefined, and a size of 0 leaves the address uncut.
// Without an initialised core, 4 bytes are assumed.
U64 AddressSizeMask()
{
    const U32 size = Core::IsInitialized() ? Core::GetStaticInfo().AddressSize : 4;
    return size >= 8 || size == 0 ? U64_ALL_ONES : (U64(1) << (size * 8)) - 1;
}

} // namespace

U64 GetLastRequestedAddress()
{
    return g_lastRequested;
}

void SetLastRequestedAddress(U64 address)
{
    g_lastRequested = address;
    Core::SetDisplayAnchorAddress(address);
}

// ---------------------------------------------------------------- Construction

CDisassemblyWindow* CDisassemblyWindow::Instance(QWidget* parent)
{
    if (!g_instance)
        g_instance = new CDisassemblyWindow(parent);
    return g_instance;
}

CDisassemblyWindow* CDisassemblyWindow::Existing()
{
    return g_instance;
}

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("DisassemblyWindow"), flags)
{
    // A window constructed directly, without Instance(), also becomes the shared one if none
    // exists yet. A second window leaves the first registered, which is why the destructor tests
    // for itself before clearing the pointer.
    if (!g_instance)
        g_instance = this;
    m_lineHeight = ::GetLineHeight(FONT_ASM_CODE);
    m_charWidth = GetTextWidth(FONT_ASM_CODE, QStringLiteral("0"));
    BuildForm();
    LinkWidgetActions(this);

    setContextMenuPolicy(Qt::CustomContextMenu);
    textArea->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font = GetApplicationFont(FONT_ASM_CODE);
    textArea->setFont(font);
    textArea->document()->setDocumentMargin(2);
    // Qt no longer erases the viewport before a paint event, so whatever paints it has to fill the
    // background of the whole exposed area, including the space below the last line.
    textArea->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    sideBar->SetLineHeight(m_lineHeight);
    sideBar->ScaleIcons(m_lineHeight - 5);
    sideBar->SetFont(GetApplicationFont(FONT_EXEC_CNT_ASM));
    // The range is symmetric around zero and unrelated to the number of lines in the table, which
    // holds only the stretch decoded so far. ConnectSignals therefore listens to the bar's actions
    // and not to its value.
    scrollBar->setRange(-2147483647, 2147483647);
    // The right margin equals the vertical bar's width, so the horizontal bar ends where the text
    // area ends.
    frameHorizScrollBar->setContentsMargins(0, 0, scrollBar->sizeHint().width(), 0);

    m_workTimer = new CTimer(this);
    // Being single-shot, the timer must be started again for every further decoding step. The
    // short interval lets the event loop handle input and painting between steps.
    m_workTimer->setSingleShot(true);
    m_workTimer->setInterval(10);

    scrollBar->setFocusPolicy(Qt::NoFocus);
    scrollBarH->setFocusPolicy(Qt::NoFocus);
    sideBar->setFocusPolicy(Qt::NoFocus);
    sideBar->setVisible(true);
    setFocusProxy(textArea);
    CSideBar::SetDisassemblyWindow(this);

    ConnectSignals();
    // Both objects need the filter: a text edit gets its mouse and paint events on the viewport
    // but its key events on the edit itself.
    textArea->installEventFilter(this);
    textArea->viewport()->installEventFilter(this);

    sideBar->SetPcActive(false);
    sideBar->LoadIcons();
    sideBar->ScaleIcons(m_lineHeight - 5);
    sideBar->update();
    if (IsActive()) {
        // The base version is called because the side bar was already set to inactive above; the
        // override would load and scale its icons once more.
        CWindow::SetActive(false);
        emit ActivationChanged(false);
        Repaint();
    }
    Repaint();
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    // With this flag off, OnDeviceDisconnectDone keeps the decoded lines, so they remain in the
    // table after the connection ends.
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);

    m_lastInputText = GetAppSetting({QStringLiteral("AppData"), objectName()}, QStringLiteral("Last Input Text"),
                                    QStringLiteral("0"))
                          .toString();
    // Puts the cursor into its PC-following state and tells listeners about the empty content. It
    // uses the side bar and the text area, so it cannot run before BuildForm.
    Clear();
}

CDisassemblyWindow::~CDisassemblyWindow()
{
    SetAppSetting({QStringLiteral("AppData"), objectName()}, QStringLiteral("Last Input Text"), m_lastInputText);
    // Only the registered window may clear the pointer; otherwise destroying a second window would
    // make Existing() lose the first.
    if (g_instance == this)
        g_instance = nullptr;
    CSideBar::SetDisassemblyWindow(nullptr);
}

void CDisassemblyWindow::BuildForm()
{
    const QString icons = QStringLiteral(":/Resources/Icons/");
    actionAsmGotoPC = MakeAction(this, "actionAsmGotoPC", QStringLiteral("Goto &PC"), icons + "arrow-pc.png",
                                 QStringLiteral("Displays the current program counter in the disassembly window"),
                                 false, false, false);
    actionAsmGotoAddress = MakeAction(this, "actionAsmGotoAddress", QStringLiteral("&Goto Address..."),
                                      icons + "arrow-goto.png",
                                      QStringLiteral("Displays a code address in the disassembly window"), false,
                                      false, true);
    actionAsmSetNextPC = MakeAction(this, "actionAsmSetNextPC", QStringLiteral("Set &Next PC"),
                                    icons + "set-next-statement.png", QStringLiteral("Sets the next instruction"),
                                    false, false, false);
    actionAsmRunToCursor = MakeAction(this, "actionAsmRunToCursor", QStringLiteral("&Run To Cursor"),
                                      icons + "arrow-cursor.png",
                                      QStringLiteral("Runs the program to the current cursor position"), false, false,
                                      false);
    actionAsmShowSource = MakeAction(this, "actionAsmShowSource", QStringLiteral("S&ource Lines"), QString(),
                                     QStringLiteral("Show Source Code in Disassembly"), true, true, true);
    actionAsmShowCodeProfile = MakeAction(this, "actionAsmShowCodeProfile", QStringLiteral("&Execution Counters"),
                                          QString(), QStringLiteral("Displays instruction execution counts"), true,
                                          false, false);
    actionAsmResetCodeProfile = MakeAction(this, "actionAsmResetCodeProfile",
                                           QStringLiteral("&Reset Execution Counters"), QString(),
                                           QStringLiteral("Reset instruction counters"), false, false, false);
    actionAsmSetPlugin = MakeAction(this, "actionAsmSetPlugin", QStringLiteral("&Set Plugin..."),
                                    icons + "script--plus.png",
                                    QStringLiteral("Assigns a disassembly plugin to the project and loads it"), false,
                                    false, false);
    actionAsmEditScript = MakeAction(this, "actionAsmEditScript", QStringLiteral("&Edit Plugin"),
                                     icons + "script--pencil.png",
                                     QStringLiteral("Opens the disassembly plugin script within the source viewer"),
                                     false, false, false);
    actionAsmReloadPlugin = MakeAction(this, "actionAsmReloadPlugin", QStringLiteral("&Reload Plugin"),
                                       icons + "script--reload.png", QStringLiteral("Reloads the disassembly plugin"),
                                       false, false, false);
    actionAsmExport = MakeAction(this, "actionAsmExport", QStringLiteral("&Export..."), icons + "drive-download.png",
                                 QStringLiteral("Export disassembly data"), false, false, false);
    actionAsmShowLabels = MakeAction(this, "actionAsmShowLabels", QStringLiteral("&Labels"), QString(),
                                     QStringLiteral("Show Labels in Disassembly"), true, true, true);
    actionAsmShowInstEncodings = MakeAction(this, "actionAsmShowInstEncodings",
                                            QStringLiteral("&Instruction Encodings"), QString(),
                                            QStringLiteral("Show Instruction Encodings in Disassembly"), true, true,
                                            true);
    // Its key, Ctrl+I, is the memory window's Fill... too: it acts only
    // where the disassembly has the focus.
    actionAsmShowInstEncodings->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The check marks start from the stored preferences. ConnectSignals runs only after BuildForm,
    // so setting them here runs no handler.
    actionAsmShowSource->setChecked(SysVarIsOn(PREF_SHOW_ASM_SOURCE));
    actionAsmShowLabels->setChecked(SysVarIsOn(PREF_SHOW_ASM_LABELS));
    actionAsmShowInstEncodings->setChecked(SysVarIsOn(PREF_SHOW_ENCODINGS_ASM));

    frameMain = new QFrame(this);
    frameMain->setObjectName(QStringLiteral("frameMain"));
    auto* outer = new QVBoxLayout(frameMain);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sideBar = new CSideBar(frameMain);
    sideBar->setObjectName(QStringLiteral("sideBar"));
    textArea = new QPlainTextEdit(frameMain);
    textArea->setObjectName(QStringLiteral("textArea"));
    textArea->setReadOnly(true);
    textArea->setFrameShape(QFrame::NoFrame);
    // The text area's own bars stay hidden because scrolling goes through m_top and the two
    // separate bars, not through the text document.
    textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textArea->setLineWrapMode(QPlainTextEdit::NoWrap);
    textArea->setMouseTracking(true);
    textArea->viewport()->setMouseTracking(true);
    scrollBar = new QScrollBar(Qt::Vertical, frameMain);
    scrollBar->setObjectName(QStringLiteral("scrollBar"));
    row->addWidget(sideBar);
    row->addWidget(textArea, 1);
    row->addWidget(scrollBar);
    outer->addLayout(row, 1);
    frameHorizScrollBar = new QFrame(frameMain);
    frameHorizScrollBar->setObjectName(QStringLiteral("frameHorizScrollBar"));
    auto* hrow = new QHBoxLayout(frameHorizScrollBar);
    hrow->setContentsMargins(0, 0, 0, 0);
    scrollBarH = new QScrollBar(Qt::Horizontal, frameHorizScrollBar);
    scrollBarH->setObjectName(QStringLiteral("scrollBarH"));
    hrow->addWidget(scrollBarH);
    outer->addWidget(frameHorizScrollBar);
    scrollBarH->setRange(0, 0);
    scrollBarH->hide();
    setCentralWidget(frameMain);
}

void CDisassemblyWindow::ConnectSignals()
{
    // The base made its own connections in its constructor.
    if (!m_workTimer)
        return;
    connect(m_workTimer, &QTimer::timeout, this, &CDisassemblyWindow::OnWorkTimerTimeout);
    connect(scrollBar, &QScrollBar::actionTriggered, this, &CDisassemblyWindow::OnVertScrollbarActionTriggered);
    connect(scrollBarH, &QScrollBar::actionTriggered, this, &CDisassemblyWindow::OnHorizScrollbarActionTriggered);
    ConnectAction(this, actionAsmGotoPC, this, &CDisassemblyWindow::OnActionShowPCTriggered);
    ConnectAction(this, actionAsmSetNextPC, this, &CDisassemblyWindow::OnActionSetNextPCTriggered);
    ConnectAction(this, actionAsmRunToCursor, this, &CDisassemblyWindow::OnActionRunToCursorTriggered);
    ConnectAction(this, actionAsmShowSource, this, &CDisassemblyWindow::OnActionShowSourceTriggered);
    ConnectAction(this, actionAsmShowLabels, this, &CDisassemblyWindow::OnActionShowLabelsTriggered);
    ConnectAction(this, actionAsmGotoAddress, this, &CDisassemblyWindow::OnActionGotoAddressTriggered);
    ConnectAction(this, actionAsmShowCodeProfile, this, &CDisassemblyWindow::OnActionShowCodeProfileTriggered);
    ConnectAction(this, actionAsmShowInstEncodings, this, &CDisassemblyWindow::OnActionShowInstEncodingsTriggered);
    ConnectAction(this, actionAsmExport, this, &CDisassemblyWindow::OnActionExportTriggered);
    ConnectAction(this, actionAsmSetPlugin, this, &CDisassemblyWindow::OnActionSetPluginTriggered);
    ConnectAction(this, actionAsmEditScript, this, &CDisassemblyWindow::OnActionEditScriptTriggered);
    ConnectAction(this, actionAsmReloadPlugin, this, &CDisassemblyWindow::OnActionReloadPluginTriggered);
    ConnectAction(this, actionAsmResetCodeProfile, this, &CDisassemblyWindow::ResetExecCounters);
    connect(sideBar, &CSideBar::MouseClicked, this, &CDisassemblyWindow::OnSidebarClicked);
    connect(sideBar, &CSideBar::StateChanged, this, &CDisassemblyWindow::ScheduleRepaintAll);
    sideBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sideBar, &QWidget::customContextMenuRequested, this,
            &CDisassemblyWindow::OnSideBarContextMenuRequested);
    connect(textArea, &QWidget::customContextMenuRequested, this, &CDisassemblyWindow::OnContextMenuRequested);
}

void CDisassemblyWindow::OnGuiInitComplete()
{
    for (const int id : {CommandId::EditCopy, CommandId::ShowSource, CommandId::BPSet, CommandId::BPClear,
                         CommandId::BPEnable, CommandId::BPDisable, CommandId::BPEditDialog}) {
        // Each command's action is borrowed from the top-level window so that its shortcut and
        // menu entry work here too. The main window's actions must exist by then, hence the call
        // after GUI set-up. The inner break takes at most one action per command, even if several
        // carry the same id.
        for (QAction* a : window()->findChildren<QAction*>()) {
            if (GetCommandIdOfAction(a) == id && !actions().contains(a)) {
                addAction(a);
                break;
            }
        }
    }
    addActions({actionAsmSetNextPC, actionAsmRunToCursor, actionAsmShowCodeProfile, actionAsmShowInstEncodings,
                actionAsmGotoPC, actionAsmGotoAddress, actionAsmShowSource, actionAsmShowLabels,
                actionAsmResetCodeProfile, actionAsmExport, actionAsmSetPlugin, actionAsmEditScript,
                actionAsmReloadPlugin});
}

// ---------------------------------------------------------------- State queries

bool CDisassemblyWindow::ExtrasShown() const
{
    // The check marks decide here, not the preferences. SetPreference therefore brings the marks
    // up to date before it calls Refresh; in the other order the new table would be built with the
    // old choice.
    return actionAsmShowSource->isChecked() || actionAsmShowLabels->isChecked();
}

bool CDisassemblyWindow::EncodingsShown() const
{
    return SysVarIsOn(PREF_SHOW_ENCODINGS_ASM);
}

bool CDisassemblyWindow::IsStopped() const
{
    const WindowDeviceState s = ReadWindowDeviceState();
    // Without a connection nothing can be running, so an offline window counts as stopped.
    return !s.connected || s.halted;
}

U64 CDisassemblyWindow::DevicePC() const
{
    return ReadWindowDeviceState().haltPc;
}

void CDisassemblyWindow::EmitInstSelected(U64 address)
{
    emit InstSelected(address);
}

bool CDisassemblyWindow::IsWorkPending() const
{
    // A non-zero m_mode marks an extension of the table that has been requested but not merged
    // yet.
    return m_workTimer->isActive() || m_mode != 0;
}

// Counts the full rows plus one that may be cut off at the bottom. A text area 402 high with
// 20-pixel lines gives 400 / 20 + 1 = 21; a visible horizontal bar of 16 pixels reduces that to
// 384 / 20 + 1 = 20. Callers that need a completely visible row therefore compare with the count
// minus one.
int CDisassemblyWindow::VisibleLineCount() const
{
    if (m_lineHeight <= 0)
        return 0;
    int h = textArea->height() - 2;
    if (scrollBarH->isVisible())
        h -= scrollBarH->height();
    return std::max(0, h) / m_lineHeight + 1;
}

bool CDisassemblyWindow::IsExtraLine(int line) const
{
    const int n = int(m_table.lines.size());
    if (line < 0 || line >= n)
        return false;
    if (line == n - 1)
        return m_table.lines[line].address == U64_ALL_ONES;
    return m_table.lines[line].address == m_table.lines[line + 1].address;
}

// Any line number outside the table gives all ones, which callers read as "no address". Negative
// markers such as kPcLine end here too, so callers that mean the PC must resolve it first.
U64 CDisassemblyWindow::RowAddress(int line) const
{
    if (line < 0 || line >= int(m_table.lines.size()))
        return U64_ALL_ONES;
    return m_table.lines[line].address;
}

int CDisassemblyWindow::GroupFirstLine(int line) const
{
    const U64 a = RowAddress(line);
    if (a == U64_ALL_ONES)
        return line;
    const int reach = std::max(0, VisibleLineCount() - 1);
    int first = line;
    while (first > 0 && m_table.lines[first - 1].address == a) {
        --first;
        if (line - first > reach)
            return line;
    }
    return first;
}

// Walks down to the last line with the same address, which is the instruction below its source and
// label lines. Unlike GroupFirstLine it stops at the reach and returns the line it got to, so the
// cost stays bounded for very long groups.
int CDisassemblyWindow::GroupLastLine(int line) const
{
    const U64 a = RowAddress(line);
    if (a == U64_ALL_ONES)
        return line;
    const int reach = std::max(0, VisibleLineCount() - 1);
    const int n = int(m_table.lines.size());
    int last = line;
    while (last + 1 < n && m_table.lines[last + 1].address == a && last - line < reach)
        ++last;
    return last;
}

// A binary search, so the table's addresses must never decrease from line to line. It may hit any
// line of a group, and GroupLastLine then moves on to the instruction itself. Only exact addresses
// are found: with lines at 0x100 and 0x104, asking for 0x102 gives -1.
int CDisassemblyWindow::FindLineOfAddress(U64 address) const
{
    const auto& lines = m_table.lines;
    if (lines.isEmpty())
        return -1;
    int lo = 0;
    int hi = int(lines.size()) - 1;
    int found = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const U64 a = lines[mid].address;
        if (a == address) {
            found = mid;
            break;
        }
        if (a < address)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (found < 0)
        return -1;
    return GroupLastLine(found);
}

// Looks upwards, starting with the line itself, for the nearest source or label line that still
// fits on the screen together with it. With 21 visible lines it goes back at most 19. The result
// is -1 if there is none or if both kinds are switched off.
int CDisassemblyWindow::FindContextLine(int line) const
{
    if (!actionAsmShowSource->isChecked() && !actionAsmShowLabels->isChecked())
        return -1;
    const int reach = std::max(0, VisibleLineCount() - 2);
    for (int i = line; i >= 0 && line - i <= reach; --i) {
        if (IsExtraLine(i))
            return i;
    }
    return -1;
}

int CDisassemblyWindow::ContextTop(int line) const
{
    const int context = FindContextLine(line);
    return GroupFirstLine(context >= 0 ? context : line);
}

bool CDisassemblyWindow::IsLineShownWithContext(int line) const
{
    const int n = VisibleLineCount();
    const int b = ContextTop(line);
    // The bottom row may be cut off, so both the context and the line must lie within the first n
    // - 1 rows.
    return b >= m_top && b < m_top + n - 1 && line >= m_top && line < m_top + n - 1;
}

// ---------------------------------------------------------------- Positioning

void CDisassemblyWindow::SetTop(int top)
{
    m_top = top;
}

// Moves the view only when the line or its context is not fully visible, so stepping through code
// on screen does not make it jump. It does not check that the line exists; callers look it up
// first.
void CDisassemblyWindow::ShowLine(int line)
{
    const int b = ContextTop(line);
    const int n = VisibleLineCount();
    if (b - m_top >= 0 && b - m_top < n - 1) {
        if (line - m_top >= 0 && line - m_top < n - 1)
            return;
        // Here the context is on screen but the line is below it. With 21 rows, a context at 7 and
        // a line at 12 are 5 apart and fit, so 7 becomes the top. If they were 19 or more apart,
        // the line itself would go to the top and the context would be given up.
        m_top = line - b < n - 2 ? b : line;
    } else {
        m_top = b;
    }
    UpdateSidebar();
    UpdateVerticalScrollBar();
    Repaint();
}

// Replaces the table with a fresh decode around the address. It relies on m_mode being 0, which
// both outcomes of an arrangement restore; with another value the lines would be joined to the old
// table.
void CDisassemblyWindow::ArrangeAt(U64 address, bool findDecodeStart)
{
    // Listeners hear of the request before alignment and even when there is no address, so they
    // can drop what they showed for the previous one.
    EmitInstSelected(address);
    if (address == U64_ALL_ONES)
        return;
    const U32 alignment = Core::IsInitialized() ? std::max<U32>(1, Core::GetInstAlignment()) : 1;
    // Rounds down to an instruction boundary: 0x8003 with an alignment of 2 becomes 0x8002. The
    // lower limit of 1 above prevents a division by zero.
    address -= address % alignment;
    SetLastRequestedAddress(address);
    // Decoding from the middle of an instruction or data item would give wrong lines. Callers pass
    // false when the address is already known to start a line.
    const U64 start = findDecodeStart ? FindDecodeStartAddress(address) : address;
    // Assumes every row is an instruction of the greatest length, so the range fills the screen
    // even then: 21 rows of 4 bytes need 84 bytes. Shorter instructions and extra lines merely
    // give more lines than needed. The end stops at the top of the address space instead of
    // wrapping round to a low address.
    const U64 span = U64(std::max(1, VisibleLineCount())) * std::max<U32>(1, Core::GetMaxInstLength());
    const U64 end = address > U64_ALL_ONES - span ? U64_ALL_ONES : address + span;
    AnalyzeAndArrange(start, end);
    m_widest = 0;
    const int line = FindLineOfAddress(address);
    // If the address did not become a line, a top of -1 makes the work timer decode further back.
    // This line overrides the top that the arrangement chose, so it must follow AnalyzeAndArrange.
    m_top = line < 0 ? -1 : ContextTop(line);
    UpdateSidebar();
    UpdateVerticalScrollBar();
    Repaint();
}

// Decodes into one shared buffer, which is reset first so that no addresses from an earlier range
// remain. Its size is passed along as the limit. The call is synchronous: on return the table and
// m_mode have been brought up to date by one of the two handlers.
void CDisassemblyWindow::AnalyzeAndArrange(U64 start, U64 end)
{
    ResetDisassemblyAddressBuffer();
    QVector<U64>& buffer = DisassemblyAddressBuffer();
    if (AnalyzeRange(start, end, U32(buffer.size()), buffer.data()) < 0)
        OnDisassArangeFailed(start, end);
    else
        OnDisassArangeDone(start, end);
}

// Merges a decoded range according to m_mode: 0 replaces the table, a negative value puts the
// lines in front and a positive one adds them at the end.
void CDisassemblyWindow::OnDisassArangeDone(U64 start, U64 end)
{
    // Taken before the table changes, because the comparison near the end announces new content
    // only when the window went from empty to filled or back.
    const bool wasEmpty = IsEmpty() || !centralWidget()->isVisible();
    const int visible = VisibleLineCount();
    const bool extras = ExtrasShown();
    if (m_mode == 0) {
        // Line numbers mean nothing in the new table, so the ends of a selection are kept as
        // addresses and looked up again afterwards. Equal anchor and current positions mean that
        // nothing is selected.
        const U64 anchorAddress = m_selAnchor == m_selCurrent ? U64_ALL_ONES : RowAddress(m_selAnchor.y());
        const U64 currentAddress = m_selAnchor == m_selCurrent ? U64_ALL_ONES : RowAddress(m_selCurrent.y());
        const bool hadSelection = HasSelection();
        m_table = BuildLineTable(start, end, extras);
        const int count = int(m_table.lines.size());
        m_top = 0;
        // A table shorter than the screen gives a negative top: 10 lines on 21 rows give -11. The
        // work timer reads that as 11 lines missing above.
        if (visible + m_top >= count)
            m_top = count - visible;
        if (m_cursor > count - 1)
            m_cursor = count - 1;
        if (hadSelection) {
            m_selAnchor.setY(FindLineOfAddress(anchorAddress));
            m_selCurrent.setY(FindLineOfAddress(currentAddress));
        }
    } else if (m_mode < 0) {
        DisassemblyLineTable added = BuildLineTable(start, end, extras);
        // The count has to be taken before the move, which may leave the added table empty.
        const int n = int(added.lines.size());
        PrependLineTable(std::move(added), m_table);
        // Everything that counts in lines shifts by the number added, so the same code stays on
        // screen: a top of -5 becomes 3 after 8 new lines. The PC marker is not a line number and
        // must not shift.
        m_top += n;
        if (m_cursor != kPcLine)
            m_cursor += n;
        m_selAnchor.ry() += n;
        m_selCurrent.ry() += n;
        EmitInstSelected(RowAddress(m_cursor));
    } else {
        AppendLineTable(m_table, BuildLineTable(start, end, extras));
        const int count = int(m_table.lines.size());
        // If decoding added too few lines to fill the screen, the top moves back until the last
        // line is in the bottom row. With 100 lines, 21 rows and a top of 90 it becomes 79, and
        // the timer finds nothing missing below.
        if (visible + m_top >= count)
            m_top = count - visible;
        EmitInstSelected(RowAddress(m_cursor));
    }
    // Must be reset before the next request, since ArrangeAt does not set it and needs a
    // replacement.
    m_mode = 0;
    if (IsEmpty() != wasEmpty)
        emit ContentChanged();
    UpdateVerticalScrollBar();
    UpdateHorizontalScrollBar();
    UpdateSidebar();
    Repaint();
}

// Keeps the old table and pulls the view back inside it. Without that, the work timer would see
// the same gap again and repeat the failing decode endlessly.
void CDisassemblyWindow::OnDisassArangeFailed(U64 start, U64 end)
{
    const int visible = VisibleLineCount();
    const int count = int(m_table.lines.size());
    if (end - start == U64(4) * U64(visible)) {
        m_top = 0;
    } else {
        const U64 first = RowAddress(0);
        if (start <= first) {
            m_top = 0;
            if (m_cursor < 0 && m_cursor != kPcLine)
                m_cursor = 0;
        } else {
            // The failed range lies behind the table, so the view ends with the last line that
            // could be decoded.
            if (visible + m_top >= count)
                m_top = count - visible;
            if (m_cursor > count - 2)
                m_cursor = count - 2;
        }
    }
    m_mode = 0;
    UpdateVerticalScrollBar();
    UpdateHorizontalScrollBar();
    UpdateSidebar();
    Repaint();
}

// Closes gaps between the view and the table in steps. Scrolling may set m_top beyond either end:
// a negative top means lines are missing above, and a top plus row count beyond the table means
// they are missing below. Each pass that decoded something starts the timer again, and the first
// pass without a gap ends the cycle.
void CDisassemblyWindow::OnWorkTimerTimeout()
{
    // Returning here does not start the timer again. The next Repaint does, for example when the
    // window becomes visible.
    if (IsEmpty() || !IsVisible() || m_table.lines.isEmpty())
        return;
    const int visible = VisibleLineCount();
    const int count = int(m_table.lines.size());
    const U64 maxLength = std::max<U32>(1, Core::GetMaxInstLength());
    bool prepended = false;
    if (m_top < 0 && RowAddress(0) != U64_ALL_ONES) {
        const U64 firstAddress = RowAddress(0);
        const int n = -m_top;
        // Goes back far enough for n instructions of the greatest length: 5 lines of 4 bytes are
        // 20 bytes. If that would pass address 0, as from 0x8, the range starts at 0 instead of
        // wrapping round.
        const U64 back = U64(n) * maxLength;
        U64 s = back > firstAddress ? 0 : firstAddress - back;
        // The computed address may fall inside an instruction, so decoding starts at a suitable
        // place found from it.
        s = FindDecodeStartAddress(s);
        // The sign alone selects the merge, so it has to be set before the decode, which completes
        // within the call.
        m_mode = -n;
        AnalyzeAndArrange(s, firstAddress);
        prepended = true;
    }
    // Putting lines in front changes both the table and m_top, so the gap below must be worked out
    // from the new count.
    const int countNow = int(m_table.lines.size());
    Q_UNUSED(count);
    if (visible + m_top > countNow && RowAddress(countNow - 1) != U64_ALL_ONES) {
        // With 21 rows, a top of 90 and 100 lines, 11 are missing. The range is sized for 12,
        // because the last line is decoded again.
        const int m = visible + m_top - countNow;
        // The last line's address is where an earlier decode put an item
        // start, and the decoder needs nothing before it (it looks back for
        // an IT block itself): decoding on from there keeps each step as
        // short as the lines it adds, where a decode from the function's
        // start grew with every page.
        const U64 last = RowAddress(countNow - 1);
        const U64 s = last;
        const U64 span = U64(m + 1) * maxLength;
        const U64 end = last > U64_ALL_ONES - span ? U64_ALL_ONES : last + span;
        m_mode = m;
        AnalyzeAndArrange(s, end);
        m_workTimer->start();
        return;
    }
    if (prepended)
        m_workTimer->start();
    else
        m_workTimer->stop();
}

// Expects the address of the current PC and puts the cursor into the state in which it follows the
// PC. This happens before the visibility check, so a hidden window has the right cursor when it is
// shown again.
void CDisassemblyWindow::ShowPC(U64 address)
{
    const U32 alignment = Core::IsInitialized() ? std::max<U32>(1, Core::GetInstAlignment()) : 1;
    if (address != U64_ALL_ONES)
        address -= address % alignment;
    m_cursor = kPcLine;
    if (!IsEnabled() || !IsVisible())
        return;
    // The first comparison ensures that the subtraction cannot wrap, and comparing the distance
    // avoids computing the table's end, which could overflow at the top of the address space.
    if (address >= m_table.start && address - m_table.start < m_table.size) {
        const int row = FindLineOfAddress(address);
        // The bottom row may be cut off, so a PC there counts as not visible and the view moves.
        if (row - m_top < 0 || row - m_top >= VisibleLineCount() - 1)
            ShowLine(row);
        MarkRowDirty(row - m_top);
        MarkRowDirty(FindLineOfAddress(m_pcAddress) - m_top);
        ScheduleUpdate();
        UpdateSidebar();
        UpdateActions();
    } else {
        // The PC is outside the decoded lines, so the table is rebuilt around it, starting at a
        // place where decoding can begin.
        ArrangeAt(address, true);
    }
}

// Decodes the current view again after a change in memory or in formatting. It stays at the top
// line if there is one, otherwise returns to the address Clear saved, and lastly goes to the PC.
// If none of these exists, ArrangeAt returns without decoding.
void CDisassemblyWindow::Refresh()
{
    UpdateAddressColumnWidth();
    U64 address = RowAddress(m_top);
    if (address == U64_ALL_ONES)
        address = m_restoreAddress;
    if (address == U64_ALL_ONES)
        address = m_pcAddress;
    ArrangeAt(address, false);
}

// Goes to the main function if the symbols know one, otherwise to the entry point, and as a last
// resort to the lowest address of the program image. An address of 0 for main counts as not found.
void CDisassemblyWindow::ShowProgramStart()
{
    U64 address = U64_ALL_ONES;
    bool withSearch = false;
    {
        // The lock covers only the symbol queries. Its block ends before ArrangeAt, so the
        // decoding and the signals sent from there do not run while this call holds the mutex.
        QMutexLocker lock(&SymbolLayerMutex);
        if (!GetProgramFilePath().isEmpty()) {
            const U64 mainAddress = GetMainFunctionAddr();
            if (mainAddress != U64_ALL_ONES && mainAddress != 0) {
                address = mainAddress;
                withSearch = true;
            } else {
                address = GetProgramEntryPoint();
            }
        }
    }
    if (address == U64_ALL_ONES) {
        // The lowest address of the program image.
        const U64 lowest = ProgramImageLowestAddr();
        // The lowest address is used only if at least one byte there belongs to the program;
        // otherwise the window stays as it is.
        if (Core::MapProgramAddr(lowest, 1))
            address = lowest;
    }
    if (address == U64_ALL_ONES)
        return;
    ArrangeAt(address, withSearch);
}

void CDisassemblyWindow::CheckCoreConfiguration()
{
    I32 id = 0;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    // A core plug-in need not provide this function. Without it, or when the call fails, the state
    // counts as 0.
    if (api.GetDisasmState) {
        int32_t state = 0;
        if (api.GetDisasmState(&state) == 0)
            id = state;
    }
    // A changed state makes instructions cached or shown so far invalid. The value -1 means that
    // no state has been read yet, so the first reading is only recorded and clears nothing.
    if (id != m_coreConfigId && m_coreConfigId != -1) {
        ClearInstructionCaches();
        Clear();
    }
    m_coreConfigId = id;
}

// ---------------------------------------------------------------- Selection of addresses and lines

void CDisassemblyWindow::SelectAddress(U64 address, bool emitSignal, bool rearrange, bool align)
{
    // An empty window ignores the request altogether: no address is recorded and no signal is
    // sent.
    if (IsEmpty())
        return;
    const U32 alignment = Core::IsInitialized() ? std::max<U32>(1, Core::GetInstAlignment()) : 1;
    if (align && address != U64_ALL_ONES && address % alignment != 0) {
        const U64 aligned = address - address % alignment;
        // Two hexadecimal digits per address byte, so a 4-byte address is logged with 8 digits.
        const int digits = 2 * int(Core::IsInitialized() ? Core::GetStaticInfo().AddressSize : 4);
        WriteLogWarning(QStringLiteral("Disassembly: input address ") + QString::fromLatin1(FormatHexText(address, digits, true))
                        + QStringLiteral(" does not point to start of an instruction or data item. Readjusted to ")
                        + QString::fromLatin1(FormatHexText(aligned, 0, true)) + QStringLiteral("."));
        address = aligned;
    }
    SetLastRequestedAddress(address);
    const int line = FindLineOfAddress(address);
    // The address is not a line of the table, or the caller wants a fresh decode. Otherwise the
    // existing table is used, which keeps the view still when the line is already visible.
    if (line == -1 || rearrange) {
        ArrangeAt(address, true);
    } else {
        ShowLine(line);
        SelectLine(line, emitSignal, false);
    }
    if (HasFocus()) {
        textArea->setFocus();
        Repaint();
    }
    EmitInstSelected(address);
}

void CDisassemblyWindow::SelectLine(int line, bool emitSignal, bool ensureVisible)
{
    // Resolving the marker to a row pins the cursor there: from then on it no longer moves along
    // with the PC.
    if (line == kPcLine)
        line = FindLineOfAddress(m_pcAddress);
    // The old cursor row must be marked before m_cursor changes, or its highlight would remain on
    // screen.
    MarkRowDirty(m_cursor == kPcLine ? FindLineOfAddress(m_pcAddress) - m_top : m_cursor - m_top);
    m_cursor = line;
    // A line outside the table is still stored as the cursor, so RowAddress gives no address for
    // it. There is no single row to mark, so the whole view is repainted.
    if (line < 0 || line >= int(m_table.lines.size())) {
        Repaint();
    } else if (ensureVisible && !IsLineShownWithContext(line)) {
        ShowLine(line);
    } else {
        MarkRowDirty(line - m_top);
        ScheduleUpdate();
    }
    if (HasFocus()) {
        textArea->setFocus();
        Repaint();
    }
    if (emitSignal)
        EmitInstSelected(RowAddress(line));
    UpdateActions();
}

// ---------------------------------------------------------------- Run control

void CDisassemblyWindow::StepInstructionAsync()
{
    CDevice::Instance()->StepInstAsync();
}

void CDisassemblyWindow::StepOverInstructionAsync()
{
    CDevice* device = CDevice::Instance();
    // The processor steps from its own PC, not from a task's context the
    // window may show.
    const I64 processorPc = device->GetProcessorPC();
    const U64 pc = processorPc < 0 ? U64_ALL_ONES : U64(processorPc);
    // The structure starts zeroed, so a size of 0 remains if the lookup does not fill it in, and a
    // plain step is made.
    INST_INFO info{};
    if (pc != U64_ALL_ONES)
        Core::GetInstInfo(pc, &info);
    // A call at 0x8000 with a size of 4 is passed over by running to 0x8004, where it returns.
    // Other instructions, an unknown PC or a missing size lead to a single step.
    if (pc != U64_ALL_ONES && (info.Flags & INST_FLAG_CALL) && info.Size != 0)
        device->RunToAsync(pc + info.Size);
    else
        device->StepInstAsync();
}

// ---------------------------------------------------------------- Actions

QString CDisassemblyWindow::CursorAddressText() const
{
    const U64 address = RowAddress(m_cursor);
    const int digits = 2 * int(Core::IsInitialized() ? Core::GetStaticInfo().AddressSize : 4);
    // A real address is cut to the core's width and padded to two digits per byte. "No address"
    // keeps all 16 digits, so on a 32-bit core it cannot be confused with the valid address
    // 0xFFFFFFFF.
    return QString::fromLatin1(FormatHexText(address & (address == U64_ALL_ONES ? U64_ALL_ONES : AddressSizeMask()),
                                             address == U64_ALL_ONES ? 16 : digits, true));
}

void CDisassemblyWindow::OnActionShowPCTriggered()
{
    TriggerCommandAction(CommandId::ShowPC);
}

QString CDisassemblyWindow::AskGotoLocation()
{
    const QString selected = GetSelectedText();
    CInputDialog dialog(this);
    dialog.SetTitle(actionAsmGotoAddress->text());
    dialog.setWindowIcon(actionAsmGotoAddress->icon());
    dialog.ui.groupBox->setTitle(QStringLiteral("Disassembly Location") + QStringLiteral(":"));
    dialog.ui.groupBox->setVisible(true);
    // Selected text takes precedence over the last input as the suggestion.
    dialog.ui.lineEdit->setText(selected.isEmpty() ? m_lastInputText : selected);
    dialog.ui.label->setText(QStringLiteral("Address: \t\t e.g.  0x80000000\nFunction:\t\t e.g.  main\nLabel:   \t\t "
                                            "e.g.  $vectors\nRegister:\t\t e.g.  LR"));
    dialog.ui.label->setVisible(true);
    return dialog.GetText();
}

void CDisassemblyWindow::OnActionGotoAddressTriggered()
{
    const QString text = AskGotoLocation();
    if (text.isEmpty()) {
        actionAsmGotoAddress->setData(0);
        return;
    }
    // Remembered only for confirmed, non-empty input; the destructor stores it for the next
    // session.
    m_lastInputText = text;
    ExecuteCommand(CommandId::ShowDisassembly, text);
}

void CDisassemblyWindow::OnActionSetNextPCTriggered()
{
    ExecuteCommand(CommandId::DebugSetNextPC, CursorAddressText());
}

void CDisassemblyWindow::OnActionRunToCursorTriggered()
{
    ExecuteCommand(CommandId::DebugRunTo, CursorAddressText());
}

void CDisassemblyWindow::OnActionExportTriggered()
{
    TriggerCommandAction(CommandId::FileExportDasm);
}

void CDisassemblyWindow::OnActionShowSourceTriggered()
{
    // Qt flips the check mark before it reports the click, so the action already holds the new
    // state, which is passed on as the preference's value.
    SetPreferenceAndRun(PREF_SHOW_ASM_SOURCE, actionAsmShowSource->isChecked() ? 1 : 0, false, true);
}

void CDisassemblyWindow::OnActionShowLabelsTriggered()
{
    SetPreferenceAndRun(PREF_SHOW_ASM_LABELS, actionAsmShowLabels->isChecked() ? 1 : 0, false, true);
}

void CDisassemblyWindow::OnActionShowInstEncodingsTriggered()
{
    SetPreferenceAndRun(PREF_SHOW_ENCODINGS_ASM, actionAsmShowInstEncodings->isChecked() ? 1 : 0, false, true);
}

void CDisassemblyWindow::OnActionShowCodeProfileTriggered()
{
    SetPreferenceAndRun(PREF_SHOW_EXEC_COUNTERS_ASM, actionAsmShowCodeProfile->isChecked() ? 1 : 0, false, true);
}

namespace {

// The disassembly support script the plug-in host holds; empty when none.
QString LoadedDisassemblyScript()
{
    return CJavaScriptManager::Instance()->GetScriptFile(CJavaScriptManager::DASM_SCRIPT);
}

} // namespace

void CDisassemblyWindow::OnActionSetPluginTriggered()
{
    QWidget* main = GetMainWindowWidget();
    const QString path = AskOpenFileName(main, main, QStringLiteral("Set Disassembly Support Plugin"),
                                         CProject::Instance()->GetProjectDirectory(),
                                         QStringLiteral("*.js;;All Files (*)"));
    // An empty path means that the dialog was cancelled, and the present plug-in stays.
    if (!path.isEmpty())
        ExecuteCommand(CommandId::ProjSetDasmPlugin, path);
}

void CDisassemblyWindow::OnActionEditScriptTriggered()
{
    const QString path = LoadedDisassemblyScript();
    if (!path.isEmpty())
        ExecuteCommand(CommandId::FileOpen, path);
}

// Loading the same file again unloads the old script first.
void CDisassemblyWindow::OnActionReloadPluginTriggered()
{
    const QString path = LoadedDisassemblyScript();
    if (!path.isEmpty())
        ExecuteCommand(CommandId::ProjSetDasmPlugin, path);
}

void CDisassemblyWindow::UpdateActions()
{
    CWindow::UpdateActions();
    // The actions are null until BuildForm has run. Testing one is enough because they are all
    // made there.
    if (!actionAsmGotoPC)
        return;
    const WindowDeviceState s = ReadWindowDeviceState();
    actionAsmGotoAddress->setEnabled(true);
    // The PC can also be visited offline, as long as its address is known. Setting it or running
    // to the cursor, by contrast, needs a connected and halted target.
    actionAsmGotoPC->setEnabled(m_pcAddress != U64_ALL_ONES && (s.halted || !s.connected));
    actionAsmSetNextPC->setEnabled(s.connected && s.halted);
    actionAsmRunToCursor->setEnabled(s.connected && s.halted);
    const bool profile = IsCodeProfileTraceAvailable();
    for (QAction* a : {actionAsmShowCodeProfile, actionAsmResetCodeProfile}) {
        // Without a usable trace source the counter actions are hidden, not merely greyed out.
        a->setVisible(profile);
        a->setEnabled(profile);
    }
    for (QAction* a : {actionAsmExport, actionAsmSetPlugin, actionAsmShowInstEncodings}) {
        a->setVisible(true);
        a->setEnabled(true);
    }
    const bool scriptLoaded = !LoadedDisassemblyScript().isEmpty();
    actionAsmEditScript->setVisible(true);
    actionAsmEditScript->setEnabled(scriptLoaded);
    actionAsmReloadPlugin->setVisible(true);
    actionAsmReloadPlugin->setEnabled(scriptLoaded);
    // The preferences can change without a click on these actions, so the marks are read back from
    // them on each update.
    actionAsmShowCodeProfile->setChecked(SysVarIsOn(PREF_SHOW_EXEC_COUNTERS_ASM));
    actionAsmShowInstEncodings->setChecked(SysVarIsOn(PREF_SHOW_ENCODINGS_ASM));
    const QString selected = GetSelectedText();
    if (!selected.isEmpty()) {
        FormatCommandEcho(CommandId::EditCopy, selected);
        FormatCommandEcho(CommandId::ShowData, selected);
        FormatCommandEcho(CommandId::ShowSource, selected);
    }
}

// ---------------------------------------------------------------- Target events

void CDisassemblyWindow::HaltHandling(U64 pc)
{
    ClearSelection();
    Repaint();
    const WindowDeviceState s = ReadWindowDeviceState();
    // The event's PC is used only if it still agrees with the state just read and the target is
    // not running. An event that arrives late, after the target has resumed, thus does not move
    // the view to an outdated address.
    if (pc != U64_ALL_ONES && IsHaltPCCurrent(pc, s) && (!s.connected || s.halted)) {
        const U32 alignment = Core::IsInitialized() ? std::max<U32>(1, Core::GetInstAlignment()) : 1;
        // Stored before ShowPC is called, because a cursor that follows the PC is resolved through
        // m_pcAddress.
        m_pcAddress = pc - pc % alignment;
        ShowPC(m_pcAddress);
    }
}

void CDisassemblyWindow::Update(U64 pc, U8)
{
    if (!IsVisible() || !IsEnabled())
        return;
    // A changed core state empties the table first, so that ShowPC decodes anew instead of finding
    // the PC among outdated lines.
    CheckCoreConfiguration();
    HaltHandling(pc);
}

void CDisassemblyWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    emit ContentChanged();
    Repaint();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceDisconnectDone()
{
    // The PC is no longer known without a target. This also makes UpdateActions below disable Goto
    // PC.
    m_pcAddress = U64_ALL_ONES;
    emit ContentChanged();
    if (TestFlag(WF_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateSidebar();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CWindow::OnDeviceResumeDone(mode);
    if (IsEnabled() && IsVisible()) {
        Repaint();
        UpdateSidebar();
        UpdateActions();
    }
}

void CDisassemblyWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS)
{
    // Goto PC depends on m_pcAddress, which HaltHandling sets, so the actions are updated
    // afterwards.
    HaltHandling(pc);
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceResetDone(U64 pc, RESET_MODES)
{
    HaltHandling(pc);
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceStepped(U64 pc)
{
    UpdateActions();
    CWindow::OnDeviceStepped(pc);
    if (IsActive()) {
        const U32 alignment = Core::IsInitialized() ? std::max<U32>(1, Core::GetInstAlignment()) : 1;
        // Only the active window announces the new address. The value for "no address" is passed
        // unchanged, since rounding it down, with an alignment of 2 for example, would turn it
        // into an ordinary address.
        EmitInstSelected(pc == U64_ALL_ONES ? pc : pc - pc % alignment);
    }
}

void CDisassemblyWindow::OnDeviceStartInstTraceDone()
{
    sideBar->OnUpdateTimerTimeout();
}

void CDisassemblyWindow::OnDeviceStopInstTraceDone() {}

void CDisassemblyWindow::OnDeviceConfigParamChanged(int id, int)
{
    if (id == 9)
        ScheduleUpdate();
}

void CDisassemblyWindow::OnDeviceBPStateChanged()
{
    UpdateSidebar();
}

void CDisassemblyWindow::OnDeviceTPStateChanged()
{
    UpdateSidebar();
}

void CDisassemblyWindow::OnDeviceWriteAccess(bool)
{
    // Written memory may hold code, so the view is decoded again. If the check clears the table,
    // Refresh returns to the address that Clear saved, which requires this order.
    CheckCoreConfiguration();
    Refresh();
}

// ---------------------------------------------------------------- CWindow operations

bool CDisassemblyWindow::IsEmpty()
{
    if (!Core::IsPluginLoaded())
        return true;
    // Offline, the program file is the source of the code, so the window counts as filled as soon
    // as the program has a section, even before anything was decoded. SelectAddress depends on
    // this to be able to start a first decode. Online, only the decoded lines count.
    if (!ReadWindowDeviceState().connected)
        return Core::GetProgramSectionCount() == 0;
    return m_table.lines.isEmpty();
}

QString CDisassemblyWindow::GetEmptyWindowText(DEBUG_STATES)
{
    if (Core::IsPluginLoaded())
        return QStringLiteral("No program data");
    return QStringLiteral("Target core support plugin not loaded.");
}

void CDisassemblyWindow::Clear()
{
    // Must come first: once the table has been replaced there is no top line left to take the
    // address from. Refresh uses it to return to the same place.
    m_restoreAddress = RowAddress(m_top);
    m_cursor = kPcLine;
    m_top = 0;
    sideBar->SetLineStates({}, {}, {});
    sideBar->Clear();
    m_repaintRows.clear();
    m_table = DisassemblyLineTable();
    textArea->viewport()->update();
    emit ContentChanged();
}

bool CDisassemblyWindow::IsEscapeKeyOpActive()
{
    return HasSelection();
}

void CDisassemblyWindow::CancelOperation()
{
    ClearSelection();
    Repaint();
}

void CDisassemblyWindow::Repaint()
{
    // Calls made before the constructor has created these two objects do nothing.
    if (!textArea || !m_workTimer)
        return;
    ScheduleRepaintAll();
    // A running timer is left alone. Starting it again on every call would postpone its timeout
    // for as long as repaints keep coming.
    if (!m_workTimer->isActive())
        m_workTimer->start();
    textArea->viewport()->update();
}

void CDisassemblyWindow::SetActive(bool active)
{
    sideBar->SetPcActive(active);
    // The icons depend on the active state set just before, and freshly loaded ones must be scaled
    // to the line height again: 20 pixels give icons of 15.
    sideBar->LoadIcons();
    sideBar->ScaleIcons(m_lineHeight - 5);
    sideBar->update();
    CWindow::SetActive(active);
    Repaint();
}

void CDisassemblyWindow::SetFont(int id, QFont& font)
{
    if (id == FONT_ASM_CODE) {
        // The font is passed by reference, so the caller's font gets the changed hinting too.
        font.setHintingPreference(QFont::PreferFullHinting);
        // The metrics have to be renewed before the side bar is told its height, otherwise its
        // rows would no longer line up with the text.
        m_lineHeight = ::GetLineHeight(FONT_ASM_CODE);
        m_charWidth = GetTextWidth(FONT_ASM_CODE, QStringLiteral("0"));
        sideBar->SetLineHeight(m_lineHeight);
        sideBar->ScaleIcons(m_lineHeight - 5);
        textArea->setFont(font);
        sideBar->SetFont(GetApplicationFont(FONT_EXEC_CNT_ASM));
    } else if (id == FONT_EXEC_CNT_ASM) {
        sideBar->SetFont(font);
    }
    UpdateHorizontalScrollBar();
    Repaint();
}

void CDisassemblyWindow::SetColor(int id, QColor&)
{
    sideBar->LoadIcons();
    sideBar->ScaleIcons(m_lineHeight - 5);
    sideBar->update();
    if (id == COLOR_ASM_BACKG)
        m_defaultBackground = QColor();
    Repaint();
}

void CDisassemblyWindow::SetPreference(int id, I64 value)
{
    switch (id) {
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_DASM_REG_NAME_FORMAT:
        // These settings affect the text of instructions already cached, so the caches are emptied
        // first; a mere Refresh could show the old text again.
        ClearInstructionCaches();
        Refresh();
        break;
    case PREF_SHOW_ENCODINGS_ASM:
        Refresh();
        break;
    case PREF_SHOW_ASM_SOURCE:
    case PREF_SHOW_ASM_LABELS:
        // The marks must be set before Refresh, because ExtrasShown reads them when the new table
        // is built.
        actionAsmShowSource->setChecked(SysVarIsOn(PREF_SHOW_ASM_SOURCE));
        actionAsmShowLabels->setChecked(SysVarIsOn(PREF_SHOW_ASM_LABELS));
        Refresh();
        break;
    case PREF_SHOW_BP_BAR_ASM:
        sideBar->SetMarkersShown(value != 0);
        sideBar->UpdateWidth();
        // The signal is sent on the side bar's behalf and leads to ScheduleRepaintAll, so the text
        // is repainted next to the changed bar.
        emit sideBar->StateChanged();
        break;
    case PREF_SHOW_EXEC_COUNTERS_ASM:
        sideBar->SetCountsShown(value != 0);
        sideBar->UpdateWidth();
        emit sideBar->StateChanged();
        break;
    default:
        break;
    }
    UpdateActions();
}

void CDisassemblyWindow::OnFocusChanged(bool on)
{
    CWindow::OnFocusChanged(on);
    if (on) {
        textArea->setFocus();
        Repaint();
        // The PC marker is not a table row, so the PC's own address is announced for it.
        EmitInstSelected(m_cursor == kPcLine ? m_pcAddress : RowAddress(m_cursor));
    }
    if (CDockWindow* dock = GetDock())
        dock->SetHighlighted(on);
}

void CDisassemblyWindow::OnSizeChanged(int width, int height)
{
    CWindow::OnSizeChanged(width, height);
    UpdateHorizontalScrollBar();
    UpdateVerticalScrollBar();
    UpdateSidebar();
    Repaint();
}

void CDisassemblyWindow::OnVisibilityChanged(bool visible)
{
    if (visible)
        Repaint();
    CWindow::OnVisibilityChanged(visible);
}

void CDisassemblyWindow::OnContentChanged()
{
    UpdateAddressColumnWidth();
    CWindow::OnContentChanged();
}

void CDisassemblyWindow::OnCallFrameEvaluated(int, U32, U64*, U8*)
{
    UpdateSidebar();
}

void CDisassemblyWindow::OnBacktraceSelectionChanged(I64 position)
{
    const BacktraceSelection& selection = GetBacktraceSelection();
    // No frame is selected any more; a repaint is enough to take its highlight away, and the view
    // stays where it is.
    if (position < 0 || !selection.valid) {
        Repaint();
        return;
    }
    if (IsEmpty())
        return;
    const U64 address = selection.pc;
    SetLastRequestedAddress(address);
    const int line = FindLineOfAddress(address);
    if (line >= 0) {
        ShowLine(line);
        // ShowLine has already placed the row with its context, and the address is announced once
        // at the end, so both options are off here.
        SelectLine(line, false, false);
    } else {
        ArrangeAt(address, true);
    }
    if (HasFocus()) {
        textArea->setFocus();
        Repaint();
    }
    EmitInstSelected(address);
}

void CDisassemblyWindow::OnPluginLoaded(QString, int type)
{
    if (type == 0)
        emit ContentChanged();
    // Edit Plugin and Reload Plugin follow the disassembly support script.
    UpdateActions();
}

void CDisassemblyWindow::OnPluginUnloaded(QString name, int type)
{
    OnPluginLoaded(name, type);
}

void CDisassemblyWindow::OnPluginReconfigured(QString name, int type)
{
    OnPluginLoaded(name, type);
}

void CDisassemblyWindow::OnProgramFileOpened(QString path)
{
    ClearInstructionCaches();
    // Another program starts at its beginning, while the same file opened again, for instance
    // after a rebuild, keeps the current position. The separate flag makes the first opening count
    // as new even if its path equals the initial value of m_programPath.
    if (!m_programPathKnown || path != m_programPath)
        ShowProgramStart();
    else
        Refresh();
    m_programPath = path;
    m_programPathKnown = true;
}

void CDisassemblyWindow::OnInstCacheInited()
{
    // Instructions cached before this event may no longer match the code, so they are dropped
    // before the view is decoded again.
    ClearInstructionCaches();
    Refresh();
}

// ---------------------------------------------------------------- Per-user settings

QList<int> CDisassemblyWindow::GetUserSettings()
{
    QList<int> ids = CWindow::GetUserSettings();
    ids << kSettingExecCountersShown << kSettingInstEncodingsShown;
    return ids;
}

int CDisassemblyWindow::GetUserSetting(const QString& name)
{
    if (name == QLatin1String("ExecCountersShown"))
        return kSettingExecCountersShown;
    if (name == QLatin1String("InstEncodingsShown"))
        return kSettingInstEncodingsShown;
    return CWindow::GetUserSetting(name);
}

QString CDisassemblyWindow::GetUserSettingName(int id)
{
    if (id == kSettingExecCountersShown)
        return QStringLiteral("ExecCountersShown");
    if (id == kSettingInstEncodingsShown)
        return QStringLiteral("InstEncodingsShown");
    return CWindow::GetUserSettingName(id);
}

QString CDisassemblyWindow::GetUserSettingValueStr(int id)
{
    // The value comes from the preference, which SetUserSetting also writes, so saving and loading
    // use the same source.
    if (id == kSettingExecCountersShown)
        return QString::number(SysVarValue(SysVarAt(PREF_SHOW_EXEC_COUNTERS_ASM)));
    if (id == kSettingInstEncodingsShown)
        return QString::number(SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_ASM)));
    return CWindow::GetUserSettingValueStr(id);
}

bool CDisassemblyWindow::SetUserSetting(const QString& name, const QString& text)
{
    const int id = GetUserSetting(name);
    // Names this window does not know go to the base class, which decides whether they are valid.
    if (id != kSettingExecCountersShown && id != kSettingInstEncodingsShown)
        return CWindow::SetUserSetting(name, text);
    bool ok = false;
    const bool on = ParseBoolText(text, &ok);
    // Text that is not a boolean is refused and leaves the preference unchanged.
    if (!ok)
        return false;
    SetPreferenceAndRun(id == kSettingExecCountersShown ? PREF_SHOW_EXEC_COUNTERS_ASM : PREF_SHOW_ENCODINGS_ASM,
                        on ? 1 : 0, false, false);
    return true;
}
