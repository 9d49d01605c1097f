// Feeds arbitrary bytes to the project-script interpreter as a script text:
// loads it with a few natives registered, then runs every script function
// it defines, with a step budget so that endless loops end.
#include "commands/ScriptCalls.h"
#include "commands/ScriptDeclarations.h"
#include "commands/ScriptNativeAdapter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Set for each input before any native can run: Untyped receives only the call, so it reaches the
// context through here.
ScriptContext* g_context = nullptr;

int TextLength(const char* text)
{
    return int(std::strlen(text));
}

// Three parameter widths go through the adapter; the addition is done in long long and only the
// result is narrowed to int.
int Sum(int a, unsigned char b, long long c)
{
    return int(a + b + c);
}

// Takes the raw argument values without the adapter. A value that ScriptTextInArena accepts adds
// its string length, any other just its low byte, so 5 adds 5 and -1 adds 255.
I64 Untyped(const ScriptNativeCall& call)
{
    I64 n = 0;
    for (int i = 0; i < call.count; ++i)
        n += ScriptTextInArena(g_context, call.values[i]) ? I64(std::strlen(reinterpret_cast<const char*>(
                                                                static_cast<std::uintptr_t>(call.values[i]))))
                                                          : call.values[i] & 0xFF;
    return n;
}

void Register(ScriptContext* context)
{
    ScriptRegisterNative(context, "__api__ int File.Open (const char* sFileName);",
                         &ScriptNativeAdapter<&TextLength>, false);
    ScriptRegisterNative(context, "__api__ int Project.SetDevice (const char* sDevice);",
                         &ScriptNativeAdapter<&TextLength>, false);
    ScriptRegisterNative(context, "__api__ int Test.Sum (int a, U8 b, __int64 c);", &ScriptNativeAdapter<&Sum>,
                         false);
    ScriptRegisterNative(context, "__api__ int Edit.SysVar (int VarID, __int64 Value);", &Untyped, true);
    ScriptDefineConstant(context, "USB", 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Allocated once and handed to ScriptInit again for every input.
    static const std::unique_ptr<U8[]> arena(new U8[SCRIPT_ARENA_SIZE]);
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScriptContext* context = ScriptInit(arena.get(), text.data(), text.size(), nullptr);
    g_context = context;
    Register(context);
    if (ScriptParseText(context) != 0)
        return 0;
    static const char kText[] = "fuzz";
    // Kind 1 marks the text pointer, kind 0 the two integers; both arrays must stay in step.
    const int kinds[] = {0, 1, 0};
    const I64 values[] = {5, I64(reinterpret_cast<std::uintptr_t>(kText)), -1};
    int functions = 0;
    // Symbols that are not script functions are skipped without counting towards the 16.
    for (ScriptSymbol* s = context->globalHead; s && functions < 16; s = s->next) {
        if (!ScriptIsScriptFunction(context, s))
            continue;
        ++functions;
        // Renewed before each call, so a function that used up its 5000 steps does not cut short
        // the next.
        context->abort = 0;
        context->stepBudget = 5000;
        // The copy is bounded by nameLength and supplies the terminator c_str() needs.
        const std::string name(s->name, s->nameLength);
        I64 result = 0;
        // Passes at most the three prepared arguments: a function with five parameters gets three,
        // one with none gets none.
        ScriptCallFunctionWithArgs(context, name.c_str(), int(s->paramCount < 3 ? s->paramCount : 3), kinds, values,
                                   &result);
        context->abort = 0;
        context->stepBudget = 5000;
        ScriptCallFunction(context, name.c_str());
        // Keeps one function's error from carrying over into the next.
        context->error = 0;
    }
    return 0;
}
