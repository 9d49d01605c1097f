/*
 * Carries out the Trace point commands by looking up tracepoints in the breakpoint manager and
 * asking it to store or remove them. A handler first sets the command result to 0, then checks the
 * arguments, then the tracepoint; a failure replaces the result through TraceFail and ends the
 * handler before anything is changed. Setting a point builds a new record from the arguments,
 * while clear, enable and disable share one routine that is given the expected state and the new
 * one.
 */
#include "views/breakpoints/TracepointCommands.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "commands/breakpoints/TracepointRecord.h"

namespace {

// Message numbers for BreakpointDiagText. kTraceAlreadySet also serves enabling a tracepoint that
// is not disabled, and kTraceNotSet serves disabling one that is not on.
enum : int { kTraceInvalidParameter = 32, kTraceAlreadySet = 132, kTraceNotSet = 133 };

void TraceFail(int id, int message, const QString& detail = QString())
{
    SetCommandError(id, BreakpointDiagText(message), detail);
}

void OnTraceSetPoint()
{
    const int id = CommandId::TraceSetPoint;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    const QString operationText = arguments.value(0).trimmed();
    const I64 operation = ParseValueText(operationText);
    // A negative number is refused before the narrowing to U8 below, which would turn -1 into 255.
    if (operation < 0) {
        TraceFail(id, kTraceInvalidParameter, operationText);
        return;
    }
    const QString location = arguments.value(1).trimmed();
    TP record = MakeTracepoint(TP_OPS(U8(operation)), location);
    if (!TracepointExists(record)) {
        TraceFail(id, kTraceInvalidParameter, location);
        return;
    }
    record.State = BP_STATE_ON;
    for (const TP& existing : CBreakpointManager::Instance()->GetTracepoints()) {
        if (record.Addr != ~U64(0) ? existing.Addr == record.Addr
                                   : existing.Addr == ~U64(0) && existing.SrcLoc.IsValid()) {
            TraceFail(id, kTraceAlreadySet);
            return;
        }
        if (record.Addr == ~U64(0) && existing.Addr == ~U64(0))
            break;
    }
    CBreakpointManager::Instance()->SetTracepoints({record});
}

// Clear, enable and disable: the tracepoint must be in the state from
// (any but off for clear), else the command fails with the message.
void SwitchTracepoint(int id, int from, int to, int message)
{
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    TP record = CBreakpointManager::Instance()->GetTracepointByLocation(GetCommandArguments(id).value(0).trimmed());
    const bool matches = from < 0 ? record.State != BP_STATE_OFF : record.State == from;
    // No tracepoint at all is "not set", whatever the command expected.
    if (!TracepointExists(record)) {
        TraceFail(id, kTraceNotSet);
        return;
    }
    if (!matches) {
        TraceFail(id, message);
        return;
    }
    // Off is not stored as a state: the record is removed from the manager instead. Enable and
    // disable keep the record and write it back with the new state.
    if (to == BP_STATE_OFF) {
        CBreakpointManager::Instance()->ClearTracepoints({record});
        return;
    }
    record.State = U8(to);
    CBreakpointManager::Instance()->SetTracepoints({record});
}

// Succeeds with result 0 even if there is nothing to clear, unlike clearing a single point, which
// fails when none is found.
void OnTraceClearAllPoints()
{
    const int id = CommandId::TraceClearAllPoints;
    SetCommandResult(id, 0);
    if (CheckCommandArgumentCount(id, -1))
        CBreakpointManager::Instance()->ClearAllTracepoints();
}

} // namespace

// The lambdas bind each command to its expected and new state. Enabling a point that is already
// on, for example, fails the BP_STATE_DISABLED test and reports kTraceAlreadySet; clear passes -1
// and so accepts a disabled point as well as an active one.
QList<CommandHandlerRow> TracepointCommandHandlerRows()
{
    using namespace CommandId;
    return {
        {TraceSetPoint, [] { OnTraceSetPoint(); }},
        {TraceClearPoint, [] { SwitchTracepoint(TraceClearPoint, -1, BP_STATE_OFF, kTraceNotSet); }},
        {TraceEnablePoint, [] { SwitchTracepoint(TraceEnablePoint, BP_STATE_DISABLED, BP_STATE_ON, kTraceAlreadySet); }},
        {TraceDisablePoint, [] { SwitchTracepoint(TraceDisablePoint, BP_STATE_ON, BP_STATE_DISABLED, kTraceNotSet); }},
        {TraceClearAllPoints, [] { OnTraceClearAllPoints(); }},
    };
}
