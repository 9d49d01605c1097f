/*
 * Executes statements while parsing them: there is no syntax tree, and the execute flag tells
 * whether a construct takes effect or is only read to get past it. Results travel up as 0 to go
 * on, 1 when an executed return has ended the function with its value in *result, and -1 on an
 * error or stop; blocks, branches and loops hand on anything but 0 at once. Loops repeat by moving
 * the position back and parsing the same text again. Nested statements all pass through
 * ScriptParseStatement, where the step budget, the polling and the nesting guard apply.
 */
#include "commands/ScriptStatements.h"

#include "commands/ScriptDeclarations.h"
#include "commands/ScriptExpressions.h"
#include "commands/ScriptLexer.h"

namespace {

struct Place {
    const char* pos;
    const char* lineStart;
    I32 line;
};

Place Here(const ScriptContext* context)
{
    return {context->pos, context->lineStart, context->line};
}

void GoTo(ScriptContext* context, const Place& place)
{
    context->pos = place.pos;
    context->lineStart = place.lineStart;
    context->line = place.line;
}

// "(" condition ")": the condition's value (a string literal counts by its
// address). 0 or -1.
int ParseCondition(ScriptContext* context, bool& execute, I64* value)
{
    if (!ScriptExpectChar(context, '('))
        return -1;
    ScriptSymbol* literal = nullptr;
    if (ScriptParseExpression(context, execute, &literal, value, 0, SCRIPT_WANT_ANY) < 0)
        return -1;
    return ScriptExpectChar(context, ')') ? 0 : -1;
}

// On an error or an executed return it leaves at once, with the position still inside the block;
// only a result of 0 means that the closing brace was consumed.
int ParseBlock(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute)
{
    for (;;) {
        if (ScriptRefused(context) || !ScriptSkipSpace(context))
            return -1;
        if (ScriptMatchChar(context, '}'))
            return 0;
        if (ScriptAtEnd(context)) {
            ScriptReportError(context, "unexpected end of file looking for '}'");
            return -1;
        }
        const int r = ScriptParseStatement(context, function, result, execute);
        if (r != 0)
            return r;
    }
}

// Both branches are parsed whatever the condition, at most one with execute set, so even the
// skipped one must be well formed and use known names. An "else" goes to the nearest "if", since
// the inner call looks for it first.
int ParseIf(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute)
{
    I64 condition = 0;
    if (ParseCondition(context, execute, &condition) < 0)
        return -1;
    const bool taken = execute && condition != 0;
    int r = ScriptParseStatement(context, function, result, taken);
    if (r != 0)
        return r;
    if (!ScriptMatchKeyword(context, "else"))
        return context->error ? -1 : 0;
    return ScriptParseStatement(context, function, result, execute && condition == 0);
}

int ParseWhile(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute)
{
    // Taken in front of the "(", so that each pass evaluates the condition anew.
    const Place top = Here(context);
    // Each pass gives back the literal copies of the one before.
    U8* const permanentTop = context->permanentTop;
    for (;;) {
        // Statements in the body give back their own copies; this reclaims those the condition
        // made.
        context->permanentTop = permanentTop;
        I64 condition = 0;
        if (ParseCondition(context, execute, &condition) < 0)
            return -1;
        // When the condition fails, the body is still parsed once without effect, which brings the
        // position behind the loop. A loop of three passes therefore reads its body four times.
        const bool run = execute && condition != 0;
        const int r = ScriptParseStatement(context, function, result, run);
        if (r != 0)
            return r;
        // ScriptParseStatement can set abort without returning -1 itself, when the step budget
        // runs out, so it is tested before jumping back.
        if (!run || context->abort)
            return context->abort ? -1 : 0;
        GoTo(context, top);
    }
}

// The body comes before its condition, so it takes effect at least once when execute is set. In
// skipped code, body and condition are read once and the loop ends there.
int ParseDoWhile(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute)
{
    const Place top = Here(context);
    U8* const permanentTop = context->permanentTop;
    for (;;) {
        context->permanentTop = permanentTop;
        const int r = ScriptParseStatement(context, function, result, execute);
        if (r != 0)
            return r;
        if (!ScriptMatchKeyword(context, "while")) {
            // Keeps the first message when the search for the keyword failed on an unclosed
            // comment.
            if (!context->error)
                ScriptReportError(context, "Missing \"while\" at line %d", context->line);
            return -1;
        }
        I64 condition = 0;
        if (ParseCondition(context, execute, &condition) < 0 || !ScriptExpectChar(context, ';'))
            return -1;
        if (context->abort)
            return -1;
        if (!execute || condition == 0)
            return 0;
        GoTo(context, top);
    }
}

// name ["[" index "]"] operator value ";" — the name has been read.
int ParseAssignment(ScriptContext* context, ScriptSymbol* variable, bool execute)
{
    I64 index = 0;
    if (variable->type->kind == SYM_ARRAY) {
        if (ScriptParseArrayIndex(context, execute, &index) < 0)
            return -1;
        // Checked only when executing; with a count of 4, indexes 0 to 3 pass.
        if (execute && (index < 0 || U64(index) >= variable->type->count)) {
            ScriptReportError(context, "array index out of range");
            return -1;
        }
    }
    if (!ScriptSkipSpace(context))
        return -1;
    int count = 0;
    const ScriptOperator* table = ScriptAssignOperators(&count);
    const ScriptOperator* op = nullptr;
    // The first matching row wins, so an operator that begins another one must stand after it in
    // the table.
    for (int i = 0; i < count && !op; ++i)
        if (ScriptMatchToken(context, table[i].token))
            op = &table[i];
    if (!op)
        return 0; // the statement ends after the name
    ScriptSymbol* literal = nullptr;
    I64 value = 0;
    if (ScriptParseExpression(context, execute, &literal, &value, 0, SCRIPT_WANT_ANY) < 0)
        return -1;
    // Required before the store, so a statement without its ";" leaves the variable unassigned.
    if (!ScriptExpectChar(context, ';'))
        return -1;
    if (!execute)
        return 0;
    // The table's last row must stay the plain store: an operator with another operation first
    // combines the current value with the new one. For a plain variable holding 7, an adding
    // operator with 5 stores 12.
    if (table[count - 1].operation != op->operation) {
        I64 current = 0;
        if (ScriptFetchOperands(context, variable, 0, &current) < 0)
            return -1;
        if (!ScriptApplyBinary(context, op->operation, current, value, execute, &value))
            return -1;
    }
    return ScriptStoreValue(context, variable, index, value);
}

// Keywords are tried before symbols, so a symbol named like one cannot begin a statement. What is
// left must start with a known name, whose kind decides between declaration, assignment and call.
int ParseStatementBody(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute)
{
    if (ScriptMatchChar(context, '{'))
        return ParseBlock(context, function, result, execute);
    if (context->error)
        return -1;
    if (ScriptMatchKeyword(context, "return")) {
        ScriptSymbol* literal = nullptr;
        I64 value = 0;
        const int r = ScriptParseExpression(context, execute, &literal, &value, 0, SCRIPT_WANT_ANY);
        if (r < 0 || !ScriptExpectChar(context, ';'))
            return -1;
        // A return in skipped code is only read past; giving 1 here would end the function from a
        // branch not taken.
        if (!execute)
            return 0;
        *result = r == 1 ? 0 : value;
        return 1;
    }
    if (ScriptMatchKeyword(context, "if"))
        return ParseIf(context, function, result, execute);
    if (ScriptMatchKeyword(context, "while"))
        return ParseWhile(context, function, result, execute);
    if (ScriptMatchKeyword(context, "do"))
        return ParseDoWhile(context, function, result, execute);
    // Only looked at, not consumed, so the error is reported with the position on the word itself.
    if (ScriptIsKeywordAt(context, "for")) {
        ScriptReportError(context, "keyword \"for\" is not yet supported");
        return -1;
    }
    if (ScriptIsKeywordAt(context, "else")) {
        ScriptReportError(context, "keyword \"else\" is not allowed without \"if\"");
        return -1;
    }
    const char* name;
    // The name stays unread until its kind is known, because the declaration parser has to see the
    // type name itself.
    const std::size_t length = ScriptPeekIdentifier(context, &name);
    if (!length) {
        if (!context->error)
            ScriptReportError(context, "expected an identifier");
        return -1;
    }
    ScriptSymbol* symbol = ScriptLookupSymbol(context, name, length);
    if (!symbol) {
        ScriptReportNameError(context, "unknown identifier \"%s\"", name, length);
        return -1;
    }
    if (symbol->kind == SYM_BASE_TYPE || symbol->kind == SYM_QUALIFIER)
        return ScriptParseVariable(context, true);
    context->pos += length;
    if (symbol->kind == SYM_VARIABLE)
        return ParseAssignment(context, symbol, execute);
    if (symbol->kind == SYM_FUNCTION) {
        // The value of a call used as a statement is dropped.
        I64 value = 0;
        if (ScriptParseCall(context, symbol, execute, &value) < 0)
            return -1;
        return ScriptExpectChar(context, ';') ? 0 : -1;
    }
    return 0;
}

} // namespace

