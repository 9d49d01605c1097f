// Scripts that exhaust the engine's limits end in a script error and leave
// the context clean; the continue check ends any evaluation.
#include "tests/scripting/engine/ScriptEngineTestSupport.h"

#include "scripting/engine/ESMemory.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Answers false once a given number of checks has been made.
class CountingContext : public ESContext {
public:
    bool ShouldContinue() override
    {
        ++checks;
        return limit < 0 || checks < limit;
    }
    long long checks = 0;
    long long limit = -1;
};

// Answers false once natives have counted a budget of steps: a limit that
// only native work spends, whatever the instructions around it.
class NativeBudgetContext : public ESContext {
public:
    bool ShouldContinue() override
    {
        if (nativeSteps < budget)
            return true;
        if (refusals++ == 0)
            stepsAtRefusal = nativeSteps;
        return false;
    }
    uint64_t budget = UINT64_MAX;
    int refusals = 0;
    uint64_t stepsAtRefusal = 0;
};

} // namespace

// A thread with a small stack reaches the end of its native stack long
// before the value stack is full; so does an instrumented build's.
TEST(ScriptEngineLimits, RecursionOnASmallThreadStackIsAScriptError)
{
    QStringList texts;
    QThread* thread = QThread::create([&texts] {
        ESContext cx;
        for (const char* source : {"function g(n) { return g(n + 1) + 1; } g(0)",
                 "var o = {}; o.valueOf = function () { return o + 1; }; o + 1"})
            texts << script_test::Evaluate(cx, QString::fromUtf8(source));
        // An instrumented build's frames are large enough that even a short
        // recursion may not fit here: the context is only to be left clean.
        texts << script_test::Evaluate(cx, QStringLiteral("var k = 6; k * 20"));
    });
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
    delete thread;
    EXPECT_EQ(texts, QStringList({QStringLiteral("test.js:1: virtual machine stack too small"),
                         QStringLiteral("test.js:1: virtual machine stack too small"), QStringLiteral("120")}));
}

TEST(ScriptEngineLimits, EndlessRecursionIsAScriptErrorAndTheNextEvaluationStartsClean)
{
    ESContext cx;
    const char* const recursions[] = {
        "function f() { return f(); } f()",
        "function g(n) { return g(n + 1) + 1; } g(0)",
        "function h(a, b, c) { var x, y, z; return h(a, b, c); } h(1, 2, 3)",
        "var o = {}; o.valueOf = function () { return o + 1; }; o + 1",
        "function e() { return eval('e()'); } e()",
        "function w() { with ({}) { return w(); } } w()",
    };
    for (const char* source : recursions) {
        SCOPED_TRACE(source);
        const QString text = script_test::Evaluate(cx, QString::fromUtf8(source));
        // eval swallows the error of its own program.
        if (QByteArray(source).contains("eval"))
            EXPECT_EQ(text, QStringLiteral("undefined"));
        else
            EXPECT_EQ(text, QStringLiteral("test.js:1: virtual machine stack too small"));
        EXPECT_EQ(cx.top, 0);
        EXPECT_EQ(cx.scopeChain, nullptr);
        EXPECT_EQ(cx.argumentBase, nullptr);
        EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("function k(n) { return n < 2 ? 1 : n * k(n - 1); } k(5)")),
                  QStringLiteral("120"));
    }
}

TEST(ScriptEngineLimits, ContinueCheckStopsAnEndlessLoopAtOnce)
{
    CountingContext cx;
    ESEvalResult result;
    // Answering false before the program starts runs nothing.
    cx.limit = 1;
    cx.Evaluate(result, QStringLiteral("t.js"), QStringLiteral("ran = 1"));
    EXPECT_EQ(result.status, ES_NORMAL);
    EXPECT_EQ(cx.checks, 1);
    EXPECT_EQ(cx.top, 0);
    cx.limit = -1;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("typeof ran")), QStringLiteral("undefined"));

    // In a loop nested in calls: the false answer ends the innermost frame
    // and each outer frame at its next check, no instruction runs after it.
    for (const long long limit : {2LL, 17LL, 5000LL}) {
        cx.checks = 0;
        cx.limit = limit;
        cx.Evaluate(result, QStringLiteral("t.js"),
                    QStringLiteral("function spin() { for (;;) { x = 1; } }\nfunction outer() { spin(); y = 2; }\n"
                                   "outer(); z = 3;"));
        EXPECT_EQ(result.status, ES_NORMAL);
        // Past the first false answer only the two enclosing frames ask again.
        EXPECT_EQ(cx.checks, limit == 2 ? 2 : limit + 2);
        EXPECT_EQ(cx.top, 0);
        cx.limit = -1;
        EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("typeof y + typeof z")),
                  QStringLiteral("undefinedundefined"));
    }
}

