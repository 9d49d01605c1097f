/*
 * Evaluates script expressions while reading them: no tree is built, and a value exists as soon as
 * its text has been passed. ScriptParseExpression reads one operand, then folds in binary
 * operators by precedence, calling itself for parentheses and right operands; array indexes and
 * call arguments come back to it through ScriptParseArrayIndex and ScriptParseCall. The context
 * carries the shared state: read position, error, nesting count and argument depth. With execute
 * off the text is still parsed, but functions are not called and array elements are not read.
 */
#include "commands/ScriptExpressions.h"

#include "commands/ScriptCalls.h"
#include "commands/ScriptDeclarations.h"
#include "commands/ScriptLexer.h"

#include <bit>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little,
              "argument slots are read as little-endian variable storage");

namespace {

// One numbering serves the binary, prefix and assignment tables, so "+=" can carry OP_ADD and go
// through ScriptApplyBinary like the plain operator.
enum ScriptOperation : int {
    OP_GE,
    OP_LE,
    OP_LOGICAL_AND,
    OP_LOGICAL_OR,
    OP_EQ,
    OP_NE,
    OP_SHL,
    OP_SHR,
    OP_MUL,
    OP_DIV,
    OP_ADD,
    OP_SUB,
    OP_GT,
    OP_LT,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_INCREMENT,
    OP_DECREMENT,
    OP_NOT,
    OP_COMPLEMENT,
    OP_NEGATE,
    OP_PLUS,
    OP_ASSIGN,
};

// Row order matters because Match takes the first token that fits: ">=" and ">>" stand before ">",
// "&&" before "&", or the shorter token would win and leave a stray character behind. Each row has
// a precedence of its own, from 4 for "||" to 21 for "*", so a minimum of 0 admits them all.
const ScriptOperator kBinary[] = {
    {">=", 11, OP_GE},  {"<=", 13, OP_LE}, {"&&", 5, OP_LOGICAL_AND}, {"||", 4, OP_LOGICAL_OR},
    {"==", 10, OP_EQ},  {"!=", 9, OP_NE},  {"<<", 16, OP_SHL},        {">>", 15, OP_SHR},
    {"*", 21, OP_MUL},  {"/", 20, OP_DIV}, {"+", 18, OP_ADD},         {"-", 17, OP_SUB},
    {">", 12, OP_GT},   {"<", 14, OP_LT},  {"&", 8, OP_AND},          {"|", 6, OP_OR},
    {"^", 7, OP_XOR},
};

// "++" and "--" must stand before "+" and "-", otherwise "--5" would match the single minus first.
// The precedence of 0 plays no part, as a prefix belongs to the one operand after it.
const ScriptOperator kPrefix[] = {
    {"++", 0, OP_INCREMENT}, {"--", 0, OP_DECREMENT}, {"!", 0, OP_NOT},
    {"~", 0, OP_COMPLEMENT}, {"-", 0, OP_NEGATE},     {"+", 0, OP_PLUS},
};

const ScriptOperator kAssign[] = {
    {"+=", 0, OP_ADD}, {"-=", 0, OP_SUB},  {"*=", 0, OP_MUL},  {"/=", 0, OP_DIV},   {"&=", 0, OP_AND},
    {"|=", 0, OP_OR},  {"^=", 0, OP_XOR}, {"<<=", 0, OP_SHL}, {">>=", 0, OP_SHR}, {"=", 0, OP_ASSIGN},
};

template <std::size_t N>
const ScriptOperator* Match(ScriptContext* context, const ScriptOperator (&table)[N])
{
    for (const ScriptOperator& op : table)
        if (ScriptMatchToken(context, op.token))
            return &op;
    return nullptr;
}

// Reports at a given position of the current line, then moves on to where
// parsing stood, so that a taken-back error leaves the text consistent.
void ReportAt(ScriptContext* context, const char* at, const char* message)
{
    const char* here = context->pos;
    context->pos = at;
    ScriptReportError(context, "%s", message);
    context->pos = here;
}

void ReportNameAt(ScriptContext* context, const char* at, const char* format, const char* name, std::size_t length)
{
    const char* here = context->pos;
    context->pos = at;
    ScriptReportNameError(context, format, name, length);
    context->pos = here;
}

// Turns a string literal into an unnamed variable whose type is an array of const char, so that it
// can be handed on like any other symbol. The count is one more than the characters: "abc" gives
// 4. Copy, array and variable are all allocated before anything is filled in, so one null test
// covers the three.
ScriptSymbol* BuildLiteral(ScriptContext* context, const char* text, std::size_t length)
{
    // A text the script's memory cannot hold is too long, not a lack of
    // memory on the host (a path of a million characters).
    if (length >= std::size_t(context->temporaryTop - context->permanentTop)) {
        ScriptReportError(context, "string too long (%zu characters)", length);
        return nullptr;
    }
    auto* copy = static_cast<char*>(ScriptAllocPermanent(context, length + 1));
    ScriptSymbol* array = copy ? ScriptNewSymbol(context, "", 0, SYM_ARRAY, false) : nullptr;
    ScriptSymbol* variable = array ? ScriptNewSymbol(context, "", 0, SYM_VARIABLE, false) : nullptr;
    if (!variable)
        return nullptr;
    std::memcpy(copy, text, length);
    array->type = context->constCharType;
    array->count = U32(length + 1);
    variable->type = array;
    variable->storage = reinterpret_cast<U8*>(copy);
    return variable;
}

} // namespace

