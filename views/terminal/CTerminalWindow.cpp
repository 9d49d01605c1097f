/*
 * Shows the target's text output and sends typed lines back to it. Output arrives by polling: a
 * single-shot timer requests SWO and VDX reads, whose done handlers append text through AddText,
 * and it stops once a halted target stays silent. A typed line goes to a waiting semihosting
 * request if there is one, otherwise to the device over VDX. m_captureSwo and m_captureVdx hold
 * the wanted capture state and survive stops, disconnects and downloads, so the Update and Restart
 * methods can bring capture back. The system variables mirror that state and UpdateActions copies
 * them to the menu ticks, which the polling code itself reads, so it has to run after each change.
 */
#include "views/terminal/CTerminalWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "target/CDevice.h"
#include "target/CorePluginHost.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/CDockWindow.h"
#include "ui/CPopupMenu.h"
#include "ui/WidgetHelpers.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/DeviceJob.h"
#include "target/DeviceJobRing.h"
#include "target/JobTypes.h"
#include <QFile>
#include <QMenu>
#include "target/semihost/CSemiHost.h"
#include "views/terminal/CSemihostSettingsDialog.h"
#include "views/terminal/TerminalSemihostServices.h"
#include "target/semihost/SemihostSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Set by the first Instance call and cleared by the destructor, so a later Instance call can build
// a new window.
CTerminalWindow* g_terminal = nullptr;

constexpr int kUpdateIntervalMs = 20;
// With a halted target and no data, ticks one to four re-arm the timer and the fifth stops it, so
// polling ends after about 5 * 20 = 100 ms of silence.
constexpr int kIdleTicksBeforeStop = 5;
constexpr I64 kTraceSourceSwo = 3;
constexpr int kJobReset = 3;
const QColor kWaitingColour = QColor::fromRgba(0xFF98FB98u);
const char kResetSeparator[] =
    "\n- - - - - - - - - - - - - - - - - TARGET RESET - - - - - - - - - - - - - - - - -\n";

I64 Var(int index)
{
    return I64(SysVarValue(SysVarAt(index)));
}

// Null both when there is no device and when it is not connected, so callers need a single test.
CDevice* ConnectedDevice()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected() ? device : nullptr;
}

// No device counts as halted; otherwise the update timer would re-arm itself forever without a
// target.
bool TargetHalted()
{
    CDevice* device = CDevice::Current();
    return !device || device->IsTargetHaltedCopy();
}

// The shortcut context limits a shortcut to the time when focus is in the widget the action was
// added to or in one of its children. That is why the constructor also adds these actions to the
// window.
QAction* MakeTerminalAction(QObject* owner, const char* name, const char* text, const char* tip, bool checkable)
{
    auto* action = new QAction(QString::fromLatin1(text), owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(tip));
    action->setCheckable(checkable);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

} // namespace

// The parent matters only on the call that creates the window; later calls ignore it.
CTerminalWindow* CTerminalWindow::Instance(QWidget* parent)
{
    if (!g_terminal)
        g_terminal = new CTerminalWindow(parent);
    return g_terminal;
}

// Null while no window exists. Use this where asking must not create one.
CTerminalWindow* CTerminalWindow::ExistingInstance()
{
    return g_terminal;
}

// The order matters: BuildForm creates the widgets and actions that the following lines
// dereference, and the timer must exist before ConnectSignals connects it.
CTerminalWindow::CTerminalWindow(QWidget* parent) : CWindow(parent, QStringLiteral("TerminalWindow"))
{
    SetWindowTitle(QStringLiteral("Terminal"));
    setWindowTitle(QStringLiteral("Terminal"));
    BuildForm();
    LinkWidgetActions(this);
    // Giving focus to the window puts the caret in the input line.
    setFocusProxy(ui.lineEdit);
    ui.textEditor->setFont(GetApplicationFont(3));
    ui.textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    if (actionWinClear)
        addAction(actionWinClear);
    for (QAction* action : {ui.actionTerminalEnableSWO, ui.actionTerminalEnableVDX, ui.actionTerminalClearOnReset,
                            ui.actionTerminalZeroTermInput, ui.actionTerminalEchoInput,
                            ui.actionTerminalOpenSHSettingsDialog})
        addAction(action);
    m_updateTimer = new QTimer(this);
    // Single-shot, so OnUpdateTimerTimeout decides on each tick whether there is a next one.
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(kUpdateIntervalMs);
    ConnectSignals();
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    UpdateActions();
}

// The terminal log slot is closed only if this window has it open, and the global pointer is
// cleared only if it still refers to this window.
CTerminalWindow::~CTerminalWindow()
{
    DisconnectIncoming();
    if (m_logging)
        CloseLogFile(LOG_SLOT_TERMINAL);
    if (g_terminal == this)
        g_terminal = nullptr;
}

