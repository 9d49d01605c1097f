// Values at their edges against gdb's "print" of the same expressions with
// the edge-value program halted at the same place in QEMU: bit-fields of
// packed structures that cross their storage unit, names shadowed in
// nested blocks, floating arithmetic and conversions, casts to base types
// of several words, the forms of sizeof, arrays of arrays, a flexible
// array member and a typedef of an unnamed enumeration. Our side is the
// value text the windows show; a floating value is compared as a number.
#include "target/TraxoApi.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <string>

using namespace symbols_test;

namespace {

std::string EdgeText(const QString& text)
{
    return text.toStdString();
}

// A floating value as gdb prints it: 9 significant digits for a float,
// 17 for a double, and one text for any NaN.
QString FloatingText(double d, bool single)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    return QString::asprintf(single ? "%.9g" : "%.17g", d);
}

class EdgeValues : public HaltedExpressions {
protected:
    // A floating result as gdb prints it, else its number as gdb prints
    // it (GdbStyleNumberText).
    static QString ShownText(const CSymbol& r)
    {
        const U32 code = r.TypeDesc().GetBaseTypeCode();
        if (r.TypeDesc().GetDeclarators().isEmpty() && (code == BT_FLOAT || code == BT_DOUBLE)) {
            bool ok = false;
            const double d = r.GetFloatValue(&ok);
            return ok ? FloatingText(d, r.GetByteSize() == 4) : QStringLiteral("<unread>");
        }
        return GdbStyleNumberText(r);
    }

    // gdb's answer in the same terms: any NaN as one text, a floating
    // number as it stands, else its number (GdbNumber) and a scoped
    // enumerator without its enumeration.
    static QString Comparable(const QString& gdb)
    {
        if (gdb.contains(QLatin1String("nan(")))
            return QStringLiteral("nan");
        static const QRegularExpression floating(QStringLiteral(R"(^-?(inf|[0-9]*\.[0-9]+(e[-+][0-9]+)?|[0-9]+e[-+][0-9]+)$)"));
        if (floating.match(gdb).hasMatch())
            return gdb;
        return GdbNumber(gdb).section(QStringLiteral("::"), -1);
    }

    // Each expression's value here equals gdb's "print" of it in QEMU
    // halted at the same address.
    void ExpectGdbValues(const QString& gdbPath, const QStringList& expressions)
    {
        QStringList ours;
        for (const QString& text : expressions) {
            int code = 0;
            QString error;
            const CSymbol r = Eval(text, &code, &error);
            EXPECT_GE(code, 0) << EdgeText(text) << ": " << EdgeText(error);
            ours << (code >= 0 ? ShownText(r) : error);
        }
        QStringList prints;
        for (const QString& e : expressions)
            prints << QStringLiteral("print ") + e;
        const QStringList gdb = GdbAnswers(gdbPath, prints);
        ASSERT_EQ(gdb.size(), expressions.size()) << EdgeText(gdb.join(QLatin1Char('|')));
        for (int i = 0; i < expressions.size(); ++i)
            EXPECT_EQ(EdgeText(ours[i]), EdgeText(Comparable(gdb[i]))) << EdgeText(expressions[i]) << ", gdb: " << EdgeText(gdb[i]);
    }

    // Each name's value equals gdb's "print" of it; one gdb calls optimized
    // out has no place here, never a number. gdb's answers.
    QStringList ExpectGdbValuesOrOptimizedOut(const QString& gdbPath, const QStringList& names)
    {
        QStringList prints;
        for (const QString& name : names)
            prints << QStringLiteral("print ") + name;
        const QStringList gdb = GdbAnswers(gdbPath, prints);
        EXPECT_EQ(gdb.size(), names.size()) << EdgeText(gdb.join(QLatin1Char('|')));
        for (int i = 0; i < names.size() && i < gdb.size(); ++i) {
            int code = 0;
            const CSymbol r = Eval(names[i], &code);
            if (gdb[i] == QLatin1String("<optimized out>")) {
                EXPECT_EQ(r.GetLocation().count, 0u) << EdgeText(names[i]) << " reads " << EdgeText(ShownText(r));
                continue;
            }
            EXPECT_GE(code, 0) << EdgeText(names[i]);
            EXPECT_EQ(EdgeText(ShownText(r)), EdgeText(Comparable(gdb[i]))) << EdgeText(names[i]);
        }
        return gdb;
    }

