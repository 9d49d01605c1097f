// Mouse and keyboard input of the source editor: caret moves and
// selections in view mode, and edits through the document's hidden editing
// buffer in edit mode.
#include "views/source/CSourceEditor.h"

#include "foundation/FileServices.h"
#include "foundation/SourceScanner.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/CInput.h"
#include "ui/CToolTip.h"
#include "ui/StandardQuestions.h"
#include "ui/WindowDeviceState.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

// Painting and keys are dispatched before the test for an empty document, so both still work
// without lines. Mouse and wheel handlers run only when there are rows to address.
bool CSourceEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && event->type() == QEvent::Paint)
        return OnPaint(m_canvas);
    if (watched == m_canvas && event->type() == QEvent::KeyPress && HasEditorFocus())
        return OnKeyPressed(static_cast<QKeyEvent*>(event));
    // The canvas's mouse input ends here: passed on, each press or move
    // would reach the editor and the window again in their own coordinates,
    // and the window (which sees the canvas's events first) would take the
    // copy for a second press elsewhere.
    const QEvent::Type type = event->type();
    const bool canvasMouse = watched == m_canvas
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
            || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove);
    // With no lines the canvas's mouse events are still consumed, but no handler sees them.
    if (m_doc.lines.empty())
        return canvasMouse || QFrame::eventFilter(watched, event);
    if (watched == m_canvas) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnMouseButtonClicked(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonDblClick:
            OnMouseButtonDoubleClicked(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::FocusOut:
            // The caret blinks only while the canvas has the focus.
            m_blinkTimer->stop();
            break;
        case QEvent::FocusIn:
            m_blinkTimer->start();
            break;
        default:
            break;
        }
    } else if (watched == this && event->type() == QEvent::Wheel) {
        OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
    }
    return canvasMouse || QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Mouse

QPoint CSourceEditor::TextPosAtPoint(const QPoint& point, bool round) const
{
    // With a line height of 16 and first visible row 100, y = 50 gives 3 + 100 = row 103. The
    // lower bound of 1 prevents a division by zero while no line height is set.
    const int row = point.y() / std::max(m_lineHeight, 1) + GetFirstVisibleRow();
    const SourceLine& line = GetLine(row);
    double x = point.x() + (m_hScrollBar ? m_hScrollBar->value() : 0) + m_leftMargin - GetTextLeft();
    // Half a character is added so that a click on the right half of a character puts the caret
    // after it. A double click passes false, as it wants the character under the pointer.
    if (round && (line.isAscii || !line.isSourceLine))
        x += m_charWidth / 2.0;
    // An instruction row is drawn indented, so the indent is taken off before the column lookup
    // and added again afterwards. A click inside the indent is clamped to 0 and thus gives the
    // first text column.
    if (!line.isSourceLine && line.textStart >= 0)
        x -= GetLineIndent(row) * m_charWidth;
    int column = ColumnAtX(row, std::max(0.0, x));
    if (!line.isSourceLine && line.textStart >= 0)
        column += GetLineIndent(row);
    return QPoint(std::max(column, 0), row);
}

void CSourceEditor::SetCursorToPoint(const QPoint& point)
{
    SetCursorTextPos(TextPosAtPoint(point, true));
}

// A stream selection starts at the caret, so SetCursorToPoint must have run first; a block
// selection starts at the position under the pointer instead. Start and end coincide until
// ExtendSelection moves the end.
void CSourceEditor::StartSelection(const QPoint& point, bool block)
{
    const QPoint anchor = block ? TextPosAtPoint(point, true) : m_cursor;
    m_selection.blockMode = block;
    m_selection.startColumn = m_selection.endColumn = anchor.x();
    m_selection.startRow = m_selection.endRow = anchor.y();
    RepaintCanvas();
    emit TextSelectionChanged();
}

// Moves only the end, to the caret or, in block mode, to the position under the pointer. A
// selection with just one end set is left as it is; one with neither end set starts at the
// beginning of the document.
void CSourceEditor::ExtendSelection(const QPoint& point)
{
    const bool startSet = m_selection.startColumn >= 0 && m_selection.startRow >= 0;
    const bool endSet = m_selection.endColumn >= 0 && m_selection.endRow >= 0;
    if (startSet != endSet)
        return;
    const QPoint end = m_selection.blockMode ? TextPosAtPoint(point, true) : m_cursor;
    m_selection.endColumn = end.x();
    m_selection.endRow = end.y();
    if (!startSet) {
        m_selection.startColumn = 0;
        m_selection.startRow = 0;
    }
    RepaintCanvas();
    emit TextSelectionChanged();
}

