/*
 * Builds a script's global symbol list from its text, and the context that the list lives in.
 * ScriptInit comes first, since the other functions allocate from its arena and look up the
 * qualifiers and base types it adds. Natives and constants registered later join the same list, so
 * they must be added before ScriptParseText if the text's declarations are to find them.
 * ScriptParseText sends each declaration to the constant, variable or function parser; a
 * function's body is only skipped and its start kept. The parsers read at the context's position
 * and move it on.
 */
#include "commands/ScriptDeclarations.h"

#include "commands/ScriptExpressions.h"
#include "commands/ScriptLexer.h"

#include <cstring>

namespace {

ScriptSymbol* NewGlobal(ScriptContext* context, const char* name, ScriptSymbolKind kind)
{
    ScriptSymbol* s = ScriptNewSymbol(context, name, std::strlen(name), kind, false);
    if (s)
        ScriptAppendGlobal(context, s);
    return s;
}

// The identifier at the position, looked up; null with length 0 when there
// is none, null with a length when it is unknown.
ScriptSymbol* PeekSymbol(ScriptContext* context, const char** start, std::size_t* length)
{
    *length = ScriptPeekIdentifier(context, start);
    return *length ? ScriptLookupSymbol(context, *start, *length) : nullptr;
}

bool IsQualifierOrAttribute(const ScriptSymbol* s)
{
    return s && (s->kind == SYM_QUALIFIER || s->kind == SYM_ATTRIBUTE);
}

// Reads qualifiers (and, for prototypes, attributes), attaching them to the
// target when one is given, then the base type. Null on failure, with the
// message given for a missing or wrong type.
ScriptSymbol* ReadQualifiersAndType(ScriptContext* context, ScriptSymbol* target, bool temporary,
                                    const char* typeError)
{
    for (;;) {
        const char* start;
        std::size_t length;
        ScriptSymbol* s = PeekSymbol(context, &start, &length);
        if (context->error)
            return nullptr;
        // Qualifiers and attributes may come in any order and number, but only before the base
        // type: "const unsigned int" takes two rounds here and returns at "int", while "int const"
        // returns at "int" and leaves "const" as the next identifier.
        if (IsQualifierOrAttribute(s)) {
            context->pos += length;
            if (target && !ScriptAttach(context, target, s, temporary))
                return nullptr;
            continue;
        }
        if (!s || s->kind != SYM_BASE_TYPE) {
            ScriptReportError(context, "%s", typeError);
            return nullptr;
        }
        context->pos += length;
        return s;
    }
}

ScriptSymbol* PointerTo(ScriptContext* context, ScriptSymbol* base, bool temporary)
{
    ScriptSymbol* p = ScriptNewSymbol(context, "", 0, SYM_POINTER, temporary);
    if (p)
        p->type = base;
    return p;
}

// "(" parameters ")" of a prototype.
bool ParseParameters(ScriptContext* context, ScriptSymbol* function)
{
    if (!ScriptExpectChar(context, '('))
        return false;
    // A leading "void" means no parameters, so ')' has to follow at once. "()" needs no such case,
    // as the loop below ends on its first test.
    if (ScriptMatchKeyword(context, "void"))
        return ScriptExpectChar(context, ')');
    ScriptSymbol* last = nullptr;
    while (!ScriptMatchChar(context, ')')) {
        if (context->error)
            return false;
        if (function->paramCount >= U32(SCRIPT_MAX_ARGS)) {
            ScriptReportError(context, "too many parameters (at most %d)", SCRIPT_MAX_ARGS);
            return false;
        }
        ScriptSymbol* param = ScriptNewSymbol(context, "", 0, SYM_VARIABLE, false);
        if (!param)
            return false;
        ScriptSymbol* type = ReadQualifiersAndType(context, param, false, "Syntax error. Expected base type");
        if (!type)
            return false;
        if (ScriptMatchChar(context, '*')) {
            type = PointerTo(context, type, false);
            if (!type)
                return false;
        }
        param->type = type;
        const char* name;
        const std::size_t length = ScriptReadIdentifier(context, &name);
        if (!length) {
            if (!context->error)
                ScriptReportError(context, "expected an identifier");
            return false;
        }
        auto* copy = static_cast<char*>(ScriptAllocPermanent(context, length + 1));
        if (!copy)
            return false;
        std::memcpy(copy, name, length);
        param->name = copy;
        param->nameLength = U32(length);
        // A parameter is linked only once its type and name are complete, and only into the
        // function's own chain, not into the global or local list.
        if (last)
            last->next = param;
        else
            function->params = param;
        last = param;
        ++function->paramCount;
        ScriptMatchChar(context, ',');
    }
    return !context->error;
}

// ["__api__"] [qualifiers] return-type name "(" parameters ")"; the record
// is appended to the global list.
ScriptSymbol* ParsePrototype(ScriptContext* context)
{
    ScriptSymbol* function = ScriptNewSymbol(context, "", 0, SYM_FUNCTION, false);
    if (!function)
        return nullptr;
    ScriptSymbol* base = ReadQualifiersAndType(context, function, false, "Syntax error. Expected base type");
    if (!base)
        return nullptr;
    // Qualifiers of the return type change nothing; only __api__ matters.
    for (ScriptAttachment** a = &function->attached; *a;) {
        // a is the link that leads to the current record, so dropping the first one needs no
        // special case. For "__api__ const int f();" the list reads const, __api__, because
        // ScriptAttach puts new records in front; const is unlinked and __api__ stays.
        if ((*a)->symbol != context->apiAttribute)
            *a = (*a)->next;
        else
            a = &(*a)->next;
    }
    ScriptSymbol* returnType = ScriptNewSymbol(context, "", 0, SYM_RETURN_TYPE, false);
    if (!returnType)
        return nullptr;
    returnType->type = base;
    function->type = returnType;
    const char* name;
    const std::size_t length = ScriptReadIdentifier(context, &name);
    if (!length) {
        if (!context->error)
            ScriptReportError(context, "expected an identifier");
        return nullptr;
    }
    auto* copy = static_cast<char*>(ScriptAllocPermanent(context, length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, name, length);
    function->name = copy;
    function->nameLength = U32(length);
    if (!ParseParameters(context, function))
        return nullptr;
    // Only a prototype read to its ')' is listed, so lookup never finds a function with half its
    // parameters.
    ScriptAppendGlobal(context, function);
    return function;
}

// Moves past the body that starts at the position, counting braces outside
// comments and string literals.
bool SkipBody(ScriptContext* context)
{
    if (!ScriptSkipSpace(context))
        return false;
    if (ScriptPeekChar(context) != '{') {
        ScriptReportError(context, "expected '{'");
        return false;
    }
    // The position is at '{', so the loop's first round takes the depth to 1, and only the
    // matching brace brings it back to 0.
    int depth = 0;
    int parentheses = 0;
    // A brace inside parentheses leaves an expression open (if (x == {):
    // when the body then never ends, that is the error to show, at its
    // place rather than at the end of the file.
    const char* openAt = nullptr;
    const char* openLineStart = nullptr;
    I32 openLine = 0;
    for (;;) {
        if (!ScriptSkipSpace(context))
            return false;
        if (ScriptAtEnd(context)) {
            if (openAt) {
                // Position, line and line start go back together, because Record works out the
                // error's line and column from all three.
                context->pos = openAt;
                context->line = openLine;
                context->lineStart = openLineStart;
                ScriptReportError(context, "expected ')'");
                return false;
            }
            ScriptReportError(context, "unexpected end of file looking for '}'");
            return false;
        }
        const char c = *context->pos;
        if (c == '(') {
            ++parentheses;
        } else if (c == ')' && parentheses > 0) {
            --parentheses;
        } else if ((c == '{' || c == '}') && parentheses > 0) {
            // Only the first such brace is kept, and the count restarts so that later braces match
            // as usual. In "{ if (x == { }" the depth goes 1, 2, 1, the text ends, and the error
            // is shown at the inner '{'. With one more '}' the body ends normally and the
            // remembered place is dropped.
            if (!openAt) {
                openAt = context->pos;
                openLine = context->line;
                openLineStart = context->lineStart;
            }
            parentheses = 0;
        }
        if (c == '"') {
            // A literal ends at its quote, or (malformed) at the line's end,
            // where running the body will report it.
            ++context->pos;
            while (!ScriptAtEnd(context) && *context->pos != '"' && *context->pos != '\n')
                ++context->pos;
            if (!ScriptAtEnd(context) && *context->pos == '"')
                ++context->pos;
            continue;
        }
        ++context->pos;
        if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return true;
        }
    }
}

int ParseFunction(ScriptContext* context)
{
    ScriptSymbol* function = ParsePrototype(context);
    if (!function)
        return -1;
    // All three are kept so that a run can start at the body and still report lines and columns of
    // the whole text. The pointers lead into the text itself, which must stay in place as long as
    // the function is used.
    function->bodyPos = context->pos;
    function->bodyLine = context->line;
    function->bodyLineStart = context->lineStart;
    return SkipBody(context) ? 0 : -1;
}

// Reads "__constant type name = expression;". The type must be there but leaves no trace:
// qualifiers are passed over, and the value is stored as 64 bits whatever the type's size.
int ParseConstant(ScriptContext* context)
{
    ScriptMatchKeyword(context, "__constant");
    for (;;) {
        const char* start;
        std::size_t length;
        ScriptSymbol* s = PeekSymbol(context, &start, &length);
        if (context->error)
            return -1;
        if (s && s->kind == SYM_QUALIFIER) {
            context->pos += length;
            continue;
        }
        if (!s || s->kind != SYM_BASE_TYPE) {
            ScriptReportError(context, "Syntax error. Expected base type");
            return -1;
        }
        context->pos += length;
        break;
    }
    const char* name;
    const std::size_t length = ScriptReadIdentifier(context, &name);
    if (!length) {
        if (!context->error)
            ScriptReportError(context, "Syntax error. Expected identifier");
        return -1;
    }
    // Symbols of every kind count here, so a constant cannot take the name of a base type, native
    // or variable already listed.
    if (ScriptLookupSymbol(context, name, length)) {
        ScriptReportError(context, "Duplicate declaration of identifier");
        return -1;
    }
    if (!ScriptExpectChar(context, '='))
        return -1;
    bool execute = false;
    ScriptSymbol* literal = nullptr;
    I64 value = 0;
    context->constantMode = 1;
    const int r = ScriptParseExpression(context, execute, &literal, &value, 0, SCRIPT_WANT_ANY);
    // Cleared before the result is looked at, so that a failed expression does not leave the mode
    // on.
    context->constantMode = 0;
    if (r < 0) {
        // This message replaces one that the expression may have recorded. After an abort nothing
        // is reported here, and -1 alone tells the caller.
        if (!context->abort)
            ScriptReportError(context, "Syntax error when parsing value of variable/constant definition");
        return -1;
    }
    if (!ScriptExpectChar(context, ';'))
        return -1;
    // Listed only after its value has been read, so the constant's own expression cannot find it.
    ScriptSymbol* constant = ScriptNewSymbol(context, name, length, SYM_CONSTANT, false);
    if (!constant)
        return -1;
    constant->value = value;
    ScriptAppendGlobal(context, constant);
    return 0;
}

} // namespace

