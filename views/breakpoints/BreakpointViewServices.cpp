// What the source and disassembly side bars ask of the breakpoint manager,
// answered from its store, and their clicks run as the Break.* commands, so
// that a change made there is echoed in the console like a typed command.
#include "views/breakpoints/BreakpointViewServices.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/NumberFormat.h"
#include "symbols/SourceLocation.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/breakpoints/records/TracepointRecord.h"
#include "views/source/CDisassemblyWindow.h"
#include "views/source/CSourceWindowSideBar.h"

namespace {

SourceLineBreakpoint ManagerLineBreakpoint(const CSrcLoc& location)
{
    const CBreakpointManager* manager = CBreakpointManager::Instance();
    SourceLineBreakpoint result;
    const BP_PROPERTIES record = manager->GetBreakpointOnSrcLoc(location);
    result.state = record.Exists() ? record.State : BP_STATE_OFF;
    result.addressBreakpointOnLine = manager->HasBreakpointOnSrcLine(location);
    return result;
}

SourceTracepoint TracepointMark(const TP& record)
{
    SourceTracepoint mark;
    if (!TracepointExists(record))
        return mark;
    mark.state = record.State;
    mark.startsTrace = record.Op == TP_OP_START_TRACE;
    mark.locationValid = record.SrcLoc.IsValid();
    return mark;
}

SourceTracepoint ManagerTracepointOnLine(const CSrcLoc& location)
{
    return TracepointMark(CBreakpointManager::Instance()->GetTracepointOnSrcLoc(location));
}

SourceTracepoint ManagerTracepointAt(U64 address)
{
    return TracepointMark(CBreakpointManager::Instance()->GetTracepointAt(address));
}

int CommandOfAction(int actionId, bool onSource)
{
    switch (actionId) {
    case CommandId::BPSet:
        return onSource ? CommandId::BreakSetOnSrc : CommandId::BreakSet;
    case CommandId::BPClear:
        return onSource ? CommandId::BreakClearOnSrc : CommandId::BreakClear;
    case CommandId::BPEnable:
        return onSource ? CommandId::BreakEnableOnSrc : CommandId::BreakEnable;
    case CommandId::BPDisable:
        return onSource ? CommandId::BreakDisableOnSrc : CommandId::BreakDisable;
    default:
        return -1;
    }
}

void RunLineCommand(int actionId, const CSrcLoc& location)
{
    const int id = CommandOfAction(actionId, true);
    if (id >= 0)
        ExecuteCommand(id, SrcLocToNumberText(location));
}

void ManagerLinesEdited(const CSrcLoc& at, int delta)
{
    CBreakpointManager::Instance()->AdjustBreakpointsToEdit(at, delta);
}

DisassemblyBreakpoint ManagerBreakpointAt(U64 address)
{
    const BP_PROPERTIES record = CBreakpointManager::Instance()->GetBreakpoint(address);
    DisassemblyBreakpoint result;
    result.exists = record.Exists();
    result.state = record.Exists() ? record.State : BP_STATE_OFF;
    result.derived = record.IsDerived;
    return result;
}

void RunAddressCommand(int actionId, U64 address)
{
    const int id = CommandOfAction(actionId, false);
    if (id >= 0)
        ExecuteCommand(id, FormatHexValue(address, 0, true, false, false));
}

} // namespace

void InstallBreakpointViewServices()
{
    SetSourceBreakpointServices(
        {&ManagerLineBreakpoint, &ManagerTracepointOnLine, &ManagerTracepointAt, &RunLineCommand, &ManagerLinesEdited});
    SetDisassemblyBreakpointServices({&ManagerBreakpointAt, &RunAddressCommand});
}