void CTerminalWindow::BuildForm()
{
    ui.actionTerminalEnableSWO =
        MakeTerminalAction(this, "actionTerminalEnableSWO", "Capture S&WO", "Capture SWO Data", true);
    ui.actionTerminalEnableSWO->setStatusTip(QStringLiteral("Capture SWO Data"));
    ui.actionTerminalEnableVDX =
        MakeTerminalAction(this, "actionTerminalEnableVDX", "Capture V&DX", "Capture Output via VDX", true);
    ui.actionTerminalEnableVDX->setStatusTip(QStringLiteral("Capture Output via VDX"));
    ui.actionTerminalClearOnReset =
        MakeTerminalAction(this, "actionTerminalClearOnReset", "Clear On &Reset", "Clear On Reset", true);
    ui.actionTerminalZeroTermInput =
        MakeTerminalAction(this, "actionTerminalZeroTermInput", "&Zero-Terminate Input", "Zero-Terminate Input", true);
    ui.actionTerminalEchoInput =
        MakeTerminalAction(this, "actionTerminalEchoInput", "&Echo Input", "Echo Input", true);
    ui.actionTerminalOpenSHSettingsDialog = MakeTerminalAction(this, "actionTerminalOpenSHSettingsDialog",
                                                               "&Semihosting Settings...", "Semihosting Settings...",
                                                               false);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    ui.textEditor = new QTextEdit(central);
    ui.textEditor->setObjectName(QStringLiteral("textEditor"));
    ui.textEditor->viewport()->setCursor(Qt::IBeamCursor);
    ui.textEditor->setFocusPolicy(Qt::StrongFocus);
    ui.textEditor->setFrameShape(QFrame::Box);
    // With undo enabled the document would record each appended chunk, and memory would grow with
    // the output.
    ui.textEditor->setUndoRedoEnabled(false);
    ui.textEditor->setLineWrapMode(QTextEdit::NoWrap);
    ui.textEditor->setReadOnly(true);
    ui.textEditor->setAcceptRichText(false);
    // Read-only text still needs keyboard selection, because the Escape handling and the context
    // menu work with the text cursor.
    ui.textEditor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(ui.textEditor);

    ui.frameLineEdit = new QFrame(central);
    ui.frameLineEdit->setObjectName(QStringLiteral("frameLineEdit"));
    // Frame, prompt label and edit field share the base colour so that they look like one input
    // box; PaintInputLine recolours the label and the field together.
    ui.frameLineEdit->setAutoFillBackground(true);
    ui.frameLineEdit->setBackgroundRole(QPalette::Base);
    ui.frameLineEdit->setFrameShape(QFrame::StyledPanel);
    ui.frameLineEdit->setFrameShadow(QFrame::Sunken);
    auto* row = new QHBoxLayout(ui.frameLineEdit);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    ui.label = new QLabel(ui.frameLineEdit);
    ui.label->setObjectName(QStringLiteral("label"));
    ui.label->setMinimumWidth(12);
    ui.label->setAutoFillBackground(true);
    ui.label->setPixmap(QPixmap(QStringLiteral(":/Resources/Icons/control-000-small.png")));
    ui.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui.lineEdit = new QLineEdit(ui.frameLineEdit);
    ui.lineEdit->setObjectName(QStringLiteral("lineEdit"));
    ui.lineEdit->setFrame(false);
    row->addWidget(ui.label);
    row->addWidget(ui.lineEdit);
    layout->addWidget(ui.frameLineEdit);
    setCentralWidget(central);
    setFocusPolicy(Qt::StrongFocus);
    resize(450, 212);
    setTabOrder(ui.lineEdit, ui.textEditor);
}

void CTerminalWindow::ConnectSignals()
{
    CWindow::ConnectSignals();
    connect(ui.actionTerminalEnableSWO, &QAction::triggered, this, &CTerminalWindow::OnActionEnableSWOTriggered);
    connect(ui.actionTerminalEnableVDX, &QAction::triggered, this, &CTerminalWindow::OnActionEnableVDXTriggered);
    connect(ui.actionTerminalClearOnReset, &QAction::triggered, this,
            &CTerminalWindow::OnActionClearOnResetTriggered);
    connect(ui.actionTerminalZeroTermInput, &QAction::triggered, this,
            &CTerminalWindow::OnActionZeroTermInputTriggered);
    connect(ui.actionTerminalEchoInput, &QAction::triggered, this, &CTerminalWindow::OnActionEchoInputTriggered);
    connect(ui.actionTerminalOpenSHSettingsDialog, &QAction::triggered, this,
            &CTerminalWindow::OnActionOpenSHSettingsDialogTriggered);
    connect(m_updateTimer, &QTimer::timeout, this, &CTerminalWindow::OnUpdateTimerTimeout);
    connect(this, &CTerminalWindow::TextEntered, this, &CTerminalWindow::OnTextEntered);
    // A scroll area reports the menu position in viewport coordinates. It is mapped to window
    // coordinates here because OnContextMenuRequested expects those.
    connect(ui.textEditor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(ui.textEditor->viewport()->mapTo(this, pos)); });
    // The filter sees key presses before the line edit does, which lets Enter, Escape and the
    // arrow keys get their own meaning.
    ui.lineEdit->installEventFilter(this);
}

// ---- Output -------------------------------------------------------------------

void CTerminalWindow::Clear()
{
    ui.lineEdit->clear();
    ui.textEditor->clear();
    // Resetting the count lets output flow again after the data limit was hit, and resetting the
    // flag allows a new warning. The input history is kept.
    m_outputSize = 0;
    m_limitLogged = false;
}

void CTerminalWindow::ClearSelection()
{
    // textCursor returns a copy, so the change takes effect only once the cursor is set back.
    QTextCursor cursor = ui.textEditor->textCursor();
    cursor.clearSelection();
    ui.textEditor->setTextCursor(cursor);
}

bool CTerminalWindow::IsEmpty()
{
    return ui.textEditor->document()->isEmpty();
}

QString CTerminalWindow::GetText() const
{
    return ui.textEditor->toPlainText();
}

// The limit is the preference times 1000, compared with two bytes per character: a value of 100
// allows 100000 bytes, or 50000 characters. The test comes before the append, so the chunk that
// crosses the limit is still shown whole and later ones are refused. Refused text does not reach
// the log file either, and a limit of 0 shows nothing.
void CTerminalWindow::AddText(const QString& text, const QColor& colour)
{
    const U64 limit = U64(Var(PREF_TERMINAL_DATA_LIMIT)) * 1000;
    if (m_outputSize >= limit || text.isEmpty())
        return;
    // insertPlainText writes at the editor's cursor and replaces a selection. Moving to the end
    // first keeps a user's click or selection in older output from redirecting or losing text.
    QTextCursor cursor = ui.textEditor->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui.textEditor->setTextCursor(cursor);
    ui.textEditor->setTextColor(colour.isValid() ? colour : GetTextColor(true));
    QString shown = text;
    // The stripped text is also what is counted against the limit and written to the log file.
    if (Var(PREF_TERMINAL_NO_CONTROL_CHARS) != 0)
        shown = QString::fromLatin1(StripControlChars(text));
    ui.textEditor->insertPlainText(shown);
    m_outputSize += 2 * U64(shown.size());
    if (m_outputSize > limit && !m_limitLogged) {
        m_limitLogged = true;
        WriteLogWarning(QStringLiteral("Terminal output dropped: data limit reached"));
    }
    WriteTerminalLog(shown);
    cursor.movePosition(QTextCursor::End);
    ui.textEditor->setTextCursor(cursor);
    // After the cursor, which would scroll to itself: new output is read
    // from the start of its lines.
    ui.textEditor->verticalScrollBar()->setValue(ui.textEditor->verticalScrollBar()->maximum());
    ui.textEditor->horizontalScrollBar()->setValue(0);
    emit ContentChanged();
}

