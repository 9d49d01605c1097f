#pragma once
// The catalogue rows as written in the command list: one constant record per
// command id. CommandCatalogue builds its rows from these once.
#include "foundation/Types.h"

constexpr int COMMAND_COUNT = 413;

struct CommandListRow {
    U32 id;
    U8 echoInConsole;          // E
    U8 repeatable;             // M
    U8 rawArguments;           // Q
    U8 resetAfterPerform;      // R
    U8 showResult;             // V
    U8 echoAfterPerform;       // P
    U8 untypedScriptArguments; // U
    bool hasScriptFunction;
    const char* hotKey;
    const char* signature;
    const char* argumentNames;
    const char* description;
    const char* shortText;
    const char* actionName;
    U32 sysVarIndex;
};

extern const CommandListRow kCommandListRows[COMMAND_COUNT];
