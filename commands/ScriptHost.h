#pragma once
// The script host as far as the interpreter needs it: owns the one arena and
// context, loads a text, runs functions by name, keeps the last error with
// its line and column, and checks text arguments of natives. User-interface
// thread only.
#include "commands/ScriptContext.h"

#include <QList>
#include <QString>
#include <QVariant>

struct ScriptHostState {
    int runningFunctionId = -1; // -1 when none runs
    int callDepth = 0;          // calls made by the host, nested ones each
    bool failed = false;        // a load or a call failed; cleared by the next good load
    bool closing = false;
};

// Called during every load between the context's creation and the parse:
// the command catalogue enters its constants and natives here.
using ScriptRegistrationHook = void (*)(ScriptContext* context);
void SetScriptRegistrationHook(ScriptRegistrationHook hook);

// 0, or -1 with the last error set (no script loaded afterwards, except
// while a function still runs, when the old one stays, failed).
int LoadScriptText(const QString& text);
// The loaded text (UTF-8 decoded); empty when none.
QString LoadedScriptText();
void ReleaseScriptInterpreter();
// Marks the script as closing and asks a running function to stop at its
// next step.
void MarkScriptClosing();

ScriptContext* CurrentScriptContext();
ScriptHostState GetScriptHostState();

// The error callback the interpreter calls: keeps message, line and column
// and marks the script failed.
void RecordScriptError(ScriptContext* context);
// The last error with white space simplified and "." removed, then
// " at line L, column C" when the interpreter gave them.
QString GetLastScriptError();

// Runs a function of the loaded script: 0 or more on success, -2 when the
// name is unknown, other negative values on failure (see
// GetLastScriptError). With arguments (at most 7), *result receives the
// function's value.
int RunScriptFunction(const QString& name, int id, const QList<QVariant>& arguments, qint64* result);
int RunScriptFunctionWithArgs(const QString& name, const QList<QVariant>& arguments, qint64* result);

// Registers one catalogue signature as a native; logs
// "Error registering API function <prototype>" on failure. 0 or -1.
int RegisterScriptApiFunction(ScriptNativeEntry entry, const char* prototype, bool untyped);

// True when the value is the address of a zero-terminated text lying wholly
// in the script arena; otherwise logs "String argument expected in command
// "<name>": 0x7B (123)" and gives false.
bool CheckScriptArgument(I64 value, const char* entryName);
// The entry name without "YAPI::" and "Gen": "YAPI::FileOpenGen" → "FileOpen".
QString CallbackNameToCommandName(const char* entryName);
