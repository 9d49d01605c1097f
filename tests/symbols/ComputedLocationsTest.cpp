// Locations the compiler computes, against gdb's "print" of the same
// expressions with the locations program halted at the same place in
// QEMU: a lambda's captures read through its closure (-O0), values derived
// from registers and from a parameter's value on entry, an argument only
// the caller's call site records, and values nothing records any more
// (-O2, "<optimized out>").
#include "symbols/CCallStack.h"
#include "symbols/CExpression.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/QemuGdbServer.h"
#include "tests/symbols/HaltedExpressions.h"
#include "tests/symbols/SymbolTestSupport.h"

#include <gtest/gtest.h>

using namespace symbols_test;

namespace {

class ComputedLocations : public CallStackExpressions {
protected:
    // A result as gdb prints its number: a pointer's address, else the
    // decimal value text without its group blanks; a value that cannot be
    // read is what gdb calls it.
    static QString ShownText(const CSymbol& r)
    {
        if (r.GetTypeTag() == DW_TAG_pointer_type)
            return ResultText(r);
        QString text = r.FormatValue(DISPLAY_FORMAT_DEC, false);
        text.removeIf([](QChar c) { return c.isSpace(); });
        return text;
    }

    // Halts there and unwinds the whole call stack, as the session does
    // after a halt before the windows read their values.
    bool HaltAndUnwind(const QString& function, int linesBelowDeclaration)
    {
        return HaltAt(function, linesBelowDeclaration) && UnwindCallStack();
    }

    void ExpectGdbValues(const QString& gdbPath, const QStringList& expressions)
    {
        // A value gdb calls optimized out has no value text here.
        HaltedExpressions::ExpectGdbValues(gdbPath, expressions, &ShownText, [](const QString& gdb) {
            return gdb == QLatin1String("<optimized out>") ? QString() : gdb;
        });
    }
};

#define LOCATIONS_START_OR_SKIP(name)                                           \
    SYMBOLS_OPEN_OR_SKIP(name);                                                 \
    if (qtest_support::QemuGdbServer::Program().isEmpty())                      \
        GTEST_SKIP() << "qemu-system-arm not installed";                        \
    if (!StartTarget())                                                         \
    GTEST_SKIP() << "probe library libTraxo_x64.so not built"

// Inside a lambda the captured copy, the captured reference and the
// captured "this" are read through the closure, as gcc's locations
// (frame base, dereference, member offset) say; "this" is the object, not
// the closure.
TEST_F(ComputedLocations, LambdaCapturesReadThroughTheClosureEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_locations_O0.elf");
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("Counter::Run"), 7));
    ExpectGdbValues(gdbPath, {"scale", "total + 1", "k", "this", "this->base", "this->step",
                              "sizeof(*this)", "(*this).base + scale", "&total"});
}

// At -O2: values computed from registers and from a parameter's value on
// entry (with typed conversions and division), an argument whose value
// only the caller's call site records, and one nothing records.
TEST_F(ComputedLocations, OptimizedValuesEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_locations_O2.elf");
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("tenth"), 6));
    ExpectGdbValues(gdbPath, {"part", "twice", "x", "x + 1", "part * 2"});
}

TEST_F(ComputedLocations, CallSiteArgumentsAndOptimizedOutEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_locations_O2.elf");
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("entry"), 4));
    ExpectGdbValues(gdbPath, {"b", "b * 2", "a"});
}

// In a method a member named alone is read through this, as gdb reads it;
// also in a text typed before the C++ program was open, whose naming
// follows the program it is evaluated in.
TEST_F(ComputedLocations, MembersNamedAloneInAMethodEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    CExpression typedBeforeOpen(QStringLiteral("base + step * 2"));
    LOCATIONS_START_OR_SKIP("cm3_locations_O0.elf");
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("Counter::Run"), 8));
    ExpectGdbValues(gdbPath, {"base", "base + step * 2"});
    EXPECT_GE(typedBeforeOpen.Evaluate(CSrcLoc{}), 0) << typedBeforeOpen.GetErrorText().toStdString();
    EXPECT_EQ(ShownText(typedBeforeOpen.GetResult()).toStdString(),
              ShownText(Eval(QStringLiteral("base + step * 2"))).toStdString());
}

// A constant array the compiler folded away (no address, its bytes in the
// debug information) and a function's static variable.
TEST_F(ComputedLocations, FoldedConstantsAndStaticsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_locations_O2.elf");
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("pick"), -1));
    ExpectGdbValues(gdbPath, {"k_local[1]", "k_local[2]", "k_local[0] + 1", "sizeof(k_local)", "calls",
                              "k_table[2]"});
}

