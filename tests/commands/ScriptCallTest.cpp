// Natives and script functions called from scripts: arguments, the typed
// adapters, the text check, failed arguments, and the host's entry points.
#include "ScriptTestFixture.h"

#include "commands/ScriptNativeAdapter.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs small scripts against C++ functions registered as natives and checks what crosses the
// border in both directions: arguments, results, refused calls and the host's own calls into a
// script. The natives write what they were given to one static log, which SetUp empties, so a test
// runs a script first and reads the log afterwards. LoadWithNatives loads a text and registers the
// natives in the callback it hands to Load; Call then runs a function by name. LastError tells of
// a run that failed, LastCallError of a single call that was not made while the script went on.
struct NativeLog {
    std::vector<std::vector<I64>> calls;
    std::vector<std::string> texts;
    int sum = 0;
};

// Natives are registered as plain function addresses with no object to carry, so the log they
// share has to be reachable without one.
NativeLog& Log()
{
    static NativeLog log;
    return log;
}

// Copies the values out of the call, because the log is read after the call is over. The result is
// the number of calls logged so far, 1 for the first.
I64 RecordRaw(const ScriptNativeCall& call)
{
    Log().calls.emplace_back(call.values, call.values + call.count);
    return I64(Log().calls.size());
}

// The adapter has converted the values before they get here, so the log shows the narrowed ones:
// 0x1FF given for b is logged as 0xFF.
int TypedSum(int a, unsigned char b, long long c)
{
    Log().calls.push_back({a, b, c});
    return -1; // reaches the script zero-extended
}

// The text is copied into the log since the place of a script literal in the arena is reused
// later. Returning the length lets a script or test see that the whole text arrived.
int TakeText(const char* text)
{
    Log().texts.emplace_back(text);
    return int(std::strlen(text));
}

// The 64-bit counterpart to an int result: -5 comes back as -5, not zero-extended from 32 bits.
long long Wide(long long v)
{
    return v;
}

void Nothing() {}

// Untyped: a value that is a text in the arena is taken as one.
ScriptContext* g_context = nullptr;
// The arena check has to come before the cast, since the value may be a plain number and only one
// that passes can be read as a terminated text. The context comes from g_context because the call
// itself is used only for its values and count.
I64 RecordAny(const ScriptNativeCall& call)
{
    if (call.count == 2 && ScriptTextInArena(g_context, call.values[1]))
        Log().texts.emplace_back(reinterpret_cast<const char*>(call.values[1]));
    return RecordRaw(call);
}

class ScriptCall : public ScriptTestFixture {
protected:
    void SetUp() override
    {
        ScriptTestFixture::SetUp();
        // The log outlives the fixture; without this a test would count the calls of the one
        // before it.
        Log() = {};
    }

    // Returns what Load returns, 0 on success. A test may load again; g_context then follows the
    // newest context.
    int LoadWithNatives(const std::string& text)
    {
        return Load(text, [](ScriptContext* c) {
            g_context = c;
            // Registered without the adapter, so it gets each value unconverted, the text as an
            // address.
            ScriptRegisterNative(c, "__api__ int Test.Raw (int a, const char* s, __int64 v);", &RecordRaw, false);
            ScriptRegisterNative(c, "__api__ int Test.Sum (int a, U8 b, __int64 c);",
                                 &ScriptNativeAdapter<&TypedSum>, false);
            ScriptRegisterNative(c, "__api__ int Test.Text (const char* s);", &ScriptNativeAdapter<&TakeText>,
                                 false);
            ScriptRegisterNative(c, "__api__ __int64 Test.Wide (__int64 v);", &ScriptNativeAdapter<&Wide>, false);
            ScriptRegisterNative(c, "__api__ void Test.Nothing (void);", &ScriptNativeAdapter<&Nothing>, false);
            ScriptRegisterNative(c, "__api__ int Test.Any (int id, __int64 v);", &RecordAny, true);
            // Nine parameters, one more than a native may have to be called; CallRules relies on
            // this.
            ScriptRegisterNative(c, "__api__ int Test.Nine (int a, int b, int c, int d, int e, int f, int g, int h, "
                                    "int i);",
                                 &RecordRaw, false);
        });
    }
};