void CTerminalWindow::AddText(const QString& text)
{
    AddText(text, QColor());
}

void CTerminalWindow::AddText(const char* text)
{
    // A null pointer becomes an empty string, which the main overload ignores.
    AddText(QString::fromLatin1(text ? text : ""), QColor());
}

void CTerminalWindow::AddErrorText(const QString& text)
{
    const RgbaColor error = GetLogConsoleColors().error;
    // Plain red stands in when the console colours define no error colour.
    AddText(text, error.IsValid() ? ToQColor(error) : QColor(Qt::red));
}

void CTerminalWindow::AppendSeparator()
{
    AddText(QString::fromLatin1(kResetSeparator));
}

// A name starts logging to that file and an empty name ends it. False is returned only when the
// file could not be opened, and logging is then off, even if another file was being logged before.
bool CTerminalWindow::SetLogFile(const QString& name)
{
    if (!name.isEmpty()) {
        m_logging = OpenLogFile(LOG_SLOT_TERMINAL, QFile::encodeName(name).constData());
        if (!m_logging) {
            // Not kept open: nothing would reach it.
            CloseLogFile(LOG_SLOT_TERMINAL);
            return false;
        }
        WriteLogInfo(QStringLiteral("Logging terminal content to ") + name);
    } else {
        WriteLogInfo(QStringLiteral("Logging disabled"));
        CloseLogFile(LOG_SLOT_TERMINAL);
        m_logging = false;
    }
    return true;
}

void CTerminalWindow::WriteTerminalLog(const QString& text)
{
    // Device output was decoded as Latin-1, so encoding it the same way writes back the bytes the
    // target sent.
    if (m_logging)
        WriteLogFile(LOG_SLOT_TERMINAL, text.toLatin1());
}

// ---- Input --------------------------------------------------------------------

void CTerminalWindow::PaintInputLine(const QColor& colour)
{
    SetWidgetBackgroundColor(ui.lineEdit, colour);
    SetWidgetBackgroundColor(ui.label, colour);
}

// Brings the window to the user and diverts the next entered line from VDX to semihosting. The
// diversion lasts until OnTextEntered delivers a line or CancelInputRequest gives up.
void CTerminalWindow::WaitForInput()
{
    // A closed window is opened through the command; an open one hidden behind other docks only
    // needs raising.
    if (!IsOpen())
        ExecuteCommand(CommandId::WindowShow, GetName());
    else if (!IsVisible() && GetDock())
        GetDock()->raise();
    m_waiting = true;
    PaintInputLine(kWaitingColour);
    ui.lineEdit->setFocus();
}

void CTerminalWindow::OnTextEntered(const QString& text)
{
    // Empty lines and immediate repeats are not remembered: entering a, a, b, a leaves a, b, a.
    if (!text.isEmpty() && (m_history.isEmpty() || m_history.last() != text))
        m_history << text;
    // One past the newest entry, so the first Up key, which decrements first, lands on the newest
    // line.
    m_historyIndex = int(m_history.size());
    if (m_waiting) {
        m_waiting = false;
        // The line ends as the preferences say, as on VDX: a program reading
        // its standard input sees the end of the line, not the end of input.
        const QByteArray bytes = TerminalInputBytes(text);
        // The explicit size keeps a terminating zero byte, at which a conversion without a length
        // would stop.
        CSemiHost::Instance()->ProvideInput(QString::fromLatin1(bytes.constData(), bytes.size()));
        PaintInputLine(GetBaseColor());
        return;
    }
    SendVDX(text);
}

// Ends a pending request without input, on Escape, on a scheduled reset and before a disconnect.
// It does nothing when no request is waiting, so callers need not check.
void CTerminalWindow::CancelInputRequest()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    CSemiHost* host = CSemiHost::Instance();
    const int op = host->CurrentOperation();
    // Only the two console read operations are completed here, each with its own result value. For
    // another current operation just the waiting state and the colour are reset.
    if (op == CSemiHost::SYS_READ || op == CSemiHost::SYS_READC) {
        ConsolePrintText(QStringLiteral("Semihosting input request canceled"), RgbaColor::Transparent(), 0);
        host->CompleteOperation(op, op == CSemiHost::SYS_READ ? 0 : ~U64(0));
    }
    PaintInputLine(GetBaseColor());
}

// A waiting request takes precedence; otherwise moving the cursor without extending it drops the
// selection.
void CTerminalWindow::CancelOperation()
{
    if (m_waiting) {
        CancelInputRequest();
        return;
    }
    QTextCursor cursor = ui.textEditor->textCursor();
    cursor.movePosition(QTextCursor::StartOfBlock);
    ui.textEditor->setTextCursor(cursor);
}

// Covers the same two cases that CancelOperation handles; keep the two in step.
bool CTerminalWindow::IsEscapeKeyOpActive()
{
    return m_waiting || ui.textEditor->textCursor().hasSelection();
}

bool CTerminalWindow::IsBackgrMemAccRequired()
{
    // VDX is also polled while the target runs, so capture depends on reaching its memory without
    // a halt.
    return m_captureVdx;
}

void CTerminalWindow::SetInputBoxFocus()
{
    ui.lineEdit->setFocus();
}

