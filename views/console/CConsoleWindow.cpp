/*
 * Shows the program's console: output with an optional timestamp column beside it, and a command
 * line with history below. Printed text does not reach the widgets directly; it waits in a ring,
 * Update starts a single-shot timer, and the timer's pass takes messages out, draws them and
 * appends their timestamps. Output and timestamps are two separate documents that must hold the
 * same number of lines, because their scroll bars drive each other and the column width is
 * measured by line number. Typed lines go from the key filter through the history to the
 * interpreter, while the actions of registered windows are passed on to the console's action
 * handlers. There is one shared instance, and it registers itself as the update target only at the
 * end of its constructor.
 */
#include "views/console/CConsoleWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandHelp.h"
#include "commands/ConsoleInterpreter.h"
#include "commands/ScriptInterrupt.h"
#include "views/console/ConsoleOutput.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/ConnectAction.h"
#include "ui/PlainTextRelease.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

// Milliseconds between two drawing passes. With at most 100 messages per pass, the window draws no
// more than about 1000 messages a second.
constexpr int kUpdateInterval = 100;
// The three limits of one pass: messages, lines and characters. Whichever is reached first ends
// the pass, and the rest waits for the next one.
constexpr int kDrainPerPass = 100;
constexpr U32 kDrainLinesPerPass = 1000;
constexpr size_t kDrainCharactersPerPass = 16000;
// Entering a command into a list of 11 drops the oldest entry first, so the list is back at 11
// afterwards.
constexpr int kHistoryKept = 11;
// Added to the measured width of the timestamps, so that they do not touch the separator line.
constexpr int kSidebarPadding = 10;
// A clear of more lines than this frees them on a pool thread.
constexpr int kFreeOnPoolLines = 10000;

// Stays null until the constructor has returned. Code that runs inside the constructor must
// therefore not call Instance(), which would start building a second window.
CConsoleWindow* g_console = nullptr;

// Loading and saving share this group path; if the two differed, a saved history would not be
// found again.
const QStringList& HistoryGroups()
{
    static const QStringList groups{QStringLiteral("AppData"), QStringLiteral("ConsoleWindow")};
    return groups;
}

// Appends a paragraph (the first goes into the empty document's one block);
// newlines in the text start further paragraphs.
void AppendParagraph(QPlainTextEdit* edit, const QString& text, const QTextCharFormat& format)
{
    // A cursor of its own on the document, not the widget's, so appending neither replaces nor
    // moves the user's selection.
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text, format);
}

// Carries over family, size and weight only. A font sized in pixels reports a point size of -1, in
// which case 9 points are used.
void SetFormatFont(QTextCharFormat& format, const QFont& font)
{
    format.setFontFamilies(QStringList{font.family()});
    format.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : 9.0);
    format.setFontWeight(font.weight());
}

} // namespace

// ---------------------------------------------------------------- Instance

CConsoleWindow* CConsoleWindow::Instance(QWidget* parent)
{
    // The parent counts only for the call that creates the window; later calls return the existing
    // window whatever parent they pass.
    if (!g_console)
        g_console = new CConsoleWindow(parent);
    return g_console;
}

// Lets a caller ask for the window without creating it, which Instance() would do.
bool CConsoleWindow::Exists()
{
    return g_console != nullptr;
}

// Does nothing when there is no window. The destructor resets the pointer, so a later Instance()
// builds a new one.
void CConsoleWindow::DeleteInstance()
{
    delete g_console;
}

