// The script plug-in host without a target: loading and its reports, the
// defined-function flags, calls and their converted results, the time
// limit, failures at the host boundary, and the disassembly entry points
// with their patterns.
#include "tests/scripting/plugins/PluginTestSupport.h"

#include "views/rtos/CPluginWindow.h"
#include "scripting/plugins/CJavaScriptDasmClass.h"
#include "tests/support/Screenshot.h"

#include <QElapsedTimer>
#include <QLabel>

#include <cstring>

using namespace plugin_test;

namespace {

using HostTest = PluginHostFixture;

TEST_F(HostTest, LoadFailuresAreReportedOnceWithFileAndLine)
{
    const QString helper = WriteScript(QStringLiteral("helper.js"), QStringLiteral("var ok = 1;\nvar broken = ;\n"));
    const QString good = WriteScript(QStringLiteral("good.js"), QStringLiteral("var ok = 1;\n"));
    struct Case {
        const char* name;
        QString text;
        QString line; // the one error line expected
        bool updateDefined;
    } cases[] = {
        {"broken.js", QStringLiteral("var a = 1;\nvar b = 2;\nvar c = ;\n"), QStringLiteral("broken.js:3: "), false},
        {"thrower.js", QStringLiteral("function update() { return 1; }\nmissing();\n"),
         QStringLiteral("thrower.js:2: not a function object"), true},
        {"null.js", QStringLiteral("var a = null; a.x;"), QStringLiteral("null.js:1: can't convert null to an object"),
         false},
        {"empty.js", QString(), QStringLiteral("empty.js:0: script file is empty"), false},
        // An error inside a file the script loads names that file.
        {"loader.js", QStringLiteral("function update() {}\nload(\"") + helper + QStringLiteral("\");\n"),
         QStringLiteral("helper.js:2: "), true},
        // After a file loaded without error, errors name the loading script.
        {"after.js", QStringLiteral("load(\"") + good + QStringLiteral("\");\nvar x = 1;\nmissing();\n"),
         QStringLiteral("after.js:3: not a function object"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleLines().clear();
        EXPECT_EQ(Load(kRtos, c.text, QLatin1String(c.name)), -1);
        ASSERT_EQ(ConsoleLines().size(), 1) << ConsoleLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(ConsoleLines().first().startsWith(c.line, Qt::CaseInsensitive)) << ConsoleLines().first().toStdString();
        // What was defined before the failure still counts.
        EXPECT_EQ(host->IsFunctionDefined(PSF_RTOS_UPDATE), c.updateDefined);
    }

    ConsoleLines().clear();
    host->UnloadScript(kRtos);
    EXPECT_EQ(host->LoadScript(kRtos, folder.filePath(QStringLiteral("missing.js"))), -1);
    EXPECT_EQ(LinesWith(QStringLiteral("missing.js:0: failed to open script file for reading")).size(), 1);

    // A kind loaded already refuses a second load and reports nothing.
    ConsoleLines().clear();
    ASSERT_EQ(Load(kDasm, QStringLiteral("var first = 1;")), 0);
    EXPECT_EQ(host->LoadScript(kDasm, WriteScript(QStringLiteral("second.js"), QStringLiteral("var second = 2;"))), -1);
    EXPECT_EQ(Value(kDasm, QStringLiteral("typeof second")), "undefined");
    EXPECT_EQ(host->GetScriptFile(kDasm), folder.filePath(QStringLiteral("plugin.js")));
    EXPECT_TRUE(ConsoleLines().isEmpty());
}

TEST_F(HostTest, DefinedFunctionsAndTheWindowNameFollowTheScript)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral("function init() {}\nfunction update() {}\n"
                                         "function getOSName() { return \"MiniKernel\"; }\n")),
              0);
    EXPECT_TRUE(host->IsFunctionDefined(PSF_RTOS_INIT));
    EXPECT_TRUE(host->IsFunctionDefined(PSF_RTOS_UPDATE));
    EXPECT_FALSE(host->IsFunctionDefined(PSF_RTOS_GETREGS));
    EXPECT_EQ(host->GetPluginWindowName(), "MiniKernel");
    // Every context holds the four script objects.
    for (const char* name : {"Threads", "Debug", "TargetInterface", "aInst", "PeekBytesData"})
        EXPECT_EQ(Value(kRtos, QStringLiteral("typeof ") + QLatin1String(name)), "object") << name;

