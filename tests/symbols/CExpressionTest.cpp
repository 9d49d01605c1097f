// The expression evaluator: postfix forms and compile errors, literals and
// the value operators' results where they differ from C, values that a
// host program compiled with gcc prints for the same data, object
// operators against gdb's "print" on the same firmware halted in QEMU,
// scope ordering in the C++ firmware, place texts, value texts and typed
// values written to the target.
#include "symbols/CExpression.h"
#include "tests/support/SymbolLayerOverrides.h"
#include "symbols/ExpressionScopes.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileServices.h"
#include "foundation/SysVars.h"
#include "foundation/TypedValueText.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/SymbolTestSupport.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/TargetSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

using namespace symbols_test;

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

TEST(ExpressionCompile, PostfixForms)
{
    const struct {
        const char* text;
        const char* postfix;
    } cases[] = {
        {"a + b * c", "a b c * +"},
        {"a * b + c", "a b * c +"},
        {"a - b - c", "a b - c -"},
        {"a.b[i]", "a b . i []"},
        {"*p->x", "p x -> `"},
        {"*(int *)p", "int * p $ `"},
        {"(int)-x", "int x ' $"},
        {"-(int)x", "int x $ '"},
        {"a[1", "a 1 ["},
        {"x<<2 | y && !z", "x 2 << y | z ! &&"},
        {"ns::v + 1", "ns v :: 1 +"},
        {"file.c::v", "file.c v ::"},
        {"&s.m", "s m . @"},
        {"- -x", "x ' '"},
    };
    for (const auto& c : cases) {
        CExpression e(QLatin1String(c.text));
        EXPECT_EQ(e.GetErrorCode(), 0) << c.text;
        EXPECT_EQ(S(e.GetPostfixTokens().join(QLatin1Char(' '))), c.postfix) << c.text;
    }
}

// Compile and tree errors; a character that begins no token fails the
// whole text instead of evaluating what came before it.
TEST(ExpressionCompile, ErrorsAndTheirTexts)
{
    const QString postfixError = QStringLiteral("error converting expression to postfix notation");
    const QString syntax = QStringLiteral("syntax error");
    const struct {
        QString text;
        int compile;
        int evaluate;
        QString error;
    } cases[] = {
        {QString(), 0, -2, syntax},
        {QStringLiteral("a)"), -2, -2, postfixError},
        {QStringLiteral("(a"), -2, -2, postfixError},
        {QStringLiteral("a = 5"), -2, -2, syntax},
        {QStringLiteral("a[i] = 3"), -2, -2, syntax},
        {QStringLiteral("5-3"), -2, -2, syntax},
        {QStringLiteral("a\tb"), -2, -2, syntax},
        {QStringLiteral("\"s\""), -2, -2, syntax},
        {QStringLiteral("a b"), 0, -2, syntax},
    };
    for (const auto& c : cases) {
        CExpression e(c.text);
        EXPECT_EQ(e.GetErrorCode(), c.compile) << S(c.text);
        EXPECT_EQ(e.Evaluate(CSrcLoc{}), c.evaluate) << S(c.text);
        EXPECT_EQ(S(e.GetErrorText()), S(c.error)) << S(c.text);
        EXPECT_FALSE(e.GetResult().IsValid()) << S(c.text) << ": no prefix of the text is shown";
    }
}

class Expressions : public HaltedExpressions {
protected:
    // The expression firmware halted where its data is set up.
    bool HaltInData()
    {
        if (!StartTarget())
            return false;
        const U64 entry = LineAddress(QStringLiteral("use_level"), 0);
        EXPECT_NE(entry, ~U64(0));
        Halt(entry);
        return !::testing::Test::HasFailure();
    }

    // The firmware halted in its data, with gdb and QEMU at hand to compare
    // with; else why the comparison cannot be made.
    std::string HaltForGdbInQemu(QString* gdbPath)
    {
        *gdbPath = qtest_support::toolPath("gdb-multiarch");
        if (gdbPath->isEmpty())
            return "tool gdb-multiarch not installed";
        if (!Open("cm3_expr.elf"))
            return skipReason;
        if (qtest_support::QemuGdbServer::Program().isEmpty())
            return "qemu-system-arm not installed";
        if (!HaltInData())
            return "probe library libTraxo_x64.so not built";
        return {};
    }

    // Each expression's result text (ResultText); a failure is reported.
    static QStringList ResultTexts(const QStringList& expressions)
    {
        QStringList texts;
        for (const QString& text : expressions) {
            int code = 0;
            QString error;
            const CSymbol r = Eval(text, &code, &error);
            EXPECT_GE(code, 0) << S(text) << ": " << S(error);
            texts << ResultText(r);
        }
        return texts;
    }

};

