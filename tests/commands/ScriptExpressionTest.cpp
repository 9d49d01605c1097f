// Expression values (operator table, right-grouping of chains, widths) and
// the runtime errors of expressions and statements.
#include "ScriptTestFixture.h"

#include <climits>

namespace {

class ScriptExpression : public ScriptTestFixture {};

// Each row becomes the return expression of an I64 function, so the check sees the full 64-bit
// result and not one cut to the width of an int.
TEST_F(ScriptExpression, Values)
{
    struct Case {
        const char* expression;
        I64 value;
    };
    // Grouping, worked through: 10 - 3 - 2 is 10 - (3 - 2) = 9, 8 / 4 * 2 is 8 / (4 * 2) = 1, and
    // 1 < 2 < 3 is 1 < (2 < 3) = 1 < 1 = 0. In 3 > 2 == 1 the == binds less tightly, so 3 > 2 is
    // finished first and 1 == 1 gives 1. Shift counts wrap at 64, so 1 << 65 shifts by 1. "--5" is
    // a decrement and gives 4, while "- -5" with its space is two negations.
    const Case cases[] = {
        // Operators of equal or higher precedence after a right operand are
        // taken into it: chains group to the right.
        {"10 - 3 - 2", 9},
        {"8 / 4 * 2", 1},
        {"(10 - 3) - 2", 5},
        {"10 - 3 + 2", 5},
        {"1 + 2 - 3", 0},
        {"2 * 3 + 4", 10},
        {"4 + 2 * 3", 10},
        {"1 < 2 < 3", 0},
        {"3 > 2 == 1", 1},
        {"-2 * 3", -6},
        {"- -5", 5},
        {"--5", 4},
        {"++1", 2},
        {"!0", 1},
        {"!7", 0},
        {"~0", -1},
        {"+7", 7},
        {"0x10 + 0xff", 271},
        {"9223372036854775807 + 1", LLONG_MIN},
        {"1 << 65", 2},
        {"1 << 63", LLONG_MIN},
        {"-16 >> 2", -4},
        {"7 / -2", -3},
        {"-7 / 2", -3},
        {"1 == 1 && 2 == 2", 1},
        {"0 || 5", 1},
        {"0 && 5", 0},
        {"6 & 3", 2},
        {"6 | 3", 7},
        {"6 ^ 3", 5},
        {"1 <= 2", 1},
        {"2 >= 3", 0},
        {"1 != 1", 0},
        {"-3 < 2", 1},
        {"K * 2", 22},
        {"x == 1 && y == 2", 1},
        {"v", 4294967295},      // an int holding -1 reads zero-extended
        {"v > 0", 1},
        {"c", 255},             // so does an I8
        {"w[1] + w[0]", 0x2345 + 7},
    };
    // Declarations take no initializer, so a script function assigns the variables. Storing
    // narrows to the declared size: w[1] keeps 0x2345 of 0x12345, and v keeps the 32 set bits of
    // -1, which read back as 4294967295 and make v > 0 true.
    const std::string globals = "__constant int K = 11;\nint x; int y; int v; I8 c; U16 w[2];\n"
                                "void setup(void) { x = 1; y = 2; v = -1; c = -1; w[1] = 0x12345; w[0] = 7; }";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        I64 value = 0;
        // setup() has to come ahead of the return, or the expression would read unassigned
        // variables. A failed ASSERT leaves the whole test, while the EXPECT on the value lets the
        // remaining rows run.
        ASSERT_EQ(Load(globals + "\nI64 test_value(void)\n{\n  setup();\n  return " + c.expression + ";\n}\n"), 0)
            << LastError().message;
        ASSERT_EQ(Call("test_value", &value), 0) << LastError().message;
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(ScriptExpression, Assignments)
{
    struct Case {
        const char* statements;
        I64 value;
    };
    // n is I64, so bit 40 survives the shift; b and arr are U8 and keep the low byte, 0x1FF
    // becoming 255 and 0x101 becoming 1. The last row also relies on arr[0] reading 0 without an
    // assignment. Adding 0xFFFFFFFFFFFFFFFF is adding -1, hence 5 becomes 4.
    const Case cases[] = {
        {"n = 10; n -= 3; n *= 2;", 14},
        {"n = 100; n /= 7;", 14},
        {"n = 6; n &= 3;", 2},
        {"n = 6; n |= 9;", 15},
        {"n = 6; n ^= 3;", 5},
        {"n = 1; n <<= 40;", I64(1) << 40},
        {"n = -64; n >>= 3;", -8},
        {"n = 5; n += 0xFFFFFFFFFFFFFFFF;", 4},
        {"b = 0x1FF; n = b;", 255},
        {"i = 0; while (i < 10) i += 1; n = i;", 10},
        {"i = 0; do i += 1; while (i < 0); n = i;", 1},
        {"if (0) n = 1; else n = 2;", 2},
        {"if (1) { n = 3; } else { n = 4; }", 3},
        {"int local; local = 41; n = local + 1;", 42},
        {"U8 arr[3]; arr[2] = 0x101; n = arr[2] + arr[0];", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        I64 value = 0;
        // The appended return hands back the global n, so a row must leave its result there.
        ASSERT_EQ(Load(std::string("I64 n; int i; U8 b;\nI64 f(void) {\n") + c.statements + "\nreturn n;\n}"), 0)
            << LastError().message;
        ASSERT_EQ(Call("f", &value), 0) << LastError().message;
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(ScriptExpression, RuntimeErrorsCarryMessageLineAndColumn)
{
    struct Case {
        const char* body; // on line 4, after a tab
        const char* message;
        int column;
    };
    // The tab is column 1, so a body starts at column 2. An unknown name is reported where it
    // begins, a failed / at the character after the divisor: in "x = 1 / 0;" that is the ";" in
    // column 11. With /= the ";" is already consumed, so "x = 0; x /= 0;" reports column 16, one
    // past it. The overflow rows divide -2^63 by -1, and 2^63 does not fit an I64.
    const Case cases[] = {
        {"x = 1 / 0;", "division by zero", 11},
        {"x = 0; x /= 0;", "division by zero", 16},
        {"x = 0x8000000000000000; x = x / -1;", "division overflow", 36},
        {"x = 0x8000000000000000; x /= -1;", "division overflow", 34},
        {"for (x = 0; x < 1; x += 1) {}", "keyword \"for\" is not yet supported", 2},
        {"else x = 1;", "keyword \"else\" is not allowed without \"if\"", 2},
        {"do { x = 1; } x = 2;", "Missing \"while\" at line 4", 16},
        {"y = 1;", "unknown identifier \"y\"", 2},
        {"x = y;", "unknown identifier \"y\"", 6},
        {"x;", "expected an identifier", 3},
        {";", "expected an identifier", 2},
        {"while (0) ;", "expected an identifier", 12},
        {"x = int;", "unexpected identifier \"int\"", 6},
        {"x = ;", "expected a value or an identifier", 6},
        {"x = (1;", "Expected a ')'", 8},
        {"p = 1;", "assignments are allowed for base types only", 8},
        {"v = 1;", "base type size must be at least 1 byte", 8},
        {"x = v;", "unsupported base type size", 7},
        {"a[0] += 1;", "expected a base type", 12},
        {"x = 1 + \"s\";", "expected a base type", 13},
        {"x = a[\"s\"];", "expected a value", 11},
        {"x = a[2];", "array index out of range", 10},
        {"a[-1] = 1;", "array index out of range", 7},
        {"x = a 1;", "Expected a '['", 8},
        {"x = 1 ]", "Expected a ';'", 8},
        {"return \"abc;", "illegal character in string", 14},
        {"x = g();", "script function calls nested too deeply", 25},
    };
    // These globals make the type errors reachable: p is a pointer, v has no size and a has two
    // elements. g calls itself without end; its error column, 25, is the ";" after the inner g().
    const std::string head = "I64 x; U8* p; void v; U8 a[2];\nint g(void) { return g(); }\nint f(void) {\n\t";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Loading succeeds even for a body such as "x = ;", because these statement errors are
        // found only when f runs.
        ASSERT_EQ(Load(head + c.body + "\n}\n"), 0) << LastError().message;
        I64 value = 0;
        EXPECT_EQ(Call("f", &value), -1);
        EXPECT_EQ(LastError().message, c.message);
        // The runaway recursion fails inside g, on line 2.
        EXPECT_EQ(LastError().line, std::string(c.message).find("nested") == std::string::npos ? 4 : 2);
        EXPECT_EQ(LastError().column, c.column);
        EXPECT_EQ(m_context->error, 0) << "a failed host call takes the error back";
    }
}

TEST_F(ScriptExpression, NestingIsBounded)
{
    // Ten levels past the limit with the parentheses balanced, so depth is the only thing wrong
    // with the text.
    std::string deep(SCRIPT_MAX_NESTING + 10, '(');
    deep += "1";
    deep += std::string(SCRIPT_MAX_NESTING + 10, ')');
    I64 value = 0;
    EXPECT_FALSE(Evaluate(deep, &value));
    EXPECT_EQ(LastError().message, "expressions or statements nested too deeply");

    // Balanced blocks load at a depth that running then refuses, which is why the failure is
    // expected from Call and not from Load.
    std::string blocks = "int f(void) {" + std::string(SCRIPT_MAX_NESTING + 10, '{') +
                         std::string(SCRIPT_MAX_NESTING + 10, '}') + "}";
    ASSERT_EQ(Load(blocks), 0);
    EXPECT_EQ(Call("f", &value), -1);
    EXPECT_EQ(LastError().message, "expressions or statements nested too deeply");

    // The limit must leave room for 100 levels. The factor after the last ")" checks that parsing
    // continues properly once they unwind: 2 * 3 = 6.
    std::string shallow(100, '(');
    EXPECT_TRUE(Evaluate(shallow + "2" + std::string(100, ')') + " * 3", &value)) << LastError().message;
    EXPECT_EQ(value, 6);
}

TEST_F(ScriptExpression, SkippedBranchesDoNothing)
{
    // A division by zero in a branch that is not taken, an index out of range
    // in a finished loop, a call in a constant: none runs or fails.
    I64 value = 0;
    // z starts at 0, so both conditions are false. A wrong result names its cause: 1 means count()
    // ran for K, 99 or 98 that a skipped body was entered.
    ASSERT_EQ(Load("int calls; U8 a[2]; int z;\n"
                   "int count(void) { calls += 1; return 5; }\n"
                   "__constant int K = count();\n"
                   "int f(void) {\n"
                   "  if (z != 0) { z = 10 / z; a[7] = 1; return 99; }\n"
                   "  while (z < 0) { return 98; }\n"
                   "  return calls;\n"
                   "}\n"),
              0)
        << LastError().message;
    ASSERT_EQ(Call("f", &value), 0) << LastError().message;
    EXPECT_EQ(value, 0);
}

TEST_F(ScriptExpression, ReturnsAndResults)
{
    struct Case {
        const char* body;
        I64 value;
    };
    // The status from Call and the returned value are separate: a function that ends without a
    // return succeeds with the value -1, and a returned string literal gives 0. A return ends the
    // function from inside loops and nested blocks, so the "return 1" after { { return 6; } } is
    // not reached.
    const Case cases[] = {
        {"", -1}, // no return statement
        {"if (0) return 5; return 7;", 7},
        {"if (0) { return 5; x = 9; } return x;", 0},
        {"while (1) { x += 1; if (x == 3) return x; }", 3},
        {"do { return 4; } while (1);", 4},
        {"return \"text\";", 0},
        {"{ { return 6; } } return 1;", 6},
        {"return g(2, 3) - 1;", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        I64 value = 0;
        ASSERT_EQ(Load(std::string("int x;\nint g(int a, int b) { return a + b; }\nint f(void) {") + c.body + "}"),
                  0)
            << LastError().message;
        ASSERT_EQ(Call("f", &value), 0) << LastError().message;
        EXPECT_EQ(value, c.value);
    }
}

} // namespace