int ScriptParseArrayIndex(ScriptContext* context, bool& execute, I64* index)
{
    if (!ScriptExpectChar(context, '['))
        return -1;
    ScriptSymbol* literal = nullptr;
    const int r = ScriptParseExpression(context, execute, &literal, index, 0, SCRIPT_WANT_ANY);
    if (r < 0)
        return -1;
    if (r == 1) {
        ScriptReportError(context, "expected a value");
        return -1;
    }
    return ScriptExpectChar(context, ']') ? 0 : -1;
}

namespace {

// Size of one element of an array variable: 8 for pointers.
U32 ElementSize(const ScriptSymbol* element)
{
    return element->kind == SYM_POINTER ? 8 : element->size;
}

// The value of a variable named in an expression (arrays with their index).
int ReadVariable(ScriptContext* context, ScriptSymbol* variable, bool& execute, I64* value, bool* isText)
{
    const ScriptSymbol* type = variable->type;
    if (type->kind == SYM_BASE_TYPE) {
        if (type->size < 1 || type->size > 8) {
            ScriptReportError(context, "unsupported base type size");
            return -1;
        }
        *value = ScriptReadStorage(variable->storage, type->size);
        return 0;
    }
    if (type->kind == SYM_POINTER) {
        *value = ScriptReadStorage(variable->storage, 8);
        *isText = true;
        return 0;
    }
    I64 index = 0;
    if (ScriptParseArrayIndex(context, execute, &index) < 0)
        return -1;
    // In skipped text the index may rest on values that were never computed, so neither the range
    // check nor the read may happen.
    if (!execute)
        return 0;
    if (index < 0 || U64(index) >= type->count) {
        ScriptReportError(context, "array index out of range");
        return -1;
    }
    const U32 size = ElementSize(type->type);
    if (size < 1 || size > 8) {
        ScriptReportError(context, "unsupported base type size");
        return -1;
    }
    *value = ScriptReadStorage(variable->storage + U64(index) * size, size);
    *isText = type->type->kind == SYM_POINTER;
    return 0;
}

} // namespace

const ScriptOperator* ScriptBinaryOperators(int* count)
{
    *count = int(std::size(kBinary));
    return kBinary;
}

const ScriptOperator* ScriptPrefixOperators(int* count)
{
    *count = int(std::size(kPrefix));
    return kPrefix;
}

const ScriptOperator* ScriptAssignOperators(int* count)
{
    *count = int(std::size(kAssign));
    return kAssign;
}

