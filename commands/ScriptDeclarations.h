#pragma once
// Loading a project-script text: the initial symbols, natives registered by
// the host, and the top-level declarations (constants, global variables,
// functions with their bodies skipped for later).
#include "commands/ScriptContext.h"

#include <cstddef>

// Builds the context at the start of the arena (which must hold
// SCRIPT_ARENA_SIZE bytes and is cleared here) over the text, which must
// stay unchanged while the context lives. Null without arena or text.
ScriptContext* ScriptInit(void* arena, const char* text, std::size_t length, ScriptErrorCallback errorCallback);

// Registers a native from a prototype such as
// "__api__ int File.Open (const char* sFileName);". 0, or -1 (also while an
// error or the abort flag is set).
// numberOrText: bit i set lets the number parameter i take a text too (the
// entry then tells the two apart).
int ScriptRegisterNative(ScriptContext* context, const char* prototype, ScriptNativeEntry entry, bool untyped,
                         U32 numberOrText = 0);

// A named constant entered by the host (script constants, system-variable
// keys); false when the arena is full or the context refuses.
bool ScriptDefineConstant(ScriptContext* context, const char* name, I64 value);

// Reads the whole text: 0 without error, -1 otherwise.
int ScriptParseText(ScriptContext* context);

// [qualifiers] type ["*"] name ["[" count "]"] ";" — a global (permanent)
// or a local (temporary) variable. 0 or -1.
int ScriptParseVariable(ScriptContext* context, bool local);

// Whether the symbol is a function without the __api__ attribute.
bool ScriptIsScriptFunction(const ScriptContext* context, const ScriptSymbol* symbol);