// The context record sits at the start of the arena it manages, so the arena must hold
// SCRIPT_ARENA_SIZE bytes and be aligned for the record. The text is not copied: the context and
// the function records point into it, so it has to outlive them. Clearing the arena first gives
// the fields not set here, such as error, abort and poll, their zero start.
ScriptContext* ScriptInit(void* arena, const char* text, std::size_t length, ScriptErrorCallback errorCallback)
{
    if (!arena || !text)
        return nullptr;
    std::memset(arena, 0, SCRIPT_ARENA_SIZE);
    auto* context = static_cast<ScriptContext*>(arena);
    auto* bytes = static_cast<U8*>(arena);
    context->arenaStart = bytes;
    context->arenaEnd = bytes + SCRIPT_ARENA_SIZE;
    // The first free byte follows the context, rounded up to 16 to keep blocks aligned; a record
    // of 500 bytes would put it at 512.
    context->permanentTop = bytes + ((sizeof(ScriptContext) + 15) & ~std::size_t(15));
    context->temporaryTop = context->arenaEnd;
    context->textStart = text;
    context->textEnd = text + length;
    context->pos = text;
    context->line = 1;
    context->errorLine = -1;
    context->errorColumn = -1;
    context->errorCallback = errorCallback;

    // Qualifiers come before the base types, because "__const_char" below gets the const record
    // attached.
    for (const char* q : {"volatile", "static", "const", "signed", "unsigned"}) {
        ScriptSymbol* s = NewGlobal(context, q, SYM_QUALIFIER);
        if (s && std::strcmp(q, "const") == 0)
            context->constQualifier = s;
    }
    context->apiAttribute = NewGlobal(context, "__api__", SYM_ATTRIBUTE);
    static const struct {
        const char* name;
        U32 size;
    } kBaseTypes[] = {
        {"char", 1}, {"int", 4}, {"__int64", 8}, {"__int32", 4}, {"__int16", 2}, {"__int8", 1},
        {"I64", 8},  {"I32", 4}, {"I16", 2},     {"I8", 1},      {"U64", 8},     {"U32", 4},
        {"U16", 2},  {"U8", 1},  {"void", 0},    {"__const_char", 1},
    };
    for (const auto& t : kBaseTypes) {
        ScriptSymbol* s = NewGlobal(context, t.name, SYM_BASE_TYPE);
        if (s)
            s->size = t.size;
        if (s && std::strcmp(t.name, "__const_char") == 0) {
            ScriptAttach(context, s, context->constQualifier, false);
            context->constCharType = s;
        }
    }
    return context;
}

