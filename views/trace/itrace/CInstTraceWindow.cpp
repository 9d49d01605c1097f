// The instruction trace window: form and actions, the update cycle that
// reads the probe after each halt and takes batches from the trace store,
// the block list built from them, and the window's texts, setting and menu.
#include "views/trace/itrace/CInstTraceWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CDockWindow.h"
#include "ui/CPopupMenu.h"
#include "ui/CSideBar.h"
#include "ui/WidgetHelpers.h"
#include "target/trace/InstTraceStore.h"
#include "target/trace/InstTraceTimestamps.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The pointer turns null by itself when the window is destroyed, so Instance() then makes a new
// window and ExistingInstance() returns null instead of a dangling pointer.
QPointer<CInstTraceWindow> g_instTraceWindow;
// Nothing resets this flag, so repeated start failures put one line in the log per process.
bool g_startFailureReported = false;
// What one tick of the update timer takes from the store: small enough that
// a tick stays far below a stall the user would feel, and the timer comes
// back for the rest.
constexpr U64 kBatch = 20000;
constexpr int kTickMs = 10;
constexpr int kTraceSourcePins = 1;
constexpr int kTraceSourceBuffer = 2;

// The fetch buffer: one PC entry and a batch, allocated once.
std::vector<U64>& FetchBuffer()
{
    // Every fetch overwrites the same buffer. BuildBlocks copies the addresses into the blocks, so
    // nothing may keep a pointer into it past AddPositions.
    static std::vector<U64> buffer(kBatch + 1);
    return buffer;
}

int TraceSource()
{
    return int(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
}

// The capability asked for depends on the configured source: index 3 for the pins, 4 for the
// buffer and 5 for any other value. Without a device the answer is false.
bool TraceCapability()
{
    CDevice* device = CDevice::Current();
    if (!device)
        return false;
    const int source = TraceSource();
    const int index = source == kTraceSourcePins ? 3 : source == kTraceSourceBuffer ? 4 : 5;
    return device->GetCapability(index) != 0;
}

const InstTraceBlock& EmptyBlock()
{
    // Static, because GetBlock returns a reference that must outlive the call.
    static const InstTraceBlock block{0, false, 0, 0, {}};
    return block;
}

} // namespace

CInstTraceWindow* CInstTraceWindow::Instance(QWidget* parent, Qt::WindowFlags flags)
{
    // Parent and flags count only when the window is made; a call that finds an existing window
    // ignores them.
    if (!g_instTraceWindow)
        g_instTraceWindow = new CInstTraceWindow(parent, flags);
    return g_instTraceWindow;
}

CInstTraceWindow* CInstTraceWindow::ExistingInstance()
{
    return g_instTraceWindow;
}

CInstTraceWindow::CInstTraceWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("Instruction Trace"), flags)
{
    InitInstTraceStore(SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT)), SysVarValue(SysVarAt(VAR_TRACE_CORE_CLOCK)));
    ClearTimeMarkers();
    BuildForm();
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(kTickMs);
    m_updateTimer->setSingleShot(false);
    m_hbar->hide();
    m_spacer->hide();
    m_sideBar = new CSideBar(this);
    m_sideBar->hide();
    for (QAction* a : {actionITraceExpandAll, actionITraceCollapseAll, actionITraceGotoLastInstr,
                       actionITraceGotoFirstInstr, actionITraceShowInstEnc, actionITraceToggleTimeRef,
                       actionITraceClearTimeRefs, actionITraceGotoTimeRef})
        addAction(a);
    // A command without a registered action yields null and is skipped.
    for (int id : {CommandId::ShowSource, CommandId::ShowDisassembly, CommandId::BPSet, CommandId::BPClear,
                   CommandId::BPEditDialog, CommandId::TraceExportCSV}) {
        if (QAction* a = GetCommandAction(id))
            addAction(a);
    }
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    SetUpdateMode(WIN_UPDATE_ALWAYS);
    // SetFont takes a non-const reference, so each font needs a named local.
    QFont code = GetApplicationFont(FONT_ASM_CODE);
    SetFont(FONT_ASM_CODE, code);
    QFont app = GetApplicationFont(FONT_APP);
    SetFont(FONT_APP, app);
    // This has to follow BuildForm and the creation of the timer, since it connects the timer, the
    // scroll bars and the form's actions. The qualified names show that a constructor reaches this
    // class's versions and no override further down.
    CInstTraceWindow::ConnectSignals();
    CInstTraceWindow::Clear();
}

