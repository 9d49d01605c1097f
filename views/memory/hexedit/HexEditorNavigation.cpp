// The hex editor's input: event routing, keys, the mouse, the wheel, the
// scroll bar over the whole address space, go-to and go-back, the memory
// zone and the context menu.
#include "views/memory/hexedit/CHexEditor.h"

#include "views/memory/hexedit/CEditOverlay.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// One hidden scroll bar for all editors turns a wheel event into rows with
// Qt's own wheel handling (lines per notch, page steps with modifiers).
QScrollBar* HexWheelScrollBar()
{
    // The bar is created on the first wheel event and kept for the life of the process. It has no
    // parent, so closing one editor cannot take it away from another.
    static QScrollBar* bar = nullptr;
    if (!bar) {
        bar = new QScrollBar(Qt::Vertical);
        // OnMouseWheelScrolled sets the bar to 500 before each event, so this range leaves room
        // for 500 rows in either direction.
        bar->setRange(0, 1000);
        bar->setPageStep(10);
        bar->hide();
    }
    return bar;
}

} // namespace

void CHexEditor::ConnectSignals()
{
    // Qt creates this extension button itself and gives it this object name. If the lookup finds
    // nothing, the connection is left out.
    if (auto* chevron = pToolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        connect(chevron, &QToolButton::clicked, this, &CHexEditor::OnToolbarChevronClicked);
    connect(pScrollBar, &QScrollBar::actionTriggered, this, &CHexEditor::OnScrollbarActionTriggered);
    connect(pScrollBar, &QScrollBar::sliderReleased, this, &CHexEditor::OnScrollbarReleased);
    connect(pAddressBox->lineEdit(), &QLineEdit::returnPressed, this, &CHexEditor::OnAddrBoxEditingFinished);
    // The index that activated() carries is dropped: the slot reads the text from the box itself,
    // so a picked entry and a typed one take the same path.
    connect(pAddressBox, &QComboBox::activated, this, [this](int) { OnAddrBoxEditingFinished(); });
    connect(m_overlay, &CEditOverlay::Closed, this, &CHexEditor::OnItemEditingFinished);
    connect(AutoUpdateTimer, &QTimer::timeout, this, &CHexEditor::OnAutoUpdateTimerTimeout);
    connect(EditUpdateTimer, &QTimer::timeout, this, &CHexEditor::OnEditUpdateTimerTimeout);
    connect(m_autoScrollTimer, &QTimer::timeout, this, &CHexEditor::OnAutoScrollSelectionTimerTimeout);
    connect(m_resizeTimer, &QTimer::timeout, this, &CHexEditor::OnResizeTimerTimeout);
    for (QAction* a : {pActionMemoryView1ByteItems, pActionMemoryView2ByteItems, pActionMemoryView4ByteItems,
                       pActionMemoryView8ByteItems})
        connect(a, &QAction::triggered, this, &CHexEditor::OnActionDisplayFormatTriggered);
    for (QAction* a : {pActionMemoryAccess1ByteItems, pActionMemoryAccess2ByteItems, pActionMemoryAccess4ByteItems,
                       pActionMemoryAccess8ByteItems, pActionMemoryAccessWidthAuto})
        connect(a, &QAction::triggered, this, &CHexEditor::OnActionAccessWidthTriggered);
    // These slots take no argument, so the checked flag of triggered() is dropped. A new plain
    // action needs one row here.
    const std::pair<QAction*, void (CHexEditor::*)()> plain[] = {
        {pActionMemoryGoto, &CHexEditor::OnActionGotoTriggered},
        {pActionMemoryFill, &CHexEditor::OnActionFillTriggered},
        {pActionMemorySave, &CHexEditor::OnActionSaveTriggered},
        {pActionMemoryLoad, &CHexEditor::OnActionLoadTriggered},
        {pActionMemoryAutoRefresh, &CHexEditor::OnActionAutoRefreshTriggered},
        {pActionMemoryShowToolbar, &CHexEditor::OnActionShowToolbarTriggered},
        {pActionMemoryShowData, &CHexEditor::OnActionShowDataTriggered},
        {pActionMemoryShowDasm, &CHexEditor::OnActionShowDasmTriggered},
        {pActionMemoryShowSrc, &CHexEditor::OnActionShowSrcTriggered},
        {pActionMemoryCopy, &CHexEditor::OnActionCopyTriggered},
        {pActionMemoryPaste, &CHexEditor::OnActionPasteTriggered},
        {pActionMemoryCopyText, &CHexEditor::OnActionCopyTextTriggered},
        {pActionMemoryCopyHex, &CHexEditor::OnActionCopyHexTriggered},
        {pActionMemoryCopyBinary, &CHexEditor::OnActionCopyBinaryTriggered},
        {pActionMemoryCopyIntList, &CHexEditor::OnActionCopyIntListTriggered},
        {pActionMemoryGoBack, &CHexEditor::OnActionGoBackTriggered},
    };
    for (const auto& [action, slot] : plain)
        connect(action, &QAction::triggered, this, slot);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(false, pos); });
    // The view is watched twice: keys, focus, resize and show are handled for pTextEditor, while
    // mouse, wheel, paint and context menu events are handled for its viewport. eventFilter tells
    // them apart by the watched object.
    for (QObject* watched : std::initializer_list<QObject*>{pAddressBox->lineEdit(), pRefreshRateBox, pTextEditor,
                                                             pTextEditor->viewport(), pToolBar})
        watched->installEventFilter(this);
}