TEST_F(ScriptCall, NativeGetsItsArguments)
{
    ASSERT_EQ(LoadWithNatives("I64 r1; I64 r2; I64 r3; I64 r4;\n"
                              "int f(void) {\n"
                              "  r1 = Test.Sum(7, 0x1FF, -2);\n"
                              "  r2 = Test.Text(\"hello\");\n"
                              "  r3 = Test.Wide(-5);\n"
                              "  Test.Nothing();\n"
                              "  Test.Raw(1, \"x\", 0x123456789);\n"
                              "  r4 = Test.Sum(1, 2, 3) > 0;\n"
                              "  return 0;\n"
                              "}\n"),
              0)
        << LastError().message;
    I64 value = 0;
    ASSERT_EQ(Call("f", &value), 0) << LastError().message;
    // Two from Test.Sum and one from Test.Raw; the other natives do not write to this list.
    ASSERT_EQ(Log().calls.size(), 3u);
    EXPECT_EQ(Log().calls[0], (std::vector<I64>{7, 0xFF, -2})) << "narrowed to the adapter's parameter types";
    EXPECT_EQ(Log().calls[1][0], 1);
    // 0x123456789 needs 33 bits, so it would differ here if the value had passed through an int.
    // Value 1 is the address of the text and has no fixed number to compare with.
    EXPECT_EQ(Log().calls[1][2], 0x123456789);
    EXPECT_EQ(Log().texts, std::vector<std::string>{"hello"});
    auto global = [&](const char* name) {
        ScriptSymbol* s = ScriptLookupSymbol(m_context, name, std::strlen(name));
        // Reads 8 bytes because r1 to r4 are I64; an int global needs 4, as in the next test.
        return ScriptReadStorage(s->storage, 8);
    };
    EXPECT_EQ(global("r1"), 4294967295) << "an int result of -1 arrives zero-extended";
    EXPECT_EQ(global("r2"), 5);
    EXPECT_EQ(global("r3"), -5);
    EXPECT_EQ(global("r4"), 1) << "-1 from a native compares greater than 0";
}

TEST_F(ScriptCall, WrongArgumentKindMakesNoCallAndTheScriptGoesOn)
{
    // The call is not made, its value is -1, the error is told where the
    // call is (once) and does not fail the script: the statement and the
    // next one run.
    struct Case {
        const char* call;
        // Counted from 1 and including the two spaces of indent: in the first row 2 + 13
        // characters stand before the literal, which gives 16. For a missing argument it is the
        // closing parenthesis.
        int column;
        const char* said;
    };
    const Case cases[] = {
        {"n = Test.Sum(\"text\", 1, 2);", 16, "Test.Sum: wrong argument type"},
        {"n = Test.Text(5);", 17, "Test.Text: wrong argument type"},
        {"n = Test.Sum(1, \"text\", 2);", 19, "Test.Sum: wrong argument type"},
        {"n = Test.Sum(1, 2);", 20, "Test.Sum: Wrong parameter count"},
        {"n = Test.Sum(1, nothing, 3);", 19, "Test.Sum: unknown identifier \"nothing\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(LoadWithNatives(std::string("int n; int after;\nint f(void) {\n  ") + c.call +
                                  "\n  after = 1;\n  return 0;\n}\n"),
                  0);
        // Starts at -1 so that the 0 expected below can only come from the script's return.
        I64 value = -1;
        ASSERT_EQ(Call("f", &value), 0) << LastError().message;
        EXPECT_EQ(value, 0);
        EXPECT_TRUE(Log().calls.empty());
        EXPECT_TRUE(Log().texts.empty());
        EXPECT_EQ(LastError().count, 0) << LastError().message;
        EXPECT_EQ(LastCallError().count, 1);
        EXPECT_EQ(LastCallError().message, c.said);
        EXPECT_EQ(LastCallError().line, 3);
        EXPECT_EQ(LastCallError().column, c.column);
        ScriptSymbol* n = ScriptLookupSymbol(m_context, "n", 1);
        EXPECT_EQ(ScriptReadStorage(n->storage, 4), 0xFFFFFFFFu) << "the call's value is -1";
        ScriptSymbol* after = ScriptLookupSymbol(m_context, "after", 5);
        EXPECT_EQ(ScriptReadStorage(after->storage, 4), 1) << "the next statement ran";
    }
    I64 value = 0;
    // Too many arguments are a syntax error, unlike the cases above: it fails the script. The load
    // still succeeds, and the error appears when f runs.
    ASSERT_EQ(LoadWithNatives("int f(void) { Test.Text(1, 2); return 0; }"), 0);
    EXPECT_EQ(Call("f", &value), -1);
    EXPECT_EQ(LastError().message, "Expected a ')'") << "more arguments than parameters";
}