    // A script without getOSName keeps the name of the one before.
    ASSERT_EQ(Load(kRtos, QStringLiteral("function update() {}\n")), 0);
    EXPECT_FALSE(host->IsFunctionDefined(PSF_RTOS_INIT));
    EXPECT_EQ(host->GetPluginWindowName(), "MiniKernel");
    // Unloading keeps the flags; the next load records them anew.
    host->UnloadAll();
    EXPECT_EQ(host->GetContext(kRtos), nullptr);
    EXPECT_TRUE(host->GetScriptFile(kRtos).isEmpty());
    EXPECT_TRUE(host->IsFunctionDefined(PSF_RTOS_UPDATE));
}

TEST_F(HostTest, CallResultsAreConverted)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral("var answer;\nfunction update() { return answer; }\n")), 0);
    struct Case {
        const char* value;
        QVariant expected;
    } cases[] = {
        {"[1, 2, 4294967295]", QVariantList{QVariant(1u), QVariant(2u), QVariant(4294967295u)}},
        {"[-1]", QVariantList{QVariant(4294967295u)}},
        {"\"text\"", QVariant(QStringLiteral("text"))},
        {"7.5", QVariant(7.5)},
        {"true", QVariant()},
        {"null", QVariant()},
        {"({a: 1})", QVariant()},
        {"undefined", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Value(kRtos, QStringLiteral("answer = ") + QLatin1String(c.value));
        QVariant result = QStringLiteral("stale");
        EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, &result), 0);
        EXPECT_EQ(result, c.expected);
        if (c.expected.typeId() == QMetaType::QVariantList) {
            EXPECT_EQ(result.toList().first().typeId(), QMetaType::UInt);
        }
    }
    EXPECT_TRUE(ConsoleLines().isEmpty()) << ConsoleLines().join(QLatin1Char('\n')).toStdString();

    // A function the script lacks fails in the script; a kind that is not
    // loaded answers 0 with the host's message.
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_GETREGS, {QStringLiteral("3")}, nullptr), -1);
    EXPECT_EQ(LinesWith(QStringLiteral("plugin.js:1: ")).size(), 1);
    QVariant result = 1;
    EXPECT_EQ(host->CallFunction(kDasm, PSF_DASM_INIT, {}, &result), 0);
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(LinesWith(QStringLiteral("script error: failed to execute function init: script not loaded")).size(), 1);
}

TEST_F(HostTest, OnlyNumbersAddressesAndObjectNamesBecomeCallText)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral("var seen = [];\nfunction getregs(h, b) { seen.push(h); return [h]; }\n")), 0);
    for (const char* text : {"12", "-4", "0x2000A0F0", "aInst"})
        EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_GETREGS, {QLatin1String(text)}, nullptr), 0) << text;
    for (const char* text : {"1);seen.push(99);(", "\"x\"", "seen", "0x", ""}) {
        ConsoleLines().clear();
        EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_GETREGS, {QLatin1String(text)}, nullptr), -1) << text;
        EXPECT_EQ(LinesWith(QStringLiteral("refused argument text for function getregs")).size(), 1) << text;
    }
    EXPECT_EQ(Value(kRtos, QStringLiteral("seen.length")), "4");
}

TEST_F(HostTest, EndlessLoopStopsAtTheTimeLimitWithAWarning)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral("var n = 0;\nfunction update() { for (;;) { n++; } }\n"
                                         "function getOSName() { return \"after\"; }\n")),
              0);
    SetTimeLimit(100);
    QElapsedTimer clock;
    clock.start();
    QVariant result;
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, &result), -1);
    const qint64 elapsed = clock.elapsed();
    RecordProperty("elapsed_ms", int(elapsed));
    std::cout << "endless update returned after " << elapsed << " ms (limit 100 ms)\n";
    // The outcome tells that the limit ended the call; the wall clock of a
    // sanitizer build (and the engine's own clock) need not agree to the
    // millisecond with this one.
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(LinesWith(QStringLiteral("script function update stopped: execution time limit of 100 ms exceeded"))
                  .size(),
              1);
    // The next call has a budget of its own.
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_GETOSNAME, {}, &result), 0);
    EXPECT_EQ(result.toString(), "after");
}

