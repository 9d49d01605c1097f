// What the main window does when a system variable or preference changes:
// session settings reach the device, the running memory zone is checked
// against the device's zones, the break symbol is resolved, and the trace
// timestamp settings are kept consistent with the timestamp format.
#include "session/CSessionHandlers.h"
#include "views/terminal/CTerminalWindow.h"

#include "commands/CProject.h"
#include "commands/CommandDispatch.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "mainwindow/SessionMainWindow.h"
#include "session/SessionTexts.h"
#include "session/TraceSourceValues.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "target/CDevice.h"
#include "target/CDeviceTrace.h"
#include "target/CoreModule.h"
#include "views/breakpoints/CBreakpointManager.h"

#include <atomic>

namespace {

constexpr int ID_EDIT_PREFERENCE = 22;
// The change reactions below also record their errors under this id, so a rejected symbol or zone
// shows up as a failure of the edit command.
constexpr int ID_EDIT_SYSVAR = 23;
// Values of PREF_TIMESTAMP_FORMAT. The reactions below treat cycles and time as formats that
// depend on timestamps, and instruction count as the one to fall back to.
constexpr I64 kFormatInstructionCount = 1;
constexpr I64 kFormatCycles = 2;
constexpr I64 kFormatTime = 3;
// The comparison is strict: 61401 itself is refused and 61402 is the first version accepted.
constexpr U32 kTracePortWidthVersion = 61401;

// Copies of two trace variables, refreshed by OnSysVarChanged and returned by the getters below.
// Being atomic, they can be read from another thread without a lock. The initial values hold until
// the first change arrives.
std::atomic<U64> g_traceCoreClock{100000000};
std::atomic<U64> g_traceMaxInstCount{10000000};

} // namespace

U64 TraceCoreClockHz()
{
    return g_traceCoreClock.load();
}

U64 TraceMaxInstCount()
{
    return g_traceMaxInstCount.load();
}

void CSessionHandlers::OnActionEditSysVarTriggered()
{
    RunEditSysVarCommand(ID_EDIT_SYSVAR);
}

void CSessionHandlers::OnActionEditPreferenceTriggered()
{
    RunEditSysVarCommand(ID_EDIT_PREFERENCE);
}

// Both edit commands run through here: look up the variable, parse and store the value, announce
// the change, then settle the echo. Every rejection returns before anything is stored or
// announced.
void CSessionHandlers::RunEditSysVarCommand(int id)
{
    // Besides the variable and its value the call may say whether to echo
    // it (and, for a preference, first whether to store it in the saved copy
    // too), beyond the two parameters of the script function.
    const bool preference = id == ID_EDIT_PREFERENCE;
    const QStringList arguments = GetCommandArguments(id);
    if (arguments.size() < 2 || arguments.size() > (preference ? 4 : 3)) {
        SetCommandError(id, DiagText(31), QString());
        return;
    }
    // Success is assumed from here on, and later rejections overwrite it with -1. A wrong argument
    // count has already returned with only an error.
    SetCommandResult(id, 0);
    const QString name = arguments.value(0);
    const QString valueText = arguments.value(1);
    SysVarEntry* entry = FindSysVar(name);
    // The preference command refuses an index below SYSVAR_FIRST_PREFERENCE, whereas the
    // system-variable command accepts either kind.
    if (!entry || !entry->type || !entry->type->parse
        || (preference && SysVarIndex(entry) < SYSVAR_FIRST_PREFERENCE)) {
        SetCommandResult(id, -1);
        SetCommandError(id, DiagText(preference ? 55 : 56), QuoteIfNeeded(name));
        return;
    }
    // Only a preference has this argument. For a system variable the third argument is already the
    // echo choice, so it must not be read as a request to save.
    const bool alsoSaved = preference && arguments.size() > 2 && ParseBoolText(arguments.at(2));
    U64 value = 0;
    // A string is stored by its parser and value stays 0, so the announcements below carry 0 for
    // it. Reactions to string variables therefore fetch the text with SysVarText.
    if (SysVarIsString(entry)) {
        SysVarParseBuffer(entry, alsoSaved ? 1 : 0, valueText.toLatin1().constData());
    } else {
        bool ok = false;
        value = SysVarValueFromText(entry, valueText, &ok);
        // Only what the registry declares: a depth limit of four billion,
        // once stored, would be read (and saved) as one.
        if (!ok || !SysVarValueAllowed(entry, value)) {
            SetCommandResult(id, -1);
            SetCommandError(id, DiagText(32), QuoteIfNeeded(valueText));
            return;
        }
        SysVarSetValue(entry, value, alsoSaved);
    }
    // Without a main window the value is still stored, but nobody is told. A preference set
    // through the system-variable command gets both announcements, one set through the preference
    // command only the second.
    if (Main()) {
        const int index = SysVarIndex(entry);
        if (!preference)
            Main()->AnnounceSysVarEdited(index, I64(value));
        // A preference reaches the windows' settings whichever command set
        // it: the windows' own toggles go through Edit.SysVar.
        if (index >= SYSVAR_FIRST_PREFERENCE)
            Main()->AnnounceUserPreferenceEdited(index, I64(value));
    }
    // The echo choice is the last optional argument: index 3 for a preference, 2 otherwise. The
    // echo is dropped only for a recognised false word; a missing or unrecognised argument keeps
    // it.
    const int echoAt = preference ? 3 : 2;
    bool isWord = false;
    if (arguments.size() > echoAt && !ParseBoolText(arguments.at(echoAt), &isWord) && isWord)
        ClearCommandArguments(id);
    else
        FormatCommandEcho(id, name, valueText);
}