TEST(ScriptEngineLimits, PropertyIncrementsChangeThePropertyAndKeepTheStackBalanced)
{
    ESContext cx;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral(R"(
        var o = {x: 0}, a = [10, 20], i = 1, x = 100, kept = '';
        for (var n = 0; n < 3000; n++) {
            o.x++; ++o.x; o.x--; a[i]--; --a[0]; a[i]++;
            o['x']++;
        }
        kept = (o.x++) + ',' + (++o.x) + ',' + (a[i]--) + ',' + (--a[i]);
        kept + ',' + o.x + ',' + a[0] + ',' + a[1] + ',' + x
    )")),
              QStringLiteral("6000,6002,20,18,6002,-2990,18,100"));
    EXPECT_EQ(cx.top, 0);
    // Text values count as numbers; by-name increments inside with reach
    // the with object.
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral(R"(
        var p = {n: '5'}; p.n++;
        var w = {c: 0};
        for (var k = 0; k < 3000; k++) { with (w) { c++; } }
        typeof p.n + p.n + ',' + w.c
    )")),
              QStringLiteral("number6,3000"));
    EXPECT_EQ(cx.top, 0);
}

TEST(ScriptEngineLimits, ManyInternedTextsLeaveCompilingAlone)
{
    // Every concatenation is interned for good: past 65536 names a name
    // operand must still reach a new identifier.
    ESContext cx;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("var s; for (var i = 0; i < 70000; i++) s = 'n' + i; s")),
              QStringLiteral("n69999"));
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("var brandNewName = {brandNewKey: 'k'}; brandNewName.brandNewKey")),
              QStringLiteral("k"));
}

TEST(ScriptEngineLimits, BreakOutOfWithLeavesItsScope)
{
    ESContext cx;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral(R"(
        function f() {
            var local = 'L', o = {local: 'O', v: 1};
            for (var i = 0; i < 3; i++) { with (o) { if (v) break; } }
            out: { with (o) { with (o) { break out; } } }
            for (var j = 0; j < 2; j++) { with (o) { continue; } }
            var g = function () { return local; };
            return local + g();
        }
        f()
    )")),
              QStringLiteral("LL"));
    EXPECT_EQ(cx.top, 0);
}

TEST(ScriptEngineLimits, DiscardedStatementsLeaveTheStackAsItWas)
{
    ESContext cx;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral(R"(
        function F() { this.x = 1; }
        function f() { return {x: 2}; }
        for (var i = 0; i < 5000; i++) { f().x; typeof f(); new F(); [f()]; f() ? 1 : 2; delete f().x; void f(); }
        i
    )")),
              QStringLiteral("5000"));
    EXPECT_EQ(cx.top, 0);
}