CInstTraceWindow::~CInstTraceWindow()
{
    DisconnectIncoming();
    ClearTimeMarkers();
}

void CInstTraceWindow::BuildForm()
{
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("InstrTraceWindow"));
    root->resize(468, 543);
    root->setWindowIcon(GetIcon(QStringLiteral("function-single.png")));
    root->setAutoFillBackground(true);
    auto* grid = new QGridLayout(root);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_canvas = new QWidget(root);
    m_canvas->setObjectName(QStringLiteral("canvasWidget"));
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_canvas->setCursor(Qt::IBeamCursor);
    // Without tracking, move events would reach the canvas only while a mouse button is held.
    m_canvas->setMouseTracking(true);
    m_canvas->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_canvas, 0, 0);
    m_vbar = new QScrollBar(Qt::Vertical, root);
    m_vbar->setObjectName(QStringLiteral("verticalScrollBar"));
    // Inverted, the bar has its minimum at the bottom, which fits a list that grows upward: value
    // 0 shows the program counter, and larger values go back to older instructions.
    m_vbar->setInvertedAppearance(true);
    m_vbar->setInvertedControls(false);
    grid->addWidget(m_vbar, 0, 1);
    m_hbar = new QScrollBar(Qt::Horizontal, root);
    m_hbar->setObjectName(QStringLiteral("horizontalScrollBar"));
    grid->addWidget(m_hbar, 1, 0);
    m_spacer = new QFrame(root);
    m_spacer->setObjectName(QStringLiteral("spacerFrame"));
    m_spacer->setFrameShape(QFrame::NoFrame);
    m_spacer->setFrameShadow(QFrame::Raised);
    m_spacer->setAutoFillBackground(true);
    grid->addWidget(m_spacer, 1, 1);

    // One row per action: slot is the address of the member that receives the new action, and a
    // null icon means that none is set.
    struct Spec {
        QAction** slot;
        const char* name;
        const char* text;
        const char* tip;
        const char* icon;
        bool checkable;
    };
    const Spec specs[] = {
        {&actionITraceGotoLastInstr, "actionITraceGotoLastInstr", "Block &Start",
         "Scrolls to the last instruction of the current function", "double-arrow-up.png", false},
        {&actionITraceGotoFirstInstr, "actionITraceGotoFirstInstr", "Block E&nd",
         "Scrolls to the first instruction of the current function", "double-arrow-down.png", false},
        {&actionITraceCollapseAll, "actionITraceCollapseAll", "C&ollapse All", "Collapse All",
         "toggle-small-all.png", false},
        {&actionITraceExpandAll, "actionITraceExpandAll", "E&xpand All", "", "toggle-small-expand-all.png", false},
        {&actionITraceShowInstEnc, "actionITraceShowInstEnc", "&Instruction Encodings", "Show Instruction Encodings",
         nullptr, true},
        {&actionITraceToggleTimeRef, "actionITraceToggleTimeRef", "Toggle Re&ference", "Toggle Time Reference",
         nullptr, false},
        {&actionITraceClearTimeRefs, "actionITraceClearTimeRefs", "Clear &All References",
         "Clear all Time References", nullptr, false},
        {&actionITraceGotoTimeRef, "actionITraceGotoTimeRef", "&Go To Reference", "Go To Time Reference", nullptr,
         false},
    };
    for (const Spec& s : specs) {
        QAction* action = MakeWindowAction(this, s.name, QLatin1String(s.text), QLatin1String(s.tip), QString(),
                                           s.checkable);
        if (s.icon)
            action->setIcon(GetIcon(QLatin1String(s.icon)));
        *s.slot = action;
    }
    LinkWidgetActions(this);
    setCentralWidget(root);
}