void CSessionHandlers::OnSysVarEdited(int index, I64 value)
{
    OnSysVarChanged(index, value);
}

// Several reactions, CheckTraceSource among them, read the stored variables instead of the value
// passed in, so the new value must be stored before this is called.
void CSessionHandlers::OnSysVarChanged(int index, I64 value)
{
    switch (index) {
    case VAR_BREAK_AT_THIS_SYMBOL:
        OnSysVarBreakAtThisSymbolChanged();
        break;
    case VAR_BREAKPOINT_TYPE:
        CBreakpointManager::Instance()->ApplyBreakpointType(BP_TYPES(value));
        break;
    case VAR_MEM_ZONE_RUNNING:
        // Checked only while connected, because without a device there are no zones to match and
        // ApplyRunningMemZone would clear the chosen name.
        if (CDevice* device = CDevice::Current(); device && device->IsConnected())
            ApplyRunningMemZone(true);
        break;
    case VAR_RESET_MODE:
        OnSysVarResetModeChanged(value);
        break;
    case VAR_TRACE_SOURCE:
        CheckTraceSource();
        CTerminalWindow::Instance()->SetCaptureSWO(value == 3);
        break;
    case VAR_TRACE_PORT_WIDTH: {
        CDevice* device = CDevice::Current();
        if (device && device->GetTraxoLibVersion() > kTracePortWidthVersion)
            break;
        WriteLogMessage("Configuration of the trace port width is not supported by this version of the Traxo "
                        "library. Please update to version 6.14b or later.",
                        MSG_ERROR | MSG_TO_ALL);
        ResetSysVar(VAR_TRACE_PORT_WIDTH);
        break;
    }
    case VAR_TRACE_PORT_DELAY_0:
    case VAR_TRACE_PORT_DELAY_1:
    case VAR_TRACE_PORT_DELAY_2:
    case VAR_TRACE_PORT_DELAY_3:
        OnSysVarTracePortDelayChanged(index, value);
        break;
    case VAR_TRACE_CORE_CLOCK:
        // Zero is replaced by 1, so TraceCoreClockHz never returns 0 and can serve as a divisor.
        g_traceCoreClock = value == 0 ? 1 : U64(value);
        break;
    case VAR_TRACE_TIMESTAMPS_ENABLED:
        if (value == 0)
            OnTraceTimestampsDisabled();
        break;
    case VAR_TRACE_MAX_INST_CNT:
        g_traceMaxInstCount = U64(value);
        break;
    default:
        break;
    }
}