// Literals and the value operators: integer literals and results typed as
// C types them (int, unsigned int, long long; gdb's answers on Arm),
// single-precision floating literals, comparisons of floating operands
// through double, x/0.
TEST_F(Expressions, LiteralsAndDesignValues)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    const struct {
        const char* text;
        const char* type;
        int bytes;
        const char* value;
    } cases[] = {
        {"0x10", "int", 4, "16"},
        {"16", "int", 4, "16"},
        {"020", "int", 4, "16"},
        {"010", "int", 4, "8"},
        {"10u", "uint", 4, "10"},
        {"10UL", "uint", 4, "10"},
        {"0x80000000", "uint", 4, "2147483648"},
        {"2147483648", "long long", 8, "2147483648"},
        {"1.5", "double", 8, "1.5"},
        {"1,5", "double", 8, "1.5"},
        {"1e3", "double", 8, "1000"},
        {"1.5f", "float", 4, "1.5"},
        {"7 / 2", "int", 4, "3"},
        {"-7 / 2", "int", 4, "-3"},
        {"7 % 0", "int", 4, "0"},
        {"7 / 0", "int", 4, "0"},
        {"1.5 * 2", "double", 8, "3"},
        {"1 == 1.0", "int", 4, "1"},
        {"9007199254740993 == 9007199254740992", "int", 4, "0"},
        {"1 << 31", "int", 4, "-2147483648"},
        {"0xF0000001 | 0", "uint", 4, "4026531841"},
        {"!0", "int", 4, "1"},
        {"~0", "int", 4, "-1"},
        {"sizeof int", "long ulong", 8, "4"},
        {"sizeof(int)", "long ulong", 8, "4"},
        {"sizeof(unsigned char) * 3", "long ulong", 8, "3"},
        {"(double)1.5f", "double", 8, "1.5"},
        {"(unsigned short)-1", "ushort", 2, "65535"},
        {"+3", "int", 4, "3"},
        {"(char)0x41", "char", 1, "65"},
        {"1.5 % 2", "double", 8, "1"},
    };
    for (const auto& c : cases) {
        CExpression e(QLatin1String(c.text));
        EXPECT_EQ(e.Evaluate(CSrcLoc{}), c.bytes) << c.text << ": " << S(e.GetErrorText());
        EXPECT_EQ(S(e.GetResultTypeName()), c.type) << c.text;
        EXPECT_EQ(S(ResultText(e.GetResult())), c.value) << c.text;
        EXPECT_TRUE(e.GetRangesRead().isEmpty()) << c.text << ": no target read";
    }

    const struct {
        const char* text;
        int code;
        const char* error;
    } failures[] = {
        {"1 << 32", -3, "Error evaluating operator << : right operand has invalid value 32 (0x20)"},
        {"a++", -1, "Error evaluating operator ++ : unknown error"},
        {"nothing + 1", -3, "Error evaluating operator + : left operand has invalid type \"\""},
        {"&5", -3, "Error evaluating operator @ : right operand has invalid value 5 (0x5)"},
        {"1.5 << 1", -3, "Error evaluating operator << : left operand has invalid type \"double\""},
        {"(char)*p", -3, "Error evaluating operator ` : right operand has invalid type \"\""},
        {"&*p", -3, "Error evaluating operator ` : right operand has invalid type \"\""},
    };
    for (const auto& f : failures) {
        int code = 0;
        QString error;
        Eval(QLatin1String(f.text), &code, &error);
        EXPECT_EQ(code, f.code) << f.text;
        EXPECT_EQ(S(error), f.error) << f.text;
    }
    // A failure followed by a success leaves no error text.
    CExpression e(QStringLiteral("1 << 32"));
    EXPECT_LT(e.Evaluate(CSrcLoc{}), 0);
    CExpression ok(QStringLiteral("1 << 3"));
    EXPECT_EQ(ok.Evaluate(CSrcLoc{}), 4);
    EXPECT_TRUE(ok.GetErrorText().isEmpty());
    // An unknown name evaluates to a symbol that has only its name.
    CExpression unknown(QStringLiteral("no_such_name"));
    EXPECT_EQ(unknown.Evaluate(CSrcLoc{}), 0);
    EXPECT_EQ(S(unknown.GetResult().GetName()), "no_such_name");
    EXPECT_FALSE(unknown.GetResult().HasLocation());
}

// Copies share the compiled tree and the values kept in its nodes.
TEST_F(Expressions, CopiesShareTheTree)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    CExpression first(QStringLiteral("1 + 2"));
    ASSERT_EQ(first.Evaluate(CSrcLoc{}), 4);
    CExpression copy(first);
    CExpression assigned;
    assigned = first;
    EXPECT_EQ(S(ResultText(copy.GetResult())), "3");
    EXPECT_EQ(S(ResultText(assigned.GetResult())), "3");
    EXPECT_EQ(copy.GetTokens(), first.GetTokens());
}