void CInstTraceWindow::ConnectSignals()
{
    connect(m_updateTimer, &QTimer::timeout, this, &CInstTraceWindow::OnUpdateTimerTimeout);
    // actionTriggered reports only what the user does with the bar, while valueChanged also
    // follows changes made by code, such as the setValue(0) in AddPositions.
    for (QScrollBar* bar : {m_vbar, m_hbar}) {
        connect(bar, &QScrollBar::actionTriggered, this, &CInstTraceWindow::OnScrollBarActionTriggered);
        connect(bar, &QScrollBar::valueChanged, this, &CInstTraceWindow::OnScrollBarValueChanged);
    }
    // The actions must exist by now, as the table copies the pointers that BuildForm stored.
    const struct {
        QAction* action;
        void (CInstTraceWindow::*slot)();
    } table[] = {
        {actionITraceGotoLastInstr, &CInstTraceWindow::OnActionSelectLastInstrTriggered},
        {actionITraceGotoFirstInstr, &CInstTraceWindow::OnActionSelectFirstInstrTriggered},
        {actionITraceCollapseAll, &CInstTraceWindow::OnActionCollapseAllTriggered},
        {actionITraceExpandAll, &CInstTraceWindow::OnActionExpandAllTriggered},
        {actionITraceShowInstEnc, &CInstTraceWindow::OnActionShowInstEncodingsTriggered},
        {actionITraceToggleTimeRef, &CInstTraceWindow::OnActionToggleTimeRefTriggered},
        {actionITraceClearTimeRefs, &CInstTraceWindow::OnActionClearAllTimeRefs},
        {actionITraceGotoTimeRef, &CInstTraceWindow::OnActionGotoTimeRefTriggered},
    };
    for (const auto& row : table)
        connect(row.action, &QAction::triggered, this, row.slot);
    // Events of the window and of the canvas both pass through eventFilter, which has to tell them
    // apart by the watched object.
    installEventFilter(this);
    m_canvas->installEventFilter(this);
}

// ---------------------------------------------------------------- data

const InstTraceBlock& CInstTraceWindow::GetBlock(int index) const
{
    // An index outside the list gives the shared empty block, so callers need no range check of
    // their own.
    return index >= 0 && index < m_blocks.size() ? m_blocks[index] : EmptyBlock();
}

// Reading needs a connected, halted device with the trace started. A count of 0 empty reads means
// a new halt or a last read that brought data, so another read follows even when the store is
// full. After an empty read, retries go on only while the store is below the maximum: counts 1 and
// 2 still allow a read, 3 ends it.
bool CInstTraceWindow::IsReadWanted() const
{
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected() || !device->IsSimpleInstTraceStarted() || !device->IsTargetHaltedCopy())
        return false;
    if (m_emptyReads == 0)
        return true;
    const U64 max = SysVarValue(SysVarAt(VAR_TRACE_MAX_INST_CNT));
    return U64(InstTraceCount()) < max && m_emptyReads < 3;
}

// Each tick does up to three things: ask the device for more, move a batch from the store into the
// rows, and repaint if something changed. The read is asynchronous; its data arrives in
// OnDeviceReadInstTraceDone and reaches the rows through a fetch. Reads and fetches keep separate
// times, and one that comes 10 ms or less after its predecessor waits for a later tick.
void CInstTraceWindow::OnUpdateTimerTimeout()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastRead > kTickMs) {
        CDevice* device = CDevice::Current();
        if (device && IsReadWanted()) {
            // Timestamps are requested only when they are enabled and the source is the pins.
            const bool stamps = SysVarValue(SysVarAt(VAR_TRACE_TIMESTAMPS_ENABLED)) != 0
                && TraceSource() == kTraceSourcePins;
            device->ReadSimpleInstTraceAsync(stamps);
        } else {
            // The updating state set by Update() ends here, once no further read is wanted, and
            // not when a single read completes.
            m_updating = false;
        }
        m_lastRead = now;
    }
    // The shown count includes the PC row, which the store does not hold, so 100 stored
    // instructions are fully shown at 101. With an empty store and no rows the test passes too,
    // but FetchFromStore then takes nothing.
    if (now - m_lastFetch > kTickMs && m_shownCount < U64(InstTraceCount()) + 1) {
        if (IsVisible())
            FetchFromStore();
        m_lastFetch = now;
    }
    if (NeedsRepaint())
        Repaint();
}

