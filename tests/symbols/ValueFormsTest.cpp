// Values whose debug information takes forms beyond plain places, against
// gdb's "print", "whatis" and "info locals" with the value-form program
// halted at the same place in QEMU: rvalue references, floating locals the
// compiler computes by typed operations, structures in computed and dropped
// pieces, a member beyond 64 KiB into its structure, the result types of
// C++'s comparisons and shifts, and a byte text with quotes in it.
#include "tests/support/NotApplicable.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>

using namespace symbols_test;

namespace {

std::string FormsText(const QString& text)
{
    return text.toStdString();
}

class ValueForms : public HaltedExpressions {
protected:
    static QString Shown(const CSymbol& r) { return GdbStyleValueText(r); }
    static QString Comparable(const QString& gdb) { return GdbComparableText(gdb); }

    // gdb's answer lines to the commands at the halt ("$n = ...", "type =
    // ...", and "name = ..." of info locals), the value parts only.
    QStringList GdbLines(const QString& gdbPath, const QStringList& commands)
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        // The hard-float build runs on the Cortex-M4 board with its FPU.
        const QString board = elf.contains(QLatin1String("cm4f_")) ? QStringLiteral("mps2-an386")
                                                                    : QStringLiteral("mps2-an385");
        EXPECT_TRUE(qemu.Start(elf, why, {}, board)) << FormsText(why);
        const QStringList all{QStringLiteral("set pagination off"), QStringLiteral("set print elements 0"),
                              QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                              QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue")};
        QStringList answers;
        bool halted = false;
        static const QRegularExpression local(QStringLiteral(R"(^[A-Za-z_]\w* = )"));
        for (const QString& line : Gdb(gdbPath, elf, all + commands + QStringList{QStringLiteral("kill")})) {
            if (line.startsWith(QLatin1String("Breakpoint 1,")))
                halted = true;
            if (line.startsWith(QLatin1Char('$')) || line.startsWith(QLatin1String("type = ")))
                answers << GdbValue(line);
            else if (halted && local.match(line).hasMatch())
                answers << line.trimmed();
        }
        return answers;
    }

    // Each expression's value here equals gdb's "print" of it; where gdb
    // says optimized out there is no place here, never a number.
    void ExpectPrints(const QString& gdbPath, const QStringList& expressions)
    {
        QStringList prints;
        for (const QString& e : expressions)
            prints << QStringLiteral("print ") + e;
        const QStringList gdb = GdbLines(gdbPath, prints);
        ASSERT_EQ(gdb.size(), expressions.size()) << FormsText(gdb.join(QLatin1Char('|')));
        for (int i = 0; i < expressions.size(); ++i)
            ExpectSame(expressions[i], gdb[i]);
    }

    void ExpectSame(const QString& expression, const QString& gdb)
    {
        int code = 0;
        QString error;
        const CSymbol r = Eval(expression, &code, &error);
        if (gdb == QLatin1String("<optimized out>")) {
            EXPECT_EQ(r.GetLocation().count, 0u) << FormsText(expression) << " reads " << FormsText(Shown(r));
            return;
        }
        ASSERT_GE(code, 0) << FormsText(expression) << ": " << FormsText(error);
        EXPECT_EQ(FormsText(Shown(r)), FormsText(Comparable(gdb))) << FormsText(expression) << ", gdb: " << FormsText(gdb);
    }

    // gdb's "info locals" (and "info args"): every local, and every member
    // of a structure gdb shows, read here by its name.
    void ExpectInfoLocals(const QString& gdbPath)
    {
        const QStringList lines = GdbLines(gdbPath, {QStringLiteral("info args"), QStringLiteral("info locals")});
        ASSERT_FALSE(lines.isEmpty());
        static const QRegularExpression member(QStringLiteral(R"((\w+) = ([^,}]+))"));
        for (const QString& line : lines) {
            const QString name = line.section(QStringLiteral(" = "), 0, 0);
            const QString value = line.section(QStringLiteral(" = "), 1).trimmed();
            SCOPED_TRACE(FormsText(line));
            if (!value.startsWith(QLatin1Char('{'))) {
                ExpectSame(name, value);
                continue;
            }
            for (auto it = member.globalMatch(value.mid(1)); it.hasNext();) {
                const auto m = it.next();
                ExpectSame(name + QLatin1Char('.') + m.captured(1), m.captured(2).trimmed());
            }
        }
    }

