#include "views/data/CFindResultsWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/ColorFontTables.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CDockWindow.h"
#include "ui/CPopupMenu.h"
#include "ui/PlainTextRelease.h"
#include "views/source/CSourceWindow.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The one window, not owned here. The destructor resets it, so Instance can build a new one after
// the old is destroyed.
CFindResultsWindow* g_findResults = nullptr;

// Results and lines beyond this many are freed on a pool thread.
constexpr qsizetype kFreeOnPoolLines = 10000;

// The shortcut fires only while the focus is in the widget the action was added to or in one of
// its children, so Return and F3 stay free for other windows. That is why the constructor must
// also pass each action to addAction.
QAction* MakeFindResultsAction(QObject* owner, const char* name, const char* text, const char* tip,
                               const char* statusTip, const char* shortcut)
{
    auto* action = new QAction(QString::fromLatin1(text), owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(tip));
    action->setStatusTip(QString::fromLatin1(statusTip));
    action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

// Cuts after the last slash of either kind, so "src\a/b.c" gives "b.c". With no slash lastIndexOf
// returns -1 and mid(0) keeps the whole path.
QString FileNameOfResultPath(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

} // namespace

// The parent counts only in the call that creates the window; later calls ignore it.
CFindResultsWindow* CFindResultsWindow::Instance(QWidget* parent)
{
    if (!g_findResults)
        g_findResults = new CFindResultsWindow(parent);
    return g_findResults;
}

CFindResultsWindow* CFindResultsWindow::ExistingInstance()
{
    return g_findResults;
}

CFindResultsWindow::CFindResultsWindow(QWidget* parent) : CWindow(parent, QStringLiteral("FindResultsWindow"))
{
    SetWindowTitle(QStringLiteral("Find Results"));
    setWindowTitle(QStringLiteral("Find Results"));
    // The form comes first: the lines below and ConnectSignals use its editor and actions.
    BuildForm();
    LinkWidgetActions(this);
    // Focus given to the window goes on to the editor, whose cursor line decides which result is
    // current.
    setFocusProxy(ui.textEditor);
    ui.textEditor->setFont(GetApplicationFont(FONT_CONSOLE));
    setMinimumWidth(QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Find Results")) + 30);
    ui.textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    if (actionWinClear)
        addAction(actionWinClear);
    addAction(ui.actionFindResultsShow);
    addAction(ui.actionFindResultsShowNext);
    addAction(ui.actionFindResultsShowPrev);
    ConnectSignals();
    // The source window may be made anew (tests do), so the match goes to
    // the one that exists when it is shown.
    connect(this, &CFindResultsWindow::MatchSelected, this, [](const QString& path, QPoint position, int length) {
        if (CSourceWindow* source = CSourceWindow::ExistingInstance())
            source->SelectTextIn(path, position, length);
    });
    SetFlag(WF_CONTENTS_MODIFIABLE, true);
    SetFlag(WF_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    Clear();
    UpdateActions();
}

// The pointer is reset only if it still names this window, so destroying another instance leaves
// the registered one in place.
CFindResultsWindow::~CFindResultsWindow()
{
    if (g_findResults == this)
        g_findResults = nullptr;
}

void CFindResultsWindow::BuildForm()
{
    resize(450, 202);
    setFocusPolicy(Qt::StrongFocus);
    setWindowIcon(GetIcon(QStringLiteral("document-search-result.png")));
    ui.actionFindResultsShow = MakeFindResultsAction(this, "actionFindResultsShow", "&Show Source",
                                                     "Show Item in Source Viewer", "Show Item in Source Viewer",
                                                     "Return");
    ui.actionFindResultsShow->setIcon(GetIcon(QStringLiteral("document-attribute-c.png")));
    ui.actionFindResultsShowNext =
        MakeFindResultsAction(this, "actionFindResultsShowNext", "&Show Next Result",
                              "Show next result in Source Viewer", "Show Item in Source Viewer", "F3");
    ui.actionFindResultsShowPrev =
        MakeFindResultsAction(this, "actionFindResultsShowPrev", "&Show Previous Result",
                              "Show previous result in Source Viewer", "Show Item in Source Viewer", "Shift+F3");

    ui.centralwidget = new QWidget(this);
    ui.centralwidget->setObjectName(QStringLiteral("centralwidget"));
    ui.verticalLayout = new QVBoxLayout(ui.centralwidget);
    ui.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui.verticalLayout->setSpacing(0);
    ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui.textEditor = new QPlainTextEdit(ui.centralwidget);
    ui.textEditor->setObjectName(QStringLiteral("textEditor"));
    ui.textEditor->setFocusPolicy(Qt::StrongFocus);
    ui.textEditor->setFrameShape(QFrame::Box);
    // Without an undo stack the editor doesn't keep a second record of every appended line.
    ui.textEditor->setUndoRedoEnabled(false);
    ui.textEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    ui.textEditor->setReadOnly(true);
    ui.textEditor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui.verticalLayout->addWidget(ui.textEditor);
    setCentralWidget(ui.centralwidget);
}

void CFindResultsWindow::ConnectSignals()
{
    connect(ui.textEditor, &QPlainTextEdit::cursorPositionChanged, this, &CFindResultsWindow::OnCursorPositionChanged);
    // A scroll area reports this position relative to its viewport, so the viewport has to map it
    // to the screen.
    connect(ui.textEditor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(ui.textEditor->viewport()->mapToGlobal(pos)); });
    // Slots run in the order they were connected, so ActionTriggered is emitted before the
    // action's own slot does its work.
    const auto link = [this](QAction* action, void (CFindResultsWindow::*slot)()) {
        connect(action, &QAction::triggered, this, [this, action] { emit ActionTriggered(action); });
        connect(action, &QAction::triggered, this, slot);
    };
    link(ui.actionFindResultsShow, &CFindResultsWindow::OnActionShowTriggered);
    link(ui.actionFindResultsShowNext, &CFindResultsWindow::OnActionShowNextTriggered);
    link(ui.actionFindResultsShowPrev, &CFindResultsWindow::OnActionShowPrevTriggered);
    // Both need the filter: key presses arrive at the editor itself, mouse events at its viewport.
    ui.textEditor->installEventFilter(this);
    ui.textEditor->viewport()->installEventFilter(this);
}

// ---------------------------------------------------------------- content

void CFindResultsWindow::AddResult(const QString& path, QPoint position, int length, const QString& rowText,
                                   int lineNumber)
{
    m_results.append({path, rowText, position, length, lineNumber > 0 ? lineNumber : position.y() + 1});
}

// Only stores the results; they get their lines in ListResults. An empty list takes over the whole
// batch instead of appending to it.
void CFindResultsWindow::AddResults(QList<FindResult> results)
{
    if (m_results.isEmpty())
        m_results = std::move(results);
    else
        m_results.append(std::move(results));
}

// Gives for example "  a.c(42): " followed by the row's text. The row text must hold no line
// break, since a second line would shift every later result away from its line number.
QString CFindResultsWindow::ResultLine(const FindResult& result) const
{
    const QString name = m_showFilePaths ? result.path : FileNameOfResultPath(result.path);
    return QStringLiteral("  ") + name + QLatin1Char('(') + QString::number(result.lineNumber)
           + QStringLiteral("): ") + result.rowText;
}

// Continues after the last result already listed. If everything fits into the first slice, done
// runs before this call returns. It gets true at the end of the list, or false if Clear ran
// between two slices.
void CFindResultsWindow::ListResults(std::function<void(bool listed)> done)
{
    ListSlice(m_listGeneration, std::move(done));
}

void CFindResultsWindow::ListSlice(int generation, std::function<void(bool)> done)
{
    // Clear has raised the counter since this slice was queued, so the results it was meant to
    // list are gone and m_listed belongs to a newer list.
    if (generation != m_listGeneration) {
        if (done)
            done(false);
        return;
    }
    // A slice ends after about 10 ms of lines or 10,000 lines, whichever
    // comes first; the text editor's own upkeep of the lines, after the
    // slice, costs about as much again, and one append of a few hundred
    // lines into a large document can take several milliseconds.
    QElapsedTimer clock;
    clock.start();
    const bool first = m_listed == 0;
    const qsizetype sliceEnd = std::min(m_results.size(), m_listed + 10000);
    // The clock is read only between batches of 250 lines, so a slice can overrun 10 ms by one
    // batch. With 25,000 results a slice takes at most 40 batches, and the list needs at least
    // three slices.
    while (m_listed < sliceEnd && clock.elapsed() < 10) {
        const qsizetype end = std::min(sliceEnd, m_listed + 250);
        QStringList lines;
        lines.reserve(end - m_listed);
        for (qsizetype i = m_listed; i < end; ++i)
            lines.append(ResultLine(m_results.at(i)));
        // One append for the joined batch costs the editor far less than 250 single ones. Each
        // line still becomes a text block of its own, which the line-to-result arithmetic relies
        // on.
        ui.textEditor->appendPlainText(lines.join(QLatin1Char('\n')));
        m_listed = end;
    }
    if (first) {
        // The first result is current as soon as it is shown.
        QTextCursor cursor = ui.textEditor->textCursor();
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::Down);
        ui.textEditor->setTextCursor(cursor);
        // Called directly as well, because the editor sends no signal when the cursor already
        // stood there.
        OnCursorPositionChanged();
    }
    if (m_listed < m_results.size()) {
        // A zero timer lets pending input and painting run before the next slice. With this window
        // as its context the timer is dropped if the window is destroyed, and done is then not
        // called at all.
        QTimer::singleShot(0, this, [this, generation, done = std::move(done)]() mutable {
            ListSlice(generation, std::move(done));
        });
        return;
    }
    emit ContentChanged();
    if (done)
        done(true);
}

// Adds a line that has no entry in the results, such as the heading or the closing line. One put
// between results would break the match of line and index.
void CFindResultsWindow::AppendTextLine(const QString& text)
{
    QString line = text;
    line.remove(QLatin1Char('"'));
    ui.textEditor->appendPlainText(line);
    emit ContentChanged();
}

// Results go before the text, so a cursor change while the editor is being emptied finds no result
// to make current. The raised counter ends a queued slice, whose done then gets false.
void CFindResultsWindow::Clear()
{
    if (m_search)
        m_search->Cancel();
    // Freeing hundreds of thousands of results or lines takes longer than a
    // frame: a pool thread frees them (the texts' shared data is counted
    // atomically).
    if (m_results.size() > kFreeOnPoolLines)
        QThreadPool::globalInstance()->start([old = std::exchange(m_results, {})]() mutable { old.clear(); });
    m_results.clear();
    m_listed = 0;
    ++m_listGeneration;
    ClearPlainTextEdit(ui.textEditor, kFreeOnPoolLines);
    m_currentResult = -1;
    ui.textEditor->setExtraSelections({});
    UpdateActions();
    emit ContentChanged();
}

void CFindResultsWindow::SetRunningSearch(CFindAllSearch* search)
{
    m_search = search;
}

// ---------------------------------------------------------------- navigation

void CFindResultsWindow::SelectNextResult()
{
    QTextCursor cursor = ui.textEditor->textCursor();
    const int lines = ui.textEditor->document()->blockCount();
    // With a heading, 5 results and a closing line there are 7 blocks, and the last result is
    // block 5 = 7 - 2. From there or below, the cursor goes to the heading and the next step lands
    // on result 0.
    if (cursor.blockNumber() >= lines - 2)
        cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock);
    ui.textEditor->setTextCursor(cursor);
    ShowResultAtCursor();
}

