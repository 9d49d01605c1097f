/*
 * Runs native and script functions on behalf of the script interpreter and of the host. The host
 * entries look a function up by name and pass it to ScriptCallScriptFunction, which binds the
 * parameters as locals and lets ScriptRunBody interpret the body text statement by statement.
 * Nested calls share one context, so position, locals and temporary memory are saved before a call
 * and put back after it, while the error and abort flags are left for the caller to see.
 */
#include "commands/ScriptCalls.h"

#include "commands/ScriptDeclarations.h"
#include "commands/ScriptLexer.h"
#include "commands/ScriptStatements.h"

#include <cstring>

namespace {

// Whatever a call changes of its caller's parsing state.
struct SavedPosition {
    explicit SavedPosition(ScriptContext* c)
        : context(c), pos(c->pos), lineStart(c->lineStart), line(c->line), temporaryTop(c->temporaryTop),
          localHead(c->localHead), localTail(c->localTail)
    {
    }
    // Runs on each way out of the call, failures included. Putting temporaryTop back also gives up
    // whatever the call allocated above it.
    ~SavedPosition()
    {
        context->pos = pos;
        context->lineStart = lineStart;
        context->line = line;
        context->temporaryTop = temporaryTop;
        context->localHead = localHead;
        context->localTail = localTail;
    }
    SavedPosition(const SavedPosition&) = delete;
    SavedPosition& operator=(const SavedPosition&) = delete;
    ScriptContext* context;
    const char* pos;
    const char* lineStart;
    I32 line;
    U8* temporaryTop;
    ScriptSymbol* localHead;
    ScriptSymbol* localTail;
};

} // namespace

int ScriptCallNative(ScriptContext* context, ScriptSymbol* function, const ScriptArguments& arguments, I64* result)
{
    *result = 0;
    // The result is already 0 here; the reported error and the -1 are what stop the calling
    // script.
    if (!function->entry) {
        ScriptReportNameError(context, "function \"%s\" has no native entry", function->name, function->nameLength);
        return -1;
    }
    if (function->paramCount > U32(SCRIPT_MAX_NATIVE_ARGS))
        return 0;
    if (!function->untyped) {
        const ScriptSymbol* param = function->params;
        // Stops at the shorter of the two lists, so surplus values are not checked and missing
        // ones are not read.
        for (int i = 0; i < arguments.count && param; ++i, param = param->next) {
            if (param->type->kind != SYM_POINTER)
                continue;
            // A check installed by the host replaces the arena test.
            const bool ok = context->textCheck ? context->textCheck(context, arguments.values[i], function->name)
                                               : ScriptTextInArena(context, arguments.values[i]);
            if (!ok) {
                *result = -1;
                // A bad text is no script error: the native is skipped, the script goes on and
                // sees -1 as the function's value.
                return 0;
            }
        }
    }
    ScriptNativeCall call;
    call.values = arguments.values;
    call.count = arguments.count;
    *result = function->entry(call);
    return 0;
}

int ScriptCallScriptFunction(ScriptContext* context, ScriptSymbol* function, ScriptArguments& arguments,
                             I64* result)
{
    *result = -1;
    if (ScriptRefused(context))
        return -1;
    // Each script call recurses in the host's own stack, so the depth is limited before anything
    // is changed.
    if (context->callDepth >= SCRIPT_MAX_CALL_DEPTH) {
        ScriptReportError(context, "script function calls nested too deeply");
        return -1;
    }
    SavedPosition saved(context);
    ++context->callDepth;
    // The callee starts with an empty list of locals, so the caller's are not in it.
    context->localHead = nullptr;
    context->localTail = nullptr;
    int r = 0;
    int i = 0;
    for (const ScriptSymbol* param = function->params; param; param = param->next, ++i) {
        ScriptSymbol* local = ScriptNewSymbol(context, "", 0, SYM_VARIABLE, true);
        if (!local) {
            r = -1;
            break;
        }
        // The name stays with the declaration in the permanent region.
        local->name = param->name;
        local->nameLength = param->nameLength;
        local->type = param->type;
        // The parameter lives directly in the argument slot. An assignment in the body changes
        // arguments.values, so the array must outlive the run and is not const.
        local->storage = reinterpret_cast<U8*>(&arguments.values[i]);
        ScriptAppendLocal(context, local);
    }
    if (r == 0)
        r = ScriptRunBody(context, function, result);
    // Reached after a failed parameter set-up too, which keeps the counter balanced.
    --context->callDepth;
    return r;
}