bool CTerminalWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The result decides the key's fate: true swallows it, false lets the line edit handle it as
    // usual.
    if (watched == ui.lineEdit && event->type() == QEvent::KeyPress)
        return OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event));
    return CWindow::eventFilter(watched, event);
}

bool CTerminalWindow::OnInputFieldKeyPressed(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape first cancels a request or a selection; only when neither exists does it move
        // focus to the output.
        if (IsEscapeKeyOpActive()) {
            CancelOperation();
            return false;
        }
        ui.textEditor->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Copied before the field is cleared, since the signal has to carry the text.
        const QString text = ui.lineEdit->text();
        ui.lineEdit->clear();
        emit TextEntered(text);
        return true;
    }
    case Qt::Key_Up:
        if (m_history.isEmpty())
            return false;
        // Both arrows wrap around. With three entries and the index at 3 after an input, Up gives
        // 2, 1, 0 and then 2 again, while Down goes from 3 straight to 0, the oldest.
        if (--m_historyIndex < 0)
            m_historyIndex = int(m_history.size()) - 1;
        ui.lineEdit->setText(m_history.value(m_historyIndex));
        return true;
    case Qt::Key_Down:
        if (m_history.isEmpty())
            return false;
        if (++m_historyIndex >= int(m_history.size()))
            m_historyIndex = 0;
        ui.lineEdit->setText(m_history.value(m_historyIndex));
        return true;
    default:
        return false;
    }
}

// Builds the bytes for both semihosting and VDX input, so a program sees the same line on either
// path. With format 0 and zero termination on, "ab" becomes 61 62 0D 0A 00, five bytes. A format
// other than 0, 1 or 2 adds no line ending.
QByteArray TerminalInputBytes(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    switch (SysVarValue(SysVarAt(PREF_TERMINAL_EOL_FORMAT))) {
    case 0: bytes += "\r\n"; break;
    case 1: bytes += '\n'; break;
    case 2: bytes += '\r'; break;
    default: break;
    }
    if (SysVarValue(SysVarAt(PREF_TERMINAL_ZERO_TERM_INPUT)) != 0)
        bytes.append('\0');
    return bytes;
}

void CTerminalWindow::SendVDX(const QString& text)
{
    const QByteArray bytes = TerminalInputBytes(text);
    // Empty only when the text is empty and neither a line ending nor a zero byte is configured;
    // then there is nothing to write.
    if (bytes.isEmpty())
        return;
    if (CDevice* device = CDevice::Current())
        device->WriteVDXAsync(U32(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()));
}

// The echo waits until the device has taken the bytes, so it shows what was sent rather than what
// was typed. Stopping at the first zero hides the terminator: of the five bytes 61 62 0D 0A 00,
// four are shown.
void CTerminalWindow::OnDeviceWriteVDXDone(U32, U32 count, U8* data)
{
    if (Var(PREF_TERMINAL_ECHO_INPUT) == 0 || count == 0 || !data)
        return;
    AddText(QString::fromLatin1(reinterpret_cast<const char*>(data), qstrnlen(reinterpret_cast<const char*>(data), count)));
}

// Handles a partial write. With count 10 and written 4, the first four characters are echoed and
// the log reports 6 trailing bytes.
void CTerminalWindow::OnDeviceWriteVDXFailed(U32, U32 count, int written, U8* data)
{
    const char* text = reinterpret_cast<const char*>(data ? data : reinterpret_cast<U8*>(const_cast<char*>("")));
    const QString whole = QString::fromLatin1(text, data ? qstrnlen(text, count) : 0);
    if (Var(PREF_TERMINAL_ECHO_INPUT) != 0 && written > 0) {
        AddText(whole.left(written));
        // The line ending is at the tail of the input and may not have been written, so a newline
        // keeps later output off the partial echo.
        AddText(QStringLiteral("\n"));
    }
    // Widening count to a signed type first keeps the subtraction from being done in unsigned
    // arithmetic. simplified turns line breaks into spaces, so the message stays on one line.
    WriteLogError(QString::number(I64(count) - written) + QStringLiteral(" trailing bytes of ")
                  + QuoteString(whole.simplified())
                  + QStringLiteral(" could not be written to target's real time transfer buffer"));
}

// ---- Settings and actions -----------------------------------------------------

void CTerminalWindow::SetPreference(int id, I64 value)
{
    switch (id) {
    case PREF_RESET_DIALOG_DNSA:
        // Preferences can arrive while the GUI is still starting up; until OnGuiInitComplete has
        // run, the dialog is left alone.
        if (m_guiComplete)
            SemihostSettingsDialog()->ResetAllowChoices();
        break;
    case PREF_TERMINAL_CLEAR_ON_RESET:
        // UpdateActions reads the system variable, not the value passed in, so the tick is right
        // only if the variable has been stored before this call.
        UpdateActions();
        break;
    case PREF_TERMINAL_NO_CONTROL_CHARS:
        WriteLogInfo(value != 0 ? QStringLiteral("Disabled output of control characters")
                                : QStringLiteral("Enabled output of control characters"));
        UpdateActions();
        break;
    default:
        CWindow::SetPreference(id, value);
        break;
    }
}

void CTerminalWindow::SetFont(int id, QFont& font)
{
    if (id == 1)
        ui.textEditor->setFont(font);
}

void CTerminalWindow::SetSuppressControlCharacters(bool on)
{
    SetPreferenceAndRun(PREF_TERMINAL_NO_CONTROL_CHARS, on ? 1 : 0, false, false);
    UpdateActions();
}

