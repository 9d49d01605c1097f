// Compile and run-time error texts with their file and line, and the
// literal forms the lexer accepts.
#include "tests/scripting/engine/ScriptEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Runs script snippets through the engine and compares the text that comes back, which is the
// value's text after a normal end and "file:line: message" after a throw. The two tables feed one
// loop each, and each row gets its own context, so neither an error nor a global of one row
// reaches the next. The last test does the opposite: it keeps one context over several
// evaluations, so a function defined in the first is called by later ones. It reads the thrown
// object's properties one by one and ends by checking that the context is back in its resting
// state.
struct ErrorCase {
    const char* source;
    const char* text;
};

// Compile errors carry the lexer's line; those found while generating code
// carry the last line of the text.
const ErrorCase kErrorCases[] = {
    {"x = 1;\ny = a === b;", "test.js:2: expected ; found ==="},
    {"a = 1 b = 2", "test.js:1: expected ; found an identifier"},
    {"\n\nreturn 5", "test.js:3: return not in a function"},
    {"foo: while (1) {\n  continue foo;\n}", "test.js:3: labeled 'continue' doesn't mark a loop"},
    {"while (1) {\n  continue bar;\n}", "test.js:3: can't find label bar"},
    {"x = 1;\nbreak;", "test.js:2: 'break' not in a 'for' or 'while' loop"},
    {"var s = 'ab\\x4g';", "test.js:1: malformed hex escape sequence"},
    {"\nvar s = '\\u12';", "test.js:2: malformed hex escape sequence"},
    {"var s = 'ab\ncd';", "test.js:1: newline in string constant"},
    {"var s = 'abc", "test.js:1: end of file in string constant"},
    {"var s = 'abc\\", "test.js:1: end of file in string constant"},
    {"a # b", "test.js:1: unknown character '#'"},
    {"x = 'caf\xc3\xa9' + caf\xc3\xa9", "test.js:1: unknown character '\xc3\xa9'"},
    {"do x++; while (x)", "test.js:1: expected { found an identifier"},
    {"for (var a, b in o) ;", "test.js:1: too many variables in for-in expression"},
    {"switch (1) { default: ; default: ; }", "test.js:1: default case already defined"},
    {"switch (1) { x }", "test.js:1: expected 'case' or 'default' but found 'an identifier'"},
    {"try { }", "test.js:1: 'catch' or 'finally' clause expected after 'try'"},
    {"[1 2]", "test.js:1: ']' or ',' expected, found a number"},
    {"({if: 1})", "test.js:1: number, string, or identifier expected in object initialiser"},
    {"x = /re/", "test.js:1: expected an expression, found /"},
    {"class", "test.js:1: expected an expression, found class"},
    {"x = true true", "test.js:1: expected ; found token<181>"},
    {"1 = 2", "test.js:1: not lsh?"},
    {"f() = 2", "test.js:1: not lsh?"},
    {"var o;\n\no.x = 1;", "test.js:3: can't convert undefined to an object"},
    {"x = 1;\nx();", "test.js:2: not a function object"},
    {"new 5", "test.js:1: new must be given a constructor object"},
    {"Array(-1)", "test.js:1: bad length in array constructor"},
};

// A literal and the text of its value. A row that throws fails too, because the error text
// "test.js:1: ..." is then compared with the value.
struct LiteralCase {
    const char* source;
    const char* value;
};

