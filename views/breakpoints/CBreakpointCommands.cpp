/*
 * Carries out the breakpoint, data breakpoint and vector-catch commands, whether typed or sent by
 * a window. A table pairs command ids with handlers. A handler resets its result, reads the
 * arguments stored under its id, turns them into an address, a source location or a record, checks
 * the present state and passes the change to the breakpoint manager. Arguments must therefore be
 * stored before a handler runs; the edit commands for data breakpoints use this by preparing the
 * clear and set ids and calling the shared handler for each.
 */
#include "views/breakpoints/CBreakpointCommands.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "views/breakpoints/BreakpointSrcLocs.h"
#include "views/breakpoints/CBreakpointManager.h"
#include "views/breakpoints/TracepointCommands.h"
#include "symbols/BreakpointLocations.h"
#include "commands/breakpoints/HexText.h"
#include "commands/breakpoints/WatchpointRecord.h"
#include "target/trace/CodeAnalysis.h"

#include <memory>

namespace {

// The values are passed to BreakpointDiagText to get the message, so they must stay in step with
// its numbering.
enum : int {
    kMessageNoMatch = 27,
    kMessageWrongCount = 31,
    kMessageInvalidParameter = 32,
    kMessageDerived = 72,
    kMessageAlreadySet = 128,
    kMessageNotSet = 129,
    kMessageNotDisabled = 131,
};

CBreakpointManager* Manager()
{
    return CBreakpointManager::Instance();
}

// Only records the error. The caller has to return by itself, or the command would go on.
void Fail(int id, int message, const QString& detail = QString())
{
    SetCommandError(id, BreakpointDiagText(message), detail);
}

BP_TYPES DefaultBreakpointType()
{
    const SysVarEntry* entry = SysVarAt(VAR_BREAKPOINT_TYPE);
    // A missing variable counts as 0, and a value outside the known types falls back to
    // BP_TYPE_ANY, so the cast never yields an unknown type.
    const I64 value = entry ? SysVarValue(entry) : 0;
    return value >= BP_TYPE_ANY && value <= BP_TYPE_MIXED ? BP_TYPES(value) : BP_TYPE_ANY;
}

// The argument resolved to an address; false with the command's error set.
bool ResolveAddress(int id, const QString& text, U64* address)
{
    *address = BreakpointAddressOf(text);
    // All ones means that the text resolved to nothing. The output has been overwritten by then,
    // so callers must not use it after a false result.
    if (*address == ~U64(0)) {
        Fail(id, kMessageInvalidParameter, text);
        return false;
    }
    return true;
}

// A type argument; false with "Invalid parameter: <text>" for anything but
// 0 to 6.
bool ReadType(int id, const QString& text, BP_TYPES* type)
{
    // The range is checked on the 64-bit value before the cast, so a large number cannot be cut
    // down to a valid type.
    const I64 value = ParseValueText(text.trimmed());
    if (value < BP_TYPE_ANY || value > BP_TYPE_MIXED) {
        SetCommandError(id, BreakpointDiagText(kMessageInvalidParameter) + QStringLiteral(": ") + text, QString());
        return false;
    }
    *type = BP_TYPES(value);
    return true;
}

// So that the views can show the breakpoint's instruction.
void DecodeInstructionAt(U64 address)
{
    // Nothing is done when the text is already cached. Otherwise the whole function is analysed,
    // and the single instruction is the fallback when that returns anything but 0.
    if (!IsInstructionTextCached(address) && AnalyzeFunctionAt(address) != 0)
        AnalyzeInstruction(address);
}

void SetOnAddress(int id, const QString& text, BP_TYPES type)
{
    U64 address = 0;
    if (!ResolveAddress(id, text, &address))
        return;
    DecodeInstructionAt(address);
    // Only the same state with the same type counts as already set. A breakpoint that is disabled
    // or has another type is set again with the new values.
    if (Manager()->IsBreakpointInState(address, BP_STATE_ON, type)) {
        Fail(id, kMessageAlreadySet);
        return;
    }
    Manager()->SetBreakpoint(address, BP_STATE_ON, type);
}

BP_STATES DeviceStateAt(U64 address)
{
    const CDevice* device = CDevice::Current();
    // Without a device nothing can be set on it, so BreakClear then fails with the "not set"
    // message.
    if (!device)
        return BP_STATE_OFF;
    // Room for a full list. The copy returns how many entries it filled, and only those are read.
    auto table = std::make_unique<BP[]>(BP_LIST_SIZE);
    const int count = device->BpListCopyUsed(table.get());
    for (int i = 0; i < count; ++i) {
        if (table[i].Addr == address)
            return table[i].State;
    }
    return BP_STATE_OFF;
}

// The source location of the argument; a location error is recorded and
// the (invalid) location returned all the same: it matches no breakpoint.
CSrcLoc ReadSourceLocation(int id, const QString& text)
{
    QString error;
    const CSrcLoc location = ResolveBreakpointSrcLoc(text, &error);
    if (!error.isEmpty())
        SetCommandError(id, error, QString());
    return location;
}

void SetOnSource(int id, const QString& text, BP_TYPES type)
{
    const CSrcLoc location = ReadSourceLocation(id, text);
    // Compares state and type as SetOnAddress does, but for the line as a whole. The test is
    // skipped for an invalid location.
    if (location.IsValid() && Manager()->IsBreakpointOnSrcLocInState(location, BP_STATE_ON, type)) {
        Fail(id, kMessageAlreadySet);
        return;
    }
    Manager()->SetBreakpointOnSrcLoc(location, BP_STATE_ON, type);
}

// Enable and disable: the breakpoint must be in the state from, else the
// command fails with the message; it is set again in the state to.
void SwitchOnAddress(int id, BP_STATES from, BP_STATES to, int message)
{
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    U64 address = 0;
    if (!ResolveAddress(id, GetCommandArguments(id).value(0), &address))
        return;
    const BP_PROPERTIES record = Manager()->GetBreakpoint(address);
    // Enabling a breakpoint that is already on, or one that does not exist, is an error and not a
    // silent success.
    if (record.State != from) {
        Fail(id, message);
        return;
    }
    // The type is taken from the existing breakpoint, since switching must not change it.
    Manager()->SetBreakpoint(address, to, record.PermittedType);
}

void SwitchOnSource(int id, BP_STATES from, BP_STATES to, int message)
{
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const CSrcLoc location = ReadSourceLocation(id, GetCommandArguments(id).value(0));
    const BP_PROPERTIES record = Manager()->GetBreakpointOnSrcLoc(location);
    // A line with some addresses on and some disabled is both: its partly
    // ticked check box enables it, and it can be disabled.
    if (record.State != from && record.State != BP_STATE_MIXED) {
        Fail(id, message);
        return;
    }
    Manager()->SetBreakpointOnSrcLoc(location, to, record.PermittedType);
}

} // namespace