// Besides refreshing the menu this sets working state: polling asks the SWO and VDX ticks, and the
// connect, reset and read handlers ask the Clear On Reset tick. setChecked does not emit
// triggered, so the action handlers are not run again from here.
void CTerminalWindow::UpdateActions()
{
    ui.actionTerminalEnableSWO->setChecked(Var(VAR_TRACE_SOURCE) == kTraceSourceSwo);
    ui.actionTerminalEnableVDX->setChecked(Var(VAR_VDX_ENABLED) != 0);
    ui.actionTerminalClearOnReset->setChecked(Var(PREF_TERMINAL_CLEAR_ON_RESET) != 0);
    ui.actionTerminalZeroTermInput->setChecked(Var(PREF_TERMINAL_ZERO_TERM_INPUT) != 0);
    ui.actionTerminalEchoInput->setChecked(Var(PREF_TERMINAL_ECHO_INPUT) != 0);
    for (QAction* action : {ui.actionTerminalEnableSWO, ui.actionTerminalEnableVDX, ui.actionTerminalClearOnReset,
                            ui.actionTerminalZeroTermInput, ui.actionTerminalEchoInput,
                            ui.actionTerminalOpenSHSettingsDialog}) {
        action->setEnabled(true);
        action->setVisible(true);
    }
}

void CTerminalWindow::OnActionEnableSWOTriggered()
{
    // Qt flips the tick before it emits triggered, so isChecked is already the requested state.
    // The later UpdateActions sets the tick back if the command did not change the variable.
    ExecuteCommand(CommandId::ProjSetTraceSource, ui.actionTerminalEnableSWO->isChecked()
                                                      ? QStringLiteral("TRACE_SOURCE_SWO")
                                                      : QStringLiteral("TRACE_SOURCE_NONE"));
    UpdateActions();
}

void CTerminalWindow::OnActionEnableVDXTriggered()
{
    // As with SWO, the tick already holds the new state and is then synchronised with what the
    // command achieved.
    ExecuteCommand(CommandId::SetVDX, ui.actionTerminalEnableVDX->isChecked() ? QStringLiteral("1")
                                                                              : QStringLiteral("0"));
    UpdateActions();
}

void CTerminalWindow::OnActionClearOnResetTriggered()
{
    SetPreferenceAndRun(PREF_TERMINAL_CLEAR_ON_RESET, ui.actionTerminalClearOnReset->isChecked() ? 1 : 0, false,
                        false);
}

void CTerminalWindow::OnActionEchoInputTriggered()
{
    SetPreferenceAndRun(PREF_TERMINAL_ECHO_INPUT, ui.actionTerminalEchoInput->isChecked() ? 1 : 0, false, false);
}

void CTerminalWindow::OnActionZeroTermInputTriggered()
{
    SetPreferenceAndRun(PREF_TERMINAL_ZERO_TERM_INPUT, ui.actionTerminalZeroTermInput->isChecked() ? 1 : 0, false,
                        false);
}

void CTerminalWindow::OnActionOpenSHSettingsDialogTriggered()
{
    CSemihostSettingsDialog* dialog = SemihostSettingsDialog();
    const QFont font = GetApplicationFont(0);
    // Set on each opening, so a font changed since the last time is picked up.
    dialog->setFont(font);
    dialog->exec();
}

void CTerminalWindow::OnEndOfLineMenuActionTriggered(QAction* action)
{
    // The data is the item's index in the value list, and that index is stored as the preference
    // value.
    SetPreferenceAndRun(PREF_TERMINAL_EOL_FORMAT, U64(action->data().toInt()), false, false);
}

// The item order has to match the cases in TerminalInputBytes: 0 for CR LF, 1 for LF, 2 for CR.
// The action group is exclusive by default and is owned by the submenu, so it goes away with it.
void CTerminalWindow::AddEndOfLineMenu(QMenu* menu)
{
    QMenu* sub = menu->addMenu(QStringLiteral("End Of &Line Input"));
    const SysVarEntry* entry = SysVarAt(PREF_TERMINAL_EOL_FORMAT);
    const QStringList items = SysVarValueListItems(entry);
    const I64 current = Var(PREF_TERMINAL_EOL_FORMAT);
    auto* group = new QActionGroup(sub);
    for (int i = 0; i < items.size(); ++i) {
        QAction* action = sub->addAction(items[i]);
        action->setCheckable(true);
        action->setData(i);
        action->setChecked(i == current);
        group->addAction(action);
    }
    connect(sub, &QMenu::triggered, this, &CTerminalWindow::OnEndOfLineMenuActionTriggered);
}

// A mouse event gives its own position. For a menu opened by keyboard the position comes from
// whichever field has focus, and the window's corner is the last resort.
QPoint CTerminalWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    if (event && event->reason() == QContextMenuEvent::Mouse)
        return mapFromGlobal(event->globalPos());
    if (ui.textEditor->hasFocus())
        return ui.textEditor->mapTo(this, ui.textEditor->cursorRect().bottomRight());
    if (ui.lineEdit->hasFocus())
        return ui.frameLineEdit->pos() + QPoint(ui.lineEdit->cursorPosition(), 0);
    return QPoint(0, 0);
}

void CTerminalWindow::OnContextMenuRequested(QPoint pos)
{
    const QPoint inView = ui.textEditor->viewport()->mapFrom(this, pos);
    // Requests outside the visible output, such as over the input line, open no menu here.
    if (!ui.textEditor->viewport()->rect().contains(inView))
        return;
    CPopupMenu menu(this);
    // The standard menu owns its actions and addAction only borrows them. It therefore has to live
    // until exec returns; deleting it earlier would take its entries out of the popup.
    QMenu* standard = ui.textEditor->createStandardContextMenu();
    for (QAction* action : standard->actions())
        menu.addAction(action);
    if (actionWinClear)
        menu.addAction(actionWinClear);
    menu.addAction(ui.actionTerminalClearOnReset);
    menu.addSeparator();
    menu.addAction(ui.actionTerminalEnableVDX);
    menu.addAction(ui.actionTerminalEnableSWO);
    menu.addSeparator();
    menu.addAction(ui.actionTerminalZeroTermInput);
    menu.addAction(ui.actionTerminalEchoInput);
    AddEndOfLineMenu(&menu);
    menu.addSeparator();
    menu.addAction(ui.actionTerminalOpenSHSettingsDialog);
    menu.exec(mapToGlobal(pos));
    delete standard;
}

