#pragma once
// The project-script interpreter's records: one context and the symbol
// records, all kept inside one fixed arena that the script host allocates
// per loaded text. Everything here lives on the user-interface thread.
#include "foundation/Types.h"

#include <cstddef>

constexpr std::size_t SCRIPT_ARENA_SIZE = 1000000;
// Values a call passes; natives take at most SCRIPT_MAX_NATIVE_ARGS of them.
constexpr int SCRIPT_MAX_ARGS = 32;
constexpr int SCRIPT_MAX_NATIVE_ARGS = 8;
// Bounds that keep a hostile or runaway text off the end of the C++ stack.
constexpr int SCRIPT_MAX_NESTING = 256;
constexpr int SCRIPT_MAX_CALL_DEPTH = 64;

enum ScriptSymbolKind : U8 {
    SYM_NONE = 0,
    SYM_BASE_TYPE,
    SYM_CONSTANT,
    SYM_POINTER,
    SYM_ARRAY,
    SYM_QUALIFIER,
    SYM_ATTRIBUTE,
    SYM_RETURN_TYPE,
    SYM_VARIABLE,
    SYM_FUNCTION,
};

// What an expression is asked to give.
enum ScriptWantedKind : int {
    SCRIPT_WANT_ANY = 0,
    SCRIPT_WANT_NUMBER = 1,
    SCRIPT_WANT_TEXT = 2,
};

// The one signature of every native: the call's values in prototype order,
// each as 64 bits (a text as the address of its characters in the arena).
// Per-command adapters (ScriptNativeAdapter.h) turn them into typed calls.
struct ScriptNativeCall {
    const I64* values = nullptr;
    int count = 0;
};
using ScriptNativeEntry = I64 (*)(const ScriptNativeCall& call);

struct ScriptSymbol;
struct ScriptContext;

struct ScriptAttachment {
    ScriptAttachment* next;
    ScriptSymbol* symbol; // a qualifier or attribute
};

struct ScriptSymbol {
    ScriptSymbol* next; // next of its list (for a parameter: the next parameter)
    ScriptAttachment* attached;
    const char* name; // zero-terminated; empty for unnamed records
    U32 nameLength;
    ScriptSymbolKind kind;
    U8 untyped;  // function: every argument wants any value
    U32 numberOrText; // native function: bit i set when parameter i takes a text as well as a number
    I64 value;   // constant
    U32 size;    // base type: bytes
    U32 count;   // array: elements
    ScriptSymbol* type; // pointer: pointee; array: element; return type: base; variable: its type; function: return-type record
    U8* storage;        // variable
    ScriptSymbol* params; // function: parameters in order
    U32 paramCount;
    I32 bodyLine;
    const char* bodyPos; // function: just after ")" of the parameter list
    const char* bodyLineStart;
    ScriptNativeEntry entry; // native
};

using ScriptErrorCallback = void (*)(ScriptContext* context);
// Checks a text argument of a typed native before the call; false stops the
// call (the check reports the problem itself).
using ScriptTextCheck = bool (*)(ScriptContext* context, I64 value, const char* nativeName);
// Asked every SCRIPT_POLL_STEPS statements while a function runs: true ends
// the run with "Script interrupted by the user" at the current line.
using ScriptPollCallback = bool (*)(ScriptContext* context);
// Told of a call not made because an argument was missing or of the wrong
// kind; the context's message and error position describe it. The script
// goes on, the call's value is -1.
using ScriptCallErrorCallback = void (*)(ScriptContext* context, const ScriptSymbol* function);
constexpr U32 SCRIPT_POLL_STEPS = 1024;
// The error a run ends with when the poll says the user asked to end it.
inline constexpr char kScriptInterruptedMessage[] = "Script interrupted by the user";

constexpr int SCRIPT_MESSAGE_SIZE = 300;

struct ScriptContext {
    U8* permanentTop; // next free byte of the upward region
    U8* temporaryTop; // lowest used byte of the downward region
    U8* arenaStart;
    U8* arenaEnd;
    const char* textStart;
    const char* textEnd;
    const char* pos;
    const char* lineStart; // last line feed passed; null on the first line
    I32 line;
    I32 errorColumn;
    I32 errorLine;
    U8 error;
    U8 abort;
    U8 constantMode; // a constant's value is being computed
    char message[SCRIPT_MESSAGE_SIZE];
    ScriptErrorCallback errorCallback;
    ScriptTextCheck textCheck;
    ScriptSymbol* globalHead;
    ScriptSymbol* globalTail;
    ScriptSymbol* localHead;
    ScriptSymbol* localTail;
    ScriptSymbol* constCharType;
    ScriptSymbol* constQualifier;
    ScriptSymbol* apiAttribute;
    I32 nesting;
    I32 callDepth;
    // Statements and calls left before the abort flag is raised; 0 means no
    // limit. Only harnesses that run untrusted texts unattended set it.
    U64 stepBudget;
    ScriptPollCallback poll; // null: never asked
    U32 stepsSincePoll;
    ScriptCallErrorCallback callError; // null: the call is dropped silently
    // While above 0, errors are reported to callError, not errorCallback:
    // they are taken back and do not fail the script.
    I32 argumentDepth;
};

// Allocation from the two regions; null (with "out of memory" reported)
// when the gap between them is too small. The bytes come zeroed.
void* ScriptAllocPermanent(ScriptContext* context, std::size_t size);
void* ScriptAllocTemporary(ScriptContext* context, std::size_t size);
// A symbol record with a copy of the name (permanent or temporary region).
ScriptSymbol* ScriptNewSymbol(ScriptContext* context, const char* name, std::size_t length, ScriptSymbolKind kind,
                              bool temporary);
// Attaches a qualifier or attribute; reports "Out of memory." on failure.
bool ScriptAttach(ScriptContext* context, ScriptSymbol* symbol, ScriptSymbol* attachment, bool temporary);
bool ScriptHasAttachment(const ScriptSymbol* symbol, const ScriptSymbol* attachment);
void ScriptAppendGlobal(ScriptContext* context, ScriptSymbol* symbol);
void ScriptAppendLocal(ScriptContext* context, ScriptSymbol* symbol);

// Local list first, then the global list; same length and bytes.
ScriptSymbol* ScriptLookupSymbol(ScriptContext* context, const char* name, std::size_t length);

// Records an error with the current position (printf-style message), calls
// the error callback. Messages quoting an identifier use ScriptReportNameError.
void ScriptReportError(ScriptContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "unknown identifier \"%s\"" and the like: the name is cut to 255 characters.
void ScriptReportNameError(ScriptContext* context, const char* format, const char* name, std::size_t length);

// Whether the context refuses to start a step (an error or the abort flag).
inline bool ScriptRefused(const ScriptContext* context)
{
    return !context || context->error || context->abort;
}

// Whether the value is the address of a zero-terminated text that lies,
// terminator included, wholly inside the arena.
bool ScriptTextInArena(const ScriptContext* context, I64 value);
