// Values that follow the type rules of C and C++ (one-byte signed types and
// small enumerations, pointer scaling, the usual arithmetic conversions,
// references, conversions gdb makes) against gdb's "print" of the same
// expressions with the operand-check program halted at the same place in
// QEMU. Our side is the value text the windows show.
#include "symbols/CTypeDesc.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>
#include <utility>

using namespace symbols_test;

namespace {

std::string OperandText(const QString& text)
{
    return text.toStdString();
}

class OperandRules : public HaltedExpressions {
protected:
    static QString ShownText(const CSymbol& r)
    {
        return GdbStyleNumberText(r);
    }

    void ExpectGdbValues(const QString& gdbPath, const QStringList& expressions)
    {
        // gdb names a scoped enumerator with its enumeration (Tone::Low).
        HaltedExpressions::ExpectGdbValues(gdbPath, expressions, &ShownText,
                                           [](const QString& gdb) { return gdb.section(QStringLiteral("::"), -1); });
    }
};

class OperandRulesBuilds : public OperandRules, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

#define OPERANDS_START_OR_SKIP(name)                                            \
    SYMBOLS_OPEN_OR_SKIP(name);                                                 \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!StartTarget())                                                         \
    GTEST_SKIP() << "probe library libTraxo_x64.so not built"

// signed char, int8_t, signed bit fields and a one-byte enumeration with a
// negative enumerator keep their sign (plain char is unsigned on Arm, and
// the short name of signed char is char's); an unsigned 32-bit or 64-bit
// enumeration keeps its top bit as a positive number, a signed 64-bit one
// its whole negative number.
TEST_P(OperandRulesBuilds, OneByteSignedTypesAndEnumerationsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP(GetParam().first);
    ASSERT_TRUE(HaltAt(QStringLiteral("operands_c_step"), 0));
    ExpectGdbValues(gdbPath, {"g_sc", "g_i8", "g_u8", "g_small", "g_small == SM_NEG", "g_small < 0", "(int)g_small",
                              "g_big", "(unsigned int)g_big", "g_cbits.s3", "g_cbits.sc", "g_cbits.u4", "g_sc * 2",
                              "g_u8 + g_sc", "-g_sc", "(signed char)g_u8", "SM_NEG", "SM_NEG + 1", "g_wide",
                              "g_wide == Wide::Top", "(unsigned long long)g_wide", "g_deep", "(long long)g_deep",
                              "g_deep == Deep::Bottom"});
    // The whole value texts: the name and the number in the enumeration's
    // own size and signedness.
    for (const auto& [text, shown] : {std::pair{"g_small", "SM_NEG(-2)"}, std::pair{"g_big", "BIG_TOP(2147483648)"},
                                      std::pair{"g_sc", "-7"}, std::pair{"g_wide", "Top(9223372036854775809)"},
                                      std::pair{"g_deep", "Bottom(-9223372036854775792)"}}) {
        QString value = Eval(QLatin1String(text)).FormatValue(DISPLAY_FORMAT_DEC, false);
        value.removeIf([](QChar c) { return c.isSpace(); });
        EXPECT_EQ(OperandText(value), shown) << text;
    }
}