TEST_F(ScriptCall, TextArgumentsMustLieWhollyInTheArena)
{
    // A pointer parameter passed on, a pointer variable that holds 0, and an
    // untyped native that takes a literal as an address.
    ASSERT_EQ(LoadWithNatives("U8* nowhere; I64 r;\n"
                              "int pass(const char* s) { return Test.Text(s); }\n"
                              "int f(void) {\n"
                              "  r = Test.Text(nowhere);\n"
                              "  Test.Any(3, \"lit\");\n"
                              "  return pass(\"abc\");\n"
                              "}\n"),
              0)
        << LastError().message;
    I64 value = 0;
    ASSERT_EQ(Call("f", &value), 0) << LastError().message;
    EXPECT_EQ(value, 3);
    EXPECT_EQ(Log().texts, (std::vector<std::string>{"lit", "abc"}));
    ScriptSymbol* r = ScriptLookupSymbol(m_context, "r", 1);
    EXPECT_EQ(ScriptReadStorage(r->storage, 8), U64(-1)) << "no call, result -1";
    // Only Test.Any writes here; the refused Test.Text(nowhere) left no trace in either list.
    ASSERT_EQ(Log().calls.size(), 1u);

    // The scan for the terminator stops at the arena's end.
    U8* end = m_context->arenaEnd;
    // Four bytes up to the very end and no terminator among them. Overwriting them is possible
    // since no script runs and the top of the arena then holds no temporaries.
    std::memset(end - 4, 'x', 4);
    EXPECT_FALSE(ScriptTextInArena(m_context, I64(reinterpret_cast<std::uintptr_t>(end - 4))));
    // Now the text is "xxx" with its terminator in the last byte of the arena, which still counts
    // as inside.
    end[-1] = 0;
    EXPECT_TRUE(ScriptTextInArena(m_context, I64(reinterpret_cast<std::uintptr_t>(end - 4))));
    // The end is the first address outside the arena.
    EXPECT_FALSE(ScriptTextInArena(m_context, I64(reinterpret_cast<std::uintptr_t>(end))));
    EXPECT_FALSE(ScriptTextInArena(m_context, 123));
}

TEST_F(ScriptCall, CallRules)
{
    ASSERT_EQ(LoadWithNatives("int left; int right; I64 r; I64 nine;\n"
                              "int L(void) { left += 1; return 0; }\n"
                              "int R(void) { right += 1; return 1; }\n"
                              "__api__ int Bare(void) { return 1; }\n"
                              "int f(void) {\n"
                              "  r = L() && R();\n"
                              "  r = R() || L();\n"
                              "  nine = Test.Nine(1, 2, 3, 4, 5, 6, 7, 8, 9);\n"
                              "  return left * 10 + right;\n"
                              "}\n"
                              "int g(void) { return Bare(); }\n"),
              0)
        << LastError().message;
    I64 value = 0;
    ASSERT_EQ(Call("f", &value), 0) << LastError().message;
    // Each of the two functions runs twice, so 2 * 10 + 2. With short-circuit evaluation L() &&
    // R() would skip R and R() || L() would skip L, giving 11.
    EXPECT_EQ(value, 22) << "both sides of && and || run";
    EXPECT_TRUE(Log().calls.empty()) << "a native of more than 8 parameters is not called";
    // The value is 0 here, not the -1 of a call refused for its arguments.
    EXPECT_EQ(ScriptReadStorage(ScriptLookupSymbol(m_context, "nine", 4)->storage, 8), 0);
    // Bare is declared as a native but none was registered for it. Its script body is not used
    // instead, and the script fails.
    EXPECT_EQ(Call("g", &value), -1);
    EXPECT_EQ(LastError().message, "function \"Bare\" has no native entry");
}

