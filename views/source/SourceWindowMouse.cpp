// The source window's mouse handling over its editor, side bar and tab bar:
// clicks, the navigation history, dragging selected text, zooming with the
// wheel, the line-numbers menu and the cursor and selection accessors.
#include "views/source/CSourceWindow.h"

#include "foundation/SourceScanner.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "symbols/ExpressionScopes.h"
#include "ui/AppFonts.h"
#include "ui/CSideBar.h"
#include "ui/CTimer.h"
#include "ui/CToolTip.h"
#include "views/source/CSourceEditor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

#include <algorithm>

// Sees the events before their widgets do and returns false for nearly everything, so the editor,
// side bar and tab bar still handle their own clicks and moves. The one exception is a wheel turn
// over the canvas that OnMouseWheelScrolled used for zooming: true stops it there, so the text
// does not scroll as well.
bool CSourceWindow::FilterMouseEvent(QObject* watched, QEvent* event)
{
    CSourceEditor* editor = ui.textEditor;
    QWidget* canvas = editor ? editor->GetCanvas() : nullptr;
    // Presses and moves can arrive for the canvas or for the editor around it. Both pointers stay
    // null until the editor exists, and the comparisons below then simply fail.
    const bool onEditor = editor && (watched == canvas || watched == editor);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        OnMouseButtonClicked(watched, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        OnMouseButtonReleased(watched, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonDblClick:
        OnMouseButtonDoubleClicked(watched, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        if (onEditor)
            OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Leave:
        if (watched == this)
            CToolTip::Instance()->Cancel();
        break;
    case QEvent::Wheel:
        if (watched == canvas)
            return OnMouseWheelScrolled(watched, static_cast<QWheelEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

// Runs ahead of the editor's own press handling, so the selection seen from here is still the one
// from before the click. The stored point is in the clicked widget's coordinates; OnMouseMoved
// measures the drag distance from it. Focus ends up in the editor even when the tab bar or side
// bar was clicked.
void CSourceWindow::OnMouseButtonClicked(QObject* object, QMouseEvent* event)
{
    m_tooltipDelayTimer->stop();
    CToolTip::Instance()->Cancel();
    const QPoint pos = event->position().toPoint();
    m_lastMousePoint = pos;
    CSourceEditor* editor = ui.textEditor;
    if (editor && object == editor->GetCanvas())
        OnEditorClicked(pos, int(event->button()));
    else if (object == GetTabBar())
        OnTabBarClicked(pos, int(event->button()));
    if (editor)
        editor->setFocus();
    else
        setFocus();
}

// Releasing the button disarms a drag that did not start. If text is selected, the tooltip timer
// is restarted, with the shorter interval of 50 instead of 200 when a tip is already showing, so
// moving on from one tip to the next feels quicker.
void CSourceWindow::OnMouseButtonReleased(QObject*, QMouseEvent*)
{
    m_dragArmed = false;
    m_dragText.clear();
    if (ui.textEditor && !ui.textEditor->GetSelection().IsEmpty()) {
        m_tooltipDelayTimer->setInterval(CToolTip::Instance()->isVisible() ? 50 : 200);
        m_tooltipDelayTimer->start();
    }
}

void CSourceWindow::OnMouseButtonDoubleClicked(QObject* object, QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    m_lastMousePoint = pos;
    CSourceEditor* editor = ui.textEditor;
    if (editor && (object == editor->GetCanvas() || object == editor))
        OnEditorDoubleClicked(pos, int(event->button()));
}

// Records a navigation point and decides whether this press may become a text drag. The drag is
// armed when the selected text is exactly the word under the pointer. In "count = total;" with
// "total" selected, a click at column 10 gives start 8 and length 5, which matches; with "= total"
// selected it does not.
void CSourceWindow::OnEditorClicked(QPoint pos, int button)
{
    OnEditorDoubleClicked(pos, button);
    m_lastMousePoint = pos;
    // Whatever an earlier press armed is dropped before the early return below, so a click without
    // a selection cannot drag old text.
    m_dragArmed = false;
    m_dragText.clear();
    CSourceEditor* editor = ui.textEditor;
    const QString selected = editor->GetSelectedText();
    if (selected.isEmpty())
        return;
    const QPoint textPos = GetTextPosAt(pos);
    const QString line = editor->GetLineText(textPos.y());
    int start = 0;
    int length = 0;
    FindWordBounds(line, textPos.x(), &start, &length);
    if (length > 0 && line.mid(start, length) == selected) {
        m_dragArmed = true;
        m_dragText = selected;
    }
}

// Also called by OnEditorClicked. The second press of a double click usually lands on the same
// line, which AddNavigationPoint does not append twice.
void CSourceWindow::OnEditorDoubleClicked(QPoint pos, int)
{
    AddNavigationPoint(GetTextPosAt(pos));
}

void CSourceWindow::AddNavigationPoint(QPoint pos)
{
    if (m_activeDoc == -1)
        return;
    NavigationPoint point;
    point.fileNo = U32(m_activeDoc);
    point.line = pos.y() + 1;
    point.column = std::max(pos.x(), 0);
    point.hScroll = ui.horizontalScrollBar->value();
    point.vScroll = ui.verticalScrollBar->value();
    if (m_navigation.isEmpty() || m_navigation.last().fileNo != point.fileNo || m_navigation.last().line != point.line)
        m_navigation.append(point);
    // The index moves to the newest point even when nothing was appended, so stepping through the
    // history restarts from its end after a click.
    m_historyIndex = int(m_navigation.size()) - 1;
}

void CSourceWindow::OnMouseMoved(QMouseEvent* event)
{
    HideTooltipWhenCursorOutsideEditor();
    CSourceEditor* editor = ui.textEditor;
    // The press on the selected word has already anchored a new, still
    // empty selection there (the editor handles the press after this
    // window); the drag needs the anchor, not a selected extent.
    if (m_dragArmed && !m_dragText.isEmpty() && editor->GetSelection().IsAnchored()
        && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_lastMousePoint).manhattanLength() >= QApplication::startDragDistance()) {
        // The call returns once the drag is over. Disarming afterwards keeps the next move from
        // starting a second drag with the same text.
        StartTextDrag();
        m_dragArmed = false;
        m_dragText.clear();
    }
    if (!ui.actionSrcLockHeaderBar->isChecked() && m_headerBarUpdateTimer)
        m_headerBarUpdateTimer->start();
    // The event position is relative to the canvas, while the tooltip code is given a point in
    // this window, hence the mapping.
    ShowTooltipDelayed(editor->GetCanvas()->mapTo(this, event->position().toPoint()));
}

// Drags the armed word as plain text, qualified by the scope at the cursor, with a small picture
// of the text under the pointer. It needs m_dragText to be set and blocks until the drop or
// cancel.
void CSourceWindow::StartTextDrag()
{
    CSourceEditor* editor = ui.textEditor;
    const QPoint cursor = editor->GetCursorTextPos();
    const CSrcLoc context{m_activeDoc == -1 ? 0u : U32(m_activeDoc), U32(cursor.y() + 1), U32(std::max(cursor.x(), 0)),
                          0};
    const QString text = QualifySymbolName(m_dragText, context);
    const QFont font = GetApplicationFont(FONT_SRC_CODE);
    const QFontMetrics metrics(font);
    // Leaves 4 pixels on either side of the text. Text 100 wide in a font 16 high gives a pixmap
    // of 108 by 19, and the outline below is drawn as 107 by 18 because the pen adds one pixel to
    // the right and bottom.
    QPixmap pixmap(metrics.horizontalAdvance(text) + 8, metrics.height() + 3);
    pixmap.fill(palette().color(QPalette::Base));
    {
        // The inner block ends the painter before the pixmap is handed to the drag; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&pixmap);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
        painter.setFont(font);
        painter.drawText(QRect(4, 1, pixmap.width(), pixmap.height() - 2), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // Recorded before exec, so both values are already current while the drag is running.
    ++m_textDragCount;
    m_lastTextDragText = text;
    auto* mime = new QMimeData;
    mime->setText(text);
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data, so it must not be deleted here.
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    drag->exec(Qt::CopyAction);
}

// Zooms the source font with Ctrl and a purely vertical wheel turn. Other turns return false and
// scroll as usual.
bool CSourceWindow::OnMouseWheelScrolled(QObject*, QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (!(event->modifiers() & Qt::ControlModifier) || delta.y() == 0 || delta.x() != 0)
        return false;
    QFont font = GetApplicationFont(FONT_SRC_CODE);
    // Qt reports 120 for one notch of an ordinary wheel, so a delta of 240 takes 10 points to 12.
    // The size is held at 1 or more because Qt rejects a point size of zero or less.
    const int size = font.pointSize() + delta.y() / 120;
    font.setPointSize(size > 0 ? size : 1);
    SetApplicationFont(FONT_SRC_CODE, font, false);
    QFont applied = GetApplicationFont(FONT_SRC_CODE);
    SetFont(FONT_SRC_CODE, applied);
    // The editor and the side bar follow the new rows at once.
    ui.textEditor->OnFontChanged(applied);
    // Read after OnFontChanged, since the row height depends on the new font. The side bar must
    // use the same height or its icons drift away from their lines; a row of 20 gives icons of 15.
    const int rowHeight = std::max(ui.textEditor->GetLineHeight(), 1);
    ui.sideBar->SetLineHeight(rowHeight);
    ui.sideBar->ScaleIcons(rowHeight - 5);
    ui.textEditor->UpdateScrollBars();
    UpdateSidebar();
    return true;
}

// ---------------------------------------------------------------- Menus and cursor

QMenu* CSourceWindow::CreateLineNumbersMenu(CSourceWindow* window, QWidget* parent)
{
    // The menu belongs to the parent and the action group to the menu, so both go with the parent.
    // The preference's value is the position in its list of names: for "a=0,b=1" the entries are a
    // and b, carrying 0 and 1 as data. The part after the equals sign is not read. Without an
    // entry or list the menu stays empty.
    auto* menu = new QMenu(QStringLiteral("Line Number&s"), parent);
    auto* group = new QActionGroup(menu);
    const SysVarEntry* entry = SysVarAt(PREF_LINE_NUMBER_FREQ);
    const U64 current = entry ? SysVarValue(entry) : 0;
    const QStringList names = entry && entry->valueList
        ? QString::fromLatin1(entry->valueList).split(QLatin1Char(','), Qt::SkipEmptyParts)
        : QStringList();
    for (int i = 0; i < names.size(); ++i) {
        QAction* action = menu->addAction(names.at(i).section(QLatin1Char('='), 0, 0));
        action->setCheckable(true);
        action->setChecked(U64(i) == current);
        action->setData(i);
        group->addAction(action);
    }
    if (window)
        QObject::connect(menu, &QMenu::triggered, window, &CSourceWindow::OnActionLineNumberFreqTriggered);
    return menu;
}

// A selection wins over the word at the cursor. The result is empty when there is neither, or no
// editor.
QString CSourceWindow::GetSelectedTextOrWordUnderCursor() const
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return {};
    const QString selected = editor->GetSelectedText();
    if (!selected.isEmpty())
        return selected;
    const QPoint cursor = editor->GetCursorTextPos();
    const QString line = editor->GetLineText(cursor.y());
    int start = 0;
    int length = 0;
    FindWordBounds(line, cursor.x(), &start, &length);
    return length > 0 ? line.mid(start, length) : QString();
}

QString CSourceWindow::GetFileNameUnderCursor() const
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor)
        return {};
    const QPoint cursor = editor->GetCursorTextPos();
    const QString line = editor->GetLineText(cursor.y());
    // Starts at -1 so that a line without an include name is told apart from a name found at
    // column 0.
    int start = -1;
    int length = 0;
    FindIncludeNameAt(line, cursor.x(), &start, &length);
    return start >= 0 && length > 0 ? line.mid(start, length) : QString();
}

// Turns a point on the canvas into a zero-based column and row. With x 130, scrolled by 20 and the
// text starting at 50, the text offset is 100. The editor must exist.
QPoint CSourceWindow::GetTextPosAt(QPoint point) const
{
    CSourceEditor* editor = ui.textEditor;
    const int row = editor->GetRowAtY(point.y());
    const int scroll = ui.horizontalScrollBar ? ui.horizontalScrollBar->value() : 0;
    const int x = point.x() + scroll - editor->GetTextLeft();
    const SourceLine& line = editor->GetLine(row);
    int column = 0;
    // Rows that are not source lines but carry text are measured in fixed character widths: offset
    // 100 at width 8 is column 12. Other rows ask the editor. Points left of the text count as
    // column 0.
    if (!line.isSourceLine && line.textStart >= 0)
        column = std::max(x, 0) / std::max(editor->GetCharWidth(), 1);
    else
        column = editor->ColumnAtX(row, std::max(x, 0));
    return QPoint(column, row);
}

// Gives the top left of a text position in this window's coordinates. Row 12 with row 10 first
// visible, a line height of 16 and the editor 30 down lands at y 62. Rows above the view give
// points above the editor.
QPoint CSourceWindow::GetWindowPos(QPoint pos) const
{
    CSourceEditor* editor = ui.textEditor;
    const QPoint origin = editor->mapTo(this, QPoint(0, 0));
    const int scroll = ui.horizontalScrollBar ? ui.horizontalScrollBar->value() : 0;
    const int x = editor->ColumnToX(pos.y(), pos.x()) + editor->GetTextLeft() - scroll + origin.x();
    const int y = (pos.y() - editor->GetFirstVisibleRow()) * editor->GetLineHeight() + origin.y();
    return QPoint(x, y);
}

QPoint CSourceWindow::GetCursorTextPos() const
{
    return ui.textEditor ? ui.textEditor->GetCursorTextPos() : QPoint(-1, -1);
}

void CSourceWindow::SetCursorTextPos(QPoint pos)
{
    if (ui.textEditor)
        ui.textEditor->SetCursorTextPos(pos);
}

void CSourceWindow::SelectAll()
{
    if (ui.textEditor)
        ui.textEditor->SelectAll();
}

void CSourceWindow::UnselectAll()
{
    if (ui.textEditor)
        ui.textEditor->ClearSelection();
}

void CSourceWindow::CancelOperation()
{
    UnselectAll();
}

// True for a selection with an extent, which is what CancelOperation clears. A selection merely
// anchored by a press, with both ends equal, does not count.
bool CSourceWindow::IsEscapeKeyOpActive()
{
    if (!ui.textEditor)
        return false;
    const EditorSelection& s = ui.textEditor->GetSelection();
    return s.startColumn >= 0 && s.startRow >= 0 && s.endColumn >= 0 && s.endRow >= 0
        && (s.startColumn != s.endColumn || s.startRow != s.endRow);
}

void CSourceWindow::RemoveCursor()
{
    if (ui.textEditor)
        ui.textEditor->RemoveCursor();
    // The document's record keeps its own cursor position, so it is reset too; (-1, -1) is the
    // same "no cursor" value GetCursorTextPos returns.
    if (CSrcFile* record = m_activeDoc == -1 ? nullptr : FindDocument(U32(m_activeDoc)))
        record->cursorPos = QPoint(-1, -1);
}

QPoint CSourceWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    CSourceEditor* editor = ui.textEditor;
    // A menu opened from the keyboard appears one line below the cursor, so it does not cover the
    // text it is about. A cursor at (0, 0) is treated like none and falls back to the event's own
    // position.
    if (event->reason() != QContextMenuEvent::Mouse && editor && editor->GetCursorTextPos() != QPoint(0, 0))
        return GetWindowPos(editor->GetCursorTextPos()) + QPoint(0, editor->GetLineHeight());
    return mapFromGlobal(event->globalPos());
}
