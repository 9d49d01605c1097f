// The source window's side bar: per visible row the breakpoint, tracepoint,
// PC and caller-frame marks and the code-profile ranges, and breakpoints
// toggled by a click on a row.
#include "views/source/CSourceWindowSideBar.h"

#include "commands/CommandIds.h"
#include "symbols/CCallStack.h"
#include "ui/CSideBar.h"
#include "ui/WindowDeviceState.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "views/source/SourceViewServices.h"

#include <QList>

namespace {

// Marks the visible rows and turns clicks on them into breakpoint commands. For a row,
// GetSidebarLineState packs what the editor, the call stack, the PC fields and the service table
// say into one word, and ChooseSidebarIcons reduces that word to a left and a right icon. Rows are
// counted from the top of the view, so the first visible row is added before the editor is asked.
// No row state is kept here: scrolling, expansion or a breakpoint change shows only after
// UpdateSidebar runs again.
bool IsValidLocation(const CSrcLoc& loc)
{
    return loc.line != 0 && loc.fileId != 0 && loc.fileId != 0xFFFFFFFFu;
}

// The flags end at bit 9, so the two state bytes at bits 10 and 18 cannot touch them. The mask
// keeps an oversized or negative state out of its neighbour: states 1 and 2 give 0x400 | 0x80000 =
// 0x80400.
U32 StateBits(int bpState, int tpState)
{
    return (U32(bpState & 0xFF) << kSidebarBpStateShift) | (U32(tpState & 0xFF) << kSidebarTpStateShift);
}

} // namespace


// The two columns are decided independently, each by a chain in which the first match wins, so the
// order of the tests is the priority of the marks.
SidebarIcons ChooseSidebarIcons(U32 word, bool stopped, bool modified, int selectedFrame)
{
    SidebarIcons icons;
    const int bp = SidebarBpState(word);
    const int tp = SidebarTpState(word);
    const bool placement = word & SIDEBAR_LINE_TP_PLACEMENT;
    // A breakpoint hides a tracepoint on the same row, and the code dot comes last. A modified
    // document may show breakpoints on rows without code, but gets no dots.
    if ((word & SIDEBAR_LINE_CODE) || modified) {
        if (bp == BP_STATE_ON)
            icons.left = (word & SIDEBAR_LINE_DERIVED_BP) ? SIDEBAR_ICON_BP_LARGE : SIDEBAR_ICON_BP;
        else if (bp == BP_STATE_DISABLED)
            icons.left = (word & SIDEBAR_LINE_DERIVED_BP) ? SIDEBAR_ICON_BP_LARGE_DISABLED : SIDEBAR_ICON_BP_DISABLED;
        else if (word & SIDEBAR_LINE_BP_ON_LINE)
            icons.left = SIDEBAR_ICON_BP_LARGE;
        else if (tp == BP_STATE_ON)
            icons.left = placement ? SIDEBAR_ICON_TP_LARGE : SIDEBAR_ICON_TP;
        else if (tp == BP_STATE_DISABLED)
            icons.left = placement ? SIDEBAR_ICON_TP_LARGE_DISABLED : SIDEBAR_ICON_TP_DISABLED;
        else if (word & SIDEBAR_LINE_TP_NO_LOCATION)
            icons.left = SIDEBAR_ICON_TP_LARGE;
        else
            icons.left = modified ? SIDEBAR_ICON_NONE : SIDEBAR_ICON_CODE_DOT;
    }
    // The PC mark needs frame 0 selected. With frame 2 selected, the PC row falls through to the
    // later tests. The tracepoint marks do not depend on the target being stopped.
    if (stopped && (word & SIDEBAR_LINE_PC) && selectedFrame == 0)
        icons.right = SIDEBAR_ICON_PC;
    else if (stopped && (word & SIDEBAR_LINE_CALLER_FRAME))
        icons.right = SIDEBAR_ICON_CALLER_FRAME;
    else if (tp != 0 && !placement)
        icons.right = (word & SIDEBAR_LINE_TP_STARTS_TRACE) ? SIDEBAR_ICON_TRACE_START : SIDEBAR_ICON_TRACE_STOP;
    return icons;
}

// ---------------------------------------------------------------- CSourceWindow