// Returning true ends the event here. Cases that break go on to the base class filter, so the
// watched widget still gets its own turn, as with mouse presses and moves.
bool CHexEditor::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* viewport = pTextEditor->viewport();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (watched == viewport)
            OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        if (watched == viewport) {
            // The release of any button ends a drag selection; the flag and the timer go together,
            // since the timer's slot does nothing without the flag.
            m_selection.mouseSelecting = false;
            m_autoScrollTimer->stop();
        }
        break;
    case QEvent::MouseMove:
        if (watched == viewport)
            OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::KeyPress:
        if (watched == pTextEditor || watched == pToolBar) {
            // Keys pressed on the toolbar run through the same handler, which is how Escape can
            // bring the focus back to the view, but the toolbar still receives them afterwards.
            const bool used = HandleKey(static_cast<QKeyEvent*>(event));
            if (watched != pTextEditor)
                return false;
            // The view is a read-only canvas: keys the editor has no use for
            // (function keys, shortcuts) skip it and go on to the windows
            // around it.
            if (!used)
                event->ignore();
            return true;
        }
        break;
    case QEvent::KeyRelease:
        if (watched == pTextEditor && IsEditorEnabled()) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeat can deliver releases while the key is still held. Skipping them leaves
            // one refresh for the moment the page key is really let go.
            if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) && !key->isAutoRepeat())
                Refresh();
        }
        break;
    case QEvent::Resize:
        if (watched == pTextEditor) {
            HideEditOverlay();
            UpdateAddressBoxWidth();
            // Starting a running timer restarts it, so a series of resizes puts off the timeout
            // until they pause.
            m_resizeTimer->start();
        }
        break;
    case QEvent::Paint:
        if (watched == viewport)
            return PaintView(static_cast<QPaintEvent*>(event));
        break;
    case QEvent::Show:
        if (watched == pTextEditor)
            Refresh();
        break;
    case QEvent::Wheel:
        if (watched == viewport) {
            OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
            return true;
        }
        break;
    case QEvent::ContextMenu:
        if (watched == viewport) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // Any reason other than the mouse counts as the keyboard, and the menu is then placed
            // at the cursor. The position is mapped from the viewport because
            // OnContextMenuRequested expects coordinates of this window.
            OnContextMenuRequested(menuEvent->reason() != QContextMenuEvent::Mouse,
                                   viewport->mapTo(this, menuEvent->pos()));
            return true;
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == pTextEditor || watched == pRefreshRateBox)
            RepaintAll();
        break;
    case QEvent::DragEnter:
        if (watched == pAddressBox->lineEdit() || watched == pTextEditor) {
            if (IsEditorEnabled())
                static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
            return true;
        }
        return true;
    case QEvent::Drop:
        if (watched == pAddressBox->lineEdit()) {
            // The field is emptied first because returning false lets the line edit insert the
            // dropped text itself, which would otherwise mix with the old text.
            pAddressBox->lineEdit()->clear();
            OnDragDrop(static_cast<QDropEvent*>(event));
            return false;
        }
        if (watched == pTextEditor || watched == viewport) {
            OnDragDrop(static_cast<QDropEvent*>(event));
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Decides whether a key belongs to the editor before anything acts on it. Navigation keys pass
// with any modifier, which Alt+Left and Ctrl+Home rely on. Of the other keys held with Ctrl, Alt
// or Meta, only Ctrl+C and Ctrl+V pass. What remains is typing: "G" is accepted in the text column
// and refused in the hex area.
bool CHexEditor::IsEditorKey(const QKeyEvent* event, bool cursorInText)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int key = event->key();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
        return true;
    default:
        break;
    }
    const bool command = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (command)
        return (key == Qt::Key_V || key == Qt::Key_C) && (mods & Qt::ControlModifier)
            && !(mods & (Qt::AltModifier | Qt::MetaModifier));
    // Backspace has to be tested before the text, because the character it carries is not
    // printable and would be refused below.
    if (key == Qt::Key_Backspace)
        return true;
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    if (cursorInText)
        return true;
    // The conversion serves as the digit test: "A" parses as 10 and passes, "G" fails. Since
    // toUInt also accepts a leading sign, signed text is ruled out separately.
    bool hex = false;
    text.toUInt(&hex, 16);
    return hex && !text.startsWith(u'-') && !text.startsWith(u'+');
}

