// Keyboard, mouse, scroll bars, side bar and context menus of the
// disassembly window.
#include "views/source/CDisassemblyWindow.h"

#include "commands/ActionRegistry.h"
#include "commands/CommandIds.h"
#include "foundation/AllOnes.h"
#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/CPopupMenu.h"
#include "ui/CSideBar.h"
#include "views/source/SourceViewServices.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// The breakpoint entries of both context menus, in their order.
constexpr int kBreakpointMenuCommands[] = {
    CommandId::BPClear,      CommandId::BPClearStartTP, CommandId::BPClearStopTP, CommandId::BPSet,
    CommandId::BPEditDialog, CommandId::BPSetStartTP,   CommandId::BPSetStopTP,
};

// Side-bar icon numbers.
enum : int {
    // Numbering starts above zero because UpdateSidebar uses 0 for "no icon" in both the left and
    // the right column.
    kIconBreakpoint = 1,
    kIconBreakpointDisabled = 2,
    kIconDerivedBreakpoint = 3,
    kIconDerivedBreakpointDisabled = 4,
    // The two arrows exclude each other on a row: UpdateSidebar draws the PC arrow while the
    // selected call frame index is 0 or less, and this one for a higher index.
    kIconCallerFrame = 10,
    kIconPc = 11,
};

// The linked catalogue action of a command anywhere in the window's top
// level; null when none is linked.
QAction* LinkedAction(QWidget* root, int id)
{
    // findChildren searches the whole object tree under root and the first match wins, so each
    // lookup costs a full walk. The menus do this once per command each time they open.
    for (QAction* a : root->findChildren<QAction*>()) {
        if (GetCommandIdOfAction(a) == id)
            return a;
    }
    return nullptr;
}

} // namespace

// Takes over painting, wheel and navigation keys of the text widget and watches its mouse events.
// Mouse and paint events arrive at the viewport, key presses at the text area itself, hence the
// two separate tests. Returning true keeps the event from the widget; returning false lets the
// widget handle it as well.
bool CDisassemblyWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (textArea && watched == textArea->viewport()) {
        switch (event->type()) {
        case QEvent::Paint:
            // OnPaint returns true for the viewport, so the text widget does not draw its own
            // content over the disassembly rows.
            return OnPaint(textArea->viewport());
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            OnEditorClicked(e->position().toPoint(), int(e->button()));
            return false;
        }
        // Qt delivers the second press of a double click as this event instead of another press,
        // so OnEditorClicked has already run once for the first press.
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            OnEditorDoubleClicked(e->position().toPoint(), int(e->button()));
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            OnEditorMouseMoved(e->position().toPoint(), e->buttons());
            return false;
        }
        case QEvent::MouseButtonRelease:
            UpdateActions();
            return false;
        case QEvent::Wheel:
            OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
            // The wheel event ends here because OnMouseWheelScrolled has passed it to one of the
            // window's own scroll bars; letting it through would have the text widget react to it
            // too.
            return true;
        default:
            break;
        }
    } else if (textArea && watched == textArea && event->type() == QEvent::KeyPress) {
        return OnKeyPressed(static_cast<QKeyEvent*>(event));
    }
    return CWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- Keys

bool CDisassemblyWindow::OnKeyPressed(QKeyEvent* event)
{
    // Navigation keys are consumed after the cursor has moved. Any other key returns false and
    // goes on to the text area.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        ClearSelection();
        Repaint();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        OnHomeEndKeyPressed(event);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        OnArrowKeyPressed(event);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        OnPageKeyPressed(event);
        break;
    default:
        return false;
    }
    // A leftover text selection would suppress the cursor line highlight in LineBackgroundColor,
    // so it is dropped after each cursor move.
    ClearSelection();
    Repaint();
    return true;
}

void CDisassemblyWindow::OnHomeEndKeyPressed(QKeyEvent* event)
{
    const int count = int(GetLineTable().lines.size());
    if (event->key() == Qt::Key_Home) {
        // The top line is set before the side bar and scroll bar are refreshed, because both read
        // m_top.
        m_top = 0;
        UpdateSidebar();
        UpdateVerticalScrollBar();
        Repaint();
        SelectLine(0, true, true);
    } else {
        // This is the top line that puts the last table line on the last visible row: 1000 lines
        // with 40 visible give 960, the same value as the scroll bar maximum.
        m_top = count - VisibleLineCount();
        UpdateSidebar();
        UpdateVerticalScrollBar();
        Repaint();
        SelectLine(count - 2, true, true);
    }
}