// With no time limit set, a call the debugger makes still ends: a native
// loop over a huge array (which honours the interruption too) and a plain
// endless loop each end after the host's bound, say which call it was, and
// the plug-in window shows that until an update ends in time.
TEST_F(HostTest, WithoutATimeLimitCallsStillEndAndTheWindowSaysWhichOne)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral("var mode = 0;\n"
                                         "function update() {\n"
                                         "  if (mode == 1) { var a = []; a.length = 4294967295; return a.join(); }\n"
                                         "  if (mode == 2) for (;;) {}\n"
                                         "}\n"
                                         "function getOSName() { return 'after'; }\n"),
                   QStringLiteral("looping.js")),
              0);
    const QString warning = QStringLiteral("script function update stopped: it did not end within 5000 ms "
                                           "(no execution time limit is set)");
    const QString notice =
        QStringLiteral("The plug-in looping.js was stopped: its function update() ran longer than 5000 ms.");
    CPluginWindow window(nullptr, QStringLiteral("PluginTimeOut"));
    window.resize(520, 200);
    window.CreateView(QStringLiteral("Task List"));
    window.AddColumn(QStringLiteral("Name"));
    window.show();
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        ConsoleLines().clear();
        Value(kRtos, QStringLiteral("mode = %1").arg(mode));
        window.Refresh(true);
        EXPECT_EQ(LinesWith(warning).size(), 1);
        EXPECT_EQ(LinesWith(QStringLiteral("script interrupted")).size(), 0) << "a stop, not a script error";
        EXPECT_EQ(host->LastTimeOutText(), notice);
        EXPECT_TRUE(window.TimeOutNotice()->isVisible());
        EXPECT_EQ(window.TimeOutNotice()->text(), notice);
    }
    qtest_support::saveScreenshot(&window, QStringLiteral("scripting_plugins"), QStringLiteral("update_timed_out"));
    QVariant result;
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_GETOSNAME, {}, &result), 0);
    EXPECT_EQ(result.toString(), "after");
    Value(kRtos, QStringLiteral("mode = 0"));
    window.Refresh(true);
    EXPECT_TRUE(host->LastTimeOutText().isEmpty());
    EXPECT_FALSE(window.TimeOutNotice()->isVisible());
}

// A plug-in that builds texts, arrays and objects at every update, called
// as the RTOS window calls it at every halt: what the engine holds stops
// growing once the first collections have run.
TEST_F(HostTest, RepeatedCallsKeepTheEngineFlat)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral(
                              "var n = 0, last = '';\n"
                              "function hex(v) { var t = (v >>> 0).toString(16).toUpperCase();\n"
                              "  while (t.length < 8) t = '0' + t; return t; }\n"
                              "function update() {\n"
                              "  var rows = [];\n"
                              "  for (var i = 0; i < 20; i++)\n"
                              "    rows.push({id: hex(0x20000000 + i * 52 + n), name: 'task' + i + '_' + n,\n"
                              "               regs: [n, i, n + i]});\n"
                              "  n++; last = rows[19].name + ' ' + rows.join(',').length;\n"
                              "  return rows.length;\n"
                              "}\n")),
              0);
    const ESContext* cx = host->GetContext(kRtos);
    auto poolRecords = [cx]() {
        size_t all = 0;
        for (const ESObject* o = cx->allObjects; o; o = o->nextAllocated)
            ++all;
        return all;
    };
    auto call = [this](int times) {
        QVariant result;
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, &result), 0);
        EXPECT_EQ(result.toDouble(), 20);
    };
    call(500);
    const size_t records = poolRecords();
    const uint32_t names = ESNameCount();
    call(2500);
    EXPECT_LE(poolRecords(), records + 256);
    EXPECT_LE(ESNameCount(), names + 2000);
    EXPECT_EQ(Value(kRtos, QStringLiteral("last")), QStringLiteral("task19_2999 319"));
}

TEST_F(HostTest, DeepRecursionIsAnErrorAndTheScriptGoesOn)
{
    ASSERT_EQ(Load(kRtos, QStringLiteral("function deep(n) { return deep(n + 1) + 1; }\n"
                                         "function update() { return deep(0); }\n"
                                         "function getOSName() { return \"alive\"; }\n")),
              0);
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, nullptr), -1);
    EXPECT_EQ(LinesWith(QStringLiteral("plugin.js:")).size(), 1);
    QVariant result;
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_GETOSNAME, {}, &result), 0);
    EXPECT_EQ(result.toString(), "alive");
}