// Returns true for every key that belongs to the editor, even while the editor is disabled, so
// that eventFilter keeps such keys from the surrounding windows. False means that nothing was done
// with the key.
bool CHexEditor::HandleKey(QKeyEvent* event)
{
    if (!IsEditorKey(event, m_cursorInText))
        return false;
    // Must be stored before the dispatch: TypeTextCharacter reads it to step left after Backspace
    // and right after other characters.
    m_lastKey = event->key();
    if (!IsEditorEnabled())
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Up:
        MoveCursorUp();
        break;
    case Qt::Key_Down:
        MoveCursorDown();
        break;
    case Qt::Key_Right:
        MoveCursorRight();
        break;
    case Qt::Key_Left:
        if (mods & Qt::AltModifier)
            OnActionGoBackTriggered();
        else
            MoveCursorLeft();
        break;
    case Qt::Key_PageDown:
        PageDown();
        break;
    case Qt::Key_PageUp:
        PageUp();
        break;
    case Qt::Key_Escape:
        // Escape has two uses: with the focus on a tool button or a combo box it returns to the
        // view and keeps the selection; otherwise it clears the selection.
        if (qobject_cast<QToolButton*>(QApplication::focusWidget())
            || qobject_cast<QComboBox*>(QApplication::focusWidget()))
            pTextEditor->setFocus();
        else
            ClearSelection();
        break;
    case Qt::Key_Home:
        if (mods & Qt::ControlModifier)
            MoveCursorToMemoryStart();
        else
            MoveCursorToRowStart();
        break;
    case Qt::Key_End:
        if (mods & Qt::ControlModifier)
            MoveCursorToMemoryEnd();
        else
            MoveCursorToRowEnd();
        break;
    case Qt::Key_Shift:
        // Shift alone already selects the byte at the cursor, before any movement key follows.
        SetSelection(m_cursor.address, 1);
        break;
    default:
        // The shortcuts come before typing because C is also a hex digit: without this order
        // Ctrl+C would open the edit overlay.
        if (event->key() == Qt::Key_V && (mods & Qt::ControlModifier))
            OnActionPasteTriggered();
        else if (event->key() == Qt::Key_C && (mods & Qt::ControlModifier))
            OnActionCopyHexTriggered();
        else if (m_cursorInText)
            TypeTextCharacter(event);
        else
            BeginItemEdit(m_cursor.address, m_cursor.digit, event->text());
        break;
    }
    // This runs after the dispatch so that it sees the cursor where the key has put it.
    ExtendSelectionToCursor(mods & Qt::ShiftModifier);
    return true;
}

// ---------------------------------------------------------------- Mouse and wheel

