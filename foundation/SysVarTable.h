#pragma once
// The registry's rows as transcribed data; SysVars builds its entries and
// value blocks from them.
#include "foundation/Types.h"

enum SysVarKind : int {
    SYSVAR_KIND_SELECTION,
    SYSVAR_KIND_UNSIGNED,
    SYSVAR_KIND_SIGNED,
    SYSVAR_KIND_FREQUENCY,
    SYSVAR_KIND_TEXT,
    SYSVAR_KIND_U64,
};

struct SysVarRow {
    const char* key;
    const char* description;
    SysVarKind kind;
    U64 defaultValue;        // numeric kinds
    const char* defaultText; // text kind
    int listed;
    const char* label;
    const char* valueList;
};

// The 91 rows, index 0-90.
const SysVarRow* SysVarRows();

struct LegacyPreferenceName {
    const char* former;
    const char* current;
};
constexpr int LEGACY_PREFERENCE_NAME_COUNT = 7;
const LegacyPreferenceName* LegacyPreferenceNames();