// The shown count minus the PC row is the index of the next store item to take. With 50000 items
// stored, the first call takes 20000 and shows 20001 rows; the next takes 20000 from index 20000,
// the third takes the last 10000, and at 50001 rows nothing is available. The PC row comes along
// with the first batch and is not part of the returned number.
U64 CInstTraceWindow::FetchFromStore()
{
    const U64 items = U64(InstTraceCount());
    U64 available = 0;
    // The cases are separate because m_shownCount - 1 would wrap around at 0. The second test
    // guards the unsigned subtraction in the same way when the store holds fewer items than are
    // shown.
    if (m_shownCount == 0)
        available = items;
    else if (items + 1 > m_shownCount)
        available = items - (m_shownCount - 1);
    const U64 n = std::min(available, kBatch);
    // A hidden window takes nothing: what it skips now it takes when shown,
    // and callers that loop until nothing is taken must not spin.
    if (n == 0 || !IsVisible())
        return 0;
    std::vector<U64>& buffer = FetchBuffer();
    if (m_shownCount == 0) {
        // The halt PC becomes position 0, and the store's items follow from buffer[1] on.
        buffer[0] = ReadWindowDeviceState().haltPc;
        const I64 copied = ReadInstTraceRange(0, I64(n), buffer.data() + 1);
        AddPositions(U64(copied) + 1, buffer.data());
        return U64(copied);
    }
    const I64 copied = ReadInstTraceRange(I64(m_shownCount - 1), I64(n), buffer.data());
    AddPositions(U64(copied), buffer.data());
    return U64(copied);
}

void CInstTraceWindow::AddPositions(U64 count, const U64* addresses)
{
    // A disabled window drops the addresses and leaves the shown count alone, so they remain to be
    // taken later.
    if (!IsEnabled())
        return;
    // Nothing here paints at once, so updates stay on: turning them back on
    // repaints the whole window besides the rows' own repaint below.
    const bool wasEmpty = IsEmpty() && count != 0;
    // BuildBlocks numbers new blocks from m_shownCount, so the count may grow only after it has
    // run.
    const int added = BuildBlocks(count, addresses);
    // The range covers the new blocks: with 7 blocks of which 2 were added, it runs from 5 up to
    // but not including 7.
    RelayoutBlocks(int(m_blocks.size()) - added, int(m_blocks.size()), 0);
    m_shownCount += count;
    if (wasEmpty)
        emit ContentChanged();
    emit StatusTextChanged();
    // Rows that fill an empty window start with the program counter in view. Later batches leave
    // the scroll position to the user.
    if (wasEmpty)
        m_vbar->setValue(0);
    if (NeedsRepaint())
        m_canvas->update();
}

// Groups consecutive addresses of one function into a block and returns how many blocks were
// added. Functions A, A, B, A at positions 0 to 3 give three blocks that start at 0, 2 and 3;
// coming back to A does not reopen its earlier block. A batch that begins in the function of the
// last block extends that block and adds none.
int CInstTraceWindow::BuildBlocks(U64 count, const U64* addresses)
{
    if (!IsVisible() || !IsEnabled() || !addresses)
        return 0;
    ELF_SYM_HANDLE f = m_blocks.isEmpty() ? 0 : m_blocks.back().function;
    // The last function's address range is kept so that a run of instructions inside it needs one
    // symbol lookup. Size 0 makes the range empty, which forces a lookup for the first address.
    U64 start = 0;
    U64 size = 0;
    int added = 0;
    for (U64 i = 0; i < count; ++i) {
        const U64 a = addresses[i];
        // If start + size wraps past the top of the address space, the end is held at the largest
        // value; a wrapped end would lie below start and exclude every address.
        const U64 end = start + size < start ? ~U64(0) : start + size;
        ELF_SYM_HANDLE g = f;
        if (a < start || a >= end) {
            // Addresses from 0xFFFFFFF0 up get handle 0, meaning no function, without a symbol
            // lookup.
            g = a >= 0xFFFFFFF0u ? 0 : GetFunctionAtAddr(a, false);
            const CAddrRange range = g ? GetSymAddrRange(g) : CAddrRange();
            start = range.start;
            size = range.size;
        }
        // The empty test is needed besides the comparison: f starts as 0, so a first address
        // without a function would otherwise find no block to go into. Later neighbours without a
        // function share one block.
        if (m_blocks.isEmpty() || g != f) {
            InstTraceBlock block;
            block.function = g;
            // Blocks that arrive after the user collapsed all come in collapsed too.
            block.expanded = !m_collapseMode;
            // The position counts from the newest row over all batches, with the PC row as 0.
            block.first = int(m_shownCount + i);
            m_blocks.append(std::move(block));
            ++added;
        }
        m_blocks.back().addresses.append(a);
        f = g;
    }
    return added;
}