    bool Optimised() const { return !elf.contains(QLatin1String("_O0")); }
};

class ValueFormsBuilds : public ValueForms, public ::testing::WithParamInterface<const char*> {};

#define FORMS_START_OR_SKIP(name)                                               \
    SYMBOLS_OPEN_OR_SKIP(name);                                                 \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!StartTarget())                                                         \
    GTEST_SKIP() << "probe library libTraxo_x64.so not built"

// A "&&" parameter refers to an object in the caller's frame: its members
// are that object's, its address the object's, its type an rvalue
// reference, at every optimisation level.
TEST_P(ValueFormsBuilds, RvalueReferencesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    FORMS_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("take_meter"), -1));
    ExpectPrints(gdbPath, {"m.faults", "m.level", "m.id", "&m", "&m.level", "m.faults + 1", "m.level * 2", "sizeof(m)"});
    const QStringList gdb = GdbLines(gdbPath, {QStringLiteral("whatis m")});
    ASSERT_EQ(gdb.size(), 1);
    // gdb names a C++ structure without its tag keyword.
    static const QRegularExpression keyword(QStringLiteral(R"(^(class|struct|union|enum) )"));
    QString ours = Eval(QStringLiteral("m")).GetTypeName().remove(keyword);
    QString theirs = gdb[0];
    ours.remove(QLatin1Char(' '));
    theirs.remove(QLatin1Char(' '));
    EXPECT_EQ(FormsText(ours), FormsText(theirs));
    TearDown();

    FORMS_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("take_count"), -1));
    ExpectPrints(gdbPath, {"n * 3", "n + 1", "&n"});
}

// Floating locals nothing stores, described by typed operations on the
// parameters' registers (conversions, typed constants, multiplication,
// subtraction) in their type's precision, float and double.
TEST_P(ValueFormsBuilds, TypedFloatingLocalsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    FORMS_START_OR_SKIP(GetParam());
    if (QString::fromLatin1(GetParam()).startsWith(QLatin1String("cm3_valueforms_O0")))
        QUELT_SKIP_NOT_APPLICABLE("the unoptimised soft-float build has no floating locals");
    ASSERT_TRUE(HaltAt(QStringLiteral("forms_filter"), 10));
    ExpectPrints(gdbPath, {"scaled", "ratio", "bias", "wide", "scaled * 1000", "wide + bias"});
    // The shape the test is about, so that it keeps testing it.
    QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
    const QString loc = qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=loc"), elf});
    EXPECT_TRUE(loc.contains(QLatin1String("DW_OP_GNU_const_type")) && loc.contains(QLatin1String("DW_OP_GNU_convert")));
}

// Structures in pieces: computed pieces (a value before DW_OP_piece),
// dropped pieces (a DW_OP_piece with nothing before it) and more pieces
// than a location holds, member by member as gdb's print and info locals
// show them.
TEST_P(ValueFormsBuilds, ComputedAndDroppedPiecesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    FORMS_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("forms_consume"), 6));
    ExpectPrints(gdbPath, {"t.a", "t.b", "t.c", "t.d", "s.a", "s.b", "s.c", "s.d", "k"});
    ExpectInfoLocals(gdbPath);
    if (Optimised()) {
        QUELT_REQUIRE_TOOL(readelf, "arm-none-eabi-readelf");
        const QString loc = qtest_support::runTool(readelf, {QStringLiteral("--debug-dump=loc"), elf});
        EXPECT_TRUE(loc.contains(QLatin1String("DW_OP_stack_value; DW_OP_piece")));
        EXPECT_TRUE(loc.contains(QLatin1String("(DW_OP_piece: 4;")));
    }
    TearDown();

    FORMS_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("forms_built"), 4));
    ExpectPrints(gdbPath, {"u.a", "u.b", "u.c", "u.d", "u.b + u.d"});
    ExpectInfoLocals(gdbPath);
}