void CDisassemblyWindow::OnArrowKeyPressed(QKeyEvent* event)
{
    // The row offset is taken before the PC marker is turned into a line. A cursor that was at the
    // marker therefore yields an offset below the view, counts as outside, and is brought into
    // view by ShowLine.
    const int d = m_cursor - m_top;
    // The marker is not a line number, so it has to become the line of the halt PC before one can
    // be added or subtracted.
    if (m_cursor == kPcLine)
        m_cursor = FindLineOfAddress(ReadWindowDeviceState().haltPc);
    const int visible = VisibleLineCount();
    // With 30 visible rows, offsets 0 to 28 count as inside; row 29 is already treated as outside.
    const bool outside = d < 0 || d >= visible - 1;
    if (event->key() == Qt::Key_Up) {
        SelectLine(m_cursor - 1, true, false);
        if (outside) {
            // The offset d still describes the cursor before the move, so 0 means it stood on the
            // top row and the view has to follow by one line.
            ShowLine(m_cursor);
        } else if (d == 0) {
            --m_top;
            UpdateSidebar();
            UpdateVerticalScrollBar();
            Repaint();
        }
    } else if (event->key() == Qt::Key_Down) {
        SelectLine(m_cursor + 1, true, false);
        if (outside) {
            // With 30 visible rows, a cursor on row 27 moves to the next line while the top
            // advances by one, so it stays on row 27 and the text moves under it.
            ShowLine(m_cursor);
        } else if (d >= visible - 3) {
            ++m_top;
            UpdateSidebar();
            UpdateVerticalScrollBar();
            Repaint();
        }
    }
}

void CDisassemblyWindow::OnPageKeyPressed(QKeyEvent* event)
{
    const int d = m_cursor - m_top;
    if (m_cursor == kPcLine)
        m_cursor = FindLineOfAddress(ReadWindowDeviceState().haltPc);
    const int visible = VisibleLineCount();
    // One line less than the view, so one line of the old page remains visible. At least 1, so
    // that the key still moves the cursor in a very low window.
    const int step = std::max(1, visible - 1);
    const int sign = event->key() == Qt::Key_PageDown ? 1 : -1;
    SelectLine(m_cursor + sign * step, true, false);
    if (d < 0 || d >= visible - 1) {
        ShowLine(m_cursor);
    } else {
        // Moving the top by the same step as the cursor keeps the cursor on its row: top 100 and
        // cursor 110 with step 29 become 129 and 139.
        m_top += sign * step;
        UpdateSidebar();
        UpdateVerticalScrollBar();
    }
    Repaint();
}

// ---------------------------------------------------------------- Mouse

void CDisassemblyWindow::OnEditorClicked(QPoint pos, int button)
{
    // A line height of 0 means the font metrics are not set yet; row 0 is used then to avoid
    // dividing by zero.
    const int row = m_lineHeight ? pos.y() / m_lineHeight : 0;
    // The left button alone starts a new text selection. A right click leaves the existing one, so
    // the context menu can still offer Copy for it, but it does move the cursor line.
    if (button == Qt::LeftButton)
        StartSelection(pos);
    SelectLine(m_top + row, true, false);
}

void CDisassemblyWindow::OnEditorDoubleClicked(QPoint pos, int)
{
    // A double click acts on its line as a side-bar click does.
    const int line = m_lineHeight ? pos.y() / m_lineHeight + m_top : -1;
    // Lines without an instruction address have nothing to act on, and neither has the -1 used for
    // a missing line height.
    if (RowAddress(line) == U64_ALL_ONES)
        return;
    // OnSidebarClicked adds m_top again, so it must get a row of the view and not a table line.
    OnSidebarClicked(line - m_top, Qt::LeftButton);
}

void CDisassemblyWindow::OnEditorMouseMoved(QPoint pos, Qt::MouseButtons buttons)
{
    OnEditorHover(pos);
    if (buttons & Qt::LeftButton)
        ExtendSelection(pos);
}

void CDisassemblyWindow::OnMouseWheelScrolled(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Purely horizontal movement goes to the horizontal bar; anything with a vertical part goes to
    // the vertical one.
    if (delta.x() != 0 && delta.y() == 0) {
        QApplication::sendEvent(scrollBarH, event);
        Repaint();
    } else {
        // The scroll bar answers with actionTriggered, which moves the top.
        QApplication::sendEvent(scrollBar, event);
        UpdateVerticalScrollBar();
    }
    event->accept();
}