void CHexEditor::OnMouseButtonPressed(QMouseEvent* event)
{
    if (!IsEditorEnabled())
        return;
    const QPoint pos = event->position().toPoint();
    // The context menu acts where it was opened: on the selection when the
    // click lies in it, otherwise at the item right-clicked (Fill... and
    // Save... start there), and a selection elsewhere goes.
    if (event->button() == Qt::RightButton) {
        const I32 row = m_lineHeight ? pos.y() / m_lineHeight : -1;
        // Positions left of the margin need their own test, since integer division rounds toward
        // zero. With a margin of 4 and characters 8 wide, x = 20 gives cell 2, but x = 2 would
        // give -2 / 8 = 0, the first cell, instead of -1.
        const I32 cell = m_charWidth && pos.x() >= m_margin ? (pos.x() - m_margin) / m_charWidth : -1;
        const U64 clicked = AddressAtCell(row, cell);
        // A selection can run backwards from its anchor, so the lower end is picked first.
        // Comparing the distance from it avoids adding the length, which could overflow at the top
        // of the address space. With low 0x100 and length 0x10, 0x10F is inside and 0x110 is
        // outside.
        const U64 low = std::min(m_selection.anchor, m_selection.end);
        if (m_selection.length == 0 || clicked < low || clicked - low >= m_selection.length) {
            m_selection = Selection();
            MoveCursorToPoint(pos);
        }
        RepaintAll();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    MoveCursorToPoint(pos);
    // OnMouseMoved measures the drag distance from this point and anchors the selection there.
    m_selection.pressPos = pos;
    const int x = m_charWidth && pos.x() >= m_margin ? (pos.x() - m_margin) / m_charWidth : -1;
    // The text column starts after the address digits, the hex area and four more cells. With
    // 4-byte addresses that is cell HexAreaWidth() + 12. The flag decides how HandleKey treats
    // typed characters.
    m_cursorInText = x >= HexAreaWidth() + 2 * HexAddressBytes() + 4;
    RepaintAll();
}

// A drag has two stages. Until the pointer has moved more than 5 pixels from the press, only the
// cursor follows; then a selection starts at the press point, and later moves extend it.
void CHexEditor::OnMouseMoved(QMouseEvent* event)
{
    if (!IsEditorEnabled() || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    MoveCursorToPoint(pos);
    if (m_selection.mouseSelecting) {
        // This point holds the row in x and the cell in y, not pixels; SetSelectionCells and the
        // AddressAtCell call below use it in that order.
        const QPoint cell(m_lineHeight ? pos.y() / m_lineHeight : -1,
                          m_charWidth && pos.x() >= m_margin ? (pos.x() - m_margin) / m_charWidth : -1);
        SetSelectionCells(QPoint(0, 0), cell);
        WidenSelectionToItems();
        RepaintAll();
    } else if ((pos - m_selection.pressPos).manhattanLength() > 5) {
        m_selection.mouseSelecting = true;
        const QPoint press = m_selection.pressPos;
        const QPoint cell(m_lineHeight ? press.y() / m_lineHeight : -1,
                          m_charWidth && press.x() >= m_margin ? (press.x() - m_margin) / m_charWidth : -1);
        // The anchor comes from the press position, not the current one, so the item where the
        // drag began is included even if the pointer has already left it.
        m_selection.anchor = AddressAtCell(cell.x(), cell.y());
        m_selection.end = m_selection.anchor;
        m_selection.length = 1;
        WidenSelectionToItems();
        RepaintAll();
        // From here until the release the timer checks for a pointer outside the view.
        m_autoScrollTimer->start();
    }
}

// Move events stop when the pointer rests, so this slot reads the global cursor position itself
// and keeps extending and scrolling while the button is held outside the view.
void CHexEditor::OnAutoScrollSelectionTimerTimeout()
{
    if (!IsEditorEnabled() || !m_selection.mouseSelecting)
        return;
    const QPoint p = pTextEditor->viewport()->mapFromGlobal(QCursor::pos());
    const QPoint cell(m_lineHeight ? p.y() / m_lineHeight : -1,
                      m_charWidth && p.x() >= m_margin ? (p.x() - m_margin) / m_charWidth : -1);
    if (p.y() > height()) {
        SetSelectionCells(QPoint(0, 0), cell);
        ScrollRows(-1);
    } else if (p.y() < 0) {
        SetSelectionCells(QPoint(0, 0), cell);
        ScrollRows(1);
    }
}

void CHexEditor::OnMouseWheelScrolled(QWheelEvent* event)
{
    if (!IsEditorEnabled() || event->angleDelta().y() == 0)
        return;
    QScrollBar* bar = HexWheelScrollBar();
    // The bar serves as a counter: it starts at 500, handles the copied event synchronously, and
    // its distance from 500 is the row count. If a notch down takes it to 503, ScrollRows gets -3,
    // three rows toward higher addresses.
    bar->setValue(500);
    QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                     event->buttons(), event->modifiers(), event->phase(), event->inverted());
    QCoreApplication::sendEvent(bar, &copy);
    ScrollRows(500 - bar->value());
}

// ---------------------------------------------------------------- Scroll bar

void CHexEditor::OnScrollbarActionTriggered(int action)
{
    if (!IsEditorEnabled())
        return;
    const I32 rows = I32(VisibleRowCount());
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        ScrollRows(-1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        ScrollRows(1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        // A page is one row less than the view, so one row stays visible as a link: 20 visible
        // rows scroll by 19.
        ScrollRows(1 - rows);
        break;
    case QAbstractSlider::SliderPageStepSub:
        ScrollRows(rows - 1);
        break;
    case QAbstractSlider::SliderToMinimum:
        MoveCursorToMemoryStart();
        break;
    case QAbstractSlider::SliderToMaximum:
        MoveCursorToMemoryEnd();
        break;
    case QAbstractSlider::SliderMove: {
        // Dragging only moves the base; nothing is read until the release.
        BufferReset();
        const U64 h = HexHighestAddress();
        // The slider position is taken as a percentage of the span. With h = 0xFFFF and a view of
        // 256 bytes, position 50 gives ceil(0.5 * 65279) = 32640. The minimum keeps the
        // subtraction from wrapping when the view is larger than the address space.
        const float span = float(h - std::min<U64>(h, BytesPerView()));
        m_view.address = U64(std::ceil(float(pScrollBar->sliderPosition()) / 100.0f * span));
        RepaintAll();
        break;
    }
    default:
        break;
    }
}

void CHexEditor::OnScrollbarReleased()
{
    const U64 h = HexHighestAddress();
    const U64 view = BytesPerView();
    // Unlike during the drag, the span here is one row longer, because only the view less one row
    // is subtracted.
    const float span = float(h - std::min<U64>(h, view - std::min<U64>(view, BytesPerRow())));
    const float target = std::ceil(float(pScrollBar->sliderPosition()) / 100.0f * span);
    // The float constant rounds to 2 to the power of 64, which no U64 can hold, and converting
    // such a value is undefined. Targets that reach it become the highest address directly.
    U64 v = target >= 18446744073709551615.0f ? h : U64(target);
    // Float rounding can carry a target past a smaller address space; it is then held at one past
    // the end. With 64-bit addresses h + 1 would wrap to 0, hence the first test.
    if (h != ~0ull && v > h)
        v = h + 1;
    HideEditOverlay();
    SetCursorAddress(v, 0);
    MoveBaseTo(v);
}

// Negative counts go toward higher addresses, positive ones toward lower. Base and cursor move by
// the same distance, so the cursor keeps its row except where it is stopped at either end of the
// address space.
void CHexEditor::ScrollRows(I32 rows)
{
    if (BytesPerView() == 0)
        return;
    // OnItemEditingFinished works out the edited address from the overlay's position on the view,
    // so the overlay must not stay open while the rows move beneath it.
    HideEditOverlay();
    const U64 h = HexHighestAddress();
    const U32 b = BytesPerRow() * U32(std::abs(rows));
    const U64 base = m_view.address;
    if (rows < 0) {
        // Scrolling stops when less than the distance or just that much is left. With h = 0xFFFF
        // and b = 0x30, a base of 0xFFCF or more stays where it is. When h is not above b this
        // always returns, so h - b below cannot wrap.
        if (base >= h - std::min<U64>(h, b))
            return;
        BufferScroll(I64(b));
        m_cursor.address = m_cursor.address > h - b ? h : m_cursor.address + b;
    } else {
        BufferScroll(-I64(b));
        m_cursor.address = m_cursor.address <= b ? 0 : m_cursor.address - b;
    }
    MarkAllRowsDirty();
    Refresh();
    UpdateActionStates();
}

void CHexEditor::OnResizeTimerTimeout()
{
    // A resize that leaves the byte count of the view unchanged needs no refresh.
    if (BytesPerView() != m_view.size())
        Refresh();
}

// ---------------------------------------------------------------- Go to

void CHexEditor::MoveViewTo(U64 address)
{
    const U64 h = HexHighestAddress();
    // Addresses beyond the end become one past the highest address. With 64-bit addresses nothing
    // can exceed h, so h + 1 never wraps here.
    if (address > h)
        address = h + 1;
    HideEditOverlay();
    SetCursorAddress(address, 0);
    MoveBaseTo(address);
}

void CHexEditor::GoTo(U64 address, U64 size, bool remember)
{
    // The unclamped address is kept for the selection at the end, while cursor and base use the
    // clamped one.
    const U64 given = address;
    const U64 h = HexHighestAddress();
    if (address > h)
        address = h + 1;
    HideEditOverlay();
    SetCursorAddress(address, 0);
    // The old base has to be pushed before MoveBaseTo replaces it, or going back would lead to the
    // new place.
    if (remember)
        PushGoBackAddress(m_view.address);
    MoveBaseTo(address);
    if (size != 0)
        SetSelection(given, size);
}

void CHexEditor::PushGoBackAddress(U64 address)
{
    // Only a repeat of the latest entry is dropped: going A, A, B, A stores A, B, A.
    if (m_goBack.empty() || m_goBack.back() != address)
        m_goBack.push_back(address);
    UpdateActionStates();
}

bool CHexEditor::EvaluateText(const QString& text, U64* address, U32* size) const
{
    *size = 0;
    // When the host has an evaluator its answer is final: a failure is not retried as a plain hex
    // number.
    if (m_host.evaluateAddress)
        return m_host.evaluateAddress(text, address, size) == 0;
    // Without a host the text is read as hex, with or without the prefix: "1F" and "0x1F" both
    // give 31. Empty or other text fails, and the size stays 0, so GoTo makes no selection.
    bool ok = false;
    *address = text.trimmed().toULongLong(&ok, 16);
    return ok;
}

void CHexEditor::OnAddrBoxEditingFinished()
{
    // OnItemEditingFinished clears m_addrBoxReady while it works, so that focus changes and
    // repaints during that time cannot start a jump from here.
    if (!IsEditorEnabled() || !m_addrBoxReady)
        return;
    // While the drop-down list is open the choice is not final; nothing is evaluated yet.
    if (pAddressBox->view() && pAddressBox->view()->isVisible())
        return;
    pTextEditor->setFocus();
    const QString text = pAddressBox->currentText();
    // The text is handed to the history before it is evaluated, so an expression that fails is
    // passed on as well.
    AddAddressToHistory(text);
    U64 address = 0;
    U32 size = 0;
    if (!EvaluateText(pAddressBox->currentText(), &address, &size))
        return;
    GoTo(address, size, true);
    RepaintAll();
}

void CHexEditor::OnDragDrop(QDropEvent* event)
{
    if (!IsEditorEnabled() || !event->mimeData())
        return;
    U64 address = 0;
    U32 size = 0;
    if (EvaluateText(event->mimeData()->text(), &address, &size))
        GoTo(address, size, true);
}

void CHexEditor::SetMemZone(const QString& zone)
{
    // Trimming is needed because the zone menu passes its entry text, which starts with a space.
    const QString name = zone.trimmed();
    // The default zone is kept as an empty name, whatever the case of "Default"; AddMemZoneMenu
    // relies on this for its check mark.
    m_memZone = name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0 ? QString() : name.left(127);
    // Bytes cached so far belong to the previous zone, so they must go before the refresh.
    InvalidateCache();
    Refresh();
    UpdateWindowTitle();
}

// ---------------------------------------------------------------- Menus and action states

void CHexEditor::UpdateActionStates()
{
    // At least 1, because the remainder below would otherwise divide by zero. The cursor is then
    // rounded down to its item: 0x1006 with 4-byte items gives 0x1004.
    const U64 i = U64(std::max(1, m_bytesPerItem));
    const U64 p = m_cursor.address;
    bool present = false;
    const U64 value = ItemValueAt(p - p % i, U32(i), &present);
    pActionMemoryCopy->setEnabled(present);
    pActionMemoryGoBack->setEnabled(!m_goBack.empty());
    pActionMemoryShowData->setVisible(present);
    pActionMemoryShowDasm->setVisible(present);
    // The host is asked about the value stored in the item, not the cursor's address, and only
    // when that value is present.
    pActionMemoryShowSrc->setVisible(present && m_host.isSourceLineAddr && m_host.isSourceLineAddr(value));
}

QMenu* CHexEditor::BuildContextMenu()
{
    // The states must be current first: the Copy Special menu and the go-back entry below are
    // decided from them. The caller has to delete the returned menu.
    UpdateActionStates();
    auto* menu = new QMenu(this);
    menu->addAction(pActionMemoryCopy);
    QMenu* special = menu->addMenu(QStringLiteral("Copy &Special"));
    special->addActions({pActionMemoryCopyText, pActionMemoryCopyHex, pActionMemoryCopyIntList,
                         pActionMemoryCopyBinary});
    special->setEnabled(pActionMemoryCopy->isEnabled());
    menu->addSeparator();
    if (m_host.showSource)
        menu->addAction(pActionMemoryShowSrc);
    if (m_host.showDisassembly)
        menu->addAction(pActionMemoryShowDasm);
    menu->addAction(pActionMemoryShowData);
    menu->addSeparator();
    menu->addActions({pActionMemoryView1ByteItems, pActionMemoryView2ByteItems, pActionMemoryView4ByteItems,
                      pActionMemoryView8ByteItems});
    menu->addSeparator();
    // Access widths are offered up to the address size: with 4-byte addresses the menu shows 1, 2
    // and 4, followed by the automatic choice.
    const int a = HexAddressBytes();
    menu->addAction(pActionMemoryAccess1ByteItems);
    if (a >= 2)
        menu->addAction(pActionMemoryAccess2ByteItems);
    if (a >= 4)
        menu->addAction(pActionMemoryAccess4ByteItems);
    if (a >= 8)
        menu->addAction(pActionMemoryAccess8ByteItems);
    menu->addAction(pActionMemoryAccessWidthAuto);
    AddMemZoneMenu(menu);
    menu->addSeparator();
    menu->addActions({pActionMemoryFill, pActionMemorySave, pActionMemoryLoad});
    menu->addSeparator();
    if (pActionMemoryGoBack->isEnabled())
        menu->addAction(pActionMemoryGoBack);
    menu->addAction(pActionMemoryGoto);
    if (AutoRefreshAllowed & 1)
        menu->addAction(pActionMemoryAutoRefresh);
    menu->addSeparator();
    menu->addAction(pActionMemoryShowToolbar);
    return menu;
}

void CHexEditor::OnContextMenuRequested(bool keyboard, QPoint position)
{
    QMenu* menu = BuildContextMenu();
    if (keyboard) {
        const int r = RowOfAddress(m_cursor.address);
        const int k = HexColumnOfAddress(m_cursor.address, m_cursor.digit);
        // Places the menu below and to the right of the cursor, leaving its item visible. With a
        // margin of 4, characters of 8 by 16 pixels, row 2 and column 10, this gives (91, 79).
        position = QPoint(m_margin + m_charWidth * (k + 1) - 1, m_lineHeight * (r + 3) - 1);
    }
    menu->exec(mapToGlobal(position));
    // exec() returns when the menu has closed, so this records the closing time for
    // OnToolbarChevronClicked.
    m_contextMenuClosedTime = QDateTime::currentMSecsSinceEpoch();
    delete menu;
}

void CHexEditor::OnToolbarChevronClicked()
{
    // A click on the chevron can be the very click that closed the menu. Ignoring clicks within
    // half a second of closing keeps the menu from opening again at once.
    if (!IsEditorEnabled() || QDateTime::currentMSecsSinceEpoch() - m_contextMenuClosedTime <= 500)
        return;
    OnContextMenuRequested(false, mapFromGlobal(QCursor::pos()));
}

void CHexEditor::AddMemZoneMenu(QMenu* menu)
{
    if (!menu || !m_host.getZoneNames)
        return;
    char buffer[256] = {};
    const int count = m_host.getZoneNames(buffer, int(sizeof buffer));
    if (count <= 0)
        return;
    const QStringList names = QString::fromLatin1(buffer).split(QLatin1Char(','));
    QMenu* zones = menu->addMenu(QStringLiteral("Memory &Zone"));
    for (int i = 0; i < count; ++i) {
        // The loop trusts the host's count, and value() returns an empty name instead of failing
        // when the list is shorter.
        const QString name = names.value(i);
        QAction* action = zones->addAction(QLatin1Char(' ') + name);
        action->setCheckable(true);
        // With no zone chosen, the first name is checked as the default.
        action->setChecked(m_memZone.isEmpty() ? i == 0 : name == m_memZone);
    }
    // One connection on the submenu serves all its entries, and it ends when the context menu is
    // deleted with its children.
    connect(zones, &QMenu::triggered, this, [this](QAction* action) { SetMemZone(action->text()); });
}