// In the callers of an optimised recursion each frame's parameter has the
// value its call site passed (gdb's n@entry), never the register's current
// value, which would be the same number in every frame.
TEST_F(ComputedLocations, CallerFramesParametersEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_frames_O2.elf");
    // Where the recursion ends, four frames of fact deep.
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("fact"), 3));
    QStringList prints;
    for (int frame = 1; frame <= 3; ++frame)
        prints << QStringLiteral("frame %1").arg(frame) << QStringLiteral("print n") << QStringLiteral("print n * 2");
    QStringList gdb;
    QString why;
    ASSERT_TRUE(GdbNumbersInQemu(gdbPath, elf, m_halt, prints, gdb, why)) << why.toStdString();
    ASSERT_EQ(gdb.size(), 6) << gdb.join(QLatin1Char('|')).toStdString();
    CCallStack* stack = CCallStack::Instance();
    for (int frame = 1; frame <= 3; ++frame) {
        SelectFrameWithItsLocals(frame);
        EXPECT_EQ(ShownText(Eval(QStringLiteral("n"))).toStdString(), gdb[2 * (frame - 1)].toStdString()) << frame;
        EXPECT_EQ(ShownText(Eval(QStringLiteral("n * 2"))).toStdString(), gdb[2 * (frame - 1) + 1].toStdString())
            << frame;
    }
    stack->SelectFrame(0);
}

// In a chain of optimised calls whose callers keep no copy of their
// parameter (its register was reused, and the call site passes no value
// for it) gdb calls the callers' parameter optimized out: here it has no
// value either, never the register's current one.
TEST_F(ComputedLocations, CallerParametersNothingRecordsEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_frames_O2.elf");
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("level3"), 0));
    QStringList prints;
    for (int frame = 0; frame <= 2; ++frame)
        prints << QStringLiteral("frame %1").arg(frame) << QStringLiteral("print v");
    QStringList gdb;
    {
        qtest_support::QemuGdbServer qemu;
        QString why;
        ASSERT_TRUE(qemu.Start(elf, why)) << why.toStdString();
        QStringList all{QStringLiteral("set pagination off"),
                        QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                        QStringLiteral("break *0x%1").arg(m_halt, 0, 16), QStringLiteral("continue")};
        for (const QString& line : Gdb(gdbPath, elf, all + prints + QStringList{QStringLiteral("kill")})) {
            if (line.startsWith(QLatin1Char('$')))
                gdb << GdbValue(line);
        }
    }
    ASSERT_EQ(gdb.size(), 3) << gdb.join(QLatin1Char('|')).toStdString();
    CCallStack* stack = CCallStack::Instance();
    for (int frame = 0; frame <= 2; ++frame) {
        SelectFrameWithItsLocals(frame);
        const CSymbol v = Eval(QStringLiteral("v"));
        if (gdb[frame] == QLatin1String("<optimized out>"))
            EXPECT_EQ(v.GetLocation().count, 0u) << frame << ": reads " << ShownText(v).toStdString();
        else
            EXPECT_EQ(ShownText(v).toStdString(), gdb[frame].toStdString()) << frame;
    }
    stack->SelectFrame(0);
}

// The caller of a call through a 16-bit "blx rN" runs at that blx: the
// instruction that ends at the return address gdb gives for the frame,
// although the halfword before it reads like the start of a 32-bit one.
TEST_F(ComputedLocations, CallerOfAShortCallRunsAtTheCallEqualGdbInQemu)
{
    QUELT_REQUIRE_TOOL(gdbPath, "gdb-multiarch");
    LOCATIONS_START_OR_SKIP("cm3_edges_O2.elf");
    ASSERT_TRUE(HaltAt(QStringLiteral("edges_through"), 0));
    const U64 through = m_halt;
    ASSERT_TRUE(HaltAndUnwind(QStringLiteral("edges_touch"), 0));
    const U64 touch = m_halt;
    m_halt = through;
    QStringList gdb;
    QString why;
    ASSERT_TRUE(GdbNumbersInQemu(gdbPath, elf, through,
                                 {QStringLiteral("break *0x%1").arg(touch, 0, 16), QStringLiteral("continue"),
                                  QStringLiteral("frame 1"), QStringLiteral("print $pc"), QStringLiteral("print x")},
                                 gdb, why))
        << why.toStdString();
    ASSERT_EQ(gdb.size(), 2) << gdb.join(QLatin1Char('|')).toStdString();
    const U64 returnAddress = gdb[0].toULongLong(nullptr, 16);
    ASSERT_NE(returnAddress, 0u);
    CCallStack* stack = CCallStack::Instance();
    ASSERT_GE(stack->GetFrames().size(), 2);
    EXPECT_EQ(stack->GetFrame(1, 0).pc, returnAddress - 2) << std::hex << returnAddress;
    SelectFrameWithItsLocals(1);
    EXPECT_EQ(ShownText(Eval(QStringLiteral("x"))).toStdString(), gdb[1].toStdString());
    stack->SelectFrame(0);
}

} // namespace