void CSessionHandlers::OnUserPreferenceChanged(int index, I64 value)
{
    if (index == PREF_TIMESTAMP_FORMAT)
        OnPreferenceTimestampFormatChanged(value);
}

// ---------------------------------------------------------------- Break symbol

void CSessionHandlers::OnSysVarBreakAtThisSymbolChanged()
{
    const QString text = SysVarText(SysVarAt(VAR_BREAK_AT_THIS_SYMBOL));
    // Without a program file there is nothing to resolve the symbol against, so the text is kept
    // without an error.
    if (!GetProgramFilePath().isEmpty()) {
        const CSymbol symbol = CExpression::EvaluateText(text, ExpressionContext::Current());
        if (!symbol.IsValid())
            SetCommandError(ID_EDIT_SYSVAR, DiagText(51), QString());
    }
    // Also runs after a failed evaluation, so the device is sent an address for the new text and
    // does not simply keep the one from the previous symbol.
    UpdateBreakAtSymbolAddress(text);
}

void CSessionHandlers::UpdateBreakAtSymbolAddress(const QString& text)
{
    // All ones means no break address. It is what the device receives when the text is blank or no
    // program is set.
    U64 address = ~U64(0);
    if (!text.trimmed().isEmpty() && !GetProgramFilePath().isEmpty())
        address = GetAddrOfExpression(text.trimmed());
    // The device compares the halt address with it: an instruction address
    // (a Thumb function's symbol has bit 0 set).
    if (address != ~U64(0)) {
        // Rounds down to an instruction boundary, with 2 as the fallback alignment: 0x8001 % 2 is
        // 1, so 0x8001 becomes 0x8000. The all-ones marker is kept out of this, since rounding
        // would turn it into an ordinary address.
        const U32 alignment = Core::IsInitialized() && Core::GetInstAlignment() ? Core::GetInstAlignment() : 2;
        address -= address % alignment;
    }
    if (CDevice* device = CDevice::Current())
        device->SetConfigParamAsync(DCP_BREAK_ADDR, I64(address));
}

// ---------------------------------------------------------------- Memory zones

