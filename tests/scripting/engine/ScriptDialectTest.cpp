// Where the engine's dialect differs from the standard on purpose: each
// snippet gives the dialect's own value text (node would print otherwise).
#include "tests/scripting/engine/ScriptEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct DialectCase {
    const char* source;
    const char* value;
};

const DialectCase kDialectCases[] = {
    // Numbers with a fraction are written with six significant digits.
    {"0.1 * 3", "0.3"},
    {"1 / 3", "0.333333"},
    {"1234567.5", "1.23457e+06"},
    // Integral numbers beyond 64 bits: every digit below 1e21.
    {"9223372036854775808", "9223372036854775808"},
    {"-9223372036854775808", "-9223372036854775808"},
    {"18446744073709551616 * 4", "73786976294838206464"},
    // Comparisons with NaN, and the loose equality of null and undefined.
    {"1 < NaN", "undefined"},
    {"1 <= NaN", "true"},
    {"NaN <= 1", "true"},
    {"null == undefined", "false"},
    // Texts that read as numbers.
    {"+''", "NaN"},
    {"+'  '", "NaN"},
    {"+'0x1F'", "31"},
    {"+'0x100000000'", "NaN"},
    // Literals and escapes.
    {"'\\v' == 'v'", "true"},
    {"[1,].length", "2"},
    {"[,].length", "2"},
    // Unknown names read as undefined; throw and try are read and dropped.
    {"undefinedName", "undefined"},
    {"throw 1; 5", "5"},
    {"x = 0; try { x = 1 } catch (e) { x = 2 } finally { x = 3 } x", "0"},
    // Postfix increment leaves the old value unconverted.
    {"var x = '5'; var y = x++; typeof y + ' ' + x", "string 6"},
    // continue in do goes to the body's start without testing.
    {"var i = 0; do { i++; if (i < 5) continue; } while (false); i", "5"},
    // A named function expression assigns its name where it is evaluated.
    {"var f = function g() { return 1; }; typeof g", "function"},
    // arguments is an ordinary variable.
    {"function f() { return arguments; } typeof f(1)", "undefined"},
    // Globals are slots: deleting one answers false.
    {"x = 1; delete x", "false"},
    // new takes the whole member expression, calls included.
    {"function P(x) { this.x = x; } P.prototype.t = function () { return this.x; }; new P(21).t()",
     "test.js:1: can't convert undefined to an object"},
    {"function R() { return { k: 7 }; } new R().k", "test.js:1: new must be given a constructor object"},
    // Built-in methods are enumerable.
    {"var n = 0; for (var p in {a: 1}) n++; n", "8"},
    // instanceof is an ordinary identifier; === is no operator.
    {"instanceof = 3; instanceof", "3"},
    {"a === b", "test.js:1: expected ; found ==="},
    {"a !== b", "test.js:1: expected ; found !=="},
    // Errors inside eval are swallowed.
    {"eval('x = ')", "undefined"},
    {"eval('1 +') + 'u'", "undefinedu"},
};

} // namespace

TEST(ScriptDialect, DifferencesFromTheStandardGiveTheDialectsResults)
{
    for (const DialectCase& c : kDialectCases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(script_test::EvaluateFresh(QString::fromUtf8(c.source)).toStdString(), c.value);
    }
}