void CFindResultsWindow::SelectPreviousResult()
{
    QTextCursor cursor = ui.textEditor->textCursor();
    // From the first result or the heading the cursor jumps to the closing line, and the step back
    // lands on the last result.
    if (cursor.blockNumber() <= 1)
        cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousBlock);
    cursor.movePosition(QTextCursor::StartOfBlock);
    ui.textEditor->setTextCursor(cursor);
    ShowResultAtCursor();
}

void CFindResultsWindow::ShowResultAtCursor()
{
    // Bounds are checked because the heading gives -1 and the closing line gives the number of
    // results; neither has a match to show.
    const int index = ui.textEditor->textCursor().blockNumber() - 1;
    if (index < 0 || index >= m_results.size())
        return;
    const FindResult& result = m_results.at(index);
    emit MatchSelected(result.path, result.position, result.length);
}

// Derives the current result from the cursor line, paints that line and enables the show action.
// On a line without a result all three are reset.
void CFindResultsWindow::OnCursorPositionChanged()
{
    const int index = ui.textEditor->textCursor().blockNumber() - 1;
    if (index < 0 || index >= m_results.size()) {
        m_currentResult = -1;
        ui.textEditor->setExtraSelections({});
        UpdateActions();
        return;
    }
    m_currentResult = index;
    QTextEdit::ExtraSelection line;
    const bool focused = m_hasFocus || ui.textEditor->hasFocus();
    const QPalette palette = ui.textEditor->palette();
    line.format.setBackground(focused ? GetApplicationColor(COLOR_SELECTION_HIGHLIGHT)
                                      : palette.color(QPalette::Inactive, QPalette::Highlight));
    line.format.setForeground(focused ? GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                                      : palette.color(QPalette::Inactive, QPalette::HighlightedText));
    // Paints the whole line across the view. The cursor must carry no selection for this, hence
    // the clearSelection on the copy; the editor's own selection stays.
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = ui.textEditor->textCursor();
    line.cursor.clearSelection();
    ui.textEditor->setExtraSelections({line});
    UpdateActions();
}