    // gdb's "print" answers whole (not reduced to numbers) at the halt.
    QStringList GdbAnswers(const QString& gdbPath, const QStringList& commands)
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        // The hard-float build runs on the Cortex-M4 board with its FPU.
        const QStringList board = elf.contains(QLatin1String("cm4f_"))
            ? QStringList{QStringLiteral("-M"), QStringLiteral("mps2-an386")} : QStringList{};
        EXPECT_TRUE(qemu.Start(elf, why, board)) << EdgeText(why);
        QStringList all{QStringLiteral("set pagination off"),
                        QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                        QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue")};
        QStringList answers;
        for (const QString& line : Gdb(gdbPath, elf, all + commands + QStringList{QStringLiteral("kill")})) {
            if (line.startsWith(QLatin1Char('$')) || line.startsWith(QLatin1String("type = ")))
                answers << GdbValue(line);
        }
        return answers;
    }
};

class EdgeValuesBuilds : public EdgeValues, public ::testing::WithParamInterface<const char*> {};

#define EDGES_START_OR_SKIP(name)                                               \
    SYMBOLS_OPEN_OR_SKIP(name);                                                 \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!StartTarget())                                                         \
    GTEST_SKIP() << "probe library libTraxo_x64.so not built"

// A 21-bit field at bit 14 of a 4-byte unit and a 37-bit field at bit 46
// of an 8-byte unit are read over all the bytes they span, signed and
// unsigned, alone and in arithmetic.
TEST_P(EdgeValuesBuilds, BitFieldsAcrossTheirUnitEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    EDGES_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("edges_c_step"), 0));
    ExpectGdbValues(gdbPath, {"g_c32.lo", "g_c32.mid", "g_c32.top", "g_c64.head", "g_c64.wide", "g_c64.tail",
                              "g_odd.tag", "g_odd.val", "g_odd.neg", "g_c32.mid + 1", "g_c64.wide * 2",
                              "g_c64.wide < 0", "-g_c32.mid"});
}

// Floating constants are doubles unless an "f" makes them floats, the
// wider operand decides the precision, a floating zero divisor gives an
// infinity or NaN, and casts between integers and floating types convert
// the value.
TEST_P(EdgeValuesBuilds, FloatingArithmeticAndConversionsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    EDGES_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("edges_c_step"), 0));
    ExpectGdbValues(gdbPath, {"g_d / 0", "-g_d / 0.0", "g_zero_d / 0", "g_f / g_zero_f", "2 * g_tiny_d",
                              "g_tiny_d * 2", "16777217.0", "16777217.0f", "1e300 * 10", "g_big_d * 10",
                              "g_f * 2.0", "g_f + 1", "g_f / 3", "g_d / 3", "1.0 / 3", "1.0f / 3", "2.5e-3f * 4",
                              "(double)3", "(float)g_i8", "(double)g_i8", "(double)g_f", "(float)g_d",
                              "(double)g_u32", "(double)g_i64", "(float)g_int / 2", "(int)(g_d * 3)",
                              "g_f == 1.5", "g_d > g_f", "sizeof(1.0)", "sizeof(1.0f)", "sizeof(g_f * 2.0)",
                              "sizeof(g_f * 2)", "sizeof((float)g_int)"});
    // The types as gdb's "whatis" names them.
    const QStringList typed{"1.0", "1.0f", "g_f * 2", "g_f * 2.0", "2 * g_f", "(double)g_f", "(float)3"};
    QStringList commands;
    for (const QString& e : typed)
        commands << QStringLiteral("whatis ") + e;
    const QStringList gdb = GdbAnswers(gdbPath, commands);
    ASSERT_EQ(gdb.size(), typed.size()) << EdgeText(gdb.join(QLatin1Char('|')));
    for (int i = 0; i < typed.size(); ++i)
        EXPECT_EQ(EdgeText(Eval(typed[i]).GetTypeName()), EdgeText(gdb[i])) << EdgeText(typed[i]);
}