// Right of the number area lies a strip one line height wide that holds the expansion indicators.
// A click there on an expandable row toggles it and leaves caret and selection alone; on other
// rows it counts as a normal click.
void CSourceEditor::OnMouseButtonClicked(const QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int row = GetRowAtY(p.y());
    const int numberArea = GutterNumberArea();
    if (m_indicatorsShown && IsLineExpandable(row) && p.x() > numberArea && p.x() < numberArea + m_lineHeight) {
        ToggleLineExpansion(row);
        return;
    }
    // The caret moves before the selection code runs, which reads it as the anchor or the new end.
    SetCursorToPoint(p);
    if (event->buttons() & Qt::LeftButton) {
        if (event->modifiers() & Qt::ShiftModifier)
            ExtendSelection(p);
        else if (p.x() < GetTextLeft() - m_leftMargin)
            ClearSelection();
        else
            StartSelection(p, event->modifiers() & Qt::AltModifier);
    }
    if (event->buttons() & Qt::RightButton)
        emit CustomContextMenuRequested(p);
}

// Qt delivers the second of two quick presses as a double click, not as another press. On the
// indicators it is therefore handed to the click handler, so that each click toggles.
void CSourceEditor::OnMouseButtonDoubleClicked(const QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int numberArea = GutterNumberArea();
    if (m_indicatorsShown && p.x() > numberArea && p.x() < numberArea + m_lineHeight) {
        OnMouseButtonClicked(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = TextPosAtPoint(p, false);
    const QString text = GetLineText(pos.y());
    int start = 0;
    int length = 0;
    FindWordBounds(text, pos.x(), &start, &length);
    // The word's start counts the row's indent, which is subtracted for SelectTextAt. With no word
    // at the position, the selection stays as it was.
    if (length > 0)
        SelectTextAt(QPoint(start - GetLineIndent(pos.y()), pos.y()), length);
    RepaintCanvas();
}

void CSourceEditor::OnMouseButtonReleased(const QMouseEvent*) {}

// Shows the arrow over the indicators and the text cursor elsewhere, setting the shape only when
// it changes. Dragging with the left button moves the caret along and extends the selection,
// except over the indicator strip, where only the caret follows.
void CSourceEditor::OnMouseMoved(const QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int numberArea = GutterNumberArea();
    const bool overIndicators = m_indicatorsShown && p.x() > numberArea && p.x() < numberArea + m_lineHeight;
    const Qt::CursorShape shape = overIndicators ? Qt::ArrowCursor : Qt::IBeamCursor;
    if (m_canvas->cursor().shape() != shape)
        m_canvas->setCursor(shape);
    if (event->buttons() & Qt::LeftButton) {
        SetCursorToPoint(p);
        if (!overIndicators)
            ExtendSelection(p);
        RepaintCanvas();
    }
}

void CSourceEditor::OnMouseWheelScrolled(const QWheelEvent* event)
{
    // Starting an active timer begins its interval anew, so the caret does not change state right
    // after the scroll.
    if (m_blinkTimer->isActive())
        m_blinkTimer->start();
    // Only a purely horizontal turn goes to the horizontal bar; any vertical part sends the whole
    // event to the vertical one. The bar gets its own copy and works out the steps itself.
    QAbstractSlider* bar = event->angleDelta().x() != 0 && event->angleDelta().y() == 0 ? m_hScrollBar : m_vScrollBar;
    if (bar) {
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(bar, &copy);
    }
    // The text under the pointer has moved, so a tool tip would no longer belong to it.
    CToolTip::Instance()->Cancel();
}

// ---------------------------------------------------------------- Keys

void CSourceEditor::SendKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The event carries no text, only key and modifiers, and goes straight to OnKeyPressed without
    // the focus test of eventFilter.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), false, 1);
    OnKeyPressed(&event);
}

void CSourceEditor::OnKeyReleased(const QKeyEvent*) {}

// Sends a key to view mode or edit mode. False means the key was not used here, and eventFilter
// passes that result on.
bool CSourceEditor::OnKeyPressed(QKeyEvent* event)
{
    if (m_blinkTimer->isActive())
        m_blinkTimer->start();
    if (!CInput::MatchStandardKey(event))
        return OnKeyPressedViewMode(event);
    const int restrict = int(SysVarValue(SysVarAt(PREF_RESTRICT_SRC_EDIT)));
    const bool debugging = ReadWindowDeviceState().connected;
    // Setting 2 refuses edits at all times, 1 only while a target is connected.
    if (restrict == 2 || (restrict == 1 && debugging))
        return false;
    // Editing a source file while connected needs a confirmation, remembered per document number
    // so that it is asked once. After a refusal the key counts as used, and the canvas gets back
    // the focus the question may have taken.
    if (debugging && IsSourceFile(m_doc.path) && !m_editConfirmed.value(m_doc.number)) {
        if (AskEditDocument() != 1) {
            m_canvas->setFocus();
            return true;
        }
        m_editConfirmed.insert(m_doc.number, true);
    }
    return OnKeyPressedEditMode(event);
}

bool CSourceEditor::OnKeyPressedViewMode(const QKeyEvent* event)
{
    // Decides first whether the key belongs here, so other keys leave caret and selection
    // untouched. A is consumed even without Control.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    case Qt::Key_A:
        if (event->modifiers() & Qt::ControlModifier)
            SelectAll();
        return true;
    default:
        return false;
    }
    // A negative row means there is no caret, as after RemoveCursor; the move then starts from
    // MoveCursorToPc.
    if (m_cursor.y() < 0)
        MoveCursorToPc();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (!shift) {
        // With Shift, an empty selection is anchored at the caret before the move, and the end
        // follows after it. An existing selection keeps its start, so repeated moves grow or
        // shrink it from the same anchor.
        ClearSelection();
    } else if (m_selection.IsEmpty()) {
        m_selection.blockMode = false;
        m_selection.startColumn = m_selection.endColumn = m_cursor.x();
        m_selection.startRow = m_selection.endRow = m_cursor.y();
        emit TextSelectionChanged();
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        OnPageKeyPressedViewMode(event);
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        OnHomeEndKeyPressedViewMode(event);
        break;
    default:
        OnArrowKeyPressedViewMode(event);
        break;
    }
    if (shift) {
        m_selection.endColumn = m_cursor.x();
        m_selection.endRow = m_cursor.y();
        if (m_selection.startColumn < 0 || m_selection.startRow < 0) {
            m_selection.startColumn = 0;
            m_selection.startRow = 0;
        }
        m_selection.blockMode = false;
        emit TextSelectionChanged();
    }
    RepaintCanvas();
    return true;
}