// Expressions over the firmware's data whose meaning in the design is C's
// give what a host program compiled with gcc prints for the same data
// (expr_data.c, compiled for the target and for the host).
TEST_F(Expressions, ValuesEqualAHostProgram)
{
    QUELT_REQUIRE_TOOL(gcc, "gcc");
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    if (!HaltInData())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const QStringList expressions{
        "e_i + e_j", "e_i - e_j", "e_i * e_j", "e_i / e_j", "e_i % e_j", "e_u - e_j", "e_s * e_us",
        "e_c + e_uc", "e_ll * 3LL", "e_ull + 1ULL", "e_big - 2ULL", "e_f * e_g", "e_f + e_j", "e_d / e_e",
        "e_d - e_f", "e_e * e_i", "e_i < e_j", "e_f > e_g", "e_e <= e_d", "e_i == -7LL", "e_i != e_j",
        "e_i && e_zero", "e_i || e_zero", "!e_zero", "!e_i", "!e_f", "-e_i", "-e_f", "-e_e", "~e_j",
        "e_j << 4", "e_i >> 1", "e_i & 0xFFULL", "e_j ^ 5ULL", "e_arr[e_idx + 1ULL]", "e_arr[5] + e_arr[0]",
        "e_outer_v.mid.in.c", "e_outer_v.first * e_outer_v.last", "e_head->next->v",
        "e_head->next->next->v", "*e_ptr", "e_ptr[1]", "e_nodes[2].v", "sizeof e_outer_v", "sizeof e_arr",
        "e_bf.delta", "e_bf.count", "e_bf.low + e_bf.flag", "e_col", "e_col + 1ULL",
        "(uchar)e_s", "(short)e_i", "e_us % 7ULL", "e_c * e_c", "-(e_s + e_j)", "e_u > e_i", "-e_u",
        "e_big | 0ULL", "e_i * 1000000000ULL", "e_u * e_i", "e_us + e_s"};

    // The base type names of casts in C's spelling.
    const auto hostText = [](QString text) { return text.replace(QStringLiteral("(uchar)"), QStringLiteral("(unsigned char)")); };
    QStringList ours;
    QStringList printfs;
    for (const QString& text : expressions) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(text, &code, &error);
        ASSERT_GE(code, 0) << S(text) << ": " << S(error);
        ours << ResultText(r);
        const U32 base = r.TypeDesc().GetBaseTypeCode();
        const bool floating = base == BT_FLOAT || base == BT_DOUBLE;
        if (floating)
            printfs << QStringLiteral("printf(\"%.9g\\n\", (double)(%1));").arg(hostText(text));
        else if (r.TypeDesc().IsSigned())
            printfs << QStringLiteral("printf(\"%lld\\n\", (long long)(%1));").arg(hostText(text));
        else
            printfs << QStringLiteral("printf(\"%llu\\n\", (unsigned long long)(%1));").arg(hostText(text));
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fw = qtest_support::sourceDir() + QStringLiteral("/firmware");
    QFile source(dir.filePath(QStringLiteral("host.c")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("#include <stdio.h>\n#include \"src/expr_data.h\"\nint main(void)\n{\n");
    for (const QString& p : printfs)
        source.write(("    " + p + "\n").toUtf8());
    source.write("    return 0;\n}\n");
    source.close();
    const QString program = dir.filePath(QStringLiteral("host"));
    int exitCode = -1;
    const QString log = qtest_support::runTool(gcc, {QStringLiteral("-w"), QStringLiteral("-I") + fw, source.fileName(),
                                                     fw + QStringLiteral("/src/expr_data.c"), QStringLiteral("-o"), program},
                                               &exitCode);
    ASSERT_EQ(exitCode, 0) << S(log);
    const QStringList host = qtest_support::runTool(program, {}).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(host.size(), expressions.size());
    for (int i = 0; i < expressions.size(); ++i)
        EXPECT_EQ(S(ours[i]), S(host[i].trimmed())) << S(expressions[i]);

    // Division by zero: an integer one gives 0, where C leaves it
    // undefined; a floating one C's infinity.
    const struct {
        const char* text;
        const char* value;
        const char* c;
    } different[] = {
        {"e_i / e_zero", "0", "undefined in C"},
        {"e_f / e_zero", "inf", "inf in C"},
    };
    for (const auto& d : different) {
        int code = 0;
        const CSymbol r = Eval(QLatin1String(d.text), &code);
        ASSERT_GE(code, 0) << d.text;
        EXPECT_EQ(S(ResultText(r)), d.value) << d.text << " (C: " << d.c << ")";
    }
}

// Object operators at a halt on the simulated target equal gdb's "print" of
// the same firmware halted at the same place in QEMU.
TEST_F(Expressions, ObjectOperatorsEqualGdbInQemu)
{
    QString gdbPath;
    if (const std::string why = HaltForGdbInQemu(&gdbPath); !why.empty())
        GTEST_SKIP() << why;
    const U64 halt = device->GetCurrentPC();
    const QStringList expressions{"&e_i",
                                  "*&e_i",
                                  "*(int *)0x20000000",
                                  "*(int *)0x20000004",
                                  "e_outer_v.mid.in.b",
                                  "e_outer_v.mid.a",
                                  "e_head->next->v",
                                  "e_head->next",
                                  "e_arr[e_idx+1]",
                                  "e_arr[e_idx]",
                                  "(uchar)e_s",
                                  "(short)e_i",
                                  "(int *)e_arr",
                                  "*(int *)e_arr",
                                  "sizeof e_outer_v",
                                  "sizeof e_nodes[1]",
                                  "e_ptr",
                                  "*e_ptr",
                                  "&e_arr[3]",
                                  "*&e_outer_v.last",
                                  "e_bf.delta",
                                  "e_col"};
    const QStringList ours = ResultTexts(expressions);
    ASSERT_FALSE(HasFailure());

    QStringList prints;
    for (QString e : expressions) {
        e.replace(QStringLiteral("(uchar)"), QStringLiteral("(unsigned char)"));
        prints << (e == QLatin1String("e_col") ? QStringLiteral("print/d ") : QStringLiteral("print ")) + e;
    }
    QStringList gdb;
    QString why;
    ASSERT_TRUE(GdbNumbersInQemu(gdbPath, elf, halt, prints, gdb, why)) << S(why);
    ASSERT_EQ(gdb.size(), expressions.size()) << S(gdb.join(QLatin1Char('|')));
    for (int i = 0; i < expressions.size(); ++i)
        EXPECT_EQ(S(ours[i]), S(gdb[i])) << S(expressions[i]);

    // The ranges read: a global int is one range of 4 bytes; &x reads
    // nothing and *&x reads x itself.
    CExpression global(QStringLiteral("e_i"));
    EXPECT_EQ(global.Evaluate(CSrcLoc{}), 4);
    ASSERT_EQ(global.GetRangesRead().size(), 1);
    EXPECT_EQ(global.GetRangesRead().first().size, 4u);
    CExpression address(QStringLiteral("&e_i"));
    address.Evaluate(CSrcLoc{});
    EXPECT_EQ(S(address.GetResult().GetName()), "@e_i");
    EXPECT_EQ(S(address.GetResultTypeName()), "long*") << "int32_t is long here";
    EXPECT_TRUE(address.GetRangesRead().isEmpty());
    CExpression structure(QStringLiteral("e_outer_v"));
    EXPECT_EQ(structure.Evaluate(CSrcLoc{}), 0) << "aggregates are read when expanded";

    // Object operator failures.
    const struct {
        const char* text;
        int code;
        const char* error;
    } failures[] = {
        {"e_arr[6]", -3, "Error evaluating operator [] : right operand has invalid value 6 (0x6)"},
        {"e_null[0]", -3, "Error evaluating operator [] : left operand has invalid value"},
        {"e_outer_v.nope", -3, "Error evaluating operator . : right operand has invalid value"},
        {"e_i.x", -3, "Error evaluating operator . : left operand has invalid type \"long\""},
    };
    for (const auto& f : failures) {
        int code = 0;
        QString error;
        Eval(QLatin1String(f.text), &code, &error);
        EXPECT_EQ(code, f.code) << f.text;
        EXPECT_TRUE(error.startsWith(QLatin1String(f.error))) << f.text << ": " << S(error);
    }
    // A null structure pointer's member is built without a check of the
    // pointer; it has no place in the target.
    int code = -1;
    const CSymbol member = Eval(QStringLiteral("e_null->next"), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(S(member.GetLocationText(false)), "<null>");
}

// Memory viewed as an array through a cast to a pointer to an array, as
// gdb's users write it: the array's elements, its size, its rows, arrays of
// structures and of pointers, pointers to pointers to arrays, each against
// gdb's "print" of the same text in QEMU (whole arrays element by element).
TEST_F(Expressions, PointerToArrayCastsEqualGdbInQemu)
{
    QString gdbPath;
    if (const std::string why = HaltForGdbInQemu(&gdbPath); !why.empty())
        GTEST_SKIP() << why;
    const U64 halt = device->GetCurrentPC();
    // With gdb's format of the elements' numbers.
    const QStringList arrays{"/u *(uint16_t (*)[4])e_arr",
                             "/u *(const uint8_t (*)[8])&e_i",
                             "/d *(int32_t (*)[6])e_ptr",
                             "/u **(uint16_t (**)[4])&e_ptr",
                             "/d *(int16_t (*)[3][2])e_arr",
                             "/u *(unsigned char (*)[0x6])&e_s"};
    const QStringList scalars{"sizeof(*(uint16_t (*)[32768])e_arr)",
                              "sizeof(*(int16_t (*)[48][32])e_ptr)",
                              "sizeof(uint16_t (*)[4])",
                              "sizeof(*(struct e_node (*)[3])e_head)",
                              "sizeof(*(char *(*)[4])e_ptr)",
                              "sizeof(*(uint16_t (*)[0x10])e_arr)",
                              "sizeof((*(int16_t (*)[3][2])e_arr)[1])",
                              "(*(uint16_t (*)[4])e_arr)[2]",
                              "(*(int16_t (*)[3][2])e_arr)[1][1]",
                              "(*(struct e_node (*)[3])e_head)[1].v",
                              "(*(struct e_node (*)[3])e_head)[2].next",
                              "(*(uint32_t *(*)[2])&e_head)[0]",
                              "*(*(uint16_t (*)[4])e_arr + 1)"};
    QStringList ours;
    for (const QString& print : arrays) {
        const QString text = print.section(QLatin1Char(' '), 1);
        int code = 0;
        QString error;
        CSymbol r = Eval(text, &code, &error);
        ASSERT_GE(code, 0) << S(text) << ": " << S(error);
        EXPECT_EQ(r.GetTypeTag(), DW_TAG_array_type) << S(text);
        QStringList elements;
        for (U32 i = 0; i < r.GetChildCount(); ++i) {
            CSymbol element = r.GetChild(i);
            element.SetValueBytes(element.ReadValue());
            elements << ResultText(element);
        }
        ours << QLatin1Char('{') + elements.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    ours << ResultTexts(scalars);
    ASSERT_FALSE(HasFailure());
    QStringList prints;
    for (const QString& text : arrays)
        prints << QStringLiteral("print") + text;
    for (const QString& text : scalars)
        prints << QStringLiteral("print ") + text;
    QStringList gdb;
    QString why;
    ASSERT_TRUE(GdbNumbersInQemu(gdbPath, elf, halt, prints, gdb, why)) << S(why);
    ASSERT_EQ(gdb.size(), prints.size()) << S(gdb.join(QLatin1Char('|')));
    // gdb writes a run of equal elements once with a count, and the rows of
    // an array of arrays in braces of their own; here each element is its
    // own, in one row.
    static const QRegularExpression repeats(QStringLiteral(R"((-?\d+) <repeats (\d+) times>)"));
    for (int i = 0; i < prints.size(); ++i) {
        QString theirs = gdb[i];
        for (auto m = repeats.match(theirs); m.hasMatch(); m = repeats.match(theirs)) {
            QStringList run;
            for (int k = 0; k < m.captured(2).toInt(); ++k)
                run << m.captured(1);
            theirs.replace(m.capturedStart(), m.capturedLength(), run.join(QStringLiteral(", ")));
        }
        if (i < arrays.size())
            theirs = QLatin1Char('{') + theirs.remove(QLatin1Char('{')).remove(QLatin1Char('}')) + QLatin1Char('}');
        EXPECT_EQ(S(ours[i]), S(theirs)) << S(prints[i]);
    }
    // gdb's types of the arrays and their sizes.
    const struct {
        const char* text;
        const char* type;
        U64 size;
    } types[] = {
        {"*(uint16_t (*)[4])e_arr", "uint16_t [ 4 ]", 8},
        {"(uint16_t (*)[4])e_arr", "uint16_t [ 4 ] *", 4},
        {"*(int16_t (*)[48][32])e_ptr", "int16_t [ 48 ] [ 32 ]", 3072},
        {"(*(int16_t (*)[48][32])e_ptr)[47]", "int16_t [32]", 64},
    };
    for (const auto& t : types) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(QLatin1String(t.text), &code, &error);
        ASSERT_GE(code, 0) << t.text << ": " << S(error);
        EXPECT_EQ(S(r.GetTypeName()), t.type) << t.text;
        EXPECT_EQ(r.GetByteSize(), t.size) << t.text;
    }
    // Arrays nothing measures are refused with a reason (gdb refuses them
    // too), never shown with some other type or size.
    for (const char* text : {"*(uint16_t (*)[e_idx])e_arr", "*(uint16_t (*)[])e_arr", "(uint16_t (*)[-1])e_arr",
                             "sizeof(*(uint16_t (*)[4294967296])e_arr)", "*(nosuch (*)[4])e_arr",
                             "sizeof(*(nosuch (*)[4])e_arr)", "*(uint16_t (*)[1][2][3][4][5][6][7][8][9][10][11])e_arr",
                             "*(uint16_t (*)[2]"}) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(QLatin1String(text), &code, &error);
        EXPECT_LT(code, 0) << text << ": " << S(r.GetTypeName());
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// Names declared at several scopes resolve to the innermost visible one:
// a local before a file static or a global, a namespace nearer the context
// before an outer one, and the global namespace last.
TEST_F(Expressions, ScopeOrderingInTheCppFirmware)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    if (!StartTarget())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    EXPECT_TRUE(CExpression().GetTokens().isEmpty());
    const U64 inProbe = LineAddress(QStringLiteral("probe"), 3);
    const U64 inUseLevel = LineAddress(QStringLiteral("use_level"), 3);
    ASSERT_NE(inProbe, ~U64(0));
    ASSERT_NE(inUseLevel, ~U64(0));

    Halt(inUseLevel);
    const struct {
        const char* text;
        const char* value;
    } atUseLevel[] = {
        {"count", "93"},       // the local (100 + e_i)
        {"level", "10"},       // the file static
        {"outer_ns::count", "2"},
        {"outer_ns::inner_ns::count", "3"},
        {"count + level", "103"},
    };
    for (const auto& c : atUseLevel) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(QLatin1String(c.text), &code, &error);
        EXPECT_GE(code, 0) << c.text << ": " << S(error);
        EXPECT_EQ(S(ResultText(r)), c.value) << c.text;
    }

    Halt(inProbe);
    const struct {
        const char* text;
        const char* value;
    } atProbe[] = {
        {"count", "3"},  // outer_ns::inner_ns::count, nearest the halted function
        {"level", "43"}, // the local (40 + arg)
        {"arg", "3"},
    };
    for (const auto& c : atProbe) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(QLatin1String(c.text), &code, &error);
        EXPECT_GE(code, 0) << c.text << ": " << S(error);
        EXPECT_EQ(S(ResultText(r)), c.value) << c.text;
    }

    // The order itself: inner namespace, outer namespace, then the name
    // without namespace (no scope prefix: distance all ones).
    const SymbolHandleList candidates = FindSymbolsByName(QStringLiteral("count"), true, false, false, false, true);
    const SymbolHandleList ordered = OrderByContext(candidates, CSrcLoc{});
    QStringList scopes;
    for (ELF_SYM_HANDLE h : ordered)
        scopes << GetSymbolScopeName(h);
    ASSERT_GE(scopes.size(), 3) << S(scopes.join(QLatin1Char('|')));
    EXPECT_EQ(S(scopes[0]), "outer_ns::inner_ns");
    EXPECT_EQ(S(scopes[1]), "outer_ns");
    EXPECT_EQ(S(scopes[2]), "expr_main.cpp") << "the global namespace's count, named by its file";

    // A source location decides instead of the halted frame.
    Halt(inUseLevel);
    const SymbolHandleList probes = FindSymbolsByName(QStringLiteral("probe"), true, false, false, false, true);
    ASSERT_FALSE(probes.isEmpty());
    CSrcLoc inside = GetSymbolDeclLoc(probes.first());
    inside.line += 3;
    inside.column = 0;
    CExpression viaContext(QStringLiteral("outer_ns::count + count"));
    ASSERT_GE(viaContext.Evaluate(inside), 0) << S(viaContext.GetErrorText());
    EXPECT_EQ(S(ResultText(viaContext.GetResult())), "95") << "the local of the halted function still wins";
}

// Another evaluation that runs while an operator reads its operand (as a
// tool tip can while a watch refresh waits on the target): it asks the
// selected frame, which the read of a local of the halted frame does, and
// evaluates a text of its own in between.
int g_evaluationsBetween = 0;
QString g_resultBetween;

U32 SelectedFrameWithAnEvaluationBetween()
{
    static bool inside = false;
    if (!inside) {
        inside = true;
        CExpression other(QStringLiteral("7 * 6"));
        other.Evaluate(CSrcLoc{});
        g_resultBetween = ResultText(other.GetResult());
        ++g_evaluationsBetween;
        inside = false;
    }
    return 0;
}

// Two evaluations share no working state: one run inside another's operator
// leaves the other's operands alone, and each resolves names in the frame of
// the context its caller made, whatever frame is selected.
TEST_F(Expressions, TwoEvaluationsShareNoState)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    if (!StartTarget())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const U64 inProbe = LineAddress(QStringLiteral("probe"), 3);
    ASSERT_NE(inProbe, ~U64(0));
    Halt(inProbe);

    SelectedFrameSource between;
    between.selectedFrame = &SelectedFrameWithAnEvaluationBetween;
    SetSelectedFrameSource(between);
    g_evaluationsBetween = 0;
    int code = 0;
    QString error;
    // level is the halted function's local (40 + arg), count the nearest
    // namespace's (3): the "+" reads the local through the selected frame.
    const CSymbol sum = Eval(QStringLiteral("level + count"), &code, &error);
    SetSelectedFrameSource({});
    EXPECT_GE(code, 0) << S(error);
    EXPECT_EQ(S(ResultText(sum)), "46");
    EXPECT_GT(g_evaluationsBetween, 0) << "no evaluation ran in between: the test shows nothing";
    EXPECT_EQ(S(g_resultBetween), "42");

    // The frame a name is ordered by is the context's: halted in main, the
    // context of a frame in probe finds the namespace's count there.
    const U64 inMain = LineAddress(QStringLiteral("main"), -1);
    ASSERT_NE(inMain, ~U64(0));
    Halt(inMain);
    ExpressionContext atProbe = ExpressionContext::Current();
    atProbe.frame = ExpressionFrame{0, inProbe, GetFunctionAtAddr(inProbe, false)};
    CExpression count(QStringLiteral("count"));
    ASSERT_GE(count.Evaluate(atProbe), 0) << S(count.GetErrorText());
    EXPECT_EQ(S(ResultText(count.GetResult())), "3");
    ExpressionContext atMain = ExpressionContext::Current();
    atMain.frame = ExpressionFrame{0, inMain, GetFunctionAtAddr(inMain, false)};
    ASSERT_GE(count.Evaluate(atMain), 0) << S(count.GetErrorText());
    EXPECT_EQ(S(ResultText(count.GetResult())), "1") << "the global namespace's count, nearest main";
}

