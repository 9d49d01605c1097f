/*
 * Translates between the code views and the breakpoint manager. Questions about a line or an
 * address are answered with small mark records copied from the manager's data, clicks become a
 * command id plus a location text for ExecuteCommand, and line edits are passed straight on. No
 * state is kept between calls.
 */
#include "views/breakpoints/BreakpointViewServices.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/NumberFormat.h"
#include "symbols/SourceLocation.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "commands/breakpoints/TracepointRecord.h"

namespace {

SourceTracepoint TracepointMark(const TP& record)
{
    SourceTracepoint mark;
    // Without a tracepoint the mark keeps its default values.
    if (!TracepointExists(record))
        return mark;
    mark.state = record.State;
    mark.startsTrace = record.Op == TP_OP_START_TRACE;
    mark.locationValid = record.SrcLoc.IsValid();
    return mark;
}

// Each action has a source form and an address form, chosen by onSource. Any other id gives -1,
// which both callers take as nothing to run.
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

} // namespace

SourceLineBreakpoint BreakpointManagerViewServices::BreakpointOnLine(const CSrcLoc& location)
{
    const CBreakpointManager* manager = CBreakpointManager::Instance();
    SourceLineBreakpoint result;
    const BP_PROPERTIES record = manager->GetBreakpointOnSrcLoc(location);
    // Off is reported explicitly when no record exists, rather than whatever state the empty
    // record carries.
    result.state = record.Exists() ? record.State : BP_STATE_OFF;
    // Asked separately, because an address breakpoint can lie on a line that has no source record.
    result.addressBreakpointOnLine = manager->HasBreakpointOnSrcLine(location);
    return result;
}

SourceTracepoint BreakpointManagerViewServices::TracepointOnLine(const CSrcLoc& location)
{
    return TracepointMark(CBreakpointManager::Instance()->GetTracepointOnSrcLoc(location));
}

SourceTracepoint BreakpointManagerViewServices::TracepointAt(U64 address)
{
    return TracepointMark(CBreakpointManager::Instance()->GetTracepointAt(address));
}

void BreakpointManagerViewServices::RunLineBreakpointAction(int commandId, const CSrcLoc& location)
{
    const int id = CommandOfAction(commandId, true);
    if (id >= 0)
        ExecuteCommand(id, SrcLocToNumberText(location));
}

void BreakpointManagerViewServices::LinesEdited(const CSrcLoc& at, int delta)
{
    CBreakpointManager::Instance()->AdjustBreakpointsToEdit(at, delta);
}

DisassemblyBreakpoint BreakpointManagerViewServices::BreakpointAt(U64 address)
{
    const BP_PROPERTIES record = CBreakpointManager::Instance()->GetBreakpoint(address);
    DisassemblyBreakpoint result;
    result.exists = record.Exists();
    result.state = record.Exists() ? record.State : BP_STATE_OFF;
    // True when the address belongs to a line whose source breakpoint was aggregated at the last
    // reload.
    result.derived = record.IsDerived;
    return result;
}

void BreakpointManagerViewServices::RunAddressBreakpointAction(int commandId, U64 address)
{
    const int id = CommandOfAction(commandId, false);
    // The command takes its target as text, so the address is written as hex.
    if (id >= 0)
        ExecuteCommand(id, FormatHexValue(address, 0, true, false, false));
}