// Left at column 0 goes to the end of the previous row, and Right at a row's end to the start of
// the next. With Control, Left and Right go by word boundaries, while Up and Down leave the caret
// in place.
void CSourceEditor::OnArrowKeyPressedViewMode(const QKeyEvent* event)
{
    const int row = m_cursor.y();
    const int column = m_cursor.x();
    const int last = std::max(GetRowCount() - 1, 0);
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        if (control) {
            if (column == 0 && row > 0)
                SetCursorTextPos(QPoint(GetLineLength(row - 1), row - 1));
            else if (column > 0)
                SetCursorTextPos(PrevWordBoundary(m_cursor));
        } else if (column > 0) {
            SetCursorTextPos(QPoint(column - 1, row));
        } else if (row > 0) {
            SetCursorTextPos(QPoint(GetLineLength(row - 1), row - 1));
        }
        break;
    case Qt::Key_Right:
        if (control) {
            SetCursorTextPos(NextWordBoundary(m_cursor));
        } else if (column < GetLineLength(row)) {
            SetCursorTextPos(QPoint(column + 1, row));
        } else if (row < last) {
            SetCursorTextPos(QPoint(0, row + 1));
        }
        break;
    case Qt::Key_Up:
        if (!control && row > 0) {
            // The wanted column is restored after the move, so a shorter row on the way does not
            // lose it: from column 30 over a row of 10 characters, the caret returns to 30 on the
            // next long row.
            const int desired = m_desiredColumn;
            SetCursorTextPos(QPoint(desired, row - 1));
            m_desiredColumn = desired;
        }
        break;
    case Qt::Key_Down:
        if (!control && row < last) {
            const int desired = m_desiredColumn;
            SetCursorTextPos(QPoint(desired, row + 1));
            m_desiredColumn = desired;
        }
        break;
    default:
        break;
    }
    EnsureCursorVisible();
}

// Word boundaries are those of the regular expression "\b", plus line
// ends; a boundary on another row stops the caret at the end (or start) of
// its own row, so the next move continues on the neighbouring row.
namespace {

const QRegularExpression& WordBoundaryPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(\\b)|(\\n)|(\\r)"));
    return pattern;
}

// Counts each tab as a fixed tabSpacing columns, wherever it stands, with no rounding to tab
// stops. Index 3 after one tab, with a spacing of 4, gives 3 + 3 * 1 = column 6.
int IndexToTabColumn(const QString& raw, int index, int tabSpacing)
{
    const int tabs = int(QStringView(raw).left(index).count(QLatin1Char('\t')));
    return index + (tabSpacing - 1) * tabs;
}

} // namespace