TEST_F(HostTest, FailureOutsideAnEvaluationRebuildsTheContext)
{
    // Converting the result runs the element's valueOf outside any
    // evaluation, where its error reaches the host.
    ASSERT_EQ(Load(kRtos, QStringLiteral("var calls = 0, bad = false;\n"
                                         "function init() { calls = 100; }\n"
                                         "function update() { calls++;\n"
                                         "  return bad ? [{valueOf: function() { return missing(); }}]"
                                         " : [calls]; }\n")),
              0);
    QVariant result;
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, &result), 0);
    EXPECT_EQ(result, QVariant(QVariantList{QVariant(1u)}));
    Value(kRtos, QStringLiteral("bad = true"));
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, &result), -1);
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(LinesWith(QStringLiteral("script error: not a function object")).size(), 1);
    // A fresh context from the same file, started with its init.
    EXPECT_EQ(Value(kRtos, QStringLiteral("calls + \",\" + bad")), "100,false");
    EXPECT_EQ(host->CallFunction(kRtos, PSF_RTOS_UPDATE, {}, &result), 0);
    EXPECT_EQ(result, QVariant(QVariantList{QVariant(101u)}));
}

TEST_F(HostTest, DisassemblyResultsAreConverted)
{
    // Without a disassembly script nothing is asked and nothing is said.
    char buffer[16];
    INST_INFO info{};
    EXPECT_EQ(host->PrintInstAsm(0x100, 2, 1, false, buffer, int(sizeof buffer)), -1);
    EXPECT_EQ(host->GetInstInfo(0x100, 2, 1, false, &info), -1);
    EXPECT_TRUE(ConsoleLines().isEmpty());

    ASSERT_EQ(Load(kDasm, QStringLiteral("var reply, call;\n"
                                         "function printInstAsm(a, inst, mode) {\n"
                                         "  call = a + \"/\" + inst.length + \"/\" + mode; return reply; }\n"
                                         "function getInstInfo(a, inst, mode) { return reply; }\n"),
                   QStringLiteral("dasm.js")),
              0);
    EXPECT_TRUE(host->IsFunctionDefined(PSF_DASM_PRINTINSTASM));
    EXPECT_TRUE(host->IsFunctionDefined(PSF_DASM_GETINSTINFO));

    struct TextCase {
        const char* reply;
        int result;
        const char* text;  // the buffer afterwards
        const char* error; // the one line logged, or null
    } texts[] = {
        {"\"0123456789abcdefghijklmnopqrstuvwxyzABCD\"", 0, "0123456789abcde", nullptr},
        {"\"nop.w\"", 0, "nop.w", nullptr},
        {"\"\"", 0, "", nullptr},
        {"undefined", -1, "untouched", nullptr},
        {"5", -1, "untouched", "script error: function printInstAsm must return a string or undefined"},
        {"new String(\"x\")", -1, "untouched", "script error: function printInstAsm must return a string or undefined"},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.reply);
        ConsoleLines().clear();
        Value(kDasm, QStringLiteral("reply = ") + QLatin1String(c.reply));
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(host->PrintInstAsm(0x100, 2, 1, false, buffer, int(sizeof buffer)), c.result);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(ConsoleLines().size(), c.error ? 1 : 0);
        if (c.error) {
            EXPECT_EQ(LinesWith(QLatin1String(c.error)).size(), 1);
        }
    }
    // Without a core support plug-in the bytes are empty; the address goes
    // as hexadecimal text.
    EXPECT_EQ(Value(kDasm, QStringLiteral("call")), "256/0/1");

    // A buffer without room for the terminating zero is not written.
    Value(kDasm, QStringLiteral("reply = \"text\""));
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(host->PrintInstAsm(0x100, 2, 1, false, buffer, 0), -1);
    EXPECT_EQ(host->PrintInstAsm(0x100, 2, 1, false, buffer, -5), -1);
    EXPECT_STREQ(buffer, "untouched");

    Value(kDasm, QStringLiteral("reply = {Mode: 1, Size: 4, AccessAddr: 0x20001000, Flags: 0x105}"));
    info.StackAdjust = 99;
    EXPECT_EQ(host->GetInstInfo(0x100, 4, 1, false, &info), 0);
    EXPECT_EQ(info.Mode, 1u);
    EXPECT_EQ(info.Size, 4u);
    EXPECT_EQ(info.AccessAddr, 0x20001000);
    EXPECT_EQ(info.StackAdjust, 0);
    EXPECT_EQ(info.Flags, 0x105u);
    ConsoleLines().clear();
    Value(kDasm, QStringLiteral("reply = 5"));
    EXPECT_EQ(host->GetInstInfo(0x100, 4, 1, false, &info), -1);
    EXPECT_EQ(LinesWith(QStringLiteral("script error: function getInstInfo must return object INST_INFO or undefined"))
                  .size(),
              1);
    ConsoleLines().clear();
    Value(kDasm, QStringLiteral("getInstInfo = function() { return missing(); }"));
    EXPECT_EQ(host->GetInstInfo(0x100, 4, 1, false, &info), -1);
    EXPECT_EQ(LinesWith(QStringLiteral("dasm.js:1: not a function object")).size(), 1);
    EXPECT_EQ(LinesWith(QStringLiteral("script error: exception while executing function getInstInfo")).size(), 1);
}