TEST(ScriptEngineLimits, HugeAndDeepScriptsAreScriptErrors)
{
    ESContext cx;
    // 10 MB: long lines and comments, then an error on the last line.
    QString big;
    big.reserve(10 * 1024 * 1024 + 100);
    const QString line = QStringLiteral("s = '") + QString(900, QLatin1Char('x')) + QStringLiteral("'; // ") +
                         QString(90, QLatin1Char('c')) + QLatin1Char('\n');
    int lines = 0;
    while (big.size() < 10 * 1024 * 1024) {
        big += line;
        ++lines;
    }
    big += QStringLiteral("a === b\n");
    EXPECT_EQ(script_test::Evaluate(cx, big),
              QStringLiteral("test.js:%1: expected ; found ===").arg(lines + 1));

    // Nesting and code size beyond what the compiler takes.
    const QString deep[] = {
        QString(100000, QLatin1Char('(')) + QLatin1Char('1') + QString(100000, QLatin1Char(')')),
        QString(100000, QLatin1Char('{')) + QString(100000, QLatin1Char('}')),
        QString(100000, QLatin1Char('-')) + QLatin1Char('1'),
        QStringLiteral("x = 1") + QStringLiteral(" + 1").repeated(100000),
        QStringLiteral("a") + QStringLiteral("[0]").repeated(100000),
        QStringLiteral("x = ") + QStringLiteral("[").repeated(100000),
    };
    for (const QString& text : deep)
        EXPECT_EQ(script_test::Evaluate(cx, text), QStringLiteral("test.js:1: expression too complex"));
    const QString longBody = QStringLiteral("if (x) {\n") + QStringLiteral("y = y + 1;\n").repeated(20000) +
                             QStringLiteral("}\n");
    EXPECT_EQ(script_test::Evaluate(cx, longBody),
              QStringLiteral("test.js:%1: compiler error: patch constant too large").arg(longBody.count('\n') + 1));
    EXPECT_EQ(cx.top, 0);
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("1 + 1")), QStringLiteral("2"));
}

TEST(ScriptEngineLimits, RunawayTextsEndAtTheLengthLimit)
{
    const char* const sources[] = {
        "var s = 'x'; for (;;) s += s;",
        "var s = 'abcdefgh'; while (true) s = s.concat(s, s);",
        "var big = 'x'; while (big.length < 20000000) big += big; [big, big, big].join('-')",
        "var a = []; a.length = 4294967295; a.toString()",
        "var big = 'x'; while (big.length < 1000000) big += big; big.replace('', big)",
    };
    ESContext cx;
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        EXPECT_EQ(script_test::Evaluate(cx, QString::fromUtf8(source)), QStringLiteral("test.js:1: string too long"));
    }
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("var t = 'y'; for (var i = 0; i < 26; i++) t += t; t.length")),
              QStringLiteral("67108864"));
}

TEST(ScriptEngineLimits, ProgramsBeyondTheOperandWidthSayWhichLimit)
{
    QString globals;
    for (int i = 0; i < 70000; ++i)
        globals += QStringLiteral("g%1 = 0;\n").arg(i);
    const QString arguments =
        QStringLiteral("String.fromCharCode(") + QStringLiteral("65,").repeated(99999) + QStringLiteral("65)");
    const QString elements = QStringLiteral("[") + QStringLiteral("1,").repeated(70000) + QStringLiteral("1]");
    struct Case {
        QString source;
        const char* message;
    } const cases[] = {
        {globals, "compiler error: too many global variables (the limit is 65536)"},
        {arguments, "compiler error: too many arguments or elements in one call or literal (the limit is 65535)"},
        {elements, "compiler error: too many arguments or elements in one call or literal (the limit is 65535)"},
    };
    ESContext cx;
    for (const Case& c : cases) {
        const QString text = script_test::Evaluate(cx, c.source);
        EXPECT_TRUE(text.endsWith(QLatin1String(c.message))) << text.toStdString();
    }
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("1 + 1")), QStringLiteral("2"));
}