// The count goes up even when the limit is passed, because the destructor takes one off in that
// case too. Callers must test ok() before going on.
ScriptNestingGuard::ScriptNestingGuard(ScriptContext* context)
    : m_context(context)
{
    m_ok = ++m_context->nesting <= SCRIPT_MAX_NESTING;
    if (!m_ok)
        ScriptReportError(context, "expressions or statements nested too deeply");
}

ScriptNestingGuard::~ScriptNestingGuard()
{
    --m_context->nesting;
}

// Works from the highest byte down: the bytes FE FF with size 2 give 0xFF, then 0xFFFE, which is
// 65534 and not -2. Above 8 bytes the upper ones would be shifted out, so callers check the size
// first.
I64 ScriptReadStorage(const U8* storage, U32 size)
{
    U64 v = 0;
    for (U32 i = size; i-- > 0;)
        v = (v << 8) | storage[i];
    return I64(v);
}

// A string literal's symbol has an array type and is refused here; that is how 1 + "a" ends in
// "expected a base type".
int ScriptFetchOperands(ScriptContext* context, const ScriptSymbol* symbol, I64 value, I64* number)
{
    *number = value;
    if (!symbol)
        return 0;
    if (symbol->kind != SYM_VARIABLE || !symbol->type || symbol->type->kind != SYM_BASE_TYPE) {
        ScriptReportError(context, "expected a base type");
        return -1;
    }
    if (symbol->type->size < 1 || symbol->type->size > 8) {
        ScriptReportError(context, "unsupported base type size");
        return -1;
    }
    *number = ScriptReadStorage(symbol->storage, symbol->type->size);
    return 0;
}

// Add, subtract, multiply and left shift go through unsigned values, so that an overflow wraps
// round instead of being undefined. left and right are copies, which allows result to point at the
// caller's left operand, as it does in ScriptParseExpression.
bool ScriptApplyBinary(ScriptContext* context, int operation, I64 left, I64 right, bool execute, I64* result)
{
    const U64 l = U64(left);
    const U64 r = U64(right);
    switch (operation) {
    case OP_GE: *result = left >= right; break;
    case OP_LE: *result = left <= right; break;
    case OP_LOGICAL_AND: *result = left != 0 && right != 0; break;
    case OP_LOGICAL_OR: *result = left != 0 || right != 0; break;
    case OP_EQ: *result = left == right; break;
    case OP_NE: *result = left != right; break;
    // The count is masked to 0..63, because shifting a 64-bit value further is undefined: 1 << 65
    // becomes 1 << 1, which is 2. The right shift below works on the signed value and keeps the
    // sign, so -8 >> 1 is -4.
    case OP_SHL: *result = I64(l << (r & 63)); break;
    case OP_SHR: *result = left >> (r & 63); break;
    case OP_MUL: *result = I64(l * r); break;
    // Besides zero, the lowest I64 divided by -1 has to be caught: its true result, 2 to the power
    // of 63, does not fit in an I64.
    case OP_DIV:
        // Only a division that runs (or fixes a constant) can fail; one in a
        // branch that is skipped has no value to give.
        if (right == 0 || (left == std::numeric_limits<I64>::min() && right == -1)) {
            *result = 0;
            if (execute || context->constantMode) {
                ScriptReportError(context, right == 0 ? "division by zero" : "division overflow");
                return false;
            }
            break;
        }
        *result = left / right;
        break;
    case OP_ADD: *result = I64(l + r); break;
    case OP_SUB: *result = I64(l - r); break;
    case OP_GT: *result = left > right; break;
    case OP_LT: *result = left < right; break;
    case OP_AND: *result = I64(l & r); break;
    case OP_OR: *result = I64(l | r); break;
    case OP_XOR: *result = I64(l ^ r); break;
    case OP_ASSIGN: *result = right; break;
    default: *result = right; break;
    }
    return true;
}