CConsoleWindow::CConsoleWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("ConsoleWindow"))
{
    // Has to come first: the focus proxy, the actions and the signal connections below all use the
    // widgets created here.
    BuildForm();
    LinkWidgetActions(this);
    // Focus given to the window lands in the command line, so the user can type at once.
    setFocusProxy(lineEdit);
    setContextMenuPolicy(Qt::CustomContextMenu);
    addAction(actionConsoleHelp);
    addAction(actionConsoleShowSidebar);
    addAction(actionWinClear);

    m_updateTimer = new QTimer(this);
    m_updateTimer->setObjectName(QStringLiteral("updateTimer"));
    // Single shot, because each pass decides itself whether another one is needed; an idle console
    // has no timer running.
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(kUpdateInterval);

    QFont font = GetApplicationFont(FONT_CONSOLE);
    // Also fills the text format used for drawing. DrawMessage changes the font only when the
    // pitch changes, so the first message depends on this call.
    SetFont(FONT_CONSOLE, font);
    textEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The output's horizontal bar is moved out of the editor into the frame below, where it spans
    // the timestamp column too. The editor still drives it, and the corner widget follows to its
    // right.
    layoutScrollbar->insertWidget(0, textEditor->horizontalScrollBar());
    layoutScrollbar->addWidget(cornerWidget);

    ConnectSignals();
    ConsoleRingReset();
    // The console keeps its text when hidden and on disconnect.
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);

    m_infoColour = GetApplicationColor(COLOR_LOGGING_INFO);
    m_errorColour = GetApplicationColor(COLOR_LOGGING_ERROR);
    LogConsoleColors colours;
    colours.error = ToRgbaColor(m_errorColour);
    colours.warning = ToRgbaColor(GetApplicationColor(COLOR_LOGGING_WARNING));
    colours.script = ToRgbaColor(GetApplicationColor(COLOR_LOGGING_SCRIPT));
    colours.probe = ToRgbaColor(GetApplicationColor(COLOR_LOGGING_TRAXO));
    SetLogConsoleColors(colours);
    SetConsoleInformationColour(ToRgbaColor(m_infoColour));

    // The console listens to itself as well, so its own menu actions are handled like those of
    // other windows.
    AddCommandListener(this);
    StartConsoleClock();
    LoadCommandHistory();
    SetSidebarVisible(TimestampsShown());
    UpdateActions();

    // From here on the message log and every thread's ConsolePrint reach
    // this window, through the ring the foundation's console lines go to.
    SetConsoleUpdateTarget(this);
    SetConsoleWindowExists();
}

CConsoleWindow::~CConsoleWindow()
{
    // Comes first, so that printing no longer asks for updates from a window that is being taken
    // down.
    SetConsoleUpdateTarget(nullptr);
    SaveCommandHistory();
    CloseLogFile(LOG_SLOT_CONSOLE);
    // A console built directly, without Instance(), must not clear the pointer to the shared one.
    if (g_console == this)
        g_console = nullptr;
}