// Casts to base types of one or several words, of a negative constant
// and of another cast; the forms of sizeof; arrays of arrays, a pointer
// minus an array, a typedef of an unnamed enumeration, a flexible array
// member.
TEST_P(EdgeValuesBuilds, CastsSizesAndArraysEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    EDGES_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("edges_c_step"), 0));
    ExpectGdbValues(gdbPath, {"(unsigned)g_int", "(signed)g_u32", "(unsigned short)-1", "(unsigned long long)-1",
                              "(long long)(int)g_u32", "(unsigned char)(unsigned short)g_int", "(short)-g_int",
                              "sizeof(g_a) / sizeof(g_a[0])", "sizeof(char)", "sizeof(unsigned long long)",
                              "sizeof(int *)", "sizeof(enum tiny_e)", "sizeof(enum wide_e)", "sizeof(g_tiny)",
                              "sizeof g_wide_e", "sizeof(g_d) * 2", "sizeof(anon_t)", "sizeof(g_m[1])",
                              "*(*(g_m + 2) + 3)", "*(g_m[1] + 4)", "g_p - g_a", "&g_a[1] - g_a", "g_anon + 1",
                              "g_anon == 1", "g_anon < ANON_BLUE", "g_anon * 2", "g_fam_ptr->body[1]",
                              "g_fam.body[2]", "g_fam_ptr->body[0] + 1", "g_tiny", "g_wide_e"});
    // A name not visible here (another function's local) has no size: gdb
    // answers with an error, and so do we.
    EXPECT_TRUE(GdbAnswers(gdbPath, {QStringLiteral("print sizeof(total)")}).isEmpty());
    for (const char* unknown : {"sizeof(total)", "sizeof total * 2"}) {
        int code = 0;
        Eval(QLatin1String(unknown), &code);
        EXPECT_LT(code, 0) << unknown;
    }
}

// C++: a structure named with its tag and namespace, scoped enumerations
// of one and eight bytes.
TEST_P(EdgeValuesBuilds, CppSizesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    EDGES_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("main"), -1));
    ExpectGdbValues(gdbPath, {"sizeof(struct ns::T)", "sizeof(ns::T)", "sizeof(g_small)", "sizeof(Small)",
                              "sizeof(g_huge)", "sizeof(Huge)", "sizeof(g_t.c) + sizeof(g_t)", "g_t.c * 8",
                              "(int)g_small", "g_small == Small::Low"});
}

// The innermost block that holds the PC decides which of three v a name
// means, its address too; the parameter where no block declares one.
TEST_P(EdgeValuesBuilds, ShadowedNamesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    // At -O2 the variables live in registers: they have no address.
    const bool optimised = QString::fromLatin1(GetParam()).contains(QLatin1String("O2"));
    for (const int line : {7, 9, 11}) {
        SCOPED_TRACE(line);
        EDGES_START_OR_SKIP(GetParam());
        ASSERT_TRUE(HaltAt(QStringLiteral("edges_shadow"), line));
        ExpectGdbValues(gdbPath, optimised ? QStringList{"v", "v + total", "-v"}
                                           : QStringList{"v", "&v", "v + total", "*&v"});
        TearDown();
    }
}

// At -O2 the first part of a structure and of an array is dropped after a
// call (a DW_OP_piece with nothing before it): that part is optimized out,
// as gdb says, and the other part is read at its own offset.
TEST_P(EdgeValuesBuilds, PartsOfPiecedObjectsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    EDGES_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("edges_pieces"), 7));
    const QStringList gdb = ExpectGdbValuesOrOptimizedOut(gdbPath, {"t.b", "arr[1]", "t.a", "arr[0]", "t.b + arr[1]"});
    if (QString::fromLatin1(GetParam()).contains(QLatin1String("O2")) && gdb.size() == 5) {
        EXPECT_EQ(EdgeText(gdb[2]), "<optimized out>");
        EXPECT_EQ(EdgeText(gdb[3]), "<optimized out>");
    }
}