// Every handler starts with the result 0: a failure sets -1, and a result
// left from an earlier failed run must not stick to a later one.
CBreakpointCommands::CBreakpointCommands(QObject* parent) : QObject(parent) {}

QList<CommandHandlerRow> CBreakpointCommands::CommandHandlerRows()
{
    using namespace CommandId;
    // Turns a member function into a plain callable. The callable holds this object's pointer, so
    // the object has to outlive the table it is registered in.
    const auto of = [this](void (CBreakpointCommands::*handler)()) { return [this, handler] { (this->*handler)(); }; };
    // The data breakpoint commands share one handler and differ only in the id, from which it
    // derives the arguments and the target state.
    const auto data = [this](int id) { return [this, id] { OnActionBreakSetOnData(id); }; };
    return TracepointCommandHandlerRows() + QList<CommandHandlerRow>{
        {BreakSet, of(&CBreakpointCommands::OnActionBreakSetTriggered)},
        {BreakSetEx, of(&CBreakpointCommands::OnActionBreakSetExTriggered)},
        {BreakClear, of(&CBreakpointCommands::OnActionBreakClearTriggered)},
        {BreakEnable, of(&CBreakpointCommands::OnActionBreakEnableTriggered)},
        {BreakDisable, of(&CBreakpointCommands::OnActionBreakDisableTriggered)},
        {BreakSetOnSrc, of(&CBreakpointCommands::OnActionBreakSetOnSrcTriggered)},
        {BreakSetOnSrcEx, of(&CBreakpointCommands::OnActionBreakSetOnSrcExTriggered)},
        {BreakClearOnSrc, of(&CBreakpointCommands::OnActionBreakClearOnSrcTriggered)},
        {BreakEnableOnSrc, of(&CBreakpointCommands::OnActionBreakEnableOnSrcTriggered)},
        {BreakDisableOnSrc, of(&CBreakpointCommands::OnActionBreakDisableOnSrcTriggered)},
        {BreakSetOnData, data(BreakSetOnData)},
        {BreakClearOnData, data(BreakClearOnData)},
        {BreakEnableOnData, data(BreakEnableOnData)},
        {BreakDisableOnData, data(BreakDisableOnData)},
        {BreakSetOnSymbol, data(BreakSetOnSymbol)},
        {BreakClearOnSymbol, data(BreakClearOnSymbol)},
        {BreakEnableOnSymbol, data(BreakEnableOnSymbol)},
        {BreakDisableOnSymbol, data(BreakDisableOnSymbol)},
        {BreakEdit, of(&CBreakpointCommands::OnActionBreakEditTriggered)},
        {BreakEditOnData, of(&CBreakpointCommands::OnActionBreakEditOnDataTriggered)},
        {BreakEditOnSymbol, of(&CBreakpointCommands::OnActionBreakEditOnSymbolTriggered)},
        {BreakSetVectorCatch, of(&CBreakpointCommands::OnActionBreakSetVectorCatchTriggered)},
        {BreakSetType, of(&CBreakpointCommands::OnActionBreakSetTypeTriggered)},
        {BreakSetCommand, of(&CBreakpointCommands::OnActionBreakSetCommandTriggered)},
        {BreakSetCommandOnAddr, of(&CBreakpointCommands::OnActionBreakSetCommandOnAddrTriggered)},
        {BreakClearAll, of(&CBreakpointCommands::OnActionBreakClearAllTriggered)},
        {BreakClearAllOnData, of(&CBreakpointCommands::OnActionBreakClearAllOnDataTriggered)},
    };
}