// Stacks three rows: timestamps, separator and output side by side; the frame for the horizontal
// scroll bar; the command line with its stop button. The scroll bar itself is put into its frame
// later, by the constructor.
void CConsoleWindow::BuildForm()
{
    resize(504, 191);
    setFocusPolicy(Qt::StrongFocus);

    actionConsoleHelp = new QAction(this);
    actionConsoleHelp->setObjectName(QStringLiteral("actionConsoleHelp"));
    actionConsoleHelp->setText(QStringLiteral("&List Commands"));
    actionConsoleHelp->setIcon(GetIcon(QStringLiteral("quill-help.png")));
    actionConsoleShowSidebar = new QAction(this);
    actionConsoleShowSidebar->setObjectName(QStringLiteral("actionConsoleShowSidebar"));
    actionConsoleShowSidebar->setText(QStringLiteral("Ti&mestamps"));
    actionConsoleShowSidebar->setCheckable(true);

    centralwidget = new QWidget(this);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    auto* verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    frameEditors = new QFrame(centralwidget);
    frameEditors->setObjectName(QStringLiteral("frameEditors"));
    frameEditors->setFrameShape(QFrame::NoFrame);
    auto* editorsLayout = new QHBoxLayout(frameEditors);
    editorsLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    editorsLayout->setSpacing(0);
    editorsLayout->setContentsMargins(0, 0, 0, 0);

    textEditorTS = new QPlainTextEdit(frameEditors);
    textEditorTS->setObjectName(QStringLiteral("textEditorTS"));
    textEditorTS->setReadOnly(true);
    textEditorTS->setFrameShape(QFrame::NoFrame);
    textEditorTS->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEditorTS->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEditorTS->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The timestamps cannot be selected, which is why their context menu offers no copying.
    textEditorTS->setTextInteractionFlags(Qt::NoTextInteraction);
    // Without this, appended text would also be recorded for undo, though nobody can edit here.
    textEditorTS->setUndoRedoEnabled(false);
    textEditorTS->setContextMenuPolicy(Qt::CustomContextMenu);
    QTextOption columnOption = textEditorTS->document()->defaultTextOption();
    columnOption.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    columnOption.setWrapMode(QTextOption::NoWrap);
    textEditorTS->document()->setDefaultTextOption(columnOption);
    // One stamp line per output line: both drop their oldest lines alike.
    textEditorTS->setMaximumBlockCount(CONSOLE_LINE_LIMIT);
    editorsLayout->addWidget(textEditorTS);

    lineTS = new QFrame(frameEditors);
    lineTS->setObjectName(QStringLiteral("lineTS"));
    lineTS->setFrameShape(QFrame::VLine);
    lineTS->setFrameShadow(QFrame::Raised);
    editorsLayout->addWidget(lineTS);

    textEditor = new QPlainTextEdit(frameEditors);
    textEditor->setObjectName(QStringLiteral("textEditor"));
    textEditor->setReadOnly(true);
    textEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    textEditor->setUndoRedoEnabled(false);
    textEditor->setFrameShape(QFrame::NoFrame);
    textEditor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textEditor->viewport()->setCursor(Qt::IBeamCursor);
    textEditor->setFocusPolicy(Qt::StrongFocus);
    // With the custom policy the editor emits a signal instead of opening its standard menu, so
    // the console's own entries can be added to it.
    textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    textEditor->setMaximumBlockCount(CONSOLE_LINE_LIMIT);
    editorsLayout->addWidget(textEditor);
    verticalLayout->addWidget(frameEditors);

    frameScrollbar = new QFrame(centralwidget);
    frameScrollbar->setObjectName(QStringLiteral("frameScrollbar"));
    frameScrollbar->setAutoFillBackground(true);
    frameScrollbar->setBackgroundRole(QPalette::Light);
    auto* layout = new QHBoxLayout(frameScrollbar);
    layout->setObjectName(QStringLiteral("layout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 1, 1);
    layoutScrollbar = new QHBoxLayout();
    layoutScrollbar->setObjectName(QStringLiteral("layoutScrollbar"));
    layoutScrollbar->setSpacing(0);
    layoutScrollbar->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(layoutScrollbar);
    // Not put into the layout here: it has to stand right of the scroll bar, which the constructor
    // inserts first.
    cornerWidget = new QWidget(frameScrollbar);
    cornerWidget->setObjectName(QStringLiteral("cornerWidget"));
    cornerWidget->setAutoFillBackground(true);
    cornerWidget->setBackgroundRole(QPalette::Window);
    // Stays hidden until UpdateScrollbarFrame finds a line wider than the output.
    frameScrollbar->hide();
    verticalLayout->addWidget(frameScrollbar);

    frameLineEdit = new QFrame(centralwidget);
    frameLineEdit->setObjectName(QStringLiteral("frameLineEdit"));
    frameLineEdit->setFrameShape(QFrame::StyledPanel);
    frameLineEdit->setFrameShadow(QFrame::Sunken);
    frameLineEdit->setAutoFillBackground(true);
    frameLineEdit->setBackgroundRole(QPalette::Base);
    auto* lineLayout = new QHBoxLayout(frameLineEdit);
    lineLayout->setObjectName(QStringLiteral("horizontalLayout"));
    lineLayout->setSpacing(0);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    labelArrow = new QLabel(frameLineEdit);
    labelArrow->setObjectName(QStringLiteral("labelArrow"));
    labelArrow->setPixmap(GetPixmap(QStringLiteral("control-000-small.png")));
    labelArrow->setMinimumWidth(12);
    labelArrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineLayout->addWidget(labelArrow);
    lineEdit = new QLineEdit(frameLineEdit);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setFrame(false);
    lineLayout->addWidget(lineEdit);
    // Shown only while a script runs long: the one control the user can
    // click then (see ScriptInterrupt.h).
    buttonStopScript = new QToolButton(frameLineEdit);
    buttonStopScript->setObjectName(QStringLiteral("buttonStopScript"));
    buttonStopScript->setIcon(GetIcon(QStringLiteral("stop-12.png")));
    buttonStopScript->setText(QStringLiteral("Stop"));
    buttonStopScript->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    buttonStopScript->setToolTip(QStringLiteral("Stop the running script (Escape)"));
    buttonStopScript->setAutoRaise(true);
    buttonStopScript->setProperty(kScriptInterruptControl, true);
    buttonStopScript->hide();
    lineLayout->addWidget(buttonStopScript);
    verticalLayout->addWidget(frameLineEdit);

    setCentralWidget(centralwidget);
    setTabOrder(lineEdit, textEditor);
    setTabOrder(textEditor, textEditorTS);
}

void CConsoleWindow::ConnectSignals()
{
    connect(m_updateTimer, &QTimer::timeout, this, &CConsoleWindow::OnUpdateTimerTimeout);
    ConnectAction(this, actionConsoleHelp, this, &CConsoleWindow::OnActionHelpTriggered);
    ConnectAction(this, actionConsoleShowSidebar, this, &CConsoleWindow::OnActionShowSidebarTriggered);
    QScrollBar* outputBar = textEditor->verticalScrollBar();
    QScrollBar* columnBar = textEditorTS->verticalScrollBar();
    // Each bar sets the other. This ends by itself, since setting an unchanged value emits no
    // signal. It relies on equal line counts: a shorter timestamp column would clamp the value,
    // say from 50 to 40, and could pull the output back with it.
    connect(outputBar, &QScrollBar::valueChanged, columnBar, &QScrollBar::setValue);
    connect(columnBar, &QScrollBar::valueChanged, outputBar, &QScrollBar::setValue);
    // The width depends on the timestamps in view, so scrolling has to measure again.
    connect(columnBar, &QScrollBar::valueChanged, this, &CConsoleWindow::ResizeSidebarToOptWidth);
    // The frame follows the range after a resize as well as after output.
    connect(textEditor->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &CConsoleWindow::UpdateScrollbarFrame);
    connect(this, &QWidget::customContextMenuRequested, this, &CConsoleWindow::OnContextMenuRequested);
    // The editors report positions relative to their viewports, the window relative to itself;
    // hence a separate slot for each, with its own mapping.
    connect(textEditor, &QWidget::customContextMenuRequested, this, &CConsoleWindow::OnEditorContextMenuRequested);
    connect(textEditorTS, &QWidget::customContextMenuRequested, this,
            &CConsoleWindow::OnSidebarContextMenuRequested);
    // The filter sees the keys before the line edit does, which the history and Escape handling
    // need.
    lineEdit->installEventFilter(this);
    connect(buttonStopScript, &QToolButton::clicked, this, [] { RequestScriptInterrupt(); });
    // The button is the receiver, so these connections to the shared notifier end when the button
    // is destroyed.
    connect(ScriptRunNotifier(), &ScriptRunSignals::LongRunStarted, buttonStopScript, &QWidget::show);
    connect(ScriptRunNotifier(), &ScriptRunSignals::LongRunEnded, buttonStopScript, &QWidget::hide);
}

// ---------------------------------------------------------------- Output

void CConsoleWindow::Update()
{
    // A pending pass is kept, not pushed back: under a steady stream of
    // lines each one is drawn at most one interval after it arrived.
    if (!m_updateTimer->isActive())
        m_updateTimer->start();
}

// One drawing pass: takes messages from the ring until it is empty or a limit is reached, then
// scrolls to the end and schedules the next pass. Passes go on until one finds nothing to draw.
void CConsoleWindow::OnUpdateTimerTimeout()
{
    int drawn = 0;
    ConsoleMessage message;
    // A pass also ends after a bounded amount of text: laying out 100
    // messages of many lines or long lines took the window thread for most
    // of each interval. The backlog then fills the ring, and the rest is
    // counted instead of drawn.
    U32 lines = 0;
    size_t characters = 0;
    bool empty = false;
    // The limits are tested before a message is taken, and a message is drawn whole. At 15900
    // characters another one is still drawn, even if it goes past 16000.
    while (drawn < kDrainPerPass && lines < kDrainLinesPerPass && characters < kDrainCharactersPerPass) {
        if (!ConsoleRingTake(&message)) {
            // Set only when the ring had nothing left to give. If exactly 100 messages were
            // waiting, the pass ends at its limit with this still false, and the count of dropped
            // lines is looked up in the next pass.
            empty = true;
            break;
        }
        DrawMessage(message);
        AppendTimestamps(message);
        ResizeSidebarToOptWidth();
        lines += message.lineCount;
        characters += ::strnlen(message.text, sizeof message.text);
        ++drawn;
    }
    // Once the backlog is drawn, what did not fit in the ring is told as
    // one line: a flood costs the window one line, not its thread.
    if (empty) {
        if (const U32 dropped = ConsoleRingTakeDropped()) {
            const ConsoleMessage notice = MakeConsoleMessage(
                QStringLiteral("%1 lines left out: they came faster than the console can show them").arg(dropped),
                m_errorColour, false);
            DrawMessage(notice);
            AppendTimestamps(notice);
            ResizeSidebarToOptWidth();
            ++drawn;
        }
    }
    // Returning without starting the timer ends the series of passes; the next Update() begins a
    // new one.
    if (drawn == 0)
        return;
    // Done after both documents have grown, so the linked bars reach the same end. New output
    // moves the view to the last line and the left edge, wherever the user had scrolled.
    textEditor->verticalScrollBar()->setValue(textEditor->verticalScrollBar()->maximum());
    textEditor->horizontalScrollBar()->setValue(textEditor->horizontalScrollBar()->minimum());
    UpdateScrollbarFrame();
    // A longer backlog drains in further passes.
    m_updateTimer->start();
}

// Remembers in m_fixedPitch which font the format holds and looks up a font only when a message
// differs from the one before. The colour is set for each message.
void CConsoleWindow::DrawMessage(const ConsoleMessage& message)
{
    if (message.fixedPitch && !m_fixedPitch) {
        m_fixedPitch = true;
        SetFormatFont(m_format, GetMonospaceFont(GetApplicationFont(FONT_CONSOLE)));
    } else if (!message.fixedPitch && m_fixedPitch) {
        m_fixedPitch = false;
        SetFormatFont(m_format, GetApplicationFont(FONT_CONSOLE));
    }
    // fromRgba keeps the alpha part, which the plain QColor constructor would ignore.
    m_format.setForeground(QColor::fromRgba(message.argb));
    AppendParagraph(textEditor, QString::fromLatin1(message.text), m_format);
}

// Repeats the timestamp for each line of the message: a line count of 3 gives three equal rows.
// The count has to match the paragraphs DrawMessage appended, or the column and the output drift
// apart from here on.
void CConsoleWindow::AppendTimestamps(const ConsoleMessage& message)
{
    const QString stamp = FormatTimestamp(message.timestamp, false, false, true);
    QStringList lines;
    for (U32 i = 0; i < message.lineCount; ++i)
        lines.append(stamp);
    AppendParagraph(textEditorTS, lines.join(QLatin1Char('\n')), QTextCharFormat());
}

// Asks the preference each time instead of keeping a copy in the window that could fall out of
// step.
bool CConsoleWindow::TimestampsShown() const
{
    return SysVarValue(SysVarAt(PREF_SHOW_TIMESTAMPS_CONSOLE)) != 0;
}

void CConsoleWindow::ResizeSidebarToOptWidth()
{
    if (!textEditorTS || !TimestampsShown())
        return;
    const int h = GetLineHeight(FONT_CONSOLE);
    // The output scrolls by lines, so its position is the first line shown.
    const int first = textEditor->verticalScrollBar()->value();
    const int visible = h > 0 ? textEditor->viewport()->height() / h : 0;
    const QTextDocument* column = textEditorTS->document();
    auto widthOf = [&](int line) {
        const QTextBlock block = column->findBlockByNumber(line);
        // Rows before the start or past the end count as width 0. This happens when the output
        // does not fill the viewport, or when the line height is 0.
        return (line >= 0 && block.isValid()) ? GetTextWidth(FONT_CONSOLE, block.text()) : 0;
    };
    const int widest = std::max({widthOf(first), widthOf(first + visible - 1), widthOf(first + visible - 2)});
    // An empty console gives the column no width at all, not even the padding.
    textEditorTS->setFixedWidth(textEditor->document()->isEmpty() ? 0 : widest + kSidebarPadding);
}

void CConsoleWindow::UpdateScrollbarFrame()
{
    QScrollBar* bar = textEditor->horizontalScrollBar();
    // The range is empty while the longest line fits, and then the whole frame disappears.
    const bool show = bar->minimum() < bar->maximum();
    frameScrollbar->setVisible(show);
    if (!show)
        return;
    const int side = bar->sizeHint().height();
    cornerWidget->setFixedSize(side, side);
    // The corner fills the width under the vertical bar, so that the horizontal bar ends where the
    // text does. Without a vertical bar it is not needed.
    cornerWidget->setVisible(textEditor->verticalScrollBar()->isVisible());
}

// Empties both documents together to keep their line counts equal, and discards a half-typed
// command too.
void CConsoleWindow::Clear()
{
    lineEdit->clear();
    ClearPlainTextEdit(textEditor, kFreeOnPoolLines);
    ClearPlainTextEdit(textEditorTS, kFreeOnPoolLines);
    // Messages still waiting must go as well, or the next pass would draw old lines into the
    // cleared window.
    ConsoleRingReset();
    UpdateScrollbarFrame();
    ResizeSidebarToOptWidth();
    CWindow::Clear();
}

// Returns the output alone, without the timestamps, which live in the other document.
QString CConsoleWindow::GetText()
{
    return textEditor->toPlainText();
}

// An empty path closes the log. Otherwise the name is encoded the way the file system expects;
// those bytes exist only until the OpenLogFile call has returned.
void CConsoleWindow::SetLogFile(QString path)
{
    if (path.isEmpty())
        CloseLogFile(LOG_SLOT_CONSOLE);
    else
        OpenLogFile(LOG_SLOT_CONSOLE, QFile::encodeName(path).constData());
}

// A selection in the output is what Escape can cancel here; CancelOperation then removes it.
bool CConsoleWindow::IsEscapeKeyOpActive()
{
    return textEditor->textCursor().hasSelection();
}

void CConsoleWindow::CancelOperation()
{
    // This is a copy, so it has to be set back. Moving with MoveAnchor takes the anchor along and
    // so dissolves the selection; the cursor ends at the start of its line.
    QTextCursor cursor = textEditor->textCursor();
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::MoveAnchor);
    textEditor->setTextCursor(cursor);
}

void CConsoleWindow::SetFont(int id, QFont& font)
{
    if (id != FONT_APP && id != FONT_CONSOLE)
        return;
    // Read afresh instead of using the argument, which belongs to the application font when the id
    // is FONT_APP.
    const QFont consoleFont = GetApplicationFont(FONT_CONSOLE);
    textEditor->setFont(consoleFont);
    textEditorTS->setFont(consoleFont);
    // Keeps the pitch of the last message, so that m_fixedPitch still describes the format. Lines
    // already drawn carry their own font and keep it.
    SetFormatFont(m_format, m_fixedPitch ? GetMonospaceFont(consoleFont) : consoleFont);
    CWindow::SetFont(id, font);
}

void CConsoleWindow::SetPreference(int id, I64 value)
{
    if (id == PREF_SHOW_TIMESTAMPS_CONSOLE)
        SetSidebarVisible(value != 0);
}

void CConsoleWindow::SetSidebarVisible(bool visible)
{
    textEditorTS->setVisible(visible);
    lineTS->setVisible(visible);
    // The measuring checks the preference again and returns early if it is off. The new value must
    // therefore be stored before SetPreference is called, or the column appears with its old
    // width.
    if (visible)
        ResizeSidebarToOptWidth();
}

QString CConsoleWindow::GetEmptyWindowButtonText(DEBUG_STATES)
{
    return {};
}

QString CConsoleWindow::GetStatusText()
{
    return {};
}

void CConsoleWindow::UpdateActions()
{
    CWindow::UpdateActions();
    // Both context menus call this method before they open, so the check mark shows the stored
    // preference.
    actionConsoleShowSidebar->setChecked(TimestampsShown());
}

// ---------------------------------------------------------------- Menus

void CConsoleWindow::OnContextMenuRequested(QPoint pos)
{
    // Goes through global coordinates to find the part under the pointer. Over the command line
    // neither test holds and no menu opens. The column's visibility is tested too, because a
    // hidden widget still has a rectangle.
    const QPoint global = mapToGlobal(pos);
    QWidget* output = textEditor->viewport();
    QWidget* column = textEditorTS->viewport();
    if (output->rect().contains(output->mapFromGlobal(global)))
        ShowOutputMenu(global);
    else if (textEditorTS->isVisible() && column->rect().contains(column->mapFromGlobal(global)))
        ShowSidebarMenu(global);
}

void CConsoleWindow::OnEditorContextMenuRequested(QPoint pos)
{
    ShowOutputMenu(textEditor->viewport()->mapToGlobal(pos));
}

void CConsoleWindow::OnSidebarContextMenuRequested(QPoint pos)
{
    ShowSidebarMenu(textEditorTS->viewport()->mapToGlobal(pos));
}

void CConsoleWindow::ShowOutputMenu(const QPoint& globalPos)
{
    UpdateActions();
    QMenu* standard = textEditor->createStandardContextMenu();
    CPopupMenu menu(globalPos);
    menu.AddActions(standard->actions());
    menu.addAction(actionWinClear);
    menu.addSeparator();
    menu.addAction(actionConsoleHelp);
    menu.addSeparator();
    menu.addAction(actionConsoleShowSidebar);
    menu.ExecMenu(globalPos);
    // The standard menu belongs to the caller and owns the actions lent to the popup, so it may go
    // only after ExecMenu has returned.
    delete standard;
}

void CConsoleWindow::ShowSidebarMenu(const QPoint& globalPos)
{
    UpdateActions();
    CPopupMenu menu(globalPos);
    menu.addAction(actionConsoleShowSidebar);
    menu.ExecMenu(globalPos);
}

QPoint CConsoleWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    if (!event)
        return {};
    // A menu opened with the mouse uses the event's position; one opened from the keyboard is
    // placed at the text cursor of the part that has the focus.
    if (event->reason() == QContextMenuEvent::Mouse)
        return event->pos();
    for (QPlainTextEdit* edit : {textEditor, textEditorTS}) {
        if (edit->hasFocus())
            return edit->cursorRect().bottomRight() + edit->viewport()->mapTo(this, QPoint(0, 0));
    }
    if (lineEdit->hasFocus())
        return frameLineEdit->mapTo(this, QPoint(lineEdit->cursorPosition(), 0));
    return {};
}

