/*
 * Keeps the departures of single script commands from the common pattern as constant data and
 * answers two questions by script name: which row describes a command, and which entry function
 * name cannot be built from its group and name. Each lookup builds its hash on the first call and
 * only reads it afterwards. Null is an ordinary answer: the command has no departure of that kind.
 * The two tables are independent: Debug.SetNextStatement and Break.SetCmdOnAddr stand in both, the
 * other four exceptions have no row.
 */
#include "commands/ScriptCommandRows.h"

#include "target/JobTypes.h"

#include <QHash>

namespace {

// Waits left out of a row become 0, so {BP} is stored as -2, 0, 0, and 0 is SW_END. Special steps
// are negative and job types run from 1 to 63, so the two cannot collide; Exec.Connect adds
// SW_PUMP, 0x100, which lies above that range. A row with three waits, such as Target.SetReg, has
// no room for SW_END, so a reader must also stop after the third.
constexpr int BP = SW_BREAKPOINT_WINDOW;

// name, forms, waits, flags
const ScriptCommandRow kRows[] = {
    {"File.Open", nullptr, {JT_END_DOWNLOAD}, 0},
    {"File.OpenRecent", nullptr, {JT_END_DOWNLOAD}, 0},
    {"File.Load", "ta", {JT_END_DOWNLOAD}, 0},
    {"Edit.Color", "Kt", {}, 0},
    {"Edit.Font", "Ft", {}, 0},
    {"Edit.RefreshRate", nullptr, {}, SR_ECHO_STORED},
    {"Edit.MemZone", nullptr, {}, SR_ECHO_STORED},
    {"Tools.TraxoSettings", nullptr, {JT_CONFIGURE}, 0},
    {"Debug.Start", nullptr, {SW_QUEUE_EMPTY}, 0},
    {"Debug.Connect", nullptr, {SW_QUEUE_EMPTY}, 0},
    {"Debug.Stop", nullptr, {JT_DISCONNECT}, 0},
    {"Debug.Disconnect", nullptr, {JT_DISCONNECT}, 0},
    {"Debug.Download", nullptr, {JT_END_DOWNLOAD}, 0},
    {"Debug.Continue", nullptr, {JT_CONTINUE}, 0},
    {"Debug.Halt", nullptr, {JT_HALT, SW_DEVICE_IDLE}, 0},
    {"Debug.Reset", nullptr, {SW_RESET}, SR_WAIT_ALWAYS},
    {"Debug.StepInto", nullptr, {JT_STEP_INTO, JT_STEP_INST}, 0},
    {"Debug.StepOver", nullptr, {JT_STEP_OVER, JT_STEP_INST}, 0},
    {"Debug.StepOut", nullptr, {JT_STEP_OUT, JT_STEP_INST}, 0},
    {"Debug.SetNextPC", "a", {JT_WRITE_REGS}, 0},
    {"Debug.SetNextStatement", nullptr, {JT_WRITE_REGS}, 0},
    {"Debug.RunTo", nullptr, {JT_RUN_TO}, 0},
    {"Debug.SetResetMode", "R", {}, 0},
    {"Debug.SetConnectMode", "C", {}, 0},
    {"Debug.ReadIntoInstCache", "ah", {}, 0},
    {"Snapshot.SaveU32", "hh", {}, 0},
    {"Snapshot.LoadU32", "h", {}, 0},
    {"Snapshot.ReadU32", "h", {}, 0},
    {"Util.LogHex", "th", {}, 0},
    {"Project.SetDevice", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.SetTraxoScript", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.SetTraxoLogFile", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.SetHostIF", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.SetTargetIF", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.SetTIFSpeed", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.SetJTAGConfig", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Project.AddVDXSearchRange", "ah", {}, 0},
    {"Project.SetTraceFile", "tuf", {}, 0},
    {"Project.DisableSessionSave", "h", {}, 0},
    {"Show.Memory", "a", {}, 0},
    {"Trace.SetPoint", "Ot", {JT_SET_TPS}, SR_WAIT_ALWAYS},
    {"Trace.ClearPoint", nullptr, {JT_CLEAR_TPS}, SR_WAIT_ALWAYS},
    {"Trace.EnablePoint", nullptr, {JT_SET_TPS}, SR_WAIT_ALWAYS},
    {"Trace.DisablePoint", nullptr, {JT_SET_TPS}, SR_WAIT_ALWAYS},
    {"Trace.ClearAllPoints", nullptr, {JT_CLEAR_ALL_TPS}, SR_WAIT_ALWAYS},
    {"Break.SetOnSrc", nullptr, {BP}, 0},
    {"Break.ClearOnSrc", nullptr, {BP}, 0},
    {"Break.EnableOnSrc", nullptr, {BP}, 0},
    {"Break.DisableOnSrc", nullptr, {BP}, 0},
    {"Break.ClearAll", nullptr, {BP}, 0},
    {"Break.ClearAllOnData", nullptr, {BP}, 0},
    {"Break.SetVectorCatch", nullptr, {BP}, 0},
    {"Break.SetCommand", nullptr, {BP}, 0},
    {"Break.SetOnSrcEx", "tB", {BP}, 0},
    {"Break.Set", "a", {BP}, 0},
    {"Break.Clear", "a", {BP}, 0},
    {"Break.Enable", "a", {BP}, 0},
    {"Break.Disable", "a", {BP}, 0},
    {"Break.SetEx", "aB", {BP}, 0},
    {"Break.SetOnData", "aaTSh8", {BP}, 0},
    {"Break.ClearOnData", "aaTSh8", {BP}, 0},
    {"Break.EnableOnData", "aaTSh8", {BP}, 0},
    {"Break.DisableOnData", "aaTSh8", {BP}, 0},
    {"Break.EditOnData", "aaTSh8", {BP}, 0},
    {"Break.SetOnSymbol", "tTSha", {BP}, 0},
    {"Break.ClearOnSymbol", "tTSha", {BP}, 0},
    {"Break.EnableOnSymbol", "tTSha", {BP}, 0},
    {"Break.DisableOnSymbol", "tTSha", {BP}, 0},
    {"Break.EditOnSymbol", "tTSh8", {BP}, 0},
    {"Break.SetType", "tb", {BP}, 0},
    {"Break.SetCmdOnAddr", "at", {BP}, 0},
    {"Target.SetReg", "th", {JT_WRITE_REGS, JT_WRITE_MEM, JT_WRITE_SYS_REG}, 0},
    {"Target.FillMemory", "ahh", {JT_WRITE_MEM, JT_END_DOWNLOAD}, SR_MEMORY_CHECK},
    {"Target.SaveMemory", "tah", {JT_READ_MEM, SW_EVENT_PASS}, SR_MEMORY_CHECK},
    {"Target.LoadMemory", "ta", {JT_WRITE_MEM, JT_END_DOWNLOAD}, SR_MEMORY_CHECK},
    {"Target.SetAccessWidth", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Target.SetEndianess", nullptr, {JT_SET_CONFIG_PARAM}, 0},
    {"Target.AddMemorySegment", "tah", {}, 0},
    {"Exec.Connect", nullptr, {int(JT_CONNECT) + int(SW_PUMP)}, 0},
    {"Exec.Reset", nullptr, {JT_RESET, SW_DEVICE_IDLE}, 0},
    {"Exec.Download", nullptr, {JT_WRITE_MEM, JT_END_DOWNLOAD}, 0},
    {"Exec.Command", nullptr, {JT_EXEC_TRAXO_CMD}, 0},
};

} // namespace

// The match is exact and respects case, so a misspelt name in the table gives null for the real
// command, which then counts as one without waits or memory check. Break.SetEx gives the forms aB
// and the single wait -2; break.setex gives null.
const ScriptCommandRow* FindScriptCommandRow(const QString& name)
{
    // Filled once, on the first call. The results point into kRows, which lasts as long as the
    // program, so callers may keep them.
    static const QHash<QString, const ScriptCommandRow*> index = [] {
        QHash<QString, const ScriptCommandRow*> h;
        // The reference matters: with a copy, the stored address would be that of a loop variable
        // already gone. If two rows shared a name, the later would replace the earlier.
        for (const ScriptCommandRow& row : kRows)
            h.insert(QString::fromLatin1(row.name), &row);
        return h;
    }();
    return index.value(name, nullptr);
}

// Debug.SetNextStatement, for one, gives YAPI::DebugSetNextStmntGen, where joining group and name
// would give DebugSetNextStatementGen. The returned texts are literals and must not be freed.
const char* ScriptEntryNameException(const QString& name)
{
    static const QHash<QString, const char*> names = {
        {QStringLiteral("File.ExportDisassembly"), "YAPI::FileExportDasmGen"},
        {QStringLiteral("Find.SourceFile"), "YAPI::FindSrcFileGen"},
        {QStringLiteral("Find.Function"), "YAPI::FindFuncGen"},
        {QStringLiteral("Debug.SetNextStatement"), "YAPI::DebugSetNextStmntGen"},
        {QStringLiteral("Project.SetDisassemblyPlugin"), "YAPI::ProjectSetDasmPluginGen"},
        {QStringLiteral("Break.SetCmdOnAddr"), "YAPI::BreakSetCommandOnAddrGen"},
    };
    return names.value(name, nullptr);
}