TEST(ScriptEngineLimits, ScriptRunnerStopsAtItsTimeout)
{
    const QString runner = QStringLiteral("%1/../bench/quelt_script").arg(qtest_support::testBinDir());
    if (!QFileInfo::exists(runner))
        GTEST_SKIP() << "quelt_script is not built";
    struct Case {
        QStringList arguments;
        int status;
        const char* output;
    } const cases[] = {
        {{"--timeout", "300", "-e", "var a = []; a.length = 4294967295; a.join()"}, 3,
         "-e: stopped: time limit of 300 ms exceeded"},
        {{"--timeout", "300", "-e", "Array(1e9).toString()"}, 3, "-e: stopped: time limit of 300 ms exceeded"},
        {{"--timeout", "300", "-e", "for (;;) {}"}, 3, "-e: stopped: time limit of 300 ms exceeded"},
        {{"--timeout", "60000", "-e", "6 * 7"}, 0, "42"},
        {{"--timeout", "soon", "-e", "1"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        int status = -1;
        const QString out = qtest_support::runTool(runner, c.arguments, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.trimmed(), QLatin1String(c.output));
    }
}

TEST(ScriptEngineLimits, ScriptRunnerPrintsTextsWithNulCharactersWhole)
{
    const QString runner = QStringLiteral("%1/../bench/quelt_script").arg(qtest_support::testBinDir());
    if (!QFileInfo::exists(runner))
        GTEST_SKIP() << "quelt_script is not built";
    QUELT_REQUIRE_TOOL(node, "node");
    const QStringList sources = {
        QStringLiteral("'a\\u0000b'"),
        QStringLiteral("'\\u0000'"),
        QStringLiteral("'x' + String.fromCharCode(0, 0) + 'y'"),
        QStringLiteral("['p', 'q'].join('\\u0000') + '\\u00e9\\u0000'"),
    };
    // node's bytes of each value and its line feed, in hexadecimal.
    const qtest_support::ProgramRun reference = qtest_support::runProgram(
        node, {QStringLiteral("-e"),
               QStringLiteral("process.stdout.write(JSON.stringify(JSON.parse(process.argv[1]).map("
                              "s => Buffer.from(String(eval(s)) + '\\n').toString('hex'))))"),
               QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sources)).toJson())});
    ASSERT_EQ(reference.exitCode, 0);
    const QJsonArray expected = QJsonDocument::fromJson(reference.standardOutput).array();
    ASSERT_EQ(expected.size(), sources.size());
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        const qtest_support::ProgramRun ours = qtest_support::runProgram(runner, {QStringLiteral("-e"), sources[i]});
        EXPECT_EQ(ours.exitCode, 0);
        EXPECT_EQ(QString::fromLatin1(ours.standardOutput.toHex()), expected[i].toString());
    }
}

TEST(ScriptEngineLimits, LoopingNativesEndAtTheLimitOnMillionsOfElements)
{
    // A text of 2 M code units, a sparse array of 3 M elements and an
    // object of 20,000 properties, made without a limit.
    NativeBudgetContext cx;
    ASSERT_EQ(script_test::Evaluate(cx, QStringLiteral(R"(
        var s = 'ab'; while (s.length < 2097152) s += s;
        var a = []; a.length = 3000000;
        var o = {}; for (var i = 0; i < 20000; i++) o['k' + i] = i;
        var statements = s.replace('ab', 'x;');
        s.length + a.length
    )")),
              QStringLiteral("5097152"));
    const char* const calls[] = {
        "s.split('')",        "s.split('b')",       "s.split('c')",        "s.replace('a', 'xy')",
        "s.replace('', '-')", "s.replace('c', '')", "s.indexOf('c')",      "s.lastIndexOf('c')",
        "s.search('c')",      "s.indexOf(s.substring(0, 65536) + 'c')", "s.toUpperCase()",    "s.toLowerCase()",     "s.trim()",
        "s.substring(0)",     "s.slice(0)",         "s.concat(s)",         "s.localeCompare(s)",
        "s + s",              "a.join()",           "a.toString()",        "a.reverse()",
        "a.slice(0)",         "a.concat([])",       "a.sort()",            "a.shift()",
        "for (var k in o) {}", "Function(statements)",
    };
    constexpr uint64_t kBudget = 4096;
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        cx.budget = cx.nativeSteps + kBudget;
        cx.refusals = 0;
        EXPECT_EQ(script_test::Evaluate(cx, QString::fromUtf8(call)), QStringLiteral("test.js:1: script interrupted"));
        // The first false answer ends the call: no check and no work after
        // it. It came at the first check past the budget, which the largest
        // single count (copying both texts of s + s) may overshoot.
        EXPECT_EQ(cx.refusals, 1);
        EXPECT_EQ(cx.nativeSteps, cx.stepsAtRefusal);
        EXPECT_LE(cx.stepsAtRefusal, cx.budget + ESContext::kNativeStepsPerCheck + 2 * 2097152 / 256);
        cx.budget = UINT64_MAX;
    }
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("s.length + ',' + s.indexOf('ba', 5) + ',' + s.substring(0, 9).split('b')")),
              QStringLiteral("2097152,5,a,a,a,a,a"));
}