TEST_F(ScriptCall, HostEntryPoints)
{
    ASSERT_EQ(LoadWithNatives("int seen;\n"
                              "int add(int a, U8 b, const char* s, int missing) {\n"
                              "  seen = missing;\n"
                              "  return a + b + Test.Text(s);\n"
                              "}\n"
                              "void quiet(void) { seen = 5; }\n"
                              "int broken(void) { return 1 / 0; }\n"),
              0);
    const std::string text = "four";
    // Kind 1 marks a host text that has to be copied for the script; kind 0 marks a number.
    const int kinds[] = {0, 0, 1};
    const I64 values[] = {10, 0x102, I64(reinterpret_cast<std::uintptr_t>(text.c_str()))};
    I64 result = 0;
    // Three values for four parameters are accepted. 0x102 is narrowed to 2 by the U8 parameter.
    EXPECT_EQ(ScriptCallFunctionWithArgs(m_context, "add", 3, kinds, values, &result), 0);
    EXPECT_EQ(result, 10 + 2 + 4);
    EXPECT_EQ(Log().texts, std::vector<std::string>{"four"});
    const U8* temporaryTop = m_context->temporaryTop;
    EXPECT_EQ(temporaryTop, m_context->arenaEnd) << "the copies and locals are given back";

    EXPECT_EQ(ScriptCallFunction(m_context, "quiet"), 0);
    // An unknown name gives -2, which sets it apart from the -1 of a call that failed or was
    // refused.
    EXPECT_EQ(ScriptCallFunction(m_context, "missing"), -2);
    EXPECT_EQ(ScriptCallFunction(m_context, "Test.Text"), -1) << "a native is no script function";
    EXPECT_EQ(ScriptCallFunctionWithArgs(m_context, "add", 2, nullptr, nullptr, &result), -1);

    EXPECT_EQ(ScriptCallFunction(m_context, "broken"), -1);
    EXPECT_EQ(m_context->error, 1) << "ScriptCallFunction leaves the error set";
    EXPECT_EQ(ScriptCallFunction(m_context, "quiet"), -1) << "and refuses while it is set";
    EXPECT_EQ(ScriptCallFunctionWithArgs(m_context, "quiet", 0, nullptr, nullptr, &result), -1);
    EXPECT_EQ(m_context->error, 0) << "the call with arguments clears it";
    EXPECT_EQ(ScriptCallFunction(m_context, "quiet"), 0);

    // The abort flag blocks a call by itself, although the error was cleared before.
    m_context->abort = 1;
    EXPECT_EQ(ScriptCallFunction(m_context, "quiet"), -1);
}

TEST_F(ScriptCall, LiteralsInLoopsDoNotFillTheArena)
{
    // In the body, and in the condition of both loops.
    ASSERT_EQ(LoadWithNatives("int i;\nint f(void) {\n  while (i < 20000) {\n"
                              "    Test.Text(\"a text long enough to fill the arena within a few thousand passes of "
                              "the loop if its copies were kept\");\n"
                              "    i += 1;\n  }\n"
                              "  while (Test.Text(\"another text of some length, long enough to matter in the "
                              "loop\") > 0 && i < 40000) i += 1;\n"
                              "  do i += 1; while (Test.Text(\"a third text of some length, long enough to "
                              "matter in the loop\") > 0 && i < 60000);\n"
                              "  return i;\n}\n"),
              0);
    I64 value = 0;
    ASSERT_EQ(Call("f", &value), 0) << LastError().message;
    EXPECT_EQ(value, 60000);
    // The first loop makes 20000 calls. The second tests its condition 20001 times, the last time
    // with i at 40000, where the text call still runs. The third makes 20000 more.
    EXPECT_EQ(Log().texts.size(), 60001u);
}

TEST_F(ScriptCall, BracesInLiteralsOfABody)
{
    ASSERT_EQ(LoadWithNatives("int f(void) { Test.Text(\"}{}\"); return 3; }\nint g(void) { return 4; }"), 0)
        << LastError().message;
    I64 value = 0;
    // g is defined only if the end of f's body was found correctly; a brace counted inside the
    // literal would end that body too early.
    ASSERT_EQ(Call("g", &value), 0);
    EXPECT_EQ(value, 4);
    ASSERT_EQ(Call("f", &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(Log().texts, std::vector<std::string>{"}{}"});
}

TEST_F(ScriptCall, StepBudgetStopsARunawayLoop)
{
    ASSERT_EQ(Load("int f(void) { while (1) { } return 0; }"), 0);
    m_context->stepBudget = 1000;
    I64 value = 0;
    EXPECT_EQ(Call("f", &value), -1);
    // A spent budget leaves the abort flag set, and with it further calls are refused.
    EXPECT_EQ(m_context->abort, 1);
}

} // namespace
