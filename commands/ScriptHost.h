#pragma once
// The script host: owns the one arena and context, loads a project script
// (declaring the script constants and registering every catalogue command
// that has a script function as a native), runs functions by name or by
// event id, tells which event functions the script defines, keeps the last
// error with its line and column, and keeps the project file's path,
// directory and a hash of its text. User-interface thread only.
#include "commands/EventHandlerTable.h"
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

// Called during every load after the constants and the catalogue's natives
// are entered and before the parse: harnesses add natives of their own here.
using ScriptRegistrationHook = void (*)(ScriptContext* context);
void SetScriptRegistrationHook(ScriptRegistrationHook hook);

// 0, or -1 with the last error set (no script loaded afterwards, except
// while a function still runs, when the old one stays, failed).
int LoadScriptText(const QString& text);
// -1 with the script marked failed and the last error "File not found."
// when the path is not an existing file (the loaded script stays);
// otherwise loads the file's text (LF line ends).
int LoadScriptFile(const QString& path);
// Makes the path the project file path, loads it and requires
// OnProjectLoad: 0, or -1 (a script without OnProjectLoad stays loaded,
// failed).
int LoadProjectScriptFile(const QString& path);
// Project files are scripts of a few kilobytes: one larger than this is
// refused before it is read ("project file too large"), so that no scan of
// its text can hold up the window.
constexpr qint64 kMaxProjectFileBytes = 4 * 1024 * 1024;
// Writes the text (the loaded one when empty) with CR LF line ends, whole
// or not at all; remembers the hash of its text and makes the path the
// project file path. 0, or -1 when the file could not be written (logged;
// the old file and the remembered path and hash stay).
int StoreProjectScript(const QString& path, const QString& text);
// Whether the project file on disk holds another text than the one loaded
// or stored last; false when there is no such file.
bool IsProjectFileModified();
// Loads the project file again when it changed on disk: 1, else 0.
int ReloadProjectIfModified();
QString CurrentProjectFilePath();
QString CurrentProjectDirectory();
void SetCurrentProjectFilePath(const QString& path);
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
QString FormatScriptErrorText();
// Whether the last error is the user's interruption of a run (Escape, the
// console's stop button): no fault of the script.
bool IsLastScriptErrorAnInterruption();

// Runs a function of the loaded script: 0 or more on success, -2 when the
// name is unknown, other negative values on failure (see
// GetLastScriptError). With arguments (at most 7), *result receives the
// function's value.
int RunScriptFunction(const QString& name, int id, const QList<QVariant>& arguments, qint64* result);
int RunScriptFunctionWithArgs(const QString& name, const QList<QVariant>& arguments, qint64* result);
// Runs event function id (1-18) without arguments: -2 above 18 ("invalid
// function ID: N") or when the script does not define it, -3 for row 0.
int RunScriptEventHandler(int id);
// Whether the loaded, healthy script defines event function id.
bool IsScriptEventHandlerDefined(int id);
// "Error in script function. <prototype>" (ids 0-18), script failed.
void ReportScriptFunctionFailure(int id);
// "Required user function missing.: <prototype>", script failed.
void ReportMissingEventHandler(int id);

// What every load enters before the parse: the script constants, the
// system-variable, colour and font names, then the catalogue's natives.
void RegisterScriptConstants();
void RegisterScriptApi();

// Registers one catalogue signature as a native; logs
// "Error registering API function <prototype>" on failure. 0 or -1.
int RegisterScriptApiFunction(ScriptNativeEntry entry, const char* prototype, bool untyped, U32 numberOrText = 0);

// True when the value is the address of a zero-terminated text lying wholly
// in the script arena; otherwise logs "String argument expected in command
// "<name>": 0x7B (123)" and gives false.
bool CheckScriptArgument(I64 value, const char* entryName);
// True when the value is the address of a zero-terminated text lying wholly
// in the script arena (a text the script passed); logs nothing.
bool IsScriptTextArgument(I64 value);
// The entry name without "YAPI::" and "Gen": "YAPI::FileOpenGen" → "FileOpen".
QString CallbackNameToCommandName(const char* entryName);