// C++ halves the backslashes, so '\\101' reaches the lexer as \101. A leading zero means octal:
// 017 is 1 * 8 + 7 = 15. An octal escape stops before its value would pass 255, so \400 is \40, a
// space, followed by the character 0. An exponent without digits adds nothing (1e gives 1), 0x
// without digits gives NaN, and \v is the plain letter v here, not a vertical tab.
const LiteralCase kLiteralCases[] = {
    {"017", "15"},        {"0x1F", "31"},      {"0X1f", "31"},     {".5", "0.5"},     {"5.", "5"},
    {"1e3", "1000"},      {"1.5e2", "150"},    {"25e-1", "2.5"},   {"1e", "1"},       {"1e+", "1"},
    {"0x", "NaN"},        {"0", "0"},          {"0.25", "0.25"},   {"007", "7"},
    {"'\\101'", "A"},     {"'\\x41'", "A"},    {"'\\u0041'", "A"}, {"'\\q'", "q"},    {"'\\v'", "v"},
    {"'\\x80' == '\\200'", "true"},            {"'\\400' == ' 0'", "true"},            {"'\\0' == '\\x00'", "true"},
    {"'a\\tb' == 'a\\x09b'", "true"},          {"\"it's\"", "it's"},                   {"'say \"hi\"'", "say \"hi\""},
    {"'\\'\\\"\\\\'", "'\"\\"},                {"'\\u00e9' == '\\351'", "true"},
};

} // namespace

TEST(ScriptErrors, TextsComeWithFileAndLine)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.source);
        // The sources hold UTF-8 bytes, as in the caf\xc3\xa9 row, where two bytes must become one
        // character before the lexer sees them. Converting the result back to UTF-8 lets it match
        // the bytes in the table.
        EXPECT_EQ(script_test::EvaluateFresh(QString::fromUtf8(c.source)).toStdString(), c.text);
    }
}

TEST(ScriptErrors, LiteralsScanAsTheDialectSays)
{
    for (const LiteralCase& c : kLiteralCases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(script_test::EvaluateFresh(QString::fromUtf8(c.source)).toStdString(), c.value);
    }
    // 08 is the number 0 followed by the number 8.
    EXPECT_EQ(script_test::EvaluateFresh(QStringLiteral("08")).toStdString(), "test.js:1: expected ; found a number");
}

TEST(ScriptErrors, ErrorObjectsCarryKindAndPosition)
{
    // The context is shared on purpose: f is defined by the first evaluation and called again by
    // the later ones.
    ESContext cx;
    ESEvalResult result;
    cx.Evaluate(result, QStringLiteral("/plugins/rtos.js"),
                QStringLiteral("function f(o) {\n  return o.x;\n}\nvar v = null;\nf(v);"));
    // The properties below are read from the thrown value, so the test stops here if nothing was
    // thrown.
    ASSERT_EQ(result.status, ES_THROW);
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "name"), QStringLiteral("TypeError"));
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "message"), QStringLiteral("can't convert null to an object"));
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "fileName"), QStringLiteral("/plugins/rtos.js"));
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "lineNumber"), QStringLiteral("2"));
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "sourceLine"), QStringLiteral("  return o.x;"));

    // Called later through a one-line text: the function's own line lies
    // beyond that text, so no line is stored.
    cx.Evaluate(result, QStringLiteral("call"), QStringLiteral("f(null)"));
    ASSERT_EQ(result.status, ES_THROW);
    // The file is that of the text being evaluated, although f was defined in /plugins/rtos.js.
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "fileName"), QStringLiteral("call"));
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "lineNumber"), QStringLiteral("undefined"));

    // Syntax errors are SyntaxError objects; the context stays usable.
    cx.Evaluate(result, QStringLiteral("s.js"), QStringLiteral("x = (1"));
    ASSERT_EQ(result.status, ES_THROW);
    EXPECT_EQ(script_test::ErrorProperty(cx, result, "name"), QStringLiteral("SyntaxError"));
    // f still works after two throws from its own body and one syntax error: 41 + 1 gives 42.
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("f({x: 41}) + 1")), QStringLiteral("42"));
    // The throws left f in the middle of a call. A stack entry, this object or scope that was not
    // unwound would show in these three fields.
    EXPECT_EQ(cx.top, 0);
    EXPECT_EQ(cx.self, cx.global);
    EXPECT_EQ(cx.scopeChain, nullptr);
}