int ScriptRegisterNative(ScriptContext* context, const char* prototype, ScriptNativeEntry entry, bool untyped,
                         U32 numberOrText)
{
    if (ScriptRefused(context) || !prototype)
        return -1;
    // The parser reads whatever text the context points at, so the prototype takes the script
    // text's place for this call. Its names are copied into the arena, so the prototype itself
    // need not be kept afterwards.
    const char* savedStart = context->textStart;
    const char* savedEnd = context->textEnd;
    const char* savedPos = context->pos;
    const char* savedLineStart = context->lineStart;
    const I32 savedLine = context->line;
    context->textStart = prototype;
    context->textEnd = prototype + std::strlen(prototype);
    context->pos = prototype;
    context->lineStart = nullptr;
    context->line = 1;
    ScriptSymbol* function = ParsePrototype(context);
    const bool ok = function && ScriptExpectChar(context, ';');
    if (ok) {
        function->entry = entry;
        function->untyped = untyped ? 1 : 0;
        // Bit 0 stands for the first parameter: 0x5 marks the first and the third.
        function->numberOrText = numberOrText;
    }
    // Restored on failure too. An error recorded meanwhile stays set, so later registrations are
    // refused.
    context->textStart = savedStart;
    context->textEnd = savedEnd;
    context->pos = savedPos;
    context->lineStart = savedLineStart;
    context->line = savedLine;
    return ok ? 0 : -1;
}

