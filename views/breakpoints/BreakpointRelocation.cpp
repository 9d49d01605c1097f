// Moving breakpoints when a source file is edited (lines inserted or
// removed shift the breakpoints behind the edit) and when the same program
// is opened again after a rebuild (everything is set again, moved to the
// nearest line or instruction with code, and a code breakpoint whose code
// text changed comes back disabled).
#include "views/breakpoints/CBreakpointManager.h"

#include "symbols/SourceLocation.h"
#include "target/CoreModule.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "commands/breakpoints/TracepointRecord.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "target/trace/CodeAnalysis.h"

namespace {

// The address itself when an instruction starts there, else the next
// instruction's when the core can find it.
U64 InstructionStartAt(U64 address)
{
    if (!Core::IsInitialized() || Core::IsInstructionAt(address))
        return address;
    U64 next = 0;
    return Core::FindNextInstAddr(address, &next) >= 0 ? next : address;
}

} // namespace

void CBreakpointManager::AdjustBreakpointsToEdit(const CSrcLoc& editLocation, int delta)
{
    QList<BP_PROPERTIES> moved;
    for (const BP_PROPERTIES& record : GetBreakpoints(false)) {
        if (record.IsOnSrcLoc() && record.SrcLoc.fileId == editLocation.fileId
            && record.SrcLoc.line >= editLocation.line)
            moved.append(record);
    }
    // All are cleared before any is set again, so that moving one onto the
    // former line of another does not remove it.
    for (const BP_PROPERTIES& record : moved)
        ClearBreakpointOnSrcLoc(record.SrcLoc);
    for (const BP_PROPERTIES& record : moved) {
        CSrcLoc location = record.SrcLoc;
        location.line = U32(I64(location.line) + delta);
        SetBreakpointOnSrcLoc(location, record.State, record.PermittedType);
    }
}

void CBreakpointManager::ReloadBreakpointsForProgram()
{
    const QList<BP_PROPERTIES> code = GetBreakpoints(true);
    const QList<WP> data = m_store.GetWatchpoints();
    const QList<TP> trace = m_store.GetTracepoints();
    ClearAllBreakpoints();
    ClearAllWatchpoints();
    ClearAllTracepoints();
    for (const BP_PROPERTIES& record : code) {
        if (record.IsOnSrcLoc())
            RelocateSourceBreakpoint(record);
        else
            RelocateAddressBreakpoint(record);
    }
    for (const WP& record : data)
        RelocateWatchpoint(record);
    for (const TP& record : trace) {
        if (record.SrcLoc.IsValid())
            RelocateSourceTracepoint(record);
        else
            RelocateAddressTracepoint(record);
    }
    WriteVectorCatch(CurrentVectorCatchMask());
}

void CBreakpointManager::RelocateSourceBreakpoint(BP_PROPERTIES record)
{
    const CSrcLoc location = MoveToCodeLine(record.SrcLoc);
    if (!location.IsValid())
        return;
    SrcLocOpenInSourceWindow(location, true);
    const QString text = SrcLocTextLine(location).simplified();
    const BP_STATES state = text != record.Source ? BP_STATE_DISABLED : record.State;
    record.SrcLoc = location;
    SetBreakpointOnSrcLoc(location, state, record.PermittedType);
    record.State = state;
    // The device holds the addresses only once the jobs are processed: the
    // properties wait in the store until then.
    m_store.StoreBreakpoint(record, true);
    Refresh();
}

void CBreakpointManager::RelocateAddressBreakpoint(BP_PROPERTIES record)
{
    const U64 address = InstructionStartAt(record.Address);
    const QString text = GetInstructionText(record.Address).simplified();
    const BP_STATES state = text != record.Source ? BP_STATE_DISABLED : record.State;
    record.Address = address;
    record.State = state;
    SetBreakpoint(address, state, record.PermittedType);
    m_store.StoreBreakpoint(record, true);
    Refresh();
}

void CBreakpointManager::RelocateWatchpoint(const WP& record)
{
    const QString expression = WatchpointExpressionText(record);
    if (expression.isEmpty())
        return;
    const WP moved = MakeWatchpointOnSymbol(expression, record.State, record.AccessType, record.AccessWidth,
                                            U32(record.Data), record.DataMask);
    if (IsWatchpointValid(moved))
        SetWatchpoint(moved);
}

void CBreakpointManager::RelocateSourceTracepoint(TP record)
{
    const CSrcLoc moved = MoveToCodeLine(CSrcLoc{record.SrcLoc.fileId, record.SrcLoc.line, record.SrcLoc.column, 0});
    record.SrcLoc = CSrcLoc{moved.fileId, moved.line, moved.column, record.SrcLoc.fourth};
    SetTracepoint(record);
}

void CBreakpointManager::RelocateAddressTracepoint(TP record)
{
    record.Addr = InstructionStartAt(record.Addr);
    SetTracepoint(record);
}
