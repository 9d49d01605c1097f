// The trace and session settings commands of a project: SWO, trace source,
// port width and line delays, the trace file, the default breakpoint
// implementation, the running memory zone, the console log and which session
// information is not saved. Most end in a system variable; three run
// Edit.SysVar so that the value is checked and announced as a user's edit.
#include "session/CSessionHandlers.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "commands/ScriptConstants.h"
#include "views/console/CConsoleWindow.h"
#include "foundation/FileServices.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "mainwindow/SessionMainWindow.h"
#include "session/SessionTexts.h"
#include "session/TraceSourceValues.h"
#include "target/CDevice.h"
#include "target/CDeviceTrace.h"
#include "views/terminal/CTerminalWindow.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The speeds that read are stored; the others stay.
void StoreSwoSpeeds(const QString& swo, const QString& cpu)
{
    const int swoHz = ParseInterfaceSpeedText(swo.trimmed().toLatin1().constData());
    const int cpuHz = ParseInterfaceSpeedText(cpu.trimmed().toLatin1().constData());
    if (swoHz != -1)
        SysVarSetValue(SysVarAt(VAR_SWO_SPEED), U64(swoHz), false);
    if (cpuHz != -1)
        SysVarSetValue(SysVarAt(VAR_SWO_CPU_SPEED), U64(cpuHz), false);
}

// The display text of the source's constant, as the scripts' registry holds
// it; an unexpected value counts as none.
QString TraceSourceText(I64 source)
{
    static const char* const kSourceNames[] = {"TRACE_SOURCE_NONE", "TRACE_SOURCE_ETM", "TRACE_SOURCE_ETB",
                                               "TRACE_SOURCE_SWO"};
    const char* name = source >= 0 && source < 4 ? kSourceNames[source] : kSourceNames[0];
    return QString::fromLatin1(GetConstantDisplayText(name));
}

} // namespace

void CSessionHandlers::RunEditSysVarFor(const char* key, const QString& value)
{
    FormatCommandEcho(CommandId::EditSysVar, QString::fromLatin1(key), value);
    OnActionEditSysVarTriggered();
}

void CSessionHandlers::OnActionProjectConfigSWOTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjConfigSWO, -1))
        return;
    const QStringList args = GetCommandArguments(CommandId::ProjConfigSWO);
    StoreSwoSpeeds(args.value(0), args.value(1));
    CTerminalWindow::Instance()->RestartSWO();
}

void CSessionHandlers::OnActionProjectSetSWOTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetSWO, -1))
        return;
    const QStringList args = GetCommandArguments(CommandId::ProjSetSWO);
    const bool on = ParseBoolText(args.value(0));
    const I64 current = I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
    // Switching SWO off leaves a trace-pin or trace-buffer source alone.
    const I64 source = on ? trace_source::kSwo : (current == trace_source::kSwo ? trace_source::kNone : current);
    StoreSwoSpeeds(args.value(1), args.value(2));
    if (source != current) {
        FormatCommandEcho(CommandId::ProjSetTraceSource, TraceSourceText(source));
        OnActionProjectSetTraceSourceTriggered();
    } else if (source == trace_source::kSwo) {
        CTerminalWindow::Instance()->RestartSWO();
    }
}

void CSessionHandlers::OnActionProjectSetTraceSourceTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetTraceSource, -1))
        return;
    const I64 before = I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
    RunEditSysVarFor("VAR_TRACE_SOURCE", GetSingleCommandArgument(CommandId::ProjSetTraceSource));
    const I64 after = I64(SysVarValue(SysVarAt(VAR_TRACE_SOURCE)));
    // Trace pins or buffer chosen during a session take effect now, as they
    // would at the next start: the capture starts after the new source has
    // reached the probe (the jobs run in order).
    CDevice* device = CDevice::Current();
    if (after != before && (after == trace_source::kPins || after == trace_source::kBuffer) && device
        && device->IsConnected() && Main()) {
        Main()->UpdateInstTraceCapture(false);
        WriteLogInfo(QStringLiteral("Instruction trace started: ") + TraceSourceText(after));
    }
}

void CSessionHandlers::OnActionProjectSetTracePortWidthTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetTracePortWidth, -1))
        return;
    RunEditSysVarFor("VAR_TRACE_PORT_WIDTH", GetSingleCommandArgument(CommandId::ProjSetTracePortWidth));
}

void CSessionHandlers::OnActionProjectSetMemZoneRunningTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetMemZoneRunning, -1))
        return;
    RunEditSysVarFor("VAR_MEM_ZONE_RUNNING", GetSingleCommandArgument(CommandId::ProjSetMemZoneRunning));
}