void CFindResultsWindow::UpdateActions()
{
    // Only the show action depends on a current result. Next and previous stay enabled, as they
    // can start from any line.
    if (ui.actionFindResultsShow)
        ui.actionFindResultsShow->setEnabled(m_currentResult != -1);
}

void CFindResultsWindow::OnActionShowTriggered()
{
    ShowResultAtCursor();
}

void CFindResultsWindow::OnActionShowNextTriggered()
{
    // Goes through the command dispatch instead of calling SelectNextResult here.
    ExecuteCommand(CommandId::ShowNextResult);
}

void CFindResultsWindow::OnActionShowPrevTriggered()
{
    ExecuteCommand(CommandId::ShowPrevResult);
}

// ---------------------------------------------------------------- input and menus

bool CFindResultsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.textEditor || watched == ui.textEditor->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonDblClick: {
            // Let the press place the cursor on the clicked line first.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            QTextCursor cursor = ui.textEditor->cursorForPosition(mouse->position().toPoint());
            ui.textEditor->setTextCursor(cursor);
            ShowResultAtCursor();
            // Consumes the event, so the editor doesn't also select the word under the mouse.
            return true;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (watched == ui.textEditor->viewport()
                && OnWindowClicked(mouse->position().toPoint(), int(mouse->button())))
                return true;
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The action's Return shortcut doesn't cover the keypad's Enter, which is a key of its
            // own. The event still goes on to the base class.
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                ShowResultAtCursor();
            break;
        }
        default:
            break;
        }
    }
    return CWindow::eventFilter(watched, event);
}