// Takes the result of the read that the timer asked for. Empty reads are counted for IsReadWanted,
// and data sets the count back to 0, so reading goes on until the device has no more. On a restart
// the old rows and stored items must go before the new ones are appended, or two runs would mix.
// The fourth argument is called steppedSinceRead in the class declaration.
void CInstTraceWindow::OnDeviceReadInstTraceDone(U32 requested, int read, int, int restart, U64* pcs,
                                                 void* stamps, int stampCount)
{
    if (read == 0)
        ++m_emptyReads;
    if (requested == 0 || read <= 0 || !pcs)
        return;
    m_emptyReads = 0;
    // A restart's rows take the old ones' place at once, without the window
    // turning to its empty page in between: hiding and showing the rows lays
    // the dock out anew each time, at every step.
    if (restart) {
        ClearRows();
        RestartInstTraceStore();
    }
    if (stamps && stampCount > 0)
        AppendInstTimestamps(stampCount, static_cast<const InstTraceStamp*>(stamps));
    AppendInstTraceItems(read, pcs);
    GetAvgCyclesPerInst();
    // The restart's rows are fetched here instead of on the next tick, so the cleared list is not
    // painted in between. If nothing was taken, for example because the window is hidden, the
    // change still has to be announced, since ClearRows does so silently.
    if (restart && FetchFromStore() == 0)
        emit ContentChanged();
}

void CInstTraceWindow::OnDeviceStartInstTraceDone()
{
    // Reads and fetches hang on this timer: it runs from here, or from a loaded snapshot, until
    // the trace is stopped.
    m_updateTimer->start();
    emit ContentChanged();
}

void CInstTraceWindow::OnDeviceStartInstTraceFailed()
{
    if (!g_startFailureReported) {
        g_startFailureReported = true;
        CDevice* device = CDevice::Current();
        const QString detail = device ? QString::fromLatin1(device->GetErrorText(CDevice::DEM_INST_TRACE)) : QString();
        WriteLogError(QStringLiteral("Instruction trace could not be started: ") + detail);
    }
    emit ContentChanged();
}

void CInstTraceWindow::OnDeviceStopInstTraceDone()
{
    // With the timer stopped, stored instructions that are not shown yet stay in the store until
    // it starts again.
    m_updateTimer->stop();
    emit ContentChanged();
}

void CInstTraceWindow::OnDeviceInstTraceFailed(int, int)
{
    emit ContentChanged();
}

void CInstTraceWindow::OnDeviceBPStateChanged()
{
    Repaint();
}

void CInstTraceWindow::OnDeviceTPStateChanged()
{
    Repaint();
}

void CInstTraceWindow::OnDebugSnapshotLoaded()
{
    if (CDevice* device = CDevice::Current())
        device->FlushSimpleInstTraceBufferAsync();
    // The rows are built again from the loaded store, the PC row first with
    // the snapshot's PC.
    Clear();
    // The rows come from the store alone, so the timer must run even if no trace was started on a
    // device. In that case IsReadWanted is false and a tick only fetches.
    m_updateTimer->start();
}

// ---------------------------------------------------------------- CWindow

void CInstTraceWindow::OnSysVarChanged(int id, I64 value)
{
    // The store's clock is updated before the base class handles the change, so whatever that
    // triggers finds the new frequency.
    if (id == VAR_TRACE_CORE_CLOCK)
        SetInstTraceCpuFrequency(U64(value));
    CWindow::OnSysVarChanged(id, value);
}