// Converts the column to an index into the raw text, finds the next boundary there and converts
// back. In "int x" a caret at 0 goes to 3, then to 4, then to the row's end at 5, and from there
// to the start of the next row. On the last row it stays at the end.
QPoint CSourceEditor::NextWordBoundary(const QPoint& pos) const
{
    const int row = pos.y();
    const int last = std::max(GetRowCount() - 1, 0);
    const QString raw = GetRawLineText(row);
    const int indent = GetLineIndent(row);
    const int index = TabColumnToIndex(raw, std::max(pos.x() - indent, 0), m_tabSpacing);
    if (index >= raw.size())
        return row < last ? QPoint(0, row + 1) : QPoint(GetLineLength(last), last);
    // The row and its line end, as the document holds them.
    const QString text = raw + QLatin1Char('\n');
    // The search starts at an offset in the whole text, not in a cut string, so \b still sees the
    // character before it. The added line end gives a match at the row's end even when the row
    // ends in blanks.
    QRegularExpressionMatchIterator it = WordBoundaryPattern().globalMatch(text, index + 1);
    while (it.hasNext()) {
        const int at = int(it.next().capturedStart());
        if (at > index)
            return QPoint(std::min(IndexToTabColumn(raw, at, m_tabSpacing) + indent, GetLineLength(row)), row);
    }
    return QPoint(GetLineLength(row), row);
}

// Matches run forward only, so the text before the caret is scanned and the last match kept. In
// "int x" a caret at 5 goes to 4, then to 3, then to 0.
QPoint CSourceEditor::PrevWordBoundary(const QPoint& pos) const
{
    const int row = pos.y();
    if (pos.x() <= 0)
        return row > 0 ? QPoint(GetLineLength(row - 1), row - 1) : QPoint(0, 0);
    const QString raw = GetRawLineText(row);
    const int indent = GetLineIndent(row);
    const int index = std::min(TabColumnToIndex(raw, std::max(pos.x() - indent, 0), m_tabSpacing), int(raw.size()));
    int found = -1;
    QRegularExpressionMatchIterator it = WordBoundaryPattern().globalMatch(raw.left(index));
    while (it.hasNext()) {
        const int at = int(it.next().capturedStart());
        // The cut text ends at the caret, where \b can match as well; that match is left out, or
        // the caret would not move.
        if (at <= index - 1)
            found = at;
    }
    if (found < 0) {
        // Nothing on this row: the previous rows hold a boundary unless
        // the caret is on the document's first row.
        return row > 0 ? QPoint(0, row) : QPoint(0, 0);
    }
    return QPoint(IndexToTabColumn(raw, found, m_tabSpacing) + indent, row);
}

// The position (-1, -1) stands for no caret. The next navigation key then calls MoveCursorToPc
// first, and edit mode takes the document's start instead.
void CSourceEditor::RemoveCursor()
{
    m_cursorShown = false;
    m_cursor = QPoint(-1, -1);
    RepaintCanvas();
}

void CSourceEditor::OnPageKeyPressedViewMode(const QKeyEvent* event)
{
    // The caret moves by the same step as a page of the scroll bar, clamped to the first and last
    // row: with a step of 40, Page Up from row 25 ends on row 0.
    const int step = m_vScrollBar ? m_vScrollBar->pageStep() : GetVisibleRows();
    const int desired = m_desiredColumn;
    if (event->key() == Qt::Key_PageUp) {
        ScrollPageUp();
        SetCursorTextPos(QPoint(desired, std::max(m_cursor.y() - step, 0)));
    } else {
        ScrollPageDown();
        SetCursorTextPos(QPoint(desired, std::min(m_cursor.y() + step, std::max(GetRowCount() - 1, 0))));
    }
    m_desiredColumn = desired;
}

// Home goes to column 0, not to the first non-blank character. Control extends both keys to the
// ends of the document.
void CSourceEditor::OnHomeEndKeyPressedViewMode(const QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int last = std::max(GetRowCount() - 1, 0);
    if (event->key() == Qt::Key_Home)
        SetCursorTextPos(control ? QPoint(0, 0) : QPoint(0, m_cursor.y()));
    else
        SetCursorTextPos(control ? QPoint(GetLineLength(last), last) : QPoint(GetLineLength(m_cursor.y()), m_cursor.y()));
    EnsureCursorVisible();
}