int ScriptParseStatement(ScriptContext* context, ScriptSymbol* function, I64* result, bool execute)
{
    if (ScriptRefused(context))
        return -1;
    // A budget of 0 means no limit. A budget of 3 sets abort at the third statement; statements
    // read without effect count too, as does each new pass of a loop.
    if (context->stepBudget && --context->stepBudget == 0)
        context->abort = 1;
    // Polling may handle window events, so it is done once in SCRIPT_POLL_STEPS statements.
    if (context->poll && ++context->stepsSincePoll >= SCRIPT_POLL_STEPS) {
        context->stepsSincePoll = 0;
        if (context->poll(context)) {
            // Moves to the statement about to start, so the error names its line and not the end
            // of the previous one.
            ScriptSkipSpace(context);
            ScriptReportError(context, kScriptInterruptedMessage);
            context->abort = 1;
            return -1;
        }
    }
    // Nested blocks and branches recurse on the C++ stack, so the guard is asked before going one
    // level deeper.
    ScriptNestingGuard guard(context);
    if (!guard.ok() || !ScriptSkipSpace(context))
        return -1;
    // String literals of a statement are needed only until it completes
    // (a text passed to a call lives until that call returns), so their
    // copies go back here; a loop would otherwise fill the arena.
    U8* const permanentTop = context->permanentTop;
    const int r = ParseStatementBody(context, function, result, execute);
    context->permanentTop = permanentTop;
    return r;
}

