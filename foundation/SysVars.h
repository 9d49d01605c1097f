#pragma once
// The registry of system variables (VAR_*: target and debug-session
// settings) and user preferences (PREF_*: display and editor choices): one
// static table of 91 typed variables with their value lists or ranges,
// typed text conversion, defaults, change marks and the persistence of the
// preferences. User-interface thread only.
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

struct SysVarEntry;

// One of the six value types. format writes the display text of the
// entry's current value into buffer (size bytes, terminated) and returns 0
// or an error code; parse stores the value a text stands for (also into the
// saved copy when alsoSaved is above 0) and returns 0 or an error code.
struct SysVarType {
    int (*format)(const SysVarEntry* entry, I64 unused, char* buffer, size_t size);
    int (*parse)(const SysVarEntry* entry, int alsoSaved, const char* text);
    void (*reserved)();
    const char* (*name)();
};

struct SysVarEntry {
    const char* key;
    const char* description;
    const SysVarType* type;
    // Null for no storage of its own; the three target-interface variables
    // point into the device's probe settings once the device has handed
    // them over (SetSysVarDeviceStorage).
    void* current;
    const void* defaultValue;
    // What the preference persistence writes and what the preference dialog
    // changes together with the current value.
    void* saved;
    U64 listed;
    const char* label;
    const char* valueList;
};

// Result codes of the type operations.
enum : int {
    SYSVAR_ERR_REFUSED = -1,
    SYSVAR_ERR_NO_ITEM = -2,
    SYSVAR_ERR_RANGE = -3,
    SYSVAR_ERR_UNREADABLE = -4,
};

constexpr int SYSVAR_COUNT = 91;
constexpr int SYSVAR_LAST_INDEX = 90;
constexpr int SYSVAR_FIRST_PREFERENCE = 32;
// Text variables hold a buffer of this many bytes (99 characters).
constexpr int SYSVAR_TEXT_SIZE = 100;

enum SysVarId : int {
    VAR_ACCESS_WIDTH = 0,
    VAR_ALLOW_BMA_EMULATION = 1,
    VAR_BREAK_AT_THIS_SYMBOL = 2,
    VAR_BREAKPOINT_TYPE = 3,
    VAR_CONNECT_MODE = 4,
    VAR_MEM_ZONE_RUNNING = 5,
    VAR_KVB_SPEED = 6,
    VAR_POWER_SAMPLING_SPEED = 7,
    VAR_RESET_MODE = 8,
    VAR_VDX_ENABLED = 9,
    VAR_SWO_CPU_SPEED = 10,
    VAR_SWO_SPEED = 11,
    VAR_TARGET_POWER_ON = 12,
    VAR_TIF_SPEED = 13,
    VAR_TIF_SCAN_CHAIN_POS = 14,
    VAR_TIF_SCAN_CHAIN_LEN = 15,
    VAR_TRACE_SOURCE = 16,
    VAR_TRACE_PORT_WIDTH = 17,
    VAR_TRACE_OVERRIDE_TIMINGS = 18,
    VAR_TRACE_PORT_DELAY_0 = 19,
    VAR_TRACE_PORT_DELAY_1 = 20,
    VAR_TRACE_PORT_DELAY_2 = 21,
    VAR_TRACE_PORT_DELAY_3 = 22,
    VAR_TRACE_INIT_ON_ATTACH = 23,
    VAR_TRACE_CORE_CLOCK = 24,
    VAR_TRACE_TIMESTAMPS_ENABLED = 25,
    VAR_TRACE_MAX_INST_CNT = 26,
    VAR_TRACE_FILE_ENABLED = 27,
    VAR_TRACE_FILE_PATH = 28,
    VAR_TRACE_FILE_MAX_SIZE = 29,
    VAR_TRACE_FILE_KEEP_START = 30,
    VAR_VERIFY_DOWNLOAD = 31,
    PREF_ASK_MAX_SYMBOL_MEMBERS = 32,
    PREF_BIN_BLOCK_SEPARATOR = 33,
    PREF_CG_GROUP_BY_ROOT_FUNCS = 34,
    PREF_CALLSTACK_LAYOUT = 35,
    PREF_CALLSTACK_DEPTH_LIMIT = 36,
    PREF_CALLSTACK_PARAM_NAMES = 37,
    PREF_CALLSTACK_PARAM_VALUES = 38,
    PREF_CALLSTACK_PARAM_TYPES = 39,
    PREF_DEC_BLOCK_SEPARATOR = 40,
    PREF_DIALOG_SHOW_DNSA = 41,
    PREF_DATA_SAMPLING_DATA_LIMIT = 42,
    PREF_FILTER_BARS_DISABLED = 43,
    PREF_HEX_BLOCK_SEPARATOR = 44,
    PREF_HIDE_MEMBER_FUNCS = 45,
    PREF_INDENT_INLINE_ASSEMBLY = 46,
    PREF_LINE_NUMBER_FREQ = 47,
    PREF_LOCK_HEADER_BAR = 48,
    PREF_MAX_SYMBOL_MEMBERS = 49,
    PREF_MAX_POWER_SAMPLES = 50,
    PREF_PREFIX_FUNC_CLASS_NAMES = 51,
    PREF_RESET_DIALOG_DNSA = 52,
    PREF_RESTRICT_SRC_EDIT = 53,
    PREF_RESIZE_COL_ON_EXPAND = 54,
    PREF_RESIZE_COL_ON_COLLAPSE = 55,
    PREF_SHOW_ASM_SOURCE = 56,
    PREF_SHOW_ASM_LABELS = 57,
    PREF_SHOW_EXP_INDICATORS = 58,
    PREF_SHOW_BP_BAR_SRC = 59,
    PREF_SHOW_BP_BAR_ASM = 60,
    PREF_SHOW_EXEC_COUNTERS_SRC = 61,
    PREF_SHOW_EXEC_COUNTERS_ASM = 62,
    PREF_SHOW_PROGBAR_WHILE_RUNNING = 63,
    PREF_SHOW_PROJECT_WARNINGS_DIALOG = 64,
    PREF_SHOW_CHAR_TEXT = 65,
    PREF_SHOW_SHORT_TEXT = 66,
    PREF_SHOW_INT_TEXT = 67,
    PREF_SHOW_CHAR_PTR_TEXT = 68,
    PREF_SHOW_SHORT_PTR_TEXT = 69,
    PREF_SHOW_INT_PTR_TEXT = 70,
    PREF_SHOW_TOOLTIPS = 71,
    PREF_SHOW_TIMESTAMPS_CONSOLE = 72,
    PREF_SHOW_ENCODINGS_ASM = 73,
    PREF_SHOW_ENCODINGS_ITRACE = 74,
    PREF_SHOW_ENCODINGS_SRC = 75,
    PREF_START_WITH_MOST_RECENT_PROJ = 76,
    PREF_SESSION_SAVE_FLAGS = 77,
    PREF_TAB_SPACING = 78,
    PREF_TERMINAL_EOL_FORMAT = 79,
    PREF_TERMINAL_ECHO_INPUT = 80,
    PREF_TERMINAL_ZERO_TERM_INPUT = 81,
    PREF_TERMINAL_CLEAR_ON_RESET = 82,
    PREF_TERMINAL_NO_CONTROL_CHARS = 83,
    PREF_TERMINAL_DATA_LIMIT = 84,
    PREF_TIMESTAMP_FORMAT = 85,
    PREF_TIMELINE_CURSOR_LABELS = 86,
    PREF_TIMELINE_WHEEL_MODE = 87,
    PREF_TIMELINE_TIME_ORIGIN = 88,
    PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT = 89,
    PREF_DASM_REG_NAME_FORMAT = 90,
};