// The hidden text edit does the editing: caret and selection are copied into it, the key is sent
// to it, the document is loaded again from its text, and caret and selection are copied back. The
// order matters, since the rows, and with them the positions, are read anew after the load.
bool CSourceEditor::OnKeyPressedEditMode(const QKeyEvent* event)
{
    QPlainTextEdit* buffer = EnsureEditBuffer();
    // Taken before the reload, to tell below how many lines the key added or removed.
    const int before = m_doc.lineCount;
    // Turns a row and column into a position in the buffer. Line numbers start at 1 and block
    // numbers at 0. An instruction row has no text in the buffer, so it maps to the start of its
    // source line, whose number it carries. Columns past the end stop at the line's end.
    const auto toCursor = [this, buffer](int column, int row) {
        const SourceLine& line = GetLine(row);
        const int blockNumber = std::max(line.lineNumber - 1, 0);
        const QTextBlock block = buffer->document()->findBlockByNumber(blockNumber);
        // characterCount includes the final paragraph separator, so one less is the last valid
        // position.
        if (!block.isValid())
            return buffer->document()->characterCount() - 1;
        const int index = line.isSourceLine ? TabColumnToIndex(block.text(), column, m_tabSpacing) : 0;
        return block.position() + std::min(index, int(block.text().size()));
    };
    QTextCursor cursor = buffer->textCursor();
    if (m_selection.IsEmpty()) {
        cursor.setPosition(toCursor(std::max(m_cursor.x(), 0), std::max(m_cursor.y(), 0)));
    } else {
        // The first call sets the anchor and the second moves only the position, so the direction
        // of the selection is kept.
        cursor.setPosition(toCursor(m_selection.startColumn, m_selection.startRow));
        cursor.setPosition(toCursor(m_selection.endColumn, m_selection.endRow), QTextCursor::KeepAnchor);
    }
    buffer->setTextCursor(cursor);
    // Saved here and set again after UpdateScrollBars, because the bars clamp a value to their
    // current range.
    const int h = m_hScrollBar ? m_hScrollBar->value() : 0;
    const int v = m_vScrollBar ? m_vScrollBar->value() : 0;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    QApplication::sendEvent(buffer, &copy);
    LoadDocument(buffer->toPlainText(), m_doc.path);

    const QTextCursor after = buffer->textCursor();
    // The inverse of toCursor: tabs before the position are widened to columns, and the block
    // number gives the source row. A line without a row falls back to row 0.
    const auto toTextPos = [this](const QTextBlock& block, int position) {
        const int index = position - block.position();
        const QString text = block.text().left(index);
        const int tabs = int(text.count(QLatin1Char('\t')));
        const int row = GetRowOfSourceLine(block.blockNumber() + 1);
        return QPoint(index + (m_tabSpacing - 1) * tabs, std::max(row, 0));
    };
    const QTextDocument* document = buffer->document();
    const QPoint caret = toTextPos(document->findBlock(after.position()), after.position());
    MoveCaretClamped(caret.x(), caret.y());
    if (after.hasSelection()) {
        const QPoint anchor = toTextPos(document->findBlock(after.anchor()), after.anchor());
        m_selection.blockMode = false;
        m_selection.startColumn = anchor.x();
        m_selection.startRow = anchor.y();
        m_selection.endColumn = caret.x();
        m_selection.endRow = caret.y();
    } else {
        m_selection.Clear();
    }
    UpdateScrollBars();
    if (m_hScrollBar)
        m_hScrollBar->setValue(h);
    if (m_vScrollBar)
        m_vScrollBar->setValue(v);
    CToolTip::Instance()->Cancel();
    // Comes after the old scroll position is back, so the caret's new place has the last word on
    // what is visible.
    EnsureCursorVisible();
    EDIT_EVENT edit;
    edit.delta = m_doc.lineCount - before;
    edit.type = edit.delta > 0 ? EDIT_EVENT::EDIT_LINES_INSERTED
        : edit.delta < 0       ? EDIT_EVENT::EDIT_LINES_REMOVED
                               : EDIT_EVENT::EDIT_LINES_UNCHANGED;
    // Gives the caret's row before the edit. Enter on row 10 leaves the caret on 11 with a delta
    // of 1: 11 - 1 = 10. Backspace joining row 10 to row 9 has a delta of -1: 9 + 1 = 10. Without
    // a change in the line count the row is 0.
    edit.row = edit.delta == 0 ? 0 : m_cursor.y() - edit.delta;
    emit DocumentEdited(edit);
    emit DocumentStateChanged(m_doc.number, IsDocumentModified(m_doc.number));
    RepaintCanvas();
    return true;
}

// With nothing selected the clipboard keeps its content.
void CSourceEditor::OnActionCopyTriggered()
{
    const QString text = GetSelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