// ---- Semihosting --------------------------------------------------------------

void CTerminalWindow::ConfigSemihosting(const QString& text)
{
    CSemiHost::Instance();
    // Text that comes from the settings dialog is parsed as the user's own choice, and text from
    // elsewhere goes through the other parser. Validation follows and the restart comes last, so
    // that the host starts with the checked settings.
    if (IsApplyingSemihostDialog())
        ParseSemihostSettingsFromUser(text);
    else
        ParseSemihostSettings(text);
    ValidateSemihostSettings();
    RestartSemihosting();
}

void CTerminalWindow::RestartSemihosting()
{
    if (!IsCorePluginLoaded())
        return;
    CSemiHost::Instance()->Reset();
    // Asked again after Reset, so that Init runs only if the plugin is still loaded.
    if (IsCorePluginLoaded())
        CSemiHost::Instance()->Init();
}

void CTerminalWindow::OnGuiInitComplete()
{
    m_guiComplete = true;
    CWindow::OnGuiInitComplete();
}

// A new program may contain the VDX control block or lack it, so automatic capture is decided
// again.
void CTerminalWindow::OnProgramFileOpened(QString path)
{
    if (!path.isEmpty())
        UpdateVDXCaptureForProgram();
}

// Stops VDX, semihosting and SWO before the old program is overwritten. The capture flags stay as
// they are, which is how OnProgramFileDownloaded knows what to start again.
void CTerminalWindow::OnProgramFileAboutToDownload(QString)
{
    StopVDX();
    if (IsCorePluginLoaded())
        CSemiHost::Instance()->Reset();
    StopSWO();
}

void CTerminalWindow::OnProgramFileDownloaded(QString)
{
    RestartVDX();
    RestartSemihosting();
    // SWO is restarted here only on a halted target; a running one keeps it stopped at this point.
    if (CDevice* device = CDevice::Current(); device && device->IsTargetHaltedCopy())
        RestartSWO();
}

void CTerminalWindow::OnProjectFileAboutToOpen(QString)
{
    // Another project's Allow values are asked about afresh.
    ResetSemihostSessionConfirmations();
    ConfigSemihosting(QString());
    UpdateActions();
}

void CTerminalWindow::OnDebugSnapshotLoaded()
{
    // The two Update calls return at once when the device is not connected.
    RestartSemihosting();
    UpdateSWOCapture();
    UpdateVDXCapture();
}

// ---- Device events ------------------------------------------------------------

void CTerminalWindow::OnDeviceJobScheduled(int type)
{
    // The program that asked for input will not continue past a reset, so the request is ended and
    // the input line released.
    if (type == kJobReset)
        CancelInputRequest();
}

void CTerminalWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CWindow::OnDeviceConnectDone(mode);
    if (IsCorePluginLoaded())
        CSemiHost::Instance()->Init();
    // After a plain attach the target may be running, so polling starts at once. After attach and
    // halt only the captures are set up, and the timer waits for a later resume, halt or step.
    // Other modes start neither capture here.
    if (mode == CM_ATTACH) {
        UpdateVDXCapture();
        UpdateSWOCapture();
        // No byte has arrived yet. The pretended one makes the first tick on a halted target count
        // as active, which resets the idle counter and gives polling its full run.
        m_swoByteCount = 1;
        m_updateTimer->start();
    } else if (mode == CM_ATTACH_HALT) {
        UpdateSWOCapture();
        UpdateVDXCapture();
    }
    if (ui.actionTerminalClearOnReset->isChecked())
        Clear();
}

void CTerminalWindow::OnDeviceDisconnectDone()
{
    CWindow::OnDeviceDisconnectDone();
    // Stopped first, so that no further read is requested on the closed connection. m_captureSwo
    // and m_captureVdx are untouched, and a later attach resumes what was active.
    m_updateTimer->stop();
    if (IsCorePluginLoaded())
        CSemiHost::Instance()->Reset();
    StopVDX();
    StopSWO();
    UpdateActions();
}

void CTerminalWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    CWindow::OnDeviceResumeDone(mode);
    m_swoByteCount = 1;
    m_updateTimer->start();
}

void CTerminalWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason)
{
    CWindow::OnDeviceHaltDone(pc, reason);
    // Only a clock still to be measured makes a halt prepare the capture:
    // starting SWO again would flush what the target wrote since the last
    // read, and with the clock given nothing is ever measured.
    CDevice* device = CDevice::Current();
    if (device && device->GetMeasuredCoreClock() == 0 && Var(VAR_SWO_CPU_SPEED) == 0 && m_captureSwo)
        PrepareSWOCapture();
    // Output written just before the halt may still be on its way, so polling goes on until the
    // line has been silent long enough.
    m_swoByteCount = 1;
    // A running timer is left alone, because starting it again would push the next read back.
    if (!m_updateTimer->isActive())
        m_updateTimer->start();
}

void CTerminalWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode)
{
    CWindow::OnDeviceResetDone(pc, mode);
    // Remembered for the read handlers, which use it to recognise a target still standing at its
    // reset position.
    m_resetPC = U32(pc);
    // Either the old output goes or a separator marks where the new run begins; without clearing,
    // only a reset with halt draws the separator.
    if (ui.actionTerminalClearOnReset->isChecked())
        Clear();
    else if (mode == RM_RESET_HALT)
        AppendSeparator();
}

void CTerminalWindow::OnDeviceRunToSymbolDone(U64 pc)
{
    // Arriving at the symbol is treated like a reset: this address becomes the reset position, and
    // the output is cleared or separated.
    m_resetPC = U32(pc);
    PrepareSWOCapture();
    if (ui.actionTerminalClearOnReset->isChecked())
        Clear();
    else
        AppendSeparator();
}

void CTerminalWindow::OnDeviceStepped(U64 pc)
{
    // A step may print something, so polling is woken for it just as after a halt.
    m_swoByteCount = 1;
    if (!m_updateTimer->isActive())
        m_updateTimer->start();
    CWindow::OnDeviceStepped(pc);
}