// The six types; type tests go by name, so that a "frequency" variable
// counts as an "unsigned int" one.
extern const SysVarType SysVarTypeSelection;
extern const SysVarType SysVarTypeUnsigned;
extern const SysVarType SysVarTypeSigned;
extern const SysVarType SysVarTypeFrequency;
extern const SysVarType SysVarTypeText;
extern const SysVarType SysVarTypeULongLong;

// The entry of an index 0-90, null otherwise.
SysVarEntry* SysVarAt(int index);

// Fills the current and saved copies from the defaults and clears the change
// marks; the three device-backed variables keep the device's values.
void InitSysVarStorage();
// The device's interface speed and JTAG scan-chain position and length
// (32-bit each); null for all three returns them to the registry's own
// cells. Takes effect at once.
void SetSysVarDeviceStorage(I32* tifSpeed, I32* scanChainPos, I32* scanChainLen);

// Selection texts may name script constants ("RM_RESET_AND_RUN" and the
// like): FoundationServices::ScriptConstant reads them.

int SysVarIndex(const SysVarEntry* entry);
QString SysVarName(int index);
SysVarEntry* FindSysVar(const QString& text);
int SysVarIndexFromText(const QString& text, bool caseSensitive);
QString MapLegacyPreferenceName(const QString& text);

bool SysVarIsString(const SysVarEntry* entry);
bool SysVarHasValueList(const SysVarEntry* entry);
// 8 for the "unsigned long long" type, else 4 (text variables included).
int SysVarValueWidth(const SysVarEntry* entry);

QStringList SysVarValueListItems(const SysVarEntry* entry);
QList<U64> SysVarValueListValues(const SysVarEntry* entry);
QString SysVarValueRangeText(const SysVarEntry* entry);
U64 SysVarValueFromText(const SysVarEntry* entry, const QString& text, bool* ok);

// Whether a value is one the variable's type and value list or range
// declare: an item's value of a selection, a number within the range (and
// within 32 bits, sign-extended for "signed int", but for "unsigned long
// long"). Text variables have none.
bool SysVarValueAllowed(const SysVarEntry* entry, U64 value);

int SysVarSetValue(SysVarEntry* entry, U64 value, bool alsoSaved);
int SysVarParseBuffer(SysVarEntry* entry, int alsoSaved, const char* text);

// Display text of the current value (value -1) or of a given value; a given
// value is formatted on a copy, so nothing is stored or marked.
QString FormatSysVarValue(const SysVarEntry* entry, I64 value);
QString SysVarValueText(const SysVarEntry* entry, I64 value);
QString SysVarValueTextByIndex(int index, I64 value);

// Current value: 8 bytes for "unsigned long long", 4 bytes otherwise (sign
// extended for "signed int"); 0 without storage or for text variables.
U64 SysVarValue(const SysVarEntry* entry);
// Whether the variable of an index exists and holds a value other than 0.
bool SysVarIsOn(int index);
// Current text of a text variable; empty for any other.
QString SysVarText(const SysVarEntry* entry);
U64 SysVarDefaultValue(const SysVarEntry* entry);
bool SysVarIsModified(const SysVarEntry* entry);
void ResetSysVar(int index);
bool IsSysVarChanged(const SysVarEntry* entry);
void MarkSysVarChanged(int index);

// Preferences 33-90 through the application settings store, under
// "AppData"/"Preferences"/"Preferences". A stored value that is no number
// of the preference's declared range loads as the default, with a warning
// that names the setting.
void SavePreferences();
void LoadPreferences();
