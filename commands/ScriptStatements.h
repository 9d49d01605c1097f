#pragma once
// Statements of a function body, run while they are parsed: blocks, return,
// if/else, while, do-while, assignments, calls and local declarations.
#include "commands/ScriptContext.h"

// 1 when a return statement ran (its value in *result), 0 done, -1 error.
int ScriptParseStatement(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute);

// Writes the low bytes of the value into the variable (element index of an
// array), least significant first. 0 or -1.
int ScriptStoreValue(ScriptContext* context, ScriptSymbol* variable, I64 index, I64 value);