// Places named by texts.
TEST_F(Expressions, PlacesOfTexts)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    if (!HaltInData())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const U64 ei = Eval(QStringLiteral("&e_i")).GetUnsignedValue(nullptr, false);
    const struct {
        const char* text;
        bool ok;
        U64 address;
        U32 size;
    } cases[] = {
        {"20000000,16", true, 0x20000000, 16},
        {"20000000-20000010", true, 0x20000000, 0x10},
        {"e_i", true, ei, 4},
        {"e_outer_v", true, Eval(QStringLiteral("&e_outer_v")).GetUnsignedValue(nullptr, false), 20},
        {"100", true, 0x100, 0},
        {"e_ptr + 1", true, Eval(QStringLiteral("e_ptr")).GetUnsignedValue(nullptr, false) + 4, 4},
        {"no_such_name + 1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        ELF_SYM_LOC loc;
        U32 size = 99;
        EXPECT_EQ(CExpression::EvaluateToLocation(QLatin1String(c.text), &loc, &size), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(size, c.size) << c.text;
        ASSERT_EQ(loc.count, 1u) << c.text;
        EXPECT_EQ(loc.pieces[0].kind, U32(ELF_LOC_ADDR)) << c.text;
        if (c.address != 0) {
            EXPECT_EQ(loc.pieces[0].address, c.address) << c.text;
        }
    }
    U64 address = 0;
    U32 size = 0;
    EXPECT_TRUE(CExpression::EvaluateToAddress(QStringLiteral("e_i"), &address, &size));
    EXPECT_EQ(address, ei);
    // A register: its current value.
    ELF_SYM_LOC loc;
    ASSERT_TRUE(CExpression::EvaluateToLocation(QStringLiteral("PC"), &loc, &size));
    EXPECT_EQ(loc.pieces[0].kind, U32(ELF_LOC_REG));
    ASSERT_TRUE(CExpression::EvaluateToAddress(QStringLiteral("PC"), &address, &size));
    EXPECT_EQ(address, U64(device->GetCurrentPC()));
    // A source line: the first instruction of its code.
    const SymbolHandleList functions = FindSymbolsByName(QStringLiteral("use_level"), true, false, false, false, true);
    ASSERT_FALSE(functions.isEmpty());
    const CSrcLoc decl = GetSymbolDeclLoc(functions.first());
    const QString lineText = FileNameOfPath(GetSourceFilePath(decl.fileId)) + QStringLiteral(":%1").arg(decl.line + 2);
    ASSERT_TRUE(CExpression::EvaluateToAddress(lineText, &address, &size)) << S(lineText);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(address, LineAddress(QStringLiteral("use_level"), 2));
}

// Value texts in every display format, type names, sizes, locations and
// the tool tip.
TEST_F(Expressions, ValueTexts)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    if (!HaltInData())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    SysVarSetValue(SysVarAt(PREF_SHOW_INT_TEXT), 1, false);
    SysVarSetValue(SysVarAt(PREF_SHOW_CHAR_PTR_TEXT), 1, false);
    const struct {
        const char* text;
        int format;
        bool withText;
        const char* value;
    } cases[] = {
        {"e_j", 10, false, "3"},
        {"e_i", 10, false, "-7"},
        {"e_i", 16, false, "FFFF\u2008FFF9"},
        {"e_i", 2, false, "b'1111 1111 1111 1111 1111 1111 1111 1001"},
        {"e_i", 0, false, "-7"},
        {"e_uc", 8, false, "'\u00C8'"},
        {"e_arr[0] + 55", 16, true, "0x41 \"A\""},
        {"(int)e_c", 16, true, ""},
        {"e_col", 10, false, "E_GREEN (2)"},
        {"e_col", 16, false, "E_GREEN (0x2)"},
        {"e_f", 10, false, "2.5"},
        {"e_ptr", 16, false, ""},
        {"e_outer_v", 10, false, ""},
        {"e_bf.delta", 10, false, "-3"},
    };
    for (const auto& c : cases) {
        CExpression e(QLatin1String(c.text));
        ASSERT_GE(e.Evaluate(CSrcLoc{}), 0) << c.text << ": " << S(e.GetErrorText());
        if (QByteArray(c.value).isEmpty())
            continue;
        EXPECT_EQ(S(e.GetResult().FormatValue(c.format, c.withText)), c.value) << c.text << " format " << c.format;
    }
    // An int of value 65 in hexadecimal with its character.
    CExpression sixtyFive(QStringLiteral("(int)e_j"));
    ASSERT_GE(sixtyFive.Evaluate(CSrcLoc{}), 0);
    CSymbol v = sixtyFive.GetResult();
    v.SetValueBytes(QByteArray("\x41\0\0\0", 4));
    EXPECT_EQ(S(v.FormatValue(16, true)), "0x41 ('A')");
    EXPECT_EQ(S(v.FormatValue(16, false)), "0x41");
    SysVarSetValue(SysVarAt(PREF_SHOW_INT_TEXT), 0, false);
    EXPECT_EQ(S(v.FormatValue(16, true)), "0x41");

    CSymbol bits = Eval(QStringLiteral("e_bf.count"));
    EXPECT_EQ(S(bits.GetTypeName()), "ulong[20:11]");
    EXPECT_EQ(S(bits.GetSizeText(true)), "10 Bit");
    CSymbol outer = Eval(QStringLiteral("e_outer_v"));
    EXPECT_EQ(S(outer.GetSizeText(true)), "20 Bytes");
    EXPECT_EQ(S(Eval(QStringLiteral("3")).GetLocationText(false)), "const");
    EXPECT_EQ(S(Eval(QStringLiteral("e_null->next")).GetLocationText(false)), "<null>");
    EXPECT_EQ(S(Eval(QStringLiteral("e_i")).GetLocationText(false)),
              S(QStringLiteral("0x") + QString::number(Eval(QStringLiteral("&e_i")).GetUnsignedValue(nullptr, false), 16)
                                           .toUpper().rightJustified(8, QLatin1Char('0'))));

    QList<QPair<QString, QString>> rows;
    CSymbol col = Eval(QStringLiteral("e_col"));
    EXPECT_EQ(S(col.GetToolTipText(false, &rows)), "e_col");
    QStringList names;
    for (const auto& row : rows)
        names << row.first;
    EXPECT_EQ(S(names.join(QLatin1Char(','))), "Dec,Hex,Location,Size,Type");
    CSymbol longText = Eval(QStringLiteral("e_outer_v.mid.in.c + e_outer_v.mid.in.b + 1"));
    EXPECT_EQ(longText.GetToolTipText(false, &rows), longText.GetName().size() > 40 ? longText.GetName() : longText.GetExpression());
}