// Works in a fixed order: an optional prefix, one operand, the kind check, the prefix applied,
// then the loop over binary operators. For 2 + 3 * 4 the "+" parses its right side with minimum
// 18, "*" (21) passes that test, and the result is 2 + 12 = 14. For 2 * 3 + 4 the inner call meets
// "+" (18) with minimum 21, gives it back and returns 3, so the outer loop gets 6 and then 10.
int ScriptParseExpression(ScriptContext* context, bool& execute, ScriptSymbol** literal, I64* value, int minimum,
                          ScriptWantedKind wanted)
{
    if (literal)
        *literal = nullptr;
    *value = 0;
    if (ScriptRefused(context))
        return -1;
    ScriptNestingGuard guard(context);
    if (!guard.ok() || !ScriptSkipSpace(context))
        return -1;

    const ScriptOperator* prefix = Match(context, kPrefix);
    if (!ScriptSkipSpace(context))
        return -1;
    const char* primaryStart = context->pos;
    I64 v = 0;
    bool isText = false;
    bool kindChecked = false;
    const char c = ScriptPeekChar(context);
    if (c == '(') {
        ++context->pos;
        const int r = ScriptParseExpression(context, execute, literal, &v, 0, wanted);
        if (r < 0 || !ScriptExpectChar(context, ')'))
            return -1;
        if (r == 1) {
            *value = v;
            return 1;
        }
        // The inner call has already applied wanted. isText stays false out here, so a second
        // check would refuse a text variable in parentheses where a text is wanted.
        kindChecked = true;
    } else if (c == '"') {
        const char* text;
        std::size_t length;
        if (!ScriptParseString(context, &text, &length))
            return -1;
        if (wanted == SCRIPT_WANT_NUMBER) {
            ReportAt(context, primaryStart, context->argumentDepth > 0 ? "wrong argument type" : "wrong identifier type");
            return -1;
        }
        ScriptSymbol* variable = BuildLiteral(context, text, length);
        if (!variable)
            return -1;
        if (literal)
            *literal = variable;
        *value = I64(reinterpret_cast<std::uintptr_t>(variable->storage));
        return 1;
    } else if (ScriptIntegerStartsHere(context)) {
        ScriptParseInteger(context, &v, true);
    } else {
        const char* name;
        const std::size_t length = ScriptReadIdentifier(context, &name);
        if (!length) {
            if (!context->error)
                ScriptReportError(context, "expected a value or an identifier");
            return -1;
        }
        ScriptSymbol* symbol = ScriptLookupSymbol(context, name, length);
        if (!symbol) {
            ReportNameAt(context, name, "unknown identifier \"%s\"", name, length);
            return -1;
        }
        switch (symbol->kind) {
        case SYM_CONSTANT:
            v = symbol->value;
            break;
        case SYM_VARIABLE:
            if (ReadVariable(context, symbol, execute, &v, &isText) < 0)
                return -1;
            break;
        case SYM_FUNCTION:
            if (ScriptParseCall(context, symbol, execute, &v) < 0)
                return -1;
            break;
        default:
            ReportNameAt(context, name, "unexpected identifier \"%s\"", name, length);
            return -1;
        }
    }
    // Only the first operand is held against wanted; right operands are parsed with
    // SCRIPT_WANT_ANY. Constants and call results leave isText false and so count as numbers.
    if (!kindChecked && ((wanted == SCRIPT_WANT_NUMBER && isText) || (wanted == SCRIPT_WANT_TEXT && !isText))) {
        ReportAt(context, primaryStart, context->argumentDepth > 0 ? "wrong argument type" : "wrong identifier type");
        return -1;
    }
    // The prefix acts on the first operand alone, before the loop: -2 + 3 is 1. "++" and "--"
    // change the computed value only, not the variable it was read from.
    if (prefix) {
        switch (prefix->operation) {
        case OP_INCREMENT: v = I64(U64(v) + 1); break;
        case OP_DECREMENT: v = I64(U64(v) - 1); break;
        case OP_NOT: v = v == 0; break;
        case OP_COMPLEMENT: v = ~v; break;
        case OP_NEGATE: v = I64(U64(0) - U64(v)); break;
        default: break;
        }
    }
    for (;;) {
        if (!ScriptSkipSpace(context))
            return -1;
        const char* operatorStart = context->pos;
        const ScriptOperator* op = Match(context, kBinary);
        if (!op)
            break;
        // An operator weaker than the minimum belongs to the caller. Match has already consumed
        // it, so the position goes back for the caller's loop to find it again.
        if (op->precedence < minimum) {
            context->pos = operatorStart;
            break;
        }
        ScriptSymbol* rightLiteral = nullptr;
        I64 right = 0;
        const int r = ScriptParseExpression(context, execute, &rightLiteral, &right, op->precedence, SCRIPT_WANT_ANY);
        if (r < 0)
            return -1;
        I64 rightNumber = 0;
        if (ScriptFetchOperands(context, rightLiteral, right, &rightNumber) < 0)
            return -1;
        if (!ScriptApplyBinary(context, op->operation, v, rightNumber, execute, &v))
            return -1;
    }
    *value = v;
    return 0;
}