// ---------------------------------------------------------------- On an address

void CBreakpointCommands::OnActionBreakSetTriggered()
{
    const int id = CommandId::BreakSet;
    SetCommandResult(id, 0);
    const QString text = GetCommandArguments(id).value(0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    // The short form takes its type from the user's default; BreakSetEx takes it from the second
    // argument.
    SetOnAddress(id, text, DefaultBreakpointType());
}

void CBreakpointCommands::OnActionBreakSetExTriggered()
{
    const int id = CommandId::BreakSetEx;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    BP_TYPES type = BP_TYPE_ANY;
    U64 address = 0;
    // The address is checked here so that a bad address is reported before a bad type.
    // SetOnAddress resolves the text again by itself.
    if (!ResolveAddress(id, arguments.value(0), &address) || !ReadType(id, arguments.value(1), &type))
        return;
    SetOnAddress(id, arguments.value(0), type);
}

void CBreakpointCommands::OnActionBreakClearTriggered()
{
    const int id = CommandId::BreakClear;
    SetCommandResult(id, 0);
    const QString text = GetSingleCommandArgument(id);
    U64 address = 0;
    if (!ResolveAddress(id, text, &address))
        return;
    // A derived breakpoint belongs to one set on a source location and has to be cleared there
    // with BreakClearOnSrc. The window's Set/Clear dialog chooses its command by the same flag.
    if (Manager()->GetBreakpoint(address).IsDerived) {
        Fail(id, kMessageDerived);
        return;
    }
    // Asks the device's own list and not the manager's record: properties can be stored for an
    // address the device does not hold.
    if (DeviceStateAt(address) == BP_STATE_OFF) {
        Fail(id, kMessageNotSet, text);
        return;
    }
    Manager()->ClearBreakpoint(address);
}

void CBreakpointCommands::OnActionBreakEnableTriggered()
{
    // Enabling accepts only a disabled breakpoint, so one that is off must be set instead.
    SwitchOnAddress(CommandId::BreakEnable, BP_STATE_DISABLED, BP_STATE_ON, kMessageNotDisabled);
}

void CBreakpointCommands::OnActionBreakDisableTriggered()
{
    SwitchOnAddress(CommandId::BreakDisable, BP_STATE_ON, BP_STATE_DISABLED, kMessageNotSet);
}

// ---------------------------------------------------------------- On a source location

void CBreakpointCommands::OnActionBreakSetOnSrcTriggered()
{
    const int id = CommandId::BreakSetOnSrc;
    SetCommandResult(id, 0);
    const QString text = GetCommandArguments(id).value(0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    SetOnSource(id, text, DefaultBreakpointType());
    SetCommandResult(id, 0);
}

void CBreakpointCommands::OnActionBreakSetOnSrcExTriggered()
{
    const int id = CommandId::BreakSetOnSrcEx;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    BP_TYPES type = BP_TYPE_ANY;
    // The type is checked first here, so a wrong type is reported even when the location is wrong
    // as well.
    if (!ReadType(id, arguments.value(1), &type))
        return;
    SetOnSource(id, arguments.value(0), type);
}

void CBreakpointCommands::OnActionBreakClearOnSrcTriggered()
{
    const int id = CommandId::BreakClearOnSrc;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const CSrcLoc location = ReadSourceLocation(id, GetCommandArguments(id).value(0));
    // Every state but off can be cleared, including disabled and mixed.
    if (Manager()->GetBreakpointOnSrcLoc(location).State == BP_STATE_OFF) {
        Fail(id, kMessageNotSet);
        return;
    }
    Manager()->ClearBreakpointOnSrcLoc(location);
}

void CBreakpointCommands::OnActionBreakEnableOnSrcTriggered()
{
    SwitchOnSource(CommandId::BreakEnableOnSrc, BP_STATE_DISABLED, BP_STATE_ON, kMessageNotDisabled);
}

void CBreakpointCommands::OnActionBreakDisableOnSrcTriggered()
{
    SwitchOnSource(CommandId::BreakDisableOnSrc, BP_STATE_ON, BP_STATE_DISABLED, kMessageNotSet);
}

// ---------------------------------------------------------------- Data breakpoints

void CBreakpointCommands::OnActionBreakSetOnData(int id)
{
    SetCommandResult(id, 0);
    const QStringList arguments = GetCommandArguments(id);
    if (arguments.isEmpty()) {
        Fail(id, kMessageWrongCount);
        return;
    }
    const int target = BreakCommandTargetState(id);
    // Starts out invalid, so that a record the arguments do not fill cannot pass for a real one.
    WP record = InvalidWatchpoint();
    // Parsing also serves the commands that only look up existing records, since it finds the bad
    // argument for the error message.
    int form = ParseWatchpointArgs(record, arguments);
    // A function names no data: the expression form then gives the invalid
    // record, which no table ever held.
    if (form == 1 && record.InTable == 0)
        form = -1;
    // A negative form encodes the position of the bad argument: -1 names argument 0, and -3 names
    // argument 2. The function case above is turned into -1 and so reports the expression.
    if (form < 0) {
        Fail(id, kMessageInvalidParameter, arguments.value(-form - 1));
        return;
    }
    QList<WP> list;
    // With the target state on, the record is built from the arguments and need not exist yet.
    // With any other target, the arguments serve as a search, and each match gets the new state.
    if (target == BP_STATE_ON) {
        record.State = BP_STATE_ON;
        list.append(record);
    } else {
        list = Manager()->FindWatchpointsByArgs(arguments);
        for (WP& found : list)
            found.State = BP_STATES(target);
    }
    // Only a search can end up empty; the set path has just added its record.
    if (list.isEmpty()) {
        Fail(id, kMessageNoMatch);
        return;
    }
    // Off removes the records from the table, while the other states write them back.
    if (target == BP_STATE_OFF)
        Manager()->ClearWatchpoints(list);
    else
        Manager()->SetWatchpoints(list);
}

void CBreakpointCommands::OnActionBreakEditOnDataTriggered()
{
    SetCommandResult(CommandId::BreakEditOnData, 0);
    const QStringList arguments = GetCommandArguments(CommandId::BreakEditOnData);
    // The clear and set steps report on their own rows: a call without
    // arguments must fail on this one, not vanish.
    if (arguments.isEmpty()) {
        Fail(CommandId::BreakEditOnData, kMessageWrongCount);
        return;
    }
    // Address and mask alone identify the old breakpoint; access type, width and match value may
    // be the very things being edited. Both lists must be stored before the calls, since the
    // shared handler reads them by id.
    StoreCommandArguments(CommandId::BreakClearOnData, arguments.mid(0, 2));
    StoreCommandArguments(CommandId::BreakSetOnData, arguments);
    // Clearing comes first, so that the old entry does not stand next to the new one. If nothing
    // matches, that failure is recorded under the clear id and the set step still runs.
    OnActionBreakSetOnData(CommandId::BreakClearOnData);
    OnActionBreakSetOnData(CommandId::BreakSetOnData);
}

void CBreakpointCommands::OnActionBreakEditOnSymbolTriggered()
{
    SetCommandResult(CommandId::BreakEditOnSymbol, 0);
    const QStringList arguments = GetCommandArguments(CommandId::BreakEditOnSymbol);
    if (arguments.isEmpty()) {
        Fail(CommandId::BreakEditOnSymbol, kMessageWrongCount);
        return;
    }
    // The expression alone identifies the breakpoint here, where the address form needs two
    // arguments. The clear step must have it before the handler is called.
    FormatCommandEcho(CommandId::BreakClearOnSymbol, arguments.value(0));
    OnActionBreakSetOnData(CommandId::BreakClearOnSymbol);
    StoreCommandArguments(CommandId::BreakSetOnSymbol, arguments);
    OnActionBreakSetOnData(CommandId::BreakSetOnSymbol);
}

// ---------------------------------------------------------------- Properties

void CBreakpointCommands::OnActionBreakEditTriggered()
{
    const int id = CommandId::BreakEdit;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    // Starts from the stored record, so the fields this command has no argument for keep their
    // values.
    BP_PROPERTIES record = Manager()->GetBreakpointByLocation(arguments.value(0));
    if (!record.Exists()) {
        Fail(id, kMessageNotSet, arguments.value(0));
        return;
    }
    // The fields are overwritten one by one, without asking whether an argument was given: a
    // missing one reads as empty and empties its field.
    record.Condition = arguments.value(1);
    bool ok = false;
    const bool onChange = ParseBoolText(arguments.value(2), &ok);
    // Text that is not a boolean word is read as a number, where anything but 0 means true. Text
    // that is neither counts as false.
    record.TriggerOnChange = ok ? onChange : arguments.value(2).trimmed().toLongLong() != 0;
    // Text that is no unsigned number gives a skip count of 0.
    record.SkipCount = I32(arguments.value(3).trimmed().toUInt());
    // The command has no argument for this flag. The window's edit dialog writes its own value
    // after the command has run.
    record.ReloadSkip = false;
    record.TaskName = arguments.value(4);
    record.ConsoleMsg = arguments.value(5);
    record.PopupMsg = arguments.value(6);
    // The command has no script-function argument: the one the breakpoint
    // has stays.
    Manager()->UpdateBreakpoint(record);
}

void CBreakpointCommands::OnActionBreakSetTypeTriggered()
{
    const int id = CommandId::BreakSetType;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    const BP_PROPERTIES record = Manager()->GetBreakpointByLocation(arguments.value(0));
    if (!record.Exists()) {
        Fail(id, kMessageNotSet, arguments.value(0));
        return;
    }
    // Checked against the same limits as ReadType, but the bad text goes into the error's detail
    // and not into the message itself.
    const I64 type = ParseValueText(arguments.value(1).trimmed());
    if (type < BP_TYPE_ANY || type > BP_TYPE_MIXED) {
        Fail(id, kMessageInvalidParameter, arguments.value(1));
        return;
    }
    // The breakpoint is set again in the form it already has and with its present state, so a
    // disabled one stays disabled while its type changes.
    if (record.IsOnSrcLoc())
        Manager()->SetBreakpointOnSrcLoc(record.SrcLoc, record.State, BP_TYPES(type));
    else
        Manager()->SetBreakpoint(record.Address, record.State, BP_TYPES(type));
}

void CBreakpointCommands::OnActionBreakSetCommandTriggered()
{
    const int id = CommandId::BreakSetCommand;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    BP_PROPERTIES record = Manager()->GetBreakpointByLocation(arguments.value(0));
    if (!record.Exists()) {
        Fail(id, kMessageNotSet, arguments.value(0));
        return;
    }
    // Only the callback changes; condition, counts and messages stay as stored. An empty argument
    // leaves the breakpoint without one.
    record.ScriptCallback = arguments.value(1);
    Manager()->UpdateBreakpoint(record);
}

void CBreakpointCommands::OnActionBreakSetCommandOnAddrTriggered()
{
    const int id = CommandId::BreakSetCommandOnAddr;
    SetCommandResult(id, 0);
    if (!CheckCommandArgumentCount(id, -1))
        return;
    const QStringList arguments = GetCommandArguments(id);
    U64 address = 0;
    // Takes a hexadecimal address only. Symbol names and source lines, which BreakSetCommand finds
    // through the location lookup, are refused here.
    if (!ReadHexNumber(arguments.value(0), &address)) {
        Fail(id, kMessageInvalidParameter, arguments.value(0));
        return;
    }
    BP_PROPERTIES record = Manager()->GetBreakpoint(address);
    if (!record.Exists()) {
        Fail(id, kMessageNotSet, arguments.value(0));
        return;
    }
    record.ScriptCallback = arguments.value(1);
    Manager()->UpdateBreakpoint(record);
}

void CBreakpointCommands::OnActionBreakSetVectorCatchTriggered()
{
    const int id = CommandId::BreakSetVectorCatch;
    SetCommandResult(id, 0);
    const QString text = GetSingleCommandArgument(id).trimmed();
    bool ok = false;
    const qulonglong mask = ToUInt64CRules(text, &ok);
    // Parsed as 64 bits and then compared, so 0x100000000 is refused. Cut to 32 bits it would
    // become 0 and switch off every catch.
    if (!ok || mask > 0xFFFFFFFFull) {
        Fail(id, kMessageInvalidParameter);
        return;
    }
    // The mask replaces the previous one as a whole, so a caller that wants to change one catch
    // has to send the others along.
    Manager()->WriteVectorCatch(U32(mask));
}

void CBreakpointCommands::OnActionBreakClearAllTriggered()
{
    SetCommandResult(CommandId::BreakClearAll, 0);
    if (CheckCommandArgumentCount(CommandId::BreakClearAll, -1))
        Manager()->ClearAllBreakpoints();
}

void CBreakpointCommands::OnActionBreakClearAllOnDataTriggered()
{
    SetCommandResult(CommandId::BreakClearAllOnData, 0);
    if (CheckCommandArgumentCount(CommandId::BreakClearAllOnData, -1))
        Manager()->ClearAllWatchpoints();
}
