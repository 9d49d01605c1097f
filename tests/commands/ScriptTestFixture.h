#pragma once
// A private arena and context for interpreter tests, with the last error
// kept as message, line and column.
#include "commands/ScriptCalls.h"
#include "commands/ScriptContext.h"
#include "commands/ScriptDeclarations.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

struct ScriptError {
    std::string message;
    int line = -1;
    int column = -1;
    int count = 0;
};

class ScriptTestFixture : public ::testing::Test {
protected:
    static ScriptError& LastError()
    {
        static ScriptError error;
        return error;
    }
    static void OnError(ScriptContext* context)
    {
        ScriptError& e = LastError();
        e.message = context->message;
        e.line = context->errorLine;
        e.column = context->errorColumn;
        ++e.count;
    }

    // Calls not made for a bad argument, told where they are made.
    static ScriptError& LastCallError()
    {
        static ScriptError error;
        return error;
    }
    static void OnCallError(ScriptContext* context, const ScriptSymbol* function)
    {
        ScriptError& e = LastCallError();
        e.message = std::string(function->name, function->nameLength) + ": " + context->message;
        e.line = context->errorLine;
        e.column = context->errorColumn;
        ++e.count;
    }

    void SetUp() override
    {
        LastError() = {};
        LastCallError() = {};
    }

    // Loads the text; the registration step runs between init and parse.
    int Load(const std::string& text, const std::function<void(ScriptContext*)>& registration = {})
    {
        LastError() = {};
        LastCallError() = {};
        m_text = text;
        m_context = ScriptInit(m_arena.get(), m_text.data(), m_text.size(), &OnError);
        if (m_context)
            m_context->callError = &OnCallError;
        if (registration)
            registration(m_context);
        return ScriptParseText(m_context);
    }

    // Runs a script function without arguments and gives its value.
    int Call(const char* name, I64* result)
    {
        return ScriptCallFunctionWithArgs(m_context, name, 0, nullptr, nullptr, result);
    }

    // The value of an expression of a function body (globals may precede).
    bool Evaluate(const std::string& expression, I64* value, const std::string& globals = {})
    {
        if (Load(globals + "\nI64 test_value(void)\n{\n  return " + expression + ";\n}\n") != 0)
            return false;
        return Call("test_value", value) == 0;
    }

    std::unique_ptr<U8[]> m_arena{new U8[SCRIPT_ARENA_SIZE]};
    std::string m_text;
    ScriptContext* m_context = nullptr;
};