U32 ReadTargetWord(U64 address)
{
    U32 word = 0;
    Traxo().TRAXOARM_ReadMemEx(U32(address), 4, &word, 0);
    return word;
}

// Typed values written to the target change its memory exactly there.
TEST_F(Expressions, SetValueTextWritesTheTarget)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_expr.elf");
    if (!HaltInData())
        GTEST_SKIP() << "probe library libTraxo_x64.so not built";
    const struct {
        const char* text;
        const char* input;
        int format;
        const char* readBack;
    } cases[] = {
        {"e_j", "1234", 10, "1234"},
        {"e_j", "0x7F", 10, "127"},
        {"e_f", "6.5", 10, "6.5"},
        {"e_bf.delta", "-9", 10, "-9"},
        {"e_bf.low", "12", 10, "12"},
        {"e_col", "5", 10, "5"},
        {"e_s", "-2", 10, "-2"},
    };
    for (const auto& c : cases) {
        const CSymbol before = Eval(QLatin1String(c.text));
        const U64 address = before.GetAddress();
        ASSERT_NE(address, ~U64(0)) << c.text;
        const U64 start = (address & ~U64(3)) - 8;
        U32 around[6];
        for (int k = 0; k < 6; ++k)
            around[k] = ReadTargetWord(start + 4 * U64(k));
        CSymbol target = before;
        ASSERT_TRUE(target.SetValueText(QLatin1String(c.input), c.format)) << c.text;
        ASSERT_TRUE(DrainUntil([&] { return S(ResultText(Eval(QLatin1String(c.text)))) == c.readBack; }))
            << c.text << " reads " << S(ResultText(Eval(QLatin1String(c.text))));
        // Only the value's own bytes (or bits) changed.
        const QString type = before.GetTypeName();
        QByteArray was(reinterpret_cast<const char*>(around), 24);
        QByteArray now(24, '\0');
        for (int k = 0; k < 6; ++k) {
            const U32 w = ReadTargetWord(start + 4 * U64(k));
            std::memcpy(now.data() + 4 * k, &w, 4);
        }
        const int offset = int(address - start);
        for (int b = 0; b < 24; ++b) {
            if (b >= offset && b < offset + int(before.GetByteSize()))
                continue;
            EXPECT_EQ(U8(was[b]), U8(now[b])) << c.text << ": byte " << b - offset << " beside the value";
        }
        if (before.GetBitSize() != 0) {
            // The other fields of the bit-field unit keep their values.
            for (const char* other : {"e_bf.low", "e_bf.flag", "e_bf.delta", "e_bf.count"}) {
                if (QLatin1String(other) == QLatin1String(c.text))
                    continue;
                CSymbol o = Eval(QLatin1String(other));
                EXPECT_NE(S(ResultText(o)), "<unread>") << other;
            }
        }
    }
    EXPECT_EQ(S(ResultText(Eval(QStringLiteral("e_bf.count")))), "100");
    EXPECT_EQ(S(ResultText(Eval(QStringLiteral("e_bf.flag")))), "1");
    EXPECT_EQ(S(ResultText(Eval(QStringLiteral("e_bf.delta")))), "-9");
    EXPECT_FALSE(Eval(QStringLiteral("3")).SetValueText(QStringLiteral("4"), 10)) << "a constant has no place";

    // A compiled expression evaluated again follows the new index and the
    // new pointer instead of the objects it found before.
    CExpression element(QStringLiteral("e_arr[e_idx]"));
    CExpression chain(QStringLiteral("e_head->next->v"));
    ASSERT_GE(element.Evaluate(CSrcLoc{}), 0);
    ASSERT_GE(chain.Evaluate(CSrcLoc{}), 0);
    EXPECT_EQ(S(ResultText(element.GetResult())), "30");
    EXPECT_EQ(S(ResultText(chain.GetResult())), "2");
    CSymbol index = Eval(QStringLiteral("e_idx"));
    ASSERT_TRUE(index.SetValueText(QStringLiteral("3"), 10));
    CSymbol head = Eval(QStringLiteral("e_head"));
    ASSERT_TRUE(head.SetValueText(QString::number(Eval(QStringLiteral("&e_nodes[1]")).GetUnsignedValue(nullptr, false)), 10));
    ASSERT_TRUE(DrainUntil([&] { return S(ResultText(Eval(QStringLiteral("e_head->v")))) == "2"
                                    && S(ResultText(Eval(QStringLiteral("e_idx")))) == "3"; }));
    ASSERT_GE(element.Evaluate(CSrcLoc{}), 0);
    ASSERT_GE(chain.Evaluate(CSrcLoc{}), 0);
    EXPECT_EQ(S(ResultText(element.GetResult())), "-40");
    EXPECT_EQ(S(ResultText(chain.GetResult())), "3");
}

} // namespace