int ScriptRunBody(ScriptContext* context, ScriptSymbol* function, I64* result)
{
    *result = -1;
    if (ScriptRefused(context))
        return -1;
    // The body is parsed from its text on every call, so position, line number and line start have
    // to move together for error messages to point at the right place.
    context->pos = function->bodyPos;
    context->line = function->bodyLine;
    context->lineStart = function->bodyLineStart;
    if (!ScriptExpectChar(context, '{'))
        return -1;
    I64 value = -1;
    for (;;) {
        if (ScriptRefused(context) || !ScriptSkipSpace(context))
            return -1;
        if (ScriptMatchChar(context, '}'))
            break;
        if (ScriptAtEnd(context)) {
            ScriptReportError(context, "unexpected end of file looking for '}'");
            return -1;
        }
        // Negative is an error, 1 ends the body early with the value set by then, and anything
        // else goes on to the next statement.
        const int r = ScriptParseStatement(context, function, &value, true);
        if (r < 0)
            return -1;
        if (r == 1)
            break;
    }
    *result = value;
    return 0;
}

namespace {

// Separates an unknown name (-2) from a missing context or name and from a symbol that is no
// script function (-1). The output is null unless 0 is returned.
int LookupScriptFunction(ScriptContext* context, const char* name, ScriptSymbol** function)
{
    *function = nullptr;
    if (!context || !name)
        return -1;
    ScriptSymbol* symbol = ScriptLookupSymbol(context, name, std::strlen(name));
    if (!symbol)
        return -2;
    if (!ScriptIsScriptFunction(context, symbol))
        return -1;
    *function = symbol;
    return 0;
}

} // namespace

int ScriptCallFunction(ScriptContext* context, const char* name)
{
    if (ScriptRefused(context))
        return -1;
    ScriptSymbol* function;
    const int found = LookupScriptFunction(context, name, &function);
    if (found < 0)
        return found;
    ScriptArguments arguments;
    I64 result = 0;
    return ScriptCallScriptFunction(context, function, arguments, &result) < 0 ? -1 : 0;
}

int ScriptCallFunctionWithArgs(ScriptContext* context, const char* name, int count, const int* kinds,
                               const I64* values, I64* result)
{
    // Cleared before the checks, so the caller reads 0 after any failure.
    if (result)
        *result = 0;
    if (!context || context->abort || count < 0 || count > SCRIPT_MAX_ARGS || (count > 0 && (!kinds || !values)))
        return -1;
    ScriptSymbol* function;
    const int found = LookupScriptFunction(context, name, &function);
    if (found < 0)
        return found;
    // Taken before the text copies are made. The restore inside ScriptCallScriptFunction goes back
    // only to the point after them, so they are released here.
    U8* const temporaryTop = context->temporaryTop;
    ScriptArguments arguments;
    int r = 0;
    for (int i = 0; i < count && r == 0; ++i) {
        if (kinds[i] != 1) {
            arguments.values[i] = values[i];
            continue;
        }
        const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(values[i]));
        const std::size_t length = text ? std::strlen(text) : 0;
        // Script code may hand the text on to a native, whose text parameters must lie in the
        // arena, so the host's own address cannot be passed.
        auto* copy = static_cast<char*>(ScriptAllocTemporary(context, length + 1));
        if (!copy) {
            r = -1;
            break;
        }
        if (length)
            std::memcpy(copy, text, length);
        arguments.values[i] = I64(reinterpret_cast<std::uintptr_t>(copy));
    }
    I64 value = 0;
    if (r == 0)
        r = ScriptCallScriptFunction(context, function, arguments, &value);
    context->temporaryTop = temporaryTop;
    if (r < 0) {
        // Otherwise the flag would make the next host call refuse to run.
        context->error = 0;
        return -1;
    }
    if (result)
        *result = value;
    return 0;
}