void CSessionHandlers::OnActionProjectSetTraceTimingTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetTraceTiming, -1))
        return;
    const QStringList args = GetCommandArguments(CommandId::ProjSetTraceTiming);
    I32 delays[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = args.value(i).trimmed().toInt(&ok, 10);
        if (!ok) {
            SetCommandError(CommandId::ProjSetTraceTiming, DiagText(32), QString());
            return;
        }
        // The probe places the lines in 50 ps steps.
        delays[i] = value / 50 * 50;
    }
    for (int i = 0; i < 4; ++i)
        SysVarSetValue(SysVarAt(VAR_TRACE_PORT_DELAY_0 + i), U64(I64(delays[i])), false);
    CDevice* device = CDevice::Current();
    if (device && device->IsConnected()) {
        const QByteArray command =
            FormatTraceSampleAdjustCmd(delays, int(SysVarValue(SysVarAt(VAR_TRACE_PORT_WIDTH))));
        device->ExecTraxoCmdAsync(command.constData());
    }
}

void CSessionHandlers::OnActionProjectSetTraceFileTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetTraceFile, -1))
        return;
    const QStringList args = GetCommandArguments(CommandId::ProjSetTraceFile);
    const QString path = args.value(0);
    if (!path.isEmpty() && !QFileInfo::exists(path) && !CanCreateFile(path))
        SetCommandError(CommandId::ProjSetTraceFile, DiagText(35), path);
    SysVarEntry* file = SysVarAt(VAR_TRACE_FILE_PATH);
    SysVarParseBuffer(file, 0, "");
    if (!path.isEmpty())
        SysVarParseBuffer(file, 0, path.left(SYSVAR_TEXT_SIZE - 1).toLatin1().constData());
    bool ok = false;
    const qulonglong maxSize = args.value(1).trimmed().toULongLong(&ok, 10);
    if (!ok) {
        SetCommandError(CommandId::ProjSetTraceFile, DiagText(32), args.value(1));
        return;
    }
    SysVarSetValue(SysVarAt(VAR_TRACE_FILE_MAX_SIZE), maxSize, false);
    const bool keepStart = ParseBoolText(args.value(2), &ok);
    if (!ok) {
        SetCommandError(CommandId::ProjSetTraceFile, DiagText(32), args.value(2));
        return;
    }
    SysVarSetValue(SysVarAt(VAR_TRACE_FILE_KEEP_START), keepStart ? 1 : 0, false);
    if (CDevice* device = CDevice::Current(); device && device->IsConnected())
        WriteLogError(QStringLiteral("Trace file not yet supported. Support will be added soon."));
}

void CSessionHandlers::OnActionProjectSetBPTypeTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetBPType, -1))
        return;
    const I64 type = ParseValueText(GetSingleCommandArgument(CommandId::ProjSetBPType));
    // An unknown type keeps the one in effect rather than storing -1.
    if (type < 0) {
        SetCommandError(CommandId::ProjSetBPType, DiagText(32), QString());
        return;
    }
    SysVarSetValue(SysVarAt(VAR_BREAKPOINT_TYPE), U64(type), false);
    OnSysVarChanged(VAR_BREAKPOINT_TYPE, type);
}

void CSessionHandlers::OnActionProjectDisableSessionSaveTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjDisableSessionSave, -1))
        return;
    const QString text = GetSingleCommandArgument(CommandId::ProjDisableSessionSave);
    const I64 flags = ParseValueText(text);
    // -1 is DISABLE_SAVE_ANY only when written so; a typo that reads as
    // nothing must not switch off the saving of everything.
    if (flags == -1 && !FindConstant(text.trimmed()) && text.trimmed() != QLatin1String("-1")) {
        SetCommandError(CommandId::ProjDisableSessionSave, DiagText(32), text);
        return;
    }
    SysVarSetValue(SysVarAt(PREF_SESSION_SAVE_FLAGS), U64(flags), false);
}

void CSessionHandlers::OnActionProjectSetConsoleLogFileTriggered()
{
    if (!CheckCommandArgumentCount(CommandId::ProjSetConsoleLogFile, -1))
        return;
    SessionMainWindow* main = Main();
    if (auto* console = main ? qobject_cast<CConsoleWindow*>(main->DebugWindow(SessionMainWindow::Window::Console))
                             : nullptr)
        console->SetLogFile(GetSingleCommandArgument(CommandId::ProjSetConsoleLogFile));
}