void CConsoleWindow::OnActionHelpTriggered()
{
    TriggerCommandAction(COMMAND_ID_HELP_COMMANDS);
}

void CConsoleWindow::OnActionShowSidebarTriggered()
{
    // The action has already toggled, so isChecked() is the wanted state. Only the preference is
    // changed here; the column itself is shown or hidden by SetPreference.
    SetPreferenceAndRun(PREF_SHOW_TIMESTAMPS_CONSOLE, actionConsoleShowSidebar->isChecked() ? 1 : 0, false, true);
}

// ---------------------------------------------------------------- Command line

bool CConsoleWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A result of true swallows the key, while false lets the line edit handle it as well.
    if (watched == lineEdit && event->type() == QEvent::KeyPress) {
        if (OnInputFieldKeyPressed(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return CWindow::eventFilter(watched, event);
}

bool CConsoleWindow::OnInputFieldKeyPressed(QKeyEvent* event)
{
    if (!event)
        return false;
    // History index 0 is the newest entry, and -1 means that none has been recalled since the last
    // command.
    const int n = int(m_history.size());
    switch (event->key()) {
    case Qt::Key_Escape:
        // Moves the focus to the output, where a selection can be made and copied with the
        // keyboard.
        textEditor->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OnCommandEntered(lineEdit->text());
        return false;
    case Qt::Key_Up:
        if (n > 0) {
            // Up walks towards older entries and wraps around: with three entries it gives 0, 1,
            // 2, 0.
            m_historyPos = (m_historyPos >= 0 && m_historyPos < n - 1) ? m_historyPos + 1 : 0;
            lineEdit->setText(m_history[m_historyPos]);
        }
        return false;
    case Qt::Key_Down:
        if (n > 0) {
            // Down walks towards newer ones. From -1 or 0 it jumps to the oldest, so three entries
            // give 2, 1, 0, 2.
            m_historyPos = (m_historyPos > 0 && m_historyPos <= n) ? m_historyPos - 1 : n - 1;
            lineEdit->setText(m_history[m_historyPos]);
        }
        return false;
    default:
        return false;
    }
}

// Records the line and clears the field before running it, so the command finds both in their
// final state. An empty line is not executed.
void CConsoleWindow::OnCommandEntered(QString line)
{
    m_historyPos = -1;
    // Removing earlier copies moves a repeated command to the front: entering b with a, b, c
    // stored gives b, a, c.
    m_history.removeAll(line);
    if (m_history.size() >= kHistoryKept)
        m_history.removeLast();
    m_history.prepend(line);
    lineEdit->clear();
    if (!line.isEmpty())
        ExecuteCommand(line);
}

int CConsoleWindow::ExecuteCommand(QString line)
{
    return ExecuteConsoleLine(line);
}

void CConsoleWindow::PrintCommandHelp()
{
    // ConsolePrint drops empty texts; the table's blank line stays a line.
    QStringList lines = ::PrintCommandHelp();
    for (QString& line : lines) {
        if (line.isEmpty())
            line = QStringLiteral(" ");
    }
    ConsolePrintLines(lines, m_infoColour);
}

// The :: selects the free function; without it this method would call itself without end.
void CConsoleWindow::PrintCommandDisabled(QString line)
{
    ::PrintCommandDisabled(line);
}

void CConsoleWindow::AddCommandListener(CWindow* window)
{
    // A second registration must not connect again, or each action of that window would be handled
    // twice.
    if (!window || m_listeners.contains(window))
        return;
    m_listeners.append(window);
    // A window that goes away leaves the list by itself (the console
    // itself is a listener until its members are gone).
    if (window != this)
        connect(window, &QObject::destroyed, this, [this, window] { m_listeners.removeAll(window); });
    connect(window, &CWindow::ActionTriggered, this, qOverload<QAction*>(&CConsoleWindow::OnActionTriggered));
    connect(window, &CWindow::ActionPerformed, this, qOverload<QAction*>(&CConsoleWindow::OnActionPerformed));
}

void CConsoleWindow::RemoveCommandListener(CWindow* window)
{
    if (!window || !m_listeners.contains(window))
        return;
    m_listeners.removeAll(window);
    // The connection made in AddCommandListener ends in a lambda that cannot be named here, so
    // everything from this signal to the console is cut. Left in place, it would pile up each time
    // the window is added again.
    disconnect(window, &QObject::destroyed, this, nullptr);
    disconnect(window, &CWindow::ActionTriggered, this, qOverload<QAction*>(&CConsoleWindow::OnActionTriggered));
    disconnect(window, &CWindow::ActionPerformed, this, qOverload<QAction*>(&CConsoleWindow::OnActionPerformed));
}

void CConsoleWindow::OnActionTriggered(QAction* action)
{
    ConsoleOnActionTriggered(action);
}

void CConsoleWindow::OnActionPerformed(QAction* action)
{
    ConsoleOnActionPerformed(action);
}

void CConsoleWindow::LoadCommandHistory()
{
    const QString stored =
        GetAppSetting(HistoryGroups(), QStringLiteral("CommandHistory"), QStringLiteral("0")).toString();
    // Entries are separated by #, newest first, exactly as SaveCommandHistory joins them. Empty
    // parts are dropped afterwards, so a##b gives a and b.
    m_history = stored.split(QLatin1Char('#'), Qt::KeepEmptyParts);
    m_history.removeAll(QString());
}

void CConsoleWindow::SaveCommandHistory()
{
    SetAppSetting(HistoryGroups(), QStringLiteral("CommandHistory"), m_history.join(QLatin1Char('#')));
}