// p + n, p - n and the difference of two element addresses count in
// elements: structures, rows of a two-dimensional array, an array's
// elements; an array plus a number is a pointer to an element.
TEST_F(OperandRules, PointerArithmeticScalesByTheElementEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP("cm3_operands_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("operands_c_step"), 0));
    ExpectGdbValues(gdbPath, {"g_rec_ptr + 1", "g_rec_ptr - 1", "g_recs + 1", "g_recs + 3",
                              "&g_recs[3] - &g_recs[1]", "&g_recs[1] - &g_recs[3]", "g_row_ptr + 1",
                              "(g_recs + 2)->b", "(g_rec_ptr + 1)->a", "*(g_row_ptr + 1)[0] + 0",
                              "*(g_msg + 5)", "&g_rows[2][0] - &g_rows[0][1]"});
}

// The usual arithmetic conversions: int with unsigned int is unsigned, a
// short or char is promoted to int, a comparison is an int; a shift has the
// left operand's promoted type, a float converts to int by value.
TEST_F(OperandRules, ArithmeticConversionsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP("cm3_operands_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("operands_c_step"), 0));
    ExpectGdbValues(gdbPath, {"g_int * g_uint", "g_int / g_uint", "g_int % g_uint", "g_int + g_ushort",
                              "g_ushort * g_ushort", "~g_cints[1]", "~g_int", "~g_uint", "-g_uint", "g_int < g_uint",
                              "g_int < 1", "g_int >> 1", "g_uint >> 1", "g_int & g_uint", "sizeof(g_int * g_uint)",
                              "sizeof(g_sc + g_sc)", "sizeof(g_int < 2)", "sizeof(g_u64 >> 60)",
                              "sizeof(g_ushort + 1)", "g_u64 >> 60", "(int)g_float",
                              "(unsigned char)g_float", "(int32_t)g_float", "(int16_t)(g_int + 1)", "(uint8_t)(g_int)", "(g_int) - 1",
                              "sizeof(rec_t)", "sizeof(struct rec)"});
}

// Result types as gdb's "whatis" names them, in the short names of base
// types and without blanks: C's result types, a pointer for an array plus
// a number, and const kept through "*", "[]" and ".".
TEST_F(OperandRules, ResultTypesEqualGdbWhatisInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP("cm3_operands_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("operands_c_step"), 0));
    const QStringList expressions{"g_int * g_uint", "g_sc + g_sc", "g_int < 2", "g_ushort + 1", "g_recs + 1",
                                  "&g_recs[3] - &g_recs[1]", "*(g_msg + 5)", "g_msg[5]", "*g_msg", "g_cints[1]",
                                  "g_u8 * 1u", "-g_uint"};
    QStringList commands;
    for (const QString& e : expressions)
        commands << QStringLiteral("whatis ") + e;
    QStringList gdb;
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        ASSERT_TRUE(qemu.Start(elf, why)) << OperandText(why);
        QStringList all{QStringLiteral("set pagination off"),
                        QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                        QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue")};
        for (const QString& line : Gdb(gdbPath, elf, all + commands + QStringList{QStringLiteral("kill")})) {
            if (line.startsWith(QLatin1String("type = ")))
                gdb << GdbValue(line);
        }
    }
    ASSERT_EQ(gdb.size(), expressions.size()) << OperandText(gdb.join(QLatin1Char('|')));
    for (int i = 0; i < expressions.size(); ++i) {
        int code = 0;
        QString error;
        const CSymbol r = Eval(expressions[i], &code, &error);
        ASSERT_GE(code, 0) << OperandText(expressions[i]) << ": " << OperandText(error);
        QString ours = r.GetTypeName();
        QString expected = NormalizeBaseTypeName(gdb[i]);
        ours.remove(QLatin1Char(' '));
        expected.remove(QLatin1Char(' '));
        EXPECT_EQ(OperandText(ours), OperandText(expected)) << OperandText(expressions[i]);
    }
}

// A reference stands for its object: members through it, its address is
// the object's, and it takes part in arithmetic by its value.
TEST_P(OperandRulesBuilds, ReferenceOperandsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP(GetParam().first);
    ASSERT_TRUE(HaltAt(QStringLiteral("touch"), GetParam().second));
    ExpectGdbValues(gdbPath, {"r.x", "r.y", "&r", "n + 1", "&n", "g_ref.y", "&g_ref", "&g_ref.y", "sizeof(r)",
                              "r.x * n"});
}

// A pointer cast to a base class's pointer points to the base part; a
// virtual base's members are found through the object's table pointer; an
// enumerator named through its scoped enumeration or its namespace; sizes
// of a typedef and of a class template's instance named with its
// arguments as the user spells them (a comparison that looks alike stays
// one).
TEST_F(OperandRules, BaseCastsScopedNamesAndSizesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP("cm3_operands_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("touch"), -1));
    ExpectGdbValues(gdbPath, {"(Second *)&g_both", "((Second *)&g_both)->s1", "((Second *)&g_both)->s2",
                              "((First *)&g_both)->f2", "(Second *)g_both_ptr", "((Second *)g_both_ptr)->s2",
                              "g_tone", "g_tone == Tone::Low", "g_tone == Tone::High", "(int)g_tone",
                              "g_kind == ns::KB", "g_kind == ns::KA", "sizeof(pt_t)", "g_leaf.vb_member",
                              "&g_leaf.vb_member", "g_leaf.leaf_member", "((Root *)&g_leaf)->vb_member",
                              "sizeof(Box<short>)", "sizeof(Box<short int>)", "sizeof (Box<short>) * 3",
                              "((Box<short> *)&g_box)->spare", "g_box.value < g_box.spare",
                              "g_box.value < g_box.spare > 0", "(g_box.value<g_box.spare) + 1"});
}

// A pointer to a member function names its function as gdb does: a
// virtual one by the function its class declares in that table slot (in
// the base part the adjustment of "this" leads to), a plain one by the
// function at its address, with the adjustment beside it.
TEST_F(OperandRules, MemberFunctionPointersEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    OPERANDS_START_OR_SKIP("cm3_operands_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("touch"), -1));
    const QStringList names{"g_read_of",       "g_scaled_of",    "g_plain_of",     "g_dial_scaled_of",
                            "g_dial_plain_of", "g_dial_read_of", "g_dial_glow_of"};
    QStringList gdb;
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        ASSERT_TRUE(qemu.Start(elf, why)) << OperandText(why);
        QStringList all{QStringLiteral("set pagination off"),
                        QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                        QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue")};
        for (const QString& name : names)
            all << QStringLiteral("print ") + name;
        for (const QString& line : Gdb(gdbPath, elf, all + QStringList{QStringLiteral("kill")})) {
            if (line.startsWith(QLatin1Char('$')))
                gdb << GdbValue(line);
        }
    }
    ASSERT_EQ(gdb.size(), names.size()) << OperandText(gdb.join(QLatin1Char('|')));
    // gdb's "&virtual Gauge::read() const" and "(type) 0xb5 <Gauge::plain()
    // const>, this adjustment 8" in the words of ours: the name without its
    // parameters, the function's address without the Thumb bit.
    static const QRegularExpression virtualText(QStringLiteral(R"(^&virtual ([\w:]+)\()"));
    static const QRegularExpression plainText(
        QStringLiteral(R"(^\(.*\) 0x([0-9a-f]+) <([\w:]+)\(.*>(, this adjustment -?\d+)?$)"));
    static const QRegularExpression oursPlain(QStringLiteral(R"(^([\w:]+) \(([^)]*)\)(, this adjustment -?\d+)?$)"));
    for (int i = 0; i < names.size(); ++i) {
        QString expected = gdb[i];
        if (const auto m = virtualText.match(gdb[i]); m.hasMatch())
            expected = QStringLiteral("virtual ") + m.captured(1);
        else if (const auto p = plainText.match(gdb[i]); p.hasMatch())
            expected = QStringLiteral("%1 (%2)%3").arg(p.captured(2)).arg(p.captured(1).toULongLong(nullptr, 16) & ~1ull, 0, 16).arg(p.captured(3));
        QString ours = Eval(names[i]).FormatValue(DISPLAY_FORMAT_DEC, false);
        if (const auto m = oursPlain.match(ours); m.hasMatch()) {
            QString digits = m.captured(2);
            digits.removeIf([](QChar c) { return !c.isLetterOrNumber(); });
            const U64 address = digits.mid(digits.startsWith(QLatin1String("0x")) ? 2 : 0).toULongLong(nullptr, 16);
            ours = QStringLiteral("%1 (%2)%3").arg(m.captured(1)).arg(address, 0, 16).arg(m.captured(3));
        }
        EXPECT_EQ(OperandText(ours), OperandText(expected)) << OperandText(names[i]) << ", gdb: " << OperandText(gdb[i]);
    }
}

// At -O0 parameters are in their stack slots after the prologue; at -O2
// they are in registers from the entry on.
INSTANTIATE_TEST_SUITE_P(Firmware, OperandRulesBuilds,
                         ::testing::Values(std::pair{"cm3_operands_O0.elf", -1}, std::pair{"cm3_operands_O2.elf", 0}),
                         [](const auto& info) { return std::string(info.param.second < 0 ? "O0" : "O2"); });

} // namespace
