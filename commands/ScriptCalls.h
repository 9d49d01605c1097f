#pragma once
// Calls: natives through their uniform entry, script functions by running
// their body text, and the two entry points through which the script host
// runs a function by name.
#include "commands/ScriptContext.h"
#include "commands/ScriptExpressions.h"

// Calls a native with the values; more than 8 parameters: no call, 0. Text
// parameters of a typed native are checked first; a text that does not lie
// wholly in the arena stops the call with the result -1. Returns 0, or -1
// for a native that has no entry (an __api__ function of the script text).
int ScriptCallNative(ScriptContext* context, ScriptSymbol* function, const ScriptArguments& arguments, I64* result);

// Runs a script function with the values as its parameters; the caller's
// position, line, locals and temporary region are restored. 0 or -1.
int ScriptCallScriptFunction(ScriptContext* context, ScriptSymbol* function, ScriptArguments& arguments,
                             I64* result);

// Runs the function's body from its recorded position; the result is -1
// unless a return statement set it. 0 or -1.
int ScriptRunBody(ScriptContext* context, ScriptSymbol* function, I64* result);

// Host entry: runs a script function without arguments and drops its
// result. 0, -1 (also without a context, with an error or the abort flag
// set, or when the name is no script function), -2 for an unknown name.
int ScriptCallFunction(ScriptContext* context, const char* name);

// Host entry with arguments: kinds[i] 0 passes values[i] as a number, 1 the
// zero-terminated text at the address values[i], copied into the arena for
// the call. 0, -1 or -2 as above; a failed call clears the error flag.
int ScriptCallFunctionWithArgs(ScriptContext* context, const char* name, int count, const int* kinds,
                               const I64* values, I64* result);
