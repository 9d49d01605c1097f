#pragma once
// Named constants of the script command language ("RM_RESET_HALT", "yes",
// "FREQ_4_MHZ", ...) with their display texts, the constants that scripts
// define at run time, former names that still resolve, and the names and
// texts of the enumerations that commands take. User-interface thread only.
#include "foundation/Types.h"

#include <QString>

struct ScriptConstant {
    I64 value;
    const char* name;
    const char* displayText;
};

constexpr int BUILTIN_SCRIPT_CONSTANT_COUNT = 131;
constexpr int SCRIPT_CONSTANT_NAME_LIMIT = 127;

// Registry order: the built-in table, then the definitions in the order
// they were made. Index past the end gives null.
int ScriptConstantCount();
const ScriptConstant* ScriptConstantAt(int index);

// The first registry entry whose display text or name (in that order per
// entry) equals the text without regard to case, one leading and one
// trailing double quote removed; former names lead to their current name.
const ScriptConstant* FindConstant(const QString& text);
const ScriptConstant* FindConstant(const char* text);
// As FindConstant, but every name is tried before any display text, so that
// a name reads as the scripts read it ("DISABLED" is 0, although the
// display text "Disabled" of an earlier entry is 4).
const ScriptConstant* FindConstantNameFirst(const QString& text);

// The value of a constant (names first) or of an integer literal (decimal,
// "0x" hexadecimal, leading 0 octal, optional sign); -1 when neither.
I64 ParseValueText(const QString& text);

// The value of the constant the text names (names first, as ParseValueText
// reads it); false when none. The form the system variables take.
bool LookupScriptConstantValue(const QString& text, I64* value);

// Display text of the constant the name finds; empty when none.
const char* GetConstantDisplayText(const char* name);
// The other side of the first former-name pair holding the name exactly;
// null when none.
const char* GetConstantAliasPartner(const char* name);

// Appends a constant whose name and display text are the name (cut to 127
// characters); false when it could not be stored. Built-in entries keep
// winning lookups over a definition of the same name.
bool DefineScriptConstant(const QString& name, I64 value);

// Enumeration names; empty for a value not listed.
const char* AccessTypeName(int value);
const char* AccessWidthName(int value);
const char* BreakpointStateName(unsigned value);
const char* BreakpointTypeName(unsigned value);
const char* DisplayFormatName(int value);

// The reason text of a data breakpoint the target refused; empty for codes
// without one.
const char* BreakpointUnitErrorText(int code);