int ScriptParseCall(ScriptContext* context, ScriptSymbol* function, bool& execute, I64* result)
{
    *result = 0;
    if (!ScriptExpectChar(context, '('))
        return -1;
    ScriptArguments arguments;
    arguments.count = int(function->paramCount);
    const ScriptSymbol* param = function->params;
    // A bad argument drops the call, whose value is then -1, as a failed
    // command's; the statement and the caller's script go on. The call
    // error is told once, where the call is made.
    bool dropped = false;
    // Clears the error so that parsing can continue past the bad argument. execute is not touched:
    // later arguments and the rest of the expression are still evaluated, with -1 as the value of
    // this call.
    const auto drop = [&] {
        if (execute && !dropped && context->callError)
            context->callError(context, function);
        context->error = 0;
        dropped = true;
    };
    for (int i = 0; i < arguments.count && param; ++i, param = param->next) {
        // Bit i belongs to parameter i, so a mask of 5 lets parameters 0 and 2 take either kind.
        // The test i < 32 keeps the shift within the mask's 32 bits.
        const bool any = function->untyped || (i < 32 && (function->numberOrText >> i & 1U) != 0);
        const ScriptWantedKind wanted = any                                ? SCRIPT_WANT_ANY
                                        : param->type->kind == SYM_POINTER ? SCRIPT_WANT_TEXT
                                                                           : SCRIPT_WANT_NUMBER;
        if (!ScriptSkipSpace(context))
            return -1;
        if (*context->pos == ')') {
            ++context->argumentDepth;
            ScriptReportError(context, "Wrong parameter count");
            --context->argumentDepth;
            drop();
            break;
        }
        ScriptSymbol* literal = nullptr;
        I64 v = 0;
        // Raised only while the argument is read. The wording of kind errors depends on it, and
        // the abort case below knows the outermost call by a depth of 0.
        ++context->argumentDepth;
        const int parsed = ScriptParseExpression(context, execute, &literal, &v, 0, wanted);
        --context->argumentDepth;
        if (parsed < 0) {
            if (context->abort) {
                // An interruption is no argument error: the host hears of it
                // once, from the outermost call.
                if (context->argumentDepth == 0 && context->error && context->errorCallback)
                    context->errorCallback(context);
                return -1;
            }
            drop();
        }
        arguments.values[i] = v;
        ScriptMatchChar(context, ',');
    }
    // A surplus argument is found here: f(1, 2) for one parameter has a 2 where the ')' is due,
    // which fails the expression instead of dropping the call.
    if (!ScriptExpectChar(context, ')'))
        return -1;
    if (dropped) {
        *result = -1;
        return 0;
    }
    // The arguments of a skipped call have been parsed to move the position past them; the
    // function itself does not run and the result stays 0.
    if (!execute)
        return 0;
    if (ScriptIsScriptFunction(context, function))
        return ScriptCallScriptFunction(context, function, arguments, result);
    return ScriptCallNative(context, function, arguments, result);
}