TEST(ScriptEngineLimits, SearchesInWindowsFindWhatNodeFinds)
{
    // Matches that straddle the 64 K windows the searches go by, searched
    // from both ends and from positions on either side of a boundary.
    const QString prefix = QStringLiteral(R"(
        var x = 'x'; while (x.length < 70000) x += x;
        var s = x.substring(0, 65534) + 'abcd' + x.substring(0, 65530) + 'abcd' + x + 'ab';
    )");
    const char* const probes[] = {
        "s.indexOf('abcd')",
        "s.indexOf('abcd', 65535)",
        "s.indexOf('abcd', 65540)",
        "s.indexOf('dxx', 131000)",
        "s.indexOf('ab', 200000)",
        "s.indexOf('abcd', s.length)",
        "s.indexOf('', s.length)",
        "s.lastIndexOf('abcd')",
        "s.lastIndexOf('abcd', 131071)",
        "s.lastIndexOf('abcd', 131067)",
        "s.lastIndexOf('abcd', 65533)",
        "s.lastIndexOf('ab')",
        "s.lastIndexOf('', 5)",
        "s.lastIndexOf(x + 'ab')",
        "s.lastIndexOf('xa', 65534)",
        "s.search('cdx')",
        "s.indexOf(x.substring(0, 300) + 'a')",
        "s.lastIndexOf('b' + x.substring(0, 300))",
        "s.lastIndexOf('d' + x.substring(0, 65530) + 'a', 200000)",
        "s.split('abcd').length + ':' + s.split('abcd')[1].length",
    };
    QStringList sources;
    for (const char* probe : probes)
        sources << prefix + QString::fromUtf8(probe);
    const QStringList node = script_test::NodeValues(sources);
    if (node.isEmpty())
        GTEST_SKIP() << "node is not installed";
    ESContext cx;
    for (int i = 0; i < sources.size(); ++i)
        EXPECT_EQ(script_test::Evaluate(cx, sources[i]), node[i]) << probes[i];
}

TEST(ScriptEngineLimits, SplitAndReplaceGiveWhatQtGivesAtEveryCount)
{
    // The engine's split and replace are Qt's, done a piece at a time; an
    // empty separator or search text matches between every code unit.
    struct Case {
        QString text;
        QString pattern;
        QString replacement;
    };
    QString wide = QString(70000, QLatin1Char('y'));
    wide.insert(65535, QStringLiteral("--"));
    const Case cases[] = {
        {QStringLiteral("a,b,,d"), QStringLiteral(","), QStringLiteral(";;")},
        {QStringLiteral("abc"), QString(), QStringLiteral("-")},
        {QString(), QString(), QStringLiteral("-")},
        {QString(), QStringLiteral(","), QStringLiteral("-")},
        {QStringLiteral("aaaa"), QStringLiteral("aa"), QStringLiteral("a")},
        {QStringLiteral(",x,"), QStringLiteral(","), QString()},
        {QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("abcabc")},
        {QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("z")},
        {wide, QStringLiteral("--"), QStringLiteral("+")},
        {wide, QStringLiteral("y"), QStringLiteral("")},
    };
    ESContext cx;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text.left(20) + QLatin1Char('|') + c.pattern).toStdString());
        ESValue args[] = {ESValue::Name(ESInternText(c.text)), ESValue::Name(ESInternText(c.pattern)),
                          ESValue::Name(ESInternText(c.replacement))};
        cx.PutProperty(cx.global, ESInternName(QStringLiteral("t")), args[0]);
        cx.PutProperty(cx.global, ESInternName(QStringLiteral("p")), args[1]);
        cx.PutProperty(cx.global, ESInternName(QStringLiteral("r")), args[2]);
        QString replaced = c.text;
        replaced.replace(c.pattern, c.replacement);
        EXPECT_TRUE(script_test::Evaluate(cx, QStringLiteral("t.replace(p, r)")) == replaced);
        const QStringList parts = c.text.split(c.pattern, Qt::KeepEmptyParts, Qt::CaseSensitive);
        EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("var q = t.split(p); q.length")),
                  QString::number(parts.size()));
        EXPECT_TRUE(script_test::Evaluate(cx, QStringLiteral("q.join('\u0001')")) ==
                    parts.join(QChar(1)));
    }
}