// Writes one element of the variable's storage. Errors are reported before any byte is touched, so
// a failed store leaves the old value whole.
int ScriptStoreValue(ScriptContext* context, ScriptSymbol* variable, I64 index, I64 value)
{
    const ScriptSymbol* type = variable->type;
    if (type->kind == SYM_POINTER) {
        ScriptReportError(context, "assignments are allowed for base types only");
        return -1;
    }
    // A plain variable counts as an array of one: only index 0 passes.
    U64 count = 1;
    if (type->kind == SYM_ARRAY) {
        count = type->count;
        type = type->type;
    }
    while (type->kind == SYM_POINTER)
        type = type->type;
    const U32 size = type->size;
    if (size == 0) {
        ScriptReportError(context, "base type size must be at least 1 byte");
        return -1;
    }
    // The value holds 64 bits, so there are no bytes to fill a wider type with.
    if (size > 8) {
        ScriptReportError(context, "base type size exceeds 8 bytes");
        return -1;
    }
    // The write below relies on this check, whatever the caller has tested.
    if (index < 0 || U64(index) >= count) {
        ScriptReportError(context, "array index out of range");
        return -1;
    }
    // Index 3 of a 2-byte type starts at byte 6.
    U8* p = variable->storage + U64(index) * size;
    U64 v = U64(value);
    // Low byte first and byte by byte, so the storage needs no alignment. Higher bytes are
    // dropped: 300 stored in one byte becomes 44.
    for (U32 i = 0; i < size; ++i, v >>= 8)
        p[i] = U8(v);
    return 0;
}