namespace {

bool TestConstant(const QString& name, I64* value)
{
    if (name != QLatin1String("TEST_CONSTANT"))
        return false;
    *value = 0x123456789;
    return true;
}

// Macros of a -g3 program, system variables and script constants are
// operands too; a macro that names itself stops its own expansion.
TEST_F(Expressions, MacrosSystemVariablesAndConstants)
{
    SYMBOLS_OPEN_OR_SKIP("cm3_g3.elf");
    SetExpressionConstantLookup(&TestConstant);
    const QString sysVar = SysVarName(VAR_ACCESS_WIDTH);
    const U64 sysValue = SysVarValue(SysVarAt(VAR_ACCESS_WIDTH)) & 0xFFFFFFFFu;
    const struct {
        QString text;
        QString value;
    } cases[] = {
        {QStringLiteral("ARRAY_LEN"), QStringLiteral("16")},
        {QStringLiteral("ARRAY_LEN * 2 + WORK_ITEMS_PER_PASS"), QStringLiteral("1032")},
        {QStringLiteral("TEST_CONSTANT + 1"), QStringLiteral("4886718346")},
        {sysVar, QString::number(sysValue)},
        {QStringLiteral("3"), QStringLiteral("3")},
    };
    for (const auto& c : cases) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(c.text, &code, &error);
        EXPECT_GE(code, 0) << S(c.text) << ": " << S(error);
        EXPECT_EQ(S(ResultText(r)), S(c.value)) << S(c.text);
    }
    EXPECT_EQ(S(Eval(QStringLiteral("ARRAY_LEN")).GetName()), "ARRAY_LEN");
    SetExpressionConstantLookup(nullptr);
    int code = 0;
    Eval(QStringLiteral("TEST_CONSTANT + 1"), &code);
    EXPECT_EQ(code, -3) << "no longer a constant: a name without type";
}

} // namespace