// Turns the action of the vertical scroll bar into a new top line. m_top is the leading value and
// the bar is set from it afterwards, not the other way round.
void CDisassemblyWindow::OnVertScrollbarActionTriggered(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        m_top += 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        m_top -= 1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        m_top += scrollBar->pageStep();
        break;
    case QAbstractSlider::SliderPageStepSub:
        m_top -= scrollBar->pageStep();
        break;
    case QAbstractSlider::SliderToMinimum:
        m_top = scrollBar->minimum();
        break;
    case QAbstractSlider::SliderToMaximum:
        m_top = scrollBar->maximum();
        break;
    // Qt has already updated sliderPosition when it emits actionTriggered, while value still holds
    // the old position, so the slider position is the one to read.
    case QAbstractSlider::SliderMove:
        m_top = scrollBar->sliderPosition();
        break;
    default:
        return;
    }
    UpdateSidebar();
    // The slider keeps its own position until the action is done; the value
    // follows the top line after that.
    QMetaObject::invokeMethod(this, [this] { UpdateVerticalScrollBar(); }, Qt::QueuedConnection);
    Repaint();
}

void CDisassemblyWindow::OnHorizScrollbarActionTriggered(int)
{
    ScheduleUpdate();
}

// ---------------------------------------------------------------- Side bar

void CDisassemblyWindow::UpdateSidebar()
{
    const int visible = VisibleLineCount();
    const int count = int(GetLineTable().lines.size());
    // Near the ends or with a short table the view is not fully covered by lines; the side bar
    // then keeps the states it had.
    if (m_top < 0 || count < m_top + visible)
        return;
    const WindowDeviceState s = ReadWindowDeviceState();
    // Without a session the arrows follow the window's own PC mark, which
    // a disconnect clears and a loaded snapshot sets: the device keeps its
    // last PC after a Stop.
    const bool stopped = s.connected ? s.halted : m_pcAddress != U64_ALL_ONES;
    const U64 pc = s.connected ? s.haltPc : m_pcAddress;
    SourceViewServices& services = SourceViews();
    CCallStack* stack = CCallStack::Instance();
    const int frameIndex = stack->GetSelectedFrameIndex();
    const CCallFrame& frame = stack->GetSelectedFrame();
    QList<int> rows;
    QList<int> left;
    QList<int> right;
    QList<int> profileRows;
    QList<quint64> starts;
    QList<quint64> ends;
    // Builds parallel lists: rows, left and right describe rows that have an icon, while the
    // profile lists take each instruction row. Entries with the same index belong together, so
    // they must be appended together.
    for (int r = 0; r < visible; ++r) {
        const int line = m_top + r;
        if (line >= count || IsExtraLine(line))
            continue;
        const U64 a = RowAddress(line);
        const DisassemblyBreakpoint bp = services.BreakpointAt(a);
        int l = 0;
        if (bp.exists && bp.state == BP_STATE_ON)
            l = bp.derived ? kIconDerivedBreakpoint : kIconBreakpoint;
        else if (bp.exists && bp.state == BP_STATE_DISABLED)
            l = bp.derived ? kIconDerivedBreakpointDisabled : kIconBreakpointDisabled;
        int rt = 0;
        // The PC arrow gives way when a caller frame is selected; that frame's own address gets
        // the caller arrow instead, provided its pcState is 0.
        if (stopped && a == pc && frameIndex <= 0)
            rt = kIconPc;
        else if (stopped && frameIndex > 0 && frame.pcState == 0 && frame.pc == a)
            rt = kIconCallerFrame;
        if (l || rt) {
            rows << r;
            left << l;
            right << rt;
        }
        profileRows << r;
        // Start and end are the same address because each row shows one instruction.
        starts << a;
        ends << a;
    }
    sideBar->SetLineStates(rows, left, right);
    sideBar->SetExecutionProfile(profileRows, starts, ends);
    sideBar->update();
}