// Makes no duplicate check, unlike ParseConstant: a symbol already listed under the name keeps
// winning lookups. A null or empty name gives false, as does a context with an error or abort.
bool ScriptDefineConstant(ScriptContext* context, const char* name, I64 value)
{
    if (ScriptRefused(context) || !name || !*name)
        return false;
    ScriptSymbol* s = ScriptNewSymbol(context, name, std::strlen(name), SYM_CONSTANT, false);
    if (!s)
        return false;
    s->value = value;
    ScriptAppendGlobal(context, s);
    return true;
}

// Reads "type name;", with an optional '*' before the name and an optional "[count]" after it, but
// no initial value. With local set, the records, the name and the storage all come from the
// temporary region.
int ScriptParseVariable(ScriptContext* context, bool local)
{
    ScriptSymbol* variable = ScriptNewSymbol(context, "", 0, SYM_VARIABLE, local);
    if (!variable)
        return -1;
    ScriptSymbol* type =
        ReadQualifiersAndType(context, variable, local, "currently only basic data types for variables are allowed");
    if (!type)
        return -1;
    U64 elementSize = type->size;
    if (ScriptMatchChar(context, '*')) {
        type = PointerTo(context, type, local);
        if (!type)
            return -1;
        elementSize = 8;
    }
    const char* name;
    const std::size_t length = ScriptReadIdentifier(context, &name);
    if (!length) {
        if (!context->error)
            ScriptReportError(context, "expected an identifier");
        return -1;
    }
    U64 count = 1;
    // The array wraps the type read so far, so "char* t[3];" is an array of 3 pointers and takes 8
    // * 3 = 24 bytes, while "U16 t[10];" takes 2 * 10 = 20.
    if (ScriptMatchChar(context, '[')) {
        I64 n = 0;
        if (!ScriptParseInteger(context, &n, true) || !ScriptExpectChar(context, ']'))
            return -1;
        ScriptSymbol* array = ScriptNewSymbol(context, "", 0, SYM_ARRAY, local);
        if (!array)
            return -1;
        array->type = type;
        array->count = U32(n);
        count = U32(n);
        type = array;
    }
    if (context->error || !ScriptExpectChar(context, ';'))
        return -1;
    auto* copy = static_cast<char*>(local ? ScriptAllocTemporary(context, length + 1)
                                          : ScriptAllocPermanent(context, length + 1));
    if (!copy)
        return -1;
    std::memcpy(copy, name, length);
    variable->name = copy;
    variable->nameLength = U32(length);
    variable->type = type;
    const U64 bytes = elementSize * count; // at most 8 * 2^32: no overflow
    if (bytes > SCRIPT_ARENA_SIZE) {
        ScriptReportError(context, "out of memory");
        return -1;
    }
    // A size of 0, as for a plain void variable, leaves storage null. Other storage comes zeroed,
    // so variables start at 0.
    if (bytes) {
        variable->storage = static_cast<U8*>(local ? ScriptAllocTemporary(context, std::size_t(bytes))
                                                   : ScriptAllocPermanent(context, std::size_t(bytes)));
        if (!variable->storage)
            return -1;
    }
    if (local)
        ScriptAppendLocal(context, variable);
    else
        ScriptAppendGlobal(context, variable);
    return 0;
}

