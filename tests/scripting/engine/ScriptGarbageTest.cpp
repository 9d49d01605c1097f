// Texts and objects that nothing refers to any more are given back, and
// everything still referred to survives the collections.
#include "tests/scripting/engine/ScriptEngineTestSupport.h"

#include "scripting/engine/ESMemory.h"

#include <gtest/gtest.h>

namespace {

size_t PoolRecords(const ESContext& cx)
{
    size_t all = 0;
    for (const ESObject* o = cx.allObjects; o; o = o->nextAllocated)
        ++all;
    return all;
}

} // namespace

TEST(ScriptGarbage, ComputedTextsNobodyHoldsAreFreed)
{
    struct Case {
        const char* what;
        QString text; // evaluated `times` times
        int times;
        const char* value;
    };
    const Case cases[] = {
        {"one evaluation, many texts",
         QStringLiteral("var s; for (var i = 0; i < 300000; i++) s = 'tmp' + i; s"), 1, "tmp299999"},
        {"many evaluations, a few texts each",
         QStringLiteral("var t; for (var i = 0; i < 1000; i++) t = 'e' + i + '_' + Math.random(); t.charAt(0)"), 300,
         "e"},
        // 20,000 ever longer texts: 200 million characters in all.
        {"a text built one character at a time",
         QStringLiteral("var b = ''; for (var i = 0; i < 20000; i++) b += 'x'; b.length"), 1, "20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ESContext cx;
        const uint32_t before = ESNameCount();
        QString value;
        for (int k = 0; k < c.times; ++k)
            value = script_test::Evaluate(cx, c.text);
        EXPECT_EQ(value, QLatin1String(c.value));
        // The table's slots are reused: it holds what is alive plus what
        // was made since the last sweep, not everything ever made.
        EXPECT_LT(ESNameCount() - before, 60000u);
    }
}

TEST(ScriptGarbage, ObjectsNobodyReachesGoBackToThePool)
{
    ESContext cx;
    ASSERT_EQ(script_test::Evaluate(cx, QStringLiteral(R"(
        var live = {list: [1, 2, 3], name: 'n' + 1};
        var made = 0;
        function make() {
            var a = [];
            for (var i = 0; i < 50; i++) a[i] = {v: i, t: 'x' + i, f: function () { return i; }};
            made++;
            return a.length;
        }
        made
    )")),
              QStringLiteral("0"));
    for (int k = 0; k < 200; ++k)
        script_test::Evaluate(cx, QStringLiteral("make()"));
    const size_t after200 = PoolRecords(cx);
    for (int k = 0; k < 800; ++k)
        script_test::Evaluate(cx, QStringLiteral("make()"));
    // 1,000 calls made more than 150,000 objects; the pool stopped growing
    // once the first collections gave records back.
    EXPECT_LE(PoolRecords(cx), after200 + 256);
    EXPECT_LT(PoolRecords(cx), 30000u);
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("made + ':' + live.list.join() + live.name")),
              QStringLiteral("1000:1,2,3n1"));
}

TEST(ScriptGarbage, WhatIsStillReferredToSurvivesCollections)
{
    // Texts held by globals, array elements, property keys, activation
    // variables of enclosing calls, call arguments on the stack, String
    // objects, a for-in key list and compiled code, while each churn makes
    // enough garbage for several collections. node gives the expected text.
    const QString source = QStringLiteral(R"(
        function churn(n) { var x; for (var j = 0; j < n; j++) x = 'c' + j; return x; }
        var keep = [], o = {}, i;
        for (i = 0; i < 20; i++) { keep[i] = 'k' + i; o['gcKey' + i] = 'v' + i; }
        function outer(a) {
            var local = 'L' + a;
            var inner = function (b) { return local + b + churn(30000); };
            return inner('arg' + a) + (a + '!');
        }
        var sorted = ['b3', 'a1', 'c2'].sort(function (x, y) { churn(100); return x < y ? -1 : (x > y ? 1 : 0); });
        var keys = '';
        for (var key in o) { churn(3000); if (key.indexOf('gcKey') == 0) keys += key + '=' + o[key] + ';'; }
        var str = new String('w' + 1);
        churn(50000);
        // The compiled key 1500 is the name a computed key makes later.
        var late = {};
        churn(30000);
        late['15' + '00'] = 'numkey';
        outer('q') + '|' + keep.join() + '|' + sorted.join() + '|' + keys + '|' + str + '|' + 'x'.concat(churn(30000)) + late[1500]
    )");
    ESContext cx;
    const QString ours = script_test::Evaluate(cx, source);
    EXPECT_TRUE(ours.startsWith(QLatin1String("Lqargqc29999q!|k0,k1,k2,")));
    const QStringList node = script_test::NodeValues({source});
    if (!node.isEmpty()) {
        EXPECT_EQ(ours, node.first());
    }
}

TEST(ScriptGarbage, ObjectsDroppedDuringOneEvaluationAreCollectedOnTheWay)
{
    // Each evaluation drops hundreds of thousands of objects and keeps a
    // few, through loops, calls, closures and with; node gives the values.
    const QStringList sources = {
        QStringLiteral("var keep = []; for (var i = 0; i < 300000; i++) { var x = {a: i, b: [i]};"
                       " if (i % 1000 == 0) keep.push(x); } keep.length + ':' + keep[299].b[0]"),
        QStringLiteral("var fs = []; for (var i = 0; i < 150000; i++) { var f = function (y) { return y + 1; };"
                       " if (i % 1000 == 0) fs.push(f); } fs.length + ':' + fs[7](41)"),
        QStringLiteral("function make(n) { var o = {n: n, list: [n, n + 1]}; with (o) { return list[1] - n; } }\n"
                       "function outer(k) { var s = 0, held = {k: k}; for (var j = 0; j < k; j++) s += make(j);"
                       " return s + held.k; }\nouter(150000) + outer(10)"),
        QStringLiteral("function Node(v, next) { this.v = v; this.next = next; }\n"
                       "var list = null; for (var i = 0; i < 200000; i++) { var n = new Node(i, null);"
                       " if (i % 500 == 0) list = new Node(i, list); }\n"
                       "var c = 0; for (var p = list; p; p = p.next) c += p.v; c"),
    };
    const QStringList expected = script_test::NodeValues(sources);
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        ESContext cx;
        ESContext::CollectGarbage(true);
        const int64_t base = ESMemoryInUse();
        // A cap well above what the evaluation keeps and far below what it
        // makes: without collections on the way it ends out of memory.
        ESSetMemoryLimit(base + (int64_t(32) << 20));
        ESResetMemoryPeak();
        const QString value = script_test::Evaluate(cx, sources[i]);
        if (!expected.isEmpty()) {
            EXPECT_EQ(value, expected[i]);
        }
        const int64_t peak = ESMemoryPeak() - base;
        ESSetMemoryLimit(0);
        ESContext::CollectGarbage(true);
        const int64_t kept = ESMemoryInUse() - base;
        // The engine's memory stayed within a small multiple of what the
        // evaluation keeps, with some MiB between collections.
        EXPECT_LE(peak, 3 * kept + (int64_t(20) << 20)) << "kept " << kept << " base " << base;
    }
}