U32 CSourceWindow::GetSidebarLineState(int row)
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor || m_activeDoc == -1)
        return 0;
    const int docRow = editor->GetFirstVisibleRow() + row;
    const SourceLine& line = editor->GetLine(docRow);
    if (line.textStart < 0)
        return 0;
    const U32 fileNo = U32(m_activeDoc);
    CCallStack* stack = CCallStack::Instance();
    const int frameIndex = stack->GetSelectedFrameIndex();
    SourceViewServices& services = SourceViews();
    U32 word = 0;
    if (line.isSourceLine) {
        const CSrcLoc loc{fileNo, U32(line.lineNumber), 0, 0};
        const bool code = editor->IsLineExpandable(docRow);
        if (code)
            word |= SIDEBAR_LINE_CODE;
        // The word is still 0 here. Leaving early saves both service lookups for rows without
        // code, which can carry marks only while the document is modified.
        if (!code && !IsDocumentModified(fileNo))
            return word;
        const SourceLineBreakpoint bp = services.BreakpointOnLine(loc);
        const SourceTracepoint tp = services.TracepointOnLine(loc);
        if (frameIndex > 0) {
            const CSrcLoc frameLoc = stack->GetSelectedFrame().GetSourceLocation();
            if (frameLoc.fileId == fileNo && int(frameLoc.line) == line.lineNumber)
                word |= SIDEBAR_LINE_CALLER_FRAME;
        }
        // An expanded source line has its instructions in rows of their own, so it takes the PC
        // mark only if its own address is the PC. A collapsed line takes it for a PC anywhere on
        // the line.
        if ((!line.isExpanded || editor->GetLineAddress(docRow) == m_pcAddress) && IsValidLocation(m_pcLocation)
            && m_pcLocation.fileId == fileNo && int(m_pcLocation.line) == line.lineNumber)
            word |= SIDEBAR_LINE_PC;
        if (bp.addressBreakpointOnLine)
            word |= SIDEBAR_LINE_BP_ON_LINE;
        if (tp.state != 0 && !tp.locationValid)
            word |= SIDEBAR_LINE_TP_NO_LOCATION;
        if (tp.state == 0 || !tp.locationValid)
            word |= SIDEBAR_LINE_TP_PLACEMENT;
        if (tp.startsTrace)
            word |= SIDEBAR_LINE_TP_STARTS_TRACE;
        // ChooseSidebarIcons tests only for on and disabled, so a mixed state is passed on as on.
        // Left as it is, it would match neither test and the row could end up with a plain code
        // dot.
        const int bpState = bp.state == BP_STATE_MIXED ? BP_STATE_ON : bp.state;
        const int tpState = tp.state == BP_STATE_MIXED ? BP_STATE_ON : tp.state;
        return word | StateBits(bpState, tpState);
    }
    const U64 address = line.address;
    // All ones stands for "no address", so such a row gets no marks and no lookups.
    if (address == ~U64(0))
        return 0;
    const DisassemblyBreakpoint bp = services.BreakpointAt(address);
    const SourceTracepoint tp = services.TracepointAt(address);
    word |= SIDEBAR_LINE_CODE;
    if (frameIndex > 0) {
        const CCallFrame& frame = stack->GetSelectedFrame();
        if (frame.pcState == 0 && frame.pc == address)
            word |= SIDEBAR_LINE_CALLER_FRAME;
    }
    if (bp.derived)
        word |= SIDEBAR_LINE_DERIVED_BP;
    if (tp.state != 0 && tp.locationValid)
        word |= SIDEBAR_LINE_TP_PLACEMENT;
    if (line.ownerOffset > 1 && address == m_pcAddress)
        word |= SIDEBAR_LINE_PC;
    if (tp.startsTrace)
        word |= SIDEBAR_LINE_TP_STARTS_TRACE;
    // The state of a breakpoint record counts only if the record exists; otherwise the byte is set
    // to off.
    return word | StateBits(bp.exists ? bp.state : BP_STATE_OFF, tp.state);
}

void CSourceWindow::UpdateSidebar()
{
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
}

void CSourceWindow::ClearSidebar()
{
    if (ui.sideBar)
        ui.sideBar->Clear();
}