QString CSessionHandlers::MemZoneErrorText(bool plain) const
{
    const QString zone = SysVarText(SysVarAt(VAR_MEM_ZONE_RUNNING));
    char buffer[512] = {};
    const QByteArray zoneText = zone.toLatin1();
    // The plain form leaves out the kind prefix that DiagMessageFormat adds.
    QString text = plain ? DiagText(107, zone)
                         : QString::fromLatin1(DiagMessageFormat(107, buffer, int(sizeof buffer), zoneText.constData()));
    CDevice* device = CDevice::Current();
    const std::vector<std::string> zones = device ? device->GetMemZones() : std::vector<std::string>();
    if (!zones.empty()) {
        QStringList names;
        for (const std::string& name : zones)
            names.append(QString::fromStdString(name));
        text += QStringLiteral(". Available memory zones: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    return text;
}

void CSessionHandlers::ApplyRunningMemZone(bool asCommandError)
{
    const QString zone = SysVarText(SysVarAt(VAR_MEM_ZONE_RUNNING));
    // These two settings name no particular zone, so they are accepted without asking the device.
    if (zone.isEmpty() || zone == QLatin1String("Default"))
        return;
    CDevice* device = CDevice::Current();
    const std::vector<std::string> zones = device ? device->GetMemZones() : std::vector<std::string>();
    // The name must match a device zone exactly, including case. Finding one ends the check and
    // leaves the setting alone.
    for (const std::string& name : zones) {
        if (QString::fromStdString(name) == zone)
            return;
    }
    if (asCommandError)
        SetCommandError(ID_EDIT_SYSVAR, MemZoneErrorText(true), QString());
    else
        WriteLogError(MemZoneErrorText(true));
    // Cleared only after the error has been reported, because MemZoneErrorText reads the rejected
    // name from this same variable.
    SysVarParseBuffer(SysVarAt(VAR_MEM_ZONE_RUNNING), 0, "");
}

// ---------------------------------------------------------------- Trace

void CSessionHandlers::OnSysVarTracePortDelayChanged(int index, I64 value)
{
    // Delays are kept in steps of 50, rounded toward zero: 120 % 50 is 20, so 120 becomes 100, and
    // 49 becomes 0.
    const I64 rounded = value - value % 50;
    // Must be stored before the loop below, which takes all four delays from the variables and
    // would otherwise send the unrounded one.
    if (rounded != value)
        SysVarSetValue(SysVarAt(index), U64(rounded), false);
    CDevice* device = CDevice::Current();
    if (!device || !device->IsConnected())
        return;
    I32 delays[4];
    // Relies on the four delay variables having consecutive indices. The command carries all four,
    // even though only one has changed.
    for (int i = 0; i < 4; ++i)
        delays[i] = I32(SysVar(VAR_TRACE_PORT_DELAY_0 + i));
    const QByteArray command = FormatTraceSampleAdjustCmd(delays, int(SysVar(VAR_TRACE_PORT_WIDTH)));
    device->ExecTraxoCmdAsync(command.constData());
}

void CSessionHandlers::CheckTraceSource()
{
    // The buffer source is not combined with time or cycles. This runs when either the source or
    // the format changes, so the conflict is caught from both sides. Once the format is
    // instruction count, a repeated call returns here at once.
    const I64 format = SysVar(PREF_TIMESTAMP_FORMAT);
    if (SysVar(VAR_TRACE_SOURCE) != trace_source::kBuffer || (format != kFormatTime && format != kFormatCycles))
        return;
    char buffer[512] = {};
    const QByteArray formatText = SysVarValueTextByIndex(PREF_TIMESTAMP_FORMAT, format).toLatin1();
    WriteLogInfo(QString::fromLatin1(
        DiagPlainMessageFormat(140, buffer, int(sizeof buffer), formatText.constData(), "TRACE_SOURCE_ETB")));
    SetPreferenceAndRun(PREF_TIMESTAMP_FORMAT, kFormatInstructionCount, false, false);
}

void CSessionHandlers::OnTraceTimestampsDisabled()
{
    // Time and cycles cannot stay selected without timestamps, so the format drops to instruction
    // count. The opposite change, choosing one of them while timestamps are off, is handled by
    // OnPreferenceTimestampFormatChanged, which turns timestamps on.
    const I64 format = SysVar(PREF_TIMESTAMP_FORMAT);
    if (format != kFormatTime && format != kFormatCycles)
        return;
    char buffer[512] = {};
    const QByteArray current = SysVarValueTextByIndex(PREF_TIMESTAMP_FORMAT, format).toLatin1();
    const QByteArray next = SysVarValueTextByIndex(PREF_TIMESTAMP_FORMAT, kFormatInstructionCount).toLatin1();
    WriteLogInfo(QString::fromLatin1(
        DiagPlainMessageFormat(139, buffer, int(sizeof buffer), current.constData(), next.constData())));
    SetPreferenceAndRun(PREF_TIMESTAMP_FORMAT, kFormatInstructionCount, false, true);
}

void CSessionHandlers::OnPreferenceTimestampFormatChanged(I64 value)
{
    // Comes first because it may replace the format, which is why the format is read again
    // afterwards. With the buffer source and a new value of 3, the format drops to 1 and
    // timestamps are not switched on for it.
    CheckTraceSource();
    const I64 format = SysVar(PREF_TIMESTAMP_FORMAT);
    if (SysVar(VAR_TRACE_TIMESTAMPS_ENABLED) == 0 && (format == kFormatTime || format == kFormatCycles))
        SetSysVarAndRun(VAR_TRACE_TIMESTAMPS_ENABLED, 1, false);
    CProject::Instance()->SaveSettingCommand(PREF_TIMESTAMP_FORMAT, U64(value));
}
