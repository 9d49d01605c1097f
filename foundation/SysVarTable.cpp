// The system variables and preferences, one row each, in registry order.
#include "foundation/SysVarTable.h"

namespace {

// key, description, kind, default, default text, listed, label, value list
constexpr SysVarRow kRows[] = {
    {"VAR_ACCESS_WIDTH", "Default memory access width", SYSVAR_KIND_SELECTION, 0u, nullptr, 1, "MemoryAccessWidth", "Automatic=0,1 Byte=1,2 Bytes=2,4 Bytes=4"},
    {"VAR_ALLOW_BMA_EMULATION", "Allow background memory access emulation (halt mode)", SYSVAR_KIND_SELECTION, 0u, nullptr, 1, "AllowEmulationOfBMA", "no=0,yes=1"},
    {"VAR_BREAK_AT_THIS_SYMBOL", "Break at this symbol on debug session start", SYSVAR_KIND_TEXT, 0u, "main", 1, "BreakAtThisSymbol", "SysVarMin=0,SysVarMax=0xFFFFFFFF"},
    {"VAR_BREAKPOINT_TYPE", "Permitted breakpoint implementation type", SYSVAR_KIND_SELECTION, 0u, nullptr, 1, "BreakpointType", "Any=0,Hardware=1,Software=2"},
    {"VAR_CONNECT_MODE", "Connection mode", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "ConnectMode", "Download & Reset Program=0,Attach to Running Program=1,Attach & Halt Program=2"},
    {"VAR_MEM_ZONE_RUNNING", "Default memory zone accessed when the program is running", SYSVAR_KIND_TEXT, 0u, "Default", 1, "MemZoneRunning", "SysVarMin=0,SysVarMax=0xFFFFFFFF"},
    {"VAR_KVB_SPEED", "Data sampling speed", SYSVAR_KIND_SELECTION, 1000u, nullptr, 0, "KVBSpeed", "Off=0,1 Hz=1,2 Hz=2,5 Hz=5,10 Hz=10,20 Hz=20,50 Hz=50,100 Hz=100,200 Hz=200,500 Hz=500,1 kHz=1000,2 kHz=2000,5 kHz=5000,10 kHz=10000,max=1000000"},
    {"VAR_POWER_SAMPLING_SPEED", "Power sampling speed", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Power sampling speed", "Off=0,1 kHz=1000,2 kHz=2000,4 kHz=4000,5 kHz=5000,10 kHz=10000,12.5 kHz=12500,20 kHz=20000,25 kHz=25000,33.3 kHz=33333,50 kHz=50000,100 kHz=100000"},
    {"VAR_RESET_MODE", "Reset mode", SYSVAR_KIND_SELECTION, 1u, nullptr, 1, "ResetMode", "Reset & Halt=0,Reset & Break At Symbol=1,Reset & Run=2"},
    {"VAR_VDX_ENABLED", "Enable / Disable VDX", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "VDXEnabled", "no=0,yes=1"},
    {"VAR_SWO_CPU_SPEED", "SWO cpu frequency parameter", SYSVAR_KIND_FREQUENCY, 0u, nullptr, 0, "SWOCpuSpeed", "SysVarMin=0,SysVarMax=2000000000"},
    {"VAR_SWO_SPEED", "SWO data transmission speed", SYSVAR_KIND_FREQUENCY, 0u, nullptr, 0, "SWOSpeed", "SysVarMin=0,SysVarMax=2000000000"},
    {"VAR_TARGET_POWER_ON", "Traxo / Ferrop supplies power to the target", SYSVAR_KIND_SELECTION, 0u, nullptr, 1, "TargetPowerOn", "no=0,yes=1"},
    {"VAR_TIF_SPEED", "Target interface speed", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "TIFSpeedHZ", "Auto Speed=0,Adaptive Speed=0xFFFF,1 kHz=1000,2 kHz=2000,5 kHz=5000,10 kHz=10000,20 kHz=20000,50 kHz=50000,100 kHz=100000,200 kHz=200000,500 kHz=500000,1 MHz=1000000,2 MHz=2000000,3 MHz=3000000,4 MHz=4000000,5 MHz=5000000,8 MHz=8000000,10 MHz=10000000,12 MHz=12000000,15 MHz=15000000,20 MHz=20000000,25 MHz=25000000,50 MHz=50000000"},
    {"VAR_TIF_SCAN_CHAIN_POS", "JTAG scan-chain position", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "ScanChainPosition", "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7"},
    {"VAR_TIF_SCAN_CHAIN_LEN", "JTAG scan-chain length", SYSVAR_KIND_UNSIGNED, 0u, nullptr, 0, "ScanChainLength", "SysVarMin=0,SysVarMax=1000000000"},
    {"VAR_TRACE_SOURCE", "Trace source", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "TraceSource", "None=0,Trace Pins=1,Trace Buffer=2,SWO=3"},
    {"VAR_TRACE_PORT_WIDTH", "Trace port width", SYSVAR_KIND_SELECTION, 4u, nullptr, 0, "TracePortWidth", "1 bit=1,2 bit=2,4 bit=4"},
    {"VAR_TRACE_OVERRIDE_TIMINGS", "Override trace timings", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "TraceOverrideTimings", "no=0,yes=1"},
    {"VAR_TRACE_PORT_DELAY_0", "Trace port data line 0 delay [ps]", SYSVAR_KIND_SIGNED, 2000u, nullptr, 0, "TracePortDelay0", "SysVarMin=-100000,SysVarMax=100000"},
    {"VAR_TRACE_PORT_DELAY_1", "Trace port data line 1 delay [ps]", SYSVAR_KIND_SIGNED, 2000u, nullptr, 0, "TracePortDelay1", "SysVarMin=-100000,SysVarMax=100000"},
    {"VAR_TRACE_PORT_DELAY_2", "Trace port data line 2 delay [ps]", SYSVAR_KIND_SIGNED, 2000u, nullptr, 0, "TracePortDelay2", "SysVarMin=-100000,SysVarMax=100000"},
    {"VAR_TRACE_PORT_DELAY_3", "Trace port data line 3 delay [ps]", SYSVAR_KIND_SIGNED, 2000u, nullptr, 0, "TracePortDelay3", "SysVarMin=-100000,SysVarMax=100000"},
    {"VAR_TRACE_INIT_ON_ATTACH", "Explicitly initialize trace cache on program attach", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "TraceInitOnAttach", "no=0,yes=1"},
    {"VAR_TRACE_CORE_CLOCK", "CPU Clock [Hz]", SYSVAR_KIND_U64, 100000000u, nullptr, 0, "TraceCoreClock", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF"},
    {"VAR_TRACE_TIMESTAMPS_ENABLED", "Enable / Disable ITM timestamps", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "TraceTimeStampsEnabled", "no=0,yes=1"},
    {"VAR_TRACE_MAX_INST_CNT", "Maximum number of traced instructions", SYSVAR_KIND_U64, 10000000u, nullptr, 0, "TraceMaxInstCnt", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF"},
    {"VAR_TRACE_FILE_ENABLED", "Enable / Disable trace file", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "TraceFileEnabled", "no=0,yes=1"},
    {"VAR_TRACE_FILE_PATH", "Trace file path", SYSVAR_KIND_TEXT, 0u, "", 0, "TraceFilePath", "SysVarMin=0,SysVarMax=0xFFFFFFFF"},
    {"VAR_TRACE_FILE_MAX_SIZE", "Maximum trace file size (bytes)", SYSVAR_KIND_U64, 4000000000u, nullptr, 0, "TraceFileMaxSize", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF"},
    {"VAR_TRACE_FILE_KEEP_START", "Stop recording when file size reached", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "TraceFileKeepStart", "no=0,yes=1"},
    {"VAR_VERIFY_DOWNLOAD", "Verify download of program images", SYSVAR_KIND_SELECTION, 1u, nullptr, 1, "VerifyDownload", "no=0,yes=1"},
    {"PREF_ASK_MAX_SYMBOL_MEMBERS", "Ask for symbol member display limit", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Ask for symbol member display limit", "no=0,yes=1"},
    {"PREF_BIN_BLOCK_SEPARATOR", "Binary block separator", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Binary block separator", "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5"},
    {"PREF_CG_GROUP_BY_ROOT_FUNCS", "Group by root functions", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Group by root functions", "no=0,yes=1"},
    {"PREF_CALLSTACK_LAYOUT", "Callstack Layout", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Callstack Layout", "Current Frame at Top=0,Current Frame at Bottom=1"},
    {"PREF_CALLSTACK_DEPTH_LIMIT", "Callstack Depth Limit", SYSVAR_KIND_UNSIGNED, 50u, nullptr, 0, "Callstack Depth Limit", "SysVarMin=0,SysVarMax=100000"},
    {"PREF_CALLSTACK_PARAM_NAMES", "Show Parameter Names", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show Parameter Names", "no=0,yes=1"},
    {"PREF_CALLSTACK_PARAM_VALUES", "Show Parameter Values", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show Parameter Values", "no=0,yes=1"},
    {"PREF_CALLSTACK_PARAM_TYPES", "Show Parameter Types", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show Parameter Types", "no=0,yes=1"},
    {"PREF_DEC_BLOCK_SEPARATOR", "Decimal block separator", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Decimal block separator", "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5"},
    {"PREF_DIALOG_SHOW_DNSA", "Show dialog option \"do not show again\"", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show dialog option \"do not show again\"", "no=0,yes=1"},
    {"PREF_DATA_SAMPLING_DATA_LIMIT", "Data sampling window data limit (KB)", SYSVAR_KIND_U64, 16000u, nullptr, 0, "Data limit (KB)", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF"},
    {"PREF_FILTER_BARS_DISABLED", "Globally hide filter bars", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Globally hide filter bars", "no=0,yes=1"},
    {"PREF_HEX_BLOCK_SEPARATOR", "Hexadecimal block separator", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Hexadecimal block separator", "None=0,Half Space=1,Space=2,Comma=3,Colon=4,Underscore=5"},
    {"PREF_HIDE_MEMBER_FUNCS", "Hide C++ class member functions", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Hide C++ class member functions", "no=0,yes=1"},
    {"PREF_INDENT_INLINE_ASSEMBLY", "Indent inline assembly code", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Indent inline assembly code", "no=0,yes=1"},
    {"PREF_LINE_NUMBER_FREQ", "Line number frequency", SYSVAR_KIND_SELECTION, 2u, nullptr, 0, "Line number frequency", "Off=0,Current Line=1,All Lines=2,Every 5 Lines=3,Every 10 Lines=4"},
    {"PREF_LOCK_HEADER_BAR", "Lock header bar", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Lock header bar", "no=0,yes=1"},
    {"PREF_MAX_SYMBOL_MEMBERS", "Symbol member count display limit", SYSVAR_KIND_UNSIGNED, 512u, nullptr, 0, "Symbol member count display limit", "SysVarMin=0,SysVarMax=100000"},
    {"PREF_MAX_POWER_SAMPLES", "Maximum sample count", SYSVAR_KIND_U64, 10000000u, nullptr, 0, "Maximum sample count", "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF"},
    {"PREF_PREFIX_FUNC_CLASS_NAMES", "Prefix class names to C++ member functions", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Prefix class names to C++ member functions", "no=0,yes=1"},
    {"PREF_RESET_DIALOG_DNSA", "Reset all dialog options \"do not show again\"", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Reset all dialog options \"do not show again\"", "no=0,yes=1"},
    {"PREF_RESTRICT_SRC_EDIT", "Document editing restriction", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Document editing restriction", "no restriction=0,not while debugging=1,never allow editing=2"},
    {"PREF_RESIZE_COL_ON_EXPAND", "Resize column when item is expanded", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Resize column when item is expanded", "no=0,yes=1"},
    {"PREF_RESIZE_COL_ON_COLLAPSE", "Resize column when item is collapsed", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Resize column when item is collapsed", "no=0,yes=1"},
    {"PREF_SHOW_ASM_SOURCE", "Show source code in disassembly", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show source", "no=0,yes=1"},
    {"PREF_SHOW_ASM_LABELS", "Show labels in disassembly", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show labels", "no=0,yes=1"},
    {"PREF_SHOW_EXP_INDICATORS", "Show expansion indicators", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show expansion indicators", "no=0,yes=1"},
    {"PREF_SHOW_BP_BAR_SRC", "Show breakpoint bar in source viewer", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show breakpoint bar", "no=0,yes=1"},
    {"PREF_SHOW_BP_BAR_ASM", "Show breakpoint bar in disassembly window", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show breakpoint bar", "no=0,yes=1"},
    {"PREF_SHOW_EXEC_COUNTERS_SRC", "Show code profile in source viewer", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show execution counters", "no=0,yes=1"},
    {"PREF_SHOW_EXEC_COUNTERS_ASM", "Show code profile in disassembly window", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show execution counters", "no=0,yes=1"},
    {"PREF_SHOW_PROGBAR_WHILE_RUNNING", "Show progress bar while running", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show progress bar while running", "no=0,yes=1"},
    {"PREF_SHOW_PROJECT_WARNINGS_DIALOG", "Show a popup dialog when project settings are erroneous", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show a popup dialog when project settings are erroneous", "no=0,yes=1"},
    {"PREF_SHOW_CHAR_TEXT", "Show text value for type (u)char", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show text value for type (u)char", "no=0,yes=1"},
    {"PREF_SHOW_SHORT_TEXT", "Show text value for type (u)short", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show text value for type (u)short", "no=0,yes=1"},
    {"PREF_SHOW_INT_TEXT", "Show text value for type (u)int", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show text value for type (u)int", "no=0,yes=1"},
    {"PREF_SHOW_CHAR_PTR_TEXT", "Show text value for type (u)char*", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show text value for type (u)char*", "no=0,yes=1"},
    {"PREF_SHOW_SHORT_PTR_TEXT", "Show text value for type (u)short*", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show text value for type (u)short*", "no=0,yes=1"},
    {"PREF_SHOW_INT_PTR_TEXT", "Show text value for type (u)int*", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show text value for type (u)int*", "no=0,yes=1"},
    {"PREF_SHOW_TOOLTIPS", "Show tooltips", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Show tooltips", "no=0,yes=1"},
    {"PREF_SHOW_TIMESTAMPS_CONSOLE", "Show timestamps in console window", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show timestamps", "no=0,yes=1"},
    {"PREF_SHOW_ENCODINGS_ASM", "Show instruction encodings in disassembly window", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show instruction encodings", "no=0,yes=1"},
    {"PREF_SHOW_ENCODINGS_ITRACE", "Show instruction encodings in instruction trace window", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show instruction encodings", "no=0,yes=1"},
    {"PREF_SHOW_ENCODINGS_SRC", "Show instruction encodings in source viewer", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Show instruction encodings", "no=0,yes=1"},
    {"PREF_START_WITH_MOST_RECENT_PROJ", "Open the most recent poject on startup", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Open the most recent project on startup", "no=0,yes=1"},
    {"PREF_SESSION_SAVE_FLAGS", "Session information not to be saved", SYSVAR_KIND_UNSIGNED, 0u, nullptr, 0, "Session information not to be safed", "SysVarMin=0,SysVarMax=0xFFFFFFFF"},
    {"PREF_TAB_SPACING", "Source viewer tab spacing", SYSVAR_KIND_SELECTION, 2u, nullptr, 0, "Tab spacing", "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8"},
    {"PREF_TERMINAL_EOL_FORMAT", "Terminal window newline input termination format", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Newline input termination format", "Windows format (CR+LF)=0,Unix format (LF)=1,Mac format (CR)=2,None=3"},
    {"PREF_TERMINAL_ECHO_INPUT", "Terminal window echo input", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Echo input", "no=0,yes=1"},
    {"PREF_TERMINAL_ZERO_TERM_INPUT", "Terminal zero terminate input", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Zero-terminate input", "no=0,yes=1"},
    {"PREF_TERMINAL_CLEAR_ON_RESET", "Clear window when program is reset", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Clear on reset", "no=0,yes=1"},
    {"PREF_TERMINAL_NO_CONTROL_CHARS", "Suppress control characters in terminal window", SYSVAR_KIND_SELECTION, 1u, nullptr, 0, "Supress control characters", "no=0,yes=1"},
    {"PREF_TERMINAL_DATA_LIMIT", "Terminal window data limit (KB)", SYSVAR_KIND_UNSIGNED, 10000u, nullptr, 0, "Data limit (KB)", "SysVarMin=0,SysVarMax=0xFFFFFFFF"},
    {"PREF_TIMESTAMP_FORMAT", "Timestamp Format", SYSVAR_KIND_SELECTION, 3u, nullptr, 0, "Timestamp Format", "Off=0,Instruction Count=1,Cycles=2,Time=3"},
    {"PREF_TIMELINE_CURSOR_LABELS", "Cursor labels", SYSVAR_KIND_SELECTION, 7u, nullptr, 0, "Cursor labels", "None=0,Sample=1,Hover=2,Sample + Hover=3,Reference=4,Sample + Reference=5,Hover + Reference=6,All=7"},
    {"PREF_TIMELINE_WHEEL_MODE", "Mouse wheel action", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Mouse wheel action", "Scroll=0,Zoom=1,None=2"},
    {"PREF_TIMELINE_TIME_ORIGIN", "Time origin", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Time origin", "First Data Sample=0,CPU Halt=1"},
    {"PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT", "Execution time limit (ms)", SYSVAR_KIND_UNSIGNED, 0u, nullptr, 0, "Execution Time Limit (ms)", "SysVarMin=0,SysVarMax=0xFFFFFFFF"},
    {"PREF_DASM_REG_NAME_FORMAT", "Register name format", SYSVAR_KIND_SELECTION, 0u, nullptr, 0, "Register name format ", "ABI=0,Numeric=1"},
};
// A row's position is its index, so order matters as much as content: rows 0-31 hold the VAR_ keys
// and rows 32-90 the PREF_ keys. A row inserted in the middle moves every later one, and an index
// kept elsewhere would then name a different variable. The check fails when a row is added or
// dropped, but two swapped rows still pass it. When the count changes on purpose, the last index
// of 90 in SysVarCommands.cpp has to change with it, or the new rows stay out of reach of the
// functions there.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 91);

// Each pair holds a name that no row of the table uses, followed by the key of the row that stands
// for it. For example, PREF_DATA_GRAPH_DATA_LIMIT leads to PREF_DATA_SAMPLING_DATA_LIMIT, which is
// row 42. The second name must match a row's key letter for letter, so renaming a key above means
// changing it here too; the compiler compares only the number of pairs, not their spelling. The
// pairs are sorted neither by name nor by row (they lead to rows 58 to 62, then 51 and 42), so a
// search has to go through them one by one.
constexpr LegacyPreferenceName kLegacy[] = {
    {"PREF_SHOW_EXPANSION_BAR", "PREF_SHOW_EXP_INDICATORS"},
    {"PREF_SHOW_SIDEBAR_SRC", "PREF_SHOW_BP_BAR_SRC"},
    {"PREF_SHOW_SIDEBAR_ASM", "PREF_SHOW_BP_BAR_ASM"},
    {"PREF_SHOW_CODE_PROFILE_SRC", "PREF_SHOW_EXEC_COUNTERS_SRC"},
    {"PREF_SHOW_CODE_PROFILE_ASM", "PREF_SHOW_EXEC_COUNTERS_ASM"},
    {"PREF_PREPEND_FUNC_CLASS_NAMES", "PREF_PREFIX_FUNC_CLASS_NAMES"},
    {"PREF_DATA_GRAPH_DATA_LIMIT", "PREF_DATA_SAMPLING_DATA_LIMIT"},
};
// The array takes its size from its seven pairs, while users of the bare pointer from
// LegacyPreferenceNames() need the count as a separate constant. This ties the two together: a
// pair added without raising the constant would be missed by a loop that runs up to it, and a pair
// removed without lowering it would let that loop read past the end. Either slip stops the build
// here.
static_assert(sizeof(kLegacy) / sizeof(kLegacy[0]) == LEGACY_PREFERENCE_NAME_COUNT);

} // namespace

// Gives access to the whole table through a pointer to row 0, so SysVarRows()[8] is the
// VAR_RESET_MODE row. The pointer carries no length and nothing is checked here: the caller must
// keep its index within 0-90. The rows are compile-time constants with static storage, so they are
// ready before any code runs, stay valid until the program ends, and must not be freed. They hold
// the defaults, not current values. To find a variable by name, compare the key and not the label,
// because labels repeat: "Show instruction encodings" belongs to rows 73, 74 and 75.
const SysVarRow* SysVarRows()
{
    // A selection row's default is one of the values after "=", not a position in its list:
    // VAR_KVB_SPEED has 1000, which means "1 kHz", the eleventh entry. Commas divide the entries,
    // so an entry's name cannot contain one. PREF_TIMELINE_CURSOR_LABELS adds up flags, and its
    // default 7 is Sample 1 + Hover 2 + Reference 4. Text rows keep their default in the fifth
    // column and leave the number 0; in the other rows that column is null, so test it before
    // reading it as a string. Rows that are not selections carry the limits SysVarMin and
    // SysVarMax in place of choices.
    return kRows;
}

// Returns the first of LEGACY_PREFERENCE_NAME_COUNT pairs; there is no closing null entry, so a
// loop has to stop at that count. Like the rows, the pairs are constants that live as long as the
// program and belong to nobody who receives the pointer. A name read from outside takes two steps:
// look for it among the first names here, then look up the second name among the keys of
// SysVarRows(). One step is enough, since no second name appears again as a first name. All the
// pairs concern PREF_ keys, so a VAR_ key has no entry here.
const LegacyPreferenceName* LegacyPreferenceNames()
{
    // The pairs hold names and not row numbers, so moving rows in the table above does not disturb
    // them; PREF_SHOW_SIDEBAR_SRC still leads to PREF_SHOW_BP_BAR_SRC wherever that row stands. A
    // name that is already current is not listed as a first name, so finding no match here does
    // not mean that the name is unknown.
    return kLegacy;
}