// Builds three parallel lists, one entry per row that has an address. Rows without text or address
// are left out, so an entry's index is not its row number.
void CSourceWindow::UpdateSidebarRowAddrs()
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor || !ui.sideBar)
        return;
    QList<int> rows;
    QList<quint64> starts;
    QList<quint64> ends;
    const int first = editor->GetFirstVisibleRow();
    const int visible = editor->GetVisibleRows();
    for (int i = 0; i < visible; ++i) {
        const int row = first + i;
        const SourceLine& line = editor->GetLine(row);
        if (line.textStart < 0)
            continue;
        const U64 address = editor->GetLineAddress(row);
        if (address == ~U64(0))
            continue;
        rows.append(i);
        starts.append(address);
        // An instruction row starts and ends at the same address. A source row spans its block:
        // start 0x100 and block end 0x108 give 0x100 to 0x10A.
        ends.append(line.isSourceLine ? editor->GetLineBlockEnd(row) + 2 : address);
    }
    ui.sideBar->SetExecutionProfile(rows, starts, ends);
}

void CSourceWindow::UpdateSidebarIcons()
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor || !ui.sideBar)
        return;
    const bool stopped = TargetStopped();
    const bool modified = m_activeDoc != -1 && IsDocumentModified(U32(m_activeDoc));
    const int frameIndex = CCallStack::Instance()->GetSelectedFrameIndex();
    QList<int> rows;
    QList<int> left;
    QList<int> right;
    const int visible = editor->GetVisibleRows();
    for (int i = 0; i < visible; ++i) {
        const SidebarIcons icons = ChooseSidebarIcons(GetSidebarLineState(i), stopped, modified, frameIndex);
        // Rows with no icon are left out of the lists, so the row number has to travel with each
        // pair of icons.
        if (icons.left == SIDEBAR_ICON_NONE && icons.right == SIDEBAR_ICON_NONE)
            continue;
        rows.append(i);
        left.append(icons.left);
        right.append(icons.right);
    }
    ui.sideBar->SetLineStates(rows, left, right);
    ui.sideBar->update();
}

void CSourceWindow::OnSidebarClicked(int row, int button)
{
    CSourceEditor* editor = ui.textEditor;
    if (!editor || row < 0 || m_activeDoc == -1)
        return;
    const int docRow = editor->GetFirstVisibleRow() + row;
    const SourceLine& line = editor->GetLine(docRow);
    if (line.textStart < 0)
        return;
    const U64 address = editor->GetLineAddress(docRow);
    if (address == ~U64(0))
        return;
    const CSrcLoc loc{U32(m_activeDoc), U32(line.lineNumber), 0, 0};
    DisassemblyBreakpoint instBp;
    if (line.isSourceLine) {
        // The selection signal goes out for either kind of row and before the button is looked at,
        // so a right click selects without changing a breakpoint.
        emit SrcLocSelected(loc, 0);
    } else {
        // The breakpoint is read before the signal, so the toggle below works from the state at
        // the time of the click, whatever the connected slots do.
        instBp = SourceViews().BreakpointAt(address);
        emit InstSelected(address);
    }
    if (button == Qt::RightButton)
        return;
    if (!line.isSourceLine) {
        const BP_STATES state = instBp.exists ? instBp.state : BP_STATE_OFF;
        int id = state == BP_STATE_OFF ? CommandId::BPSet : CommandId::BPClear;
        // A derived breakpoint is switched between enabled and disabled instead of being cleared.
        // If its state is off, the click sets one as on any other row.
        if (instBp.derived && state != BP_STATE_OFF)
            id = state == BP_STATE_ON ? CommandId::BPDisable : CommandId::BPEnable;
        SourceViews().RunAddressBreakpointAction(id, address);
        return;
    }
    SourceViewServices& services = SourceViews();
    const BP_STATES state = services.BreakpointOnLine(loc).state;
    // Any state other than off, so also disabled or mixed, makes the click clear the line's
    // breakpoint.
    services.RunLineBreakpointAction(state == BP_STATE_OFF ? CommandId::BPSet : CommandId::BPClear, loc);
}

// Expanding or collapsing a line shifts the rows below it, so addresses and icons must both be
// rebuilt.
void CSourceWindow::OnDocLineExpansionStateToggled(int)
{
    UpdateSidebar();
    UpdateActions();
}