void CInstTraceWindow::Clear()
{
    ClearRows();
    emit ContentChanged();
}

// Only the window's rows and the time references go; the trace store keeps its instructions. A
// shown count of 0 makes the next fetch begin again with the PC row, so the list rebuilds itself
// while the timer runs.
void CInstTraceWindow::ClearRows()
{
    m_blocks.clear();
    m_pinned = -1;
    m_shownCount = 0;
    m_content = QRect();
    ClearTimeMarkers();
}

// Nothing is read here. Resetting the empty reads lets the next ticks ask the device again, and
// both arguments are ignored.
void CInstTraceWindow::Update(U64, U8)
{
    m_updating = true;
    m_emptyReads = 0;
}

bool CInstTraceWindow::IsUpdating()
{
    return m_updating;
}

// The order of the tests matters: a device that lacks the configured source makes the window empty
// even if blocks are left, and a started trace makes it non-empty before the first block arrives.
// Otherwise the blocks decide.
bool CInstTraceWindow::IsEmpty()
{
    // Without any device (nothing to ask) the blocks alone decide.
    CDevice* device = CDevice::Current();
    if (device && !TraceCapability())
        return true;
    if (device && device->IsSimpleInstTraceStarted())
        return false;
    return m_blocks.isEmpty();
}

QString CInstTraceWindow::GetEmptyWindowText(DEBUG_STATES)
{
    const int source = TraceSource();
    // A source that is neither pins nor buffer counts as tracing switched off. A known source that
    // the device does not support gets its own text, and GetEmptyWindowButtonText offers the
    // settings button in both cases.
    if (source == kTraceSourcePins || source == kTraceSourceBuffer) {
        return TraceCapability() ? QStringLiteral("No data")
                                 : QStringLiteral("Instruction trace disabled\nConfigured trace source not supported");
    }
    return QStringLiteral("Instruction trace disabled");
}

QString CInstTraceWindow::GetEmptyWindowButtonText(DEBUG_STATES)
{
    const int source = TraceSource();
    if ((source == kTraceSourcePins || source == kTraceSourceBuffer) && TraceCapability())
        return QString();
    return QStringLiteral("Configure Trace");
}

void CInstTraceWindow::OnEmptyWindowButtonClicked()
{
    ExecuteCommand(CommandId::ToolsTraceSettings);
}

QString CInstTraceWindow::GetStatusText()
{
    return QStringLiteral("Instruction trace: ") + FormatUInt64Grouped(m_shownCount, true)
        + QStringLiteral(" instructions");
}

QList<int> CInstTraceWindow::GetUserSettings()
{
    return CWindow::GetUserSettings() << SETTING_INST_ENCODINGS_SHOWN;
}

int CInstTraceWindow::GetUserSetting(const QString& name)
{
    if (name.compare(QLatin1String("InstEncodingsShown"), Qt::CaseInsensitive) == 0)
        return SETTING_INST_ENCODINGS_SHOWN;
    return CWindow::GetUserSetting(name);
}

QString CInstTraceWindow::GetUserSettingName(int id)
{
    return id == SETTING_INST_ENCODINGS_SHOWN ? QStringLiteral("InstEncodingsShown") : CWindow::GetUserSettingName(id);
}

QString CInstTraceWindow::GetUserSettingValueStr(int id)
{
    if (id == SETTING_INST_ENCODINGS_SHOWN)
        return QString::number(SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_ITRACE)));
    return CWindow::GetUserSettingValueStr(id);
}

bool CInstTraceWindow::SetUserSetting(const QString& name, const QString& text)
{
    if (GetUserSetting(name) != SETTING_INST_ENCODINGS_SHOWN)
        return CWindow::SetUserSetting(name, text);
    bool ok = false;
    const bool on = ParseBoolText(text, &ok);
    // Text that does not parse as a boolean leaves the preference as it was and reports failure.
    if (!ok)
        return false;
    SetPreferenceAndRun(PREF_SHOW_ENCODINGS_ITRACE, on ? 1 : 0, false, false);
    return true;
}