bool CFindResultsWindow::OnWindowClicked(QPoint position, int button)
{
    if (button != int(Qt::RightButton))
        return false;
    // A selection is kept, so that Copy in the menu still applies to it. Without one the clicked
    // line becomes current first, and the show action refers to that line.
    if (!ui.textEditor->textCursor().hasSelection())
        ui.textEditor->setTextCursor(ui.textEditor->cursorForPosition(position));
    OnContextMenuRequested(QCursor::pos());
    return true;
}

void CFindResultsWindow::OnContextMenuRequested(QPoint point)
{
    QMenu* standard = ui.textEditor->createStandardContextMenu();
    auto* menu = new CPopupMenu(this);
    const QList<QAction*> own{ui.actionFindResultsShow, ui.actionFindResultsShowNext, ui.actionFindResultsShowPrev};
    menu->addActions(own);
    // Only the read-only editor's own actions: Copy, a separator, Select All.
    for (QAction* action : standard->actions()) {
        if (action->isSeparator() || action->isVisible())
            menu->addAction(action);
    }
    if (actionWinClear) {
        const QList<QAction*> actions = menu->actions();
        // The three own actions take 0 to 2, Copy is 3 and the separator 4. Inserting before index
        // 4 puts the clear action right below Copy.
        if (actions.size() >= 5)
            menu->insertAction(actions.at(4), actionWinClear);
        else
            menu->addAction(actionWinClear);
    }
    CPopupMenu::SetStandardIcons(menu);
    menu->ExecMenu(point);
    // The standard menu owns the Copy and Select All actions borrowed above, so it has to live
    // until the shown menu has closed.
    delete menu;
    delete standard;
}

QPoint CFindResultsWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    if (event && event->reason() == QContextMenuEvent::Mouse)
        return mapFromGlobal(event->globalPos());
    // Opened from the keyboard, or without an event, the menu goes to the text cursor instead of
    // the mouse.
    return ui.textEditor->cursorRect().bottomRight() + ui.textEditor->pos();
}

// A running search is cancelled first, and the selection is left alone in that call. Otherwise
// moving the cursor to the start of its line drops the selection. IsEscapeKeyOpActive tests for
// the same two cases.
void CFindResultsWindow::CancelOperation()
{
    if (m_search && m_search->IsRunning()) {
        m_search->Cancel();
        return;
    }
    QTextCursor cursor = ui.textEditor->textCursor();
    cursor.movePosition(QTextCursor::StartOfBlock);
    ui.textEditor->setTextCursor(cursor);
}

bool CFindResultsWindow::IsEscapeKeyOpActive()
{
    return ui.textEditor->textCursor().hasSelection() || (m_search && m_search->IsRunning());
}

QString CFindResultsWindow::GetEmptyWindowText(DEBUG_STATES)
{
    return QStringLiteral("no find results");
}

bool CFindResultsWindow::IsEmpty()
{
    // Goes by the text, not the results: a heading alone already makes the window count as not
    // empty.
    return ui.textEditor->document()->isEmpty();
}

void CFindResultsWindow::SetFont(int id, QFont& font)
{
    if (id == FONT_CONSOLE)
        ui.textEditor->setFont(font);
}

void CFindResultsWindow::OnFocusChanged(bool hasFocus)
{
    // Must be set before the repaint below, which chooses between the active and inactive
    // highlight colours by it.
    m_hasFocus = hasFocus;
    if (!hasFocus)
        ui.textEditor->setExtraSelections({});
    OnCursorPositionChanged();
    if (CDockWindow* dock = GetDock())
        dock->SetHighlighted(hasFocus);
}