TEST_F(HostTest, OverridePatternsAreRegisteredAndMatched)
{
    // Without a disassembly script the method does nothing.
    ASSERT_EQ(Load(kRtos, QStringLiteral("function update() {}\n")), 0);
    EXPECT_EQ(Value(kRtos, QStringLiteral("typeof Debug.enableOverrideInst([1], [1])")), "undefined");

    ASSERT_EQ(Load(kDasm, QStringLiteral("var big = [], ones = [];\n"
                                         "for (var i = 0; i < 200; i++) { big[i] = i; ones[i] = 0xFF; }\n")),
              0);
    CJavaScriptDasmClass* dasm = host->GetDasmClass();
    ASSERT_NE(dasm, nullptr);
    struct Case {
        const char* call;
        const char* result;
        const char* error;
    } cases[] = {
        {"Debug.enableOverrideInst([0x00, 0xBF], [0x00, 0xFF])", "0", nullptr},
        {"Debug.enableOverrideInst([1, 2], [1, 2, 3])", "-1",
         "function argument 2 must have same length as function argument 3"},
        {"Debug.enableOverrideInst([], [])", "-1", "function argument 2 must have same length as function argument 3"},
        {"Debug.enableOverrideInst(5, [1])", "-1", "function argument 2 has invalid type"},
        {"Debug.enableOverrideInst([1], \"x\")", "-1", "function argument 3 has invalid type"},
        {"Debug.enableOverrideInst([1])", "-1", "invalid number of function arguments"},
        {"Debug.enableOverrideInst(big, ones)", "0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ConsoleLines().clear();
        EXPECT_EQ(Value(kDasm, QLatin1String(c.call)), c.result);
        if (c.error) {
            EXPECT_EQ(LinesWith(QStringLiteral("plugin.js:")).size(), 1);
            EXPECT_EQ(LinesWith(QLatin1String(c.error)).size(), 1);
        } else {
            EXPECT_TRUE(ConsoleLines().isEmpty());
        }
    }
    EXPECT_EQ(dasm->PatternCount(), 2);
    EXPECT_TRUE(dasm->MatchesPattern(QByteArray("\x12\xBF", 2)));
    EXPECT_TRUE(dasm->MatchesPattern(QByteArray("\x00\xBF", 2)));
    EXPECT_FALSE(dasm->MatchesPattern(QByteArray("\x12\xBE", 2)));
    EXPECT_FALSE(dasm->MatchesPattern(QByteArray("\x12\xBF\x00", 3)));
    EXPECT_FALSE(dasm->MatchesPattern(QByteArray()));
    // The long arrays registered their first 128 bytes.
    QByteArray first128(128, '\0');
    for (int i = 0; i < 128; ++i)
        first128[i] = char(i);
    EXPECT_TRUE(dasm->MatchesPattern(first128));
    EXPECT_FALSE(dasm->MatchesPattern(first128 + QByteArray(72, '\0')));

    // The RTOS script registers on the disassembly script's class.
    EXPECT_EQ(Value(kRtos, QStringLiteral("Debug.enableOverrideInst([0x70], [0xF0])")), "0");
    EXPECT_EQ(dasm->PatternCount(), 3);
    EXPECT_TRUE(dasm->MatchesPattern(QByteArray("\x7A", 1)));

    // With only overridden instructions asked for, others never reach the
    // script (the bytes are empty here, so none matches).
    Value(kDasm, QStringLiteral("var asked = 0; function printInstAsm() { asked++; return \"x\"; }"));
    char buffer[8];
    EXPECT_EQ(host->PrintInstAsm(0x100, 2, 1, true, buffer, int(sizeof buffer)), -1);
    EXPECT_EQ(Value(kDasm, QStringLiteral("asked")), "0");
}

} // namespace