namespace {

// Caps the engine's memory a given number of bytes above what it holds now,
// for the life of the object.
class ScopedMemoryCap {
public:
    explicit ScopedMemoryCap(int64_t bytes) { ESSetMemoryLimit(ESMemoryInUse() + bytes); }
    ~ScopedMemoryCap() { ESSetMemoryLimit(0); }
};

} // namespace

// The compiler's tree and code count against the cap too: a program too
// large to compile under it (as a whole or through Function) is refused
// with the engine's memory error, the count goes back to where it was, and
// the engine stays usable.
TEST(ScriptEngineLimits, CompilingPastTheMemoryCapIsRefused)
{
    const QString statements = QStringLiteral("x;").repeated(1000000);
    const QString sources[] = {statements, QStringLiteral("Function(body); 1")};
    for (const QString& source : sources) {
        SCOPED_TRACE(source.left(40).toStdString());
        ESContext cx;
        ASSERT_EQ(script_test::Evaluate(cx, QStringLiteral("var body = '%1'; 0").arg(statements)), QStringLiteral("0"));
        ESContext::CollectGarbage(true);
        const int64_t before = ESMemoryInUse();
        {
            const ScopedMemoryCap cap(int64_t(statements.size()) * 2 + (16 << 20));
            ESEvalResult result;
            cx.Evaluate(result, QStringLiteral("big.js"), source);
            EXPECT_EQ(result.status, ES_THROW);
            EXPECT_EQ(script_test::ErrorProperty(cx, result, "message"), QStringLiteral("out of memory"));
            EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("6 * 7")), QStringLiteral("42"));
        }
        ESContext::CollectGarbage(true);
        EXPECT_LE(ESMemoryInUse(), before + (1 << 20));
    }
    // Under the cap, a program of the same shape compiles and runs.
    ESContext cx;
    const ScopedMemoryCap cap(256 << 20);
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("var x = 5;") + QStringLiteral("x;").repeated(100000)),
              QStringLiteral("5"));
}

TEST(ScriptEngineLimits, EndlessAllocationEndsAtTheMemoryCapAndTheEngineStaysUsable)
{
    const char* const allocations[] = {
        "var a = []; while (true) a.push(a.length);",
        "var o = {}; for (var i = 0; ; i++) o['k' + i] = i;",
        "var s = []; for (;;) s.push({x: s.length, y: [1]});",
        "var f = []; for (;;) f.push(function () { return f; });",
        "var t = 'ab'; while (t.length < 65536) t += t; var p = []; for (;;) p.push(t.split(''));",
        "var d = []; for (;;) d.push('k' + d.length);",
    };
    for (const char* source : allocations) {
        SCOPED_TRACE(source);
        ESContext cx;
        ASSERT_EQ(script_test::Evaluate(cx, QStringLiteral("var a, o, s, f, p, d, t, b, i; 0")), QStringLiteral("0"));
        ESContext::CollectGarbage(true); // what earlier tests left
        const ScopedMemoryCap cap(12 << 20);
        ESEvalResult result;
        cx.Evaluate(result, QStringLiteral("test.js"), QString::fromUtf8(source));
        EXPECT_EQ(result.status, ES_THROW);
        EXPECT_EQ(script_test::ErrorProperty(cx, result, "message"), QStringLiteral("out of memory"));
        // Making the error may take a little more (the name table's growth).
        EXPECT_LE(ESMemoryInUse(), ESMemoryLimit() + (4 << 20));
        EXPECT_EQ(cx.top, 0);
        EXPECT_EQ(cx.scopeChain, nullptr);
        // The next evaluation runs; what the script still holds stays held.
        EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("6 * 7")), QStringLiteral("42"));
        EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("a = o = s = f = p = d = t = null; typeof a")),
                  QStringLiteral("object"));
        // Once the script lets go, the memory is collected and serves again.
        EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("b = []; for (i = 0; i < 20000; i++) b.push({i: i}); b.length")),
                  QStringLiteral("20000"));
    }
}