void CTerminalWindow::OnDeviceClearAllBPsDone()
{
    RestartSemihosting();
}

void CTerminalWindow::OnDeviceMeasureCoreSpeedDone(I64)
{
    // Calls RestartSWO and not PrepareSWOCapture, which would ask for another measurement while
    // VAR_SWO_CPU_SPEED is 0 and so never get to start the capture.
    RestartSWO();
}

void CTerminalWindow::OnDeviceMeasureCoreSpeedFailed()
{
    CDevice* device = CDevice::Current();
    WriteLogError(device ? QString::fromStdString(device->GetLinkFailure()) : QString());
}

void CTerminalWindow::OnDeviceAboutToDisconnect()
{
    // Done while the connection still exists, so the waiting operation can be completed on the
    // target.
    CancelInputRequest();
}

// ---- Polling ------------------------------------------------------------------

void CTerminalWindow::OnUpdateTimerTimeout()
{
    // A running target is polled without end. Once it halts, received data resets the idle
    // counter, and the fifth tick in a row without data ends the polling until an event starts the
    // timer again.
    if (!TargetHalted()) {
        m_updateTimer->start();
    } else if (m_swoByteCount > 0 || m_vdxByteCount > 0) {
        m_idleTicks = 0;
        m_updateTimer->start();
    } else if (++m_idleTicks < kIdleTicksBeforeStop) {
        m_updateTimer->start();
    } else {
        m_idleTicks = 0;
        return;
    }
    // Cleared before the new reads are requested; their done handlers fill the counts in for the
    // next tick to judge.
    m_swoByteCount = 0;
    m_vdxByteCount = 0;
    CDevice* device = ConnectedDevice();
    // Skips only the reads. The timer has already been re-armed above, so polling picks up by
    // itself when the window is opened while the target runs.
    if (!device || !IsOpen())
        return;
    if (ui.actionTerminalEnableSWO->isChecked() && device->GetCapability(1))
        device->ReadSWOTraceAsync();
    if (ui.actionTerminalEnableVDX->isChecked())
        device->ReadVDXAsync();
}

void CTerminalWindow::OnDeviceReadSWODone(U32, U32 count, int read, U8* data)
{
    // The smaller of the two sizes bounds the data: count 64 and read 10 give 10 characters. A
    // negative read, zero or a null buffer ends here.
    const int delivered = qMin<int>(int(count), read);
    if (delivered <= 0 || !data)
        return;
    const bool halted = TargetHalted();
    // Counted only while halted, because a running target keeps the timer going anyway.
    if (halted)
        m_swoByteCount = delivered;
    CDevice* device = CDevice::Current();
    // With Clear On Reset, data that arrives while the target still stands at its reset position
    // was written before the reset. Showing it would refill the window that was just cleared.
    if (ui.actionTerminalClearOnReset->isChecked() && halted && device && U32(device->GetCurrentPC()) == m_resetPC)
        return;
    AddText(QString::fromLatin1(reinterpret_cast<const char*>(data), delivered));
}

void CTerminalWindow::OnDeviceReadVDXDone(U32, U32 count, int read, U8* data)
{
    const int delivered = qMin<int>(int(count), read);
    if (delivered <= 0 || !data)
        return;
    const bool halted = TargetHalted();
    if (halted)
        m_vdxByteCount = delivered;
    CDevice* device = CDevice::Current();
    // As for SWO, leftovers from before the reset are kept out of the cleared window.
    if (ui.actionTerminalClearOnReset->isChecked() && halted && device && U32(device->GetCurrentPC()) == m_resetPC)
        return;
    const char* text = reinterpret_cast<const char*>(data);
    // VDX text ends at the first zero byte, whereas the SWO handler passes on the full delivered
    // length.
    AddText(QString::fromLatin1(text, qstrnlen(text, size_t(delivered))));
}

// ---- SWO ----------------------------------------------------------------------

void CTerminalWindow::StartSWO()
{
    CDevice* device = CDevice::Current();
    // Starts nothing while the window is closed; m_captureSwo keeps the wish for a later start.
    if (device && IsOpen())
        device->StartSWOTraceAsync(U32(Var(VAR_SWO_CPU_SPEED)), U32(Var(VAR_SWO_SPEED)));
}

// Stops the device side only. m_captureSwo is not changed, so RestartSWO can stop and start again.
void CTerminalWindow::StopSWO()
{
    CDevice* device = CDevice::Current();
    if (!device || !device->GetCapability(1))
        return;
    DEVICE_JOB job{};
    job.Type = JT_STOP_SWO_TRACE;
    job.Arg[0] = 0xFFFFFFFFu;
    ScheduleJob(device, &job);
}

// Starts the capture directly or measures the core clock first. When a halted target has SWO as
// its trace source and no clock is given, only the measurement is requested, and
// OnDeviceMeasureCoreSpeedDone then starts the capture.
void CTerminalWindow::PrepareSWOCapture()
{
    CDevice* device = ConnectedDevice();
    if (!device)
        return;
    if (device->IsTargetHaltedCopy() && Var(VAR_TRACE_SOURCE) == kTraceSourceSwo && Var(VAR_SWO_CPU_SPEED) == 0)
        device->MeasureCoreSpeedAsync();
    else if (m_captureSwo)
        StartSWO();
    UpdateActions();
}

// Brings the device in line with m_captureSwo. Unlike RestartSWO it may go through a clock
// measurement, and it does not stop a running capture first.
void CTerminalWindow::UpdateSWOCapture()
{
    if (!ConnectedDevice())
        return;
    if (m_captureSwo)
        PrepareSWOCapture();
    else
        StopSWO();
}

void CTerminalWindow::RestartSWO()
{
    if (!ConnectedDevice())
        return;
    StopSWO();
    if (m_captureSwo)
        StartSWO();
}

