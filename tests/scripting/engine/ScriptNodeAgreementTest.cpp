// Snippets on which the engine's dialect agrees with the standard: each gives
// the value text node prints. The recorded text is node's; when node is
// installed the test also asks it, so the table cannot drift from it.
#include "tests/scripting/engine/ScriptEngineTestSupport.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Evaluates each snippet with the engine and compares the value text with the recorded one and,
// when node answers, with node's as well. All sources go to node in a single run before the loop,
// and the answers are matched by position, so one index stands for the source, the recorded value
// and node's answer. Both sides use a fresh context for each snippet, which lets many rows reuse
// names such as s, n and t.
struct AgreementCase {
    const char* source;
    const char* value;
};

// A row may use only forms that both sides accept, and its last expression gives the value. Some
// results worked out: -8 >>> 28 shifts 0xFFFFFFF8 and leaves its top four bits, 15. In 255 & 15 |
// 64 ^ 3 the order is &, ^, |, so 15 | 67 = 79. The loop with break outer counts 10 for each i
// from 0 to 2, then j = 0 to 6 for i = 3, as 3 * 7 = 21 passes 20: 30 + 7 = 37.
const AgreementCase kAgreementCases[] = {
    {"1 + 2 * 3 - 4 / 2", "5"},
    {"(1 + 2) * 3", "9"},
    {"2 * 3 % 4 + 10 / 4", "4.5"},
    {"7 % 3", "1"},
    {"-7 % 3", "-1"},
    {"7 % -3", "1"},
    {"-7 % -3", "-1"},
    {"5.5 % 2", "1.5"},
    {"1 << 10", "1024"},
    {"-8 >> 1", "-4"},
    {"-8 >>> 28", "15"},
    {"-1 >>> 0", "4294967295"},
    {"1 << 31", "-2147483648"},
    {"255 & 15 | 64 ^ 3", "79"},
    {"~5", "-6"},
    {"typeof 1", "number"},
    {"typeof 'a'", "string"},
    {"typeof true", "boolean"},
    {"typeof undefined", "undefined"},
    {"typeof null", "object"},
    {"typeof {}", "object"},
    {"typeof function(){}", "function"},
    {"'n' + 1 + 2", "n12"},
    {"1 + 2 + 'n'", "3n"},
    {"'3' * '4'", "12"},
    {"'abc' < 'abd'", "true"},
    {"'B' < 'a'", "true"},
    {"'10' < '9'", "true"},
    {"10 < 9", "false"},
    {"1 == '1'", "true"},
    {"null == 0", "false"},
    {"true == 1", "true"},
    {"!0", "true"},
    {"!'x'", "false"},
    {"1 / 0", "Infinity"},
    {"-1 / 0", "-Infinity"},
    {"1e21", "1e+21"},
    {"123456789012", "123456789012"},
    {"-2147483648 - 1", "-2147483649"},
    {"function counter() { var n = 0; return function () { n = n + 1; return n; }; } var c = counter(); c(); c(); c()", "3"},
    {"function mk(a) { return function (b) { return a * 10 + b; }; } mk(4)(2)", "42"},
    {"function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } fact(10)", "3628800"},
    {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(15)", "610"},
    {"var s = ''; switch (2) { case 1: s += 'a'; case 2: s += 'b'; case 3: s += 'c'; break; case 4: s += 'd'; } s", "bc"},
    {"var s = ''; switch ('x') { case 1: s = 'one'; break; default: s = 'other'; } s", "other"},
    {"var s = ''; switch (3) { default: s += 'd'; case 1: s += '1'; break; case 2: s += '2'; } s", "d1"},
    {"var n = 0; outer: for (var i = 0; i < 10; i++) { for (var j = 0; j < 10; j++) { if (i * j > 20) break outer; n++; } } n", "37"},
    {"var n = 0; block: { n = 1; if (n) break block; n = 2; } n", "1"},
    {"var t = 0; for (var i = 0; i < 100; i++) { if (i % 2) continue; t += i; } t", "2450"},
    {"var i = 0, t = 0; while (i < 10) { i++; if (i == 5) continue; t += i; } t", "50"},
    {"var i = 0; do { i += 3; } while (i < 10); i", "12"},
    {"var t = 0; for (var i = 10; i > 0; i--) t += i; t", "55"},
    {"function Q() { this.v = 1; } Q.prototype.v = 5; var q = new Q(); delete q.v; q.v", "5"},
    {"var o = { a: 1, b: { c: 2 } }; o.b.c + o['a']", "3"},
    {"var o = { x: 1 }; o.x++; ++o.x; o.x", "3"},
    {"var a = [1, 2, 3]; a[1]--; --a[2]; a[1] + a[2]", "3"},
    {"var o = { n: 5 }; var old = o.n++; old * 100 + o.n", "506"},
    {"var o = { n: 2 }; o.n *= 5; o.n -= 1; o.n", "9"},
    {"var a = [5]; var i = 0; a[i] += 10; a[0]", "15"},
    {"var x = 5; x += 2; x <<= 1; x", "14"},
    {"[1, 2, 3].length", "3"},
    {"var a = []; a[9] = 1; a.length", "10"},
    {"var f = function (a, b) { return a + b; }; f(1)", "NaN"},
    {"(function () { return typeof this; })()", "object"},
    {"var v = 1; (function () { var v = 2; })(); v", "1"},
    {"void 0", "undefined"},
    {"var n = 0; var o = {a: 1}; with (o) { a = 5; } o.a", "5"},
    {"1, 2, 3", "3"},
    {"true ? 'y' : 'n'", "y"},
    {"null || 'd'", "d"},
    {"0 && 1", "0"},
    {"function P(x) { this.x = x; } P.prototype.twice = function () { return this.x * 2; }; var p = new P(21); p.twice()", "42"},
    {"function R() { return { k: 7 }; } var r = new R(); r.k", "7"},
};

} // namespace

TEST(ScriptNodeAgreement, SnippetsGiveNodesValueText)
{
    QStringList sources;
    for (const AgreementCase& c : kAgreementCases)
        sources << QString::fromUtf8(c.source);
    const QStringList node = script_test::NodeValues(sources);
    // The list is also empty when node does not start or runs past its time limit, so those cases
    // fall back to the recorded values as well instead of failing.
    if (node.isEmpty()) {
        std::printf("node not installed: comparing with the recorded values only\n");
    } else {
        // The loop reads node by the table's index, so a different count must end the test before
        // node[i] runs past the list.
        ASSERT_EQ(node.size(), sources.size());
    }
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        const QString ours = script_test::EvaluateFresh(sources[i]);
        // A snippet that throws gives its error text here, which differs from the recorded value
        // and so fails the row.
        EXPECT_EQ(ours.toStdString(), kAgreementCases[i].value);
        if (!node.isEmpty()) {
            // Failing here while the recorded value matches means that the table and the installed
            // node disagree, not that the engine changed.
            EXPECT_EQ(ours.toStdString(), node[i].toStdString());
        }
    }
}