void CInstTraceWindow::OnActionShowInstEncodingsTriggered()
{
    // Qt flips a checkable action before it emits triggered, so isChecked() is already the new
    // state.
    SetPreferenceAndRun(PREF_SHOW_ENCODINGS_ITRACE, actionITraceShowInstEnc->isChecked() ? 1 : 0, false, true);
    m_canvas->update();
}

void CInstTraceWindow::OnActionTimestampFormatTriggered(QAction* action)
{
    // The data is the format's index, put there by OnContextMenuRequested; a null action selects
    // 0, which is "Off".
    const U64 value = action ? action->data().toULongLong() : 0;
    SetPreferenceAndRun(PREF_TIMESTAMP_FORMAT, value, false, true);
    m_canvas->update();
}

void CInstTraceWindow::UpdateActions()
{
    // The preference can also change through SetUserSetting, so the check mark is taken from it
    // afresh.
    actionITraceShowInstEnc->setChecked(SysVarValue(SysVarAt(PREF_SHOW_ENCODINGS_ITRACE)) != 0);
    const bool refs = TimeMarkerCount() > 0;
    actionITraceClearTimeRefs->setVisible(refs);
    actionITraceGotoTimeRef->setVisible(refs);
    CWindow::UpdateActions();
}

void CInstTraceWindow::ShowContextMenu(QPoint pos)
{
    // The position is in window coordinates and is mapped to the canvas first; a click outside it,
    // as on a scroll bar, opens no menu.
    if (m_canvas->contentsRect().contains(m_canvas->mapFrom(this, pos)))
        OnContextMenuRequested(pos);
}

void CInstTraceWindow::OnContextMenuRequested(QPoint pos)
{
    if (IsEmpty())
        return;
    // This must come before the menu is shown, so that the check mark and the visibility of the
    // reference actions are current.
    UpdateActions();
    // The menu lives on the stack and exec() blocks until it closes. Adding an existing action
    // does not hand over ownership, so the shared actions outlive the menu.
    CPopupMenu menu(static_cast<QWidget*>(this));
    const auto add = [&menu](int id) {
        if (QAction* a = GetCommandAction(id))
            menu.addAction(a);
    };
    for (int id : {CommandId::BPClear, CommandId::BPClearStartTP, CommandId::BPClearStopTP, CommandId::BPSet,
                   CommandId::BPEditDialog, CommandId::BPSetStartTP, CommandId::BPSetStopTP})
        add(id);
    menu.addSeparator();
    add(CommandId::ShowSource);
    add(CommandId::ShowDisassembly);
    menu.addSeparator();
    menu.addAction(actionITraceToggleTimeRef);
    menu.addAction(actionITraceClearTimeRefs);
    menu.addAction(actionITraceGotoTimeRef);
    menu.addSeparator();
    menu.addAction(actionITraceGotoLastInstr);
    menu.addAction(actionITraceGotoFirstInstr);
    menu.addSeparator();
    menu.addAction(actionITraceExpandAll);
    menu.addAction(actionITraceCollapseAll);
    menu.addSeparator();
    menu.addAction(actionITraceShowInstEnc);
    QMenu* formats = menu.addMenu(QStringLiteral("Ti&mestamps"));
    // The order is part of the setting: each name's index is stored as the format value, so
    // "Cycles" is saved as 2. Reordering the names would change what a saved preference selects.
    const QStringList names = {QStringLiteral("Off"), QStringLiteral("Instruction Count"), QStringLiteral("Cycles"),
                               QStringLiteral("Time")};
    const int current = InstTraceTimestampFormat();
    for (int i = 0; i < names.size(); ++i) {
        QAction* a = formats->addAction(names[i]);
        a->setCheckable(true);
        a->setData(i);
        a->setChecked(i == current);
    }
    // The submenu's signal covers its four entries with one connection and passes the chosen
    // action, whose data carries the format.
    connect(formats, &QMenu::triggered, this, &CInstTraceWindow::OnActionTimestampFormatTriggered);
    menu.addSeparator();
    add(CommandId::TraceExportCSV);
    menu.exec(mapToGlobal(pos));
}
