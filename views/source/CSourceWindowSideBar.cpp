// The source window's side bar: per visible row the breakpoint, tracepoint,
// PC and caller-frame marks and the code-profile ranges, and breakpoints
// toggled by a click on a row.
#include "views/source/CSourceWindowSideBar.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "ui/CSideBar.h"
#include "ui/WindowDeviceState.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace {

enum : int {
    kSrcCmdBPSet = 348,
    kSrcCmdBPClear = 349,
    kSrcCmdBPEnable = 350,
    kSrcCmdBPDisable = 351,
};

bool IsValidLocation(const CSrcLoc& loc)
{
    return loc.line != 0 && loc.fileId != 0 && loc.fileId != 0xFFFFFFFFu;
}

std::vector<BP> DeviceBreakpointList()
{
    std::vector<BP> list;
    CDevice* device = CDevice::Current();
    if (!device)
        return list;
    list.resize(BP_LIST_SIZE);
    list.resize(size_t(std::max(device->BpListCopyUsed(list.data()), 0)));
    return list;
}

// The breakpoint of a line in the device's table: the state of its
// breakpoints at the line's addresses (ON when any is on).
SourceLineBreakpoint DeviceLineBreakpoint(const CSrcLoc& loc)
{
    SourceLineBreakpoint result;
    const QList<U64> addresses = GetSourceLineAddrs(loc);
    if (addresses.isEmpty())
        return result;
    for (const BP& bp : DeviceBreakpointList()) {
        if (!addresses.contains(bp.Addr) || bp.State == BP_STATE_OFF)
            continue;
        if (result.state == BP_STATE_OFF || bp.State == BP_STATE_ON)
            result.state = bp.State == BP_STATE_ON_HIDDEN ? BP_STATE_ON : bp.State;
    }
    return result;
}

SourceTracepoint NoTracepointOnLine(const CSrcLoc&)
{
    return {};
}

SourceTracepoint NoTracepointAt(U64)
{
    return {};
}

void DeviceLineBreakpointAction(int id, const CSrcLoc& loc)
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    switch (id) {
    case kSrcCmdBPSet:
    case kSrcCmdBPEnable:
    case kSrcCmdBPDisable: {
        const U64 address = GetSourceLineAddr(loc);
        if (address != ~U64(0))
            device->SetBreakpointAsync(address, id == kSrcCmdBPDisable ? BP_STATE_DISABLED : BP_STATE_ON, BP_TYPE_ANY);
        break;
    }
    case kSrcCmdBPClear: {
        const QList<U64> addresses = GetSourceLineAddrs(loc);
        QList<U64> set;
        for (const BP& bp : DeviceBreakpointList()) {
            if (addresses.contains(bp.Addr))
                set.append(bp.Addr);
        }
        if (set.size() == 1)
            device->ClearBreakpointAsync(set.first());
        else if (!set.isEmpty())
            device->ClearBreakpointsAsync(U32(set.size()), set.constData());
        break;
    }
    default:
        break;
    }
}

void NoLinesEdited(const CSrcLoc&, int) {}

SourceBreakpointServices& SrcBreakpointServices()
{
    static SourceBreakpointServices services{&DeviceLineBreakpoint, &NoTracepointOnLine, &NoTracepointAt,
                                             &DeviceLineBreakpointAction, &NoLinesEdited};
    return services;
}

U32 StateBits(int bpState, int tpState)
{
    return (U32(bpState & 0xFF) << kSidebarBpStateShift) | (U32(tpState & 0xFF) << kSidebarTpStateShift);
}

} // namespace

void SetSourceBreakpointServices(const SourceBreakpointServices& services)
{
    SourceBreakpointServices& s = SrcBreakpointServices();
    s = services;
    if (!s.breakpointOnLine)
        s.breakpointOnLine = &DeviceLineBreakpoint;
    if (!s.tracepointOnLine)
        s.tracepointOnLine = &NoTracepointOnLine;
    if (!s.tracepointAt)
        s.tracepointAt = &NoTracepointAt;
    if (!s.runLineAction)
        s.runLineAction = &DeviceLineBreakpointAction;
    if (!s.linesEdited)
        s.linesEdited = &NoLinesEdited;
}

SourceBreakpointServices GetSourceBreakpointServices()
{
    return SrcBreakpointServices();
}

SidebarIcons ChooseSidebarIcons(U32 word, bool stopped, bool modified, int selectedFrame)
{
    SidebarIcons icons;
    const int bp = SidebarBpState(word);
    const int tp = SidebarTpState(word);
    const bool placement = word & SIDEBAR_LINE_TP_PLACEMENT;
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
    const SourceBreakpointServices services = GetSourceBreakpointServices();
    U32 word = 0;
    if (line.isSourceLine) {
        const CSrcLoc loc{fileNo, U32(line.lineNumber), 0, 0};
        const bool code = editor->IsLineExpandable(docRow);
        if (code)
            word |= SIDEBAR_LINE_CODE;
        if (!code && !IsDocumentModified(fileNo))
            return word;
        const SourceLineBreakpoint bp = services.breakpointOnLine(loc);
        const SourceTracepoint tp = services.tracepointOnLine(loc);
        if (frameIndex > 0) {
            const CSrcLoc frameLoc = stack->GetSelectedFrame().GetSourceLocation();
            if (frameLoc.fileId == fileNo && int(frameLoc.line) == line.lineNumber)
                word |= SIDEBAR_LINE_CALLER_FRAME;
        }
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
        const int bpState = bp.state == BP_STATE_MIXED ? BP_STATE_ON : bp.state;
        const int tpState = tp.state == BP_STATE_MIXED ? BP_STATE_ON : tp.state;
        return word | StateBits(bpState, tpState);
    }
    const U64 address = line.address;
    if (address == ~U64(0))
        return 0;
    const DisassemblyBreakpoint bp = GetDisassemblyBreakpointServices().breakpointAt(address);
    const SourceTracepoint tp = services.tracepointAt(address);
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
        emit SrcLocSelected(loc, 0);
    } else {
        instBp = GetDisassemblyBreakpointServices().breakpointAt(address);
        emit InstSelected(address);
    }
    if (button == Qt::RightButton)
        return;
    if (!line.isSourceLine) {
        const BP_STATES state = instBp.exists ? instBp.state : BP_STATE_OFF;
        int id = state == BP_STATE_OFF ? kSrcCmdBPSet : kSrcCmdBPClear;
        if (instBp.derived && state != BP_STATE_OFF)
            id = state == BP_STATE_ON ? kSrcCmdBPDisable : kSrcCmdBPEnable;
        GetDisassemblyBreakpointServices().runAction(id, address);
        return;
    }
    const SourceBreakpointServices services = GetSourceBreakpointServices();
    const BP_STATES state = services.breakpointOnLine(loc).state;
    services.runLineAction(state == BP_STATE_OFF ? kSrcCmdBPSet : kSrcCmdBPClear, loc);
}

void CSourceWindow::OnDocLineExpansionStateToggled(int)
{
    UpdateSidebar();
    UpdateActions();
}