void CTerminalWindow::SetCaptureSWO(bool on)
{
    if (on != m_captureSwo)
        WriteLogInfo(on ? QStringLiteral("SWO active") : QStringLiteral("SWO inactive"));
    // The flag and the trace source variable have to be set before UpdateSWOCapture, because
    // PrepareSWOCapture decides by both.
    m_captureSwo = on;
    if (on) {
        SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), U64(kTraceSourceSwo), false);
        // SWO takes over as the trace source, so instruction tracing is stopped.
        if (CDevice* device = CDevice::Current())
            device->StopSimpleInstTraceAsync();
    } else if (Var(VAR_TRACE_SOURCE) == kTraceSourceSwo) {
        SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), 0, false);
    }
    UpdateSWOCapture();
    UpdateActions();
}

void CTerminalWindow::OnDeviceStartSWOFailed(U32, U32, U32)
{
    CDevice* device = CDevice::Current();
    // The device's own reason for the refusal; a link failure only when
    // the device recorded none.
    QString reason = device ? QString::fromUtf8(device->GetErrorText(CDevice::DEM_SWO)) : QString();
    if (reason.isEmpty() && device)
        reason = QString::fromStdString(device->GetLinkFailure());
    if (reason.isEmpty())
        reason = QStringLiteral("the probe gave no reason");
    WriteLogError(QStringLiteral("failed to activate SWO data capture: ") + reason);
    if (m_captureSwo)
        WriteLogInfo(QStringLiteral("SWO inactive"));
    // Cleared before UpdateSWOCapture, which would otherwise start the capture again and could
    // fail over and over.
    m_captureSwo = false;
    if (Var(VAR_TRACE_SOURCE) == kTraceSourceSwo)
        SysVarSetValue(SysVarAt(VAR_TRACE_SOURCE), 0, false);
    UpdateSWOCapture();
    UpdateActions();
}

// ---- VDX ----------------------------------------------------------------------

I64 CTerminalWindow::GetVdxControlBlockAddress()
{
    // Gives the address of the first matching symbol that has one. All ones marks a symbol without
    // an address and is skipped; -1 means that no usable control block was found.
    const SymbolHandleList symbols = FindSymbolsByName(QStringLiteral("_MORVIK_VDX"), true, false, false, true, false);
    for (const ELF_SYM_HANDLE symbol : symbols) {
        const U64 address = GetSymbolAddress(symbol, true);
        if (address != ~U64(0))
            return I64(address);
    }
    return -1;
}

void CTerminalWindow::StartVDX()
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    // Sent ahead of the start job, so the address is requested before VDX starts. It is looked up
    // each time because another program can place the block elsewhere; without a symbol the device
    // gets -1.
    device->SetConfigParamAsync(DCP_VDX_CTRL_BLOCK_ADDR, GetVdxControlBlockAddress());
    DEVICE_JOB job{};
    job.Type = JT_START_VDX;
    ScheduleJob(device, &job);
}

void CTerminalWindow::StopVDX()
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    DEVICE_JOB job{};
    job.Type = JT_STOP_VDX;
    ScheduleJob(device, &job);
}

void CTerminalWindow::UpdateVDXCapture()
{
    if (!ConnectedDevice())
        return;
    if (m_captureVdx)
        StartVDX();
    else
        StopVDX();
}

// Stops first even when capture is wanted, so that after a download VDX starts afresh with the new
// program's control block address.
void CTerminalWindow::RestartVDX()
{
    if (!ConnectedDevice())
        return;
    StopVDX();
    if (m_captureVdx)
        StartVDX();
}

void CTerminalWindow::SetCaptureVDX(bool on)
{
    CDevice* device = CDevice::Current();
    // Only a notice: VDX is switched on all the same.
    if (on && device && !device->HasBMACapability())
        WriteLogInfo(QStringLiteral("VDX has been activated, however the hardware does not support background memory "
                                    "access or BMA emulation is not permitted (see system variable "
                                    "VAR_ALLOW_BMA_EMULATION)"));
    if (on != m_captureVdx)
        WriteLogInfo(on ? QStringLiteral("VDX active") : QStringLiteral("VDX inactive"));
    // Flag and variable are set first, since UpdateVDXCapture acts on the one and UpdateActions
    // shows the other.
    m_captureVdx = on;
    SysVarSetValue(SysVarAt(VAR_VDX_ENABLED), on ? 1 : 0, false);
    UpdateVDXCapture();
    UpdateActions();
}

// Switches VDX to match the opened program: on when the control block symbol exists, off when it
// does not. A variable reported as changed is left alone, and nothing happens when the state
// already fits.
void CTerminalWindow::UpdateVDXCaptureForProgram()
{
    if (IsSysVarChanged(SysVarAt(VAR_VDX_ENABLED)))
        return;
    const bool found = GetVdxControlBlockAddress() != -1;
    if (found == (Var(VAR_VDX_ENABLED) != 0))
        return;
    CDevice* device = CDevice::Current();
    // With a device that lacks this capability, a program that has the symbol gets only a hint and
    // VDX stays off. Without a device the capture is still marked as wanted, for a later attach to
    // start.
    if (found && device && device->GetCapability(0) != 1) {
        WriteLogInfo(QStringLiteral("The target application seems to be using VDX, but the hardware setup does not "
                                    "support background memory access. VDX may still be used when BMA emulation is "
                                    "permitted (see system variable VAR_ALLOW_BMA_EMULATION)"));
        return;
    }
    SetCaptureVDX(found);
}

void CTerminalWindow::OnDeviceStartVDXFailed()
{
    WriteLogError(QStringLiteral("Failed to activate VDX "));
    if (m_captureVdx)
        WriteLogInfo(QStringLiteral("VDX inactive"));
    // Cleared before UpdateVDXCapture, which then stops VDX instead of trying the failed start
    // again.
    m_captureVdx = false;
    SysVarSetValue(SysVarAt(VAR_VDX_ENABLED), 0, false);
    UpdateVDXCapture();
    UpdateActions();
}
