#pragma once
// Expressions of the project-script language, evaluated while they are
// parsed: operator tables, operands, calls with their arguments.
#include "commands/ScriptContext.h"

struct ScriptOperator {
    const char* token;
    int precedence; // binary operators only; higher binds tighter
    int operation;
};

// The tables in row order; the first token standing at the position wins.
const ScriptOperator* ScriptBinaryOperators(int* count);
const ScriptOperator* ScriptPrefixOperators(int* count);
const ScriptOperator* ScriptAssignOperators(int* count);

// A call's values, in parameter order.
struct ScriptArguments {
    int count = 0;
    I64 values[SCRIPT_MAX_ARGS] = {};
};

// "[expression]" after an array variable's name; the value in *index.
// -1 after a reported error.
int ScriptParseArrayIndex(ScriptContext* context, bool& execute, I64* index);

// Parses (and, with execute on, evaluates) an expression whose binary
// operators have at least the minimum precedence. 0 done, 1 done with a
// string literal (its temporary variable in *literal), -1 error. A failed
// call argument switches execute off for the rest of the caller's
// expression or statement.
int ScriptParseExpression(ScriptContext* context, bool& execute, ScriptSymbol** literal, I64* value, int minimum,
                          ScriptWantedKind wanted);

// The number of an operand: the value itself without a symbol, else the
// value of a base-type variable; "expected a base type" or "unsupported base
// type size" otherwise. 0 or -1.
int ScriptFetchOperands(ScriptContext* context, const ScriptSymbol* symbol, I64 value, I64* number);

// Combines two numbers with a binary or assignment operation; false (with
// an error) for a division that has no result.
bool ScriptApplyBinary(ScriptContext* context, int operation, I64 left, I64 right, bool execute, I64* result);

// After a function's name: "(" arguments ")" and, with execute on, the call.
// 0 or -1.
int ScriptParseCall(ScriptContext* context, ScriptSymbol* function, bool& execute, I64* result);

// The little-endian bytes of a variable or element, zero-extended.
I64 ScriptReadStorage(const U8* storage, U32 size);

// Counts recursion of the parse routines; refuses past SCRIPT_MAX_NESTING.
class ScriptNestingGuard {
public:
    explicit ScriptNestingGuard(ScriptContext* context);
    ~ScriptNestingGuard();
    ScriptNestingGuard(const ScriptNestingGuard&) = delete;
    ScriptNestingGuard& operator=(const ScriptNestingGuard&) = delete;
    bool ok() const { return m_ok; }

private:
    ScriptContext* m_context;
    bool m_ok;
};