void CDisassemblyWindow::OnSidebarClicked(int row, int button)
{
    const int line = m_top + row;
    const U64 address = RowAddress(line);
    if (address == U64_ALL_ONES)
        return;
    // The selection is announced for the right button too, so the line under the pointer is chosen
    // before the button test ends the call.
    EmitInstSelected(address);
    if (button == Qt::RightButton)
        return;
    SourceViewServices& services = SourceViews();
    const DisassemblyBreakpoint bp = services.BreakpointAt(address);
    const BP_STATES state = bp.exists ? bp.state : BP_STATE_OFF;
    int id = CommandId::BPSet;
    // A derived breakpoint is switched between enabled and disabled and not cleared by a click. An
    // ordinary one is cleared whether it is on or disabled, and set when there is none.
    if (bp.derived)
        id = state == BP_STATE_OFF  ? CommandId::BPSet
             : state == BP_STATE_ON ? CommandId::BPDisable
                                    : CommandId::BPEnable;
    else
        id = state == BP_STATE_OFF ? CommandId::BPSet : CommandId::BPClear;
    services.RunAddressBreakpointAction(id, address);
}

// ---------------------------------------------------------------- Context menus

void CDisassemblyWindow::OnSideBarContextMenuRequested(QPoint pos)
{
    CPopupMenu menu(this);
    QWidget* root = window();
    // Commands without a linked action in this top-level window are left out of the menu.
    for (const int id : kBreakpointMenuCommands) {
        if (QAction* a = LinkedAction(root, id))
            menu.addAction(a);
    }
    menu.addSeparator();
    menu.addAction(actionAsmShowCodeProfile);
    menu.addAction(actionAsmResetCodeProfile);
    menu.ExecMenu(sideBar->mapToGlobal(pos));
}

void CDisassemblyWindow::OnContextMenuRequested(QPoint pos)
{
    if (IsEmpty())
        return;
    const QString selected = GetSelectedText();
    UpdateActions();
    CPopupMenu menu(this);
    QWidget* root = window();
    // The copy entry depends on the text selection, which is empty when the drag stayed within one
    // column position.
    if (!selected.isEmpty()) {
        if (QAction* a = LinkedAction(root, CommandId::EditCopy))
            menu.addAction(a);
        AddMenuSeparator(&menu, QString());
    }
    for (const int id : kBreakpointMenuCommands) {
        if (QAction* a = LinkedAction(root, id))
            menu.addAction(a);
    }
    menu.addSeparator();
    menu.addActions({actionAsmSetNextPC, actionAsmRunToCursor});
    menu.addSeparator();
    for (const int id : {CommandId::ShowSource, CommandId::ShowData}) {
        if (QAction* a = LinkedAction(root, id))
            menu.addAction(a);
    }
    menu.addSeparator();
    menu.addActions({actionAsmGotoPC, actionAsmGotoAddress});
    menu.addSeparator();
    menu.addActions({actionAsmSetPlugin, actionAsmEditScript, actionAsmReloadPlugin});
    menu.addSeparator();
    menu.addActions({actionAsmShowSource, actionAsmShowLabels, actionAsmShowCodeProfile, actionAsmShowInstEncodings});
    menu.addSeparator();
    menu.addAction(actionAsmExport);
    menu.ExecMenu(textArea->mapToGlobal(pos));
}

void CDisassemblyWindow::ShowContextMenu(QPoint pos)
{
    // geometry() is relative to the widget's parent, so it is shifted by the parent's origin to be
    // comparable with pos, which is relative to this window.
    const QRect side = sideBar->geometry().translated(sideBar->parentWidget()->mapTo(this, QPoint()));
    const QRect text = textArea->geometry().translated(textArea->parentWidget()->mapTo(this, QPoint()));
    // Each handler expects a position in its own widget. A text area at (20,30) turns a click at
    // (50,70) into (30,40). A position in neither area opens no menu.
    if (side.contains(pos))
        OnSideBarContextMenuRequested(pos - side.topLeft());
    else if (text.contains(pos))
        OnContextMenuRequested(pos - text.topLeft());
}

QPoint CDisassemblyWindow::GetContextMenuPos(QContextMenuEvent* event)
{
    // The menu key has no useful pointer position, so the menu opens at the cursor line. Without a
    // cursor line the event's global position is used.
    if (event->reason() == QContextMenuEvent::Keyboard && m_cursor != -1) {
        const QPoint textTopLeft = textArea->mapTo(this, QPoint());
        // The menu appears just below the cursor row: cursor 12, top 10 and line height 16 give 3
        // * 16 + 5 = 53 pixels under the top of the text.
        return QPoint(textTopLeft.x() + 5, textTopLeft.y() + (m_cursor - m_top + 1) * m_lineHeight + 5);
    }
    return mapFromGlobal(event->globalPos());
}