// Goes by the __api__ attribute and not by the entry field, which is why ParsePrototype keeps that
// one attachment. A null symbol gives false.
bool ScriptIsScriptFunction(const ScriptContext* context, const ScriptSymbol* symbol)
{
    return symbol && symbol->kind == SYM_FUNCTION && !ScriptHasAttachment(symbol, context->apiAttribute);
}

// Gives 0 only when the end of the text is reached; the first failed declaration, or an error or
// abort already on the context, gives -1. Symbols listed before a failure stay in the list.
int ScriptParseText(ScriptContext* context)
{
    while (!ScriptRefused(context)) {
        if (!ScriptSkipSpace(context))
            return -1;
        if (ScriptAtEnd(context))
            return 0;
        int r;
        if (ScriptIsKeywordAt(context, "__constant")) {
            r = ParseConstant(context);
        } else {
            // A plain search, as the language defines it: comments and
            // literals count.
            const std::size_t rest = std::size_t(context->textEnd - context->pos);
            const void* semicolon = std::memchr(context->pos, ';', rest);
            const void* paren = std::memchr(context->pos, '(', rest);
            // In "int a; void f() {}" the ';' comes first, so a variable is read; in what remains
            // '(' comes first and ParseFunction takes over. A rest with neither character goes
            // there too, and that parser reports the problem.
            if (semicolon && (!paren || paren > semicolon))
                r = ScriptParseVariable(context, false);
            else
                r = ParseFunction(context);
        }
        if (r < 0)
            return -1;
    }
    return -1;
}