// A field written across its unit changes exactly its own bits, as gdb's
// "set var" of the same value changes them.
TEST_F(EdgeValues, BitFieldWritesAcrossTheirUnitEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    EDGES_START_OR_SKIP("cm3_edges_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("edges_c_step"), 0));
    const struct {
        const char* field;
        const char* value;
        const char* whole;
        int size;
    } cases[] = {{"g_c32.mid", "-123456", "g_c32", 8}, {"g_c64.wide", "-34359738367", "g_c64", 16},
                 {"g_c64.wide", "12345678901", "g_c64", 16}, {"g_c32.top", "536870911", "g_c32", 8},
                 {"g_odd.neg", "-2047", "g_odd", 5}};
    QStringList commands;
    for (const auto& c : cases) {
        commands << QStringLiteral("set var %1 = %2").arg(QLatin1String(c.field), QLatin1String(c.value))
                 << QStringLiteral("print/x *(unsigned char (*)[%1])&%2").arg(c.size).arg(QLatin1String(c.whole));
    }
    const QStringList gdb = GdbAnswers(gdbPath, commands);
    ASSERT_EQ(gdb.size(), int(std::size(cases))) << EdgeText(gdb.join(QLatin1Char('|')));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        CSymbol field = Eval(QLatin1String(c.field));
        ASSERT_TRUE(field.SetValueText(QLatin1String(c.value), DISPLAY_FORMAT_DEC)) << c.field;
        ASSERT_TRUE(DrainUntil([&] { return ShownText(Eval(QLatin1String(c.field))) == QLatin1String(c.value); }))
            << c.field << " reads " << EdgeText(ShownText(Eval(QLatin1String(c.field))));
        const CSymbol whole = Eval(QLatin1String(c.whole));
        QByteArray bytes(int(whole.GetByteSize()), '\0');
        Traxo().TRAXOARM_ReadMemEx(U32(whole.GetAddress()), U32(bytes.size()), bytes.data(), 0);
        QStringList hex;
        for (const char b : bytes)
            hex << QStringLiteral("0x%1").arg(U8(b), 0, 16);
        EXPECT_EQ(EdgeText(QLatin1Char('{') + hex.join(QStringLiteral(", ")) + QLatin1Char('}')), EdgeText(gdb[i]))
            << c.field << " = " << c.value;
    }
}

// A location list entry of an empty range [a, a) does not cover a: at a
// the variable has the place of the next entry, as gdb reads it. The
// optimised C++ program's main has such an entry for its variable local.
TEST_F(EdgeValues, EmptyLocationRangeEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    EDGES_START_OR_SKIP("cm3_cpp_O2.elf");
    // The first entry whose begin equals its end and whose list goes on at
    // the same address.
    static const QRegularExpression entry(QStringLiteral(R"(^\s+([0-9a-f]{8}) ([0-9a-f]{8}) \()"));
    U64 empty = ~U64(0);
    U64 previousEmpty = ~U64(0);
    for (const QString& line : qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=loc"), elf}).split(QLatin1Char('\n'))) {
        const auto m = entry.match(line);
        if (!m.hasMatch())
            continue;
        const U64 begin = m.captured(1).toULongLong(nullptr, 16);
        const U64 end = m.captured(2).toULongLong(nullptr, 16);
        if (previousEmpty != ~U64(0) && begin == previousEmpty && end > begin) {
            empty = begin;
            break;
        }
        previousEmpty = begin == end ? begin : ~U64(0);
    }
    ASSERT_NE(empty, ~U64(0)) << "no empty range followed by one at its address";
    m_halt = empty;
    Halt(empty);
    // There i has only the empty entry: gdb calls it optimized out, and it
    // has no place here either, never the empty entry's 0.
    const QStringList gdb = ExpectGdbValuesOrOptimizedOut(gdbPath, {"local", "i"});
    ASSERT_EQ(gdb.size(), 2);
    EXPECT_EQ(EdgeText(gdb[1]), "<optimized out>");
}

INSTANTIATE_TEST_SUITE_P(Firmware, EdgeValuesBuilds,
                         ::testing::Values("cm3_edges_O0.elf", "cm3_edges_O2.elf", "cm4f_edges_O0.elf"),
                         [](const auto& info) {
                             const QString name = QString::fromLatin1(info.param);
                             return std::string(name.startsWith(QLatin1String("cm4f")) ? "M4F"
                                                : name.contains(QLatin1String("O2")) ? "O2" : "O0");
                         });

} // namespace