// A member 0x11190 bytes into its structure has its offset as a
// four-byte constant, not as a location list.
TEST_P(ValueFormsBuilds, FarMemberEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    FORMS_START_OR_SKIP(GetParam());
    ASSERT_TRUE(HaltAt(QStringLiteral("forms_far"), -1));
    ExpectPrints(gdbPath, {"g_far.tail", "&g_far.tail", "g_far.after", "&g_far.after", "g_far.head",
                           "g_far_ptr->tail", "&g_far_ptr->after"});
}

// In C++ a comparison and a logical operator give bool and a shift the
// promoted type of its left operand; in the C unit of the same program a
// comparison stays int.
TEST_F(ValueForms, TruthAndShiftTypesEqualGdbWhatisInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    for (const auto& [function, expressions] :
         {std::pair{QStringLiteral("take_meter"),
                    QStringList{"g_narrow < 3", "g_wide_shift < 0", "!g_narrow", "g_narrow && 1", "g_narrow == 5",
                                "g_wide_shift << 2", "g_octet << 1", "g_octet >> 1", "g_wide_shift >> 1"}},
          std::pair{QStringLiteral("forms_far"), QStringList{"g_far.head < 3", "!g_far.head", "g_far.tail << 2"}}}) {
        SCOPED_TRACE(FormsText(function));
        FORMS_START_OR_SKIP("cm3_valueforms_O0.elf");
        ASSERT_TRUE(HaltAt(function, -1));
        QStringList commands;
        for (const QString& e : expressions)
            commands << QStringLiteral("whatis ") + e;
        const QStringList gdb = GdbLines(gdbPath, commands);
        ASSERT_EQ(gdb.size(), expressions.size()) << FormsText(gdb.join(QLatin1Char('|')));
        for (int i = 0; i < expressions.size(); ++i) {
            int code = 0;
            QString error;
            const CSymbol r = Eval(expressions[i], &code, &error);
            ASSERT_GE(code, 0) << FormsText(expressions[i]) << ": " << FormsText(error);
            QString ours = NormalizeBaseTypeName(r.GetTypeName());
            QString theirs = NormalizeBaseTypeName(gdb[i]);
            ours.remove(QLatin1Char(' '));
            theirs.remove(QLatin1Char(' '));
            EXPECT_EQ(FormsText(ours), FormsText(theirs)) << FormsText(expressions[i]);
        }
        TearDown();
    }
}

// A text behind a uint8_t pointer with quotes and a control character in
// it: the quotes escaped as gdb prints them.
TEST_F(ValueForms, ByteTextWithQuotesEqualsGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    FORMS_START_OR_SKIP("cm3_valueforms_O0.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("forms_far"), -1));
    const QStringList gdb = GdbLines(gdbPath, {QStringLiteral("print g_quoted")});
    ASSERT_EQ(gdb.size(), 1);
    CSymbol quoted = Eval(QStringLiteral("g_quoted"));
    quoted.SetTextValue(quoted.ReadPointedBytes());
    const QString ours = quoted.FormatValue(DISPLAY_FORMAT_DEFAULT, true);
    ASSERT_GE(ours.indexOf(QLatin1Char('"')), 0) << FormsText(ours);
    EXPECT_EQ(FormsText(ours.mid(ours.indexOf(QLatin1Char('"')))), FormsText(gdb[0].mid(gdb[0].indexOf(QLatin1Char('"')))));
}

INSTANTIATE_TEST_SUITE_P(Firmware, ValueFormsBuilds,
                         ::testing::Values("cm3_valueforms_O0.elf", "cm3_valueforms_O2.elf", "cm3_valueforms_Os.elf",
                                           "cm4f_valueforms_Os.elf"),
                         [](const auto& info) {
                             const QString name = QString::fromLatin1(info.param);
                             return std::string(name.startsWith(QLatin1String("cm4f")) ? "M4F_Os"
                                                : name.contains(QLatin1String("O2")) ? "O2"
                                                : name.contains(QLatin1String("Os")) ? "Os" : "O0");
                         });

} // namespace
